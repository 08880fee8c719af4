"""Classic pcap files of UDP/IPv4 datagrams in Ethernet frames, written and read without any
capture library.

    write("x.pcap", [Udp("10.77.0.11", 18181, "255.255.255.255", 18181, b"...")])
    for number, datagram in read("x.pcap"): ...   # frame number from 1, a Udp

A written datagram always fills one frame, whatever its size: the file holds what the programs
sent, not how a link would have cut it. Reading skips every frame that is not one whole UDP/IPv4
datagram (other protocols, IP fragments).
"""

import socket
import struct
from collections import namedtuple

Udp = namedtuple("Udp", "src sport dst dport payload")

_MAGIC = 0xA1B2C3D4
_LINKTYPE_ETHERNET = 1
_SNAPLEN = 262144
_ETHERTYPE_IPV4 = 0x0800


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def frame(datagram):
    """The Ethernet frame of one datagram (IPv4 total length capped at 65535)."""
    udp_length = 8 + len(datagram.payload)
    ip_length = min(20 + udp_length, 0xFFFF)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, ip_length, 0, 0x4000, 64, 17, 0,
                     socket.inet_aton(datagram.src), socket.inet_aton(datagram.dst))
    ip = ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:]
    # UDP checksum 0: none computed, which IPv4 allows.
    udp = struct.pack("!HHHH", datagram.sport, datagram.dport, min(udp_length, 0xFFFF), 0)
    ethernet = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01" + struct.pack("!H", _ETHERTYPE_IPV4)
    return ethernet + ip + udp + datagram.payload


def write(path, datagrams, start=1_800_000_000, snaplen=_SNAPLEN):
    """One frame per datagram, one second apart; frames longer than `snaplen` are cut, as a
    capture with that snapshot length would have them."""
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", _MAGIC, 2, 4, 0, 0, snaplen, _LINKTYPE_ETHERNET))
        for i, datagram in enumerate(datagrams):
            data = frame(datagram)
            out.write(struct.pack("<IIII", start + i, 0, min(len(data), snaplen), len(data)))
            out.write(data[:snaplen])


def _parse(data):
    if len(data) < 14 + 20 or struct.unpack("!H", data[12:14])[0] != _ETHERTYPE_IPV4:
        return None
    ip = data[14:]
    header = (ip[0] & 0x0F) * 4
    total, flags_offset, protocol = struct.unpack("!H2xHxB", ip[2:10])
    if protocol != 17 or flags_offset & 0x3FFF or len(ip) < header + 8:
        return None
    sport, dport, length = struct.unpack("!HHH", ip[header:header + 6])
    return Udp(socket.inet_ntoa(ip[12:16]), sport, socket.inet_ntoa(ip[16:20]), dport,
               bytes(ip[header + 8:header + length]))


def read(path):
    """(frame number, Udp) for every whole UDP/IPv4 datagram of a pcap file with Ethernet
    frames, in either byte order and time resolution."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:4]
    if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1"):
        order = "<"
    elif magic in (b"\xa1\xb2\xc3\xd4", b"\xa1\xb2\x3c\x4d"):
        order = ">"
    else:
        raise ValueError(f"{path}: not a pcap file (pcapng is not read here)")
    linktype = struct.unpack(order + "I", data[20:24])[0]
    if linktype != _LINKTYPE_ETHERNET:
        raise ValueError(f"{path}: link type {linktype}, not Ethernet")
    at, number, found = 24, 0, []
    while at + 16 <= len(data):
        captured = struct.unpack(order + "I", data[at + 8:at + 12])[0]
        number += 1
        datagram = _parse(data[at + 16:at + 16 + captured])
        if datagram is not None:
            found.append((number, datagram))
        at += 16 + captured
    return found
