"""A virtual café LAN for system tests: hosts as network namespaces on one bridge.

    from virtual_lan import VirtualLan, netns_unavailable

    if reason := netns_unavailable():             # None when root and `ip netns` works
        ...skip, saying reason...
    with VirtualLan() as lan:                     # subnet 10.77.0.0/24, everything made here
        srv = lan.add_host("srv", 1)              # eth0 10.77.0.1/24, lo up, default route on eth0
        pc1 = lan.add_host("pc1", 11)
        odd = lan.add_host("odd", 9, subnet="10.78.0")  # 10.78.0.9/24 on the same bridge
        server = srv.start([program, "--port", "18811"], stderr=log_file)  # a tracked Popen
        srv.wait_for_udp_port(18811, server)
        done = pc1.run([tool, "query", "--to", "10.77.0.1:18811"])  # CompletedProcess, text
        sock = pc1.udp_socket(port=18181)         # a Python socket inside pc1's namespace
        seen = lan.add_host("pc2", 12).capture()  # what pc2's eth0 receives from now on
        ...
        seen.datagrams()                          # [Datagram(src, sport, dst, dport, payload,
                                                  #           outgoing, time)]
        recording = lan.record("lan.pcap")        # every frame on the bridge, into a pcap file
        recording.stop()                          # (dumpcap; it also stops with the LAN)
        srv.stop(server)                          # SIGTERM, then the exit status
    # Leaving the block (also by an exception or SIGTERM) kills every process started in the
    # hosts and deletes every namespace, and with them the bridge and the links.

The bridge lives in a namespace of its own, so nothing is added to the namespace the test runs in
and no packet of a test can reach a real interface. Names carry the test's pid, so parallel runs
do not collide; namespaces left behind by a run that was killed are removed by the next one.
Programs are started with a parent-death signal, so they do not outlive a killed test.
"""

import atexit
import contextlib
import ctypes
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest
from collections import namedtuple

_PREFIX = "orvlan-"
_CLONE_NEWNET = 0x40000000
_PR_SET_PDEATHSIG = 1
_ETH_P_ALL = 0x0003
_PACKET_OUTGOING = 4
_SO_TIMESTAMP = 29  # Linux's value; Python's socket module does not name it
_TIMEVAL = struct.Struct("@ll")

_libc = ctypes.CDLL(None, use_errno=True)

# `time`: when the kernel saw the frame, in seconds of the system clock.
Datagram = namedtuple("Datagram", "src sport dst dport payload outgoing time")


