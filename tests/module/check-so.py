#!/usr/bin/env python3
"""Inspects a shared object of the Linux module with readelf: the functions and objects it
exports (exactly those named by --export; none by default) and, with --nodelete, that the object
is marked so (the core: its threads run its code after the host's dlclose). Prints each fault
and exits 1 when there is one."""

import argparse
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--export", action="append", default=[], metavar="NAME")
    parser.add_argument("--nodelete", action="store_true")
    parser.add_argument("object")
    args = parser.parse_args()
    try:
        symbols = subprocess.run([args.readelf, "-W", "--dyn-syms", args.object],
                                 capture_output=True, text=True, check=True).stdout
        dynamic = subprocess.run([args.readelf, "-W", "-d", args.object],
                                 capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"{args.object}: cannot be read with {args.readelf}: {error}")
        return 1
    exported = set()
    for line in symbols.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name; defined, global or weak, visible.
        if (len(fields) >= 8 and fields[3] in ("FUNC", "OBJECT") and
                fields[4] in ("GLOBAL", "WEAK") and fields[5] == "DEFAULT" and
                fields[6] != "UND"):
            exported.add(fields[7].split("@")[0])
    faults = []
    if exported != set(args.export):
        faults.append(f"{args.object}: exports {sorted(exported)}, expected {sorted(args.export)}")
    if args.nodelete and not re.search(r"FLAGS_1\)\s+Flags:.*\bNODELETE\b", dynamic):
        faults.append(f"{args.object}: not marked nodelete")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
