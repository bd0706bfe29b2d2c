"""Load on the widget host: event-stream clients plus a paced burst of picture
and tap requests against a host under a fixture platform; then the connection
and body limits. Prints one figure per line (see hostbench.figure).

Usage: host_load.py BINARY [--clients 50] [--requests 5000] [--seconds 60]"""

import argparse
import http.client
import json
import os
import random
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import hostbench as hb  # noqa: E402

# A quiet machine: a still clock so every reload gives the same figures, and a
# long refresh interval so pictures stay cached through the burst.
FIXTURE = {"clock": {"now": "2026-03-02T10:00:00Z"}}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--requests", type=int, default=5000)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--workers", type=int, default=8)
    args = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="sysvane-load-")
    data = os.path.join(scratch, "data")
    fixture = os.path.join(scratch, "fixture.json")
    with open(fixture, "w") as f:
        json.dump(FIXTURE, f)
    os.makedirs(data)
    platform = "fixture:" + fixture
    os.system(f"'{args.binary}' --data-dir '{data}' --platform '{platform}' settings set refreshSeconds 3600 >/dev/null")

    host = hb.Host(args.binary, data, platform)
    ok = True
    try:
        places = host.wait_for_entries()
        ids = [p["id"] for p in places]
        pictures = [f"/api/placements/{i}/picture.svg" for i in ids] + [
            f"/api/placements/{i}/picture.png" for i in ids[:4]
        ]
        for path in pictures:  # drawn once: the burst reads the cache
            host.request("GET", path)
        # Taps: on the charts widget's processor gauge (a link, announced on every
        # stream), and outside the canvas (nothing).
        tree = host.json("/api/placements/Sysvane_Widget_Extension-systemMedium/tree")
        gauge = next((r for r in tree["hitRegions"] if r["target"].endswith("showCpu")), None)
        taps = [("Sysvane_Widget_Extension-systemMedium", {"x": -10, "y": -10})]
        if gauge:
            x, y, w, h = gauge["rect"]
            taps.append(("Sysvane_Widget_Extension-systemMedium", {"x": x + w / 2, "y": y + h / 2}))

        clients = [hb.EventClient(host.host, host.port, host.token) for _ in range(args.clients)]
        for c in clients:
            c.start()
        for c in clients:
            c.opened.wait(30)
        refused = sum(1 for c in clients if c.status != 200)
        time.sleep(1)
        idle_rss = hb.rss_kib(host.pid)
        idle_pss, idle_private = hb.pss_private_kib(host.pid)
        cpu0 = hb.cpu_seconds(host.pid)

        latencies = {"picture": [], "tap": []}
        failures = [0]
        lock = threading.Lock()
        start = time.perf_counter()
        interval = args.seconds / args.requests
        counter = [0]

        def worker():
            conn = host.connection()
            rnd = random.Random()
            while True:
                with lock:
                    n = counter[0]
                    counter[0] += 1
                if n >= args.requests:
                    break
                due = start + n * interval
                wait = due - time.perf_counter()
                if wait > 0:
                    time.sleep(wait)
                kind = "tap" if n % 5 == 4 else "picture"
                for attempt in range(2):
                    try:
                        t0 = time.perf_counter()
                        if kind == "picture":
                            conn.request("GET", rnd.choice(pictures), headers={"X-Sysvane-Token": host.token})
                        else:
                            pid, point = rnd.choice(taps)
                            conn.request("POST", f"/api/placements/{pid}/tap", body=json.dumps(point),
                                         headers={"X-Sysvane-Token": host.token,
                                                  "Content-Type": "application/json"})
                        res = conn.getresponse()
                        res.read()
                        elapsed = time.perf_counter() - t0
                        if res.getheader("Connection", "").lower() == "close":
                            conn.close()
                            conn = host.connection()
                        with lock:
                            if res.status == 200:
                                latencies[kind].append(elapsed)
                            else:
                                failures[0] += 1
                        break
                    except (OSError, http.client.HTTPException):
                        conn.close()
                        conn = host.connection()
                        if attempt == 1:
                            with lock:
                                failures[0] += 1
            conn.close()

        workers = [threading.Thread(target=worker) for _ in range(args.workers)]
        for w in workers:
            w.start()
        peak_rss, peak_pss = idle_rss, idle_pss
        while any(w.is_alive() for w in workers):
            peak_rss = max(peak_rss, hb.rss_kib(host.pid))
            peak_pss = max(peak_pss, hb.pss_private_kib(host.pid)[0])
            time.sleep(0.25)
        for w in workers:
            w.join()
        elapsed = time.perf_counter() - start
        cpu = hb.cpu_seconds(host.pid) - cpu0

        # Every stream catches up with the last event before it is counted.
        last = host.json("/api/status")["lastEventId"]
        deadline = time.time() + 10
        while time.time() < deadline and any(c.ids and c.ids[-1] < last for c in clients):
            time.sleep(0.1)
        lost = sum(c.lost() for c in clients)
        behind = sum(1 for c in clients if not c.ids or c.ids[-1] < last)
        resyncs = sum(c.resyncs for c in clients)
        for c in clients:
            c.close()
        time.sleep(5)
        after_rss = hb.rss_kib(host.pid)
        after_pss, after_private = hb.pss_private_kib(host.pid)

        done = len(latencies["picture"]) + len(latencies["tap"])
        print(f"# load average {hb.load_average()}; {args.clients} streams, {done} requests in {elapsed:.1f} s",
              flush=True)
        ok &= hb.figure("load.streams_refused", refused, "0", refused == 0)
        ok &= hb.figure("load.requests_failed", failures[0], "0", failures[0] == 0)
        hb.figure("load.requests_per_second", f"{done / elapsed:.1f}", "report", True)
        p50 = hb.percentile(latencies["picture"], 50) * 1000
        p99 = hb.percentile(latencies["picture"], 99) * 1000
        ok &= hb.figure("load.picture_cached_p50_ms", f"{p50:.2f}", "report", True)
        ok &= hb.figure("load.picture_cached_p99_ms", f"{p99:.2f}", "<= 50", p99 <= 50)
        hb.figure("load.tap_p50_ms", f"{hb.percentile(latencies['tap'], 50) * 1000:.2f}", "report", True)
        hb.figure("load.tap_p99_ms", f"{hb.percentile(latencies['tap'], 99) * 1000:.2f}", "report", True)
        hb.figure("load.host_cpu_percent", f"{100 * cpu / elapsed:.1f}", "report", True)
        hb.figure("load.host_pss_idle_mib", f"{idle_pss / 1024:.1f}", "report", True)
        hb.figure("load.host_pss_peak_mib", f"{peak_pss / 1024:.1f}", "report", True)
        hb.figure("load.host_pss_after_mib", f"{after_pss / 1024:.1f}", "report", True)
        growth = (after_private - idle_private) / 1024
        ok &= hb.figure("load.host_private_after_minus_idle_mib", f"{growth:.1f}", "<= 5", growth <= 5)
        hb.figure("load.host_rss_idle_mib", f"{idle_rss / 1024:.1f}", "report", True)
        hb.figure("load.host_rss_peak_mib", f"{peak_rss / 1024:.1f}", "report", True)
        ok &= hb.figure("load.events_lost", lost, "0", lost == 0)
        ok &= hb.figure("load.streams_behind_or_resynced", behind + resyncs, "0", behind + resyncs == 0)

        # Limits under the same host: a body over 64 KiB, and connections past the bound.
        status, _ = host.request("POST", "/api/reload", body={"kind": None, "pad": "x" * 70000})
        ok &= hb.figure("load.oversized_body_status", status, "413", status == 413)
        # An event stream holds a worker, so the streams just closed count against the
        # bound until the host notices their viewers left.
        deadline = time.time() + 10
        while time.time() < deadline and host.json("/api/status")["streams"] > 0:
            time.sleep(0.1)
        still_open = host.json("/api/status")["streams"]
        ok &= hb.figure("load.streams_open_after_viewers_left", still_open, "0", still_open == 0)
        silent = []
        # The 80 workers and the 32 waiting places, and a few past them: those are
        # answered 503 at once, without waiting for a request.
        for _ in range(116):
            try:
                silent.append(socket.create_connection((host.host, host.port), timeout=5))
            except OSError:
                break
        time.sleep(0.5)
        t0 = time.perf_counter()
        try:
            status, body = host.request("GET", "/api/status", timeout=10)
            refused_json = status == 503 and json.loads(body).get("status") == 503
        except (OSError, http.client.HTTPException, ValueError):
            status, refused_json = "no answer", False
        refusal_ms = (time.perf_counter() - t0) * 1000
        ok &= hb.figure("load.past_connection_bound_status", status, "503 JSON", refused_json)
        hb.figure("load.past_connection_bound_answer_ms", f"{refusal_ms:.1f}", "report", True)
        for s in silent:
            s.close()
        time.sleep(1)
        status, _ = host.request("GET", "/api/status")
        ok &= hb.figure("load.served_after_limits", status, "200", status == 200)
    finally:
        host.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
