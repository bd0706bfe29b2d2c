#!/usr/bin/env bash
# Many viewers asking for PNG pictures at distinct scales at once: the host's
# Pss and private memory at rest, at the peak and at rest afterwards. One line
# per figure: figure<TAB>value<TAB>goal<TAB>ok|MISSED. Exit status 1 when a goal is missed.
# Usage: bench/picture_flood.sh [--clients N]   (BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if [ ! -x "$dir/sysvane" ]; then
  SYSVANE_JOBS=${SYSVANE_JOBS:-1} scripts/build "$dir" >/dev/null
fi
exec python3 bench/tools/picture_flood.py "$dir/sysvane" "$@"
