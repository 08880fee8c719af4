#!/usr/bin/python3
"""What every Wine program of the tests and benchmarks gets in its environment: the Python tests
take it from wine_environment(), tests/wine-run from this file run as a script.

    wine_env.py PREFIX     prints the shell commands (export, unset) that turn the environment
                           it was started with into the one for PREFIX
"""

import os
import shlex
import sys

# mscoree, mshtml: the prefix must not offer to download the .NET and HTML engines.
# winemenubuilder: no menu entries in the home folder.
# winedbg: an unhandled exception ends the program with the exception code as its status; with
# the debugger attached, the status was sometimes 0, so a crash could pass for a success.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# Under qemu-user a 32-bit program's address space is what qemu reserves for it, 4 GiB by default.
# Wine reserves everything above 2 GiB at its start, and qemu places a request whose address is
# taken elsewhere instead of refusing it: Wine then splits the range down to 64 KiB pieces, and
# those tens of thousands of requests made each start take over a minute. A space ending just
# above 2 GiB (what a 32-bit Windows program has) leaves little to split: a start takes seconds.
# Without qemu the variable is not read.
QEMU_RESERVED_VA = "0x81000000"

# Under qemu-user the threads of a 32-bit Wine process need their own segment bases: the build
# folder (ORVANE_WINE_PRELOAD, else the one that holds the prefix's folder) has a library for that
# where the lane runs under qemu (tests/qemu). $LIB picks the i386 one for 32-bit programs, an
# empty one for 64-bit programs.
PRELOAD_LIBRARY = "orvane-thread-segments.so"

# ORVANE_TRACE=1 turns the module's trace on; Wine prints its OutputDebugStringA lines on standard
# error as warnings of the "debugstr" channel.
TRACE_DEBUG = "-all,warn+debugstr"
QUIET_DEBUG = "-all"


def wine_environment(environ, prefix, trace=None):
    """`environ` made the environment of a Wine program in `prefix` (a 64-bit prefix; no display).
    `trace` True turns the module's trace on, False off; None keeps ORVANE_TRACE as it is."""
    env = {k: v for k, v in environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    if trace:
        env["ORVANE_TRACE"] = "1"
    elif trace is not None:
        env.pop("ORVANE_TRACE", None)
    env.update(WINEPREFIX=prefix, WINEARCH="win64", WINEDLLOVERRIDES=DLL_OVERRIDES,
               WINEDEBUG=TRACE_DEBUG if env.get("ORVANE_TRACE") == "1" else QUIET_DEBUG)
    env["QEMU_RESERVED_VA"] = env.get("QEMU_RESERVED_VA") or QEMU_RESERVED_VA
    preload = environ.get("ORVANE_WINE_PRELOAD") or os.path.join(os.path.dirname(prefix),
                                                                 "wine-preload")
    if os.path.isfile(os.path.join(preload, "lib", "i386-linux-gnu", PRELOAD_LIBRARY)):
        env["LD_PRELOAD"] = os.path.join(preload, "$LIB", PRELOAD_LIBRARY)
    return env


def shell_commands(before, after):
    """The shell commands that make the environment `before` into `after`."""
    lines = [f"unset {k}" for k in sorted(before) if k not in after]
    lines += [f"export {k}={shlex.quote(v)}" for k, v in sorted(after.items())
              if before.get(k) != v]
    return "\n".join(lines)


if __name__ == "__main__":
    print(shell_commands(os.environ, wine_environment(os.environ, sys.argv[1])))
