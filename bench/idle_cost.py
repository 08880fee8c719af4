"""The idle cost of a running module: orvane-host with the module on a café PC of the virtual
LAN (its own network, PID and mount namespaces), among a crowd of idle processes, with the
module's timers at their real periods. Used by bench/run.

The CPU figure of each window comes from the run time the kernel keeps per thread in
/proc/PID/task/TID/schedstat (nanoseconds); /proc/PID/stat counts only in clock ticks, too
coarse for windows of a few scans, and gives the check over the whole measurement.
"""

import json
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))

from harness.cafe import CafePc, Programs  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from cafe_scenario import BAR_ID, CATALOG, LABELS, LIST, SERVER_ADDRESS  # noqa: E402
from virtual_lan import VirtualLan  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Besides the crowd, a PC runs its first process (a shell), the shell's `sleep 1`, the café
# client and the module's host.
PC_OWN_PROCESSES = 4


def _cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime, fields 14 and 15 of the line, 12 and 13 after the command name.
    return int(fields[11]) + int(fields[12])


def _run_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def _memory(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(rest.split()[0]) * 1024
    return values["VmRSS"], values["RssAnon"]


def _processes_in(pc):
    done = pc.run(["ls", "/proc"])
    # Less the `ls` itself.
    return sum(1 for name in done.stdout.split() if name.isdigit()) - 1


def measure(build, work, links, counts, windows, window_seconds, log):
    """{count: {"cpu": [CPU s/hour per window], "cpu_stat": CPU s/hour over all windows,
    "rss": [bytes], "anon": [bytes], "processes": N}}"""
    programs = Programs.from_build(build)
    results = {}
    with VirtualLan() as lan:
        lists = os.path.join(work, "lists")
        os.makedirs(lists)
        with open(os.path.join(lists, "default.json"), "w") as f:
            json.dump(LIST, f)
        server_host = lan.add_host("server", 1)
        server = server_host.start([programs.reportsvr, "--lists", lists])
        server_host.wait_for_udp_port(18811, server)
        for i, count in enumerate(counts):
            pc = CafePc(lan.add_host(f"pc{i + 1}", 11 + i), work, programs, version="8.0.0.12",
                        catalog=CATALOG, labels=LABELS,
                        report_server=f"{SERVER_ADDRESS}:18811", bar_id=BAR_ID)
            try:
                pc.start_client()
                pc.start([sys.executable, os.path.join(ROOT, "bench", "process_crowd.py"),
                          "--total", str(count - PC_OWN_PROCESSES), "--links", links, "--",
                          "sleep", "infinity"])
                if not wait_for(lambda: _processes_in(pc) >= count - PC_OWN_PROCESSES, 60):
                    raise RuntimeError(f"the crowd of {count} processes did not start")
                pc.load_module()
                if not pc.wait_for_trace("start done", 30) or not pc.wait_for_trace(
                        "watch list rebuilt", 30):
                    raise RuntimeError(f"the module did not start:\n{pc.trace()}")
                host_pid = CafePc._children(pc.module_host.pid)[0]
                seen = _processes_in(pc)
                log(f"idle cost: {seen} processes, module host {host_pid}, "
                    f"{windows} windows of {window_seconds} s")
                # A first window that no measurement uses: the start-up's work is done by then.
                time.sleep(window_seconds)
                cpu, rss, anon = [], [], []
                ticks0, ns, t = _cpu_ticks(host_pid), _run_ns(host_pid), time.monotonic()
                start = t
                for _ in range(windows):
                    time.sleep(window_seconds)
                    ns1, t1 = _run_ns(host_pid), time.monotonic()
                    cpu.append((ns1 - ns) / 1e9 / (t1 - t) * 3600)
                    resident, anonymous = _memory(host_pid)
                    rss.append(resident)
                    anon.append(anonymous)
                    ns, t = ns1, t1
                stat = (_cpu_ticks(host_pid) - ticks0) / CLOCK_TICKS / (t - start) * 3600
                results[count] = {"cpu": cpu, "cpu_stat": stat, "rss": rss, "anon": anon,
                                  "processes": seen}
            finally:
                pc.close()
    return results
