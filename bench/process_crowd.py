#!/usr/bin/env python3
"""Runs a command among a crowd of idle processes, then ends them all.

Usage: process_crowd.py --total N --links DIR -- COMMAND...

Meant to run as the first process of a new PID namespace (bench/run starts it with
`unshare --pid --fork --mount-proc --kill-child`), so that /proc shows the crowd, this script
and the command, and the kernel ends whatever is left when this script ends. DIR holds hard
links to the sleeper under the names the crowd runs as; the command sees those names in
ORVANE_BENCH_GAMES (one short, one long).
"""

import argparse
import os
import signal
import subprocess
import sys


def crowd_names(links):
    return sorted(os.listdir(links))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--total", type=int, required=True)
    parser.add_argument("--links", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    names = crowd_names(args.links)
    # This script and the command count as two of the processes.
    count = max(args.total - 2, 0)
    sleepers = []
    try:
        for i in range(count):
            path = os.path.join(args.links, names[i % len(names)])
            sleepers.append(os.posix_spawn(path, [path], os.environ))
        short = min((n for n in names if len(n) <= 15), key=len)
        long = max(names, key=len)
        env = dict(os.environ, ORVANE_BENCH_GAMES=f"{short},{long}")
        return subprocess.run(command, env=env, check=False).returncode
    finally:
        for pid in sleepers:
            os.kill(pid, signal.SIGKILL)
        for pid in sleepers:
            os.waitpid(pid, 0)


if __name__ == "__main__":
    sys.exit(main())
