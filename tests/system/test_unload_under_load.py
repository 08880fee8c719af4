#!/usr/bin/env python3
"""Unload under load: the Linux module loaded and unloaded hundreds of times on café PCs of the
virtual LAN while a peer floods the agents' port and game stand-ins start and stop. No host may
crash or hang, and after its last unload a host holds no thread, socket or descriptor of the
module (only the single-instance lock, which stays for the host's life by design).

The lock stays taken for the host process's life, so a second load in the same host is refused
and stays idle: loops inside one host exercise only that path. Most cycles are therefore real:
one short-lived orvane-host per load, unloaded at a chosen time, in one of these stages:
  start-up  within Start, mostly during its five-second wait for the LAN;
  running   after Start, while the flood's newer lists make the worker rebuild many times a
            second;
  tracking  late enough that a timer scan has seen a running game (the first comes about 10 s
            after the load), some late enough that a game's end starts the client;
  refused   a host with several cycles: the first load runs, the later ones are refused.
Several PCs run their hosts in parallel, each PC its hosts one after another.

    ORVANE_UNLOAD_CYCLES  load and unload cycles in all (default 200)
    ORVANE_UNLOAD_PCS     café PCs running hosts side by side (default 8)
    ORVANE_UNLOAD_SEED    seed of the plan and of the flood (default 1217)
    ORVANE_UNLOAD_KEEP    a folder: the hosts' traces and reports are kept there

The programs come from the build folder named by ORVANE_BUILD.
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.cafe import CafePc, Programs  # noqa: E402
from lan_flood import Flooder  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
CYCLES = int(os.environ.get("ORVANE_UNLOAD_CYCLES", "200"))
PCS = int(os.environ.get("ORVANE_UNLOAD_PCS", "8"))
SEED = int(os.environ.get("ORVANE_UNLOAD_SEED", "1217"))
KEEP = os.environ.get("ORVANE_UNLOAD_KEEP", "")

GAMES = {1001: "Foo.exe", 1002: "Bar.exe"}
FILLERS = list(range(2001, 2301))
CATALOG = ([{"id": pkg, "exePath": f"C:\\Games\\{exe}"} for pkg, exe in GAMES.items()] +
           [{"id": pkg, "exePath": f"C:\\Games\\Filler\\F{pkg}.exe"} for pkg in FILLERS])
LABELS = [{"labelId": 7, "labelName": "Shooters"}, {"labelId": 9, "labelName": "Racing"}]
# Two entries of about 150 packages each: a rebuild joins 302 ids with the catalog.
ENTRIES = [(1, 7, 3, [1001, *FILLERS[:150]]), (2, 9, 5, [1002, *FILLERS[150:]])]
# Five seconds: a tracked game's countdown is one tick, so games that end after it start the
# client.
MIN_RUN_SECONDS = 5
REFUSED_HOST_CYCLES = 5
# What a host may take beyond its hold before it counts as hung.
HANG_S = 20


class Plan:
    def __init__(self, kind, hold_ms, cycles=1):
        self.kind = kind
        self.hold_ms = hold_ms
        self.cycles = cycles

    def seconds(self):
        return self.hold_ms * self.cycles / 1000


def make_plans(total, rng):
    """Host plans whose cycles add up to `total`, at least one of each kind."""
    refused_hosts = max(1, total // 40)
    singles = max(3, total - refused_hosts * REFUSED_HOST_CYCLES)
    tracking = max(1, singles // 10)
    running = max(1, singles // 5)
    plans = [Plan("refused", rng.randint(100, 400), REFUSED_HOST_CYCLES)
             for _ in range(refused_hosts)]
    plans += [Plan("tracking", rng.randint(10600, 22000)) for _ in range(tracking)]
    plans += [Plan("running", rng.randint(5200, 9000)) for _ in range(running)]
    # One in ten at once, while the client's files are read.
    plans += [Plan("start-up", rng.randint(0, 40) if rng.random() < 0.1 else
                   rng.randint(40, 4800))
              for _ in range(singles - tracking - running)]
    rng.shuffle(plans)
    return plans


def share_out(plans, count):
    """The plans dealt to `count` PCs, the longest first to the least busy, so that they end
    about together."""
    shares = [[] for _ in range(count)]
    for plan in sorted(plans, key=Plan.seconds, reverse=True):
        min(shares, key=lambda share: sum(p.seconds() for p in share)).append(plan)
    return shares


def stage(trace):
    """How far the module had got when it was unloaded, from its trace."""
    if "start done" not in trace:
        # The agent's set-up reads the configuration first; after it comes the wait for the LAN.
        return "in the wait for the LAN" if "config:" in trace else "before the agent"
    return "running"


def tracked_at_unload(trace):
    """The games the module was tracking when it was unloaded."""
    tracked = set()
    for line in trace.splitlines():
        if "] tracking " in line:
            tracked.add(line.split("] tracking ")[1].split()[0])
        elif " ended (countdown " in line:
            tracked.discard(line.split("] ")[-1].split()[0])
    return tracked


def stacks(process):
    """The stacks of the threads of the program that `process` (nsenter) runs, when gdb is
    there."""
    if shutil.which("gdb") is None:
        return "\n(no gdb for the stacks of the hung host)\n"
    text = ""
    for pid in CafePc._children(process.pid):
        done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=60)
        text += f"\n--- stacks of process {pid} ---\n{done.stdout}"
    return text


class Result:
    def __init__(self, pc, plan, status, seconds, report, trace):
        self.pc = pc
        self.plan = plan
        self.status = status
        self.seconds = seconds
        self.report = report
        self.trace = trace

    def describe(self):
        return (f"{self.pc} {self.plan.kind} host, {self.plan.cycles} cycle(s) of "
                f"{self.plan.hold_ms} ms: status {self.status} after {self.seconds:.1f} s, "
                f"report {self.report}\n--- trace (end) ---\n{self.trace[-3000:]}")


class UnloadUnderLoad(unittest.TestCase):
    def test_many_unloads_under_load_leave_nothing_behind(self):
        if KEEP:
            os.makedirs(KEEP, exist_ok=True)
            workdir = tempfile.mkdtemp(prefix="orvane-unload-", dir=KEEP)
        else:
            workdir = tempfile.mkdtemp(prefix="orvane-unload-")
            self.addCleanup(shutil.rmtree, workdir, True)
        programs = Programs.from_build(BUILD)
        rng = random.Random(SEED)
        plans = make_plans(CYCLES, rng)
        shares = share_out(plans, PCS)
        began = time.monotonic()
        with VirtualLan() as lan:
            pcs = []
            for number in range(1, len(shares) + 1):
                pc = CafePc(lan.add_host(f"pc{number}", 10 + number), workdir, programs,
                            version="7.1.0.5" if number % 2 else "8.0.0.12", catalog=CATALOG,
                            labels=LABELS, report_server="10.77.0.1:18811", bar_id=1001)
                pc.start_client()
                pcs.append(pc)
            self.addCleanup(lambda: [pc.close() for pc in pcs])
            baselines = [self.baseline(pc) for pc in pcs]
            stop_games = threading.Event()
            game_starts = Counter()
            churners = [threading.Thread(target=self.churn_games,
                                         args=(pc, stop_games, random.Random(SEED + i),
                                               game_starts))
                        for i, pc in enumerate(pcs)]
            results = []
            flood = Flooder(lan.add_host("flood", 2), [pc.host.address for pc in pcs],
                            ENTRIES, MIN_RUN_SECONDS, seed=SEED)
            with flood:
                for churner in churners:
                    churner.start()
                runners = [threading.Thread(target=self.run_hosts,
                                            args=(pc, share, workdir, results))
                           for pc, share in zip(pcs, shares)]
                for runner in runners:
                    runner.start()
                for runner in runners:
                    runner.join()
                stop_games.set()
                for churner in churners:
                    churner.join()
            leftovers = {pc.name: self.leftovers(pc) for pc in pcs}
        wall = time.monotonic() - began
        self.print_figures(results, flood, game_starts, wall)

        self.assertEqual(len(results), len(plans))
        failures = []
        for result, base in ((r, baselines[int(r.pc[2:]) - 1]) for r in results):
            # The module's threads are those named after it; the host's other threads vary with
            # the runtime (a sanitizer's own thread starts with the first load).
            expected = {"moduleThreads": 0, "fds": base["fds"] + 1, "sockets": base["sockets"]}
            got = {k: (result.report or {}).get(k) for k in expected}
            if result.status != 0 or got != expected:
                failures.append(f"expected status 0 and {expected}:\n{result.describe()}")
            refusals = result.trace.count("another copy is active")
            if refusals != result.plan.cycles - 1:
                failures.append(f"{refusals} refusals:\n{result.describe()}")
        self.assertEqual(failures, [], f"{len(failures)} host(s) failed:\n" +
                         "\n\n".join(failures[:5]))
        self.assertEqual({name: found for name, found in leftovers.items() if found}, {})
        # The plan covered what it claims: unloads in the wait for the LAN, after rebuilds and
        # while a game was tracked.
        stages = Counter(stage(r.trace) for r in results)
        self.assertGreater(stages["in the wait for the LAN"], 0, stages)
        self.assertGreater(sum("watch list rebuilt" in r.trace for r in results), 0)
        self.assertGreater(sum(bool(tracked_at_unload(r.trace)) for r in results), 0)
        self.assertGreater(flood.answers, 0)

    def baseline(self, pc):
        """The host's own descriptors, the module never loaded."""
        done = pc.run([pc.programs.host, "--cycles", "0", "--report", pc.programs.module])
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    @staticmethod
    def churn_games(pc, stop, rng, starts):
        """Games start and stop on the PC, each for 2 to 8 s. The next starts before the last
        stops, so that a scan always finds one."""
        running = None
        while not stop.is_set():
            exe = rng.choice(list(GAMES.values()))
            game = pc.start_game(exe)
            starts[exe] += 1
            if running is not None:
                pc.stop(running)
            running = game
            stop.wait(rng.uniform(2, 8))
        pc.stop(running)

    @staticmethod
    def run_hosts(pc, plans, workdir, results):
        for number, plan in enumerate(plans):
            name = os.path.join(workdir, f"{pc.name}-host{number}")
            with open(name + ".out", "wb") as out, open(name + ".trace", "wb") as err:
                started = time.monotonic()
                host = pc.start([pc.programs.host, "--cycles", str(plan.cycles), "--hold-ms",
                                 str(plan.hold_ms), "--report", pc.programs.module],
                                stdout=out, stderr=err)
                try:
                    status = host.wait(plan.seconds() + HANG_S)
                except subprocess.TimeoutExpired:
                    # Hung: its threads' stacks go with its trace, and it is killed, so that the
                    # PC's next host has the name free.
                    err.write(stacks(host).encode())
                    err.flush()
                    pc.stop(host, 9)
                    status = "hung"
                seconds = time.monotonic() - started
            with open(name + ".out", "rb") as f:
                lines = f.read().decode("utf-8", "replace").strip().splitlines()
            with open(name + ".trace", "rb") as f:
                trace = f.read().decode("utf-8", "replace")
            report = None
            if lines:
                try:
                    report = json.loads(lines[-1])
                except ValueError:
                    pass
            results.append(Result(pc.name, plan, status, seconds, report, trace))

    @staticmethod
    def leftovers(pc):
        """What of the module is still in the PC once its hosts are gone: a host process, a
        bound UDP socket, the watch-list event."""
        found = []
        done = pc.run(["sh", "-c", f"cat /proc/net/udp; ls /dev/shm {pc.root}/run; "
                                   "for p in /proc/[0-9]*; do cat $p/comm; done 2>/dev/null"])
        for line in done.stdout.splitlines():
            fields = line.split()
            if len(fields) > 2 and ":" in fields[1] and fields[1].endswith(":4705"):
                found.append(f"UDP socket {fields[1]}")
            elif line.startswith("sem.") or line.endswith(".event"):
                found.append(f"the event {line}")
            elif line.strip() == "orvane-host":
                found.append("an orvane-host process")
        return found

    @staticmethod
    def print_figures(results, flood, game_starts, wall):
        kinds = Counter()
        cycles = Counter()
        for r in results:
            kinds[r.plan.kind] += 1
            cycles["real"] += 1
            cycles["refused"] += r.plan.cycles - 1
        stages = Counter(stage(r.trace) for r in results)
        tracked = sum(bool(tracked_at_unload(r.trace)) for r in results)
        rebuilds = sum(r.trace.count("watch list rebuilt") for r in results)
        with_rebuilds = sum("watch list rebuilt" in r.trace for r in results)
        paused = sum("receive: pause after" in r.trace for r in results)
        launches = sum(r.trace.count("] starting ") for r in results)
        slowest = max(results, key=lambda r: r.seconds - r.plan.seconds())
        print(f"\nUnload under load: {cycles['real'] + cycles['refused']} load/unload cycles in "
              f"{len(results)} host processes on {len({r.pc for r in results})} PCs, "
              f"{wall:.0f} s in all")
        print(f"  cycles that ran the module: {cycles['real']}; refused (a second load in the "
              f"same host): {cycles['refused']}")
        print(f"  hosts by plan: {dict(kinds)}")
        print(f"  unloaded: {stages['before the agent']} before the agent, "
              f"{stages['in the wait for the LAN']} in the wait for the LAN, "
              f"{stages['running']} after the start; {tracked} while tracking a game")
        print(f"  rebuilds: {rebuilds} in {with_rebuilds} hosts; receive loop paused by a cut "
              f"request in {paused} hosts; client launches: {launches}")
        print(f"  flood: sent {dict(flood.sent)}, answers received {flood.answers}; "
              f"games started {dict(game_starts)}")
        print(f"  exit status: {dict(Counter(r.status for r in results))}; slowest unload: "
              f"{slowest.seconds - slowest.plan.seconds():.2f} s beyond its hold "
              f"({slowest.plan.kind}, {slowest.plan.hold_ms} ms)")
        sys.stdout.flush()


if __name__ == "__main__":
    run_lan_tests(None if BUILD else "ORVANE_BUILD must name the Linux build folder")
