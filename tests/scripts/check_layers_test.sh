#!/usr/bin/env bash
# The layer check passes on the checkout, and names file, line and arrow of
# each include planted against the layers in a small tree of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layers"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

"$check" "$root" || { echo "FAIL: the checkout itself breaks the layers"; failures=1; }

mkdir -p "$tree"/src/{settings,metrics,cleaning,platform/linux,platform/text} "$tree"/ui "$tree"/host
put() { printf '%s\n' "${@:2}" >"$tree/$1"; }
put src/platform/clock.hpp '#pragma once'
put src/platform/text/texts.hpp '#include "platform/clock.hpp"'
put src/platform/linux/clock_linux.cpp '#include "platform/clock.hpp"'
put ui/view.hpp '#pragma once'
put src/settings/store.hpp '#include "platform/clock.hpp"' '#include "ui/view.hpp"'
put src/context.hpp '#include "settings/store.hpp"'
put src/metrics/cpu.hpp '#include "context.hpp"' '#include "settings/store.hpp"' '#include <vector>'
put src/cleaning/clean.cpp '#include "metrics/cpu.hpp"' '#include "platform/text/texts.hpp"'
put host/main.cpp '#include "platform/linux/clock_linux.cpp"' '#include "cleaning/clean.cpp"'
if ! "$check" "$tree" 2>"$tree/out"; then
  echo "FAIL: a tree that keeps the layers was refused:"; cat "$tree/out"; failures=1
fi

# Each planted include and the report line it must give.
plant() {
  local file=$1 include=$2 expected=$3
  cp "$tree/$file" "$tree/$file.keep"
  printf '#include "%s"\n' "$include" >>"$tree/$file"
  if "$check" "$tree" 2>"$tree/out"; then
    echo "FAIL: $file including $include passed"; failures=1
  elif ! grep -qF -- "$expected" "$tree/out"; then
    echo "FAIL: $file including $include: expected '$expected', got:"; cat "$tree/out"; failures=1
  fi
  mv "$tree/$file.keep" "$tree/$file"
}
plant src/settings/store.hpp metrics/cpu.hpp 'src/settings/store.hpp:3: includes src/metrics/cpu.hpp: settings -> metrics'
plant src/settings/store.hpp context.hpp 'src/settings/store.hpp:3: includes src/context.hpp: settings -> context'
plant src/metrics/cpu.hpp cleaning/clean.cpp 'src/metrics/cpu.hpp:4: includes src/cleaning/clean.cpp: metrics -> cleaning'
plant src/cleaning/clean.cpp platform/linux/clock_linux.cpp 'cleaning -> backend:linux'
plant src/platform/clock.hpp settings/store.hpp 'src/platform/clock.hpp:2: includes src/settings/store.hpp: platform -> settings'
plant src/platform/text/texts.hpp ui/view.hpp 'platform -> ui'
plant src/platform/linux/clock_linux.cpp metrics/cpu.hpp 'backend:linux -> metrics'
plant ui/view.hpp settings/store.hpp 'ui/view.hpp:2: includes src/settings/store.hpp: ui -> settings'

printf 'enum class Size { systemSmall };\n' >>"$tree/ui/view.hpp"
"$check" "$tree" 2>"$tree/out" && { echo "FAIL: a widget family in ui/ passed"; failures=1; }
grep -qF 'ui/view.hpp:2: names systemSmall' "$tree/out" || { echo "FAIL: widget word not named"; cat "$tree/out"; failures=1; }
put ui/view.hpp '#pragma once'

mkdir -p "$tree/src/gadgets"
put src/gadgets/gadget.hpp '#pragma once'
"$check" "$tree" 2>"$tree/out" && { echo "FAIL: an unknown folder of src/ passed"; failures=1; }
grep -qF 'src/gadgets/ is no known layer' "$tree/out" || { echo "FAIL: unknown folder not named"; cat "$tree/out"; failures=1; }

[ $failures -eq 0 ] && echo "check-layers: every case as expected"
exit $failures
