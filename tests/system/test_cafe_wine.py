#!/usr/bin/env python3
"""The café story with the Windows module under Wine: one café PC of the virtual LAN runs
OrvaneDetect.dll (of either Windows build) in orvanehost.exe, beside a café client stand-in of
version 8 and a game stand-in of the same build, all Windows programs in a Wine prefix of the PC; the report server runs on
another host. The module finds the client, reads its files from drive C:, its BarId from Wine's
registry, asks the server over the LAN, tracks the game and, when the game ends after the list's
minimum run time, starts the client with "-class 3" (the class number, for version 8).

ORVANE_BUILD names the Linux build (orvane-tool, orvane-reportsvr), ORVANE_WIN_BUILD the Windows
build, 64-bit or 32-bit (orvanehost.exe, OrvaneDetect.dll and the stand-ins); without either the
test is skipped.

Wine's server makes the Windows sockets: it is started inside the PC's namespace (by the first
Wine program there), so the module's datagrams stay on the virtual LAN.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402
from wine_env import wine_environment  # noqa: E402
from wine_logs import WineLogs  # noqa: E402
from wine_template import copy_template  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
WIN_BUILD = os.environ.get("ORVANE_WIN_BUILD", "")
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
WIN_PROGRAMS = ("orvanehost.exe", "OrvaneDetect.dll", "lumora-standin-win.exe",
                  "game-standin-win.exe")

SERVER = "10.77.0.1"
PC = "10.77.0.11"
BAR_ID = 1001
MIN_RUN_SECONDS = 10
LIST = {
    "cmd": 16,
    "minRunSeconds": MIN_RUN_SECONDS,
    "stamp": {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20},
    "entries": [{"entryId": 1, "labelId": 7, "classId": 3, "pkgIds": [1001]}],
}
CATALOG = [{"id": 1001, "exePath": "C:\\Games\\Foo.exe"}]
LABELS = [{"labelId": 7, "labelName": "Shooters\u0000"}]
CLIENT = "C:\\Lumora\\Lumora.exe"
STOP_EVENT = "orvane-cafe-test-stop"


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def programs_missing():
    for name in WIN_PROGRAMS:
        if not os.path.exists(os.path.join(WIN_BUILD, "bin", name)):
            return f"{name} is not built (the Windows presets build it into {WIN_BUILD}/bin)"
    if not os.path.exists(os.path.join(BUILD, "bin", "orvane-reportsvr")):
        return f"orvane-reportsvr is not built (the linux preset builds it into {BUILD}/bin)"
    if not os.access(WINE, os.X_OK):
        return f"Wine is not installed ({WINE})"
    return None


class WinePc:
    """A café PC of the LAN whose programs are Windows programs in a Wine prefix of its own."""

    def __init__(self, test, host, workdir):
        self.test = test
        self.host = host
        self.prefix = os.path.join(workdir, "wineprefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.logs = WineLogs(os.path.join(workdir, "logs"))
        os.makedirs(self.logs.folder)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEDEBUG", "ORVANE_TRACE")}
        self.env = wine_environment(self.env)
        self.env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all")
        test.addCleanup(self.close)

    def run(self, name, argv, timeout=120, env=None):
        with self.logs.streams(name) as streams:
            done = self.host.run(argv, timeout=timeout, env=env or self.env,
                                 stdin=subprocess.DEVNULL, capture_output=False, text=False,
                                 **streams)
        self.test.assertEqual(done.returncode, 0, f"{argv}:\n{self.read(name)}")

    def start(self, name, argv, env=None):
        with self.logs.streams(name) as streams:
            return self.host.start(argv, env=env or self.env, stdin=subprocess.DEVNULL, **streams)

    def read(self, name):
        return self.logs.read(name)

    def boot(self):
        if copy_template(self.prefix):
            return
        os.makedirs(self.prefix)
        self.run("wineboot", [WINE, "wineboot", "--init"], timeout=180)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=60)


def tool(argv, stdin, output):
    with open(output, "wb") as out:
        done = subprocess.run([os.path.join(BUILD, "bin", "orvane-tool"), *argv],
                              input=stdin.encode(), stdout=out, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"orvane-tool {' '.join(argv)}: {done.stderr.decode().strip()}")


class CafeUnderWine(unittest.TestCase):
    def stage(self, pc):
        win_bin = os.path.join(WIN_BUILD, "bin")
        client_dir = os.path.join(pc.drive_c, "Lumora")
        for folder in ("data", "label"):
            os.makedirs(os.path.join(client_dir, folder))
        shutil.copy(os.path.join(win_bin, "lumora-standin-win.exe"),
                    os.path.join(client_dir, "Lumora.exe"))
        tool(["catalog", "encode"], json.dumps({"records": CATALOG}),
             os.path.join(client_dir, "data", "PkgMenuList.dat"))
        tool(["labels", "encode"], json.dumps({"units": LABELS}),
             os.path.join(client_dir, "label", "LabelMenu"))
        os.makedirs(os.path.join(pc.drive_c, "Games"))
        shutil.copy(os.path.join(win_bin, "game-standin-win.exe"),
                    os.path.join(pc.drive_c, "Games", "Foo.exe"))
        cfg = os.path.join(pc.drive_c, "HalvyClient", "data")
        os.makedirs(cfg)
        with open(os.path.join(cfg, "pvoDNcfg.ini"), "wb") as f:
            f.write(f"[OrvaneDetect]\r\nReportSvr={SERVER}:18811\r\n".encode())
        pc.run("reg", [WINE, "reg", "add", "HKLM\\SOFTWARE\\Brellix", "/v", "BarId", "/t",
                       "REG_DWORD", "/d", str(BAR_ID), "/f"])
        return os.path.join(client_dir, "launches.log")

    def test_game_end_starts_the_client_with_its_class(self):
        workdir = tempfile.mkdtemp(prefix="orvane-cafe-wine-")
        self.addCleanup(shutil.rmtree, workdir, True)
        lists = os.path.join(workdir, "lists")
        os.makedirs(lists)
        with open(os.path.join(lists, "default.json"), "w") as f:
            json.dump(LIST, f)
        win_bin = os.path.join(WIN_BUILD, "bin")

        with VirtualLan() as lan:
            server_host = lan.add_host("server", 1)
            server_log = os.path.join(workdir, "server.log")
            with open(server_log, "wb") as log:
                server = server_host.start([os.path.join(BUILD, "bin", "orvane-reportsvr"),
                                            "--lists", lists, "--verbose"], stderr=log)
            server_host.wait_for_udp_port(18811, server)

            pc = WinePc(self, lan.add_host("pc", 11), workdir)
            pc.boot()
            launches = self.stage(pc)
            pc.start("client", [WINE, CLIENT])
            self.assertTrue(wait_for(lambda: os.path.exists(launches), 60),
                            "the client stand-in did not run")

            trace_env = dict(pc.env, ORVANE_TRACE="1", WINEDEBUG="-all,warn+debugstr")
            host = pc.start("host", [WINE, "Z:" + os.path.join(win_bin, "orvanehost.exe"),
                                     "--stop-event", STOP_EVENT,
                                     "Z:" + os.path.join(win_bin, "OrvaneDetect.dll")],
                            env=trace_env)
            trace = lambda: pc.read("host")  # noqa: E731
            self.assertTrue(wait_for(lambda: "start done" in trace(), 60), trace())
            self.assertTrue(wait_for(lambda: "watch list rebuilt: 1 executables" in trace(), 30),
                            trace())

            game = pc.start("game", [WINE, "C:\\Games\\Foo.exe"])
            self.assertTrue(wait_for(lambda: "tracking Foo.exe" in trace(), 30), trace())
            time.sleep(MIN_RUN_SECONDS + 6)
            pc.host.stop(game, sig=9)
            self.assertTrue(wait_for(lambda: "Foo.exe ended (countdown 0)" in trace(), 30),
                            trace())
            self.assertTrue(wait_for(lambda: len(self.lines(launches)) >= 2, 30),
                            f"{self.lines(launches)}\n{trace()}")
            # Nothing more is started later.
            time.sleep(6)
            started = self.lines(launches)

            pc.run("stop", [WINE, "Z:" + os.path.join(win_bin, "orvanehost.exe"), "--set-event",
                            STOP_EVENT])
            self.assertEqual(host.wait(60), 0, trace())
            self.assertIn("unloaded", trace())
            server_host.stop(server)

        with open(server_log, errors="replace") as f:
            server_text = f.read()
        final_trace = trace()
        # The module heard no peer for five seconds, asked the server, and took its list.
        self.assertIn(f"asked the report server {SERVER} for bar {BAR_ID}", final_trace)
        self.assertIn(f"took a list of 1 entries, minimum run {MIN_RUN_SECONDS} s", final_trace)
        self.assertIn(f"{PC}:18181 bar {BAR_ID}: answered", server_text)
        # The running client's own start, then exactly one launch: the path and the class number.
        self.assertEqual(len(started), 2, started)
        self.assertEqual(started[1], f"{CLIENT} -class 3")

    @staticmethod
    def lines(path):
        if not os.path.exists(path):
            return []
        with open(path, errors="replace") as f:
            return [line.rstrip("\r\n") for line in f if line.strip()]


if __name__ == "__main__":
    reason = netns_unavailable() or (WIN_BUILD and BUILD and programs_missing())
    if reason or not WIN_BUILD:
        print(f"SKIPPED: {reason or 'ORVANE_WIN_BUILD does not name a Windows build'}")
        sys.exit(0)
    if not BUILD:
        print("ORVANE_BUILD must name the Linux build folder", file=sys.stderr)
        sys.exit(2)
    unittest.main()
