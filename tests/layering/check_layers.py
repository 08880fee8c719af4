#!/usr/bin/env python3
"""Checks that every source file under src/ includes only from its own layer and the layers
below it, as src/Layers.cmake lists them, and that none reaches into tool-only code; and that
the tools use the layers but not the module's entry points, name the folder of every include,
and that their shared code (tools/common, a row of the table) builds on the layers below it only.

Usage: check_layers.py [--root DIR] [--graph]
Exits 1 and names file, line and the offending edge for each include that breaks the table.
With --graph it also prints which layer includes which, with the number of include lines."""

import argparse
import collections
import pathlib
import re
import sys

LAYER_CALL = re.compile(r"orvane_layer\(([^)]*)\)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp", ".in")
BACKENDS = ("posix", "win32")
# Tool folders that build on one layer only; every other tool may use any layer but the module.
TOOL_LAYERS = {"tools/imagewriters": "image"}


class Layer:
    def __init__(self, name, paths, below):
        self.name = name
        self.paths = paths
        self.below = below


def read_layers(table_path):
    text = "\n".join(line.split("#", 1)[0] for line in table_path.read_text().splitlines())
    layers = []
    for call in LAYER_CALL.finditer(text):
        words = call.group(1).split()
        if not words:
            continue
        name, paths, below, key = words[0], [], [], None
        for word in words[1:]:
            if word in ("TARGET", "BELOW"):
                key = word
            elif key is None:
                paths.append(word)
            elif key == "BELOW":
                below.append(word)
        layers.append(Layer(name, paths, below))
    names = {layer.name for layer in layers}
    for layer in layers:
        for lower in layer.below:
            if lower not in names:
                raise SystemExit(f"{table_path}: layer {layer.name} names an unknown layer {lower}")
    return layers


def reachable(layers):
    """Every layer's own name and all the layers it reaches downward."""
    by_name = {layer.name: layer for layer in layers}
    result = {}
    for layer in layers:
        seen, todo = {layer.name}, list(layer.below)
        while todo:
            lower = todo.pop()
            if lower not in seen:
                seen.add(lower)
                todo.extend(by_name[lower].below)
        result[layer.name] = seen
    return result


def claims_file(entry, rel):
    """Whether a single-file entry (a path without extension) holds the file rel: the file
    itself and its backends' files of the same name."""
    stem = rel.rsplit(".", 1)[0]
    folder, _, name = entry.rpartition("/")
    return stem == entry or stem in (f"{folder}/{backend}/{name}" for backend in BACKENDS)


def layer_of(rel, layers, src):
    # The first row that holds the file owns it, as in the build.
    for layer in layers:
        for path in layer.paths:
            if (src / path).is_dir():
                if rel.startswith(path + "/"):
                    return layer.name
            elif claims_file(path, rel):
                return layer.name
    return None


def check(root):
    src = root / "src"
    tools = root / "tools"
    layers = read_layers(src / "Layers.cmake")
    allowed = reachable(layers)
    tool_files = {p.name for p in tools.rglob("*.h")} if tools.is_dir() else set()
    faults = []
    graph = collections.Counter()
    files = sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)
    for path in files:
        rel = path.relative_to(src).as_posix()
        own = layer_of(rel, layers, src)
        if own is None:
            faults.append(f"src/{rel}: belongs to no layer of src/Layers.cmake")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            where = f"src/{rel}:{number}"
            if (src / name).is_file():
                target = name
            elif (path.parent / name).is_file():
                target = (path.parent / name).relative_to(src).as_posix()
            elif pathlib.PurePosixPath(name).name in tool_files:
                faults.append(f'{where}: includes "{name}", tool-only code under tools/')
                continue
            else:
                faults.append(f'{where}: includes "{name}", which is no file under src/')
                continue
            other = layer_of(target, layers, src)
            if other is None:
                faults.append(f'{where}: includes "{name}", which belongs to no layer')
                continue
            if other != own:
                graph[(own, other)] += 1
            if other not in allowed[own]:
                faults.append(f'{where}: includes "{name}": layer {own} -> {other} goes up or '
                              f'across (layer {own} may include only '
                              f'{", ".join(sorted(allowed[own]))})')
    if tools.is_dir():
        faults.extend(check_tools(root, layers, allowed))
    return layers, graph, faults


def check_tools(root, layers, allowed):
    """Tools include the core's headers and one another's by folder ("common/ToolError.h"). A
    tool folder that is a row of the table (the tools' shared code) includes only from itself
    and the layers below it; a folder of TOOL_LAYERS builds on its one layer; no tool reaches
    into the module."""
    src = root / "src"
    tools = root / "tools"
    faults = []
    files = sorted(p for p in tools.rglob("*") if p.is_file() and p.suffix in (".h", ".cpp"))
    for path in files:
        rel = path.relative_to(root).as_posix()
        folder = rel.rsplit("/", 1)[0]
        own = layer_of("../" + rel, layers, src)
        base = next((layer for prefix, layer in TOOL_LAYERS.items()
                     if rel.startswith(prefix + "/")), None)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            where = f'{rel}:{number}: includes "{name}"'
            if (src / name).is_file():
                other = layer_of(name, layers, src)
            elif (tools / name).is_file():
                if name.split("/")[0] == rel.split("/")[1]:
                    continue  # the tool's own folder
                other = layer_of("../tools/" + name, layers, src)
            else:
                faults.append(f"{where}, which is no file under src/ or tools/ (an include names "
                              "its folder)")
                continue
            if own is not None and other not in allowed[own]:
                faults.append(f"{where}: layer {own} -> {other or 'tool ' + name.split('/')[0]} "
                              f"goes up or across (layer {own} may include only "
                              f"{', '.join(sorted(allowed[own]))})")
            elif base is not None and other not in allowed[base]:
                faults.append(f"{where}: {folder} builds on layer {base} only, not {other}")
            elif other == "module":
                faults.append(f"{where}: a tool reaches into the module's entry points")
    return faults


def print_graph(layers, graph):
    print("Include graph (layer -> layer: include lines):")
    order = {layer.name: index for index, layer in enumerate(layers)}
    for (own, other), count in sorted(graph.items(),
                                      key=lambda item: (order[item[0][0]], order[item[0][1]])):
        print(f"  {own:>8} -> {other:<8} {count}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parents[2],
                        help="the source tree to check (default: this checkout)")
    parser.add_argument("--graph", action="store_true", help="print the include graph")
    args = parser.parse_args()
    if not (args.root / "src" / "Layers.cmake").is_file():
        print(f"check_layers: {args.root}/src/Layers.cmake not found; give the source tree "
              "with --root", file=sys.stderr)
        return 2
    layers, graph, faults = check(args.root)
    if args.graph:
        print_graph(layers, graph)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} include(s) break the layers of src/Layers.cmake",
              file=sys.stderr)
        return 1
    print("check_layers: every include under src/ and tools/ follows src/Layers.cmake")
    return 0


if __name__ == "__main__":
    sys.exit(main())
