"""Round trips of update requests to the report server against a bare UDP echo server, both on
one host of the virtual LAN and asked in turn from another, so that each pair of round trips
crosses the same namespaces and veth links a moment apart. Used by bench/run."""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))

from cafe_scenario import LIST  # noqa: E402
from virtual_lan import VirtualLan  # noqa: E402

REPORT_PORT = 18811
ECHO_PORT = 18812


def measure(build, work, count):
    """(report server's round trips, echo server's round trips), seconds, paired by round; a
    round in which either got no answer is left out, and the number of such rounds is given."""
    bin_dir = os.path.join(build, "bin")
    lists = os.path.join(work, "rtt-lists")
    os.makedirs(lists)
    with open(os.path.join(lists, "default.json"), "w") as f:
        json.dump(LIST, f)
    with VirtualLan(subnet="10.77.1") as lan:
        server = lan.add_host("server", 1)
        client = lan.add_host("client", 2)
        report = server.start([os.path.join(bin_dir, "orvane-reportsvr"), "--lists", lists,
                               "--port", str(REPORT_PORT)])
        echo = server.start([os.path.join(bin_dir, "orvane-bench-udp"), "echo", str(ECHO_PORT)])
        server.wait_for_udp_port(REPORT_PORT, report)
        server.wait_for_udp_port(ECHO_PORT, echo)
        done = client.run([os.path.join(bin_dir, "orvane-bench-udp"), "ping", str(count),
                           f"{server.address}:{REPORT_PORT}", f"{server.address}:{ECHO_PORT}"],
                          timeout=count * 2 + 30)
        if done.returncode != 0:
            raise RuntimeError(f"orvane-bench-udp ping: {done.stderr.strip()}")
    ours, anchor, lost = [], [], 0
    for line in done.stdout.splitlines():
        a, b = (int(v) for v in line.split())
        if a < 0 or b < 0:
            lost += 1
            continue
        ours.append(a / 1e9)
        anchor.append(b / 1e9)
    return ours, anchor, lost
