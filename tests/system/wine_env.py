"""What every Wine program of the tests gets in its environment, beside its prefix (tests/wine-run
sets the same for the programs that it starts)."""

import os

# mscoree, mshtml: the prefix must not offer to download the .NET and HTML engines.
# winemenubuilder: no menu entries in the home folder. winedbg: an unhandled exception ends the
# program with the exception code as its status.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# Wine's 32-bit parts (a prefix's first boot starts some) run under qemu-user where the kernel has
# no 32-bit support. An address space ending just above 2 GiB spares Wine's start the minute that
# it spends splitting qemu's default 4 GiB into 64 KiB pieces; tests/wine-run says more.
QEMU_RESERVED_VA = "0x81000000"


# Under qemu-user the threads of a 32-bit Wine process need their own segment bases: where the
# lane runs under qemu, the build folder that ORVANE_WINE_PRELOAD names has a library for that
# (tests/qemu); $LIB picks the i386 one for 32-bit programs, an empty one for 64-bit programs.
PRELOAD_LIBRARY = "orvane-thread-segments.so"


def wine_environment(environ):
    """`environ` with the variables above added; a QEMU_RESERVED_VA already set is kept."""
    env = dict(environ, WINEDLLOVERRIDES=DLL_OVERRIDES)
    env.setdefault("QEMU_RESERVED_VA", QEMU_RESERVED_VA)
    preload = environ.get("ORVANE_WINE_PRELOAD", "")
    if preload and os.path.isfile(os.path.join(preload, "lib", "i386-linux-gnu", PRELOAD_LIBRARY)):
        env["LD_PRELOAD"] = os.path.join(preload, "$LIB", PRELOAD_LIBRARY)
    return env
