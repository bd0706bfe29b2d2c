#!/usr/bin/env python3
"""One viewer of the widget host: follows its event stream and fetches the
picture of every placement an event says has changed (all of them once at the
start). Prints how many pictures it fetched when stopped (SIGTERM/SIGINT).
Usage: sse_viewer.py PORT TOKEN [svg|png] [SCALE] [pictures|entry]
(`entry`: fetch every placement of every new entry, for hosts that do not
announce changed pictures)"""
import http.client
import json
import signal
import sys
import threading

port = int(sys.argv[1])
# The host's token (it prints it at start): the host answers only its owner, reads included.
owner = {"X-Sysvane-Token": sys.argv[2]}
fmt = sys.argv[3] if len(sys.argv) > 3 else "svg"
scale = sys.argv[4] if len(sys.argv) > 4 else "2"
follow = sys.argv[5] if len(sys.argv) > 5 else "pictures"
fetched = 0
failed = 0
lock = threading.Lock()


def stop(*_):
    print(f"fetched\t{fetched}\nfailed\t{failed}", flush=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)

pictures = http.client.HTTPConnection("127.0.0.1", port, timeout=10)


def fetch(ids):
    global fetched, failed
    for pid in ids:
        pictures.request("GET", f"/api/placements/{pid}/picture.{fmt}?scale={scale}", headers=owner)
        r = pictures.getresponse()
        r.read()
        if r.status == 200:
            fetched += 1
        elif r.status != 304:
            failed += 1


def placements():
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", "/api/placements", headers=owner)
    ids = [p["id"] for p in json.loads(c.getresponse().read())]
    c.close()
    return ids


stream = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
stream.request("GET", "/api/events", headers={"Accept": "text/event-stream", **owner})
events = stream.getresponse()
fetch(placements())
data = []
while True:
    line = events.fp.readline()
    if not line:
        break
    line = line.decode().rstrip("\n")
    if line.startswith("data:"):
        data.append(line[5:].strip())
    elif line == "" and data:
        event = json.loads("\n".join(data))
        data = []
        # A "pictures" event names the placements whose picture changed.
        if event.get("type") == follow:
            fetch(event.get("placements", []))
stop()
