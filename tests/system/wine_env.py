"""What every Wine program of the tests gets in its environment, beside its prefix (tests/wine-run
sets the same for the programs that it starts)."""

# mscoree, mshtml: the prefix must not offer to download the .NET and HTML engines.
# winemenubuilder: no menu entries in the home folder. winedbg: an unhandled exception ends the
# program with the exception code as its status.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# Wine's 32-bit parts (a prefix's first boot starts some) run under qemu-user where the kernel has
# no 32-bit support. An address space ending just above 2 GiB spares Wine's start the minute that
# it spends splitting qemu's default 4 GiB into 64 KiB pieces; tests/wine-run says more.
QEMU_RESERVED_VA = "0x81000000"


def wine_environment(environ):
    """`environ` with the variables above added; a QEMU_RESERVED_VA already set is kept."""
    env = dict(environ, WINEDLLOVERRIDES=DLL_OVERRIDES)
    env.setdefault("QEMU_RESERVED_VA", QEMU_RESERVED_VA)
    return env
