#!/usr/bin/env python3
"""Fails when a source includes a header of a folder above its own.

Usage: check_layers.py TREE [--skip-tests] [--root-layer NAME] [--forbid TOP ...] FOLDER=LOWER,LOWER ...

TREE is a folder of the project (its last name is the prefix of its includes: "server", "ui"). Each FOLDER=...
argument names a folder of TREE and the folders directly below it (for the service: the libraries it links). A
folder may include its own headers and those of every folder it reaches through these rows. Files directly in
TREE form the layer named by --root-layer (`root` unless named), which no folder may include. Includes of the project's top folders named by --forbid
are faults everywhere. With --skip-tests, tests (*_test.cpp) and the folders `testing` and `fakes` are outside
the layers.
"""

import pathlib
import re
import sys

TEST_FOLDERS = {"testing", "fakes"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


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


def layer_of(relative, root):
    parts = relative.split("/")
    return root if len(parts) == 1 else parts[0]


def main(arguments):
    tree = pathlib.Path(arguments.pop(0))
    prefix = tree.name
    skip_tests = False
    root = "root"
    forbidden = set()
    uses = {}
    while arguments:
        argument = arguments.pop(0)
        if argument == "--skip-tests":
            skip_tests = True
        elif argument == "--root-layer":
            root = arguments.pop(0)
        elif argument == "--forbid":
            forbidden.add(arguments.pop(0))
        else:
            folder, _, lower = argument.partition("=")
            uses[folder] = [name for name in lower.split(",") if name]
    below = reachable(uses)

    faults = []
    for path in sorted(tree.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(tree).as_posix()
        folder = layer_of(relative, root)
        if skip_tests and (path.name.endswith("_test.cpp") or folder in TEST_FOLDERS):
            continue
        if folder not in uses:
            faults.append(f"{prefix}/{relative}: the folder {folder} is no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            top, header = match.groups()
            if top in forbidden:
                faults.append(f"{prefix}/{relative}:{number}: {prefix}/ may not include {top}/{header}")
                continue
            if top != prefix:
                continue
            target = layer_of(header, root)
            if target != folder and target not in below[folder]:
                faults.append(f"{prefix}/{relative}:{number}: {folder} may not include {prefix}/{header}")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layers of {prefix}/", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
