#!/usr/bin/env python3
"""The program's functions are laid out in the order of cmake/sysvane.order: the
functions the list names come first in the code, and the list still names the
program's functions (scripts/order-functions writes it again when it does not).

Usage: function_order_test.py BINARY ORDER"""
import subprocess
import sys

binary, order = sys.argv[1:3]
addresses = {}
for line in subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in "tTwW":
        addresses.setdefault(parts[2], int(parts[0], 16))
text = None
for line in subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    fields = line.replace("[ ", "[").split()
    if len(fields) > 5 and fields[1] == ".text":
        text = (int(fields[3], 16), int(fields[5], 16))
if text is None:
    sys.exit("function_order: no .text section in " + binary)
start, size = text

listed = [l.strip() for l in open(order) if l.strip() and not l.startswith("#")]
if not listed:
    sys.exit("function_order: the list is empty")
found = [addresses[name] - start for name in listed if name in addresses]
end = max(found, default=0)
print(f"function_order: {len(found)} of {len(listed)} listed functions in the program; "
      f"they end {end / 1e6:.1f} MB into {size / 1e6:.1f} MB of code")
if len(found) < 0.8 * len(listed):
    sys.exit("function_order: the list is stale; run scripts/order-functions")
# A function moves with the whole section that holds it (for the archives' objects,
# all their code), so the listed functions take more than their own size: some
# half of the code, against all of it in the linker's own order.
if end > 0.6 * size:
    sys.exit("function_order: the listed functions are not laid out first")
