#!/usr/bin/env python3
"""Unload stress under Wine: one orvanehost.exe loads and frees OrvaneDetect.dll many times, each
load held for a random time from 0 to 300 ms, so that the unload falls anywhere in the start-up,
the wait for the LAN, the scans (every 50 ms here) and the query cycle. Test settings of the module
(read only when set): ORVANE_TEST_RELEASE_INSTANCE=1 gives the single-instance name back at each
unload, so that every load of the one host is accepted; ORVANE_TEST_SCAN_MS=50 and
ORVANE_TEST_LAN_WAIT_MS=100 shorten the periods.

    test_wine_unload_stress.py WINE_RUN PREFIX BIN [CYCLES]

Every 500 cycles a new host takes over (see CYCLES_PER_HOST). The host (orvanehost --stress) checks
each unload: FreeLibrary timed, no thread of either image
left 2 s after it, UDP port 18181 bound again at once, a 30-s watchdog on FreeLibrary. The test
passes when every load was accepted, each host exited 0 (a hung FreeLibrary ends it with status
4), nothing was left, and the handles after a host's last unload are (within a few) those after
its first, beside what a DLL linked the same way that does nothing leaves per cycle
(ORVANE_RUNTIME_PROBE, measured first); it prints FreeLibrary's median, 99th percentile and maximum over all cycles, and each
host's handles and private memory after its first and its last unload.
ORVANE_WINE_UNLOAD_STRESS_CYCLES (or CYCLES) sets the number of cycles; bench/unload_stress runs
the long version. ORVANE_UNLOAD_STRESS_JSON names a file for the figures (bench/run --unload).
"""

import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.waiting import wait_for  # noqa: E402
from harness.wine_pc import CAFE_CLIENT, stage_cafe_pc, wineserver  # noqa: E402

WINE_RUN, PREFIX, BIN = (sys.argv[1:4] + ["", "", ""])[:3]
del sys.argv[1:4]
CYCLES = int(sys.argv.pop(1) if len(sys.argv) > 1 else
             os.environ.get("ORVANE_WINE_UNLOAD_STRESS_CYCLES", "300"))
# Loads of the core per host process. The core links the C++ runtime's threads library
# statically, which takes a thread-local slot at each load of the core and does not give it back
# at its unload: a process has about 1,080 slots. Production loads the module once per process
# (the single-instance name), so only this test's setting can reach the limit.
CYCLES_PER_HOST = 500
# A DLL linked as the module is that does nothing (RuntimeOnlyProbe.cpp): what a load costs the
# host before the module does anything.
RUNTIME_PROBE = os.environ.get("ORVANE_RUNTIME_PROBE", "")
BASELINE_CYCLES = 50
SETTINGS = {"ORVANE_TEST_RELEASE_INSTANCE": "1", "ORVANE_TEST_SCAN_MS": "50",
            "ORVANE_TEST_LAN_WAIT_MS": "100"}


def write_figures(figures):
    """The run's figures into the file that ORVANE_UNLOAD_STRESS_JSON names, if any."""
    path = os.environ.get("ORVANE_UNLOAD_STRESS_JSON")
    if path:
        with open(path, "w") as f:
            json.dump(figures, f, indent=1)


