#!/usr/bin/env bash
# The widget host's cost at rest, against conky in the same run.
#
# Phase 1: `sysvane serve --port 0` with its default placements at the default
# 2-second reload and no viewer, beside conky at a 2-second update with a text
# configuration of comparable figures (memory, processor, storage, network,
# battery, uptime) written to the console. Phase 2: a fresh host with one viewer
# that follows the event stream and fetches every changed picture.
# For each process: its share of one core over the window (utime + stime of
# /proc/PID/stat), and at the end of the window its proportional set size and
# private memory (Pss, Private_Clean + Private_Dirty of /proc/PID/smaps_rollup):
# what the machine pays for it, shared library pages divided among the processes
# that map them. Resident size (VmHWM peak, VmRSS final) is printed beside, for
# reference only: it counts every shared page in full.
#
# Usage: bench/host_idle.sh [SECONDS]   (default 60; BUILD_DIR=build,
#        VIEWER_FORMAT=svg|png, VIEWER_SCALE=2, PHASES="idle viewer")
# Prints `figure<TAB>value<TAB>goal<TAB>ok|MISSED|info` lines; exit status 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
window=${1:-60}
settle=${SETTLE:-15}  # past the start and the first memory trim (8 s)
phases=${PHASES:-idle viewer}

if ! command -v conky >/dev/null; then
  echo "host_idle: installing conky" >&2
  scripts/setup conky >&2
fi
if [ ! -x "$dir/sysvane" ]; then
  SYSVANE_JOBS=${SYSVANE_JOBS:-1} scripts/build "$dir" >/dev/null
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

