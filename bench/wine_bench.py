"""The scan and codec benchmarks of the 64-bit Windows build, run once under Wine; used by
bench/run.

They show that the Windows code paths run: the scan takes the system's process snapshot
(NtQuerySystemInformation), the codecs are those built by mingw-w64. Their times say nothing of a
Windows PC: under Wine each snapshot is answered by the Wine server, another process.

Every Wine process runs through tests/wine-run, which gives it a network namespace of its own
with only a loopback, as in the tests: the benchmarks open no socket, but Wine's services might.
"""

import json
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "win64", "bin")
WINE_RUN = os.path.join(ROOT, "tests", "wine-run")
WINESERVER = "/usr/lib/wine/wineserver"
# Two names of the watched table are of processes that every Wine session runs, so that the scan
# tracks two games.
GAMES = ("services.exe", "plugplay.exe")


def build(run):
    run(["bash", os.path.join(ROOT, "scripts", "install-deps"), "bench"])
    # Set, not left to the default: a build folder made before keeps the value it had.
    run(["cmake", "--preset", "win64", "-DORVANE_BUILD_BENCH=ON"], cwd=ROOT,
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "win64", "--target", "orvane-bench"], cwd=ROOT,
        stdout=subprocess.DEVNULL)


def wine_version():
    done = subprocess.run(["/usr/lib/wine/wine64", "--version"], capture_output=True, text=True)
    return done.stdout.strip() or "Wine"


def _end_session(prefix):
    env = dict(os.environ, WINEPREFIX=prefix)
    for flag in ("-k", "-w"):
        subprocess.run([WINESERVER, flag], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def measure(benchmark, run, work, repetitions):
    """({benchmark: [seconds]}, the scan's counters) from one run in a fresh Wine prefix.

    benchmark is bench/run's runner of a benchmark program, run its logging subprocess runner.
    """
    prefix = os.path.join(work, "wineprefix")
    run([WINE_RUN, prefix, "--boot"])
    try:
        runs = benchmark(["env", "ORVANE_BENCH_GAMES=" + ",".join(GAMES), WINE_RUN, prefix],
                         "^BM_(Codec|Scan)", repetitions, 0.1, work, "wine",
                         program=os.path.join(BIN, "orvane-bench.exe"))
    finally:
        # Ends the Wine server and the services of the prefix.
        _end_session(prefix)
    with open(os.path.join(work, "wine.json")) as f:
        report = json.load(f)
    scans = [e for e in report["benchmarks"] if e["run_name"].startswith("BM_ScanOurs")]
    counters = {key: sorted(e[key] for e in scans) for key in ("processes", "tracked")}
    return runs, counters
