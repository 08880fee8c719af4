#!/usr/bin/env python3
"""Unload stress on Linux: one orvane-host loads and unloads the module many times on a café PC
of the virtual LAN, each load held for a random 0-300 ms, while a peer floods the PC with newer
lists, games start and end every 50-300 ms (so the client is started again and again), and the
report server is a host name whose name server answers each query at once or, one time in three,
after a random 0-1 s (other names: "no such name"). Test
settings of the module (read only when set): ORVANE_TEST_RELEASE_INSTANCE=1 gives the
single-instance name back at each unload, so that every load of the one host runs;
ORVANE_TEST_SCAN_MS=50 and ORVANE_TEST_LAN_WAIT_MS=100 shorten the periods.

The host (orvane-host --stress) checks each unload: dlclose timed, no thread of the module left
2 s after it (10 s in a sanitizer's build), UDP port 18181 bound again at once, a 30-s watchdog on dlclose. The test passes
when the host exited 0, every load ran, nothing was left, and the descriptors after the last
unload are those after the first; it prints dlclose's median, 99th percentile and maximum, where
the unloads fell, the descriptors and private memory after the first and the last unload.

    ORVANE_UNLOAD_STRESS_CYCLES  load and unload cycles (default 300, 100 in a sanitizer's
                                 build, ORVANE_SANITIZED=1; bench/unload_stress runs 5,000)

The programs come from the build folder named by ORVANE_BUILD (the module from
ORVANE_UNLOAD_STRESS_MODULE when set: another build's, to compare); ORVANE_UNLOAD_STRESS_JSON
names a file for the figures (bench/run --unload).
"""

import dataclasses
import json
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.cafe import CafePc, Programs  # noqa: E402
from harness.dns import dns_question  # noqa: E402
from lan_flood import Flooder  # noqa: E402
from test_unload_under_load import CATALOG, ENTRIES, GAMES, LABELS  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
SANITIZED = os.environ.get("ORVANE_SANITIZED") == "1"
CYCLES = int(os.environ.get("ORVANE_UNLOAD_STRESS_CYCLES", "100" if SANITIZED else "300"))
SEED = 1217
REPORT_SERVER = "report.cafe-nord.example"
# The slow answers' delay. Well below the 2 s the host allows the module's threads after an
# unload, also on a busy machine: a look-up that the unload left behind ends with its answer.
ANSWER_DELAY_S = (0.0, 1.0)
SLOW_ANSWERS = 1 / 3
# How long the module's threads may take to end after an unload: 2 s, and under a sanitizer,
# which slows every step several times over, 10 s (the check is then that they end at all).
THREADS_GONE_MS = 10000 if SANITIZED else 2000
# The flood's lists ask no minimum run, so that every tracked game's end starts the client.
MIN_RUN_SECONDS = 0
SETTINGS = {"ORVANE_TEST_RELEASE_INSTANCE": "1", "ORVANE_TEST_SCAN_MS": "50",
            "ORVANE_TEST_LAN_WAIT_MS": "100"}


class SlowNameServer:
    """Answers A queries for REPORT_SERVER with `address`, some after a random delay; any other
    name does not exist."""

    def __init__(self, host, address, rng):
        self.sock = host.udp_socket(port=53)
        self.sock.settimeout(0.1)
        self.address = socket.inet_aton(address)
        self.rng = rng
        self.asked = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._serve)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        return False

    def _answer(self, query):
        name, at = dns_question(query)
        question = query[12:at + 4]
        qtype = struct.unpack(">H", query[at:at + 2])[0] if at + 2 <= len(query) else 0
        known = name.lower() == REPORT_SERVER
        answers = (struct.pack(">HHHIH", 0xC00C, 1, 1, 60, 4) + self.address
                   if known and qtype == 1 else b"")
        flags = 0x8180 if known else 0x8183
        header = struct.pack(">HHHHHH", struct.unpack(">H", query[:2])[0], flags, 1,
                             1 if answers else 0, 0, 0)
        return header + question + answers

    def _serve(self):
        timers = []
        while not self.stop.is_set():
            try:
                query, source = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            if len(query) < 17:
                continue
            self.asked += 1
            reply = self._answer(query)
            slow = self.rng.random() < SLOW_ANSWERS
            delay = self.rng.uniform(*ANSWER_DELAY_S) if slow else 0
            timer = threading.Timer(delay, self._send, (reply, source))
            timer.start()
            timers.append(timer)
        for timer in timers:
            timer.cancel()

    def _send(self, reply, source):
        try:
            self.sock.sendto(reply, source)
        except OSError:
            pass


def churn_games(pc, stop, rng, starts):
    """Games that each run 50-300 ms and end by themselves, one after another."""
    folder = os.path.join(pc.root, "games")
    os.makedirs(folder, exist_ok=True)
    for exe in GAMES.values():
        shutil.copy("/bin/sleep", os.path.join(folder, exe))
    while not stop.is_set():
        exe = rng.choice(list(GAMES.values()))
        seconds = rng.uniform(0.05, 0.3)
        pc.run([os.path.join(folder, exe), f"{seconds:.3f}"], timeout=30)
        starts[exe] += 1


def phase(segment):
    """Where one load's unload fell, from its part of the trace."""
    if "start done" in segment:
        return "running"
    if "asked the LAN" in segment:
        return "in the wait for the LAN"
    if "config:" in segment:
        return "resolving the report server"
    return "before the configuration"


