#!/usr/bin/env python3
"""Fails when a source of the service includes a header of a folder above its own.

Usage: check_layers.py SERVER_DIR FOLDER=LOWER,LOWER ...

Each argument names a folder of SERVER_DIR and the folders its library links (server/CMakeLists.txt). A
folder may include its own headers and those of every folder it reaches through these links. The files
beside the folders (service.*, main.cpp) are the layer `core`; no folder includes them. Tests (*_test.cpp)
and the folders of test helpers are outside the layers.
"""

import pathlib
import re
import sys

OUTSIDE_LAYERS = {"testing", "fakes"}
ROOT = "core"
INCLUDE = re.compile(r'^\s*#\s*include\s+"server/([^"]+)"')


def reachable(uses):
    """Each folder with every folder below it."""
    below = {}

    def visit(folder, path):
        if folder in path:
            raise SystemExit("layers form a cycle: " + " -> ".join(path + [folder]))
        if folder not in below:
            found = set()
            for lower in uses[folder]:
                if lower not in uses:
                    raise SystemExit(f"{folder} uses {lower}, which is no layer")
                found |= {lower} | visit(lower, path + [folder])
            below[folder] = found
        return below[folder]

    for folder in uses:
        visit(folder, [])
    return below


def layer_of(relative):
    parts = relative.split("/")
    return ROOT if len(parts) == 1 else parts[0]


def main(arguments):
    server_dir = pathlib.Path(arguments[0])
    uses = {}
    for argument in arguments[1:]:
        folder, _, lower = argument.partition("=")
        uses[folder] = [name for name in lower.split(",") if name]
    below = reachable(uses)

    faults = []
    for path in sorted(server_dir.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.name.endswith("_test.cpp"):
            continue
        relative = path.relative_to(server_dir).as_posix()
        folder = layer_of(relative)
        if folder in OUTSIDE_LAYERS:
            continue
        if folder not in uses:
            faults.append(f"{relative}: the folder {folder} is no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target != folder and target not in below[folder]:
                faults.append(f"{relative}:{number}: {folder} may not include server/{match.group(1)}")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layers of the service", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
