#!/usr/bin/env python3
"""The report server's view of the fleet, on the virtual LAN: real agents in two cafés, the JSON,
`orvane-tool fleet`, and the page as a headless Chromium renders it.

The programs come from ORVANE_REPORTSVR, ORVANE_TOOL and ORVANE_AGENT_HOST; the browser is
`chromium` (scripts/install-deps test installs it), run inside the LAN's namespaces like
everything else. Without root or `ip netns` the test says so and passes without running.
"""

import html.parser
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import list_bytes  # noqa: E402
from harness.staging import write_file  # noqa: E402
import test_agents  # noqa: E402
from test_agents import AgentProcess, make_list  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

REPORTSVR = os.environ.get("ORVANE_REPORTSVR", "")
TOOL = os.environ.get("ORVANE_TOOL", "")
BUILD = os.environ.get("ORVANE_BUILD_DIR", tempfile.gettempdir())
SERVER = "10.77.0.1"
PORT = 18811
METRICS = f"{SERVER}:9100"
# Each café has a /24 and a broadcast port of its own, so that their LAN exchanges stay apart
# on the one wire.
CAFES = {1001: ("10.77.1", 18181), 2002: ("10.77.2", 18182)}
PCS_PER_CAFE = 4
STATES = ("current", "behind", "ahead", "unknown", "silent")


def stamp(day, hour=10, year=2026):
    return {"year": year, "month": 12, "dayOfWeek": 0, "day": day, "hour": hour, "minute": 0,
            "second": 0, "milliseconds": 0}


def counts(cafe):
    return {s: n for s, n in cafe["states"].items() if n}


