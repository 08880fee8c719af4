#!/usr/bin/env python3
"""A running agent under a flood of bad datagrams from another PC of the virtual LAN.

The Linux module (ORVANE_MODULE) runs in orvane-host (ORVANE_HOST) on PC 10.77.0.11. From PC
10.77.0.30 the test sends ORVANE_FLOOD_COUNT datagrams (default 100000) to the agent's port,
unicast and broadcast: short and empty ones, heads that lie about their length, unknown commands,
requests and lists cut short or with hostile counts, random bytes, lists accepted and refused,
oversized ones, and heads from forged sources inside and outside the café subnet. Afterwards, once
the agent has read its whole queue, it must take a list later than all of the flood's and answer a
request with it (a try is repeated only when the kernel dropped the list for a full queue, and the
tries are printed), its anonymous memory must not have grown, and the host must unload the module
cleanly.

The receive loop once paused 30 s after an empty, oversized or undecodable datagram from the LAN;
now it drops them at once. The bulk of the flood is paced by the agent's queue so that the agent
really reads it; then ORVANE_FLOOD_PAUSES (default 1) datagrams of those kinds are sent one at a
time, each followed by a request that must be answered. ORVANE_FLOOD_SEED varies the mix. Every
list taken is stamped in the past of the PC's clock: no PC takes a LAN list stamped more than a
day after it.

The figures are printed; `ctest -R system_flood -V` shows them.
"""

import json
import os
import random
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import command_of, head_bytes, list_bytes, request_bytes  # noqa: E402
from harness.staging import stage_host_pc  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests, udp_in_ip  # noqa: E402

MODULE = os.environ.get("ORVANE_MODULE", "")
HOST = os.environ.get("ORVANE_HOST", "")
TOOL = os.environ.get("ORVANE_TOOL", "")
COUNT = int(os.environ.get("ORVANE_FLOOD_COUNT", "100000"))
PAUSES = int(os.environ.get("ORVANE_FLOOD_PAUSES", "1"))
SEED = int(os.environ.get("ORVANE_FLOOD_SEED", "20261217"))
# Sanitizer builds hold freed memory back (ASan's quarantine) and map shadow memory, so their
# resident size says nothing about leaks; under ASan, LeakSanitizer checks at the host's exit
# (a leak makes its exit status non-zero).
SANITIZED = os.environ.get("ORVANE_SANITIZED", "") == "1"

AGENT = "10.77.0.11"
FLOODER = "10.77.0.30"
BYSTANDERS = ("10.77.0.12", "10.77.0.13", FLOODER)
PORT = 18181
BROADCASTS = ("255.255.255.255", "10.77.0.255")
PAUSE_MS = 30000
# Growth of the host's anonymous memory allowed over the flood. The agent allocates per datagram
# only while it handles one (a packet and its id lists, a reply buffer, a taken list), and the
# heap keeps at most a few of those pages resident afterwards; a leak of one 32-byte heap chunk on
# every hundredth datagram of 100,000 would already pass this mark.
RSS_SLACK_KIB = 256
# The pacing keeps the agent's queue below this many bytes, so that eight more datagrams of up to
# 8 KiB (12 KiB each in the queue's reckoning) still fit the default 208 KiB.
QUEUE_HIGH = 64 * 1024
# A port of the flooder that no socket of the test uses (the kernel's ephemeral ports start above
# it): forged requests in the flooder's name that drew the port of one of them go from here.
FORGED_SPARE_PORT = 1023


def stamp_at(year, month=1, day=1, ms=0, hour=0, minute=0, second=0):
    return {"year": year, "month": month, "day": day, "hour": hour, "minute": minute,
            "second": second, "milliseconds": ms}


def request(bar_id=4242, length=32):
    return request_bytes(bar_id, length=length)


def with_overrides(record, **fields):
    """`record` with the wire values that differ from its true ones (the ones not None)."""
    return dict(record, **{k: v for k, v in fields.items() if v is not None})


def entry(entry_id, ids, count=None):
    return with_overrides({"entryId": entry_id, "labelId": 7, "classId": 3,
                           "stamp": stamp_at(2026), "pkgIds": ids}, count=count)


