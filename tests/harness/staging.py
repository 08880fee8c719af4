"""A café PC's files, the same for a PC on Linux and one under Wine: the client's data files
(the package catalog and the label menu), the module's configuration on drive C: and, on Linux,
the registry file with the BarId."""

import json
import os
import shutil
import subprocess

from harness.packets import EMPTY_CATALOG

DEFAULT_REPORT_SERVER = "10.77.0.1:18811"


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_config(drive_c, report_server=DEFAULT_REPORT_SERVER):
    """pvoDNcfg.ini on drive C:, naming one report server (ADDRESS:PORT or NAME:PORT)."""
    write_file(os.path.join(drive_c, "HalvyClient", "data", "pvoDNcfg.ini"),
               f"[OrvaneDetect]\r\nReportSvr={report_server}\r\n".encode())


def write_registry(path, bar_id):
    """The registry file that the Linux module reads its BarId from."""
    write_file(path, ("Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix]\r\n"
                      f'"BarId"=dword:{bar_id:08x}\r\n').encode())


def run_tool(tool, args, document=None, output=None):
    """orvane-tool with `document` as JSON on its input and its output into the file `output`."""
    stdin = None if document is None else json.dumps(document).encode()
    with open(output or os.devnull, "wb") as out:
        done = subprocess.run([tool, *args], input=stdin, stdout=out, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"orvane-tool {' '.join(args)}: {done.stderr.decode().strip()}")


def write_client_files(tool, client_dir, catalog, labels):
    """The catalog (records {id, exePath}) and the label menu (units {labelId, labelName}) in
    the client's folders data/ and label/."""
    os.makedirs(os.path.join(client_dir, "data"), exist_ok=True)
    os.makedirs(os.path.join(client_dir, "label"), exist_ok=True)
    run_tool(tool, ["catalog", "encode"], {"records": catalog},
             os.path.join(client_dir, "data", "PkgMenuList.dat"))
    run_tool(tool, ["labels", "encode"], {"units": labels},
             os.path.join(client_dir, "label", "LabelMenu"))


def write_empty_catalog(client_dir):
    """A catalog of no records, where no Linux orvane-tool is at hand (the Windows lanes)."""
    write_file(os.path.join(client_dir, "data", "PkgMenuList.dat"), EMPTY_CATALOG)


def copy_client(tool, program, exe, version):
    """`program` copied to `exe` as the café client, with `version` as its ProductVersion."""
    os.makedirs(os.path.dirname(exe), exist_ok=True)
    shutil.copy(program, exe)
    run_tool(tool, ["version", "stamp", version, exe])


def stage_host_pc(work, tool, catalog, labels, report_server=DEFAULT_REPORT_SERVER):
    """A café PC in `work` for a module host that runs straight in a LAN host: the client
    (a copy of sleep, version 7.1.0.5) in work/client with its data files, a configuration naming
    `report_server`, and a runtime folder of its own (the session). The environment for the
    module's host."""
    client = os.path.join(work, "client")
    write_client_files(tool, client, catalog, labels)
    os.makedirs(os.path.join(work, "run"), mode=0o700)
    write_config(os.path.join(work, "c"), report_server)
    copy_client(tool, "/bin/sleep", os.path.join(client, "Lumora.exe"), "7.1.0.5")
    return dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"),
                ORVANE_DRIVE_C=os.path.join(work, "c"), ORVANE_TRACE="1")
