#!/usr/bin/env python3
"""Network agents on a virtual LAN with a report server, checked on the wire.

Each agent runs in orvane-agent-host (ORVANE_AGENT_HOST) inside its own host, with its own drive
folder and registry file; the report server is orvane-reportsvr (ORVANE_REPORTSVR). The LAN is a
hub, so an observer host's capture sees every datagram between the others. Without root or
`ip netns` the test says so and passes without running.
"""

import json
import os
import queue
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import (HEAD_SIZE, LIST, REQUEST, command_of, full_stamp,  # noqa: E402
                             head_bytes, list_bytes, request_bytes)
from harness.staging import write_config, write_file, write_registry  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

AGENT_HOST = os.environ.get("ORVANE_AGENT_HOST", "")
REPORTSVR = os.environ.get("ORVANE_REPORTSVR", "")

SERVER = "10.77.0.1"
SERVER_PORT = 18811
AGENT_PORT = 18181
BROADCAST = "255.255.255.255"
BAR_ID = 1001
REPORT_SERVER = f"{SERVER}:{SERVER_PORT}"


def make_list(stamp, min_run=600, pkg_ids=(1001, 1002), entries=2):
    return {"cmd": 16, "minRunSeconds": min_run, "stamp": stamp,
            "entries": [{"entryId": i + 1, "labelId": 7 + i, "classId": 3 + i,
                         "stamp": {"year": 2026, "month": 11, "milliseconds": 999},
                         "pkgIds": list(pkg_ids) if i == 0 else []}
                        for i in range(entries)]}


def list_event(lst):
    """The line orvane-agent-host prints for the list it holds."""
    return {"event": "list", "stamp": full_stamp(lst["stamp"]),
            "minRunSeconds": lst["minRunSeconds"],
            "items": [{"entryId": e["entryId"], "labelId": e["labelId"], "classId": e["classId"],
                       "stamp": full_stamp(e.get("stamp", {})), "pkgIds": e["pkgIds"]}
                      for e in lst["entries"]]}


STAMP = {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20}
LIST_1001 = make_list(STAMP)
LIST_DEFAULT = make_list({"year": 2026, "month": 1, "day": 1}, min_run=300, pkg_ids=[42])


