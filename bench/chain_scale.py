#!/usr/bin/python3
"""A chain's PCs against one report server: a load generator on a host of its own plays
2,000 cafés of 100 PCs (200,000 PCs, each its own source address in 10.128.0.0/13, café c in the
/24 10.128+c/256.c%256.0), each asking once per compressed hour (10 times real time: 555
requests a second), their stamps spread between the published list and older ones, plus 1% of
the PCs starting within the same minute. Requests are forged-source UDP in IP on a raw socket;
the server's answers are routed back to the generator, whose eth0 capture sees them whatever
their destination.

Beside the fleet, in real time: two NAT'd cafés of 250 PCs, each behind one address, asking for
the largest list an agent takes (just under 8 KiB), whose PCs start within two minutes and within
20 s; and, in a second phase, one forged source flooding 20,000 requests a second.

The server keeps its fleet table (--metrics, --fleet-slots 200000). Before the phases, 200,000
PCs of other networks (10.0.0.0/9, at most 1,575 in a /16) ask once each, so that the table is
full for the whole run, whatever the budgets let through of the fleet's own /16s.

Measured: the server's CPU per 1,000 requests and its resident memory, legitimate requests left
unanswered (goal 0), answers compared byte for byte with the list each BarId must get, and the
same under the flood.

The fleet asks ten times as often as it would in real time, so a budget a second sees ten times
the real demand. The fleet's /16s are where that shows (each holds 256 cafés: 71 requests a
second against the budget of one list); --scale-16 gives the server /16 rates ten times its
defaults, so that the fleet meets them as a real-time fleet would meet the defaults. The other
budgets stay at their defaults: at ten times real time a café's /24 asks 0.28 times a second,
and each PC once a run.

Usage (as root): bench/chain_scale.py [--seconds 130] [--server PROGRAM] [--scale-16] [--json FILE]
"""

import argparse
import json
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from harness.packets import request_bytes  # noqa: E402
from round_trips import full_list  # noqa: E402
from virtual_lan import VirtualLan, _inside, udp_in_ip  # noqa: E402

CAFES, PCS_PER_CAFE = 2000, 100
DEFAULT_SECONDS = 130  # each phase: the NAT'd cafés' two minutes and their last answers
FLEET = CAFES * PCS_PER_CAFE
COMPRESSION = 10
FLEET_RATE = FLEET / (3600 / COMPRESSION)  # 555.6 requests a second
OPENING_SHARE = 0.01
# Two NAT'd cafés of 250 PCs, each behind one address and asking for the largest list an agent
# takes: one whose PCs start evenly within two minutes, one whose PCs start within 20 s.
NAT_PCS, NAT_BAR = 250, 4242
NAT_LIST_IDS = 118  # per entry: 16 entries make an answer just under 8192 bytes
NAT_CAFES = (("10.200.0.1", 120.0), ("10.202.0.1", 20.0))
FLOOD_ADDRESS = "10.201.0.1"
FLOOD_RATE = 20000
REPORT_PORT = 18811
METRICS = ("127.0.0.1", 9811)
FLEET_SLOTS = 200000
# The PCs that fill the fleet table: 10.N.X.Y for the /16s 10.0 to 10.127 but the LAN's 10.77,
# at most 1,575 in each, so that none of them meets a budget of its /16 (burst 2,048).
FILL_PCS, FILL_RATE = FLEET_SLOTS, 10000
FILL_NETWORKS = [n for n in range(128) if n != 77]
PC_PORT = 18181
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Linux's values; Python's socket module does not name them.
SO_RCVBUFFORCE = 33
SOL_PACKET, PACKET_STATISTICS = 263, 6
CPU_GOAL = 0.05  # of one core at 555 requests a second
RSS_GOAL = 64 * 1024 * 1024
# BarIds with a list of their own; every other café is answered from default.json.
OWN_LISTS = (7, 1001, 1999)
STAMPS = [{"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": h} for h in (8, 14, 20)]


def log(text):
    print(text, file=sys.stderr, flush=True)


def pc_address(i):
    cafe, pc = divmod(i, PCS_PER_CAFE)
    return f"10.{128 + cafe // 256}.{cafe % 256}.{pc + 1}"


def bar_of(i):
    return 100000 + i // PCS_PER_CAFE if i // PCS_PER_CAFE not in OWN_LISTS else i // PCS_PER_CAFE


