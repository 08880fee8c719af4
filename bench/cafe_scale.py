#!/usr/bin/python3
"""A large café on one LAN: N café PCs (orvane-host with the Linux module, each in its own
network, PID and mount namespaces with its own client stand-in and catalog) on one bridge, and the
report server on another host of the LAN. The modules run a shortened query cycle
(ORVANE_TEST_REQUERY_MS), so that several cycles pass in a few minutes.

Usage (as root): bench/cafe_scale.py [--pcs 50,150,250] [--cycle-s 30] [--json FILE]

Measured for each N:
- opening: all N modules started within 10 s; datagrams and bytes that the hosts send into the
  bridge (its ports' counters), requests that reach the report server (its log), receive-buffer
  drops of each PC (RcvbufErrors of /proc/net/snmp in its namespace), and the time from each
  PC's start until it holds the list;
- a new list published on the server: the time, in cycles, until every PC holds it, and from
  where each took it (the report server or a peer on the LAN);
- steady state, over whole cycles: LAN bytes and server requests per PC per cycle beside the
  protocol's own bound, (N - 1) answers of the list's size per request; each module's CPU time
  per cycle beside a PC alone on its LAN.

Goals: every PC holds the list within one cycle of its start and a new list within one cycle of
its publication; no PC is left without a list; at most one server request per PC per cycle; a
module's CPU per cycle at N = 250 at most 1.5 times a lone PC's.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from harness.cafe import CafePc, Programs  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from cafe_scenario import BAR_ID, CATALOG, LABELS  # noqa: E402
from idle_cost import _run_ns  # noqa: E402
from round_trips import full_list  # noqa: E402
from virtual_lan import VirtualLan, _inside  # noqa: E402

SERVER_LAST_OCTET = 1
REPORT_PORT = 18811
CPU_GOAL = 1.5
STEADY_CYCLES = 3
ASKED = "asked the LAN for a newer list"
CAME_FROM = "the list came from the "
REFUSED = "not answering "


def log(text):
    print(text, file=sys.stderr, flush=True)


class Pc:
    """One café PC of the run and what its trace has said so far."""

    def __init__(self, cafe_pc):
        self.cafe = cafe_pc
        self.started = None
        self.taken = []  # (monotonic time, "LAN" or "report server")
        self.asked = []  # monotonic times of the query cycles' broadcasts
        self.refused = 0  # peers' requests left unanswered by its answer budgets
        self._offset = 0
        self._pending = ""

    def follow(self):
        with open(self.cafe.trace_file, "rb") as f:
            f.seek(self._offset)
            data = f.read()
        self._offset += len(data)
        text = self._pending + data.decode("utf-8", "replace")
        lines = text.split("\n")
        self._pending = lines.pop()
        now = time.monotonic()
        for line in lines:
            if ASKED in line:
                self.asked.append(now)
            if REFUSED in line:
                self.refused += 1
            at = line.find(CAME_FROM)
            if at >= 0:
                self.taken.append((now, line[at + len(CAME_FROM):].strip()))

    def cycles_until(self, since, taken):
        """How many of its query cycles the PC started after `since` up to taking the list it
        took at `taken`: 1 when its first cycle since then brought it, 0 when the cycle running
        at `since` did."""
        return sum(1 for t in self.asked if since < t <= taken)

    def host_pid(self):
        return CafePc._children(self.cafe.module_host.pid)[0]

    def rcvbuf_errors(self):
        with _inside(self.cafe.host.namespace), open("/proc/thread-self/net/snmp") as f:
            rows = [line.split() for line in f if line.startswith("Udp:")]
        return int(rows[1][rows[0].index("RcvbufErrors")])


def bridge_counters(lan):
    """(datagrams, bytes) that the hosts have sent into the bridge, and the same from the report
    server's port alone."""
    done = subprocess.run(["ip", "-n", lan._switch, "-s", "-j", "link", "show"],
                          capture_output=True, text=True, check=True)
    total, server = [0, 0], [0, 0]
    for link in json.loads(done.stdout):
        name = link["ifname"]
        if not name.startswith("p"):
            continue
        rx = link["stats64"]["rx"]
        total[0] += rx["packets"]
        total[1] += rx["bytes"]
        if name == "p0":
            server = [rx["packets"], rx["bytes"]]
    return total, server


def server_requests(path):
    with open(path, errors="replace") as f:
        return sum(1 for line in f if " bar " in line)


def write_list(path, stamp):
    listing = full_list()
    listing["stamp"] = stamp
    for entry in listing["entries"]:
        entry["stamp"] = stamp
    # Renamed into place, so the server never reads half of it.
    with open(path + ".tmp", "w") as f:
        json.dump(listing, f)
    os.rename(path + ".tmp", path)
    return len(json.dumps(listing))


