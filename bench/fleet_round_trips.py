#!/usr/bin/env python3
"""Round trips per second of update requests to the report server with its fleet table on
(--metrics, the default slots) against the same server with the table off (--metrics with
--fleet-slots 0), both on one host of the virtual LAN and asked from another, batches of the two
taken in turn. The rate limits are off in both, since one asker sends them all.

    bench/fleet_round_trips.py BUILD_DIR [REPETITIONS]
"""

import json
import os
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from round_trips import BAR_ID, LIMITS_OFF, full_list, wait_until_served  # noqa: E402
from virtual_lan import VirtualLan  # noqa: E402

ON_PORT, OFF_PORT = 18811, 18812
WINDOWS = {1: 2000, 64: 20000}


def main():
    build = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    bin_dir = os.path.join(build, "bin")
    with tempfile.TemporaryDirectory() as work, VirtualLan(subnet="10.77.1") as lan:
        with open(os.path.join(work, "default.json"), "w") as f:
            json.dump(full_list(), f)
        server = lan.add_host("server", 1)
        client = lan.add_host("client", 2)
        for port, metrics, slots in ((ON_PORT, 9101, "100000"), (OFF_PORT, 9102, "0")):
            process = server.start([os.path.join(bin_dir, "orvane-reportsvr"), "--lists", work,
                                    "--port", str(port), "--metrics", f"127.0.0.1:{metrics}",
                                    "--fleet-slots", slots, *LIMITS_OFF])
            server.wait_for_udp_port(port, process)
            wait_until_served(client, server, os.path.join(bin_dir, "orvane-tool"), port)
        windows = ",".join(f"{w}:{n}" for w, n in WINDOWS.items())
        done = client.run([os.path.join(bin_dir, "orvane-bench-udp"), "rate", str(repetitions),
                           windows, f"{server.address}:{ON_PORT}",
                           f"{server.address}:{OFF_PORT}"], timeout=repetitions * 60 + 30)
        if done.returncode != 0:
            raise SystemExit(f"orvane-bench-udp rate: {done.stderr.strip()}")
    rates = {}  # (window, server) -> [round trips a second]
    for line in done.stdout.splitlines():
        _, window, index, seconds, lost = line.split()
        if int(lost) == 0:
            rates.setdefault((int(window), int(index)), []).append(
                WINDOWS[int(window)] / float(seconds))
    print(f"BarId {BAR_ID}, {repetitions} repetitions, medians (round trips a second):")
    for window in WINDOWS:
        on = statistics.median(rates.get((window, 0), [0]))
        off = statistics.median(rates.get((window, 1), [0]))
        print(f"  window {window:2}: table on {on:9.0f}, off {off:9.0f}, "
              f"on/off {on / off if off else 0:.1%}")


if __name__ == "__main__":
    main()