class UnloadStress(unittest.TestCase):
    def test_unloads_at_random_moments_leave_nothing_behind(self):
        workdir = tempfile.mkdtemp(prefix="orvane-unload-stress-")
        self.addCleanup(shutil.rmtree, workdir, True)
        programs = Programs.from_build(BUILD)
        if os.environ.get("ORVANE_UNLOAD_STRESS_MODULE"):
            programs = dataclasses.replace(programs,
                                           module=os.environ["ORVANE_UNLOAD_STRESS_MODULE"])
        rng = random.Random(SEED)
        with VirtualLan() as lan:
            pc = CafePc(lan.add_host("pc11", 11), workdir, programs, version="7.1.0.5",
                        catalog=CATALOG, labels=LABELS, report_server=f"{REPORT_SERVER}:18811",
                        bar_id=1001)
            self.addCleanup(pc.close)
            resolv = os.path.join(workdir, "resolv.conf")
            with open(resolv, "w") as f:
                f.write(f"nameserver {pc.host.address}\noptions timeout:5 attempts:1\n")
            # The PC's own mount namespace: only its programs read this resolver.
            self.assertEqual(pc.run(["mount", "--bind", resolv, "/etc/resolv.conf"]).returncode,
                             0)
            pc.start_client()
            stop_games = threading.Event()
            game_starts = Counter()
            churner = threading.Thread(target=churn_games,
                                       args=(pc, stop_games, random.Random(SEED + 1),
                                             game_starts))
            flood = Flooder(lan.add_host("flood", 2), [pc.host.address], ENTRIES,
                            MIN_RUN_SECONDS, seed=SEED)
            with SlowNameServer(pc.host, "10.77.0.1", rng) as names, flood:
                churner.start()
                try:
                    began = time.monotonic()
                    status, out, trace = self.run_host(pc, workdir)
                    seconds = time.monotonic() - began
                finally:
                    stop_games.set()
                    churner.join()
            launches = len(pc.launches())

        tail = out[-3000:] + "\n--- trace (end) ---\n" + trace[-3000:]
        self.assertEqual(status, 0, tail)
        lines = [line for line in out.splitlines() if line.startswith('{"stress"')]
        self.assertTrue(lines, tail)
        stress = json.loads(lines[-1])["stress"]
        segments = re.split(r"\] OrvaneDetect \S+ loaded \(commit ", trace)[1:]
        phases = Counter(phase(segment) for segment in segments)
        ms = stress["dlcloseMs"]
        print(f"\n{stress['cycles']} cycles in {seconds:.0f} s: dlclose p50 {ms['p50']:.3f} ms, "
              f"p99 {ms['p99']:.3f} ms, max {ms['max']:.3f} ms; unloads that left a thread "
              f"after {THREADS_GONE_MS / 1000:.0f} s: {stress['threadsLeft']}, the port taken: {stress['portBusy']}; "
              f"descriptors {stress['fds'][0]} -> {stress['fds'][1]}, private memory "
              f"{stress['privateKiB'][0]} -> {stress['privateKiB'][1]} KiB")
        print(f"  unloads by phase: {dict(phases)}; client launches: {launches}; games started: "
              f"{dict(game_starts)}; name queries: {names.asked}; flood sent "
              f"{dict(flood.sent)}, answers {flood.answers}")
        sys.stdout.flush()
        if os.environ.get("ORVANE_UNLOAD_STRESS_JSON"):
            with open(os.environ["ORVANE_UNLOAD_STRESS_JSON"], "w") as f:
                json.dump({"cycles": stress["cycles"], "hosts": 1, "seconds": round(seconds),
                           "unloadMs": ms, "threadsLeft": stress["threadsLeft"],
                           "portBusy": stress["portBusy"], "fds": [stress["fds"]],
                           "privateKiB": [stress["privateKiB"]], "phases": dict(phases),
                           "launches": launches, "nameQueries": names.asked}, f, indent=1)
        self.assertEqual(stress["cycles"], CYCLES, tail)
        self.assertEqual(len(segments), CYCLES, tail)
        self.assertNotIn("another copy is active", trace)
        self.assertEqual(stress["threadsLeft"], 0, tail)
        self.assertEqual(stress["portBusy"], 0, tail)
        self.assertEqual(stress["fds"][1], stress["fds"][0], tail)
        # The plan reached what it claims: unloads before and after the start, launches.
        self.assertGreater(phases["running"], 0, phases)
        self.assertGreater(len(phases), 1, phases)

    def run_host(self, pc, workdir):
        out_path = os.path.join(workdir, "host.out")
        trace_path = os.path.join(workdir, "host.trace")
        with open(out_path, "wb") as out, open(trace_path, "wb") as err:
            host = pc.start([pc.programs.host, "--cycles", str(CYCLES), "--hold-ms", "0",
                             "--hold-ms-max", "300", "--stress", "--threads-gone-ms",
                             str(THREADS_GONE_MS), pc.programs.module],
                            env=dict(pc.env, **SETTINGS), stdout=out, stderr=err)
            try:
                status = host.wait(120 + CYCLES * 3)
            except subprocess.TimeoutExpired:
                pc.stop(host, 9)
                status = "hung"
        with open(out_path, "rb") as f:
            out = f.read().decode("utf-8", "replace")
        with open(trace_path, "rb") as f:
            trace = f.read().decode("utf-8", "replace")
        return status, out, trace


if __name__ == "__main__":
    run_lan_tests(None if BUILD else "ORVANE_BUILD must name the Linux build folder")
