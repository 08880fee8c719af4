#!/usr/bin/env python3
"""Unload under load under Wine: OrvaneDetect.dll (the 64-bit build) loaded with LoadLibraryA and
freed with FreeLibrary by orvanehost.exe, cycle after cycle, on café PCs of the virtual LAN while
a peer on another host floods the agents' port with requests, newer lists and junk. No host may
crash or hang, and after its last FreeLibrary no thread started in the module is left.

    test_wine_unload_under_load.py BIN WORK [unittest arguments]

BIN holds orvanehost.exe, OrvaneDetect.dll and the client stand-in; each PC gets a Wine prefix
of its own under WORK, booted inside the PC's network namespace, so that its Wine server makes
the module's sockets there.

The single-instance mutex stays for the host process's life, so only the first load in a host
runs the module; the loads after it are refused at once. Each host therefore holds one real load
and then makes a few refused ones; the figures printed say how many cycles were which. A host
with refused loads ends with status 1, as orvanehost documents. The real loads are freed at
chosen times: during the start (mostly in its five-second wait for the LAN), around its end,
where the timers are set up, and after it while the flood's lists make the worker rebuild.

    ORVANE_WINE_UNLOAD_CYCLES  load and free cycles in all (default 200)
    ORVANE_WINE_UNLOAD_HOSTS   host processes, each with one real load (default 60)
    ORVANE_WINE_UNLOAD_PCS     PCs, each with its own Wine prefix (default 3)
    ORVANE_WINE_UNLOAD_SEED    seed of the plan and of the flood (default 1217)

A thread of the module that cannot finish while the unload holds the loader lock (one inside
timeSetEvent, or one made just before the unload and still in its thread attach) is ended by
force after 10 s; the trace says "ended by force". The test counts such ends and prints when they
happened, and the hosts left with a system DLL's thread (winmm's timer thread) after them. It
fails when a host crashes, hangs, or keeps a thread started in the module's image.
"""

import os
import random
import shutil
import subprocess
import sys
import threading
import time
import unittest
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "system"))
from harness.wine_pc import WINE, WinePc, host_report  # noqa: E402
from lan_flood import Flooder  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402

BIN, WORK = (sys.argv[1:3] + ["", ""])[:2]
del sys.argv[1:3]

CYCLES = int(os.environ.get("ORVANE_WINE_UNLOAD_CYCLES", "200"))
HOSTS = int(os.environ.get("ORVANE_WINE_UNLOAD_HOSTS", "60"))
PCS = int(os.environ.get("ORVANE_WINE_UNLOAD_PCS", "3"))
SEED = int(os.environ.get("ORVANE_WINE_UNLOAD_SEED", "1217"))

# The packages of the flood's lists; the PCs' catalogs are empty, so a rebuild finds none.
ENTRIES = [(1, 7, 3, [1001, 1002])]
# A host that takes this long beyond its hold counts as hung: far more than the 10 s a stuck
# thread is given.
HANG_S = 45


# When the real load of a host is freed, in ms after it: during the start, around its end (the
# timers are set up just after its five-second wait), after it.
HOLDS = {"start-up": (50, 4700), "timers": (4800, 5600), "running": (6000, 9000)}


def make_plans(cycles, hosts, rng):
    """(kind, hold_ms, cycles) for each host; the cycles add up to `cycles`."""
    hosts = max(1, min(hosts, cycles))
    plans = []
    for number in range(hosts):
        kind = rng.choices(list(HOLDS), weights=[2, 1, 1])[0]
        share = cycles // hosts + (1 if number < cycles % hosts else 0)
        plans.append((kind, rng.randint(*HOLDS[kind]), share))
    return plans


def udp_ports(pc):
    """The UDP ports bound in the PC's namespace."""
    done = pc.host.run(["cat", "/proc/net/udp"])
    rows = done.stdout.splitlines()[1:]
    return {int(row.split()[1].split(":")[1], 16) for row in rows}


class Result:
    def __init__(self, pc, plan, status, seconds, output):
        self.pc = pc
        self.kind, self.hold_ms, self.cycles = plan
        self.status = status
        self.seconds = seconds
        self.output = output
        self.report = host_report(output)
        self.forced = output.count("ended by force")

    def describe(self):
        return (f"{self.pc}: {self.kind} host, {self.cycles} cycle(s), hold {self.hold_ms} ms: "
                f"status {self.status} after {self.seconds:.1f} s, report {self.report}\n"
                f"--- output (end) ---\n{self.output[-3000:]}")


