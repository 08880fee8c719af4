#!/usr/bin/env python3
"""The report server as an amplifier, measured on a virtual LAN of network namespaces.

A flooder sends update requests whose source is forged to be a victim's address; the server
answers each with the largest list it can hold (16 entries, 8192 bytes). Measured twice, with the
rate limits off and with their defaults: the bytes that reach the victim for the bytes the
flooder sent, and the answers a legitimate PC asking 100 times a second gets during the flood,
against those that another such PC gets without one. The PCs ask from another /24 than the
victim's (the server has an address there too): the flood spends the budget of the victim's /24,
which is the point of that budget.

usage: ORVANE_REPORTSVR=build/linux/bin/orvane-reportsvr bench/reportsvr_amplification.py
           [--seconds N] [--rate REQUESTS_PER_SECOND]
Needs root (network namespaces); nothing leaves the namespaces it makes.
"""

import argparse
import json
import os
import socket
import sys
import tempfile
import time

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "system"))
from harness.packets import request_bytes  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable, udp_in_ip  # noqa: E402

REPORTSVR = os.environ.get("ORVANE_REPORTSVR", "")
PORT = 18811
SERVER = "10.77.0.1"
VICTIM = "10.77.0.30"
VICTIM_PORT = 40000
OFF = ["--address-answers", "0", "--address-bytes", "0", "--network-answers", "0",
       "--network-bytes", "0", "--network16-answers", "0", "--network16-bytes", "0"]


def largest_list():
    """16 entries, 1911 ids in all: an answer of exactly 8192 bytes."""
    counts = [120] * 15 + [1911 - 120 * 15]
    entries, first = [], 1
    for i, n in enumerate(counts):
        entries.append({"entryId": i + 1, "pkgIds": list(range(first, first + n))})
        first += n
    return {"minRunSeconds": 60, "stamp": {"year": 2026, "month": 12, "day": 18},
            "entries": entries}


def rx_bytes(host):
    stats = json.loads(host.run(["ip", "-s", "-j", "link", "show", "eth0"]).stdout)
    return stats[0]["stats64"]["rx"]["bytes"]


def flood(raw, rate, seconds):
    """In a child process, so that the legitimate PC's loop is not slowed by it. The number of
    requests sent."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        sent, ident = 0, 0
        start = time.monotonic()
        payload = request_bytes(5)
        while (now := time.monotonic()) - start < seconds:
            due = int((now - start) * rate)
            while sent < due:
                ident = (ident + 1) & 0xFFFF
                raw.sendto(udp_in_ip(VICTIM, VICTIM_PORT, SERVER, PORT, payload, ident), (SERVER, 0))
                sent += 1
            time.sleep(0.0005)
        os.write(write_end, str(sent).encode())
        os._exit(0)
    os.close(write_end)
    return pid, read_end


def legit(sock, seconds, per_second=100, server="10.78.0.1"):
    """Asks `per_second` times a second; the answers received."""
    sock.settimeout(0.001)
    answers, asked = 0, 0
    start = time.monotonic()
    while (now := time.monotonic()) - start < seconds:
        if asked < int((now - start) * per_second):
            sock.sendto(request_bytes(1001), (server, PORT))
            asked += 1
        try:
            while True:
                sock.recvfrom(65536)
                answers += 1
        except (TimeoutError, BlockingIOError):
            pass
    return asked, answers


def metrics(host):
    done = host.run(["python3", "-c", "import urllib.request; print(urllib.request.urlopen("
                     "'http://127.0.0.1:9811/metrics').read().decode())"])
    return {k: float(v) for k, v in (line.rsplit(" ", 1) for line in done.stdout.splitlines()
                                     if line and not line.startswith("#"))}


def measure(lan, hosts, lists, limits, rate, seconds):
    srv, flooder, victim, pc_quiet, pc_flood = hosts
    log = tempfile.TemporaryFile()
    server = srv.start([REPORTSVR, "--lists", lists, "--port", PORT, "--metrics",
                        "127.0.0.1:9811", *limits], stderr=log)
    srv.wait_for_udp_port(PORT, server)
    time.sleep(1.2)  # the lists settle
    sink = victim.udp_socket(port=VICTIM_PORT)
    sink.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 16)
    quiet_asker = pc_quiet.udp_socket(port=18181)
    asker = pc_flood.udp_socket(port=18181)
    quiet = legit(quiet_asker, seconds)
    raw = flooder.raw_ip_socket()
    before = rx_bytes(victim)
    pid, result = flood(raw, rate, seconds)
    during = legit(asker, seconds)
    os.waitpid(pid, 0)
    sent = int(os.read(result, 64))
    os.close(result)
    time.sleep(0.5)
    received = rx_bytes(victim) - before
    counters = metrics(srv)
    srv.stop(server)
    for s in (sink, quiet_asker, asker, raw):
        s.close()
    request_ip_bytes = 20 + 8 + 32
    return {
        "requests_sent": sent,
        "request_rate": round(sent / seconds),
        "flooder_bytes_per_s": round(sent * request_ip_bytes / seconds),
        "victim_bytes_per_s": round(received / seconds),
        "amplification_ip_bytes": round(received / max(sent * request_ip_bytes, 1), 1),
        "answers": int(counters["orvane_reportsvr_answers_total"]),
        "rate_limited": int(counters["orvane_reportsvr_rate_limited_total"]),
        "legit_answers_quiet": f"{quiet[1]} of {quiet[0]}",
        "legit_answers_flood": f"{during[1]} of {during[0]}",
        "legit_ratio": round(during[1] / max(quiet[1], 1), 3),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rate", type=int, default=20000)
    args = parser.parse_args()
    if reason := netns_unavailable():
        sys.exit(reason)
    if not os.access(REPORTSVR, os.X_OK):
        sys.exit("ORVANE_REPORTSVR must name the built orvane-reportsvr")
    with tempfile.TemporaryDirectory() as lists, VirtualLan() as lan:
        os.chmod(lists, 0o755)
        for name in ("default.json", "1001.json"):
            with open(os.path.join(lists, name), "w") as f:
                json.dump(largest_list(), f)
        srv = lan.add_host("srv", 1)
        srv.run(["ip", "addr", "add", "10.78.0.1/24", "dev", "eth0"], check=True)
        hosts = (srv, lan.add_host("flooder", 20), lan.add_host("victim", 30))
        for name, limits in (("limits off", OFF), ("default limits", [])):
            # Fresh PCs for each run, so that no budget carries over.
            octet = 11 if limits else 21
            pcs = (lan.add_host(f"pcq{octet}", octet, subnet="10.78.0"),
                   lan.add_host(f"pcf{octet}", octet + 1, subnet="10.78.0"))
            print(name, json.dumps(measure(lan, hosts + pcs, lists, limits, args.rate,
                                           args.seconds)))


if __name__ == "__main__":
    main()