def _ip(*args):
    done = subprocess.run(["ip", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"ip {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def _die_with_parent():
    # Runs in the child before exec: a test killed outright takes its programs along.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _setns(fd):
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"setns: {os.strerror(err)}")


@contextlib.contextmanager
def _inside(namespace):
    """Runs the block with this thread in `namespace`: sockets made there stay there."""
    with open(f"/run/netns/{namespace}") as target, open("/proc/thread-self/ns/net") as home:
        _setns(target.fileno())
        try:
            yield
        finally:
            _setns(home.fileno())


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def _namespaces():
    return [line.split()[0] for line in _ip("netns", "list").splitlines() if line.strip()]


def _remove_stale():
    for name in _namespaces():
        match = re.match(_PREFIX + r"(\d+)-", name)
        if match and not _alive(int(match.group(1))):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


def netns_unavailable():
    """None when this process can build a virtual LAN, else the reason it cannot."""
    if os.geteuid() != 0:
        return "not running as root"
    if shutil.which("ip") is None:
        return "the ip command (iproute2) is not installed"
    probe = f"{_PREFIX}{os.getpid()}-probe"
    try:
        _ip("netns", "add", probe)
        _ip("netns", "del", probe)
    except RuntimeError as e:
        return f"network namespaces are not available: {e}"
    return None


def run_lan_tests(missing=None):
    """Runs the calling file's tests: skipped (exit 0, "SKIPPED: ...", which CTest counts as a
    skip) where no virtual LAN can be made, ended with exit status 2 and the text `missing` when
    the caller names something it needs and was not given."""
    reason = netns_unavailable()
    if reason:
        print(f"SKIPPED: the system tests need root and network namespaces: {reason}")
        sys.exit(0)
    if missing:
        print(missing, file=sys.stderr)
        sys.exit(2)
    unittest.main(verbosity=2)

def udp_in_ip(src, sport, dst, dport, payload, ident=1):
    """An IPv4 datagram with a UDP payload and no UDP checksum, for a host's raw_ip_socket(); the
    kernel completes the IP head."""
    udp = struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload
    return struct.pack(">BBHHHBBH4s4s", 0x45, 0, 0, ident, 0, 64, 17, 0,
                       socket.inet_aton(src), socket.inet_aton(dst)) + udp

class Capture:
    """The UDP/IPv4 datagrams one host's eth0 sees, from its start on (IP fragments are left
    out: only datagrams that fit one frame are listed). On a LAN made with hub=True that is
    every datagram on the LAN."""

    def __init__(self, namespace):
        with _inside(namespace):
            self._sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(_ETH_P_ALL))
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self._sock.setsockopt(socket.SOL_SOCKET, _SO_TIMESTAMP, 1)
        self._sock.bind(("eth0", _ETH_P_ALL))
        self._sock.setblocking(False)
        self._seen = []

    def datagrams(self):
        """Every datagram seen so far, in order."""
        while True:
            try:
                frame, ancillary, _, address = self._sock.recvmsg(65536,
                                                                  socket.CMSG_SPACE(_TIMEVAL.size))
            except BlockingIOError:
                break
            datagram = self._parse(frame, address[2] == _PACKET_OUTGOING,
                                   self._time(ancillary))
            if datagram is not None:
                self._seen.append(datagram)
        return list(self._seen)

    def close(self):
        self._sock.close()

    @staticmethod
    def _time(ancillary):
        for level, kind, data in ancillary:
            if (level, kind) == (socket.SOL_SOCKET, _SO_TIMESTAMP):
                seconds, microseconds = _TIMEVAL.unpack(data[:_TIMEVAL.size])
                return seconds + microseconds / 1e6
        return None

    @staticmethod
    def _parse(frame, outgoing, seconds):
        if len(frame) < 14 + 20 or struct.unpack("!H", frame[12:14])[0] != 0x0800:
            return None
        ip = frame[14:]
        header = (ip[0] & 0x0F) * 4
        total, flags_offset, protocol = struct.unpack("!H2xHxB", ip[2:10])
        if protocol != 17 or flags_offset & 0x3FFF:
            return None
        src, dst = socket.inet_ntoa(ip[12:16]), socket.inet_ntoa(ip[16:20])
        sport, dport, length = struct.unpack("!HHH", ip[header:header + 6])
        payload = ip[header + 8:header + length]
        return Datagram(src, sport, dst, dport, bytes(payload), outgoing, seconds)


class Recording:
    """dumpcap writing every frame that crosses the LAN's bridge into a pcap file."""

    _START_S = 30

    def __init__(self, lan, path):
        self.path = os.path.abspath(path)
        self._log = open(self.path + ".log", "w+b")
        # The bridge in promiscuous mode (dumpcap's default) sees the frames it forwards between
        # the hosts, not only those addressed to itself.
        self._process = lan.start_in_switch(["dumpcap", "-q", "-P", "-i", "br0", "-w", self.path],
                                            stdout=subprocess.DEVNULL, stderr=self._log)
        deadline = time.monotonic() + self._START_S
        # dumpcap writes the file's header once it captures.
        while not (os.path.exists(self.path) and os.path.getsize(self.path) >= 24):
            if self._process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"dumpcap did not start capturing into {self.path}: "
                                   f"{self._error()}")
            time.sleep(0.02)

    def _error(self):
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace").strip() or "no message"

    def stop(self):
        """Ends the capture; the file then holds every frame seen until now."""
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGINT)
            try:
                self._process.wait(30)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        if self._process.returncode not in (0, -signal.SIGINT):
            raise RuntimeError(f"dumpcap ended with status {self._process.returncode}: "
                               f"{self._error()}")
        if not self._log.closed:
            self._log.close()
            os.unlink(self.path + ".log")


