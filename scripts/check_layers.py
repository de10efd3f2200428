#!/usr/bin/env python3
"""Checks that every include of the project's own headers points down the
layer order.

The build writes the order as layers.txt, one line a layer directory with the
layers it is built on ("door: config dropfiles"). A file in a layer may
include headers of its own layer and of every layer under it, directly or
through the layers it builds on; any other include of a project directory is
reported with its file and line, and the check fails. Both include forms
("door/output.h" and <door/output.h>) are read, in every file under a
layer's folder and its subfolders. An include through "../" is reported too,
and so is, in a layer that makes no system call (pc/ and the kit), any
header that is not one of the plain standard headers listed below: no
<unistd.h>, no <cstdio>, <fstream> or <thread>.

It also checks that the folders under tests/ mirror the source folders:
each is named after a folder of the tree it tests, except session/ (whole
sessions on a scripted World) and e2e/ (runs of the real programs).

  check_layers.py --table BUILD/layers.txt --root SOURCE_DIR
  check_layers.py --tests --root SOURCE_DIR
"""

import argparse
import pathlib
import re
import sys

# Either include form: "door/output.h" or <door/output.h> (the source root is
# an include directory, so both compile). The group names the first folder.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]*)"|<([^>]*)>)')
SOURCE_SUFFIXES = (".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc", ".ipp")
# Only the run-time's files, the host, the public face that wires a door to
# Linux, and the programs and test support at the top talk to Linux and the C
# library's input and output; the kit and the emulated PC reach it through
# them, so they may use no header of the
# system and only the standard headers below: containers, strings, numbers
# and algorithms. Files, streams, threads and clocks (<cstdio>, <fstream>,
# <thread>, <chrono>, ...) come through runtime/ or the World.
MAY_CALL_THE_SYSTEM = ("runtime", "host", "api", "testing", "app", "tools", "spy", "examples")
PLAIN_STANDARD_HEADERS = frozenset("""
    algorithm array bit bitset cctype charconv climits cmath compare concepts
    cstddef cstdint cstring deque exception functional initializer_list
    iterator limits list map memory new numbers numeric optional random ranges
    set span stdexcept string string_view tuple type_traits unordered_map
    unordered_set utility variant vector
""".split())


def read_table(text):
    """{layer: [layers it builds on]} from the lines of layers.txt."""
    table = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        layer, _, below = line.partition(":")
        table[layer.strip()] = below.split()
    return table


def reachable(table, layer):
    """The layer and every layer under it."""
    seen = {layer}
    todo = [layer]
    while todo:
        for below in table.get(todo.pop(), []):
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def source_files(directory):
    """Every C++ file under directory, in its subfolders too."""
    return sorted(p for p in directory.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def upward_includes(table, root):
    """(file, line number, what is included, layer) for each include that
    does not point down, and each header a layer without system calls may
    not use (written <name>)."""
    found = []
    for layer in sorted(table):
        allowed = reachable(table, layer)
        directory = root / layer
        if not directory.is_dir():
            continue
        for path in source_files(directory):
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, angled = match.groups()
                name = quoted if quoted is not None else angled
                target = name.split("/")[0]
                if ".." in name.split("/"):
                    # A path up out of the including folder: the layer it
                    # reaches is hidden, so it is refused whatever it names.
                    found.append((path.relative_to(root), number, "..", layer))
                elif "/" in name and (target in table or (root / target).is_dir()):
                    if target not in allowed:
                        found.append((path.relative_to(root), number, target, layer))
                elif quoted is not None and (path.parent / name).is_file():
                    continue  # a header beside the file, in its own layer
                elif layer not in MAY_CALL_THE_SYSTEM and name not in PLAIN_STANDARD_HEADERS:
                    found.append((path.relative_to(root), number, "<" + name + ">", layer))
    return found


# Test folders that test the whole program rather than one source folder.
WHOLE_PROGRAM_TESTS = ("session", "e2e")


def stray_test_folders(root):
    """The folders under tests/ that are named after no source folder."""
    return [d.name for d in sorted((root / "tests").iterdir())
            if d.is_dir() and d.name not in WHOLE_PROGRAM_TESTS and d.name != "__pycache__"
            and not (root / d.name).is_dir()]


def check_tests(root):
    stray = stray_test_folders(pathlib.Path(root))
    for name in stray:
        print(f"tests/{name}/ is named after no source folder: put its tests in the folder "
              f"of the code they test, or in tests/session/ or tests/e2e/", file=sys.stderr)
    return 1 if stray else 0


def check(table_path, root):
    table = read_table(pathlib.Path(table_path).read_text())
    found = upward_includes(table, pathlib.Path(root))
    for path, number, target, layer in found:
        if target.startswith("<"):
            print(f"{path}:{number}: includes {target}: {layer}/ makes no system call and uses "
                  f"only the plain standard headers (scripts/check_layers.py names them); "
                  f"go through runtime/ or the World", file=sys.stderr)
            continue
        if target == "..":
            print(f"{path}:{number}: includes a path through ../: name the header from the "
                  f"source root (\"{layer}/...\")", file=sys.stderr)
            continue
        below = " ".join(sorted(reachable(table, layer) - {layer})) or "nothing"
        print(f"{path}:{number}: includes {target}/, which {layer}/ does not build on "
              f"(it builds on: {below})", file=sys.stderr)
    return 1 if found else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table")
    parser.add_argument("--root")
    parser.add_argument("--tests", action="store_true")
    args = parser.parse_args()
    if args.tests and args.root:
        return check_tests(args.root)
    if not args.table or not args.root:
        parser.error("--table and --root are needed")
    return check(args.table, args.root)


if __name__ == "__main__":
    sys.exit(main())
