#!/usr/bin/env bash
# The host under load: 50 event-stream clients plus 5 000 picture and tap
# requests over 60 s on loopback against a host under a fixture platform; then
# the body and connection limits. One line per figure:
# figure<TAB>value<TAB>goal<TAB>ok|MISSED. Exit status 1 when a goal is missed.
# Usage: bench/host_load.sh [--clients N] [--requests N] [--seconds S]   (BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if [ ! -x "$dir/sysvane" ]; then
  SYSVANE_JOBS=${SYSVANE_JOBS:-1} scripts/build "$dir" >/dev/null
fi
exec python3 bench/tools/host_load.py "$dir/sysvane" "$@"
