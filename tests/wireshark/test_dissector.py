#!/usr/bin/env python3
"""The Wireshark dissector (tools/wireshark/orvane.lua) under tshark, on captures written here:
the fuzz seeds agree field by field with `orvane-tool packet decode`, what the module refuses is
expert info, and no input (seeds, the flood test's junk, every cut and many mutations of valid
packets) raises a Lua error. Nothing is sent anywhere: the captures are files.

ORVANE_TOOL names orvane-tool, ORVANE_FUZZ_SEEDS the program that writes the fuzz seeds.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "system"))
import lan_flood  # noqa: E402
import pcap_file  # noqa: E402
from harness.packets import STAMP_FIELDS, head_bytes, list_bytes, request_bytes  # noqa: E402
from dissection import (MALFORMED, REFUSALS, as_tool_json, dissect,  # noqa: E402
                        tool_decode, tshark_missing)
from pcap_file import Udp  # noqa: E402

TOOL = os.environ.get("ORVANE_TOOL", "")
SEED_WRITER = os.environ.get("ORVANE_FUZZ_SEEDS", "")
FUZZ_DIR = os.path.join(HERE, "..", "..", "fuzz")
AGENT = 18181
SERVER = 18811
MAX_UDP = 65507


def datagram(payload, dport=AGENT):
    return Udp("10.77.0.11", 40000, "10.77.0.12", dport, payload[:MAX_UDP])


def stamp(*fields):
    """A stamp of its fields in wire order, the rest 0."""
    return dict(zip(STAMP_FIELDS, fields))


def request(bar_id=1001, length=32):
    return request_bytes(bar_id, stamp(2026, 12, 4, 17, 20), length=length)


def effect_list(entries, count=None, min_run=300):
    """entries: (entryId, labelId, classId, [pkgId, ...]) each; `count` stands on the wire for
    the number of entries (the stamp then 0)."""
    if count is None:
        return lan_flood.effect_list(entries, min_run, stamp(2026, 12, 4, 17, 20))
    return list_bytes(dict(lan_flood.list_record(entries, min_run, stamp()), count=count))


def label_menu(name_length=None, attribute_type=4):
    name = b"Shooters\0"
    unit = struct.pack(">II", 1, 7) + struct.pack(">I", len(name) if name_length is None
                                                  else name_length) + name
    unit += b"\x04" + struct.pack(">I", 5) + struct.pack(">I", 0)
    unit += struct.pack(">I", 1) + bytes([attribute_type]) + b"\x00\x07"
    unit += struct.pack(">I", 2) + b"ab"
    body = struct.pack(">I", 1) + unit + struct.pack(">I", 0xE7)
    return head_bytes(0x80006002, 12 + len(body)) + body


class Dissector(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="orvane-dissector-")
        seeds = os.path.join(cls.dir, "seeds")
        subprocess.run([SEED_WRITER, seeds], check=True, timeout=120)
        cls.seeds = {}
        for root, _, files in os.walk(seeds):
            for name in sorted(files):
                with open(os.path.join(root, name), "rb") as f:
                    cls.seeds[(os.path.basename(root), name)] = f.read()
        corpus = os.path.join(FUZZ_DIR, "version_corpus")
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), "rb") as f:
                cls.seeds[("version_corpus", name)] = f.read()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.dir], check=False)

    def capture(self, name, datagrams, *options, snaplen=None):
        path = os.path.join(self.dir, name + ".pcap")
        pcap_file.write(path, datagrams, **({"snaplen": snaplen} if snaplen else {}))
        return dissect(path, *options)

    def assertSound(self, frame):
        """No Lua error, and on a frame the dissector took, Wireshark's malformed mark exactly
        where the dissector says why."""
        self.assertEqual(frame.problems, [])
        if frame.orvane is not None:
            self.assertEqual(frame.malformed, bool(MALFORMED & set(frame.experts)),
                             frame.experts)

    def packets(self):
        """The seeds that are packets: datagrams without their control byte, label menus."""
        found = []
        for (target, name), data in sorted(self.seeds.items()):
            if target == "datagram":
                found.append((name, data[1:]))
            elif target == "labelmenu":
                found.append((name, data))
        return found

    def test_fields_agree_with_the_tool(self):
        packets = self.packets() + [("list-count-minus-one", effect_list([], count=-1)),
                                    ("label-menu", label_menu())]
        self.assertGreater(len(packets), 10)
        frames = self.capture("agree", [datagram(p, SERVER) for _, p in packets])
        compared = 0
        for number, (name, payload) in enumerate(packets, start=1):
            with self.subTest(name):
                frame = frames[number]
                self.assertSound(frame)
                self.assertIsNotNone(frame.orvane)
                expected = tool_decode(TOOL, payload)
                if expected is None:
                    # The tool refuses it: so does the module, and the dissector says why.
                    self.assertTrue(REFUSALS & set(frame.experts), frame.experts)
                    continue
                self.assertEqual(as_tool_json(frame.orvane), expected)
                self.assertFalse(REFUSALS & set(frame.experts), frame.experts)
                compared += 1
        self.assertGreaterEqual(compared, 10)

    def test_what_the_module_refuses_is_expert_info(self):
        two_ids = effect_list([(1, 7, 3, [1001, 1002])])
        cases = [
            ("head cut short", request()[:11], "orvane.short"),
            ("request cut after its head", request()[:12], "orvane.short"),
            ("count above 16", effect_list([(1, 7, 3, [5])] * 17, count=17),
             "orvane.countAbove16"),
            ("more ids than bytes", two_ids[:-8] + struct.pack(">I", 1 << 30),
             "orvane.countTooLarge"),
            ("ids whose four bytes each are missing", two_ids[:-4], "orvane.countTooLarge"),
            ("label name longer than the packet", label_menu(name_length=5000),
             "orvane.countTooLarge"),
            ("attribute type 5", label_menu(attribute_type=5), "orvane.badType"),
            ("over 8192 bytes", effect_list([(1, 7, 3, list(range(2100)))]), "orvane.oversize"),
            ("head length that lies", request(length=40), "orvane.lengthMismatch"),
            ("unknown command", head_bytes(17, 32) + request()[12:], "orvane.unknownCmd"),
            ("bytes after the packet", request() + b"\0\0", "orvane.trailing"),
        ]
        frames = self.capture("refused", [datagram(p) for _, p, _ in cases])
        for number, (name, payload, expert) in enumerate(cases, start=1):
            with self.subTest(name):
                self.assertIn(expert, frames[number].experts)
                self.assertSound(frames[number])
        # A capture that holds only the start of a datagram says so.
        frames = self.capture("cut", [datagram(request())], snaplen=14 + 20 + 8 + 20)
        self.assertIn("orvane.cut", frames[1].experts)
        self.assertSound(frames[1])
        # The module takes a list of exactly 16 entries and one of 8192 bytes.
        edge = [effect_list([(1, 7, 3, [5])] * 16), effect_list([(1, 7, 3, list(range(2031)))])]
        self.assertEqual(len(edge[1]), 8192)
        for number, frame in self.capture("taken", [datagram(p) for p in edge]).items():
            self.assertFalse(REFUSALS & set(frame.experts), (number, frame.experts))

    def test_no_input_raises_a_lua_error(self):
        rng = random.Random(1218)
        payloads = [data for (target, _), data in sorted(self.seeds.items())]
        payloads += [p for _, p in self.packets()]
        valid = [request(), effect_list([(1, 7, 3, [1001]), (2, 9, 5, [1002, 1003])]),
                 label_menu()] + [p for _, p in self.packets()]
        for packet in valid:
            # Every cut of every valid packet, and bytes flipped at random.
            payloads += [packet[:n] for n in range(min(len(packet), 400))]
            for _ in range(40):
                mutated = bytearray(packet)
                for _ in range(rng.randint(1, 4)):
                    mutated[rng.randrange(len(mutated))] = rng.randrange(256)
                payloads.append(bytes(mutated))
        # What the flood test sends: requests, lists, junk, requests cut after the head.
        payloads += [lan_flood.junk(rng, 1001) for _ in range(300)]
        payloads += [request_bytes(1001)[:12],
                     lan_flood.effect_list([(1, 7, 3, [1001])], 10, lan_flood.nth_stamp(5))]
        payloads += [bytes(rng.randrange(256) for _ in range(rng.randint(0, 300)))
                     for _ in range(200)]
        datagrams = [datagram(p, port) for p in payloads for port in (AGENT, 5000)]
        frames = self.capture("hostile", datagrams)
        self.assertEqual(len(frames), len(datagrams))
        problems = {n: f.problems for n, f in frames.items() if f.problems}
        self.assertEqual(problems, {})
        for number, frame in frames.items():
            with self.subTest(frame=number):
                self.assertSound(frame)
        # Every non-empty datagram on the agents' port is shown as the protocol.
        unshown = [n for n, f in frames.items() if datagrams[n - 1].dport == AGENT
                   and datagrams[n - 1].payload and f.orvane is None]
        self.assertEqual(unshown, [])

    def test_other_ports_only_clean_packets(self):
        clean = [request(), effect_list([(1, 7, 3, [1001])]), label_menu()]
        unclean = [request(length=40), request()[:31], effect_list([], count=17),
                   head_bytes(17, 32) + request()[12:], b"\0" * 32, bytes(range(64)),
                   label_menu(attribute_type=5)]
        datagrams = [datagram(p, 5000) for p in clean + unclean]
        # Wireshark's own TAPA heuristic takes UDP that starts with zero bytes before ours
        # whenever a tree is built; it is switched off to see what ours claims.
        frames = self.capture("heuristic", datagrams, "--disable-protocol", "tapa")
        claimed = [frames[n].orvane is not None for n in range(1, len(frames) + 1)]
        self.assertEqual(claimed, [True] * len(clean) + [False] * len(unclean))
        # A port named in the preference is decoded whatever it carries.
        frames = self.capture("port-preference", datagrams, "-o", "orvane.ports:5000")
        self.assertTrue(all(f.orvane is not None for f in frames.values()))


if __name__ == "__main__":
    reason = tshark_missing()
    if reason:
        print(f"SKIPPED: {reason}")
        sys.exit(0)
    if not TOOL or not SEED_WRITER:
        print("ORVANE_TOOL and ORVANE_FUZZ_SEEDS must name the programs", file=sys.stderr)
        sys.exit(2)
    unittest.main()