class Host:
    """One PC of the LAN: a namespace with eth0 on the bridge."""

    def __init__(self, lan, name, namespace, address):
        self.lan = lan
        self.name = name
        self.namespace = namespace
        self.address = address

    def _argv(self, argv):
        return ["ip", "netns", "exec", self.namespace, *[str(a) for a in argv]]

    def run(self, argv, timeout=30, **kwargs):
        """Runs a program to its end inside this host; output is captured as text."""
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        return subprocess.run(self._argv(argv), timeout=timeout, preexec_fn=_die_with_parent,
                              **kwargs)

    def start(self, argv, **kwargs):
        """Starts a program inside this host (Popen arguments as usual); it is ended with the
        LAN at the latest."""
        process = subprocess.Popen(self._argv(argv), preexec_fn=_die_with_parent, **kwargs)
        self.lan._processes.append(process)
        return process

    def stop(self, process, sig=signal.SIGTERM, timeout=10):
        """Sends `sig` and waits for the end; the exit status (negative: killed by a signal)."""
        if process.poll() is None:
            process.send_signal(sig)
        try:
            return process.wait(timeout)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def wait_for_udp_port(self, port, process=None, timeout=10):
        """Waits until something in this host has bound the UDP port; fails early when
        `process` ends first."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with _inside(self.namespace), open("/proc/thread-self/net/udp") as table:
                rows = table.read().splitlines()[1:]
            if any(int(row.split()[1].split(":")[1], 16) == port for row in rows):
                return
            if process is not None and process.poll() is not None:
                raise RuntimeError(f"{self.name}: the program ended with status "
                                   f"{process.returncode} before binding UDP port {port}")
            time.sleep(0.02)
        raise TimeoutError(f"{self.name}: nothing bound UDP port {port} within {timeout} s")

    def udp_queue(self, port):
        """Bytes waiting in the receive queue of this host's socket bound to UDP `port`."""
        with _inside(self.namespace), open("/proc/thread-self/net/udp") as table:
            for row in table.read().splitlines()[1:]:
                fields = row.split()
                if int(fields[1].split(":")[1], 16) == port:
                    return int(fields[4].split(":")[1], 16)
        return 0

    def udp_counters(self):
        """This host's UDP counters (/proc/net/snmp): InDatagrams, RcvbufErrors, ..."""
        with _inside(self.namespace), open("/proc/thread-self/net/snmp") as table:
            rows = [line.split() for line in table if line.startswith("Udp:")]
        return dict(zip(rows[0][1:], map(int, rows[1][1:])))

    def wait_for_empty_udp_queue(self, port, timeout=60):
        """Waits until the program bound to UDP `port` has read everything queued for it, as
        after a burst; the seconds it took."""
        began = time.monotonic()
        while (queued := self.udp_queue(port)) > 0:
            if time.monotonic() - began > timeout:
                raise TimeoutError(f"{self.name}: UDP port {port} still has {queued} bytes "
                                   f"queued after {timeout} s")
            time.sleep(0.05)
        return time.monotonic() - began

    def udp_socket(self, port=0, broadcast=False):
        """A UDP socket of this test, inside this host, bound to 0.0.0.0:port."""
        with _inside(self.namespace):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.lan._sockets.append(sock)
        if broadcast:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        sock.bind(("0.0.0.0", port))
        return sock

    def raw_ip_socket(self):
        """A raw IPv4 socket of this test, inside this host: each datagram sent on it carries the
        IP header the caller wrote, any source address but 0.0.0.0 included (the kernel fills in
        a zero source, the checksum and the total length)."""
        with _inside(self.namespace):
            sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        self.lan._sockets.append(sock)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        return sock

    def capture(self):
        """Starts listening on eth0; see Capture."""
        capture = Capture(self.namespace)
        self.lan._sockets.append(capture)
        return capture


