#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR: the binary (stripped, its debug
# information beside it), its resources, the systemd user unit, the launcher
# with its icon and the link handler land where they should; the installed
# binary finds its own resources (no SYSVANE_RESOURCE_DIR) to draw a widget, and
# the launcher's command starts a host and hands its page to the browser.
# Usage: install_test.sh BUILD_DIR INSTALL_PREFIX
set -euo pipefail
build=$1
prefix=$2
stage=$(mktemp -d)
host_pid=""
cleanup() {
  # The host the launcher started, should a check have failed before it was stopped.
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; fi
  rm -rf "$stage"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }
build_id() { readelf --notes "$1" 2>/dev/null | sed -n 's/^ *Build ID: *//p'; }

DESTDIR="$stage" timeout 120 cmake --install "$build" >"$stage/install.log" 2>&1 || { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
root="$stage$prefix"

bin="$root/bin/sysvane"
[ -x "$bin" ] || fail "no executable at bin/sysvane"
[ -f "$root/share/sysvane/resources/strings/en/foundation.strings" ] || fail "resources missing under share/sysvane/resources"
[ -f "$root/share/sysvane/resources/web/index.html" ] || fail "the dashboard (web/) missing under share/sysvane/resources"

# Stripped, with the debug information split off where gdb finds it through the debuglink.
# grep reads all of its input (no -q): under pipefail, readelf cut off by an early exit would fail the pipe.
if readelf --section-headers --wide "$build/sysvane" | grep '[.]debug_info' >/dev/null; then
  readelf --section-headers --wide "$bin" | grep '[.]debug_info' >/dev/null && fail "the installed binary still holds its debug information"
  debug="$root/bin/.debug/sysvane.debug"
  [ -f "$debug" ] || fail "no debug file at bin/.debug/sysvane.debug"
  readelf --section-headers --wide "$debug" | grep '[.]debug_info' >/dev/null || fail "the debug file holds no debug information"
  id=$(build_id "$bin")
  [ -n "$id" ] || fail "the installed binary has no build-id"
  [ "$id" = "$(build_id "$debug")" ] || fail "the debug file's build-id is not the binary's ($id)"
  [ "$id" = "$(build_id "$build/sysvane")" ] || fail "the installed binary's build-id is not the built one's"
  readelf --string-dump=.gnu_debuglink "$bin" | grep 'sysvane[.]debug' >/dev/null || fail "the binary does not link to sysvane.debug"
  # Smaller by its debug sections; how much smaller depends on the build (a sanitizer build's
  # code outweighs its debug information).
  [ "$(stat -c %s "$bin")" -lt "$(stat -c %s "$build/sysvane")" ] || fail "the installed binary is not smaller than the built one"
  if command -v gdb >/dev/null; then
    lines=$(timeout 120 gdb -batch -nx -iex 'set debuginfod enabled off' -ex 'info line main' "$bin" 2>&1) || true
    grep -q 'main[.]cpp' <<<"$lines" || fail "gdb does not find the debug information: $lines"
  fi
fi

unit="$root/share/systemd/user/sysvane.service"
[ -f "$unit" ] || fail "no systemd user unit"
grep -qx "ExecStart=$prefix/bin/sysvane serve" "$unit" || fail "the unit's ExecStart is not '$prefix/bin/sysvane serve': $(grep ExecStart "$unit")"

desktop="$root/share/applications/sysvane-open.desktop"
[ -f "$desktop" ] || fail "no .desktop file"
grep -q '^MimeType=.*x-scheme-handler/sysvane;' "$desktop" || fail "the .desktop file does not handle sysvane:// links"
grep -qx "Exec=$prefix/bin/sysvane open %u" "$desktop" || fail "the .desktop file does not run 'sysvane open %u'"
grep -qx 'StartLimitBurst=[0-9]*' "$unit" || fail "the unit restarts a host that cannot start for ever"

launcher="$root/share/applications/sysvane.desktop"
[ -f "$launcher" ] || fail "no launcher at share/applications/sysvane.desktop"
grep -qx 'Name=Sysvane' "$launcher" || fail "the launcher is not named Sysvane"
grep -qx "Exec=$prefix/bin/sysvane open" "$launcher" || fail "the launcher does not run 'sysvane open'"
grep -qx 'Icon=sysvane' "$launcher" || fail "the launcher names no icon 'sysvane'"
grep -q '^NoDisplay=true' "$launcher" && fail "the launcher is hidden from the applications menu"
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/sysvane.svg" || fail "no icon at share/icons/hicolor/scalable/apps/sysvane.svg"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$launcher" "$desktop" || fail "desktop-file-validate refuses the .desktop files"
else
  echo "install test: desktop-file-validate is not installed (desktop-file-utils); the .desktop files were not validated"
fi

# The installed binary, on its own resources: strings, fonts and symbols for a picture.
printf '{"clock": {"now": "2026-03-02T10:00:00Z"}}' >"$stage/fixture.json"
(
  cd "$stage"
  env -u SYSVANE_RESOURCE_DIR timeout 60 "$bin" --data-dir "$stage/data" --platform "fixture:$stage/fixture.json" \
    render --kind WE_RAM --family systemSmall --format svg --out "$stage/ram.svg"
) || fail "the installed binary cannot render a widget"
grep -q '<svg' "$stage/ram.svg" || fail "the installed binary drew no SVG"

# The launcher's command on a data directory without a host: it starts the installed
# host and hands the dashboard's address to the browser (a stand-in xdg-open here).
mkdir "$stage/browser"
printf '#!/bin/sh\necho "$1" >"%s"\n' "$stage/opened" >"$stage/browser/xdg-open"
chmod +x "$stage/browser/xdg-open"
rc=0
(
  cd "$stage"
  env -u SYSVANE_RESOURCE_DIR PATH="$stage/browser:$PATH" timeout 60 "$bin" --data-dir "$stage/launched" \
    --platform "fixture:$stage/fixture.json" open >"$stage/open.out" 2>"$stage/open.err"
) || rc=$?
host_pid=$(sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$stage/launched/serve.json" 2>/dev/null || true)
[ "$rc" -eq 0 ] || fail "the launcher's command failed: $(cat "$stage/open.err")"
[ -n "$host_pid" ] || fail "the started host published no pid"
address=$(cat "$stage/opened")
grep -qx 'http://127[.]0[.]0[.]1:[0-9]*/open[?]code=[0-9a-f]*' <<<"$address" || fail "the browser was handed '$address'"
grep -qx "opened $address" "$stage/open.out" || fail "the launcher's command says: $(cat "$stage/open.out")"
# As a browser: the one-time address gives a session cookie and leads to the page.
timeout 20 python3 -c 'import sys, urllib.request as u; o = u.build_opener(u.HTTPCookieProcessor()); sys.stdout.write(o.open(sys.argv[1], timeout=15).read().decode())' \
  "$address" >"$stage/page.html" || fail "the started host does not answer at $address"
grep -q 'name="sysvane-token"' "$stage/page.html" || fail "the started host does not serve the dashboard"
# Not this script's child: its clean stop shows as serve.json taken away.
kill "$host_pid"
for _ in $(seq 200); do [ -e "$stage/launched/serve.json" ] || break; sleep 0.1; done
[ -e "$stage/launched/serve.json" ] && fail "the started host did not stop on SIGTERM"
host_pid=""
echo "install test: ok"
