#!/usr/bin/env python3
"""One hostile host on the café LAN, and one outside it, against eight agents.

The agents (orvane-agent-host, ORVANE_AGENT_HOST) sit at 10.77.0.11 and up; the report server
(orvane-reportsvr, ORVANE_REPORTSVR) is outside the café subnet, at 10.78.0.1 on the same wire.
The attacker at 10.77.0.30 tries to lock the LAN into its list and to turn the agents into a
reflector; the stranger at 10.78.0.9 tries to mute them and to pass for the server. The agents
must end up with the operator's list and keep answering their peers. Without root or `ip netns`
the test says so and passes without running.
"""

import json
import os
import sys
import tempfile
import shutil
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import STAMP_FIELDS, list_bytes, request_bytes  # noqa: E402
from harness.staging import write_file  # noqa: E402
import test_agents  # noqa: E402
from test_agents import AGENT_PORT, BAR_ID, AgentProcess, list_event, make_list  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests, udp_in_ip  # noqa: E402

SERVER = "10.78.0.1"
SERVER_PORT = 18811
AGENTS = [f"10.77.0.{11 + i}" for i in range(8)]
ATTACKER = "10.77.0.30"
VICTIM = "10.77.0.40"
STRANGER = "10.78.0.9"

PUBLISHED = {"year": 2026, "month": 12, "day": 18, "hour": 8}
REPUBLISHED = {"year": 2026, "month": 12, "day": 18, "hour": 9}
FORGED_FUTURE = {"year": 9999, "month": 12, "day": 31, "hour": 23}


def later_today():
    """A stamp 12 hours after now (UTC): later than any list published, yet one a PC may take."""
    t = time.gmtime(time.time() + 12 * 3600)
    return {"year": t.tm_year, "month": t.tm_mon, "day": t.tm_mday, "hour": t.tm_hour}
ALL_ONES = {k: 0xFFFF for k in STAMP_FIELDS}


