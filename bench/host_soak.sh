#!/usr/bin/env bash
# Days in minutes: 100 000 reload rounds of every placement on a manual clock
# (the host in process, a live activity running, notifications pending), and
# the descriptors, threads and resident size after warm-up against the end.
# One line per figure: figure<TAB>value<TAB>goal<TAB>ok|MISSED.
# Usage: bench/host_soak.sh [ROUNDS]   (default 100000; BUILD_DIR=build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if [ ! -x "$dir/tests/test_host" ]; then
  cmake --build "$dir" -j "${SYSVANE_JOBS:-1}" --target test_host >/dev/null
fi
echo "# load average $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(SYSVANE_SOAK_ROUNDS=${1:-100000} SYSVANE_SOAK_FIGURES=1 SYSVANE_RESOURCE_DIR="$PWD/$dir/resources" \
  "$dir/tests/test_host" --gtest_filter='Soak.*' 2>/dev/null) || status=$?
printf '%s\n' "$out" | grep -P '^soak\.[^\t]+\t' || true
if printf '%s\n' "$out" | grep -q 'MISSED' || [ "${status:-0}" -ne 0 ]; then exit 1; fi