class Fleet(unittest.TestCase):
    def setUp(self):
        self.lan = VirtualLan()
        self.addCleanup(self.lan.close)
        self.lan.__enter__()
        self.root = tempfile.mkdtemp(prefix="orvane-fleet-")
        self.addCleanup(shutil.rmtree, self.root)
        self.lists = os.path.join(self.root, "lists")
        os.makedirs(self.lists)
        self.srv = self.lan.add_host("srv", 1)
        self.admin = self.lan.add_host("admin", 2)

    def start_server(self):
        self.server_log = os.path.join(self.root, "reportsvr.log")
        with open(self.server_log, "w") as log:
            server = self.srv.start([REPORTSVR, "--lists", self.lists, "--port", PORT,
                                     "--settle-ms", "0", "--metrics", METRICS, "--verbose"],
                                    stderr=log)
        self.srv.wait_for_udp_port(PORT, server)

    def publish(self, bar_id, lst):
        # Renamed into place, as a publishing script does.
        path = os.path.join(self.lists, f"{bar_id}.json")
        write_file(path + ".tmp", json.dumps(lst).encode())
        os.replace(path + ".tmp", path)

    def fleet(self, *args):
        done = self.admin.run([TOOL, "fleet", "--server", METRICS, "--json", *args])
        self.assertIn(done.returncode, (0, 1), done.stderr)
        return done.returncode, json.loads(done.stdout)

    def wait_for(self, what, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            status, fleet = self.fleet()
            if condition(fleet):
                return status, fleet
            if time.monotonic() > deadline:
                self.fail(f"{what}: not within {timeout} s: {json.dumps(fleet)}")
            time.sleep(0.1)


class AgentsInTwoCafes(Fleet):
    def cycles(self, agents, n):
        """`n` query cycles of every agent in `agents`, side by side. A PC's request carries the
        stamp it held when the cycle began, so a list taken in one cycle shows in the next."""
        for _ in range(n):
            for agent in agents:
                agent.command("query")
            for agent in agents:
                agent.expect("queried", timeout=30)

    def cafe(self, fleet, bar_id):
        return next(c for c in fleet["cafes"] if c["barId"] == bar_id)

    def test_a_rollout_seen_from_the_server(self):
        first = make_list(stamp(17))
        for bar_id in CAFES:
            self.publish(bar_id, first)
        self.start_server()
        agents = {}
        for bar_id, (subnet, port) in CAFES.items():
            config = (f"[OrvaneDetect]\r\nReportSvr={SERVER}:{PORT}\r\n"
                      f"BroadcastPort={port}\r\n").encode()
            agents[bar_id] = [
                AgentProcess(self, self.lan.add_host(f"pc{bar_id}-{i}", 11 + i, subnet=subnet),
                             os.path.join(self.root, f"pc{bar_id}-{i}"), bar_id, config)
                for i in range(PCS_PER_CAFE)]
        everyone = [a for cafe in agents.values() for a in cafe]
        self.cycles(everyone, 2)

        status, fleet = self.fleet()
        self.assertEqual(status, 0, fleet)
        self.assertEqual([(c["barId"], c["stamp"], c["pcs"], counts(c)) for c in fleet["cafes"]],
                         [(b, first["stamp"], PCS_PER_CAFE, {"current": PCS_PER_CAFE})
                          for b in CAFES])
        status, one = self.fleet("1001")
        self.assertEqual(sorted(pc["address"] for pc in one["pcList"]),
                         [f"10.77.1.{11 + i}" for i in range(PCS_PER_CAFE)])
        self.assertTrue(all(pc["stamp"] == first["stamp"] and pc["state"] == "current"
                            for pc in one["pcList"]), one)
        text = self.admin.run([TOOL, "fleet", "--server", METRICS])
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertRegex(text.stdout, r"\n1001 .* 4 +100% +4 +0 +0 +0 +0\n")

        # A newer list for café 1001: behind at once, without a request.
        second = make_list(stamp(18))
        self.publish(1001, second)
        status, fleet = self.wait_for("café 1001 behind",
                                      lambda f: counts(self.cafe(f, 1001)) == {"behind": 4})
        self.assertEqual(status, 1)
        self.assertEqual(self.cafe(fleet, 1001)["stamp"], second["stamp"])
        self.assertEqual(counts(self.cafe(fleet, 2002)), {"current": 4})
        # One cycle brings the list, the next one's requests say so.
        self.cycles(agents[1001], 2)
        status, fleet = self.fleet()
        self.assertEqual(counts(self.cafe(fleet, 1001)), {"current": 4}, fleet)
        self.assertEqual(status, 0)

        # A forger on café 2002's LAN answers every broadcast with a list later than the
        # published one, stamped an hour before now: the agents take no LAN list more than a day
        # past their clock.
        t = time.gmtime(time.time() - 3600)
        forged = make_list({**stamp(t.tm_mday, t.tm_hour, t.tm_year), "month": t.tm_mon})
        held = f"{t.tm_year:04d}-{t.tm_mon:02d}-{t.tm_mday:02d} {t.tm_hour:02d}:00:00.000"
        forger = self.lan.add_host("forger", 30, subnet=CAFES[2002][0]).udp_socket(
            port=CAFES[2002][1], broadcast=True)
        forger.settimeout(0.2)
        stop = threading.Event()

        def answer():
            while not stop.is_set():
                try:
                    data, source = forger.recvfrom(65536)
                except (TimeoutError, OSError):
                    continue
                if len(data) == 32 and data[4:8] == b"\0\0\0\x0f":
                    forger.sendto(list_bytes(forged), source)

        thread = threading.Thread(target=answer)
        thread.start()
        # A PC that took the forged list says so in its next request to the server, which may be
        # in the same cycle or the next; the server's answer overrules the LAN's list then, so it
        # is ahead until its following request.
        try:
            for _ in range(3):
                self.cycles(agents[2002], 1)
                _, pcs = self.fleet("2002")
                if any(pc["state"] == "ahead" for pc in pcs["pcList"]):
                    break
        finally:
            stop.set()
            thread.join()
        status, fleet = self.fleet()
        self.assertEqual(status, 1)
        with open(self.server_log) as log:
            server_log = log.read()
        ahead = [pc["address"] for pc in pcs["pcList"] if pc["state"] == "ahead"]
        self.assertTrue(ahead, f"{pcs}\n{server_log}")
        for pc in pcs["pcList"]:
            self.assertEqual(pc["state"] == "ahead", pc["stamp"] == forged["stamp"], pcs)
            if pc["state"] != "ahead":
                self.assertEqual(pc["state"], "current", pcs)
        # Each request comes from a port of its own, picked by the system.
        for address in ahead:
            self.assertRegex(server_log, re.escape(f"{address}:") + r"\d+ " + re.escape(
                f"bar 2002: answered from 2002.json, 108 bytes; it holds {held}"))
        self.assertEqual(counts(self.cafe(fleet, 1001)), {"current": 4}, fleet)


class _Dom(html.parser.HTMLParser):
    """The café rows of the rendered page: BarId, link text and bar width; and the script
    elements."""

    def __init__(self):
        super().__init__()
        self.rows, self.scripts, self._row, self._in_link = [], 0, None, False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            self.scripts += 1
        if tag == "tr" and "data-bar-id" in a:
            self._row = {"barId": int(a["data-bar-id"]), "name": "", "width": None}
            self.rows.append(self._row)
        if self._row is not None and tag == "a":
            self._in_link = True
        if self._row is not None and a.get("class") == "fill":
            self._row["width"] = a.get("style")

    def handle_endtag(self, tag):
        if tag == "a":
            self._in_link = False
        if tag == "tr":
            self._row = None

    def handle_data(self, data):
        if self._in_link and self._row is not None:
            self._row["name"] += data


class PageInBrowser(Fleet):
    def chromium(self, host, *args):
        profile = tempfile.mkdtemp(prefix="chromium-", dir=self.root)
        done = host.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                         "--disable-quic", "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", f"--user-data-dir={profile}", *args],
                        timeout=120, env=dict(os.environ, HOME=profile))
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return done.stdout

    def test_the_page_puts_cafes_needing_attention_first_and_shows_names_as_text(self):
        if shutil.which("chromium") is None:
            self.fail("chromium is not installed (scripts/install-deps test installs it)")
        published = stamp(18)
        for bar_id in (1001, 2002, 3003):
            self.publish(bar_id, make_list(published))
        hostile = "<script>document.title='owned'</script> Nord & Co"
        write_file(os.path.join(self.lists, "names.json"),
                   json.dumps({"1001": hostile, "3003": "Café Süd"}).encode())
        self.start_server()
        # (café, stamp held) per PC: 1001 has one PC behind, 2002 one ahead, 3003 is done.
        pcs = [(1001, stamp(18)), (1001, stamp(18)), (1001, stamp(17)), (2002, stamp(18)),
               (2002, stamp(19)), (3003, stamp(18)), (3003, stamp(18))]
        for i, (bar_id, held) in enumerate(pcs):
            pc = self.lan.add_host(f"pc{i}", 11 + i)
            done = pc.run([TOOL, "query", "--to", f"{SERVER}:{PORT}", "--bar-id", bar_id,
                           "--stamp", json.dumps(held), "--wait", "5"])
            self.assertEqual(done.returncode, 0, done.stderr)
        self.wait_for("every PC and the names",
                      lambda f: sum(c["pcs"] for c in f["cafes"]) == len(pcs) and
                      f["cafes"][0].get("name") == hostile)

        dom = _Dom()
        dom.feed(self.chromium(self.admin, "--dump-dom", f"http://{METRICS}/"))
        self.assertEqual(dom.scripts, 0)
        self.assertEqual([(r["barId"], r["width"]) for r in dom.rows],
                         [(2002, "width:50%"), (1001, "width:66%"), (3003, "width:100%")])
        self.assertEqual(dom.rows[1]["name"], f"{hostile} (1001)")
        self.assertEqual(dom.rows[2]["name"], "Café Süd (3003)")
        cafe = _Dom()
        cafe_page = self.chromium(self.admin, "--dump-dom", f"http://{METRICS}/cafe/1001")
        cafe.feed(cafe_page)
        self.assertEqual(cafe.scripts, 0)
        self.assertIn("&lt;script&gt;", cafe_page)
        for address in ("10.77.0.11", "10.77.0.12", "10.77.0.13"):
            self.assertIn(address, cafe_page)

        shot = os.path.join(BUILD, "fleet-page.png")
        self.chromium(self.admin, f"--screenshot={shot}", "--window-size=900,330",
                      "--hide-scrollbars", f"http://{METRICS}/")
        self.assertTrue(os.path.getsize(shot) > 1000)
        print(f"screenshot: {shot}")


if __name__ == "__main__":
    missing = [name for name, value in (("ORVANE_REPORTSVR", REPORTSVR), ("ORVANE_TOOL", TOOL),
                                        ("ORVANE_AGENT_HOST", test_agents.AGENT_HOST))
               if not value]
    run_lan_tests(f"set {', '.join(missing)}" if missing else None)
