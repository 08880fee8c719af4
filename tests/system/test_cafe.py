#!/usr/bin/env python3
"""The demo café as a test: every step of the story checked, and the bytes on the wire checked
by an independent observer on the LAN.

The programs come from the build folder named by ORVANE_BUILD.
"""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cafe_scenario  # noqa: E402
from cafe import Programs  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
PC1 = "10.77.0.11"
PC2 = "10.77.0.12"


def request_bytes(bar_id):
    return struct.pack(">IIII", 0, 15, 32, bar_id) + bytes(16)


class Cafe(unittest.TestCase):
    def test_the_whole_story(self):
        workdir = tempfile.mkdtemp(prefix="orvane-cafe-")
        self.addCleanup(shutil.rmtree, workdir, True)
        programs = Programs.from_build(BUILD)
        with VirtualLan(hub=True) as lan, cafe_scenario.Timeline() as timeline:
            seen = lan.add_host("observer", 40).capture()
            pcs, server_log = cafe_scenario.run(lan, workdir, programs, timeline)
            pc1, pc2 = pcs
            datagrams = seen.datagrams()
            traces = {pc.label: pc.trace() for pc in pcs}
            launches = {pc.label: pc.launches() for pc in pcs}
            for pc in pcs:
                self.assertEqual(pc.unload_module(), 0)
                pc.close()
        with open(server_log, errors="replace") as f:
            server = f.read()

        # PC 1 heard nothing for five seconds and asked the server; PC 2 got the list from PC 1.
        self.assertIn("asked the report server 10.77.0.1", traces["PC 1"])
        self.assertNotIn("asked the report server", traces["PC 2"])
        self.assertIn(f"answered {PC2}", traces["PC 1"])
        self.assertEqual(server.count("answered from default.json"), 1, server)
        self.assertIn(f"{PC1}:18181 bar 1001: answered", server)

        # On the wire: PC 1's broadcast and its server request are the same 32 bytes; PC 1's
        # answer to PC 2 is one list whose head length is the datagram's size.
        from_pc1 = [d for d in datagrams if d.src == PC1]
        broadcast = [d for d in from_pc1 if d.dst == "255.255.255.255" and d.dport == 18181]
        to_server = [d for d in from_pc1 if d.dst == "10.77.0.1"]
        self.assertEqual(broadcast[0].payload, request_bytes(1001))
        self.assertEqual([d.payload for d in to_server], [request_bytes(1001)])
        answers = [d for d in from_pc1 if d.dst == PC2]
        self.assertEqual(len(answers), 1)
        cmd, length = struct.unpack(">4xII", answers[0].payload[:12])
        self.assertEqual((cmd, length), (16, len(answers[0].payload)))
        self.assertFalse([d for d in datagrams if d.src == PC2 and d.dst == "10.77.0.1"])

        # The early end started nothing; the late one started the client, by label on the
        # version-7 PC and by class number on the version-8 PC.
        self.assertIn("Bar.exe ended (countdown", traces["PC 1"])
        self.assertEqual(launches["PC 1"], [["-class", "Shooters"]])
        self.assertEqual(launches["PC 2"], [["-class", "3"]])


if __name__ == "__main__":
    reason = netns_unavailable()
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(0)
    if not BUILD:
        print("ORVANE_BUILD must name the build folder", file=sys.stderr)
        sys.exit(2)
    unittest.main()
