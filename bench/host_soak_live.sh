#!/usr/bin/env bash
# The host on the live machine for 10 minutes at a 1-second reload interval,
# with a live activity running: descriptors, threads and resident size after
# a minute of warm-up against the end, and the CPU it used.
# One line per figure: figure<TAB>value<TAB>goal<TAB>ok|MISSED.
# Usage: bench/host_soak_live.sh [SECONDS]   (default 600; BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if [ ! -x "$dir/sysvane" ]; then
  SYSVANE_JOBS=${SYSVANE_JOBS:-1} scripts/build "$dir" >/dev/null
fi
exec python3 bench/tools/host_soak_live.py "$dir/sysvane" "${1:-600}"
