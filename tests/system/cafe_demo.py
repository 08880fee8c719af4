#!/usr/bin/env python3
"""The demo café: two café PCs and a report server on a virtual LAN of network namespaces made
for the run and removed after it. Usage: cafe_demo.py BUILD_DIR"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cafe_scenario  # noqa: E402
from cafe import Programs  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402


def main():
    reason = netns_unavailable()
    if reason:
        print(f"The demo needs network namespaces: {reason}", file=sys.stderr)
        return 1
    programs = Programs.from_build(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="orvane-demo-")
    try:
        with VirtualLan() as lan, cafe_scenario.Timeline() as timeline:
            pcs, _ = cafe_scenario.run(lan, workdir, programs, timeline)
            for pc in pcs:
                pc.close()
        cafe_scenario.print_timeline(timeline)
        print("\nClient starts recorded by the stand-ins:")
        for pc in pcs:
            for launch in pc.launches():
                print(f"  {pc.label}: Lumora.exe {' '.join(launch)}")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("\nEvery namespace and process of the demo has been removed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
