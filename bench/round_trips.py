"""Round trips per second of update requests to the report server against a bare UDP echo
server, both on one host of the virtual LAN and asked from another, so that both are reached
through the same namespaces and veth links. Each repetition times one batch of requests per
server and window, in a shuffled order. Used by bench/run (`bench/run --report-server-only`
runs this part alone)."""

import json
import os
import sys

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


def measure(build, work, repetitions):
    """{window: (report server's round trips per second, echo server's, lost)}: the rates by
    repetition, paired; a repetition in which either server lost a request is left out of both,
    and the number of requests lost is given."""
    bin_dir = os.path.join(build, "bin")
    lists = os.path.join(work, "rtt-lists")
    os.makedirs(lists)
    with open(os.path.join(lists, "default.json"), "w") as f:
        json.dump(full_list(), f)
    windows = ",".join(f"{w}:{ROUNDS[w]}" for w in WINDOWS)
    with VirtualLan(subnet="10.77.1") as lan:
        server = lan.add_host("server", 1)
        client = lan.add_host("client", 2)
        report = server.start([os.path.join(bin_dir, "orvane-reportsvr"), "--lists", lists,
                               "--port", str(REPORT_PORT)])
        server.wait_for_udp_port(REPORT_PORT, report)
        check = client.run([os.path.join(bin_dir, "orvane-tool"), "query", "--to",
                            f"{server.address}:{REPORT_PORT}", "--bar-id", str(BAR_ID),
                            "--wait", "2", "--max-answers", "1"], timeout=30)
        answers = [json.loads(line) for line in check.stdout.splitlines()]
        if len(answers) != 1 or len(answers[0].get("packet", {}).get("entries", [])) != 16:
            raise RuntimeError(f"the report server does not answer the 16-entry list: "
                               f"{check.stdout}{check.stderr}")
        # The echo's answers are as long as the report server's, so that the two differ only in
        # the work of the server.
        answer_bytes = answers[0]["packet"]["length"]
        echo = server.start([os.path.join(bin_dir, "orvane-bench-udp"), "echo", str(ECHO_PORT),
                             str(answer_bytes)])
        server.wait_for_udp_port(ECHO_PORT, echo)
        done = client.run([os.path.join(bin_dir, "orvane-bench-udp"), "rate", str(repetitions),
                           windows, f"{server.address}:{REPORT_PORT}",
                           f"{server.address}:{ECHO_PORT}"],
                          timeout=repetitions * 60 + 30)
        if done.returncode != 0:
            raise RuntimeError(f"orvane-bench-udp rate: {done.stderr.strip()}")
    batches = {}  # (window, repetition) -> {server: (seconds, lost)}
    for line in done.stdout.splitlines():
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
                ours.append(ROUNDS[window] / s0)
                anchor.append(ROUNDS[window] / s1)
        results[window] = (ours, anchor, lost)
    return results

