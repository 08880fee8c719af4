"""A café PC staged in a Wine prefix for the module's stories: the client stand-in (version 8) in
C:\\cafe with a catalog of no records, and a configuration that names a report server, so that
each start of the module gets past the client to the scans and the LAN."""

import os
import shutil
import struct
import zlib


def stage_cafe_pc(prefix, bin_dir):
    """Stages the PC in `prefix` from the programs in `bin_dir`; the file the stand-in writes
    each start of the client to."""
    drive_c = os.path.join(prefix, "drive_c")
    cafe = os.path.join(drive_c, "cafe")
    shutil.rmtree(cafe, ignore_errors=True)
    os.makedirs(os.path.join(cafe, "data"))
    shutil.copy(os.path.join(bin_dir, "lumora-standin-win.exe"), os.path.join(cafe, "Lumora.exe"))
    # A catalog of no records, with its CRC-32 trailer.
    payload = struct.pack(">I", 0)
    with open(os.path.join(cafe, "data", "PkgMenuList.dat"), "wb") as f:
        f.write(payload + struct.pack("<I", zlib.crc32(payload)))
    cfg = os.path.join(drive_c, "HalvyClient", "data")
    os.makedirs(cfg, exist_ok=True)
    with open(os.path.join(cfg, "pvoDNcfg.ini"), "wb") as f:
        f.write(b"[OrvaneDetect]\r\nReportSvr=10.77.0.1:18811\r\n")
    return os.path.join(cafe, "launches.log")