class HostileLan(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        test_agents.REPORT_SERVER = f"{SERVER}:{SERVER_PORT}"
        cls.lan = VirtualLan(hub=True)
        cls.addClassCleanup(cls.lan.close)
        cls.lan.__enter__()
        cls.root = tempfile.mkdtemp(prefix="orvane-hostile-")
        cls.addClassCleanup(shutil.rmtree, cls.root)
        cls.lists = os.path.join(cls.root, "lists")
        cls.publish(make_list(PUBLISHED, pkg_ids=[1]))
        srv = cls.lan.add_host("srv", 1, subnet="10.78.0")
        with open(os.path.join(cls.root, "reportsvr.log"), "w") as log:
            server = srv.start([test_agents.REPORTSVR, "--lists", cls.lists, "--port",
                                SERVER_PORT], stderr=log)
        srv.wait_for_udp_port(SERVER_PORT, server)
        cls.attacker = cls.lan.add_host("attacker", 30)
        cls.victim = cls.lan.add_host("victim", 40)
        cls.stranger = cls.lan.add_host("stranger", 9, subnet="10.78.0")

    @classmethod
    def publish(cls, lst):
        write_file(os.path.join(cls.lists, f"{BAR_ID}.json"), json.dumps(lst).encode())

    def start_agents(self, count, first=0):
        # One after the other, from this thread: a program started by a thread that ends is
        # ended with it.
        hosts = [self.lan.add_host(f"pc{first + i}", 11 + first + i) for i in range(count)]
        return [AgentProcess(self, h, os.path.join(self.root, h.name)) for h in hosts]

    def query_all(self, agents):
        """A query cycle on every agent at once; waits for all of them."""
        for a in agents:
            a.command("query")
        for a in agents:
            a.expect("queried", timeout=30)

    def takes(self, agent, lst):
        """Waits for `agent` to take `lst`: the server's answer may come after its cycle."""
        self.assertEqual(agent.until("list", timeout=15), [{"event": "rebuild"}, list_event(lst)],
                         agent.host.name)

    def ask(self, sock, address, timeout=5):
        """A request to one agent; its answer, or None within `timeout` seconds."""
        sock.sendto(request_bytes(4242), (address, AGENT_PORT))
        sock.settimeout(timeout)
        try:
            return sock.recvfrom(65536)[0]
        except TimeoutError:
            return None

    def test_no_datagram_locks_the_lan_in_and_the_server_has_the_last_word(self):
        agents = self.start_agents(8)
        published = make_list(PUBLISHED, pkg_ids=[1])
        self.query_all(agents)
        for a in agents:
            self.takes(a, published)

        lan = self.attacker.udp_socket(broadcast=True)
        raw = self.attacker.raw_ip_socket()
        # An all-0xFFFF stamp is no time at all: nobody takes it.
        lan.sendto(list_bytes(make_list(ALL_ONES, min_run=0, pkg_ids=[666])),
                   ("255.255.255.255", AGENT_PORT))
        # A list in the server's name, from another port: a stranger's, dropped.
        forged_server = list_bytes(make_list({**FORGED_FUTURE, "year": 9998}, pkg_ids=[667]))
        for address in AGENTS:
            raw.sendto(udp_in_ip(SERVER, 53, address, AGENT_PORT, forged_server), (address, 0))
        # An answer to a request sent after them shows each agent has read them.
        for address in AGENTS:
            self.assertEqual(self.ask(lan, address, timeout=10), list_bytes(published), address)
        for a in agents:
            self.assertEqual(a.events_then_list(), [list_event(published)], a.host.name)

        # A list from the LAN stamped far beyond the PCs' clocks is refused; a well-formed one
        # within a day of them spreads, as any LAN-first update must ...
        lan.sendto(list_bytes(make_list(FORGED_FUTURE, min_run=0, pkg_ids=[665])),
                   ("255.255.255.255", AGENT_PORT))
        for address in AGENTS:
            self.assertEqual(self.ask(lan, address, timeout=10), list_bytes(published), address)
        forged = make_list(later_today(), min_run=0, pkg_ids=[666])
        lan.sendto(list_bytes(forged), ("255.255.255.255", AGENT_PORT))
        for a in agents:
            self.assertEqual(a.until("list"), [{"event": "rebuild"}, list_event(forged)])

        # ... until the next cycle: each asks the server, whose answer wins.
        republished = make_list(REPUBLISHED, pkg_ids=[2])
        self.publish(republished)
        self.query_all(agents)
        for a in agents:
            self.takes(a, republished)

        # The forged list no longer comes back, and a PC started now gets the operator's list
        # from its peers.
        lan.sendto(list_bytes(forged), ("255.255.255.255", AGENT_PORT))
        for address in AGENTS:
            self.assertEqual(self.ask(lan, address, timeout=10), list_bytes(republished), address)
        late = self.start_agents(1, first=8)[0]
        late.command("query")
        self.assertEqual(late.until("queried", timeout=30),
                         [{"event": "rebuild"}, list_event(republished), {"event": "queried"}])
        for a in agents:
            self.assertEqual(a.events_then_list(), [list_event(republished)], a.host.name)
        for a in agents + [late]:
            self.assertEqual(a.quit(), 0)

    def test_strangers_cannot_mute_it_and_it_reflects_nothing(self):
        agent = self.start_agents(1, first=20)[0]
        address = agent.host.address
        peer = self.attacker.udp_socket(broadcast=True)
        seeded = make_list(PUBLISHED, pkg_ids=[1])
        peer.sendto(list_bytes(seeded), (address, AGENT_PORT))
        self.assertEqual(agent.until("list"), [{"event": "rebuild"}, list_event(seeded)])

        # 300 empty datagrams and some overlong ones from outside the café subnet, and a cut
        # list in the server's name: none of it is from a source the agent listens to.
        stranger = self.stranger.udp_socket(broadcast=True)
        raw = self.stranger.raw_ip_socket()
        for _ in range(300):
            stranger.sendto(b"", (address, AGENT_PORT))
        for _ in range(3):
            stranger.sendto(request_bytes(1) + bytes(9000), (address, AGENT_PORT))
        raw.sendto(udp_in_ip(SERVER, 53, address, AGENT_PORT, list_bytes(seeded)[:30]),
                   (address, 0))
        # Once the agent has read them (a slow machine takes a while, and meanwhile the kernel
        # drops whatever does not fit the socket's queue, a peer's request among them), a peer
        # asking once a second is answered every time, at once.
        agent.host.wait_for_empty_udp_queue(AGENT_PORT)
        began = time.monotonic()
        for _ in range(10):
            self.assertEqual(self.ask(peer, address), list_bytes(seeded))
            time.sleep(max(0.0, 1.0 - (time.monotonic() - began) % 1.0))
        with open(agent.trace_path, errors="replace") as f:
            self.assertNotIn("receive: pause", f.read())

        # Requests in the name of a broadcast or network address get no answer at all, and a
        # flood in one victim's name gets it a handful of answers.
        seen = self.victim.capture()
        flood_began = time.monotonic()
        forged = request_bytes(4242)
        for source in ("10.77.0.255", "10.77.0.0", "255.255.255.255"):
            raw_lan = self.attacker.raw_ip_socket()
            raw_lan.sendto(udp_in_ip(source, AGENT_PORT, address, AGENT_PORT, forged),
                           (address, 0))
        raw_lan = self.attacker.raw_ip_socket()
        for n in range(200):
            raw_lan.sendto(udp_in_ip(VICTIM, AGENT_PORT, address, AGENT_PORT, forged, n + 1),
                           (address, 0))
        # The agent has read them all once its queue is empty and it answers a request sent
        # after them.
        agent.host.wait_for_empty_udp_queue(AGENT_PORT)
        self.assertEqual(self.ask(peer, address, timeout=10), list_bytes(seeded))
        from_agent = [d for d in seen.datagrams() if d.src == address]
        to_victim = [d for d in from_agent if d.dst == VICTIM]
        self.assertEqual([d for d in from_agent if d.dst not in (VICTIM, ATTACKER)], [])
        print(f"\n200 requests forged with the victim's address: {len(to_victim)} answers to it "
              f"in {time.monotonic() - flood_began:.1f} s")
        self.assertGreaterEqual(len(to_victim), 1)
        # A bucket of six, then one a second.
        self.assertLessEqual(len(to_victim), 6 + 1 + int(time.monotonic() - flood_began))
        self.assertEqual(agent.quit(), 0)


if __name__ == "__main__":
    run_lan_tests(None if os.access(test_agents.AGENT_HOST, os.X_OK)
                  and os.access(test_agents.REPORTSVR, os.X_OK)
                  else "ORVANE_AGENT_HOST and ORVANE_REPORTSVR must name the built programs")
