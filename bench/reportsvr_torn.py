#!/usr/bin/env python3
"""Torn lists, measured on a virtual LAN of network namespaces: a writer rewrites a list file in
place in two writes 5 ms apart, over and over, while a PC asks for it 200 times a second. Each
answer is one of the two lists whole, or mixed (the new stamp with some of the old ids, the list
a PC would keep and then refuse the correct one for).

usage: ORVANE_REPORTSVR=build/linux/bin/orvane-reportsvr bench/reportsvr_torn.py [--rewrites N]
           [--settle-ms N]
Needs root (network namespaces); nothing leaves the namespaces it makes.
"""

import argparse
import json
import os
import random
import struct
import sys
import tempfile
import threading
import time

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "system"))
from harness.packets import request_bytes  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402

REPORTSVR = os.environ.get("ORVANE_REPORTSVR", "")
PORT = 18811
# Rate limits off: the PC here asks far more often than any real one.
OFF = ["--address-answers", "0", "--address-bytes", "0", "--network-answers", "0",
       "--network-bytes", "0", "--network16-answers", "0", "--network16-bytes", "0"]


def list_text(second, first_id):
    return json.dumps({"stamp": {"year": 2026, "month": 12, "day": 18, "second": second},
                       "entries": [{"entryId": 1, "pkgIds": list(range(first_id,
                                                                       first_id + 100))}]})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rewrites", type=int, default=60)
    parser.add_argument("--settle-ms", default="1000")
    args = parser.parse_args()
    if reason := netns_unavailable():
        sys.exit(reason)
    versions = [list_text(10, 1000), list_text(20, 2000)]
    with tempfile.TemporaryDirectory() as lists, VirtualLan() as lan:
        os.chmod(lists, 0o755)
        path = os.path.join(lists, "1001.json")
        with open(path, "w") as f:
            f.write(versions[0])
        srv, pc = lan.add_host("srv", 1), lan.add_host("pc", 11)
        server = srv.start([REPORTSVR, "--lists", lists, "--port", PORT, "--settle-ms",
                            args.settle_ms, *OFF, *(["--verbose"] if os.environ.get("VERBOSE") else [])],
                            stderr=open(os.environ.get("VERBOSE", os.devnull), "w"))
        srv.wait_for_udp_port(PORT, server)
        time.sleep(int(args.settle_ms) / 1000 + 0.2)
        sock = pc.udp_socket(port=18181)
        request = request_bytes(1001)
        # The first version served before the writer starts.
        sock.settimeout(2)
        sock.sendto(request, ("10.77.0.1", PORT))
        sock.recvfrom(65536)
        sock.settimeout(0.002)
        done = threading.Event()

        def writer():
            rng = random.Random(1)
            for n in range(args.rewrites):
                text = versions[(n + 1) % 2].encode()
                cut = text.index(b"pkgIds") + 40
                with open(path, "r+b") as f:
                    f.write(text[:cut])
                    f.flush()
                    time.sleep(0.005)
                    f.write(text[cut:])
                time.sleep(rng.choice((0.05, 0.2, 1.5)))
            done.set()

        answers = {}
        thread = threading.Thread(target=writer)
        thread.start()
        asked, start = 0, time.monotonic()
        while not done.is_set():
            if asked < int((time.monotonic() - start) * 200):
                sock.sendto(request, ("10.77.0.1", PORT))
                asked += 1
            try:
                data, _ = sock.recvfrom(65536)
                answers[data] = answers.get(data, 0) + 1
            except TimeoutError:
                pass
        thread.join()
        srv.stop(server)
        counts = {"asked": asked, "answered": sum(answers.values())}
        # A whole list has its own stamp's second with its own ids.
        mixed = 0
        for data, n in answers.items():
            second = struct.unpack(">H", data[32:34])[0]  # the stamp's seconds
            first_id = struct.unpack(">I", data[-400:-396])[0]
            if (second, first_id) not in ((10, 1000), (20, 2000)) or \
                    struct.unpack(">I", data[-4:])[0] != first_id + 99:
                mixed += n
        counts["mixed"] = mixed
        print(json.dumps({"rewrites": args.rewrites, "settle_ms": int(args.settle_ms), **counts}))


if __name__ == "__main__":
    main()
