#!/usr/bin/env python3
"""The Windows module's life in orvanehost.exe under Wine: a second host in the same session is
refused while the first keeps running, Ctrl-C unloads, an unload during start-up ends at once,
and loads and unloads in a loop never hang, crash or leave a thread behind.

    test_wine_lifecycle.py WINE_RUN PREFIX BIN [unittest arguments]

WINE_RUN is tests/wine-run: every Wine process gets a network namespace of its own with only a
loopback, so the module's queries go nowhere. PREFIX is a booted Wine prefix that these tests
have to themselves (the single-instance name lives in its Wine server); BIN holds orvanehost.exe,
OrvaneDetect.dll and the stand-ins.

Each test stages a café PC in the prefix: the client stand-in (version 8) running from
C:\\cafe, an empty package catalog and a configuration naming a report server, so that the
module's start gets as far as its five-second wait for the LAN.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.waiting import wait_for  # noqa: E402
from harness.wine_logs import WineLogs  # noqa: E402
from harness.wine_pc import CAFE_CLIENT, host_report, stage_cafe_pc, wineserver  # noqa: E402

WINE_RUN, PREFIX, BIN = (sys.argv[1:4] + ["", "", ""])[:3]
del sys.argv[1:4]

DLL = "Z:" + os.path.join(BIN, "OrvaneDetect.dll")
HOST = "Z:" + os.path.join(BIN, "orvanehost.exe")


class WineSession:
    """Programs of one Wine session (the prefix's Wine server), with their output in files."""

    def __init__(self, test):
        self.test = test
        self.logs = WineLogs(tempfile.mkdtemp(prefix="orvane-wine-"))
        test.addCleanup(shutil.rmtree, self.logs.folder, True)
        self.processes = []
        # The Wine server of an earlier test may still be ending.
        wineserver(PREFIX, "-k")
        test.addCleanup(self.close)

    def start(self, name, *argv):
        env = dict(os.environ, ORVANE_TRACE="1")
        with self.logs.streams(name) as streams:
            process = subprocess.Popen([WINE_RUN, PREFIX, *argv], stdin=subprocess.DEVNULL,
                                       env=env, **streams)
        process.name = name
        self.processes.append(process)
        return process

    def run(self, name, *argv, timeout=120):
        """Runs a program to its end: (status, output, seconds)."""
        began = time.monotonic()
        process = self.start(name, *argv)
        status = process.wait(timeout)
        return status, self.output(process), time.monotonic() - began

    def output(self, process):
        """The program's standard output, then its standard error (Wine's and the trace)."""
        return self.logs.read(process.name)

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        wineserver(PREFIX, "-k")
        wineserver(PREFIX, "-w")


# What a step of these stories may take on a busy machine.
WAIT_S = 60


class ModuleUnderWine(unittest.TestCase):
    def setUp(self):
        log = stage_cafe_pc(PREFIX, BIN)
        self.wine = WineSession(self)
        self.client = self.wine.start("client", CAFE_CLIENT)
        self.assertTrue(wait_for(lambda: os.path.exists(log), WAIT_S),
                        "the client stand-in did not run")

    def start_host(self, name, *options):
        host = self.wine.start(name, HOST, *options, DLL)
        self.assertTrue(wait_for(lambda: "loaded " in self.wine.output(host)
                                 or host.poll() is not None, WAIT_S), self.wine.output(host))
        return host

    def test_second_host_in_the_session_is_refused(self):
        first = self.start_host("first", "--stop-event", "orvane-test-stop-first", "--report")
        self.assertIsNone(first.poll(), self.wine.output(first))
        # Let the first start reach its wait for the LAN.
        self.assertTrue(wait_for(lambda: "broadcast query" in self.wine.output(first), WAIT_S),
                        self.wine.output(first))

        status, output, _ = self.wine.run("second", HOST, "--report", DLL)
        self.assertEqual(status, 1, output)
        self.assertIn("another copy is active", output)
        # The refused attach started nothing, and its detach left nothing running.
        self.assertEqual(host_report(output),
                         {"loaded": 0, "refused": 1, "threads": 1, "moduleThreads": 0})
        self.assertIsNone(first.poll(), self.wine.output(first))

        status, output, _ = self.wine.run("signal", HOST, "--set-event", "orvane-test-stop-first")
        self.assertEqual(status, 0, output)
        self.assertEqual(first.wait(60), 0, self.wine.output(first))
        first_output = self.wine.output(first)
        self.assertIn("unloaded", first_output)
        self.assertEqual(host_report(first_output)["threads"], 1, first_output)

        # Once the first host has ended, the name is free again.
        status, output, _ = self.wine.run("third", HOST, "--hold-ms", "200", DLL)
        self.assertEqual(status, 0, output)

    def test_ctrl_c_unloads_the_module(self):
        # Wine turns SIGINT into the console's Ctrl-C event. The program started by wine-run is
        # the Wine process itself (each step execs the next).
        host = self.start_host("host", "--report")
        self.assertTrue(wait_for(lambda: "broadcast query" in self.wine.output(host), WAIT_S),
                        self.wine.output(host))
        host.send_signal(signal.SIGINT)
        self.assertEqual(host.wait(60), 0, self.wine.output(host))
        output = self.wine.output(host)
        self.assertIn("unloaded", output)
        self.assertEqual(host_report(output),
                         {"loaded": 1, "refused": 0, "threads": 1, "moduleThreads": 0}, output)

    def test_unload_during_start_up_is_prompt(self):
        # Start takes at least five seconds (its wait for the LAN): each hold ends inside it,
        # from the first steps to the wait itself.
        for hold_ms in (300, 1500, 3000):
            with self.subTest(hold_ms=hold_ms):
                status, output, seconds = self.wine.run(f"hold-{hold_ms}", HOST, "--hold-ms",
                                                        str(hold_ms), "--report", DLL)
                self.assertEqual(status, 0, output)
                self.assertNotIn("start done", output)
                self.assertNotIn("ended by force", output)
                self.assertEqual(host_report(output),
                                 {"loaded": 1, "refused": 0, "threads": 1, "moduleThreads": 0},
                                 output)
                # Well below the five-second wait plus the 10 s a stuck thread is given, with
                # room for a Wine start that takes seconds on a busy or emulated machine.
                self.assertLess(seconds, hold_ms / 1000 + 8, output)

    def test_load_unload_loop_in_one_host(self):
        # The module keeps its single-instance name for the life of the host process, by
        # design: every load after the first in the same process is refused. The loop shows
        # that the refusals, and the unload before them, never hang or crash the host.
        status, output, _ = self.wine.run("loop", HOST, "--cycles", "25", "--hold-ms", "400",
                                          "--report", DLL, timeout=240)
        self.assertEqual(status, 1, output)
        self.assertEqual(host_report(output),
                         {"loaded": 1, "refused": 24, "threads": 1, "moduleThreads": 0}, output)
        self.assertEqual(output.count("another copy is active"), 24, output)

    def test_hosts_in_turn_each_load_and_unload(self):
        for turn in range(6):
            with self.subTest(turn=turn):
                # Alternately within the start and after it.
                hold_ms = 700 if turn % 2 == 0 else 8000
                status, output, _ = self.wine.run(f"turn-{turn}", HOST, "--hold-ms",
                                                  str(hold_ms), "--report", DLL)
                self.assertEqual(status, 0, output)
                self.assertEqual(host_report(output),
                                 {"loaded": 1, "refused": 0, "threads": 1, "moduleThreads": 0},
                                 output)
                self.assertNotIn("ended by force", output)
                if hold_ms > 5000:
                    self.assertIn("start done", output)


if __name__ == "__main__":
    if not (WINE_RUN and PREFIX and BIN):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    unittest.main()