def make_lists(folder, tool):
    """The lists' files and the answer each BarId must get, encoded."""
    os.makedirs(folder)
    expected = {}
    for name in ["default", str(NAT_BAR)] + [str(b) for b in OWN_LISTS]:
        listing = full_list()
        listing["stamp"] = STAMPS[-1]
        if name == str(NAT_BAR):
            for e, entry in enumerate(listing["entries"]):
                entry["pkgIds"] = [5000 + 200 * e + i for i in range(NAT_LIST_IDS)]
        elif name != "default":
            listing["entries"] = listing["entries"][:int(name) % 16 + 1]
        path = os.path.join(folder, f"{name}.json")
        with open(path, "w") as f:
            json.dump(listing, f)
        done = subprocess.run([tool, "packet", "encode"], stdin=open(path, "rb"),
                              capture_output=True, check=True)
        expected[name] = done.stdout
    return expected


def udp_rcvbuf_errors(host):
    """Datagrams the kernel dropped for full receive buffers in `host`'s namespace."""
    with _inside(host.namespace), open("/proc/thread-self/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    return int(rows[1][rows[0].index("RcvbufErrors")])


def capture_drops(capture):
    """Frames the capture's socket lost since the last call (PACKET_STATISTICS)."""
    packets, drops = struct.unpack("II", capture._sock.getsockopt(SOL_PACKET, PACKET_STATISTICS, 8))
    del packets
    return drops


def fill_address(i):
    network, k = divmod(i, -(-FILL_PCS // len(FILL_NETWORKS)))
    return f"10.{FILL_NETWORKS[network]}.{k // 7}.{k % 7 + 1}"


def metrics(host):
    """The server's counters and gauges, as {name with labels: value}, read inside `host`."""
    with _inside(host.namespace):
        sock = socket.create_connection(METRICS, timeout=10)
    with sock:
        sock.sendall(b"GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n")
        data = b""
        while chunk := sock.recv(1 << 16):
            data += chunk
    body = data.split(b"\r\n\r\n", 1)[1].decode()
    return {line.rsplit(" ", 1)[0]: float(line.rsplit(" ", 1)[1])
            for line in body.splitlines() if line and not line.startswith("#")}


def budgets_scaled_16(server_program, factor):
    """The server's options that multiply the rates of its /16 budgets by `factor`, bursts
    kept, from the defaults its --help gives."""
    text = subprocess.run([server_program, "--help"], capture_output=True, text=True,
                          check=True).stdout
    options = []
    for name in ("--network16-answers", "--network16-bytes"):
        rate, burst = re.search(re.escape(name) + r"\b.*?\(default (\d+):(\d+)\)", text,
                                re.S).groups()
        options += [name, f"{int(rate) * factor}:{burst}"]
    return options


def fill(generator, server_host, server):
    """The fleet table filled: FILL_PCS PCs of other networks ask once each."""
    rng = random.Random(2600)
    items = [(i / FILL_RATE, fill_address(i),
              request_bytes(100000 + rng.randrange(CAFES), rng.choice(STAMPS)), None)
             for i in range(FILL_PCS)]
    rng.shuffle(items)
    items = [(i / FILL_RATE, src, payload, bar) for i, (_, src, payload, bar) in enumerate(items)]
    sender = Sender(generator.raw_ip_socket(), server_host.address, items, FILL_RATE).start()
    sender.thread.join()
    server_host.wait_for_empty_udp_queue(REPORT_PORT)
    # The table takes a PC as its answer goes out, after the batch is read.
    time.sleep(1)
    m = metrics(server_host)
    return {
        "sent": sender.sent,
        "seconds": FILL_PCS / FILL_RATE,
        "fleet_pcs": int(m["orvane_reportsvr_fleet_pcs"]),
        "fleet_slots": int(m["orvane_reportsvr_fleet_slots"]),
        "rss_bytes": server_cpu_and_rss(server.pid)[1],
    }


def server_cpu_and_rss(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))
    return cpu, rss


class Sender:
    """Paced sends of forged-source requests on a raw socket, in a thread of its own."""

    def __init__(self, sock, server, items, rate):
        self.sock, self.server, self.items, self.rate = sock, server, items, rate
        self.sent = 0
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def _run(self):
        start = time.monotonic()
        for n, (at, src, payload, _) in enumerate(self.items):
            wait = start + at - time.monotonic()
            if wait > 0.002:
                time.sleep(wait)
            self.sock.sendto(udp_in_ip(src, PC_PORT, self.server, REPORT_PORT, payload,
                                       ident=n & 0xFFFF), (self.server, 0))
            self.sent += 1


def fleet_schedule(seconds, rng):
    """(time, source, payload, BarId) of the fleet's requests over `seconds`: the PCs whose turn
    of the compressed hour falls into the run, and 1% of the fleet starting within a minute."""
    count = int(FLEET_RATE * seconds)
    turns = rng.sample(range(FLEET), count)
    items = [(k / FLEET_RATE, i) for k, i in enumerate(turns)]
    opening = rng.sample(range(FLEET), int(FLEET * OPENING_SHARE))
    window = min(60.0, seconds)
    items += [(rng.uniform(0, window), i) for i in opening]
    items.sort()
    return [(at, pc_address(i), request_bytes(bar_of(i), rng.choice(STAMPS)), bar_of(i))
            for at, i in items]


def nat_addresses(second_phase):
    """(address, start window) of the NAT'd cafés of a phase: the second phase's are other cafés
    of the same /24s, since a café opens once a day, not twice within minutes."""
    octet = 2 if second_phase else 1
    return [(address.rsplit(".", 1)[0] + f".{octet}", window) for address, window in NAT_CAFES]


def nat_schedule(rng, address, window_s):
    return sorted((rng.uniform(0, window_s), address, request_bytes(NAT_BAR, STAMPS[0]), NAT_BAR)
                  for _ in range(NAT_PCS))


def flood(sock, server, seconds):
    """One forged source at FLOOD_RATE requests a second, in a process of its own."""
    pid = os.fork()
    if pid:
        return pid
    try:
        packet = udp_in_ip(FLOOD_ADDRESS, PC_PORT, server, REPORT_PORT,
                           request_bytes(666, STAMPS[0]))
        start = time.monotonic()
        sent = 0
        while sent < FLOOD_RATE * seconds:
            due = int((time.monotonic() - start) * FLOOD_RATE) + 1
            while sent < due:
                sock.sendto(packet, (server, 0))
                sent += 1
            time.sleep(0.001)
    finally:
        os._exit(0)


def phase(generator, server_host, server, expected, seconds, with_flood, rng):
    """One phase: the fleet and the NAT'd café, with or without the flood."""
    fleet = fleet_schedule(seconds, rng)
    nat_cafes = nat_addresses(with_flood)
    nats = [nat_schedule(rng, address, window) for address, window in nat_cafes]
    capture = generator.capture()
    # Room for the flood's own frames, which the capture sees go out, between two reads.
    capture._sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 256 << 20)
    raw = generator.raw_ip_socket()
    capture_drops(capture)
    server_drops0 = udp_rcvbuf_errors(server_host)
    cpu0, _ = server_cpu_and_rss(server.pid)
    senders = [Sender(raw, server_host.address, fleet, FLEET_RATE).start()]
    senders += [Sender(generator.raw_ip_socket(), server_host.address, nat, 0).start()
                for nat in nats]
    flooder = flood(generator.raw_ip_socket(), server_host.address, seconds) if with_flood else None
    rss_peak = 0
    answers = {}
    while any(s.thread.is_alive() for s in senders):
        time.sleep(0.05)
        rss_peak = max(rss_peak, server_cpu_and_rss(server.pid)[1])
        _collect(capture, answers)
    if flooder:
        os.waitpid(flooder, 0)
    time.sleep(2)
    _collect(capture, answers)
    lost_in_capture = capture_drops(capture)
    capture.close()
    cpu1, rss = server_cpu_and_rss(server.pid)
    table = metrics(server_host)
    sent = sum(s.sent for s in senders) + (int(FLOOD_RATE * seconds) if with_flood else 0)
    legit = fleet + sum(nats, [])
    unanswered_fleet = sum(1 for _, src, _, _ in fleet if not answers.get(src))
    wrong, sampled = 0, 0
    for _, src, _, bar in rng.sample(fleet, min(500, len(fleet))):
        for payload in answers.get(src, [])[:1]:
            sampled += 1
            want = expected.get(str(bar), expected["default"])
            wrong += payload != want
    elapsed = senders[0].items[-1][0] if senders[0].items else seconds
    return {
        "seconds": seconds,
        "requests_sent": sent,
        "legitimate": len(legit),
        "fleet_unanswered": unanswered_fleet,
        "nat_answered": {f"{NAT_PCS} PCs within {window:g} s": len(answers.get(address, []))
                         for address, window in nat_cafes},
        "flood_answered": len(answers.get(FLOOD_ADDRESS, [])),
        "flood_bytes": sum(len(p) for p in answers.get(FLOOD_ADDRESS, [])),
        # Where unanswered requests went: the server's full receive buffer, or frames that the
        # generator's capture did not keep.
        "server_rcvbuf_drops": udp_rcvbuf_errors(server_host) - server_drops0,
        "capture_drops": lost_in_capture,
        "sample_checked": sampled,
        "sample_wrong": wrong,
        "server_cpu_s": cpu1 - cpu0,
        "cpu_per_1000_requests_ms": (cpu1 - cpu0) / sent * 1e6,
        "cpu_share_of_core": (cpu1 - cpu0) / max(elapsed, 1e-9),
        "rss_bytes": max(rss, rss_peak),
        "fleet_pcs": int(table["orvane_reportsvr_fleet_pcs"]),
    }


def _collect(capture, answers):
    for d in capture.datagrams():
        if d.sport == REPORT_PORT and d.dport == PC_PORT:
            answers.setdefault(d.dst, []).append(d.payload)
    capture._seen.clear()


def measure(server_program, tool, work, seconds, scale_16=False, seed=26):
    """{"budgets": the server's options, "scaled_16": ..., "fill": the fleet table filled,
    "phases": {phase: figures}}."""
    rng = random.Random(seed)
    lists = os.path.join(work, "lists")
    expected = make_lists(lists, tool)
    budgets = budgets_scaled_16(server_program, COMPRESSION) if scale_16 else []
    results = {"budgets": " ".join(budgets) or "the defaults", "scaled_16": scale_16,
               "phases": {}}
    with VirtualLan(subnet="10.77.2") as lan:
        server_host = lan.add_host("server", 1)
        generator = lan.add_host("generator", 2)
        # Jumbo frames on the link, so that every answer is one frame that the capture reads
        # whole (the server's work is the same: the kernel would fragment the larger ones).
        for namespace, link in ((lan._switch, "br0"), (lan._switch, "p0"), (lan._switch, "p1"),
                                (server_host.namespace, "eth0"), (generator.namespace, "eth0")):
            subprocess.run(["ip", "-n", namespace, "link", "set", link, "mtu", "9000"],
                           check=True)
        for prefix in ("10.128.0.0/13", "10.200.0.0/15", "10.202.0.0/16", "10.0.0.0/9"):
            subprocess.run(["ip", "-n", server_host.namespace, "route", "add", prefix, "via",
                            generator.address], check=True)
        server = server_host.start([server_program, "--lists", lists, "--settle-ms", "0",
                                    "--metrics", ":".join(map(str, METRICS)),
                                    "--fleet-slots", str(FLEET_SLOTS), *budgets])
        server_host.wait_for_udp_port(REPORT_PORT, server)
        time.sleep(0.5)
        log(f"chain: filling the fleet table ({FILL_PCS:,} PCs)")
        results["fill"] = fill(generator, server_host, server)
        log(f"chain: {results['fill']}")
        for flood in (False, True):
            name = "with the flood" if flood else "fleet and NAT'd café"
            log(f"chain: {name}, {seconds} s")
            results["phases"][name] = phase(generator, server_host, server, expected, seconds,
                                            flood, rng)
            log(f"chain: {results['phases'][name]}")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=DEFAULT_SECONDS, help="length of each phase")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--server", help="the report server to measure (default: the build's)")
    parser.add_argument("--scale-16", action="store_true",
                        help="the /16 budgets' rates ten times the defaults, as the fleet's")
    parser.add_argument("--json", help="write the figures to this file too")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("bench/chain_scale.py: needs root, for the namespaces")
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    server = args.server or os.path.join(bin_dir, "orvane-reportsvr")
    work = tempfile.mkdtemp(prefix="orvane-chain-")
    try:
        results = measure(server, os.path.join(bin_dir, "orvane-tool"), work, args.seconds,
                          args.scale_16)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    text = json.dumps(results, indent=1)
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