class VirtualLan:
    """Hosts 10.77.0.X/24 (or another /24) on one bridge. Use it as a context manager."""

    _serial = 0

    def __init__(self, subnet="10.77.0", hub=False):
        VirtualLan._serial += 1
        self.subnet = subnet
        self.hub = hub
        self._prefix = f"{_PREFIX}{os.getpid()}-{VirtualLan._serial}-"
        self._switch = self._prefix + "switch"
        self._hosts = {}
        self._processes = []
        self._sockets = []
        self._created = []
        self._old_sigterm = None
        _open_lans.add(self)

    def __enter__(self):
        # A SIGTERM (a test run's time-out) unwinds like an exception, so the clean-up runs.
        if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
            self._old_sigterm = signal.signal(signal.SIGTERM, _exit_on_sigterm)
        try:
            _remove_stale()
            self._add_namespace(self._switch)
            _ip("-n", self._switch, "link", "add", "br0", "type", "bridge")
            if self.hub:
                # Ageing time 0: the bridge learns no addresses and floods every frame.
                _ip("-n", self._switch, "link", "set", "br0", "type", "bridge", "ageing_time", "0")
            _ip("-n", self._switch, "link", "set", "br0", "up")
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def add_host(self, name, last_octet, subnet=None):
        """A new host `name` with address SUBNET.last_octet; returns its Host. Another /24 as
        `subnet` puts a stranger on the same wire, whose packets still reach every host."""
        namespace = self._prefix + name
        port = f"p{len(self._hosts)}"
        address = f"{subnet or self.subnet}.{last_octet}"
        self._add_namespace(namespace)
        _ip("-n", self._switch, "link", "add", port, "type", "veth",
            "peer", "name", "eth0", "netns", namespace)
        _ip("-n", self._switch, "link", "set", port, "master", "br0", "up")
        _ip("-n", namespace, "addr", "add", f"{address}/24", "dev", "eth0")
        _ip("-n", namespace, "link", "set", "eth0", "up")
        _ip("-n", namespace, "link", "set", "lo", "up")
        # A default route on the virtual link: 255.255.255.255 and every other address go there.
        _ip("-n", namespace, "route", "add", "default", "dev", "eth0")
        host = Host(self, name, namespace, address)
        self._hosts[name] = host
        return host

    def host(self, name):
        return self._hosts[name]

    def record(self, path):
        """Starts writing every frame on the bridge into the pcap file `path`; see Recording."""
        return Recording(self, path)

    def start_in_switch(self, argv, **kwargs):
        """Starts a program in the bridge's namespace; it is ended with the LAN at the latest."""
        process = subprocess.Popen(["ip", "netns", "exec", self._switch, *argv],
                                   preexec_fn=_die_with_parent, **kwargs)
        self._processes.append(process)
        return process

    def close(self):
        """Ends every process and removes every namespace made here; safe to call twice."""
        for process in self._processes:
            if process.poll() is None:
                process.terminate()
        for process in self._processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self._processes.clear()
        for sock in self._sockets:
            sock.close()
        self._sockets.clear()
        for namespace in reversed(self._created):
            # Whatever else runs in a namespace of ours was started from it.
            pids = subprocess.run(["ip", "netns", "pids", namespace], capture_output=True,
                                  text=True).stdout.split()
            for pid in pids:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(int(pid), signal.SIGKILL)
            subprocess.run(["ip", "netns", "del", namespace], capture_output=True)
        self._created.clear()
        if self._old_sigterm is not None:
            signal.signal(signal.SIGTERM, self._old_sigterm)
            self._old_sigterm = None
        _open_lans.discard(self)

    def namespaces(self):
        """The names of the namespaces that exist now and belong to this LAN."""
        return [n for n in _namespaces() if n.startswith(self._prefix)]

    def _add_namespace(self, namespace):
        _ip("netns", "add", namespace)
        self._created.append(namespace)


def _exit_on_sigterm(signum, frame):
    # KeyboardInterrupt, not SystemExit: unittest records the latter as a test error and goes on.
    raise KeyboardInterrupt(f"signal {signum}")


# LANs still open when the interpreter ends (an interrupted test run) are closed then.
_open_lans = set()
atexit.register(lambda: [lan.close() for lan in list(_open_lans)])
