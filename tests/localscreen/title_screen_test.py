#!/usr/bin/env python3
"""The title screen as the sysop sees it: the real quilbo program plays an
ANSI title screen written here through its local ANSI emulator onto the
local screen, which it draws on a pseudo-terminal; an independent terminal
emulator (pyte) reads that terminal back. Colours, cursor moves, saved
positions, clears, tabs and broken sequences must land where a caller's
ANSI terminal would put them.

Every wait is for something to appear on the screen, with a deadline.
"""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "host"))
from pty_door import COLUMNS, QUILBO, ROWS, Door, control_record  # noqa: E402
import pyte  # noqa: E402
from pyte_screen import BlinkScreen  # noqa: E402

E = b"\x1b"

# The title screen under test, and what each piece must leave on the screen:
# (row, column, text, foreground, background, bold, blink), 0-based as pyte
# counts. With TERM=xterm the sysop's terminal has 8 colours, so the PC's
# bright colours are the dark ones in bold, and PC yellow is "brown".
TITLE = b"".join([
    E + b"[2J",
    E + b"[2;10H" + E + b"[1;33;44mQUILBO",
    E + b"[0m" + E + b"[4;1Hplain",
    E + b"[31m" + E + b"[1mbright",
    E + b"[s" + E + b"[6;30Haway" + E + b"[uback",
    E + b"[0m" + E + b"[8;1H123456789" + E + b"[8;4H" + E + b"[K",
    E + b"[9;1H\tT",
    E + b"[10;1H" + E + b"[5;37mblink",
    E + b"[0m" + E + b"[11;1HA" + E + b"xB",
    E + b"[12;1H" + E + b"[?7hzzz\rshown",
    E + b"[13;1Hone\r\ntwo",
    E + b"[14;75H" + E + b"[9Cstay" + E + b"[3D!",
    E + b"[0;32;41m" + E + b"[15;5H\xdb\xb1\xc9",
])

EXPECTED = [
    (1, 9, "QUILBO", "brown", "blue", True, False),
    (3, 0, "plain", "white", "black", False, False),
    (3, 5, "bright", "red", "black", True, False),
    (5, 29, "away", "red", "black", True, False),
    (3, 11, "back", "red", "black", True, False),
    (8, 7, "T", "white", "black", False, False),
    (9, 0, "blink", "white", "black", False, True),
    (10, 0, "A\u2190B", "white", "black", False, False),
    (11, 0, "shown", "white", "black", False, False),
    (12, 0, "one", "white", "black", False, False),
    (13, 0, "two", "white", "black", False, False),
    (13, 74, "s!ay", "white", "black", False, False),
    (14, 4, "\u2588\u2592\u2554", "green", "red", False, False),
]

# Rows that must hold nothing else than the pieces above.
WHOLE_ROWS = {
    3: "plainbrightback",
    5: " " * 29 + "away",
    7: "123",
    8: " " * 7 + "T",
    10: "A\u2190B",
    11: "shown",
}


class BlinkDoor(Door):
    """The door read back by a screen that keeps, cell by cell, whether it
    was drawn blinking (pyte's own cells have no blink)."""

    def __init__(self, directory, args):
        super().__init__(directory, args)
        # Nothing has been read from the terminal yet: the new screen sees
        # everything the door draws.
        self.screen = BlinkScreen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)


@unittest.skipUnless(QUILBO and os.access(QUILBO, os.X_OK), "QUILBO_BIN is not set")
class TitleScreenTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quilbo-title-")
        os.mkdir(os.path.join(self.dir, "Prompts"))
        with open(os.path.join(self.dir, "Prompts", "Quilbo.ans"), "wb") as f:
            f.write(TITLE)
        for n in range(1, 11):
            with open(os.path.join(self.dir, "Prompts", "Enter%d.ANS" % n), "wb") as f:
                f.write(b"Press a key\r\n")
        with open(os.path.join(self.dir, "TAGLINES.TAG"), "wb") as f:
            f.write(b"Only one tagline here\r\n")
        with open(os.path.join(self.dir, "Door.Ctl"), "wb") as f:
            f.write(control_record(bbs="Screen Test BBS"))
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_title_screen_on_the_sysop_terminal(self):
        self.door = door = BlinkDoor(self.dir, ["--screen=tty", "--line=none", "/L"])
        door.wait_for(lambda rows: any("Please enter your name below" in r for r in rows), "the logon box")
        door.type("alice tester\r")
        # The tagline comes after the title screen, on row 17.
        door.wait_for(lambda rows: rows[16].strip() == "Only one tagline here", "the tagline")

        rows = door.rows()
        for (row, column, text, fg, bg, bold, blink) in EXPECTED:
            with self.subTest(text=text):
                self.assertEqual(rows[row][column:column + len(text)], text, "row %d" % row)
                for i in range(len(text)):
                    cell = door.screen.buffer[row][column + i]
                    shown_blink = door.screen.blink_at.get((column + i, row), False)
                    self.assertEqual((cell.fg, cell.bg, cell.bold, shown_blink), (fg, bg, bold, blink),
                                     "cell %d,%d" % (column + i, row))
        for row, text in WHOLE_ROWS.items():
            with self.subTest(row=row):
                self.assertEqual(rows[row], text.ljust(COLUMNS))
        # The title screen's clear left the status line alone.
        self.assertTrue(rows[24].startswith("Alice Tester"), rows[24])

        door.wait_for(lambda rows: "Press a key" in rows[18] or "Press a key" in rows[19], "the prompt")
        door.type("x")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
