#!/usr/bin/env python3
"""Fifty nodes at once in one door directory, all writing one "DoOR.LOG".

Each node is its own quilbo process (/N1 to /N50, its DOOR.SYS in its own
/P directory) with its own caller on a socket pair; all start together and
play a whole session. Every session must complete, and the shared log must
hold one header and exactly the lines the fifty sessions wrote, each line
whole. Then the same with the log held under an fcntl record lock by
another process while the nodes come in: the doors wait for it (they are
seen holding the log open while it is unchanged) and all carry on once it
is let go.
"""
import collections
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

NODES = range(1, 51)
SEPARATOR = b"\xfa\xf9\xfe" + b"\xc4" * 73 + b"\xfe\xf9\xfa"
HEADER = re.compile(rb"^  \[Created \d\d/\d\d/\d\d at \d\d:\d\d\]$")
STAMP = rb"\d\d:\d\d:\d\d "
BLANK = re.compile(rb"^" + STAMP + rb"$")
ENTRY_EXIT = re.compile(rb"^" + STAMP + rb"Node(\d+) Caller(\d+) (Entered|Exited) The Door At "
                        rb"\d\d:\d\d [A-Z][a-z]+day \d{1,2}/\d{1,2}/\d{4}$")
EARLIER_LOG = b"06:00:00 A line of an earlier session\r\n"


class Nodes:
    """Fifty doors, started together, each with its caller."""

    def __init__(self, door_dir):
        self.dir = door_dir
        self.callers = {}
        self.doors = {}
        for n in NODES:
            self.callers[n] = e2e.CallerLine()
            self.doors[n] = e2e.Door(door_dir, caller=self.callers[n], args=["/N%d" % n, "/Pnode%d" % n])

    def play(self, rip_answered=False):
        """Every caller plays a whole session; returns {node: exception}."""
        self.rip_answered = rip_answered
        return e2e.run_table(list(NODES), self._play_one, workers=len(NODES))

    def _play_one(self, n):
        e2e.play_whole_session(self.callers[n], seconds=120, rip_answered=self.rip_answered)
        code = self.doors[n].wait(60)
        if code != 0:
            raise AssertionError("node %d ended with %s: %s" % (n, code, self.doors[n].stderr()))

    def close(self):
        for n in NODES:
            if n in self.doors:
                self.doors[n].stop()
            if n in self.callers:
                self.callers[n].close()


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class ManyNodesTest(unittest.TestCase):
    def setUp(self):
        self.dir = e2e.fault_directory(taglines=b"Fifty nodes, one log, no elbows!\r\n", nodes=NODES)
        self.nodes = None

    def tearDown(self):
        if self.nodes:
            self.nodes.close()
        self.dir.remove()

    def check_sessions(self, results):
        for n in NODES:
            with self.subTest(node=n):
                if results[n] is not None:
                    raise results[n]

    def check_session_lines(self, lines):
        """lines: the log's lines after its header. Each node wrote an empty
        line, its entry, its exit and another empty line, each whole."""
        seen = collections.defaultdict(list)
        blanks = 0
        for line in lines:
            if BLANK.match(line):
                blanks += 1
                continue
            m = ENTRY_EXIT.match(line)
            self.assertIsNotNone(m, "a torn or foreign line in the log: %r" % line)
            self.assertEqual(m.group(1), m.group(2), line)
            seen[int(m.group(1))].append(m.group(3))
        self.assertEqual(blanks, 2 * len(NODES))
        for n in NODES:
            self.assertEqual(seen[n], [b"Entered", b"Exited"], "node %d" % n)
        self.assertEqual(len(lines), 4 * len(NODES))

    def test_fifty_nodes_append_whole_lines_under_one_header(self):
        self.nodes = Nodes(self.dir)
        self.check_sessions(self.nodes.play())
        data = self.dir.log_bytes()
        self.assertTrue(data.endswith(b"\r\n"))
        lines = self.dir.log_lines()
        self.assertEqual(lines[0], SEPARATOR)
        self.assertEqual(lines[1], b"  KORVANE Software Log File")
        self.assertRegex(lines[2], HEADER)
        self.assertEqual(lines[3], SEPARATOR)
        self.assertEqual(lines[4], b"")
        self.assertEqual(lines.count(SEPARATOR), 2, "one header only")
        self.check_session_lines(lines[5:])

    def test_fifty_nodes_wait_for_a_lock_on_the_log_and_all_carry_on(self):
        self.dir.write("DoOR.LOG", EARLIER_LOG)
        log_path = self.dir.join("DoOR.LOG")
        holder = e2e.LockHolder(log_path)
        try:
            self.nodes = Nodes(self.dir)
            for n in NODES:
                self.nodes.callers[n].wait_for(e2e.RIP_QUERY, 60)
                self.nodes.callers[n].send(e2e.NOT_RIP)
            # Let go once ten doors stand waiting on the lock, or once the
            # first has waited two seconds with others beside it: well
            # inside the five seconds a door waits before it gives up.
            first_seen = []

            def enough_waiting():
                waiting = [n for n in NODES
                           if e2e.holds_open(self.nodes.doors[n].pid, log_path)]
                if waiting and not first_seen:
                    first_seen.append(time.monotonic())
                waited = time.monotonic() - first_seen[0] if first_seen else 0
                return len(waiting) >= 10 or (len(waiting) >= 2 and waited >= 2)

            e2e.wait_until(enough_waiting, "doors waiting on the log", 30)
            self.assertEqual(self.dir.log_bytes(), EARLIER_LOG, "a door wrote past the lock")
            holder.release()
        finally:
            holder.close()
        self.check_sessions(self.nodes.play(rip_answered=True))
        lines = self.dir.log_lines()
        self.assertEqual(lines[0], EARLIER_LOG.rstrip(b"\r\n"))
        self.check_session_lines(lines[1:])
        for n in NODES:
            self.assertNotIn(b"Error accessing file!", self.nodes.callers[n].received())


if __name__ == "__main__":
    unittest.main(verbosity=2)
