#!/usr/bin/env bash
# Runs real clean cycles (about 3 GiB each) and reports, per cycle, the time
# against the ideal (blocks x 10 ms plus one tick) and the goal
# (1.2 x blocks x max(10 ms, fill time per block)), and the resident size at
# the peak and after the cycle. Exit status 1 when a goal is missed.
# Usage: bench/clean_cycle.sh [CYCLES]   (default 3; BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if [ ! -x "$dir/clean_cycle_probe" ]; then
  SYSVANE_JOBS=${SYSVANE_JOBS:-1} scripts/build "$dir" >/dev/null
fi
exec "$dir/clean_cycle_probe" "${1:-3}"
