#!/usr/bin/env bash
# Runs real clean cycles (530 blocks of 12 MiB, about 6 GiB, on a desktop;
# 265 on a phone-class device) and reports, per cycle, the time against the
# ideal (blocks x 10 ms plus one tick; goal 1.4x for the first cycle, 1.1x for
# later ones), and the resident size at the peak and after the cycle (goal:
# back within 10 MiB of the start). Ends with figure lines
# (name<TAB>value<TAB>goal<TAB>ok|MISSED). Exit status 1 when a goal is missed.
# Usage: bench/clean_cycle.sh [CYCLES]   (default 3; BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if [ ! -x "$dir/clean_cycle_probe" ]; then
  SYSVANE_JOBS=${SYSVANE_JOBS:-1} scripts/build "$dir" >/dev/null
fi
exec "$dir/clean_cycle_probe" "${1:-3}"
