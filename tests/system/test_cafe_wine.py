#!/usr/bin/env python3
"""The café story with the Windows module under Wine: two café PCs of the virtual LAN run
OrvaneDetect.dll (of either Windows build) in orvanehost.exe, PC .11 beside a café client stand-in
of version 8, PC .12 beside one of version 7, each with two game stand-ins, all Windows programs in
a Wine prefix of the PC; the report server runs on another host. The PCs run side by side. Each
module finds its client, reads its files from drive C:, its BarId from Wine's registry, asks the
server over the LAN and tracks the games. One game ends before the list's minimum run time: nothing
is started. The other ends after it: the module starts the client with "-class 3" (the class
number) for version 8, with "-class Shooters" (the label name) for version 7.

ORVANE_BUILD names the Linux build (orvane-tool, orvane-reportsvr), ORVANE_WIN_BUILD the Windows
build, 64-bit or 32-bit (orvanehost.exe, OrvaneDetect.dll with OrvaneDetectCore.dll beside it, and
the game stand-in); without either the test is skipped. ORVANE_CLIENT_BUILD names the Windows build whose client stand-ins run
(default: ORVANE_WIN_BUILD), so that the 32-bit module can meet a 64-bit client.

Wine's server makes the Windows sockets: it is started inside the PC's namespace (by the first
Wine program there), so the module's datagrams stay on the virtual LAN.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.staging import write_client_files, write_config  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from harness.wine_pc import WINE, WinePc  # noqa: E402
from virtual_lan import VirtualLan, netns_unavailable  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
WIN_BUILD = os.environ.get("ORVANE_WIN_BUILD", "")
CLIENT_BUILD = os.environ.get("ORVANE_CLIENT_BUILD", "") or WIN_BUILD
WIN_PROGRAMS = ("orvanehost.exe", "OrvaneDetect.dll", "OrvaneDetectCore.dll",
                "game-standin-win.exe")
# Each PC's last octet, its client stand-in and the arguments that the module must start it with.
PCS = ((11, "lumora-standin-win.exe", "-class 3"),
       (12, "lumora7-standin-win.exe", "-class Shooters"))

SERVER = "10.77.0.1"
BAR_ID = 1001
# The module counts a game's run in steps of 5 s and sees an end at its next 5-s scan: a game that
# ends at once must still be seen early on a slow machine or under emulation.
MIN_RUN_SECONDS = 20
LIST = {
    "cmd": 16,
    "minRunSeconds": MIN_RUN_SECONDS,
    "stamp": {"year": 2026, "month": 12, "dayOfWeek": 4, "day": 17, "hour": 20},
    "entries": [{"entryId": 1, "labelId": 7, "classId": 3, "pkgIds": [1001]},
                {"entryId": 2, "labelId": 9, "classId": 5, "pkgIds": [1002]}],
}
# Foo.exe runs past the minimum run time, Bar.exe ends at once.
GAMES = ("Foo.exe", "Bar.exe")
CATALOG = [{"id": 1001, "exePath": "C:\\Games\\Foo.exe"},
           {"id": 1002, "exePath": "C:\\Games\\Bar.exe"}]
LABELS = [{"labelId": 7, "labelName": "Shooters\u0000"},
          {"labelId": 9, "labelName": "Racing\u0000"}]
CLIENT = "C:\\Lumora\\Lumora.exe"
STOP_EVENT = "orvane-cafe-test-stop"


def module_is_32bit():
    """Whether OrvaneDetect.dll is an i386 image: its PE header's machine field."""
    with open(os.path.join(WIN_BUILD, "bin", "OrvaneDetect.dll"), "rb") as f:
        image = f.read(4096)
    header = int.from_bytes(image[0x3C:0x40], "little")
    return int.from_bytes(image[header + 4:header + 6], "little") == 0x14C


def programs_missing():
    for name in WIN_PROGRAMS:
        if not os.path.exists(os.path.join(WIN_BUILD, "bin", name)):
            return f"{name} is not built (the Windows presets build it into {WIN_BUILD}/bin)"
    for _, name, _ in PCS:
        if not os.path.exists(os.path.join(CLIENT_BUILD, "bin", name)):
            return f"{name} is not built (the Windows presets build it into {CLIENT_BUILD}/bin)"
    if not os.path.exists(os.path.join(BUILD, "bin", "orvane-reportsvr")):
        return f"orvane-reportsvr is not built (the linux preset builds it into {BUILD}/bin)"
    if not os.access(WINE, os.X_OK):
        return f"Wine is not installed ({WINE})"
    return None


