#!/usr/bin/env python3
"""orvane-reportsvr and `orvane-tool query` on a virtual LAN, checked on the exact bytes.

The programs come from ORVANE_REPORTSVR and ORVANE_TOOL. Every socket of the test and of the
programs is inside the namespaces of virtual_lan; without root or `ip netns` the test says so and
passes without running.
"""

import json
import os
import re
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.packets import full_stamp, list_bytes, request_bytes  # noqa: E402
from virtual_lan import VirtualLan, run_lan_tests  # noqa: E402

REPORTSVR = os.environ.get("ORVANE_REPORTSVR", "")
TOOL = os.environ.get("ORVANE_TOOL", "")

SERVER = "10.77.0.1"
PORT = 18811


def list_json(lst):
    """The packet JSON that orvane-tool prints for a list."""
    entries = [{"entryId": e["entryId"], "labelId": e["labelId"], "classId": e["classId"],
                "stamp": full_stamp(e.get("stamp", {})), "pkgIds": e["pkgIds"]}
               for e in lst["entries"]]
    return {"cmd": 16, "reserved": 0, "length": len(list_bytes(lst)),
            "minRunSeconds": lst["minRunSeconds"], "stamp": full_stamp(lst["stamp"]),
            "entries": entries}


def make_list(min_run, day, pkg_ids):
    return {"cmd": 16, "minRunSeconds": min_run,
            "stamp": {"year": 2026, "month": 12, "dayOfWeek": 4, "day": day, "hour": 20},
            "entries": [{"entryId": 1, "labelId": 7, "classId": 3,
                         "stamp": {"year": 2026, "month": 11, "milliseconds": 999},
                         "pkgIds": pkg_ids},
                        {"entryId": 2, "labelId": 9, "classId": 5, "pkgIds": []}]}


LIST_1001 = make_list(600, 17, [1001, 1002])
LIST_DEFAULT = make_list(300, 1, [42])
A_STAMP = {"year": 2027, "month": 1, "day": 2, "hour": 3, "minute": 4, "second": 5}


def write_list(folder, name, content):
    """Writes in place, as an editor would, so that a reader may see it half written."""
    with open(os.path.join(folder, name), "w") as f:
        f.write(content if isinstance(content, str) else json.dumps(content))


def replace_list(folder, name, lst):
    """Writes a new file and renames it over the old one, as the server's help advises."""
    temporary = os.path.join(folder, f".{name}.new")
    write_list(folder, os.path.basename(temporary), lst)
    os.rename(temporary, os.path.join(folder, name))


def receive_all(sock, first_within, quiet_for=0.3):
    """Datagrams (bytes, source) until nothing came for `quiet_for` s after the first, or none
    within `first_within` s."""
    got = []
    sock.settimeout(first_within)
    while True:
        try:
            got.append(sock.recvfrom(65536))
        except TimeoutError:
            return got
        sock.settimeout(quiet_for)


