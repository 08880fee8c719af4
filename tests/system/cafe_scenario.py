"""The demo café, as the README's first command shows it and the end-to-end test checks it.

A report server and two café PCs on one virtual LAN. PC 1 (client version 7) gets the list from
the report server after five silent seconds; PC 2 (client version 8), started once PC 1 holds the
list, gets it from PC 1. On each PC one game ends early (nothing is started) and one after the
minimum run time (the client is started with "-class" and the label name on PC 1, the class
number on PC 2). Every line that happened is kept with its time, for the timeline.
"""

import json
import os
import re
import threading
import time

from harness.cafe import CafePc
from harness.waiting import wait_for

SERVER_ADDRESS = "10.77.0.1"
MIN_RUN_SECONDS = 10
LIST = {
    "cmd": 16,
    "minRunSeconds": MIN_RUN_SECONDS,
    "stamp": {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20},
    "entries": [
        {"entryId": 1, "labelId": 7, "classId": 3, "pkgIds": [1001]},
        # 1003: a package the list names and the PCs' catalog does not hold (the trace says so).
        {"entryId": 2, "labelId": 9, "classId": 5, "pkgIds": [1002, 1003]},
    ],
}
CATALOG = [
    {"id": 1001, "exePath": "C:\\Games\\Shooter\\Foo.exe"},
    {"id": 1002, "exePath": "D:\\Games\\Racer\\Bar.exe"},
]
LABELS = [
    {"labelId": 7, "labelName": "Shooters\u0000"},
    {"labelId": 9, "labelName": "Racing\u0000"},
]
BAR_ID = 1001


class Timeline:
    """Lines from the programs' logs and the scenario's own steps, each with its time."""

    def __init__(self):
        self.start = time.monotonic()
        self.events = []
        self._lock = threading.Lock()
        self._files = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._follow, daemon=True)

    def note(self, who, text):
        with self._lock:
            self.events.append((time.monotonic() - self.start, who, text))

    def follow(self, who, path):
        self._files[path] = [who, 0]

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self._read_all()

    def _follow(self):
        while not self._stop.wait(0.05):
            self._read_all()

    def _read_all(self):
        for path, state in self._files.items():
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                f.seek(state[1])
                data = f.read()
            end = data.rfind(b"\n") + 1
            state[1] += end
            for line in data[:end].decode("utf-8", "replace").splitlines():
                self.note(state[0], line)

    def lines(self, who=None):
        with self._lock:
            return [text for _, w, text in self.events if who in (None, w)]


def run(lan, workdir, programs, timeline):
    """Runs the whole story; returns the two PCs (still running) and the server's log path."""
    lists = os.path.join(workdir, "lists")
    os.makedirs(lists)
    with open(os.path.join(lists, "default.json"), "w") as f:
        json.dump(LIST, f)
    server_host = lan.add_host("server", 1)
    server_log = os.path.join(workdir, "server.log")
    timeline.follow("server", server_log)
    with open(server_log, "wb") as log:
        server = server_host.start([programs.reportsvr, "--lists", lists, "--verbose"],
                                   stderr=log)
    server_host.wait_for_udp_port(18811, server)
    timeline.note("demo", f"report server up at {SERVER_ADDRESS}:18811, list with minimum run "
                          f"{MIN_RUN_SECONDS} s")

    pcs = []
    for number, (last, version) in enumerate([(11, "7.1.0.5"), (12, "8.0.0.12")], start=1):
        pc = CafePc(lan.add_host(f"pc{number}", last), workdir, programs, version=version,
                    catalog=CATALOG, labels=LABELS,
                    report_server=f"{SERVER_ADDRESS}:18811", bar_id=BAR_ID)
        pc.label = f"PC {number}"
        timeline.follow(pc.label, pc.trace_file)
        timeline.follow(pc.label + " client", pc.record)
        pc.start_client()
        timeline.note("demo", f"{pc.label}: café client {version} running; module loaded")
        pc.load_module()
        pcs.append(pc)
        if not pc.wait_for_trace("start done", 30):
            raise RuntimeError(f"{pc.label} did not start:\n{pc.trace()}")
        if not pc.wait_for_trace("watch list rebuilt: 2 executables", 15):
            raise RuntimeError(f"{pc.label} has no watch list:\n{pc.trace()}")

    games = {}
    for pc in pcs:
        for exe in ("Foo.exe", "Bar.exe"):
            games[(pc.label, exe)] = pc.start_game(exe)
        timeline.note("demo", f"{pc.label}: games Foo.exe and Bar.exe started")
    for pc in pcs:
        if not pc.wait_for_trace("tracking Bar.exe", 15):
            raise RuntimeError(f"{pc.label} does not track its games:\n{pc.trace()}")
    for pc in pcs:
        pc.stop(games[(pc.label, "Bar.exe")])
        timeline.note("demo", f"{pc.label}: Bar.exe ended early")
    time.sleep(MIN_RUN_SECONDS + 6)
    for pc in pcs:
        pc.stop(games[(pc.label, "Foo.exe")])
        timeline.note("demo", f"{pc.label}: Foo.exe ended after {MIN_RUN_SECONDS + 6} s")
    for pc in pcs:
        if not wait_for(lambda: pc.launches(), 15):
            raise RuntimeError(f"{pc.label} started no client:\n{pc.trace()}")
    time.sleep(0.5)
    return pcs, server_log


SERVER_READABLE = [
    (r"(\S+) bar (\d+): answered from (\S+),", r"answered \1 (bar \2) from \3"),
]
READABLE = [
    (r'client (\S+) version "([^"]*)" major (\d+)', r"found the café client, version \2"),
    (r"asked the report server (\S+) for bar (\d+)",
     r"asked the report server \1, whose answer settles the list"),
    (r"took a list of (\d+) entries, minimum run (\d+) s",
     r"took a newer list: \1 entries, minimum run \2 s"),
    (r"answered (\S+)", r"answered a peer's request from \1 with its list"),
    (r"watch list rebuilt: (\d+) executables", r"now watching \1 executables"),
    (r"watching: (.*)", r"watching by name: \1"),
    (r"not in the catalog: (.*)", r"missing from this PC's catalog: \1"),
    (r" list stamp (\S+ \S+ UTC)$", r"the list's stamp: \1"),
    (r"tracking (\S+) \(process (\d+)\)", r"tracking \1"),
    (r"(\S+) ended \(countdown 0\)", r"\1 ended after its minimum run time"),
    (r"(\S+) ended \(countdown (\d+)\)", r"\1 ended early: nothing to start"),
    (r"(\S+ ran about .*)", r"\1"),
    (r"starting (.*)", r"starting the café client: \1"),
    (r"^(-class.*)$", r"started with: \1"),
]


def readable(who, text):
    text = text.replace("[OrvaneDetect] ", "")
    for pattern, replacement in SERVER_READABLE if who == "server" else READABLE:
        match = re.search(pattern, text)
        if match:
            return match.expand(replacement).replace("\t", " ")
    return None


def print_timeline(timeline):
    print("\nTimeline (seconds since the start):")
    for at, who, text in sorted(timeline.events, key=lambda e: e[0]):
        shown = text if who == "demo" else readable(who, text)
        if shown:
            print(f"  {at:6.1f}  {who:<13} {shown}")