class StoryPc:
    """One PC of the story: its Wine prefix, its client stand-in and its module's host."""

    def __init__(self, test, lan, workdir, last_octet, client, launch):
        self.address = f"10.77.0.{last_octet}"
        self.client = client
        self.launch = launch
        self.wine = WinePc(lan.add_host(f"pc{last_octet}", last_octet),
                           os.path.join(workdir, f"pc{last_octet}"))
        test.addCleanup(self.wine.close)
        self.launches = os.path.join(self.wine.drive_c, "Lumora", "launches.log")
        self.games = {}
        self.host = None

    def trace(self):
        return self.wine.read("host") if self.host else ""

    def stage(self):
        drive_c = self.wine.drive_c
        client_dir = os.path.join(drive_c, "Lumora")
        write_client_files(os.path.join(BUILD, "bin", "orvane-tool"), client_dir, CATALOG, LABELS)
        shutil.copy(os.path.join(CLIENT_BUILD, "bin", self.client),
                    os.path.join(client_dir, "Lumora.exe"))
        os.makedirs(os.path.join(drive_c, "Games"))
        for game in GAMES:
            shutil.copy(os.path.join(WIN_BUILD, "bin", "game-standin-win.exe"),
                        os.path.join(drive_c, "Games", game))
        write_config(drive_c, f"{SERVER}:18811")
        # Where the café's setup of the module's bitness writes it: a 32-bit program's registry
        # view on a 64-bit system is its own.
        view = ["/reg:32"] if module_is_32bit() else []
        self.wine.run_ok("reg", [WINE, "reg", "add", "HKLM\\SOFTWARE\\Brellix", "/v", "BarId",
                                 "/t", "REG_DWORD", "/d", str(BAR_ID), "/f", *view])

    def start_client(self):
        self.wine.start("client", [WINE, CLIENT])

    def load_module(self):
        win_bin = os.path.join(WIN_BUILD, "bin")
        self.host = self.wine.start("host", [WINE, "Z:" + os.path.join(win_bin, "orvanehost.exe"),
                                             "--stop-event", STOP_EVENT,
                                             "Z:" + os.path.join(win_bin, "OrvaneDetect.dll")],
                                    env=self.wine.traced())

    def start_game(self, game):
        self.games[game] = self.wine.start(game, [WINE, f"C:\\Games\\{game}"])

    def end_game(self, game):
        self.wine.host.stop(self.games.pop(game), sig=9)

    def unload_module(self):
        self.wine.run_ok("stop", [WINE, "Z:" + os.path.join(WIN_BUILD, "bin", "orvanehost.exe"),
                                  "--set-event", STOP_EVENT])
        return self.host.wait(60)

    def started(self):
        if not os.path.exists(self.launches):
            return []
        with open(self.launches, errors="replace") as f:
            return [line.rstrip("\r\n") for line in f if line.strip()]


class CafeUnderWine(unittest.TestCase):
    def wait_on_each(self, pcs, what, predicate, timeout):
        for pc in pcs:
            if not wait_for(lambda: predicate(pc), timeout):
                self.fail(f"PC {pc.address}: {what}\n{pc.trace()}")

    def test_each_client_version_is_started_its_way_and_an_early_end_starts_nothing(self):
        workdir = tempfile.mkdtemp(prefix="orvane-cafe-wine-")
        self.addCleanup(shutil.rmtree, workdir, True)
        lists = os.path.join(workdir, "lists")
        os.makedirs(lists)
        with open(os.path.join(lists, "default.json"), "w") as f:
            json.dump(LIST, f)

        with VirtualLan() as lan:
            server_host = lan.add_host("server", 1)
            server_log = os.path.join(workdir, "server.log")
            with open(server_log, "wb") as log:
                server = server_host.start([os.path.join(BUILD, "bin", "orvane-reportsvr"),
                                            "--lists", lists, "--verbose"], stderr=log)
            server_host.wait_for_udp_port(18811, server)

            pcs = [StoryPc(self, lan, workdir, *pc) for pc in PCS]
            for pc in pcs:
                pc.wine.boot()
                pc.stage()
                pc.start_client()
            self.wait_on_each(pcs, "the client stand-in did not run",
                              lambda pc: os.path.exists(pc.launches), 60)
            for pc in pcs:
                pc.load_module()
            self.wait_on_each(pcs, "the module did not start",
                              lambda pc: "start done" in pc.trace(), 60)
            self.wait_on_each(pcs, "no watch list",
                              lambda pc: "watch list rebuilt: 2 executables" in pc.trace(), 30)

            for pc in pcs:
                for game in GAMES:
                    pc.start_game(game)
            self.wait_on_each(pcs, "the games are not tracked",
                              lambda pc: all(f"tracking {g}" in pc.trace() for g in GAMES), 30)
            for pc in pcs:
                pc.end_game("Bar.exe")
            time.sleep(MIN_RUN_SECONDS + 8)
            for pc in pcs:
                pc.end_game("Foo.exe")
            self.wait_on_each(pcs, "Foo.exe's end was not seen",
                              lambda pc: "Foo.exe ended (countdown 0)" in pc.trace(), 30)
            self.wait_on_each(pcs, "the client was not started",
                              lambda pc: len(pc.started()) >= 2, 30)
            # Nothing more is started later.
            time.sleep(6)
            started = {pc.address: pc.started() for pc in pcs}

            for pc in pcs:
                self.assertEqual(pc.unload_module(), 0, pc.trace())
                self.assertIn("unloaded", pc.trace())
            server_host.stop(server)

        with open(server_log, errors="replace") as f:
            server_text = f.read()
        for pc in pcs:
            with self.subTest(pc=pc.address):
                trace = pc.trace()
                # Each module holds the server's list: asked for after five seconds, or taken from
                # the other PC first and then confirmed by the server.
                self.assertIn(f"bar id {BAR_ID}, from the registry", trace)
                self.assertIn(f"took a list of 2 entries, minimum run {MIN_RUN_SECONDS} s", trace)
                self.assertIn("no launch for Bar.exe: it ended", trace)
                # The running client's own start, then exactly one launch, its version's way.
                self.assertEqual(len(started[pc.address]), 2, started[pc.address])
                self.assertEqual(started[pc.address][1], f"{CLIENT} {pc.launch}")
        # Each asked the server from a socket of its own, not from the broadcast port.
        for pc in pcs:
            self.assertRegex(server_text, f"{re.escape(pc.address)}:(?!18181 )[0-9]+ bar "
                                          f"{BAR_ID}: answered")


if __name__ == "__main__":
    reason = netns_unavailable() or (WIN_BUILD and BUILD and programs_missing())
    if reason or not WIN_BUILD:
        print(f"SKIPPED: {reason or 'ORVANE_WIN_BUILD does not name a Windows build'}")
        sys.exit(0)
    if not BUILD:
        print("ORVANE_BUILD must name the Linux build folder", file=sys.stderr)
        sys.exit(2)
    unittest.main()
