#!/usr/bin/env python3
"""--trace=FILE on the real program: a caller on standard input and output
plays a whole session, and the trace read back holds the start-up's
decisions and every byte the caller got and sent."""
import os
import socket
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


def read_trace(path):
    """The lines of a trace without their times, and the bytes of its
    "out" and "in" lines."""
    with open(path, encoding="ascii") as f:
        text = f.read()
    lines, sent, received = [], b"", b""
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        rest = line.lstrip().split(" ", 1)[1]
        lines.append(rest)
        kind = rest[:8].strip()
        if kind in ("out", "in"):
            data = bytes.fromhex(rest[8:rest.index("|")])
            if kind == "out":
                sent += data
            else:
                received += data
    return text, lines, sent, received


class Trace(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())

    def play(self, trace_arg):
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door([trace_arg, "/N1"], stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).check(key="x")
        return caller, door

    def test_a_session_read_back_from_its_trace(self):
        path = self.directory.join("node1.trace")
        caller, _ = self.play("--trace=" + path)
        text, lines, sent, received = read_trace(path)
        self.assertTrue(text.startswith("# Quilbo trace, begun "), text[:200])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

        def line(start):
            found = [l for l in lines if l.startswith(start)]
            self.assertTrue(found, "no line %r in the trace:\n%s" % (start, text[:3000]))
            return found[0]

        # The start-up's decisions, in the order they were made.
        first = [line(s) for s in ("start   quilbo", "file    DOOR.SYS is ", "session remote",
                                   "line    stdio: ", "screen  none: --screen=none")]
        self.assertIn("--trace=" + path + " /N1", first[0])
        self.assertTrue(first[1].endswith("DOOR.SYS: there"), first[1])
        self.assertEqual(sorted(first, key=lines.index), first)
        # Every byte the caller got, in order, and the key it pressed.
        self.assertEqual(sent, caller.raw)
        self.assertEqual(received, b"x")
        self.assertIn("carrier up", lines)
        self.assertTrue(any(l.startswith("port    3F8 COM1 THR <- ") for l in lines))
        self.assertEqual(lines[-1], "trace   end: exit code 0")
        self.assertLessEqual(os.path.getsize(path), 8 << 20)

    def test_a_trace_that_cannot_be_written_leaves_the_session_as_it_is(self):
        caller, door = self.play("--trace=" + self.directory.join("no", "such", "node1.trace"))
        self.assertIn("Cannot write the trace", door.stderr())
        self.assertIn(e2e.THANKS, caller.text())

    def test_a_door_built_on_the_kit_writes_one_too(self):
        program = os.path.join(os.path.dirname(e2e.QUILBO), "examples", "oneliners",
                               "quilbo-oneliners")
        if not os.access(program, os.X_OK):
            self.skipTest("quilbo-oneliners is not built")
        path = self.directory.join("wall.trace")
        door = self.door(["--line=none", "--trace=" + path, "/?"], program=program)
        self.assertEqual(door.wait(), 0, door.stderr())
        _, lines, _, _ = read_trace(path)
        self.assertTrue(lines[0].startswith("start   quilbo-oneliners "), lines[0])
        self.assertIn("--trace=" + path + " /?", lines[0])
        self.assertEqual(lines[-1], "trace   end: exit code 0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
