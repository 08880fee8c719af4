#!/usr/bin/env python3
"""The Linux module's life in a host process: a second copy in the same session stays idle, an
unload during start-up or in a tight load/unload loop never hangs and leaves no thread, and a
rebuild can be asked for by name.

The programs come from ORVANE_MODULE, ORVANE_HOST and ORVANE_TOOL. The module talks to the LAN
once its agent starts, so every host runs inside a namespace of virtual_lan.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.dns import dns_question  # noqa: E402
from harness.staging import stage_host_pc, write_config  # noqa: E402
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

    def test_unload_makes_nothing_that_the_start_never_made(self):
        """The host alone in a PID namespace sees no client, so the start goes no further than
        the client's data and the agent is never made; the unload stops what there is and makes
        nothing (the agent's test setting is traced when the agent is made)."""
        self.env["ORVANE_TEST_LAN_WAIT_MS"] = "100"
        log = open(os.path.join(self.work, "no-client.log"), "w+", errors="replace")
        self.addCleanup(log.close)
        host = self.pc.start(["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", HOST,
                              "--hold-ms", "1500", MODULE], env=self.env, stdout=log, stderr=log)
        self.assertEqual(host.wait(30), 0, self.text(log))
        text = self.text(log)
        self.assertIn("client data not loaded", text)
        self.assertIn("start stopped early", text)
        self.assertNotIn("LAN wait", text)
        self.assertIn("unloaded: stopped", text)

    def test_load_unload_loop_leaves_no_thread(self):
        base = self.baseline()
        host, log = self.start_host("loop", "--cycles", "40", "--hold-ms", "25", "--report")
        self.assertEqual(host.wait(120), 0, self.text(log))
        report = json.loads(self.text(log).strip().splitlines()[-1])
        self.assertEqual(report["moduleThreads"], 0)
        # Only the single-instance lock stays open, for the life of the host, by design.
        self.assertEqual(report["fds"], base["fds"] + 1)

    def test_host_that_exits_with_the_module_running_ends_cleanly(self):
        """exit() with the module loaded: the module's threads are stopped before its objects are
        torn down, at once (a sanitizer's build reports any use of a torn-down object)."""
        for name, hold in (("exit-starting", "40"), ("exit-running", "5300")):
            host, log = self.start_host(name, "--hold-ms", hold, "--exit-loaded")
            self.assertEqual(host.wait(60), 0, self.text(log))

    def test_unload_during_an_unanswered_name_lookup_waits_for_nothing(self):
        """The report server is a host name and the PC's name server takes every query and
        answers none, so the module's start sits in the look-up for minutes. The host unloads as
        soon as the first query arrives: dlclose returns at once and the host exits 0 at once;
        the look-up may go on, but never inside the host's unload or its exit."""
        server = "report.cafe-nord.example"
        write_config(os.path.join(self.work, "c"), f"{server}:18811")
        name_server = self.pc.udp_socket(port=53)
        name_server.settimeout(0.1)
        resolv = os.path.join(self.work, "resolv.conf")
        with open(resolv, "w") as f:
            f.write(f"nameserver {self.pc.address}\noptions timeout:30 attempts:5\n")
        log = open(os.path.join(self.work, "dns.log"), "w+", errors="replace")
        self.addCleanup(log.close)
        # The host alone reads the silent resolver: a bind mount in a mount namespace of its own.
        host = self.pc.start(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                              'mount --bind "$0" /etc/resolv.conf && exec "$@"', resolv, HOST,
                              MODULE], env=self.env, stdout=log, stderr=log)
        asked = False
        deadline = time.monotonic() + 60
        while not asked and time.monotonic() < deadline and host.poll() is None:
            try:
                query, _ = name_server.recvfrom(4096)
            except socket.timeout:
                continue
            asked = dns_question(query)[0].lower().startswith(server)
        self.assertTrue(asked, f"the module never asked for {server}:\n{self.text(log)}")
        host.send_signal(signal.SIGTERM)
        try:
            status = host.wait(60)
        except subprocess.TimeoutExpired:
            self.fail(f"the host has not returned from its unload and exit 60 s after the "
                      f"signal:\n{self.text(log)}")
        output = self.text(log)
        unloaded = re.search(r"^dlclose returned after ([0-9.]+) ms$", output, re.M)
        self.assertEqual(status, 0, output)
        self.assertIsNotNone(unloaded, output)
        # Timed inside the host: a busy machine's slack over the goal of well under a second.
        self.assertLess(float(unloaded.group(1)), 5000, output)


if __name__ == "__main__":
    run_lan_tests(None if MODULE and HOST and TOOL
                  else "ORVANE_MODULE, ORVANE_HOST and ORVANE_TOOL must name the programs")
