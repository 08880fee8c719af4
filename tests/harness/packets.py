"""The wire format, written out here so that the programs are checked against it: every packet a
test or a benchmark sends is built by these functions.

Records are dicts with the names orvane-tool gives in its JSON: a stamp is {year, month,
dayOfWeek, day, hour, minute, second, milliseconds} (missing fields are 0), a list is
{minRunSeconds, stamp, entries: [{entryId, labelId, classId, stamp, pkgIds}]}. A "count" in a
list or an entry, or a "length" in a list, stands for the one on the wire in place of the true
one, so that a test can make a packet that lies about itself.
"""

import struct
import zlib

STAMP_FIELDS = ("year", "month", "dayOfWeek", "day", "hour", "minute", "second", "milliseconds")
REQUEST = 15
LIST = 16
HEAD_SIZE = 12


def full_stamp(stamp=None):
    """`stamp` with every field, the missing ones 0."""
    stamp = stamp or {}
    return {k: stamp.get(k, 0) for k in STAMP_FIELDS}


def stamp_bytes(stamp=None):
    return struct.pack(">8H", *full_stamp(stamp).values())


def head_bytes(cmd, length, reserved=0):
    return struct.pack(">III", reserved, cmd, length)


def request_bytes(bar_id, stamp=None, cmd=REQUEST, length=32, reserved=0):
    """An update request (command 15) of `bar_id`; `cmd` and `length` may say otherwise."""
    return head_bytes(cmd, length, reserved) + struct.pack(">I", bar_id) + stamp_bytes(stamp)


def entry_bytes(entry):
    ids = entry["pkgIds"]
    return (struct.pack(">III", entry["entryId"], entry.get("labelId", 0), entry.get("classId", 0))
            + stamp_bytes(entry.get("stamp")) +
            struct.pack(f">I{len(ids)}I", entry.get("count", len(ids)), *ids))


def list_bytes(lst):
    """An effect-menu list (command 16)."""
    entries = lst["entries"]
    body = (struct.pack(">iI", lst.get("count", len(entries)), lst["minRunSeconds"]) +
            stamp_bytes(lst["stamp"]) + b"".join(entry_bytes(e) for e in entries))
    return head_bytes(LIST, lst.get("length", HEAD_SIZE + len(body))) + body


def command_of(packet):
    """The command of a packet's head, None when it is shorter than a head."""
    return struct.unpack(">I", packet[4:8])[0] if len(packet) >= HEAD_SIZE else None


def with_crc(payload):
    """A data file of the client: the payload and its CRC-32 trailer (little-endian)."""
    return payload + struct.pack("<I", zlib.crc32(payload))


# The package catalog with no records.
EMPTY_CATALOG = with_crc(struct.pack(">I", 0))
