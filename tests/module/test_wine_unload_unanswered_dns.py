#!/usr/bin/env python3
"""An unload while the module waits for a name server that never answers, under Wine on the
virtual LAN: the café PC's report server is a host name, and the PC's resolver is a UDP listener
inside its own namespace that takes every query and answers none, so the start-up thread sits in
the name look-up for minutes. The host unloads the module as soon as the first query arrives.
FreeLibrary must return at once and the host must exit 0: the look-up may go on, but never inside
the host's unload.

    test_wine_unload_unanswered_dns.py BIN

BIN holds orvanehost.exe, the module's images and the client stand-in. ORVANE_WINE_TEMPLATE names
the lane's booted template prefix (else the PC boots its own).
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "system"))
from harness.dns import dns_question  # noqa: E402
from harness.wine_pc import WINE, WinePc  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402

BIN = sys.argv.pop(1) if len(sys.argv) > 1 else ""
REPORT_SERVER = "report.cafe-nord.example"
STOP_EVENT = "orvane-dns-test-stop"
# The host's own watchdog: far beyond any unload that does not wait for the look-up.
UNLOAD_WATCHDOG_S = 60
# What the test allows FreeLibrary, timed inside the host: a busy machine's slack over the goal of
# well under a second.
FREE_LIBRARY_LIMIT_MS = 5000


class UnloadDuringNameLookup(unittest.TestCase):
    def test_free_library_returns_at_once_while_the_name_server_is_silent(self):
        workdir = tempfile.mkdtemp(prefix="orvane-wine-dns-")
        self.addCleanup(shutil.rmtree, workdir, True)
        with VirtualLan() as lan:
            host = lan.add_host("pc11", 11)
            # Every query reaches this socket and none is answered; glibc waits 30 s per try.
            name_server = host.udp_socket(port=53)
            name_server.settimeout(0.1)
            resolv = os.path.join(workdir, "resolv.conf")
            with open(resolv, "w") as f:
                f.write(f"nameserver {host.address}\noptions timeout:30 attempts:5\n")

            pc = WinePc(host, os.path.join(workdir, "pc11"))
            self.addCleanup(pc.close)
            pc.boot()
            self.assertTrue(pc.start_cafe_client(BIN, f"{REPORT_SERVER}:18811"),
                            "the client stand-in did not run")

            # The host alone reads the silent resolver: a bind mount in its own mount namespace.
            module = "Z:" + os.path.join(BIN, "OrvaneDetect.dll")
            orvanehost = "Z:" + os.path.join(BIN, "orvanehost.exe")
            runner = pc.start("host", ["unshare", "--mount", "--propagation", "private", "sh",
                                       "-c", 'mount --bind "$0" /etc/resolv.conf && exec "$@"',
                                       resolv, WINE, orvanehost, "--stop-event", STOP_EVENT,
                                       module], env=pc.traced())

            asked = None
            deadline = time.monotonic() + 120
            while asked is None and time.monotonic() < deadline and runner.poll() is None:
                try:
                    query, _ = name_server.recvfrom(4096)
                except socket.timeout:
                    continue
                if dns_question(query)[0].lower().startswith(REPORT_SERVER):
                    asked = time.monotonic()
            self.assertIsNotNone(asked, f"the module never asked for {REPORT_SERVER}:\n"
                                        f"{pc.read('host')}")

            pc.run_ok("stop", [WINE, orvanehost, "--set-event", STOP_EVENT])
            stop_set = time.monotonic()
            try:
                status = runner.wait(UNLOAD_WATCHDOG_S)
            except subprocess.TimeoutExpired:
                self.fail(f"the host has not returned from FreeLibrary {UNLOAD_WATCHDOG_S} s after "
                          f"the stop ({stop_set - asked:.1f} s after the query):\n"
                          f"{pc.read('host')}")
            output = pc.read("host")
            freed = re.search(r"FreeLibrary returned after ([0-9.]+) ms", output)
            print(f"host exited {time.monotonic() - stop_set:.1f} s after the stop; "
                  f"FreeLibrary timed in the host: {freed.group(1) if freed else '?'} ms")
            self.assertEqual(status, 0, output)
            self.assertIsNotNone(freed, output)
            self.assertLess(float(freed.group(1)), FREE_LIBRARY_LIMIT_MS, output)


if __name__ == "__main__":
    reason = netns_unavailable()
    if not reason and not os.path.exists(os.path.join(BIN, "orvanehost.exe")):
        reason = f"orvanehost.exe is not built in {BIN}"
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(0)
    unittest.main()