hz=$(getconf CLK_TCK)
missed=0
# CPU ticks (user + system) of a process; the fields after the command name.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# On-processor nanoseconds of the threads alive now (schedstat): finer than the
# 10 ms ticks of stat, for the ratio at rest (no thread ends in that window).
nanos() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}'; }
kib() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
pss() { awk '$1 == "Pss:" {print $2}' "/proc/$1/smaps_rollup"; }
private() { awk '$1 == "Private_Clean:" || $1 == "Private_Dirty:" {s += $2} END {print s}' "/proc/$1/smaps_rollup"; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
figure() {  # name value goal(empty: none) [lower-is-better]
  local status=info
  if [ -n "$3" ]; then
    status=$(awk -v v="$2" -v g="$3" 'BEGIN {print (v <= g) ? "ok" : "MISSED"}')
    [ "$status" = ok ] || missed=1
  fi
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "${3:--}" "$status"
}
percent() { awk -v d="$1" -v hz="$hz" -v w="$2" 'BEGIN {printf "%.3f", 100 * d / hz / w}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k * 1024 / 1e6}'; }
api() {  # path [json key] → body, or that key of the JSON body (a length for a list)
  python3 - "http://127.0.0.1:$port$1" "${2:-}" "$token" <<'PY'
import json, sys, urllib.request
request = urllib.request.Request(sys.argv[1], headers={"X-Sysvane-Token": sys.argv[3]})
body = urllib.request.urlopen(request, timeout=10).read()
if not sys.argv[2]: sys.stdout.write(body.decode())
else:
    v = json.loads(body)
    print(len(v) if sys.argv[2] == "len" else v[sys.argv[2]])
PY
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "inf"}'; }

start_host() {  # data dir → sets host_pid, port and token
  mkdir -p "$1"
  "$dir/sysvane" --data-dir "$1" serve --port 0 >"$1/out" 2>"$1/err" &
  host_pid=$!
  pids+=("$host_pid")
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$1/out")
    token=$(sed -n 's|.*"token":"\([0-9a-f]*\)".*|\1|p' "$1/serve.json" 2>/dev/null || true)
    [ -n "$port" ] && [ -n "$token" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "host_idle: the host did not start: $(cat "$1/err")" >&2; exit 2; }
}

iface=$(awk -F: 'NR > 2 {gsub(/ /, "", $1); if ($1 != "lo") {print $1; exit}}' /proc/net/dev)
cat >"$tmp/conky.conf" <<CONF
conky.config = {
    out_to_console = true, out_to_x = false, out_to_wayland = false,
    background = false, update_interval = 2, total_run_times = 0,
};
conky.text = [[
mem \${mem}/\${memmax} \${memperc}% cpu \${cpu cpu0}% disk \${fs_used $HOME}/\${fs_size $HOME} \
net \${downspeed ${iface:-lo}} \${upspeed ${iface:-lo}} battery \${battery_percent} uptime \${uptime}
]]
CONF

echo "# host_idle: window ${window}s after ${settle}s settling; ${hz} ticks/s; $(nproc) processors"

if [[ " $phases " == *" idle "* ]]; then
  start_host "$tmp/idle"
  placements=$(api /api/placements len)
  conky -c "$tmp/conky.conf" >/dev/null 2>"$tmp/conky.err" &
  conky_pid=$!
  pids+=("$conky_pid")
  sleep "$settle"
  kill -0 "$conky_pid" 2>/dev/null || { echo "host_idle: conky stopped: $(cat "$tmp/conky.err")" >&2; exit 2; }
  echo "# load average at start: $(loadavg)"
  h0=$(ticks "$host_pid"); c0=$(ticks "$conky_pid"); hn0=$(nanos "$host_pid"); cn0=$(nanos "$conky_pid"); t0=$(date +%s.%N)
  sleep "$window"
  h1=$(ticks "$host_pid"); c1=$(ticks "$conky_pid"); hn1=$(nanos "$host_pid"); cn1=$(nanos "$conky_pid"); t1=$(date +%s.%N)
  echo "# load average at end: $(loadavg)"
  w=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
  host_cpu=$(percent $((h1 - h0)) "$w"); conky_cpu=$(percent $((c1 - c0)) "$w")
  host_pss=$(pss "$host_pid"); host_private=$(private "$host_pid")
  conky_pss=$(pss "$conky_pid"); conky_private=$(private "$conky_pid")
  host_hwm=$(kib "$host_pid" VmHWM); host_rss=$(kib "$host_pid" VmRSS)
  conky_hwm=$(kib "$conky_pid" VmHWM); conky_rss=$(kib "$conky_pid" VmRSS)
  host_ns=$(awk -v a="$hn0" -v b="$hn1" -v w="$w" 'BEGIN {printf "%.4f", (b - a) / 1e7 / w}')
  conky_ns=$(awk -v a="$cn0" -v b="$cn1" -v w="$w" 'BEGIN {printf "%.4f", (b - a) / 1e7 / w}')
  figure host_idle_placements "$placements" ""
  figure host_idle_cpu_percent "$host_cpu" ""
  figure conky_cpu_percent "$conky_cpu" ""
  figure host_idle_cpu_percent_schedstat "$host_ns" ""
  figure conky_cpu_percent_schedstat "$conky_ns" ""
  # The goal: a host at rest costs no more processor time than conky.
  figure host_vs_conky_cpu "$(ratio "$host_cpu" "$conky_cpu")" 1
  figure host_vs_conky_cpu_schedstat "$(ratio "$host_ns" "$conky_ns")" 1
  # Memory is reported, without a goal.
  figure host_idle_pss_mb "$(mb "$host_pss")" ""
  figure host_idle_private_mb "$(mb "$host_private")" ""
  figure conky_pss_mb "$(mb "$conky_pss")" ""
  figure conky_private_mb "$(mb "$conky_private")" ""
  figure host_vs_conky_pss "$(ratio "$host_pss" "$conky_pss")" ""
  figure host_idle_rss_peak_mb "$(mb "$host_hwm")" ""
  figure host_idle_rss_final_mb "$(mb "$host_rss")" ""
  figure conky_rss_peak_mb "$(mb "$conky_hwm")" ""
  figure conky_rss_final_mb "$(mb "$conky_rss")" ""
  kill "$host_pid" "$conky_pid"; wait "$host_pid" "$conky_pid" 2>/dev/null || true
fi

if [[ " $phases " == *" viewer "* ]]; then
  start_host "$tmp/viewer"
  sleep 2
  python3 bench/tools/sse_viewer.py "$port" "$token" "${VIEWER_FORMAT:-svg}" "${VIEWER_SCALE:-2}" "${VIEWER_FOLLOW:-pictures}" >"$tmp/viewer.out" 2>"$tmp/viewer.err" &
  viewer_pid=$!
  pids+=("$viewer_pid")
  sleep "$settle"
  echo "# load average at start: $(loadavg)"
  d0=$(api /api/status pictures)
  h0=$(ticks "$host_pid"); t0=$(date +%s.%N)
  sleep "$window"
  h1=$(ticks "$host_pid"); t1=$(date +%s.%N)
  d1=$(api /api/status pictures)
  echo "# load average at end: $(loadavg)"
  kill "$viewer_pid"; wait "$viewer_pid" 2>/dev/null || true
  w=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
  figure host_viewer_cpu_percent "$(percent $((h1 - h0)) "$w")" 1
  figure host_viewer_pictures_drawn_per_min "$(awk -v d=$((d1 - d0)) -v w="$w" 'BEGIN {printf "%.1f", d * 60 / w}')" ""
  figure host_viewer_pss_mb "$(mb "$(pss "$host_pid")")" ""
  figure host_viewer_private_mb "$(mb "$(private "$host_pid")")" ""
  figure host_viewer_rss_peak_mb "$(mb "$(kib "$host_pid" VmHWM)")" ""
  figure host_viewer_rss_final_mb "$(mb "$(kib "$host_pid" VmRSS)")" ""
  grep -q '^failed.0$' <(tr '\t' '.' <"$tmp/viewer.out") || echo "# viewer: $(tr '\n\t' '; ' <"$tmp/viewer.out") $(tail -c 300 "$tmp/viewer.err")"
fi
exit $missed
