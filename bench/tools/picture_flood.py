"""Many viewers asking for PNG pictures at distinct scales at once, against a
host under a fixture platform: the host's memory (Pss, private, resident) at
rest before, at its peak while drawing, and at rest after (the host trims
what drawing took once it has drawn nothing for 30 to 60 s).
FLOOD_SCALE=S asks every client for the same scale instead, which tells the
drawing libraries' per-scale caches from the rest.

Usage: picture_flood.py SYSVANE [--clients N]"""

import argparse
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import hostbench  # noqa: E402


def rollup_kib(pid):
    """Pss and private memory (clean + dirty) from smaps_rollup, in KiB."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                figures[parts[0][:-1]] = int(parts[1])
    return figures["Pss"], figures.get("Private_Clean", 0) + figures.get("Private_Dirty", 0)


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--clients", type=int, default=32)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        fixture = os.path.join(scratch, "fixture.json")
        with open(fixture, "w") as f:
            f.write('{"clock": {"now": "2026-03-02T10:00:00Z"}}')
        host = hostbench.Host(args.binary, os.path.join(scratch, "data"), "fixture:" + fixture)
        try:
            places = host.wait_for_entries()
            # The largest picture there is: an extra-large widget if one is placed.
            target = next((p["id"] for p in places if p["family"] == "systemExtraLarge"), places[0]["id"])
            time.sleep(3)
            rest_pss, rest_private = rollup_kib(host.pid)

            peak = [0, 0]
            flooding = threading.Event()
            flooding.set()

            def watch():
                while flooding.is_set():
                    pss, private = rollup_kib(host.pid)
                    peak[0], peak[1] = max(peak[0], pss), max(peak[1], private)
                    time.sleep(0.02)

            statuses = []

            def ask(i):
                scale = float(os.environ.get("FLOOD_SCALE", 0)) or 4 + i * 4.0 / args.clients  # distinct scales from 4 to 8
                status, _ = host.request("GET", f"/api/placements/{target}/picture.png?scale={scale:.4f}", timeout=300)
                statuses.append(status)

            watcher = threading.Thread(target=watch, daemon=True)
            watcher.start()
            started = time.time()
            clients = [threading.Thread(target=ask, args=(i,)) for i in range(args.clients)]
            for c in clients:
                c.start()
            for c in clients:
                c.join()
            took = time.time() - started
            flooding.clear()
            watcher.join()
            time.sleep(70)  # the host gives back what drawing took once it has drawn nothing for 30 to 60 s
            after_pss, after_private = rollup_kib(host.pid)
            hwm = int(open(f"/proc/{host.pid}/status").read().split("VmHWM:")[1].split()[0])
            ok = hostbench.figure("pictures_answered", f"{statuses.count(200)} of {args.clients} in {took:.1f} s",
                                  "all", statuses.count(200) == args.clients)
            hostbench.figure("pss_at_rest_before", mib(rest_pss), "-", True)
            hostbench.figure("private_at_rest_before", mib(rest_private), "-", True)
            ok &= hostbench.figure("pss_peak_while_drawing", mib(peak[0]), "400 MiB", peak[0] <= 400 * 1024)
            hostbench.figure("private_peak_while_drawing", mib(peak[1]), "-", True)
            ok &= hostbench.figure("pss_at_rest_after", mib(after_pss), "96 MiB", after_pss <= 96 * 1024)
            hostbench.figure("private_at_rest_after", mib(after_private), "-", True)
            hostbench.figure("resident_peak_beside", mib(hwm), "-", True)
            return 0 if ok else 1
        finally:
            host.stop()


if __name__ == "__main__":
    sys.exit(main())
