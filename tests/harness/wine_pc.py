"""Café PCs under Wine.

stage_cafe_pc() stages a café PC in a Wine prefix for the module's stories: the client stand-in
(version 8) in C:\\cafe with a catalog of no records, and a configuration that names a report
server, so that each start of the module gets past the client to the scans and the LAN.

WinePc is a PC of the virtual LAN whose programs are Windows programs in a Wine prefix of its own,
each with its output in files of its own (WineLogs). Its Wine server is started inside the PC's
network namespace by the first Wine program there, so the module's sockets stay on the LAN.
"""

import json
import os
import shutil
import subprocess

from harness.staging import DEFAULT_REPORT_SERVER, write_config, write_empty_catalog
from harness.waiting import wait_for
from harness.wine_env import wine_environment
from harness.wine_logs import WineLogs
from harness.wine_template import copy_template

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
CAFE_CLIENT = "C:\\cafe\\Lumora.exe"


def host_report(output):
    """The last report orvanehost.exe printed (--report, at its end), None when there is none."""
    lines = [line for line in output.splitlines() if line.startswith('{"loaded"')]
    return json.loads(lines[-1]) if lines else None


def wineserver(prefix, *args):
    """Wine's server of `prefix`: -k ends the session (every Wine process of the prefix and the
    named objects with them), -w waits for its end."""
    subprocess.run([WINESERVER, *args], env=dict(os.environ, WINEPREFIX=prefix),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)


def stage_cafe_pc(prefix, bin_dir, report_server=DEFAULT_REPORT_SERVER):
    """Stages the PC in `prefix` from the programs in `bin_dir`; the file the stand-in writes
    each start of the client to."""
    drive_c = os.path.join(prefix, "drive_c")
    cafe = os.path.join(drive_c, "cafe")
    shutil.rmtree(cafe, ignore_errors=True)
    os.makedirs(cafe)
    shutil.copy(os.path.join(bin_dir, "lumora-standin-win.exe"), os.path.join(cafe, "Lumora.exe"))
    write_empty_catalog(cafe)
    write_config(drive_c, report_server)
    return os.path.join(cafe, "launches.log")


class WinePc:
    """`host` of the virtual LAN with a Wine prefix in folder/prefix and the programs' output in
    folder/logs; `trace` turns the module's trace on for every program of the PC."""

    def __init__(self, host, folder, trace=False):
        self.host = host
        self.name = host.name
        self.prefix = os.path.join(folder, "prefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.logs = WineLogs(os.path.join(folder, "logs"))
        os.makedirs(self.logs.folder, exist_ok=True)
        self.env = wine_environment(os.environ, self.prefix, trace)

    def traced(self):
        """The PC's environment with the module's trace on."""
        return wine_environment(self.env, self.prefix, trace=True)

    def run(self, name, argv, timeout=120, env=None):
        with self.logs.streams(name) as streams:
            return self.host.run(argv, timeout=timeout, env=env or self.env,
                                 stdin=subprocess.DEVNULL, capture_output=False, text=False,
                                 **streams)

    def run_ok(self, name, argv, timeout=120, env=None):
        """run(), failing the test when the program's status is not 0."""
        done = self.run(name, argv, timeout, env)
        if done.returncode != 0:
            raise AssertionError(f"{argv} ended with status {done.returncode}:\n{self.read(name)}")

    def start(self, name, argv, env=None):
        with self.logs.streams(name) as streams:
            return self.host.start(argv, env=env or self.env, stdin=subprocess.DEVNULL, **streams)

    def read(self, name):
        return self.logs.read(name)

    def boot(self, timeout=300):
        """A prefix copied from the lane's template, else booted here."""
        if copy_template(self.prefix):
            return
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(self.prefix)
        done = self.run("wineboot", [WINE, "wineboot", "--init"], timeout=timeout)
        if done.returncode != 0:
            raise RuntimeError(f"{self.name}: wineboot failed:\n{self.read('wineboot')}")

    def start_cafe_client(self, bin_dir, report_server=DEFAULT_REPORT_SERVER, timeout=60):
        """Stages the café PC (stage_cafe_pc) and starts its client; whether the client ran
        within `timeout` s. Called from the test's main thread: a program started from a thread
        is ended with that thread (virtual_lan's parent-death signal)."""
        launches = stage_cafe_pc(self.prefix, bin_dir, report_server)
        self.start("client", [WINE, CAFE_CLIENT])
        return wait_for(lambda: os.path.exists(launches), timeout, interval=0.1)

    def close(self):
        wineserver(self.prefix, "-k")
