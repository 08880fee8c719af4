"""Round trips per second of update requests to the report server against a bare UDP echo
server, both on one host of the virtual LAN and asked from another, so that both are reached
through the same namespaces and veth links. Each repetition times one batch of requests per
server and window, in a shuffled order. The server is measured twice, each time against the same
echo: with its rate limits off (the cost of an answer), and with its default limits asked by a
fleet of sources in as many /24 networks (what a chain's PCs meet). Used by bench/run
(`bench/run --report-server-only` runs this part alone)."""

import ipaddress
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))

from virtual_lan import VirtualLan  # noqa: E402

REPORT_PORT = 18811
ECHO_PORT = 18812
BAR_ID = 1001  # the BarId that orvane-bench-udp asks for; the server answers it from default.json
# Requests in flight: one at a time, and a window as a busy café's agents make it.
WINDOWS = (1, 64)
# Rounds per batch for each window: a few tenths of a second each at the echo server's pace.
ROUNDS = {1: 2000, 64: 20000}


def full_list():
    """The biggest list an agent takes: 16 entries of 16 package ids."""
    stamp = {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20}
    return {"cmd": 16, "minRunSeconds": 600, "stamp": stamp,
            "entries": [{"entryId": e + 1, "labelId": 7, "classId": 3, "stamp": stamp,
                         "pkgIds": [1000 + 16 * e + i for i in range(16)]}
                        for e in range(16)]}


# The report server as it is measured: with every budget of its rate limiter off, the cost of
# an answer; and with its default budgets, asked by a fleet of PCs in as many /24 networks, each
# of which stays within its budgets over a whole run: at most a few dozen requests per source and
# about a thousand per /16 (a /16 is answered 2,048 times at once, then 24 times a second), so
# that mode's batches are a tenth as long. A request over a budget would get no answer and cost
# its batch the second the asker waits for it.
LIMITS_OFF = ["--address-answers", "0", "--address-bytes", "0", "--network-answers", "0",
              "--network-bytes", "0", "--network16-answers", "0", "--network16-bytes", "0"]
FLEET_FIRST, FLEET_SOURCES = "10.128.0.1", 16384  # 10.128.0.1, 10.128.1.1, ... 10.191.255.1
FLEET_ROUTE = "10.128.0.0/10"
# (mode, the server's options, asked from the fleet, share of the batches' rounds)
MODES = (("limits off, one source", LIMITS_OFF, False, 1),
         (f"default limits, {FLEET_SOURCES:,} sources", [], True, 0.1))
# How long a freshly written list may take to be served: the server's settle time, and a busy
# machine.
SERVED_WITHIN_S = 30


def wait_until_served(client, server, tool, port=REPORT_PORT):
    """The answer to one request, once the server serves the list it was given (it serves a
    list only after the file has been left alone for its settle time)."""
    deadline = time.monotonic() + SERVED_WITHIN_S
    while True:
        check = client.run([tool, "query", "--to", f"{server.address}:{port}",
                            "--bar-id", str(BAR_ID), "--wait", "1", "--max-answers", "1"],
                           timeout=30)
        answers = [json.loads(line) for line in check.stdout.splitlines()]
        if len(answers) == 1 and len(answers[0].get("packet", {}).get("entries", [])) == 16:
            return answers[0]
        if time.monotonic() > deadline:
            raise RuntimeError(f"the report server does not answer the 16-entry list within "
                               f"{SERVED_WITHIN_S} s: {check.stdout}{check.stderr}")


def add_fleet(server, client):
    """Gives the client host the fleet's source addresses, and the server a route to them."""
    lines = "".join(f"address add {_fleet_address(i)}/32 dev eth0\n"
                    for i in range(FLEET_SOURCES))
    done = subprocess.run(["ip", "-n", client.namespace, "-batch", "-"], input=lines,
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"ip -batch: {done.stderr.strip()}")
    subprocess.run(["ip", "-n", server.namespace, "route", "add", FLEET_ROUTE, "via",
                    client.address], check=True)


def _fleet_address(i):
    first = int(ipaddress.IPv4Address(FLEET_FIRST))
    return str(ipaddress.IPv4Address(first + (i << 8)))


def measure(build, work, repetitions, rounds_scale=1):
    """{mode: {window: (report server's round trips per second, echo server's, lost)}}: the
    rates by repetition, paired; a repetition in which either server lost a request is left out
    of both, and the number of requests lost is given."""
    bin_dir = os.path.join(build, "bin")
    lists = os.path.join(work, "rtt-lists")
    os.makedirs(lists)
    with open(os.path.join(lists, "default.json"), "w") as f:
        json.dump(full_list(), f)
    results = {}
    with VirtualLan(subnet="10.77.1") as lan:
        server = lan.add_host("server", 1)
        client = lan.add_host("client", 2)
        add_fleet(server, client)
        for mode, limits, fleet, share in MODES:
            rounds = {w: max(1, int(ROUNDS[w] * rounds_scale * share)) for w in WINDOWS}
            windows = ",".join(f"{w}:{rounds[w]}" for w in WINDOWS)
            report = server.start([os.path.join(bin_dir, "orvane-reportsvr"), "--lists", lists,
                                   "--port", str(REPORT_PORT), *limits])
            server.wait_for_udp_port(REPORT_PORT, report)
            answer = wait_until_served(client, server, os.path.join(bin_dir, "orvane-tool"))
            # The echo's answers are as long as the report server's, so that the two differ
            # only in the work of the server.
            echo = server.start([os.path.join(bin_dir, "orvane-bench-udp"), "echo",
                                 str(ECHO_PORT), str(answer["packet"]["length"])])
            server.wait_for_udp_port(ECHO_PORT, echo)
            sources = ["--sources", f"{FLEET_FIRST}/{FLEET_SOURCES}"] if fleet else []
            done = client.run([os.path.join(bin_dir, "orvane-bench-udp"), "rate",
                               str(repetitions), windows, *sources,
                               f"{server.address}:{REPORT_PORT}", f"{server.address}:{ECHO_PORT}"],
                              timeout=repetitions * 60 + 30)
            server.stop(report)
            server.stop(echo)
            if done.returncode != 0:
                raise RuntimeError(f"orvane-bench-udp rate: {done.stderr.strip()}")
            results[mode] = _pair(done.stdout, repetitions, rounds)
    return results


def _pair(output, repetitions, rounds):
    batches = {}  # (window, repetition) -> {server: (seconds, lost)}
    for line in output.splitlines():
        rep, window, server_index, seconds, lost = line.split()
        batches.setdefault((int(window), int(rep)), {})[int(server_index)] = (
            float(seconds), int(lost))
    results = {}
    for window in WINDOWS:
        ours, anchor, lost = [], [], 0
        for rep in range(repetitions):
            (s0, l0), (s1, l1) = batches[(window, rep)][0], batches[(window, rep)][1]
            lost += l0 + l1
            if l0 == 0 and l1 == 0:
                ours.append(rounds[window] / s0)
                anchor.append(rounds[window] / s1)
        results[window] = (ours, anchor, lost)
    return results
