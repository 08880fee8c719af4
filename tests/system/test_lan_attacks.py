#!/usr/bin/env python3
"""Attacks from one host of the café LAN on four agents, each repeated as it was first tried.

The agents (orvane-agent-host, ORVANE_AGENT_HOST) sit at 10.77.0.11 and up. Their report server
is 10.78.0.1:18811, a relay in the test that passes each request on to the real server
(orvane-reportsvr, ORVANE_REPORTSVR, at 10.78.0.2) and sends its answer back after RELAY_DELAY_S,
as a server on the Internet would answer later than a LAN host. The attacker at 10.77.0.30 sees
the agents' broadcasts but not their unicast requests (it does not sniff the wire). After each
attack the café must hold the operator's list once a query cycle has run, and a peer at 10.77.0.40
must be answered meanwhile. Each test prints its figures. Without root or `ip netns` the test
says so and passes without running.
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import list_bytes, request_bytes  # noqa: E402
from harness.staging import write_file  # noqa: E402
import test_agents  # noqa: E402
from test_agents import AGENT_PORT, BAR_ID, AgentProcess, list_event, make_list  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests, udp_in_ip  # noqa: E402

RELAY = "10.78.0.1"
SERVER = "10.78.0.2"
SERVER_PORT = 18811
RELAY_DELAY_S = 0.2
AGENTS = 4
ATTACKER = "10.77.0.30"
PEER = "10.77.0.40"
# Addresses of the café subnet where no host answers ARP.
UNUSED = [f"10.77.0.{100 + i}" for i in range(100)]
# More addresses of the peer: a café PC asks at the start of its hourly cycle, so each round of
# the peer's requests comes from one it has not used yet.
PEER_PCS = [f"10.77.0.{60 + i}" for i in range(20)]
# Addresses of the observer, which requests are forged with.
VICTIMS = [f"10.77.0.{200 + i}" for i in range(40)]
# Far later than anything published, but a real time.
FAR_FUTURE = {"year": 30827, "month": 12, "day": 31, "hour": 23, "minute": 59, "second": 59,
              "milliseconds": 999}


def stamp_of(hours_ago):
    """A stamp `hours_ago` hours before now (UTC), so that every list is one a PC may take."""
    t = time.gmtime(time.time() - hours_ago * 3600)
    return {"year": t.tm_year, "month": t.tm_mon, "day": t.tm_mday, "hour": t.tm_hour,
            "minute": t.tm_min, "second": t.tm_sec}


def add_addresses(host, addresses):
    for address in addresses:
        subprocess.run(["ip", "-n", host.namespace, "addr", "add", f"{address}/24", "dev", "eth0"],
                       check=True, capture_output=True)


def one_ms_later(stamp):
    return {**stamp, "milliseconds": stamp.get("milliseconds", 0) + 1}


class Relay:
    """Passes each request to the real server and its answer back after RELAY_DELAY_S."""

    def __init__(self, host):
        self.host = host
        self.sock = host.udp_socket(port=SERVER_PORT)
        self.sock.settimeout(0.2)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped.is_set():
            try:
                request, requester = self.sock.recvfrom(65536)
            except (TimeoutError, OSError):
                continue
            threading.Thread(target=self._pass_on, args=(request, requester), daemon=True).start()

    def _pass_on(self, request, requester):
        upstream = self.host.udp_socket()
        upstream.settimeout(2)
        upstream.sendto(request, (SERVER, SERVER_PORT))
        try:
            answer = upstream.recv(65536)
        except TimeoutError:
            return
        finally:
            upstream.close()
        time.sleep(RELAY_DELAY_S)
        self.sock.sendto(answer, requester)

    def close(self):
        self.stopped.set()
        self.thread.join(5)


class LanAttacks(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        test_agents.REPORT_SERVER = f"{RELAY}:{SERVER_PORT}"
        cls.lan = VirtualLan(hub=True)
        cls.addClassCleanup(cls.lan.close)
        cls.lan.__enter__()
        cls.root = tempfile.mkdtemp(prefix="orvane-attacks-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        cls.lists = os.path.join(cls.root, "lists")
        cls.publish(make_list(stamp_of(48), pkg_ids=[1]))
        srv = cls.lan.add_host("srv", 2, subnet="10.78.0")
        with open(os.path.join(cls.root, "reportsvr.log"), "w") as log:
            server = srv.start([test_agents.REPORTSVR, "--lists", cls.lists, "--port",
                                SERVER_PORT], stderr=log)
        srv.wait_for_udp_port(SERVER_PORT, server)
        cls.relay = Relay(cls.lan.add_host("relay", 1, subnet="10.78.0"))
        cls.addClassCleanup(cls.relay.close)
        cls.attacker = cls.lan.add_host("attacker", 30)
        cls.peer = cls.lan.add_host("peer", 40)
        add_addresses(cls.peer, PEER_PCS)
        cls.peer_pcs = iter(PEER_PCS)
        cls.observer = cls.lan.add_host("observer", 50)
        add_addresses(cls.observer, VICTIMS)
        cls.serial = 0

    @classmethod
    def publish(cls, lst):
        write_file(os.path.join(cls.lists, f"{BAR_ID}.json"), json.dumps(lst).encode())

    def start_agents(self):
        """Four new agents that hold the operator's current list."""
        LanAttacks.serial += 1
        first = 11 + 10 * (self.serial - 1)
        hosts = [self.lan.add_host(f"pc{first + i}", first + i) for i in range(AGENTS)]
        agents = [AgentProcess(self, h, os.path.join(self.root, h.name)) for h in hosts]
        self.cycle(agents, self.operators)
        return agents

    def setUp(self):
        # A list of the operator's, a little later than the one before: each test starts from
        # the list its agents were given and publishes a newer one during its attack. Against
        # unused addresses its thousand ids make each answer about 4 KB, as a café's list may
        # be; elsewhere the answers fit one frame, which the observer's capture counts.
        ids = range(1, 1001) if "unused" in self._testMethodName else [1]
        self.operators = make_list(stamp_of(40 - 2 * self.serial), pkg_ids=ids)
        self.publish(self.operators)

    def cycle(self, agents, expected):
        """A query cycle on every agent at once; each must then hold `expected` (the server's
        answer may come just after the cycle)."""
        for a in agents:
            a.command("query")
        for a in agents:
            a.expect("queried", timeout=30)
        deadline = time.monotonic() + 5
        held = []
        for a in agents:
            while True:
                now = a.events_then_list()[-1]
                if now == list_event(expected) or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            held.append(now)
        print(f"\n{held.count(list_event(expected))}/{len(agents)} agents hold the operator's "
              "list after the cycle")
        for a, now in zip(agents, held):
            self.assertEqual(now, list_event(expected), a.host.name)

    def ask_all(self, agents, sock, timeout=1.0, source=None):
        """A request from the peer to each agent (from `source`, one of the peer's addresses,
        when given); how many answered within `timeout` s."""
        answered = 0
        raw = self.peer.raw_ip_socket() if source else None
        for a in agents:
            if raw:
                raw.sendto(udp_in_ip(source, sock.getsockname()[1], a.host.address, AGENT_PORT,
                                     request_bytes(4242)), (a.host.address, 0))
            else:
                sock.sendto(request_bytes(4242), (a.host.address, AGENT_PORT))
            sock.settimeout(timeout)
            try:
                sock.recvfrom(65536)
                answered += 1
            except TimeoutError:
                pass
        return answered

    def broadcasts_then(self, agents, delay_s, action):
        """Runs `action(agent_address)` `delay_s` after each agent's broadcast request, as a LAN
        host that hears the broadcasts would; returns the thread, which ends after one round."""
        listener = self.attacker.udp_socket(port=AGENT_PORT, broadcast=True)
        listener.settimeout(30)
        addresses = {a.host.address for a in agents}

        def run():
            pending = set(addresses)
            timers = []
            while pending:
                try:
                    data, (source, _) = listener.recvfrom(65536)
                except (TimeoutError, OSError):
                    break
                if source in pending and data[4:8] == b"\x00\x00\x00\x0f":
                    pending.discard(source)
                    timer = threading.Timer(delay_s, action, args=(source,))
                    timer.start()
                    timers.append(timer)
            for timer in timers:
                timer.join()
            listener.close()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread

    def test_1_a_forged_server_answer_is_not_the_servers(self):
        agents = self.start_agents()
        raw = self.attacker.raw_ip_socket()
        forged = list_bytes(make_list(FAR_FUTURE, min_run=0, pkg_ids=[666]))
        rng = random.Random(24)
        sent = [0]

        def forge(address):
            # From just before the agent's server request to past the server's answer, to the
            # broadcast port and to ports the request might have come from.
            ports = [AGENT_PORT] + [rng.randint(32768, 60999) for _ in range(30)]
            for _ in range(12):
                for port in ports:
                    raw.sendto(udp_in_ip(RELAY, SERVER_PORT, address, port, forged), (address, 0))
                    sent[0] += 1
                time.sleep(0.03)

        newer = make_list(one_ms_later(self.operators["stamp"]), pkg_ids=[2])
        self.publish(newer)
        forger = self.broadcasts_then(agents, 4.9, forge)
        self.cycle(agents, newer)
        forger.join()
        # A quiet cycle after it: nobody holds on to anything.
        self.cycle(agents, newer)
        print(f"\nforged server answers: {sent[0]} datagrams; {AGENTS}/{AGENTS} agents hold the "
              f"operator's list")
        for a in agents:
            self.assertEqual(a.quit(), 0)

    def test_2_a_late_lan_answer_does_not_keep_the_server_out(self):
        agents = self.start_agents()
        lan = self.attacker.udp_socket(broadcast=True)
        forged = list_bytes(make_list(one_ms_later(self.operators["stamp"]), pkg_ids=[666]))

        def answer(address):
            lan.sendto(forged, (address, AGENT_PORT))

        newer = make_list(stamp_of(1), pkg_ids=[2])
        self.publish(newer)
        forger = self.broadcasts_then(agents, 4.5, answer)
        self.cycle(agents, newer)
        forger.join()
        print(f"\nlate LAN answer 1 ms newer: {AGENTS}/{AGENTS} agents hold the operator's list")
        for a in agents:
            self.assertEqual(a.quit(), 0)

    def test_3_one_empty_broadcast_mutes_nobody(self):
        agents = self.start_agents()
        lan = self.attacker.udp_socket(broadcast=True)
        peer = self.peer.udp_socket()
        lan.sendto(b"", ("255.255.255.255", AGENT_PORT))
        answered = sum(self.ask_all(agents, peer) for _ in range(3))
        print(f"\nafter one empty broadcast: {answered}/{3 * AGENTS} peer requests answered "
              f"within 1 s")
        self.assertEqual(answered, 3 * AGENTS)

        newer = make_list(one_ms_later(self.operators["stamp"]), pkg_ids=[2])
        self.publish(newer)
        forger = self.broadcasts_then(
            agents, 4.5, lambda address: lan.sendto(b"", ("255.255.255.255", AGENT_PORT)))
        self.cycle(agents, newer)
        forger.join()
        for a in agents:
            self.assertEqual(a.quit(), 0)

    def test_4_requests_from_unused_addresses_do_not_block_it(self):
        agents = self.start_agents()
        raw = self.attacker.raw_ip_socket()
        peer = self.peer.udp_socket()
        stop = threading.Event()
        request = request_bytes(4242)

        def flood():
            n = 0
            while not stop.is_set():
                for source in UNUSED:
                    n += 1
                    raw.sendto(udp_in_ip(source, AGENT_PORT, "255.255.255.255", AGENT_PORT,
                                         request, n & 0xFFFF), ("255.255.255.255", 0))
                stop.wait(1.0)

        flooder = threading.Thread(target=flood, daemon=True)
        flooder.start()
        try:
            # The flood's first second spends the reserve kept for sources new to the agent; it
            # is back two seconds later, as the flood's sources keep asking.
            time.sleep(3)
            answered = 0
            for _ in range(8):
                began = time.monotonic()
                answered += self.ask_all(agents, peer, source=next(self.peer_pcs))
                time.sleep(max(0.0, 1.0 - (time.monotonic() - began)))
            newer = make_list(one_ms_later(self.operators["stamp"]), pkg_ids=[2])
            self.publish(newer)
            self.cycle(agents, newer)
        finally:
            stop.set()
            flooder.join()
        print(f"\n100 requests/s from 100 unused addresses: {answered}/{8 * AGENTS} peer "
              f"requests answered within 1 s")
        self.assertGreaterEqual(answered, 8 * AGENTS * 9 // 10)
        for a in agents:
            self.assertEqual(a.quit(), 0)

    def test_5_forged_broadcast_requests_are_not_amplified(self):
        agents = self.start_agents()
        seen = self.observer.capture()
        raw = self.attacker.raw_ip_socket()
        peer = self.peer.udp_socket()
        request = request_bytes(4242)
        sources = VICTIMS
        bytes_in = 0
        seconds = 10
        began = time.monotonic()
        for second in range(seconds):
            for n, source in enumerate(sources):
                datagram = udp_in_ip(source, AGENT_PORT, "255.255.255.255", AGENT_PORT, request,
                                     second * 64 + n + 1)
                raw.sendto(datagram, ("255.255.255.255", 0))
                bytes_in += len(request)
            time.sleep(max(0.0, (second + 1) - (time.monotonic() - began)))
        # Once each agent has read the forged requests (a slow machine takes a while), a peer
        # asking then is answered.
        for a in agents:
            a.host.wait_for_empty_udp_queue(AGENT_PORT)
        asker = next(self.peer_pcs)
        answered = self.ask_all(agents, peer, timeout=5.0, source=asker)
        # An agent answers in the order it reads: once the observer has seen its answer to the
        # peer, it has seen every answer the agent sent to the forged sources before it.
        deadline = time.monotonic() + 10
        while (sum(d.sport == AGENT_PORT and d.dst == asker for d in seen.datagrams()) < answered
               and time.monotonic() < deadline):
            time.sleep(0.05)
        bytes_out = sum(len(d.payload) for d in seen.datagrams()
                        if d.sport == AGENT_PORT and d.dst in sources)
        ratio = bytes_out / bytes_in
        print(f"\n40 forged sources at 1 request/s for {seconds} s: {bytes_in} bytes in, "
              f"{bytes_out} bytes out ({ratio:.1f}x with {AGENTS} agents); a peer asking then: "
              f"{answered}/{AGENTS} answered")
        self.assertEqual(answered, AGENTS)
        answer_size = len(list_bytes(self.operators))
        # The shared budget and the reserve, then two answers a second, per agent.
        most = AGENTS * (40 + 2 * 2 * (seconds + 2)) * answer_size
        self.assertLessEqual(bytes_out, most)
        newer = make_list(one_ms_later(self.operators["stamp"]), pkg_ids=[2])
        self.publish(newer)
        self.cycle(agents, newer)
        for a in agents:
            self.assertEqual(a.quit(), 0)


if __name__ == "__main__":
    run_lan_tests(None if os.access(test_agents.AGENT_HOST, os.X_OK)
                  and os.access(test_agents.REPORTSVR, os.X_OK)
                  else "ORVANE_AGENT_HOST and ORVANE_REPORTSVR must name the built programs")