class UnloadStress(unittest.TestCase):
    def test_unloads_at_random_moments_leave_nothing_behind(self):
        launches = stage_cafe_pc(PREFIX, BIN)
        wineserver(PREFIX, "-k")
        self.addCleanup(wineserver, PREFIX, "-w")
        self.addCleanup(wineserver, PREFIX, "-k")
        client = subprocess.Popen([WINE_RUN, PREFIX, CAFE_CLIENT],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(client.wait)
        self.addCleanup(client.kill)
        self.assertTrue(wait_for(lambda: os.path.exists(launches), 60),
                        "the client stand-in did not run")

        # Handles per cycle that the runtime alone leaves (0 for the 64-bit build, 2 for i686).
        baseline = 0.0
        if RUNTIME_PROBE:
            probe = self.run_host(BASELINE_CYCLES, [], dll=RUNTIME_PROBE)
            baseline = (probe["handles"][1] - probe["handles"][0]) / (BASELINE_CYCLES - 1)
            print(f"the runtime alone: {baseline:.2f} handles per cycle")
        self.handle_slack = baseline

        began = time.monotonic()
        free_ms, hosts = [], []
        left = CYCLES
        while left > 0:
            cycles = min(left, CYCLES_PER_HOST)
            left -= cycles
            hosts.append(self.run_host(cycles, free_ms))
        seconds = time.monotonic() - began
        free_ms.sort()

        def percentile(fraction):
            return free_ms[min(len(free_ms) - 1, round(fraction * (len(free_ms) - 1)))]

        print(f"{len(free_ms)} cycles in {len(hosts)} host(s), {seconds:.0f} s: FreeLibrary p50 "
              f"{percentile(0.5):.3f} ms, p99 {percentile(0.99):.3f} ms, max {free_ms[-1]:.3f} ms; "
              f"unloads that left a thread after 2 s: {sum(h['threadsLeft'] for h in hosts)}, "
              f"the port taken: {sum(h['portBusy'] for h in hosts)}; handles and private memory "
              f"(KiB) after the first and the last unload of each host: "
              + ", ".join(f"{h['handles'][0]}->{h['handles'][1]} / "
                          f"{h['privateKiB'][0]}->{h['privateKiB'][1]}" for h in hosts))
        write_figures({"cycles": len(free_ms), "hosts": len(hosts), "seconds": round(seconds),
                       "unloadMs": {"p50": percentile(0.5), "p99": percentile(0.99),
                                    "max": free_ms[-1]},
                       "threadsLeft": sum(h["threadsLeft"] for h in hosts),
                       "portBusy": sum(h["portBusy"] for h in hosts),
                       "handles": [[h["handles"][0], h["handles"][1]] for h in hosts],
                       "privateKiB": [[h["privateKiB"][0], h["privateKiB"][1]] for h in hosts]})
        self.assertEqual(len(free_ms), CYCLES)

    handle_slack = 0.0

    def run_host(self, cycles, free_ms, dll=None):
        """One orvanehost.exe making `cycles` cycles of `dll` (the module); its stress figures,
        its FreeLibrary times appended to `free_ms`."""
        done = subprocess.run([WINE_RUN, PREFIX, os.path.join(BIN, "orvanehost.exe"), "--cycles",
                               str(cycles), "--hold-ms", "0", "--hold-ms-max", "300", "--stress",
                               "Z:" + (dll or os.path.join(BIN, "OrvaneDetect.dll"))],
                              env=dict(os.environ, **SETTINGS), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace",
                              timeout=60 + cycles * 3)
        output = done.stdout + done.stderr
        tail = output[-4000:]
        free_ms.extend(float(m) for m in re.findall(r"^FreeLibrary returned after ([0-9.]+) ms$",
                                                     done.stdout, re.M))
        lines = [line for line in done.stdout.splitlines() if line.startswith('{"stress"')]
        self.assertEqual(done.returncode, 0, tail)
        self.assertTrue(lines, tail)
        stress = json.loads(lines[-1])["stress"]
        self.assertEqual((stress["cycles"], stress["loaded"], stress["refused"]),
                         (cycles, cycles, 0), tail)
        self.assertEqual(stress["threadsLeft"], 0, tail)
        self.assertEqual(stress["portBusy"], 0, tail)
        # A few handles the system makes once, late, are not a leak; one per cycle more than the
        # runtime alone leaves would be.
        if dll is None:
            self.assertLessEqual(stress["handles"][1],
                                 stress["handles"][0] + 10 + self.handle_slack * (cycles - 1), tail)
        return stress

if __name__ == "__main__":
    if not (WINE_RUN and PREFIX and BIN):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    unittest.main()
