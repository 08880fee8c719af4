"""Runs tshark with the repository's dissector on a capture and turns what it shows into the JSON
of `orvane-tool packet decode`, so that the two can be compared field by field.

    frames = dissect("x.pcap")            # {frame number: Frame}
    frames[3].orvane                      # the dissector's tree as pairs, or None
    as_tool_json(frames[3].orvane)        # {"cmd": 16, "minRunSeconds": 10, "entries": [...]}
    frames[3].experts                     # ["orvane.countAbove16", ...]
    frames[3].problems                    # Lua errors, as text
    frames[3].malformed                   # whether Wireshark marks the frame malformed
"""

import json
import os
import shutil
import subprocess
import tempfile
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))
DISSECTOR = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "wireshark", "orvane.lua"))

Frame = namedtuple("Frame", "orvane experts problems malformed")


def tshark_missing():
    """None when tshark can run the dissector, else the reason it cannot."""
    if shutil.which("tshark") is None:
        return "tshark is not installed (scripts/install-deps test installs it)"
    return None


def _pairs(pairs):
    # tshark repeats a key for each field of the same name at one level: keep every one.
    return list(pairs)


def _tshark(pcap, *args):
    """tshark's output and errors; `args` come after the capture's name."""
    # A home of its own: no personal plugin (another copy of the dissector) or preference of
    # whoever runs the tests is loaded. No name is resolved.
    with tempfile.TemporaryDirectory(prefix="orvane-tshark-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home)
        done = subprocess.run(["tshark", "-n", "-X", f"lua_script:{DISSECTOR}", "-r", pcap,
                               *args], capture_output=True, text=True, env=env, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"tshark failed on {pcap} (status {done.returncode}):\n{done.stderr}")
    return done.stdout, done.stderr


def _walk(pairs, found):
    """Every (key, value) pair of a tree, depth first."""
    for key, value in pairs:
        found.append((key, value))
        if isinstance(value, list):
            _walk(value, found)
    return found


def dissect(pcap, *options):
    """{frame number: Frame} for every frame of the capture; `options` go to tshark."""
    out, err = _tshark(pcap, "-T", "json", *options)
    if "Lua" in err:
        raise RuntimeError(f"tshark reported a Lua problem loading the dissector:\n{err}")
    frames = {}
    for packet in json.loads(out, object_pairs_hook=_pairs):
        layers = dict(dict(dict(packet)["_source"])["layers"])
        number = int(dict(layers["frame"])["frame.number"])
        everything = _walk(list(layers.items()), [])
        problems = [f"{k}: {v}" for k, v in everything
                    if k.startswith("_ws.lua") and k != "_ws.lua.fake"
                    or k.startswith("Lua Error") or k == "_ws.expert.message" and "Lua" in v]
        experts = [k for k, _ in everything
                   if k.startswith("orvane.") and k[7:] in EXPERTS]
        malformed = any(k == "_ws.malformed" for k, _ in everything)
        frames[number] = Frame(layers.get("orvane"), experts, problems, malformed)
    return frames


EXPERTS = {"short", "oversize", "countAbove16", "countTooLarge", "badType", "lengthMismatch",
           "unknownCmd", "trailing", "cut"}
# The experts of the malformed group: Wireshark marks their frames malformed.
MALFORMED = {"orvane." + name for name in ("short", "countTooLarge", "badType")}
# The experts that stand for something the module refuses.
REFUSALS = {"orvane." + name for name in ("short", "oversize", "countAbove16", "countTooLarge",
                                          "badType")}

_TEXTS = {"labelName", "labelText6", "valueText"}
_LISTS = {"entries": "entry", "pkgIds": "pkgId", "units": "unit", "general": "attribute"}


def _value(name, text):
    if name in _TEXTS:
        return bytes.fromhex(text.replace(":", ""))
    return int(text)


def _record(pairs):
    out = {}
    for key, value in pairs:
        if not key.startswith("orvane."):
            continue
        name = key[len("orvane."):]
        if name.endswith("_tree"):
            base = name[:-len("_tree")]
            if base in _LISTS:
                out[base] = _items(base, value)
            continue
        if name == "stamp":
            out["stamp"] = {k.rsplit(".", 1)[1]: int(v) for k, v in value}
        elif name == "entries":
            out["entries"] = _items(name, value)
        elif name in _LISTS:
            out.setdefault(name, [])
        elif name == "valueText":
            out["value"] = _value(name, value)
        else:
            out[name] = _value(name, value)
    return out


def _items(name, pairs):
    element = "orvane." + _LISTS[name]
    found = []
    for key, value in pairs:
        if key == element:
            found.append(_record(value) if isinstance(value, list) else int(value))
    return found


def as_tool_json(orvane):
    """The dissector's tree in the form of the tool's JSON (texts as bytes)."""
    out = _record(orvane)
    if out.get("cmd") == 16:
        out.setdefault("entries", [])
        if out.get("count") == len(out["entries"]):
            del out["count"]
    for entry in out.get("entries", []):
        entry.setdefault("pkgIds", [])
    for unit in out.get("units", []):
        unit.setdefault("general", [])
    return out


def tool_texts_as_bytes(value):
    """The tool's JSON with every text as bytes: a string is its UTF-8 bytes, {"hex": ...} the
    bytes it spells."""
    if isinstance(value, dict):
        if set(value) == {"hex"}:
            return bytes.fromhex(value["hex"])
        return {k: _tool_field(k, v) for k, v in value.items()}
    if isinstance(value, list):
        return [tool_texts_as_bytes(v) for v in value]
    return value


def _tool_field(key, value):
    if key in _TEXTS | {"value"} and isinstance(value, str):
        return value.encode("utf-8")
    return tool_texts_as_bytes(value)


def tool_decode(tool, payload):
    """`orvane-tool packet decode` of one datagram: its JSON, or None when the tool refuses it."""
    done = subprocess.run([tool, "packet", "decode", "-"], input=payload, capture_output=True,
                          timeout=60)
    if done.returncode != 0:
        return None
    return tool_texts_as_bytes(json.loads(done.stdout))
