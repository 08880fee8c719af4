"""Café PCs for system tests and the demo: each a host of virtual_lan with its own process and
mount namespaces, so that it sees only its own processes (the café client, the games, the
module's host) and has its own /dev/shm and session folder (the module's lock and named event).

    from harness.cafe import CafePc, Programs
    programs = Programs.from_build("build/linux")
    with VirtualLan() as lan:
        pc = CafePc(lan.add_host("pc1", 11), workdir, programs, version="7.1.0.5",
                    catalog=[{"id": 1001, "exePath": "C:\\\\Games\\\\Foo.exe"}],
                    labels=[{"labelId": 7, "labelName": "Shooters"}],
                    report_server="10.77.0.1:18811", bar_id=1001)
        pc.start_client()            # "Lumora.exe" runs, as the café client would
        pc.load_module()             # orvane-host with the module, the trace on
        pc.wait_for_trace("start done")
        game = pc.start_game("Foo.exe")
        pc.stop(game)
        pc.launches()                # every start of the client stand-in: its arguments
        pc.unload_module()
"""

import os
import shutil
import signal
from dataclasses import dataclass

from harness.staging import copy_client, write_client_files, write_config, write_registry
from harness.waiting import wait_for


@dataclass
class Programs:
    host: str
    module: str
    tool: str
    standin: str
    reportsvr: str

    @staticmethod
    def from_build(build):
        b = os.path.join(os.path.abspath(build), "bin")
        return Programs(host=os.path.join(b, "orvane-host"),
                        module=os.path.join(b, "libOrvaneDetect.so"),
                        tool=os.path.join(b, "orvane-tool"),
                        standin=os.path.join(b, "lumora-standin"),
                        reportsvr=os.path.join(b, "orvane-reportsvr"))


class CafePc:
    def __init__(self, host, workdir, programs, version, catalog, labels, report_server, bar_id):
        self.host = host
        self.name = host.name
        self.programs = programs
        self.root = os.path.join(workdir, host.name)
        self.client_dir = os.path.join(self.root, "client")
        self.client = os.path.join(self.client_dir, "Lumora.exe")
        self.record = os.path.join(self.root, "launches.log")
        self.trace_file = os.path.join(self.root, "trace.log")
        self.module_host = None
        self._make_files(version, catalog, labels, report_server, bar_id)
        self.env = {
            "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "ORVANE_DRIVE_C": os.path.join(self.root, "c"),
            "ORVANE_REGISTRY_FILE": os.path.join(self.root, "registry.reg"),
            "ORVANE_STANDIN_RECORD": self.record,
            "ORVANE_TRACE": "1",
        }
        # The PC's first process holds its process and mount namespaces; everything else of the
        # PC is started inside them.
        # That first process is a shell whose loop also reaps the processes orphaned in the PC
        # (the clients the module starts), as an init does.
        self._init = host.start(["unshare", "--pid", "--fork", "--kill-child", "--mount-proc",
                                 "--mount", "sh", "-c",
                                 "mount -t tmpfs tmpfs /dev/shm && while :; do sleep 1; done"])
        wait_for(self._find_init_pid, 10)
        wait_for(lambda: self.run(["sh", "-c", "mountpoint -q /dev/shm"]).returncode == 0, 10)

    def _find_init_pid(self):
        # The shell of the PC's namespaces: a child of unshare, itself run by `ip netns exec`.
        children = f"/proc/{self._init.pid}/task/{self._init.pid}/children"
        try:
            with open(children) as f:
                pids = f.read().split()
        except OSError:
            return False
        for pid in pids:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "sh":
                    self._init_pid = int(pid)
                    return True
        return False

    def _argv(self, argv):
        return ["nsenter", "-t", str(self._init_pid), "-p", "-m", "--", *[str(a) for a in argv]]

    def run(self, argv, **kwargs):
        kwargs.setdefault("env", self.env)
        return self.host.run(self._argv(argv), **kwargs)

    def start(self, argv, **kwargs):
        kwargs.setdefault("env", self.env)
        return self.host.start(self._argv(argv), **kwargs)

    def stop(self, process, sig=signal.SIGTERM):
        """Sends `sig` to a program started with start() and waits for its end. The program is
        the child of nsenter, which does not pass signals on; one started a moment ago may not
        be there yet."""
        wait_for(lambda: self._children(process.pid) or process.poll() is not None, 5)
        for pid in self._children(process.pid):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            return process.wait(15)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    @staticmethod
    def _children(pid):
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                return [int(p) for p in f.read().split()]
        except OSError:
            return []

    def _make_files(self, version, catalog, labels, report_server, bar_id):
        os.makedirs(os.path.join(self.root, "run"), mode=0o700)
        write_config(os.path.join(self.root, "c"), report_server)
        write_registry(os.path.join(self.root, "registry.reg"), bar_id)
        copy_client(self.programs.tool, self.programs.standin, self.client, version)
        write_client_files(self.programs.tool, self.client_dir, catalog, labels)

    def start_client(self):
        return self.start([self.client])

    def start_game(self, exe_name, games_dir=None):
        """A game stand-in: a copy of sleep named like the game's executable."""
        folder = games_dir or os.path.join(self.root, "games")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, exe_name)
        if not os.path.exists(path):
            shutil.copy("/bin/sleep", path)
        return self.start([path, "600"])

    def load_module(self):
        log = open(self.trace_file, "ab")
        self.module_host = self.start([self.programs.host, self.programs.module], stdout=log,
                                      stderr=log)
        log.close()
        return self.module_host

    def unload_module(self):
        status = self.stop(self.module_host)
        self.module_host = None
        return status

    def trace(self):
        with open(self.trace_file, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_trace(self, text, timeout=20):
        return wait_for(lambda: text in self.trace(), timeout)

    def launches(self):
        """The arguments of every launch of the client stand-in (the running client's own start
        has none and is left out)."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [line.rstrip("\n").split("\t") for line in f if line.strip()]

    def close(self):
        if self.module_host is not None:
            self.unload_module()
        # Ending the PC's first process ends every process in its namespaces.
        self.host.stop(self._init, signal.SIGKILL)