def answer_bytes(programs, path):
    done = subprocess.run([programs.tool, "packet", "encode"], stdin=open(path, "rb"),
                          capture_output=True, check=True)
    return len(done.stdout)


def follow_all(pcs):
    for pc in pcs:
        pc.follow()


def wait_all(pcs, count, timeout):
    """Waits until every PC has taken `count` lists; False when the time ran out."""
    def done():
        follow_all(pcs)
        return all(len(pc.taken) >= count for pc in pcs)
    return wait_for(done, timeout)


def measure(programs, work, n, cycle_s, steady=True, slack_s=30):
    """The figures of one café of n PCs; without `steady`, only the opening and a new list.
    Each wait for the PCs gives up after three cycles and `slack_s`."""
    cycle_ms = int(cycle_s * 1000)
    work = os.path.join(work, f"cafe-{n}")
    lists = os.path.join(work, "lists")
    os.makedirs(lists)
    default = os.path.join(lists, "default.json")
    write_list(default, {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20})
    size = answer_bytes(programs, default)
    server_log = os.path.join(work, "server.log")
    figures = {"pcs": n, "cycle_s": cycle_s, "list_bytes": size}
    with VirtualLan() as lan:
        server_host = lan.add_host("server", SERVER_LAST_OCTET)
        server = server_host.start([programs.reportsvr, "--lists", lists, "--verbose",
                                    "--log", server_log])
        server_host.wait_for_udp_port(REPORT_PORT, server)
        log(f"café of {n}: making the PCs")
        pcs = []
        for i in range(n):
            cafe_pc = CafePc(lan.add_host(f"pc{i}", 2 + i), work, programs, version="8.0.0.12",
                             catalog=CATALOG, labels=LABELS,
                             report_server=f"{server_host.address}:{REPORT_PORT}",
                             bar_id=BAR_ID)
            cafe_pc.env["ORVANE_TEST_REQUERY_MS"] = str(cycle_ms)
            pcs.append(Pc(cafe_pc))
        for pc in pcs:
            pc.cafe.start_client()
        # The server serves a list once it has been left alone for its settle time.
        time.sleep(1.5)
        log(f"café of {n}: opening")
        (datagrams0, bytes0), _ = bridge_counters(lan)
        requests0 = server_requests(server_log)
        # Started one after another: within 10 s for every N measured.
        first = time.monotonic()
        for pc in pcs:
            pc.started = time.monotonic()
            pc.cafe.load_module()
        figures["start_spread_s"] = time.monotonic() - first
        all_hold = wait_all(pcs, 1, 3 * cycle_s + slack_s)
        # The opening ends when the last PC's first cycle has ended: broadcast, 5 s, server.
        time.sleep(max(0.0, max(pc.started for pc in pcs) + 6 - time.monotonic()))
        follow_all(pcs)
        (datagrams1, bytes1), _ = bridge_counters(lan)
        held = [pc.taken[0][0] - pc.started for pc in pcs if pc.taken]
        figures["opening"] = {
            "all_hold": all_hold,
            "without_list": sum(1 for pc in pcs if not pc.taken),
            "datagrams": datagrams1 - datagrams0,
            "bytes": bytes1 - bytes0,
            "server_requests": server_requests(server_log) - requests0,
            "rcvbuf_errors": [pc.rcvbuf_errors() for pc in pcs],
            "hold_after_s": sorted(held),
            "hold_in_cycle": max((pc.cycles_until(pc.started, pc.taken[0][0]) for pc in pcs
                                  if pc.taken), default=None),
            "from": _sources(pc.taken[0][1] for pc in pcs if pc.taken),
        }
        log(f"café of {n}: opening {figures['opening']['datagrams']} datagrams, "
            f"{max(held) if held else None} s until the last PC held the list")
        # A new list: every PC must take it within one cycle of its publication.
        published = time.monotonic()
        write_list(default, {"year": 2026, "month": 12, "dayOfWeek": 5, "day": 18, "hour": 9})
        all_new = wait_all(pcs, 2, 3 * cycle_s + slack_s)
        new = [pc.taken[1][0] - published for pc in pcs if len(pc.taken) > 1]
        figures["publish"] = {
            "all_hold": all_new,
            "without_new": sum(1 for pc in pcs if len(pc.taken) < 2),
            "last_s": max(new) if new else None,
            "cycles": (max(new) / cycle_s) if new else None,
            "in_cycle": max((pc.cycles_until(published, pc.taken[1][0]) for pc in pcs
                             if len(pc.taken) > 1), default=None),
            "from": _sources(pc.taken[1][1] for pc in pcs if len(pc.taken) > 1),
        }
        log(f"café of {n}: new list everywhere after {figures['publish']['last_s']} s")
        figures["server_requests_by_pc"] = _requests_by_source(server_log)
        figures["run_s"] = time.monotonic() - first
        if not steady:
            for pc in pcs:
                pc.cafe.close()
            return figures
        # Steady state: whole cycles after every PC holds the newest list.
        time.sleep(cycle_s / 2)
        follow_all(pcs)
        asked0 = sum(len(pc.asked) for pc in pcs)
        (d0, b0), (_, sb0) = bridge_counters(lan)
        r0 = server_requests(server_log)
        cpu0 = [_run_ns(pc.host_pid()) for pc in pcs]
        drops0 = sum(pc.rcvbuf_errors() for pc in pcs)
        refused0 = sum(pc.refused for pc in pcs)
        time.sleep(STEADY_CYCLES * cycle_s)
        (d1, b1), (_, sb1) = bridge_counters(lan)
        follow_all(pcs)
        # The cycles the PCs ran meanwhile, counted by their broadcasts: a cycle lasts its
        # interval, the 5 s wait for answers and up to a timer period more.
        cycles = (sum(len(pc.asked) for pc in pcs) - asked0) / n
        cpu = [(_run_ns(pc.host_pid()) - c) / 1e9 / cycles for pc, c in zip(pcs, cpu0)]
        figures["steady"] = {
            "cycles_per_pc": cycles,
            "datagrams_per_pc_cycle": (d1 - d0) / n / cycles,
            "bytes_per_pc_cycle": (b1 - b0) / n / cycles,
            # What the PCs send, the server's answers left out, beside the protocol's bound:
            # (N - 1) answers of the list's size (in Ethernet frames) to each PC's request.
            "pc_bytes_per_pc_cycle": ((b1 - b0) - (sb1 - sb0)) / n / cycles,
            "bound_bytes_per_pc_cycle": (n - 1) * (size + 42),
            "server_requests_per_pc_cycle": (server_requests(server_log) - r0) / n / cycles,
            "rcvbuf_errors_per_pc_cycle": (sum(pc.rcvbuf_errors() for pc in pcs) - drops0)
            / n / cycles,
            # Requests of peers that a PC's answer budgets (per source, and for all sources
            # together) left unanswered.
            "refused_per_pc_cycle": (sum(pc.refused for pc in pcs) - refused0) / n / cycles,
            "cpu_s_per_cycle": statistics.median(cpu),
            "cpu_s_per_cycle_max": max(cpu),
        }
        log(f"café of {n}: steady {figures['steady']}")
        for pc in pcs:
            pc.cafe.close()
    return figures


