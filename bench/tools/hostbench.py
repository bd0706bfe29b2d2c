"""What the host benchmarks share: start a `sysvane serve` on a free loopback
port, read its process figures from /proc, read event streams, and print
figures as `figure<TAB>value<TAB>goal<TAB>ok|MISSED`.

Standard library only."""

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time

PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
TICKS = os.sysconf("SC_CLK_TCK")


class Host:
    """A `sysvane serve` child; every wait is bounded."""

    def __init__(self, binary, data_dir, platform=None, extra=(), env=None):
        os.makedirs(data_dir, exist_ok=True)
        self.out_path = os.path.join(data_dir, "..", "serve.out")
        args = [binary, "--data-dir", data_dir]
        if platform:
            args += ["--platform", platform]
        args += ["serve", "--port", "0", *extra]
        self.out = open(self.out_path, "w+")
        self.proc = subprocess.Popen(args, stdout=self.out, stderr=subprocess.STDOUT, env=env)
        self.host = self.port = self.token = None
        deadline = time.time() + 60
        while time.time() < deadline:
            text = open(self.out_path).read()
            m = re.search(r"listening on http://([^:/]+):(\d+)/\ndashboard ", text)
            if m:
                # The token is not printed; serve.json, written before those lines, holds it.
                with open(os.path.join(data_dir, "serve.json")) as f:
                    self.token = json.load(f)["token"]
                self.host, self.port = m.group(1), int(m.group(2))
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the host did not start:\n" + open(self.out_path).read()[-2000:])

    @property
    def pid(self):
        return self.proc.pid

    def connection(self, timeout=30):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    # Every request carries the token: the host answers only its owner, reads included.
    def request(self, method, path, body=None, timeout=30):
        conn = self.connection(timeout)
        headers = {"X-Sysvane-Token": self.token}
        if body is not None:
            headers["Content-Type"] = "application/json"
            body = json.dumps(body)
        conn.request(method, path, body=body, headers=headers)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res.status, data

    def json(self, path):
        status, data = self.request("GET", path)
        if status != 200:
            raise RuntimeError(f"GET {path}: {status} {data[:200]!r}")
        return json.loads(data)

    def wait_for_entries(self, limit=60):
        deadline = time.time() + limit
        while time.time() < deadline:
            try:
                places = self.json("/api/placements")
                if places and all(p["entry"] is not None for p in places):
                    return places
            except (OSError, RuntimeError):
                pass
            time.sleep(0.1)
        raise RuntimeError("no entries")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()

    def log(self):
        return open(self.out_path).read()


def rss_kib(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE_KIB


def pss_private_kib(pid):
    """Pss and private memory (clean + dirty) from smaps_rollup, in KiB: what the
    machine pays for the process, shared pages divided among those that map them."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                figures[parts[0].rstrip(":")] = int(parts[1])
    return figures["Pss"], figures.get("Private_Clean", 0) + figures.get("Private_Dirty", 0)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def at_rest(count, pid, samples=5, gap=0.2):
    """The fewest of a few counts a moment apart: for about a millisecond a
    second the live activity holds its lock and temporary file open, and a
    single count can land on them (measured: 2 more descriptors in 0.1 % of
    counts)."""
    least = count(pid)
    for _ in range(samples - 1):
        time.sleep(gap)
        least = min(least, count(pid))
    return least


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class EventClient(threading.Thread):
    """One event stream: every id seen, resyncs, and whether it was refused."""

    def __init__(self, host, port, token):
        super().__init__(daemon=True)
        self.host, self.port, self.token = host, port, token
        self.ids = []
        self.resyncs = 0
        self.status = None
        self.opened = threading.Event()
        self.stopping = False
        self.sock = None

    def run(self):
        try:
            self.sock = socket.create_connection((self.host, self.port), timeout=30)
            self.sock.sendall(
                f"GET /api/events HTTP/1.1\r\nHost: {self.host}:{self.port}\r\nAccept: text/event-stream\r\n"
                f"X-Sysvane-Token: {self.token}\r\n\r\n".encode()
            )
            reader = self.sock.makefile("rb")
            status_line = reader.readline().decode()
            self.status = int(status_line.split()[1]) if status_line else 0
            self.opened.set()
            if self.status != 200:
                return
            while not self.stopping:
                line = reader.readline()
                if not line:
                    break
                line = line.decode().rstrip("\r\n")
                if line.startswith("id: "):
                    self.ids.append(int(line[4:]))
                elif line.startswith("data: ") and '"type":"resync"' in line:
                    self.resyncs += 1
        except OSError:
            pass
        finally:
            self.opened.set()

    def close(self):
        self.stopping = True
        if self.sock:
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.sock.close()

    def lost(self):
        """Ids missing between the first and the last seen."""
        if not self.ids:
            return 0
        seen = set(self.ids)
        return sum(1 for i in range(self.ids[0], self.ids[-1] + 1) if i not in seen)


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    k = min(len(ordered) - 1, max(0, int(round(p / 100.0 * (len(ordered) - 1)))))
    return ordered[k]


def figure(name, value, goal, ok):
    """One line for scripts/bench; returns `ok`."""
    print(f"{name}\t{value}\t{goal}\t{'ok' if ok else 'MISSED'}", flush=True)
    return ok
