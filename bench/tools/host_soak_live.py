"""The live host for a while at a 1-second interval: its descriptors, threads
and resident size after warm-up against the end. Usage: host_soak_live.py BINARY SECONDS"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import hostbench as hb  # noqa: E402


def main():
    binary, seconds = sys.argv[1], float(sys.argv[2])
    warm = min(60.0, seconds / 5)
    scratch = tempfile.mkdtemp(prefix="sysvane-soak-")
    data = os.path.join(scratch, "data")
    os.makedirs(data)
    subprocess.run([binary, "--data-dir", data, "settings", "set", "refreshSeconds", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    host = hb.Host(binary, data)
    ok = True
    try:
        host.wait_for_entries()
        status, _ = host.request("POST", "/api/activity/start", body={})
        start = time.time()
        time.sleep(warm)
        first = (hb.at_rest(hb.descriptors, host.pid), hb.at_rest(hb.threads, host.pid), hb.rss_kib(host.pid))
        cpu0 = hb.cpu_seconds(host.pid)
        entries0 = host.json("/api/status")["lastEventId"]
        peak = first[2]
        while time.time() - start < seconds:
            time.sleep(5)
            peak = max(peak, hb.rss_kib(host.pid))
        last = (hb.at_rest(hb.descriptors, host.pid), hb.at_rest(hb.threads, host.pid), hb.rss_kib(host.pid))
        span = time.time() - start - warm
        cpu = hb.cpu_seconds(host.pid) - cpu0
        events = host.json("/api/status")["lastEventId"] - entries0
        print(f"# load average {hb.load_average()}; {seconds:.0f} s, activity start {status}", flush=True)
        ok &= hb.figure("soak_live.descriptors_growth", last[0] - first[0], "0", last[0] == first[0])
        ok &= hb.figure("soak_live.threads_growth", last[1] - first[1], "0", last[1] == first[1])
        growth = (last[2] - first[2]) / 1024
        ok &= hb.figure("soak_live.rss_growth_mib", f"{growth:.2f}", "<= 2", growth <= 2)
        hb.figure("soak_live.rss_peak_mib", f"{peak / 1024:.1f}", "report", True)
        hb.figure("soak_live.cpu_percent", f"{100 * cpu / span:.2f}", "report", True)
        hb.figure("soak_live.events_per_second", f"{events / span:.2f}", "report", True)
    finally:
        host.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