def add_cpu_ratios(figures, lone):
    """The module's CPU per cycle against a lone PC's: at the shortened cycle as measured, and
    for an hourly cycle, where the work that does not depend on the LAN (the scans every 5 s)
    grows with the cycle's length while the LAN's work per cycle stays what it was."""
    ours, alone = figures["steady"]["cpu_s_per_cycle"], lone["steady"]["cpu_s_per_cycle"]
    figures["cpu_ratio"] = ours / alone
    hour = alone * 3600 / lone["cycle_s"]
    figures["cpu_ratio_hourly"] = (hour + ours - alone) / hour


def _requests_by_source(path):
    counts = {}
    with open(path, errors="replace") as f:
        for line in f:
            if " bar " in line:
                source = line.split(" bar ")[0].split()[-1].split(":")[0]
                counts[source] = counts.get(source, 0) + 1
    return counts


def _sources(names):
    counts = {}
    for name in names:
        counts[name] = counts.get(name, 0) + 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pcs", default="50,150,250", help="the café sizes, comma-separated")
    parser.add_argument("--cycle-s", type=float, default=30, help="the shortened query cycle")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--json", help="write the figures to this file too")
    parser.add_argument("--lone", help="the lone PC's figures from an earlier --json, not measured "
                        "again")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("bench/cafe_scale.py: needs root, for the namespaces")
    programs = Programs.from_build(args.build)
    work = tempfile.mkdtemp(prefix="orvane-cafe-scale-")
    results = []
    try:
        if args.lone:
            with open(args.lone) as f:
                lone = json.load(f)["lone"]
        else:
            lone = measure(programs, work, 1, args.cycle_s)
        for n in (int(x) for x in args.pcs.split(",")):
            figures = measure(programs, work, n, args.cycle_s)
            add_cpu_ratios(figures, lone)
            results.append(figures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report = {"lone": lone, "cafes": results}
    text = json.dumps(report, indent=1)
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