class UnloadUnderLoadUnderWine(unittest.TestCase):
    def test_many_load_and_free_cycles_under_load(self):
        rng = random.Random(SEED)
        plans = make_plans(CYCLES, HOSTS, rng)
        shares = [plans[i::PCS] for i in range(PCS)]
        began = time.monotonic()
        results = []
        with VirtualLan() as lan:
            # warn+debugstr: the module's trace (ORVANE_TRACE) on standard error.
            pcs = [WinePc(lan.add_host(f"pc{n}", 10 + n), os.path.join(WORK, f"pc{n}"),
                          trace=True) for n in range(1, PCS + 1)]
            for pc in pcs:
                # The prefixes (over a gigabyte each) go once the PC is closed; its logs stay.
                self.addCleanup(shutil.rmtree, pc.prefix, True)
                self.addCleanup(pc.close)
            self.in_parallel(pcs, WinePc.boot)
            for pc in pcs:
                # The café client stand-in (version 8) running from C:\\cafe with an empty
                # catalog, and a configuration.
                if not pc.start_cafe_client(BIN):
                    raise RuntimeError(f"{pc.name}: the client stand-in did not run")
            booted = time.monotonic() - began
            with Flooder(lan.add_host("flood", 2), [pc.host.address for pc in pcs], ENTRIES,
                         300, seed=SEED) as flood:
                self.in_parallel(list(zip(pcs, shares)),
                                 lambda pair: self.run_hosts(*pair, results))
            leftovers = {pc.name: 18181 in udp_ports(pc) for pc in pcs}
        wall = time.monotonic() - began
        self.print_figures(results, flood, booted, wall)

        self.assertEqual(len(results), len(plans))
        failures = []
        for r in results:
            refused = r.cycles - 1
            expected = {"loaded": 1, "refused": refused, "moduleThreads": 0}
            got = {k: (r.report or {}).get(k) for k in expected}
            if r.status != (1 if refused else 0) or got != expected:
                failures.append(f"expected status {1 if refused else 0} and {expected}:\n"
                                f"{r.describe()}")
            elif "cannot bind port" in r.output:
                failures.append(f"the agent's port was still taken:\n{r.describe()}")
        self.assertEqual(failures, [], f"{len(failures)} host(s) failed:\n" +
                         "\n\n".join(failures[:5]))
        self.assertEqual([name for name, bound in leftovers.items() if bound], [],
                         "the agent's port is still bound once every host has ended")
        # The flood reached the modules: they took its lists and answered its requests.
        self.assertGreater(sum("took a list" in r.output for r in results), 0)
        self.assertGreater(flood.answers, 0)

    @staticmethod
    def in_parallel(items, work):
        errors = []

        def run(item):
            try:
                work(item)
            except BaseException as e:  # reported by the test's thread
                errors.append(e)

        threads = [threading.Thread(target=run, args=(item,)) for item in items]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if errors:
            raise errors[0]

    @staticmethod
    def run_hosts(pc, plans, results):
        host = "Z:" + os.path.join(BIN, "orvanehost.exe")
        dll = "Z:" + os.path.join(BIN, "OrvaneDetect.dll")
        for number, plan in enumerate(plans):
            kind, hold_ms, cycles = plan
            name = f"host{number}"
            started = time.monotonic()
            process = pc.start(name, [WINE, host, "--cycles", str(cycles), "--hold-ms",
                                      str(hold_ms), "--report", dll])
            try:
                status = process.wait(hold_ms / 1000 + HANG_S)
            except subprocess.TimeoutExpired:
                pc.host.stop(process, 9)
                status = "hung"
            results.append(Result(pc.name, plan, status, time.monotonic() - started,
                                  pc.read(name)))

    @staticmethod
    def print_figures(results, flood, booted, wall):
        real = len(results)
        refused = sum(r.cycles - 1 for r in results)
        done = sum("start done" in r.output for r in results)
        forced = [r for r in results if r.forced]
        others = [r for r in results if r.report and r.report["threads"] > 1]
        rebuilds = sum(r.output.count("watch list rebuilt") for r in results)
        print(f"\nUnload under load under Wine: {real + refused} LoadLibraryA cycles in {real} "
              f"host processes on {len({r.pc for r in results})} PCs, {wall:.0f} s in all "
              f"({booted:.0f} s to boot the prefixes)")
        print(f"  cycles that ran the module (LoadLibraryA, then FreeLibrary): {real}; refused "
              f"at once (a second load in the same host): {refused}")
        print(f"  hosts by plan: {dict(Counter(r.kind for r in results))}; freed after the "
              f"start was done: {done}, during it: {real - done}")
        print(f"  rebuilds: {rebuilds}; flood: sent {dict(flood.sent)}, answers received "
              f"{flood.answers}")
        print(f"  exit status: {dict(Counter(r.status for r in results))}")
        print(f"  threads of the module ended by force after 10 s: {len(forced)}" +
              "".join(f"\n    {r.pc} {r.kind} host, hold {r.hold_ms} ms, host took "
                      f"{r.seconds:.1f} s; start done: {'start done' in r.output}"
                      for r in forced))
        print(f"  hosts left with a thread not of the module (a system DLL's) after 3 s: "
              f"{len(others)}" +
              "".join(f"\n    {r.pc} {r.kind} host, hold {r.hold_ms} ms: {r.report}; ended by "
                      f"force: {r.forced > 0}" for r in others))
        sys.stdout.flush()


if __name__ == "__main__":
    if not (BIN and WORK):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    reason = netns_unavailable()
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(0)
    unittest.main()
