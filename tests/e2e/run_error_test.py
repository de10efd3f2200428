#!/usr/bin/env python3
"""A run-time error ends the real program with its number and says so: a
PCBOARD.SYS shorter than its 128-byte record ends the door with exit status
100, the run-time's report on the local screen (read back from
--screen-dump) and as one line on standard error."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

REPORT = "Runtime error 100 (disk read error): "


class ShortPcboardSys(e2e.DoorTest):
    def test_the_read_error_is_reported(self):
        for kind in ("pcboard-a", "pcboard.sys"):
            for size in (0, 127):
                with self.subTest(kind=kind, size=size):
                    self.directory.control(kind)
                    self.directory.write("PCBOARD.SYS", b"\x20" * size)
                    dump = self.directory.join("screen.txt")
                    door = self.door(["--line=none", "--screen-dump=" + dump, "/N1"])
                    self.assertEqual(door.wait(), 100, door.stderr())
                    lines = [line for line in door.stderr().splitlines() if REPORT in line]
                    self.assertEqual(len(lines), 1, door.stderr())
                    self.assertIn("PCBOARD.SYS is under 128 bytes", lines[0])
                    with open(dump, encoding="utf-8") as f:
                        screen = f.read().split("\n")[:25]
                    self.assertTrue(any(REPORT.rstrip() in row for row in screen), "\n".join(screen))


if __name__ == "__main__":
    unittest.main(verbosity=2)
