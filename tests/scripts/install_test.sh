#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR: the binary, its resources, the systemd
# user unit and the link handler land where they should, and the installed
# binary finds its own resources (no SYSVANE_RESOURCE_DIR) to draw a widget.
# Usage: install_test.sh BUILD_DIR INSTALL_PREFIX
set -euo pipefail
build=$1
prefix=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR="$stage" timeout 120 cmake --install "$build" >"$stage/install.log" 2>&1 || { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
root="$stage$prefix"

bin="$root/bin/sysvane"
[ -x "$bin" ] || fail "no executable at bin/sysvane"
[ -f "$root/share/sysvane/resources/strings/en/foundation.strings" ] || fail "resources missing under share/sysvane/resources"
[ -f "$root/share/sysvane/resources/web/index.html" ] || fail "the dashboard (web/) missing under share/sysvane/resources"

unit="$root/share/systemd/user/sysvane.service"
[ -f "$unit" ] || fail "no systemd user unit"
grep -qx "ExecStart=$prefix/bin/sysvane serve" "$unit" || fail "the unit's ExecStart is not '$prefix/bin/sysvane serve': $(grep ExecStart "$unit")"

desktop="$root/share/applications/sysvane-open.desktop"
[ -f "$desktop" ] || fail "no .desktop file"
grep -q '^MimeType=.*x-scheme-handler/sysvane;' "$desktop" || fail "the .desktop file does not handle sysvane:// links"
grep -qx "Exec=$prefix/bin/sysvane open %u" "$desktop" || fail "the .desktop file does not run 'sysvane open %u'"

# The installed binary, on its own resources: strings, fonts and symbols for a picture.
printf '{"clock": {"now": "2026-03-02T10:00:00Z"}}' >"$stage/fixture.json"
(
  cd "$stage"
  env -u SYSVANE_RESOURCE_DIR timeout 60 "$bin" --data-dir "$stage/data" --platform "fixture:$stage/fixture.json" \
    render --kind WE_RAM --family systemSmall --format svg --out "$stage/ram.svg"
) || fail "the installed binary cannot render a widget"
grep -q '<svg' "$stage/ram.svg" || fail "the installed binary drew no SVG"
echo "install test: ok"