class AgentProcess:
    """orvane-agent-host in one host, with a drive folder and registry file of its own. Events
    it prints are kept in order; `expect` and `until` take them."""

    def __init__(self, test, host, folder, bar_id=BAR_ID, config=None):
        self.test = test
        self.host = host
        drive = os.path.join(folder, "c")
        # REPORT_SERVER is read at each start, not when this was defined: a test class sets its
        # own. `config` is the whole configuration file in its place.
        if config is None:
            write_config(drive, REPORT_SERVER)
        else:
            write_file(os.path.join(drive, "HalvyClient", "data", "pvoDNcfg.ini"), config)
        registry = os.path.join(folder, "registry.reg")
        write_registry(registry, bar_id)
        env = dict(os.environ, ORVANE_DRIVE_C=drive, ORVANE_DRIVE_D="", ORVANE_DRIVE_E="",
                   ORVANE_REGISTRY_FILE=registry, ORVANE_TRACE="1")
        self.trace_path = os.path.join(folder, "trace.log")
        with open(self.trace_path, "w") as trace:
            self.process = host.start([AGENT_HOST], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=trace, text=True, env=env)
        self._lines = queue.Queue()
        self._pending = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        test.addCleanup(self.stop)
        init = self.expect("init")
        test.assertEqual(init, {"event": "init", "ok": True, "barId": bar_id})

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(json.loads(line))
        self._lines.put(None)

    def _next(self, timeout):
        try:
            event = self._lines.get(timeout=timeout)
        except queue.Empty:
            self.test.fail(f"{self.host.name}: no event within {timeout} s\n{self.trace()}")
        if event is None:
            self.test.fail(f"{self.host.name}: the agent host ended\n{self.trace()}")
        return event

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def expect(self, name, timeout=10):
        """The first event `name` not taken yet; the other events stay pending."""
        for i, event in enumerate(self._pending):
            if event["event"] == name:
                return self._pending.pop(i)
        while (event := self._next(timeout))["event"] != name:
            self._pending.append(event)
        return event

    def until(self, name, timeout=10):
        """Every event not taken yet, up to and including the next `name`."""
        taken = []
        while not taken or taken[-1]["event"] != name:
            taken.append(self._pending.pop(0) if self._pending else self._next(timeout))
        return taken

    def events_then_list(self):
        """Every event so far, ending with the list held now. The command is read after every
        event printed before it, so nothing printed earlier can come after it; the list that
        follows a rebuild at once belongs to that rebuild."""
        self.command("list")
        taken = []
        while not (taken and taken[-1]["event"] == "list" and
                   (len(taken) == 1 or taken[-2]["event"] != "rebuild")):
            taken.append(self._pending.pop(0) if self._pending else self._next(10))
        return taken

    def quit(self, timeout=10):
        """Stops the agent by its command; the exit status."""
        self.command("quit")
        self.process.stdin.close()
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.test.fail(f"{self.host.name}: the agent did not stop within {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.host.stop(self.process)
        self.process.stdin.close()
        self._reader.join(10)
        self.process.stdout.close()

    def trace(self):
        # The trace is in the system's code page, and texts from files and datagrams are in it.
        with open(self.trace_path, errors="replace") as f:
            return f.read()


def on_our_ports(capture):
    return [d for d in capture.datagrams() if {d.sport, d.dport} & {AGENT_PORT, SERVER_PORT}]


def flows(datagrams):
    return [(d.src, d.sport, d.dst, d.dport, d.payload) for d in datagrams]


class AgentsOnLan(unittest.TestCase):
    """A report server at 10.77.0.1, agents at 10.77.0.11 and up, a raw peer socket at
    10.77.0.30, an observer at 10.77.0.40 and a stranger at 10.78.0.9 on the same wire."""

    @classmethod
    def setUpClass(cls):
        cls.lan = VirtualLan(hub=True)
        cls.addClassCleanup(cls.lan.close)
        cls.lan.__enter__()
        cls.root = tempfile.mkdtemp(prefix="orvane-agents-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        lists = os.path.join(cls.root, "lists")
        write_file(os.path.join(lists, f"{BAR_ID}.json"), json.dumps(LIST_1001).encode())
        write_file(os.path.join(lists, "default.json"), json.dumps(LIST_DEFAULT).encode())
        srv = cls.lan.add_host("srv", 1)
        cls.peer = cls.lan.add_host("peer", 30)
        cls.observer = cls.lan.add_host("observer", 40)
        cls.stranger = cls.lan.add_host("stranger", 9, subnet="10.78.0")
        cls.server_log = os.path.join(cls.root, "reportsvr.log")
        with open(cls.server_log, "w") as log:
            server = srv.start([REPORTSVR, "--lists", lists, "--port", SERVER_PORT, "--verbose"],
                               stderr=log)
        srv.wait_for_udp_port(SERVER_PORT, server)

    def start_agent(self, name, last_octet):
        host = self.lan.add_host(name, last_octet)
        return AgentProcess(self, host, os.path.join(self.root, name))

    def wire(self, capture, count, timeout=10, settle=1.0):
        """What the observer saw on our ports, once `count` datagrams have come and then nothing
        more for `settle` seconds."""
        deadline = time.monotonic() + timeout
        while len(on_our_ports(capture)) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        seen = on_our_ports(capture)
        while True:
            time.sleep(settle)
            if len(now := on_our_ports(capture)) == len(seen):
                return now
            seen = now

    def server_log_lines(self):
        with open(self.server_log) as f:
            return f.read().splitlines()

    def peer_socket(self):
        sock = self.peer.udp_socket(broadcast=True)
        self.addCleanup(sock.close)
        return sock

    def seed(self, agent, sock, address):
        """Gives `agent` (at `address`) LIST_1001 from a peer."""
        sock.sendto(list_bytes(LIST_1001), (address, AGENT_PORT))
        self.assertEqual(agent.until("list"), [{"event": "rebuild"}, list_event(LIST_1001)])

    def ask(self, sock, address, expected_answers=1):
        """A request from `sock` to the agent at `address`; the answers that came to its port.
        Sent to the address rather than broadcast, so that it cannot overtake an earlier
        datagram of `sock` that waits for the agent's link address."""
        sock.sendto(request_bytes(4242), (address, AGENT_PORT))
        answers = []
        sock.settimeout(10)
        while len(answers) < expected_answers:
            try:
                answers.append(sock.recvfrom(65536))
            except TimeoutError:
                self.fail(f"{len(answers)} of {expected_answers} answers within 10 s")
        sock.settimeout(0.5)
        try:
            answers.append(sock.recvfrom(65536))
        except TimeoutError:
            pass
        return answers

    def test_lone_agent_asks_the_server_after_five_seconds_and_a_later_one_asks_both(self):
        seen = self.observer.capture()
        first = self.start_agent("pc1", 11)
        first.command("query")
        # The server's answer may come just before or just after the cycle's end.
        first.expect("queried", timeout=20)
        self.assertEqual(first.expect("rebuild"), {"event": "rebuild"})
        self.assertEqual(first.expect("list"), list_event(LIST_1001))
        request = request_bytes(BAR_ID)
        self.assertEqual(len(request), 32)
        server_answer = list_bytes(LIST_1001)
        wire = self.wire(seen, 3)
        # The server is asked from a socket of its own, on an ephemeral port, and answers there.
        asked_from = wire[1].sport
        self.assertNotEqual(asked_from, AGENT_PORT)
        self.assertGreaterEqual(asked_from, 1024)
        self.assertEqual(flows(wire), [
            ("10.77.0.11", AGENT_PORT, BROADCAST, AGENT_PORT, request),
            ("10.77.0.11", asked_from, SERVER, SERVER_PORT, request),
            (SERVER, SERVER_PORT, "10.77.0.11", asked_from, server_answer),
        ])
        waited = wire[1].time - wire[0].time
        self.assertTrue(4.5 <= waited < 10, waited)

        # A second agent started now gets the list from the first at once, and the server's
        # answer, the same list, confirms it.
        seen = self.observer.capture()
        second = self.start_agent("pc2", 12)
        second.command("query")
        self.assertEqual(second.until("queried", timeout=20), [
            {"event": "rebuild"}, list_event(LIST_1001), {"event": "queried"}])
        wire = self.wire(seen, 4)
        second_from = wire[2].sport
        request_1001 = request_bytes(BAR_ID, STAMP)
        self.assertEqual(flows(wire), [
            ("10.77.0.12", AGENT_PORT, BROADCAST, AGENT_PORT, request),
            ("10.77.0.11", AGENT_PORT, "10.77.0.12", AGENT_PORT, server_answer),
            ("10.77.0.12", second_from, SERVER, SERVER_PORT, request_1001),
            (SERVER, SERVER_PORT, "10.77.0.12", second_from, server_answer),
        ])
        self.assertEqual(struct.unpack(">I", server_answer[8:12])[0], len(server_answer))
        asked_by = [line.split(" bar ")[0].split()[-1] for line in self.server_log_lines()
                    if " bar " in line]
        self.assertEqual(asked_by, [f"10.77.0.11:{asked_from}", f"10.77.0.12:{second_from}"])
        # Neither agent saw anything more.
        self.assertEqual(second.events_then_list(), [list_event(LIST_1001)])
        self.assertEqual(first.events_then_list(), [list_event(LIST_1001)])
        self.assertEqual((first.quit(), second.quit()), (0, 0))

    def test_only_newer_lists_are_taken_and_peers_get_the_list_held(self):
        agent = self.start_agent("pc3", 13)
        sock = self.peer_socket()
        # No list held: no answer, and no pause either.
        self.assertEqual(self.ask(sock, "10.77.0.13", expected_answers=0), [])

        def later(**fields):
            return {**STAMP, **fields}

        cases = [  # stamp of the list sent, whether it is taken
            (STAMP, True),
            (STAMP, False),
            (later(dayOfWeek=6), False),  # the day of week does not count
            (later(hour=19, minute=59, second=59, milliseconds=999), False),
            (later(milliseconds=1), True),
            (later(day=18, hour=0), True),  # a later day, an earlier hour
        ]
        held = None
        for n, (stamp, taken) in enumerate(cases):
            with self.subTest(stamp=stamp):
                lst = make_list(stamp, min_run=60 + n, pkg_ids=[n])
                sock.sendto(list_bytes(lst), ("10.77.0.13", AGENT_PORT))
                held = lst if taken else held
                # The answer is sent after the list was handled: a rebuild comes before it.
                self.assertEqual(self.ask(sock, "10.77.0.13"),
                                 [(list_bytes(held), ("10.77.0.13", AGENT_PORT))])
                rebuild = [{"event": "rebuild"}, list_event(held)] if taken else []
                self.assertEqual(agent.events_then_list(), rebuild + [list_event(held)])
        self.assertEqual(agent.quit(), 0)

    def test_malformed_datagrams_are_dropped_and_the_agent_goes_on(self):
        agent = self.start_agent("pc4", 14)
        sock = self.peer_socket()
        self.seed(agent, sock, "10.77.0.14")
        rng = random.Random(20261217)
        random_datagrams = []
        while len(random_datagrams) < 20:
            data = rng.randbytes(rng.randint(1, 100))
            if command_of(data) not in (REQUEST, LIST):
                random_datagrams.append(data)
        dropped_at_once = [
            request_bytes(BAR_ID)[:11],
            head_bytes(17, HEAD_SIZE),
            request_bytes(BAR_ID, cmd=17),
            *random_datagrams,
        ]
        for data in dropped_at_once:
            sock.sendto(data, ("10.77.0.14", AGENT_PORT))
        # A pause after any of them would hold the answer back for 30 s.
        self.assertEqual(self.ask(sock, "10.77.0.14"),
                         [(list_bytes(LIST_1001), ("10.77.0.14", AGENT_PORT))])

        # A newer list of 17 complete entries does not decode: refused, and no pause either.
        seventeen = make_list({**STAMP, "year": 2026, "month": 12, "day": 18}, entries=17)
        sock.sendto(list_bytes(seventeen), ("10.77.0.14", AGENT_PORT))
        self.assertEqual(self.ask(sock, "10.77.0.14"),
                         [(list_bytes(LIST_1001), ("10.77.0.14", AGENT_PORT))])
        self.assertEqual(agent.events_then_list(), [list_event(LIST_1001)])
        self.assertEqual(agent.quit(timeout=15), 0)

    def test_strangers_outside_the_cafe_subnet_get_nothing_and_give_nothing(self):
        agent = self.start_agent("pc5", 15)
        sock = self.peer_socket()
        self.seed(agent, sock, "10.77.0.15")
        seen = self.observer.capture()
        stranger = self.stranger.udp_socket(broadcast=True)
        newer = make_list({**STAMP, "year": 2030}, pkg_ids=[666])
        for data, to in ((request_bytes(BAR_ID), "10.77.0.15"), (request_bytes(BAR_ID), BROADCAST),
                         (list_bytes(newer), "10.77.0.15")):
            stranger.sendto(data, (to, AGENT_PORT))
        self.wire(seen, 3)  # they have all reached the wire
        self.assertEqual(self.ask(sock, "10.77.0.15"),
                         [(list_bytes(LIST_1001), ("10.77.0.15", AGENT_PORT))])
        self.assertEqual(agent.events_then_list(), [list_event(LIST_1001)])
        to_stranger = [d for d in self.wire(seen, 5) if d.dst == "10.78.0.9"]
        self.assertEqual(to_stranger, [])
        stranger.settimeout(0.5)
        with self.assertRaises(TimeoutError):
            stranger.recvfrom(65536)
        self.assertEqual(agent.quit(), 0)


if __name__ == "__main__":
    run_lan_tests(None if os.access(AGENT_HOST, os.X_OK) and os.access(REPORTSVR, os.X_OK)
                  else "ORVANE_AGENT_HOST and ORVANE_REPORTSVR must name the built programs")
