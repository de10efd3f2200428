#!/usr/bin/env python3
"""Checks that every include of the project's own headers points down the
layer order.

The build writes the order as layers.txt, one line a layer directory with the
layers it is built on ("door: config dropfiles"). A file in a layer may
include headers of its own layer and of every layer under it, directly or
through the layers it builds on; any other include of a project directory is
reported with its file and line, and the check fails. So is a system header
(<unistd.h>, <sys/stat.h>, ...) in a layer that makes no system call.

It also checks that the folders under tests/ mirror the source folders:
each is named after a folder of the tree it tests, except session/ (whole
sessions on a scripted World) and e2e/ (runs of the real programs).

  check_layers.py --table BUILD/layers.txt --root SOURCE_DIR
  check_layers.py --tests --root SOURCE_DIR
  check_layers.py --self-test
"""

import argparse
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')
# The headers of the operating system's calls. Only the run-time's files,
# the host, the public face that wires a door to Linux, and the programs
# and test support at the top talk to Linux; the kit and the emulated PC
# reach it through them.
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<((?:sys|arpa|netinet|linux)/[^>]*|unistd\.h|fcntl\.h|poll\.h|'
    r'termios\.h|signal\.h|dirent\.h|pwd\.h|grp\.h|dlfcn\.h|pthread\.h)>')
MAY_CALL_THE_SYSTEM = ("runtime", "host", "api", "testing", "app", "tools", "spy")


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


def upward_includes(table, root):
    """(file, line number, included directory, layer) for each include that
    does not point down."""
    found = []
    for layer in sorted(table):
        allowed = reachable(table, layer)
        directory = root / layer
        if not directory.is_dir():
            continue
        for path in sorted(directory.iterdir()):
            if path.suffix not in (".cc", ".h"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                system = SYSTEM_HEADER.match(line)
                if system and layer not in MAY_CALL_THE_SYSTEM:
                    found.append((path.relative_to(root), number, "<" + system.group(1) + ">", layer))
                    continue
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                project_dir = target in table or (root / target).is_dir()
                if project_dir and target not in allowed:
                    found.append((path.relative_to(root), number, target, layer))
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
            print(f"{path}:{number}: includes {target}: {layer}/ makes no system call; "
                  f"go through runtime/ or the World", file=sys.stderr)
            continue
        below = " ".join(sorted(reachable(table, layer) - {layer})) or "nothing"
        print(f"{path}:{number}: includes {target}/, which {layer}/ does not build on "
              f"(it builds on: {below})", file=sys.stderr)
    return 1 if found else 0


def self_test():
    """The check on a small tree: an include up the order is found, one down
    it and one within a layer are not."""
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "low").mkdir()
        (root / "mid").mkdir()
        (root / "top").mkdir()
        (root / "low" / "a.h").write_text('#pragma once\n#include "low/b.h"\n')
        (root / "low" / "b.h").write_text("#pragma once\n")
        (root / "mid" / "m.cc").write_text('#include "low/a.h"\n#include "mid/m.h"\n')
        (root / "top" / "t.cc").write_text('#include "low/a.h"\n#include "mid/m.h"\n')
        table = read_table("low:\nmid: low\ntop: mid\n")
        if upward_includes(table, root):
            print("self-test: includes that point down were reported", file=sys.stderr)
            return 1
        (root / "low" / "up.cc").write_text('#include <string>\n\n#include "top/t.h"\n')
        (root / "mid" / "os.cc").write_text('#include <vector>\n#include <sys/stat.h>\n')
        found = upward_includes(table, root)
        expected = [("low/up.cc", 3, "top"), ("mid/os.cc", 2, "<sys/stat.h>")]
        if [(str(p), n, t) for p, n, t, _ in found] != expected:
            print(f"self-test: expected {expected}, got {found}", file=sys.stderr)
            return 1
        for name in ("low", "e2e", "elsewhere"):
            (root / "tests" / name).mkdir(parents=True)
        if stray_test_folders(root) != ["elsewhere"]:
            print(f"self-test: expected tests/elsewhere/ alone, got {stray_test_folders(root)}",
                  file=sys.stderr)
            return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table")
    parser.add_argument("--root")
    parser.add_argument("--tests", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.tests and args.root:
        return check_tests(args.root)
    if not args.table or not args.root:
        parser.error("--table and --root are needed")
    return check(args.table, args.root)


if __name__ == "__main__":
    sys.exit(main())