class ReportServerOnLan(unittest.TestCase):
    """A report server at 10.77.0.1:18811, café PCs at 10.77.0.11 and up."""

    @classmethod
    def setUpClass(cls):
        cls.lan = VirtualLan()
        cls.addClassCleanup(cls.lan.close)
        cls.lan.__enter__()
        cls.lists = tempfile.mkdtemp(prefix="orvane-lists-")
        cls.addClassCleanup(shutil.rmtree, cls.lists)
        write_list(cls.lists, "1001.json", LIST_1001)
        write_list(cls.lists, "default.json", LIST_DEFAULT)
        cls.srv = cls.lan.add_host("srv", 1)
        cls.pc1 = cls.lan.add_host("pc1", 11)
        cls.pc2 = cls.lan.add_host("pc2", 12)
        cls.pc3 = cls.lan.add_host("pc3", 13)
        cls.server, cls.server_log = cls.start_server(cls.srv, cls.lists)

    @classmethod
    def start_server(cls, host, lists, port=PORT, extra=()):
        log = tempfile.NamedTemporaryFile(prefix="orvane-reportsvr-", suffix=".log")
        cls.addClassCleanup(log.close)
        # Edits count at once here; the settle time has tests of its own.
        process = host.start([REPORTSVR, "--lists", lists, "--port", port, "--verbose",
                              "--settle-ms", "0", *extra],
                             stderr=log)
        host.wait_for_udp_port(port, process)
        return process, log.name

    def log_lines(self, path=None):
        # Without each line's time and level: "orvane-reportsvr: WHAT".
        with open(path or self.server_log) as f:
            return [re.sub(r"^\S+Z orvane-reportsvr \w+: ", "orvane-reportsvr: ", line)
                    for line in f.read().splitlines()]

    def wait_for_log_line(self, line, timeout=2.0):
        # The server says what it did after the answer has left, so the asker may be faster.
        deadline = time.monotonic() + timeout
        while line not in self.log_lines() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIn(line, self.log_lines())

    def ask(self, bar_id, stamp=None, wait=2.0):
        """One request from pc1's agent port; the datagrams that come back."""
        sock = self.pc1.udp_socket(port=18181)
        try:
            sock.sendto(request_bytes(bar_id, stamp), (SERVER, PORT))
            return receive_all(sock, wait)
        finally:
            sock.close()

    def query(self, host, *args, wait="3"):
        """orvane-tool query from `host`; its exit status and the JSON lines it printed."""
        done = host.run([TOOL, "query", "--wait", wait, *args], timeout=30)
        return done.returncode, [json.loads(line) for line in done.stdout.splitlines()], done

    def test_answer_bytes_are_the_list_for_the_bar_id_or_the_default(self):
        cases = [(1001, None, LIST_1001, "1001.json"),
                 (1001, A_STAMP, LIST_1001, "1001.json"),  # any stamp is answered
                 (5, None, LIST_DEFAULT, "default.json")]
        for bar_id, stamp, lst, file in cases:
            with self.subTest(bar_id=bar_id, stamp=stamp):
                answers = self.ask(bar_id, stamp)
                self.assertEqual(answers, [(list_bytes(lst), (SERVER, PORT))])
                data = answers[0][0]
                self.assertEqual(struct.unpack(">I", data[8:12])[0], len(data))
                held = "no list" if stamp is None else "2027-01-02 03:04:05.000"
                self.wait_for_log_line(f"orvane-reportsvr: 10.77.0.11:18181 bar {bar_id}: "
                                       f"answered from {file}, {len(data)} bytes; "
                                       f"it holds {held}")

    def test_tool_sends_the_exact_request_and_prints_each_answer(self):
        fake = self.srv.udp_socket(port=18899)
        fake.settimeout(5)
        tool = self.pc2.start([TOOL, "query", "--to", f"{SERVER}:18899", "--bar-id", "12241069",
                               "--stamp", json.dumps(A_STAMP), "--from-port", "40001",
                               "--wait", "5", "--max-answers", "3"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        request, source = fake.recvfrom(65536)
        self.assertEqual(request, request_bytes(12241069, A_STAMP))
        self.assertEqual(source, ("10.77.0.12", 40001))
        answer = list_bytes(LIST_1001)
        for reply in (answer, answer + b"\x01\x02", b"\x00\x00\x00\x00\x00\x00\x00\x11"):
            fake.sendto(reply, source)
        out, err = tool.communicate(timeout=10)
        self.assertEqual((tool.returncode, err), (0, ""))
        lines = [json.loads(line) for line in out.splitlines()]
        sent_from = f"{SERVER}:18899"
        self.assertEqual(lines, [
            {"from": sent_from, "size": len(answer), "packet": list_json(LIST_1001)},
            {"from": sent_from, "size": len(answer) + 2, "packet": list_json(LIST_1001),
             "trailingBytes": 2},
            {"from": sent_from, "size": 8, "error": "packet: truncated head (8 of 12 bytes)",
             "hex": "0000000000000011"},
        ])

    def test_tool_query_to_the_server(self):
        for bar_id, lst in ((1001, LIST_1001), (77, LIST_DEFAULT)):
            with self.subTest(bar_id=bar_id):
                status, lines, _ = self.query(self.pc2, "--to", f"{SERVER}:{PORT}",
                                              "--bar-id", str(bar_id), "--max-answers", "1")
                self.assertEqual(status, 0)
                self.assertEqual(lines, [{"from": f"{SERVER}:{PORT}",
                                          "size": len(list_bytes(lst)),
                                          "packet": list_json(lst)}])

    def test_edited_files_count_without_a_restart(self):
        lists = self.lists
        first, second, third = (make_list(n, n, [n]) for n in (10, 11, 12))
        write_list(lists, "2002.json", first)
        self.assertEqual(self.ask(2002)[0][0], list_bytes(first))
        write_list(lists, "2002.json", second)
        self.assertEqual(self.ask(2002)[0][0], list_bytes(second))
        replace_list(lists, "2002.json", third)
        self.assertEqual(self.ask(2002)[0][0], list_bytes(third))

        # Half written: the last good version is answered, and that is said once.
        write_list(lists, "2002.json", json.dumps(first)[:40])
        for _ in range(3):
            self.assertEqual(self.ask(2002)[0][0], list_bytes(third))
        said = [line for line in self.log_lines()
                if "2002.json: not valid JSON at line 1" in line
                and line.endswith("; answering with its last good version")]
        self.assertEqual(len(said), 1)
        write_list(lists, "2002.json", first)
        self.assertEqual(self.ask(2002)[0][0], list_bytes(first))

        # Broken from the start: no answer, and not the default in its place.
        write_list(lists, "2003.json", '{"minRunSeconds": "soon"}')
        self.assertEqual(self.ask(2003, wait=0.5), [])
        self.assertTrue(any("2003.json: " in line and "no answer from it until it loads" in line
                            for line in self.log_lines()))

    def test_bad_datagrams_are_ignored_and_the_next_request_answered_at_once(self):
        good = request_bytes(1001)
        rng = random.Random(20261217)
        bad = [
            ("11 bytes", good[:11]),
            ("command 17", request_bytes(1001, cmd=17)),
            ("command 16", request_bytes(1001, cmd=16)),
            ("31 bytes", good[:31]),
            ("33 bytes", good + b"\x00"),
            ("head length 31", request_bytes(1001, length=31)),
            ("8193 bytes", good + bytes(8193 - 32)),
            ("empty", b""),
        ] + [(f"random {i}", rng.randbytes(rng.choice([n for n in range(1, 100) if n != 32])))
             for i in range(20)]
        sock = self.pc1.udp_socket()
        try:
            for _, datagram in bad:
                sock.sendto(datagram, (SERVER, PORT))
            # Once the server has read them (a slow machine takes a while), the next request is
            # answered without any pause.
            self.srv.wait_for_empty_udp_queue(PORT)
            sent = time.monotonic()
            sock.sendto(good, (SERVER, PORT))
            sock.settimeout(10.0)
            answer, _ = sock.recvfrom(65536)
            elapsed = time.monotonic() - sent
            more = receive_all(sock, first_within=0.3)
        finally:
            sock.close()
        self.assertEqual(answer, list_bytes(LIST_1001))
        self.assertEqual(more, [])
        self.assertLess(elapsed, 5.0)
        ignored = [line for line in self.log_lines() if "ignored a datagram" in line]
        for size in (11, 31, 33, 8193, 0):
            self.assertTrue(any(f"of {size} bytes" in line for line in ignored), size)

    def test_a_flooding_source_is_limited_counted_and_others_still_answered(self):
        burst = 20
        second, log = self.start_server(self.pc3, self.lists, extra=[
            "--metrics", "127.0.0.1:9811", "--address-answers", f"2:{burst}"])
        try:
            flood = self.pc2.udp_socket(port=40003)
            started = time.monotonic()
            for _ in range(200):
                flood.sendto(request_bytes(1001), ("10.77.0.13", PORT))
            # The server has read the flood once its queue is empty; its answers are then on
            # their way or here.
            self.pc3.wait_for_empty_udp_queue(PORT)
            answers = receive_all(flood, 2.0)
            elapsed = time.monotonic() - started
            flood.close()
            # The burst, and what the rate of 2 a second refilled while the flood lasted.
            self.assertGreaterEqual(len(answers), burst)
            self.assertLessEqual(len(answers), burst + 2 * elapsed + 1)
            # Another source is answered at once.
            asker = self.pc1.udp_socket(port=40004)
            asker.sendto(request_bytes(1001), ("10.77.0.13", PORT))
            self.assertEqual([a[0] for a in receive_all(asker, 2.0)], [list_bytes(LIST_1001)])
            asker.close()

            done = self.pc3.run(["python3", "-c", "import urllib.request; print(urllib.request."
                                 "urlopen('http://127.0.0.1:9811/metrics').read().decode())"])
            self.assertEqual(done.returncode, 0, done.stderr)
            metrics = dict(line.rsplit(" ", 1) for line in done.stdout.splitlines()
                           if line and not line.startswith("#"))
            self.assertEqual(int(metrics["orvane_reportsvr_requests_total"]), 201)
            self.assertEqual(int(metrics["orvane_reportsvr_answers_total"]), len(answers) + 1)
            self.assertEqual(int(metrics["orvane_reportsvr_rate_limited_total"]),
                             200 - len(answers))

            # SIGHUP reads the lists again and the server goes on.
            second.send_signal(signal.SIGHUP)
            deadline = time.monotonic() + 30
            while ("orvane-reportsvr: SIGHUP: reading every list again" not in
                   self.log_lines(log) and time.monotonic() < deadline):
                time.sleep(0.05)
            self.assertIn("orvane-reportsvr: SIGHUP: reading every list again", self.log_lines(log))
            self.assertIsNone(second.poll())
        finally:
            second.terminate()
            second.wait(timeout=10)

    def test_a_flood_forging_the_cafes_address_does_not_deny_it(self):
        # Someone who forges the café's address knows it, but not the café's BarId: the flood
        # asks for other BarIds (answered from default.json) and draws only that list's budget.
        server, _ = self.start_server(self.srv, self.lists, port=18814)
        try:
            flood = self.pc1.udp_socket(port=40020)
            cafe = self.pc1.udp_socket(port=18181)
            forged = request_bytes(77)
            answers = 0
            started = time.monotonic()
            for _ in range(400):
                flood.sendto(forged, (SERVER, 18814))
            for _ in range(20):
                for _ in range(50):
                    flood.sendto(forged, (SERVER, 18814))
                cafe.sendto(request_bytes(1001), (SERVER, 18814))
                # The café's request waits behind the flood; once the server has read it (a slow
                # machine takes a while), its answer is on its way or here.
                self.srv.wait_for_empty_udp_queue(18814)
                got = receive_all(cafe, 2.0, quiet_for=0.05)
                answers += [a[0] for a in got] == [list_bytes(LIST_1001)]
            elapsed = time.monotonic() - started
            flooded = len(receive_all(flood, 1.0, quiet_for=0.2))
            flood.close()
            cafe.close()
            self.assertEqual(answers, 20)
            # The forged BarId's list: its burst, then one answer a second.
            self.assertGreater(flooded, 0)
            self.assertLessEqual(flooded, 256 + elapsed + 2)
        finally:
            self.assertEqual(self.srv.stop(server), 0)

    def test_a_stop_is_not_held_up_by_reading_a_big_folder(self):
        lists = tempfile.mkdtemp(prefix="orvane-lists-")
        self.addCleanup(shutil.rmtree, lists)
        text = json.dumps(LIST_1001)
        for bar in range(1, 5001):
            write_list(lists, f"{bar}.json", text)
        # Broken files nested deep, which a parser would take long over.
        for bar in range(6001, 6021):
            write_list(lists, f"{bar}.json", "[" * (1 << 20))
        log = tempfile.NamedTemporaryFile(prefix="orvane-reportsvr-", suffix=".log")
        self.addCleanup(log.close)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                # The files read so far, loaded or refused, in all the runs of this log.
                read = lambda: sum(re.match(r"orvane-reportsvr: \d+\.json: ", line) is not None
                                   for line in self.log_lines(log.name))
                before = read()
                server = self.pc2.start([REPORTSVR, "--lists", lists, "--port", "18816",
                                         "--settle-ms", "0", "--log", log.name])
                while read() == before and server.poll() is None:
                    time.sleep(0.005)
                server.send_signal(sig)
                if sig == signal.SIGHUP:
                    # The reload starts over, and a stop during it is taken between two files.
                    while "orvane-reportsvr: SIGHUP: reading every list again" not in \
                            self.log_lines(log.name) and server.poll() is None:
                        time.sleep(0.005)
                    server.send_signal(signal.SIGTERM)
                self.assertEqual(server.wait(timeout=120), 0)
                self.assertEqual(self.log_lines(log.name)[-1], "orvane-reportsvr: stopped")
                # It gave up loading: not every file was read.
                self.assertLess(read() - before, 5020)

    def test_slow_http_clients_do_not_keep_the_metrics_from_a_scraper(self):
        server, _ = self.start_server(self.pc2, self.lists, port=18817,
                                      extra=["--metrics", "127.0.0.1:9813"])
        trickle = self.pc2.start(["python3", "-c", """
import socket, time
def connect():
    while True:  # the listener starts just after the UDP socket
        try:
            return socket.create_connection(("127.0.0.1", 9813))
        except ConnectionRefusedError:
            time.sleep(0.02)
clients = [connect() for _ in range(2)]
print("connected", flush=True)
for byte in b"GET /metrics HTTP/1.1\\r\\nHost: x\\r\\n" * 4:
    for c in clients:
        c.send(bytes([byte]))
    time.sleep(0.5)
"""], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(trickle.stdout.readline(), "connected\n")
            done = self.pc2.run(["python3", "-c", "import urllib.request; print(urllib.request."
                                 "urlopen('http://127.0.0.1:9813/metrics', timeout=10)"
                                 ".read().decode())"], timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("orvane_reportsvr_requests_total", done.stdout)
            # Nor do they hold up a stop while they go on.
            self.assertEqual(self.pc2.stop(server), 0)
        finally:
            trickle.kill()
            trickle.wait()
            self.pc2.stop(server)

    def test_broadcast_is_answered_by_every_copy(self):
        second, _ = self.start_server(self.pc3, self.lists)
        try:
            seen = self.pc2.capture()
            status, lines, _ = self.query(self.pc1, "--broadcast", str(PORT), "--bar-id", "1001",
                                          "--from-port", "40002", "--max-answers", "2")
            self.assertEqual(status, 0)
            expected = {"size": len(list_bytes(LIST_1001)), "packet": list_json(LIST_1001)}
            self.assertCountEqual(lines, [{"from": f"{SERVER}:{PORT}", **expected},
                                          {"from": f"10.77.0.13:{PORT}", **expected}])
            # A PC beside them sees the request on the wire, and nothing else of ours: the
            # answers go to the asker alone.
            ours = [d for d in seen.datagrams() if PORT in (d.sport, d.dport)]
            self.assertEqual([(d.src, d.sport, d.dst, d.dport, d.payload) for d in ours],
                             [("10.77.0.11", 40002, "255.255.255.255", PORT,
                               request_bytes(1001))])
        finally:
            self.assertEqual(self.pc3.stop(second), 0)

    def test_no_answer_when_no_file_applies(self):
        lists = tempfile.mkdtemp(prefix="orvane-lists-")
        self.addCleanup(shutil.rmtree, lists)
        write_list(lists, "1001.json", LIST_1001)
        server, log = self.start_server(self.srv, lists, port=18812)
        try:
            status, lines, _ = self.query(self.pc1, "--to", f"{SERVER}:18812", "--bar-id", "5",
                                          wait="1")
            self.assertEqual((status, lines), (9, []))  # nothing answered, as dig says
            status, lines, _ = self.query(self.pc1, "--to", f"{SERVER}:18812",
                                          "--bar-id", "1001", "--max-answers", "1")
            self.assertEqual(len(lines), 1)
        finally:
            self.assertEqual(self.srv.stop(server), 0)
        self.assertTrue(any("bar 5: not answered: neither 5.json nor default.json" in line
                            for line in self.log_lines(log)))

    def test_sigint_and_sigterm_stop_the_server_cleanly(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                server, log = self.start_server(self.pc2, self.lists, port=18813)
                self.assertEqual(self.pc2.stop(server, sig), 0)
                self.assertEqual(self.log_lines(log)[-1], "orvane-reportsvr: stopped")

    def test_check_says_each_problem_with_its_file_and_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            # Open to other users, as an installed folder is: the service runs as a user of its
            # own, and --check judges for it.
            os.chmod(folder, 0o755)
            def check():
                return subprocess.run([REPORTSVR, "--check", folder],
                                      capture_output=True, text=True, timeout=30)
            write_list(folder, "1001.json", LIST_1001)
            write_list(folder, "default.json", "{}")
            done = check()
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(f"warning: {folder}/default.json: the stamp is zero", done.stderr)
            write_list(folder, "7.json", '{"cmd": 15}')
            write_list(folder, "8.json", "{\n  \"stamp\": {\"year\": 2026, \"month\": 13}\n}")
            write_list(folder, "9.json", '{"stamp": ')
            done = check()
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr.splitlines()[-1], f"{folder}: 3 errors")
            for line in (f"error: {folder}/7.json: \"cmd\" is 15, not 16",
                         f"error: {folder}/8.json: the stamp 2026-13-00",
                         f"error: {folder}/9.json: not valid JSON at line 1, column 11: "):
                self.assertTrue(any(l.startswith(line) for l in done.stderr.splitlines()), line)
            self.assertNotIn("json.exception", done.stderr)

    def test_help_and_bad_options(self):
        # Run inside a host too: a case that wrongly went ahead could still reach nothing real.
        pc = self.pc1
        for program, args, words in (
                (REPORTSVR, ["--help"], ["--port", "--lists", "--bind", "--verbose",
                                         "default.json", "SIGTERM"]),
                (TOOL, ["--help"], ["query", "--to", "--broadcast", "--bar-id", "--stamp",
                                    "--wait", "--from-port"])):
            done = pc.run([program, *args])
            self.assertEqual(done.returncode, 0)
            for word in words:
                self.assertIn(word, done.stdout)

        a_file = os.path.join(self.lists, "1001.json")
        bad = [[REPORTSVR, *args] for args in (
            ["--port", "0"], ["--port", "65536"], ["--port", "x"], ["--port"],
            ["--bind", "reportsvr.example"], ["--bind", "10.77.0"], ["--lists", "/nonexistent"],
            ["--lists", a_file], ["--verbose=yes"], ["--frobnicate"], ["stray"])]
        bad += [[TOOL, "query", *args] for args in (
            [], ["--to", SERVER], ["--to", f"reportsvr.example:{PORT}"], ["--to", f"{SERVER}:0"],
            ["--broadcast", "70000"], ["--to", f"{SERVER}:{PORT}", "--broadcast", str(PORT)],
            ["--broadcast", str(PORT), "--bar-id", "-1"],
            ["--broadcast", str(PORT), "--bar-id", "4294967296"],
            ["--broadcast", str(PORT), "--stamp", "{"],
            ["--broadcast", str(PORT), "--stamp", '{"year": 65536}'],
            ["--broadcast", str(PORT), "--stamp", '{"yr": 1}'],
            ["--broadcast", str(PORT), "--wait", "-1"],
            ["--broadcast", str(PORT), "--wait", "soon"],
            ["--broadcast", str(PORT), "--from-port", "65536"],
            ["--broadcast", str(PORT), "--verbose"])]
        for argv in bad:
            with self.subTest(argv=argv[1:]):
                done = pc.run(argv, timeout=10)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)

        # An address this host does not have cannot be bound: a failure, not bad input.
        done = pc.run([REPORTSVR, "--lists", self.lists, "--bind", "10.77.0.99"], timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot bind to 10.77.0.99:18811", done.stderr)


class HarnessCleanUp(unittest.TestCase):
    def test_everything_made_is_gone_after_a_failure(self):
        lan = VirtualLan()
        with self.assertRaises(RuntimeError):
            with lan:
                host = lan.add_host("only", 1)
                sleeper = host.start(["sleep", "60"])
                self.assertEqual(len(lan.namespaces()), 2)
                raise RuntimeError("a test failed here")
        self.assertEqual(lan.namespaces(), [])
        self.assertIsNotNone(sleeper.poll())


if __name__ == "__main__":
    run_lan_tests(None if os.access(REPORTSVR, os.X_OK) and os.access(TOOL, os.X_OK)
                  else "ORVANE_REPORTSVR and ORVANE_TOOL must name the built programs")
