#!/usr/bin/env python3
"""The Linux module's life in a host process: a second copy in the same session stays idle, an
unload during start-up or in a tight load/unload loop never hangs and leaves no thread, and a
rebuild can be asked for by name.

The programs come from ORVANE_MODULE, ORVANE_HOST and ORVANE_TOOL. The module talks to the LAN
once its agent starts, so every host runs inside a namespace of virtual_lan.
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.staging import stage_host_pc  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

MODULE = os.environ.get("ORVANE_MODULE", "")
HOST = os.environ.get("ORVANE_HOST", "")
TOOL = os.environ.get("ORVANE_TOOL", "")


# What a step of the module's start may take on a busy machine.
WAIT_S = 15


class ModuleLifecycle(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvane-module-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.lan = VirtualLan()
        self.lan.__enter__()
        self.addCleanup(self.lan.__exit__, None, None, None)
        self.pc = self.lan.add_host("pc", 11)
        self.env = stage_host_pc(self.work, TOOL,
                                 catalog=[{"id": 1, "exePath": "C:\\Games\\Foo.exe"}],
                                 labels=[{"labelId": 5, "labelName": "Shooters"}])
        self.client = self.pc.start([os.path.join(self.work, "client", "Lumora.exe"), "600"])

    def tool(self, *args, stdin=None):
        return self.pc.run([TOOL, *args], input=stdin, env=self.env)

    def start_host(self, name, *options):
        # The trace has texts in code page 936: read it leniently.
        log = open(os.path.join(self.work, name + ".log"), "w+", errors="replace")
        self.addCleanup(log.close)
        process = self.pc.start([HOST, *options, MODULE], env=self.env, stdout=log,
                                stderr=log)
        return process, log

    @staticmethod
    def text(log):
        log.flush()
        log.seek(0)
        return log.read()

    def test_second_copy_stays_idle_and_rebuild_reaches_the_first(self):
        first, first_log = self.start_host("first")
        self.assertTrue(wait_for(lambda: "start done" in self.text(first_log), WAIT_S),
                        self.text(first_log))
        second, second_log = self.start_host("second")
        self.assertTrue(wait_for(lambda: "another copy is active" in self.text(second_log),
                                 WAIT_S))
        self.assertEqual(self.pc.stop(second), 0)
        self.assertIsNone(first.poll())

        self.assertEqual(self.tool("rebuild").returncode, 0)
        self.assertTrue(wait_for(lambda: "watch list rebuilt" in self.text(first_log), WAIT_S))
        self.assertEqual(self.pc.stop(first), 0, self.text(first_log))
        self.assertEqual(self.tool("rebuild").returncode, 1)  # nobody left to signal

    def test_trace_says_the_build_the_identity_and_the_unload(self):
        self.env["ORVANE_TRACE_UTF8"] = "1"
        host, log = self.start_host("traced")
        self.assertTrue(wait_for(lambda: "start done" in self.text(log), WAIT_S), self.text(log))
        self.assertEqual(self.pc.stop(host), 0, self.text(log))
        lines = [line for line in self.text(log).splitlines() if "[OrvaneDetect]" in line]
        for line in lines:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+ \[OrvaneDetect\] ")
        text = "\n".join(lines)
        self.assertRegex(lines[0], r"\[OrvaneDetect\] OrvaneDetect \d+\.\d+\.\d+ loaded \(commit ")
        self.assertIn("bar id 12241069, the built-in default", text)
        # The selection's own label, kept in code page 936, shown as UTF-8 on request.
        self.assertIn("智能检测域名 10.77.0.1:18811", text)
        self.assertTrue(lines[-1].endswith("unloaded: stopped"), lines[-1])

    def baseline(self):
        """The host's own descriptors, the module never loaded."""
        done = self.pc.run([HOST, "--cycles", "0", "--report", MODULE], env=self.env)
        return json.loads(done.stdout)

    def test_unload_during_start_up_does_not_wait_for_the_lan(self):
        began = time.monotonic()
        host, log = self.start_host("early", "--hold-ms", "1500", "--report")
        self.assertEqual(host.wait(30), 0, self.text(log))
        # Start was inside its five-second wait for the LAN; the unload ended it early.
        self.assertLess(time.monotonic() - began, 4.5, self.text(log))
        report = json.loads(self.text(log).strip().splitlines()[-1])
        self.assertEqual(report["moduleThreads"], 0)

    def test_load_unload_loop_leaves_no_thread(self):
        base = self.baseline()
        host, log = self.start_host("loop", "--cycles", "40", "--hold-ms", "25", "--report")
        self.assertEqual(host.wait(120), 0, self.text(log))
        report = json.loads(self.text(log).strip().splitlines()[-1])
        self.assertEqual(report["moduleThreads"], 0)
        # Only the single-instance lock stays open, for the life of the host, by design.
        self.assertEqual(report["fds"], base["fds"] + 1)


if __name__ == "__main__":
    run_lan_tests(None if MODULE and HOST and TOOL
                  else "ORVANE_MODULE, ORVANE_HOST and ORVANE_TOOL must name the programs")
