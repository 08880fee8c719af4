#!/usr/bin/env python3
"""The demo café as a test: every step of the story checked, the bytes on the wire checked by an
independent observer on the LAN, and a capture of the LAN's bridge read by the Wireshark
dissector exactly as orvane-tool decodes the same datagrams.

The programs come from the build folder named by ORVANE_BUILD.
"""

import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "wireshark"))
import cafe_scenario  # noqa: E402
import pcap_file  # noqa: E402
from harness.cafe import Programs  # noqa: E402
from harness.packets import request_bytes  # noqa: E402
from dissection import as_tool_json, dissect, tool_decode, tshark_missing  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
PC1 = "10.77.0.11"
PC2 = "10.77.0.12"


class Cafe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The story runs once; each test checks one side of it.
        cls.workdir = tempfile.mkdtemp(prefix="orvane-cafe-")
        cls.programs = Programs.from_build(BUILD)
        cls.pcap = os.path.join(cls.workdir, "cafe.pcap") if shutil.which("dumpcap") else None
        with VirtualLan(hub=True) as lan, cafe_scenario.Timeline() as timeline:
            recording = lan.record(cls.pcap) if cls.pcap else None
            seen = lan.add_host("observer", 40).capture()
            pcs, server_log = cafe_scenario.run(lan, cls.workdir, cls.programs, timeline)
            cls.datagrams = seen.datagrams()
            cls.traces = {pc.label: pc.trace() for pc in pcs}
            cls.launches = {pc.label: pc.launches() for pc in pcs}
            cls.unloads = [pc.unload_module() for pc in pcs]
            for pc in pcs:
                pc.close()
            if recording:
                recording.stop()
        with open(server_log, errors="replace") as f:
            cls.server = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.workdir, True)

    def test_the_whole_story(self):
        datagrams, traces, launches, server = (self.datagrams, self.traces, self.launches,
                                               self.server)
        self.assertEqual(self.unloads, [0, 0])

        # PC 1 heard nothing for five seconds and asked the server; PC 2 got the list from PC 1
        # at once, and the server's answer to its own request confirmed it.
        self.assertIn("asked the report server 10.77.0.1", traces["PC 1"])
        self.assertIn(f"answered {PC2}", traces["PC 1"])
        self.assertIn("the list came from the LAN", traces["PC 2"])
        self.assertIn("asked the report server 10.77.0.1", traces["PC 2"])
        self.assertEqual(server.count("answered from default.json"), 2, server)
        # Each asked from a socket of its own, not from the broadcast port.
        self.assertRegex(server, f"{re.escape(PC1)}:(?!18181 )[0-9]+ bar 1001: answered")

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
        from_pc2 = [d for d in datagrams if d.src == PC2 and d.dst == "10.77.0.1"]
        self.assertEqual([struct.unpack(">4xI", d.payload[:8])[0] for d in from_pc2], [15])

        # The early end started nothing; the late one started the client, by label on the
        # version-7 PC and by class number on the version-8 PC.
        self.assertIn("Bar.exe ended (countdown", traces["PC 1"])

        # Beside those lines, the technician's: what is watched by name, the list's id that the
        # catalog lacks, each game's run time against the minimum in 5-s ticks, stamps in UTC.
        for pc in ("PC 1", "PC 2"):
            with self.subTest(pc=pc):
                trace = traces[pc]
                self.assertIn("watching: Bar.exe, Foo.exe", trace)
                self.assertIn("not in the catalog: 1 package id of the list: 1003", trace)
                self.assertRegex(trace, r"Bar\.exe ran about \d+ s, minimum 10 s, counted in "
                                        r"5-s ticks: [12] of 2 ticks left")
                self.assertRegex(trace, r"Foo\.exe ran about \d+ s, minimum 10 s, counted in "
                                        r"5-s ticks: 0 of 2 ticks left")
                self.assertIn("list stamp 2026-12-17 20:00:00.000 UTC", trace)
        self.assertEqual(launches["PC 1"], [["-class", "Shooters"]])
        self.assertEqual(launches["PC 2"], [["-class", "3"]])

    def test_the_capture_dissects_as_the_tool_decodes(self):
        reason = tshark_missing() or (None if self.pcap else "dumpcap is not installed")
        if reason:
            self.skipTest(reason)
        captured = [(n, d) for n, d in pcap_file.read(self.pcap)
                    if {d.sport, d.dport} & {18181, 18811}]
        # The bridge saw what the observer saw: both broadcasts, PC 1 and the server, PC 1 and
        # PC 2.
        self.assertLessEqual({d.payload for d in self.datagrams if d.dport in (18181, 18811)},
                             {d.payload for _, d in captured})
        self.assertGreaterEqual(len(captured), 5)
        frames = dissect(self.pcap)
        commands = set()
        for number, datagram in captured:
            with self.subTest(frame=number, src=datagram.src, dst=datagram.dst):
                frame = frames[number]
                self.assertEqual(frame.problems, [])
                self.assertEqual(frame.experts, [])
                expected = tool_decode(self.programs.tool, datagram.payload)
                self.assertIsNotNone(expected)
                self.assertEqual(as_tool_json(frame.orvane), expected)
                commands.add(expected["cmd"])
        self.assertEqual(commands, {15, 16})


if __name__ == "__main__":
    run_lan_tests(None if BUILD else "ORVANE_BUILD must name the build folder")