def effect_list(stamp, entries, min_run=600, count=None, length=None):
    return list_bytes(with_overrides({"minRunSeconds": min_run, "stamp": stamp,
                                      "entries": entries}, count=count, length=length))


SEED_LIST = effect_list(stamp_at(2026, 6), [entry(1, [1, 2]), entry(2, [])])
# Later than every list of the warm-up, earlier than those of the flood.
CHECKPOINT_LIST = effect_list(stamp_at(2026, 8), [entry(9, [1])], min_run=90)


class Mix:
    """The flood's datagrams, as (kind, payload, source, destination): source None is the
    flooder's own socket, another address is forged on the raw socket."""

    def __init__(self, rng, base_month):
        self.rng = rng
        self.base_month = base_month  # of 2026: the newer lists count up from its first day
        self.newer = 0
        self.kinds = [
            ("short", self.short),
            ("unknown command", self.unknown_command),
            ("random bytes", self.random_bytes),
            ("request with a lying head", self.lying_request),
            ("list with a lying head", self.lying_list),
            ("hostile list, refused", self.hostile_old_list),
            ("list of any shape, taken", self.newer_list),
            ("forged LAN source", self.forged_lan),
            ("forged stranger, hostile", self.forged_stranger),
        ]

    def next(self):
        kind, make = self.rng.choice(self.kinds)
        payload, source = make()
        r = self.rng.random()
        if source is not None and source.startswith("10.77.") and r < 0.25:
            return kind, payload, source, BROADCASTS[0]
        return kind, payload, source, AGENT if r >= 0.25 else self.rng.choice(BROADCASTS)

    def lan_payload_size(self):
        # Most datagrams fit one frame; some are IP fragments to be put together, up to the
        # agent's whole buffer.
        return self.rng.choice((self.rng.randint(12, 1400), self.rng.randint(1400, 8192)))

    def short(self):
        return self.rng.randbytes(self.rng.randint(1, 11)), None

    def unknown_command(self):
        cmd = self.rng.choice((0, 1, 14, 17, 0xFFFFFFFF, self.rng.getrandbits(32)))
        if cmd in (15, 16):
            cmd = 17
        length = self.rng.choice((0, 12, 0xFFFFFFFF, self.rng.getrandbits(32)))
        body = self.rng.randbytes(self.lan_payload_size() - 12)
        return head_bytes(cmd, length, self.rng.getrandbits(32)) + body, None

    def random_bytes(self):
        data = self.rng.randbytes(self.lan_payload_size())
        if command_of(data) in (15, 16):
            data = data[:4] + b"\0\0\0\x11" + data[8:]
        return data, None

    def lying_request(self):
        # The head's length is not what the agent goes by; this request is answered.
        length = self.rng.choice((0, 11, 31, 33, 0xFFFFFFFF, self.rng.getrandbits(32)))
        tail = self.rng.randbytes(self.rng.choice((0, 0, 1, 500)))
        return request(length=length) + tail, None

    def lying_list(self):
        length = self.rng.choice((0, 12, 0xFFFFFFFF, self.rng.getrandbits(32)))
        return effect_list(stamp_at(2026, 6), [entry(1, [1, 2])], length=length), None

    def hostile_old_list(self):
        """Lists that decode, with stamps no later than the one held: refused after decoding."""
        stamp = self.rng.choice((stamp_at(2026, 6), stamp_at(2025), stamp_at(0, 0, 0)))
        shape = self.rng.randrange(3)
        if shape == 0:  # a negative count: no entries are read
            return effect_list(stamp, [], count=self.rng.choice((-1, -(2**31)))), None
        if shape == 1:  # sixteen entries holding as many ids as the buffer takes
            ids = [self.rng.getrandbits(32) for _ in range(110)]
            return effect_list(stamp, [entry(i, ids) for i in range(16)]), None
        return effect_list(stamp, [entry(1, [5])]) + self.rng.randbytes(3000), None

    def newer_list(self):
        """A later stamp each time, with up to 16 entries and ids enough to fill 8 KiB, or with
        an entry too long for any reply (the agent then answers nobody until a new list comes)."""
        self.newer += 1
        n = self.newer
        stamp = stamp_at(2026, self.base_month, 1 + n // 86400 % 28, n % 1000, n // 3600 % 24,
                         n // 60 % 60, n % 60)
        entries = []
        room = 8192 - 36
        for i in range(self.rng.randint(0, 16)):
            if room < 32:
                break
            n = self.rng.choice((0, 1, 3, self.rng.randint(0, 1100)))
            n = min(n, (room - 32) // 4)
            entries.append(entry(i + 1, list(range(n))))
            room -= 32 + 4 * n
        return effect_list(stamp, entries, min_run=self.rng.randint(0, 2**32 - 1)), None

    def forged_lan(self):
        """Requests and lists in the name of another PC of the LAN: answered to that PC and
        refused. The PCs are there: a reply to an absent one would wait for its link address
        and hold the agent's send buffer meanwhile."""
        source = self.rng.choice(BYSTANDERS)
        if self.rng.random() < 0.5:
            return request(self.rng.getrandbits(32)), source
        return effect_list(stamp_at(2020), [entry(1, [1])]), source

    def forged_stranger(self):
        """Every hostile kind of request and list, from outside the café subnet: dropped before
        it is decoded."""
        source = self.rng.choice(("10.78.0.9", "192.168.1.20", "198.51.100.7", "203.0.113.200"))
        payload = self.rng.choice((
            request()[:14],
            head_bytes(15, 32),
            effect_list(stamp_at(2099), [], count=17),
            effect_list(stamp_at(2099), [], count=0x7FFFFFFF),
            effect_list(stamp_at(2099), [entry(1, [1], count=0xFFFFFFFF)]),
            effect_list(stamp_at(2099), [entry(1, [2] * 300)]),
            request(),
        ))
        return payload, source


def pausing_cases():
    """Datagrams after which the receive loop pauses, the deepest first."""
    return [
        ("list with a huge count", effect_list(stamp_at(2099), [], count=0x7FFFFFFF)),
        ("list whose entry claims 2**32-1 ids",
         effect_list(stamp_at(2099), [entry(1, [1, 2], count=0xFFFFFFFF)])),
        ("empty datagram", b""),
        ("request cut short", request()[:14]),
        ("list of 17 entries", effect_list(stamp_at(2099), [entry(i, []) for i in range(17)])),
        ("oversized datagram of 65507 bytes", request() + bytes(65507 - 32)),
        ("list cut in its stamp", effect_list(stamp_at(2099), [])[:30]),
        ("entry one id short", effect_list(stamp_at(2099), [entry(1, [1, 2])])[:-4]),
        ("oversized datagram of 8193 bytes", request() + bytes(8193 - 32)),
    ]


def memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f)
    return {k: int(fields[k].split()[0]) for k in ("VmRSS", "RssAnon")}


class Flood(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvane-flood-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.lan = VirtualLan()
        self.lan.__enter__()
        self.addCleanup(self.lan.__exit__, None, None, None)
        self.pc = self.lan.add_host("pc", 11)
        self.flooder = self.lan.add_host("flooder", 30)
        for address in BYSTANDERS[:-1]:
            self.lan.add_host(f"pc{address.split('.')[-1]}", int(address.split(".")[-1]))
        self.lan.add_host("stranger", 9, subnet="10.78.0")
        # The report server it names is not on the LAN, so that only the flooder's lists come in.
        self.env = stage_host_pc(self.work, TOOL,
                                 catalog=[{"id": 1, "exePath": "C:\\Games\\Foo.exe"}],
                                 labels=[{"labelId": 7, "labelName": "Shooters"}])
        self.pc.start([os.path.join(self.work, "client", "Lumora.exe"), "600"])

    def text(self):
        # The trace has texts in code page 936: read it leniently.
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def agent_queue(self):
        """Bytes waiting in the agent socket's receive queue."""
        return self.pc.udp_queue(PORT)

    def udp_counters(self):
        """The agent namespace's UDP counters: datagrams read, and dropped for a full queue."""
        c = self.pc.udp_counters()
        return c["InDatagrams"], c["RcvbufErrors"]

    def ask(self, timeout):
        """Sends a request from the asking socket, and again each second until an answer comes:
        the agent answers one address a few times in a row and then once a second, and the
        flood's requests came from this PC's address too. The first answer and the seconds it
        took; answers left from an earlier ask are read away first."""
        self.asker.setblocking(False)
        try:
            while self.asker.recvfrom(65536):
                pass
        except BlockingIOError:
            pass
        began = time.monotonic()
        self.asker.settimeout(1)
        while True:
            self.asker.sendto(request(), (AGENT, PORT))
            try:
                answer, source = self.asker.recvfrom(65536)
                break
            except TimeoutError:
                if time.monotonic() - began > timeout:
                    self.fail(f"no answer within {timeout} s\n{self.text()[-4000:]}")
        self.assertEqual(source, (AGENT, PORT))
        return answer, time.monotonic() - began

    def wait_for_empty_queue(self, timeout):
        """Waits until the agent has read everything queued for it; the seconds it took."""
        began = time.monotonic()
        while self.agent_queue() > 0:
            if time.monotonic() - began > timeout:
                self.fail(f"the agent's queue still holds {self.agent_queue()} bytes "
                          f"after {timeout} s\n{self.text()[-4000:]}")
            time.sleep(0.05)
        return time.monotonic() - began

    def send_until_answered(self, listing, tries=5):
        """Sends a list and asks for it until the agent answers with it. A try may fail only for
        a datagram the kernel dropped (its queue was full); an agent that read the list and still
        answers with an older one fails the test at once. The answer, the seconds its request
        took and the number of tries."""
        for attempt in range(1, tries + 1):
            _, dropped_before = self.udp_counters()
            self.udp.sendto(listing, (AGENT, PORT))
            answer, took = self.ask(30)
            _, dropped = self.udp_counters()
            if answer == listing or attempt == tries:
                return answer, took, attempt
            self.assertGreater(dropped, dropped_before,
                               "the agent answered with an older list, though nothing was dropped")
            print(f"try {attempt}: the list was dropped for a full queue, sent again")

    def send_bulk(self, mix, count, paced=True):
        """Sends `count` datagrams of the mix; the count of each kind."""
        kinds = {}
        ident = 0
        own_ports = {self.udp.getsockname()[1], self.asker.getsockname()[1]}
        for n in range(count):
            kind, payload, source, destination = mix.next()
            kinds[kind] = kinds.get(kind, 0) + 1
            if source is None:
                self.udp.sendto(payload, (destination, PORT))
            else:
                ident = (ident + 1) & 0xFFFF
                sport = mix.rng.randint(1024, 65535)
                # A request forged in the flooder's name from a port of the test's own sockets
                # would be answered to that socket, not to the test's request.
                if source == FLOODER and sport in own_ports:
                    sport = FORGED_SPARE_PORT
                self.raw.sendto(udp_in_ip(source, sport, destination, PORT, payload, ident),
                                (destination, 0))
            if paced and n % 8 == 7:
                while self.agent_queue() > QUEUE_HIGH:
                    time.sleep(0.0002)
        return kinds

    def test_agent_survives_a_flood_and_unloads_cleanly(self):
        self.assertGreaterEqual(COUNT, 1)
        baseline = json.loads(self.pc.run([HOST, "--cycles", "0", "--report", MODULE],
                                          env=self.env).stdout)
        self.log_path = os.path.join(self.work, "host.log")
        with open(self.log_path, "w") as log:
            self.agent = self.pc.start([HOST, "--report", MODULE], env=self.env, stdout=log,
                                       stderr=log)
        self.pc.wait_for_udp_port(PORT, self.agent)
        self.udp = self.flooder.udp_socket(broadcast=True)
        self.raw = self.flooder.raw_ip_socket()
        self.asker = self.flooder.udp_socket()
        rng = random.Random(SEED)

        # A list to answer with, then one round of every kind so that the heap, the stacks and
        # the buffers have reached their working size before the memory is read.
        self.udp.sendto(SEED_LIST, (AGENT, PORT))
        self.assertEqual(self.ask(10)[0], SEED_LIST)
        self.send_bulk(Mix(random.Random(SEED + 1), 7), 5000)
        self.udp.sendto(CHECKPOINT_LIST, (AGENT, PORT))
        self.assertEqual(self.ask(10)[0], CHECKPOINT_LIST)
        before = memory_kib(self.agent.pid)
        read_before, dropped_before = self.udp_counters()

        began = time.monotonic()
        kinds = self.send_bulk(Mix(rng, 9), COUNT)
        sent_for = time.monotonic() - began
        # The pacing lets the queue fill up to its limit at the flood's end, and a slow agent (a
        # sanitizer build, a busy machine) may still be reading it: a datagram sent now could be
        # dropped by the kernel for want of room. So the latest list waits for the agent to have
        # read the whole flood.
        drained_in = self.wait_for_empty_queue(120)
        flood_read, flood_dropped = self.udp_counters()
        read = flood_read - read_before
        dropped = flood_dropped - dropped_before
        after = memory_kib(self.agent.pid)
        # A list later than all of the flood's is taken and answered with.
        latest = effect_list(stamp_at(2026, 11, 30), [entry(3, [1, 2, 3])], min_run=60)
        answer, first_answer, tries = self.send_until_answered(latest)
        self.assertEqual(answer, latest)

        print(f"\nflood: {COUNT} datagrams sent in {sent_for:.2f} s "
              f"({COUNT / sent_for:.0f}/s), seed {SEED}")
        for kind, n in sorted(kinds.items()):
            print(f"  {n:8d}  {kind}")
        print(f"read by the agent: {read}, dropped for a full queue: {dropped}")
        print(f"queue empty {drained_in:.2f} s after the flood's last datagram")
        print(f"latest list answered after {tries} {'try' if tries == 1 else 'tries'}, "
              f"{first_answer * 1000:.1f} ms after the last one")
        print(f"host memory before/after: VmRSS {before['VmRSS']}/{after['VmRSS']} KiB, "
              f"RssAnon {before['RssAnon']}/{after['RssAnon']} KiB")
        # Nothing of the flood made the receive loop pause: it kept reading.
        self.assertNotIn("receive: pause", self.text())
        # Paced, the agent reads (nearly) the whole flood rather than the kernel dropping it.
        self.assertGreaterEqual(read, COUNT * 9 // 10)
        if SANITIZED:
            print("memory bound not checked in a sanitizer build")
        else:
            self.assertLessEqual(after["RssAnon"] - before["RssAnon"], RSS_SLACK_KIB)

        cases = pausing_cases()
        for i in range(PAUSES):
            name, payload = cases[i % len(cases)]
            self.udp.sendto(payload, (AGENT, PORT))
            answer, waited = self.ask(PAUSE_MS / 1000 + 30)
            self.assertEqual(answer, latest)
            print(f"after a pausing datagram ({name}): answered in {waited:.1f} s")
        self.assertIsNone(self.agent.poll(), "the host ended during the flood")

        # Generous: under ASan the host's exit includes LeakSanitizer's scan of a heap that the
        # quarantine has grown to hundreds of MiB, which takes long on a busy machine.
        began = time.monotonic()
        self.assertEqual(self.pc.stop(self.agent, timeout=180), 0, self.text()[-4000:])
        print(f"host stopped in {time.monotonic() - began:.1f} s")
        report = json.loads(self.text().strip().splitlines()[-1])
        self.assertEqual(report["moduleThreads"], 0)
        # Only the single-instance lock stays open, for the life of the host, by design.
        self.assertEqual(report["fds"], baseline["fds"] + 1)


if __name__ == "__main__":
    run_lan_tests(None if MODULE and HOST and TOOL
                  else "ORVANE_MODULE, ORVANE_HOST and ORVANE_TOOL must name the programs")
