#!/usr/bin/env python3
"""A busy peer on the virtual LAN, for tests that load and unload the module under load.

    with Flooder(lan.add_host("flood", 2), ["10.77.0.11"], entries, min_run_seconds) as flood:
        ...                                # the peer sends until the block ends
    flood.sent, flood.answers              # counts by kind, and the agents' answers it got

The peer is a program of its own (this file run as a script inside the host), so that the test's
threads do not slow it down. Every tick (10 ms) it broadcasts a valid request (command 15) to
the agents' port. Every fifth tick it also broadcasts a newer list (command 16, each one's stamp
later than the one before, so every agent that hears it takes it and rebuilds its watch list)
and one piece of junk: random bytes, a head of an unknown command, or less than a head. Every
300th tick it sends one of the PCs a request cut after its head: the agent that gets it pauses
its receive loop, so an unload during that pause is covered too.
"""

import json
import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import LIST, REQUEST, command_of, list_bytes, request_bytes  # noqa: E402

AGENT_PORT = 18181
BROADCAST = "255.255.255.255"
TICK_S = 0.01


def list_record(entries, min_run_seconds, stamp):
    """The list of `entries`, (entryId, labelId, classId, [pkgId, ...]) each."""
    return {"minRunSeconds": min_run_seconds, "stamp": stamp,
            "entries": [{"entryId": entry_id, "labelId": label_id, "classId": class_id,
                         "pkgIds": pkg_ids} for entry_id, label_id, class_id, pkg_ids in entries]}


def effect_list(entries, min_run_seconds, stamp):
    return list_bytes(list_record(entries, min_run_seconds, stamp))


def nth_stamp(n):
    """A stamp later than the (n-1)th: one millisecond per step from 2026-12-17 00:00."""
    return {"year": 2026, "month": 12, "day": 17, "hour": (n // 3600000) % 24,
            "minute": (n // 60000) % 60, "second": (n // 1000) % 60, "milliseconds": n % 1000}


def junk(rng, bar_id):
    kind = rng.randrange(3)
    if kind == 0:
        while True:
            data = rng.randbytes(rng.randint(1, 200))
            if command_of(data) not in (REQUEST, LIST):
                return data
    if kind == 1:
        return request_bytes(bar_id, cmd=17)
    # Shorter than a head: dropped before anything is decoded.
    return request_bytes(bar_id)[:rng.randint(1, 11)]


def flood(pcs, entries, min_run_seconds, bar_id, seed, stop):
    """Sends until `stop` is set; returns (sent by kind, answers received)."""
    rng = random.Random(seed)
    sent = Counter()
    answers = 0
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind(("0.0.0.0", 0))
    sock.setblocking(False)

    def send(kind, data, to=BROADCAST):
        try:
            sock.sendto(data, (to, AGENT_PORT))
            sent[kind] += 1
        except OSError:
            sent["failed"] += 1

    tick = 0
    began = time.monotonic()
    # Ticks on a fixed schedule: the time each takes does not lower the rate.
    while not stop.wait(max(0.0, began + (tick + 1) * TICK_S - time.monotonic())):
        tick += 1
        send("requests", request_bytes(bar_id))
        if tick % 5 == 0:
            send("lists", effect_list(entries, min_run_seconds, nth_stamp(tick // 5)))
            send("junk", junk(rng, bar_id))
        if tick % 300 == 0 and pcs:
            # The head of a request and nothing else: the agent's decode fails.
            send("cut requests", request_bytes(bar_id)[:12], rng.choice(pcs))
        while True:
            try:
                data = sock.recv(65536)
            except (BlockingIOError, InterruptedError):
                break
            if command_of(data) == LIST:
                answers += 1
    sock.close()
    return sent, answers


class Flooder:
    """The peer, started in `host` for the life of a with block."""

    def __init__(self, host, pcs, entries, min_run_seconds, bar_id=1001, seed=1217):
        self.host = host
        self.config = {"pcs": list(pcs), "entries": entries, "minRunSeconds": min_run_seconds,
                       "barId": bar_id, "seed": seed}
        self.sent = Counter()
        self.answers = 0
        self._process = None

    def __enter__(self):
        self._process = self.host.start([sys.executable, "-B", os.path.abspath(__file__),
                                         json.dumps(self.config)],
                                        stdout=subprocess.PIPE, text=True)
        return self

    def __exit__(self, *exc):
        self._process.send_signal(signal.SIGTERM)
        out, _ = self._process.communicate(timeout=30)
        if self._process.returncode != 0:
            raise RuntimeError(f"the flood peer ended with status {self._process.returncode}")
        counts = json.loads(out)
        self.sent = Counter(counts["sent"])
        self.answers = counts["answers"]
        return False


def main():
    config = json.loads(sys.argv[1])
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    sent, answers = flood(config["pcs"], config["entries"], config["minRunSeconds"],
                          config["barId"], config["seed"], stop)
    print(json.dumps({"sent": sent, "answers": answers}))


if __name__ == "__main__":
    main()
