#!/usr/bin/env python3
"""The demo café: two café PCs and a report server on a virtual LAN of network namespaces made
for the run and removed after it. Usage: cafe_demo.py BUILD_DIR [--pcap FILE]

With --pcap, every frame on the LAN's bridge goes into FILE (pcap), to open in Wireshark with the
dissector of tools/wireshark."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cafe_scenario  # noqa: E402
from harness.cafe import Programs  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402


DISSECTOR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                         "tools", "wireshark", "orvane.lua"))


def arguments():
    parser = argparse.ArgumentParser(description="Runs the demo café on a virtual LAN.")
    parser.add_argument("build", help="the build folder (build/linux)")
    parser.add_argument("--pcap", metavar="FILE",
                        help="write every frame on the LAN into FILE (pcap format)")
    return parser.parse_args()


def main():
    args = arguments()
    reason = netns_unavailable()
    if reason:
        print(f"The demo needs network namespaces: {reason}", file=sys.stderr)
        return 1
    pcap = os.path.abspath(args.pcap) if args.pcap else None
    if pcap:
        if shutil.which("dumpcap") is None:
            print("--pcap needs dumpcap: install it with scripts/install-deps demo",
                  file=sys.stderr)
            return 1
        if not os.path.isdir(os.path.dirname(pcap)):
            print(f"--pcap {args.pcap}: the folder {os.path.dirname(pcap)} does not exist",
                  file=sys.stderr)
            return 1
    programs = Programs.from_build(args.build)
    workdir = tempfile.mkdtemp(prefix="orvane-demo-")
    try:
        with VirtualLan() as lan, cafe_scenario.Timeline() as timeline:
            recording = lan.record(pcap) if pcap else None
            pcs, _ = cafe_scenario.run(lan, workdir, programs, timeline)
            for pc in pcs:
                pc.close()
            if recording:
                recording.stop()
                # The demo runs as root; the capture belongs to whoever called sudo.
                if "SUDO_UID" in os.environ and "SUDO_GID" in os.environ:
                    os.chown(pcap, int(os.environ["SUDO_UID"]), int(os.environ["SUDO_GID"]))
        cafe_scenario.print_timeline(timeline)
        print("\nClient starts recorded by the stand-ins:")
        for pc in pcs:
            for launch in pc.launches():
                print(f"  {pc.label}: Lumora.exe {' '.join(launch)}")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("\nEvery namespace and process of the demo has been removed.")
    if pcap:
        print(f"\nThe LAN's traffic is in {pcap}. Open it with the dissector:\n"
              f"  wireshark -X lua_script:{DISSECTOR} {pcap}\n"
              f"  tshark -X lua_script:{DISSECTOR} -r {pcap} -Y orvane -O orvane")
    return 0


if __name__ == "__main__":
    sys.exit(main())
