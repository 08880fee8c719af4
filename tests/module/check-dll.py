#!/usr/bin/env python3
"""Checks a built module DLL with the toolchain's objdump: a PE DLL of the expected format that
exports exactly the functions named (none by default) and imports only DLLs that every Windows
client has, so that it loads on a bare system without the compiler's runtime DLLs beside it, and
none of the functions that no image of the module may call (TerminateThread: a thread ended by
force can leave any lock of the process taken).

Usage: check-dll.py [--objdump PROGRAM] [--format pei-i386|pei-x86-64] [--export NAME]... DLL
Prints each problem it finds and exits with 1 if there is any.
"""

import argparse
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll",
    "user32.dll",
    "advapi32.dll",
    "winmm.dll",
    "ws2_32.dll",
    "iphlpapi.dll",
    "version.dll",
    "msvcrt.dll",
    "ucrtbase.dll",
    "ntdll.dll",
}
FORBIDDEN_IMPORTS = {"TerminateThread"}
UCRT_API_SET = re.compile(r"api-ms-win-crt-[a-z0-9-]+\.dll")
IMAGE_FILE_DLL = 0x2000


def is_system_dll(name):
    name = name.lower()
    return name in SYSTEM_DLLS or UCRT_API_SET.fullmatch(name) is not None


def directory_entries(dump):
    """The data directory as {name: size}, e.g. {"Export Directory": 0x39}."""
    entries = {}
    for size, name in re.findall(r"^Entry [0-9a-f] [0-9a-f]+ ([0-9a-f]+) ([^\[\n]+?)\s*(?:\[|$)",
                                 dump, re.M):
        entries[name] = int(size, 16)
    return entries


def export_counts(dump):
    """The numbers of entries of the export address table and of the name table."""
    address = re.search(r"^\s*Export Address Table\s+([0-9a-f]+)$", dump, re.M)
    names = re.search(r"^\s*\[Name Pointer/Ordinal\] Table\s+([0-9a-f]+)$", dump, re.M)
    if not address or not names:
        return None
    return int(address.group(1), 16), int(names.group(1), 16)


def exported_names(dump):
    """The names of the export table's name pointer table."""
    table = re.search(r"^\[Ordinal/Name Pointer\] Table\n((?:\s+\[\s*\d+\] \S+\n?)*)", dump, re.M)
    return re.findall(r"\] (\S+)", table.group(1)) if table else []


def imported_functions(dump):
    """The names of the functions imported by name, from every DLL."""
    return re.findall(r"^\s+[0-9a-f]+\s+[0-9a-f]+\s+(\w+)$", dump, re.M)


def problems(dump, expected_format, exports=()):
    found = []
    fmt = re.search(r"file format (\S+)", dump)
    if not fmt:
        return ["objdump shows no file format"]
    if fmt.group(1) != expected_format:
        found.append(f"file format is {fmt.group(1)}, not {expected_format}")

    characteristics = re.search(r"^Characteristics 0x([0-9a-fA-F]+)$", dump, re.M)
    if not characteristics:
        found.append("objdump shows no file characteristics")
    elif not int(characteristics.group(1), 16) & IMAGE_FILE_DLL:
        found.append("the file is not a DLL (no DLL characteristic)")

    directory = directory_entries(dump)
    for name in ("Export Directory", "Import Directory", "Delay Import Directory"):
        if name not in directory:
            found.append(f"objdump shows no {name} entry")
    # An empty export table (the linker writes one with only the DLL's name) exports nothing.
    if directory.get("Export Directory", 0) != 0:
        counts = export_counts(dump)
        if counts is None:
            found.append("the export table could not be read")
        elif counts != (len(exports), len(exports)) or sorted(exported_names(dump)) != sorted(
                exports):
            found.append(f"exports {counts[0]} function(s), {counts[1]} by name "
                         f"({', '.join(exported_names(dump)) or 'none named'}), expected "
                         f"{', '.join(exports) or 'none'}")
    elif exports:
        found.append(f"exports nothing, expected {', '.join(exports)}")
    # Delay-loaded DLLs would escape the import check below; the module uses none.
    if directory.get("Delay Import Directory", 0) != 0:
        found.append("has delay-loaded imports")

    imports = re.findall(r"^\s*DLL Name: (\S+)$", dump, re.M)
    if not imports:
        found.append("imports no DLL at all (objdump output not understood?)")
    for name in imports:
        if not is_system_dll(name):
            found.append(f"imports {name}, which is not a system DLL")
    for name in sorted(FORBIDDEN_IMPORTS & set(imported_functions(dump))):
        found.append(f"imports {name}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--format", default="pei-i386", choices=["pei-i386", "pei-x86-64"])
    parser.add_argument("--export", action="append", default=[], dest="exports",
                        help="a function the DLL must export (all others: none)")
    parser.add_argument("dll")
    args = parser.parse_args()

    run = subprocess.run([args.objdump, "-p", args.dll], capture_output=True, text=True)
    if run.returncode != 0:
        print(f"{args.dll}: objdump failed: {run.stderr.strip()}")
        return 1
    found = problems(run.stdout, args.format, args.exports)
    for problem in found:
        print(f"{args.dll}: {problem}")
    if not found:
        exported = ", ".join(args.exports) or "no exports"
        print(f"{args.dll}: {args.format} DLL, {exported}, system imports only, "
              f"no {', '.join(sorted(FORBIDDEN_IMPORTS))}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
