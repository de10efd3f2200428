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
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quilbo_e2e as e2e  # noqa: E402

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


@unittest.skipUnless(e2e.QUILBO and os.access(e2e.QUILBO, os.X_OK), "QUILBO_BIN is not set")
class TitleScreenTest(unittest.TestCase):
    def setUp(self):
        # A door directory of this test's own files only.
        scratch = tempfile.TemporaryDirectory(prefix="quilbo-title-")
        self.addCleanup(scratch.cleanup)
        self.directory = e2e.DoorDirectory(existing=scratch.name)
        self.directory.write(os.path.join("Prompts", "Quilbo.ans"), TITLE)
        for n in range(1, 11):
            self.directory.write(os.path.join("Prompts", "Enter%d.ANS" % n), b"Press a key\r\n")
        self.directory.write("TAGLINES.TAG", b"Only one tagline here\r\n")
        self.directory.write("Door.Ctl", e2e.control_record(bbs="Screen Test BBS"))
        # The sysop's terminal, read back by a screen that keeps, cell by
        # cell, whether it was drawn blinking (pyte's own cells have no
        # blink); the door's standard error goes there too.
        self.terminal = e2e.Terminal(screen=e2e.BlinkScreen)
        self.addCleanup(self.terminal.close)

    def test_title_screen_on_the_sysop_terminal(self):
        door = e2e.Door(self.directory, ["--screen=tty", "--line=none", "/L"], terminal=self.terminal,
                        screen=False, stderr=self.terminal.slave)
        self.addCleanup(door.stop)
        door.wait_for(lambda t: any("Please enter your name below" in r for r in t.rows()), "the logon box")
        self.terminal.press("alice tester\r")
        # The tagline comes after the title screen, on row 17.
        door.wait_for(lambda t: t.row(17).strip() == "Only one tagline here", "the tagline")

        rows = self.terminal.rows()
        screen = self.terminal.screen
        for (row, column, text, fg, bg, bold, blink) in EXPECTED:
            with self.subTest(text=text):
                self.assertEqual(rows[row][column:column + len(text)], text, "row %d" % row)
                for i in range(len(text)):
                    cell = screen.buffer[row][column + i]
                    shown_blink = screen.blink_at.get((column + i, row), False)
                    self.assertEqual((cell.fg, cell.bg, cell.bold, shown_blink), (fg, bg, bold, blink),
                                     "cell %d,%d" % (column + i, row))
        for row, text in WHOLE_ROWS.items():
            with self.subTest(row=row):
                self.assertEqual(rows[row], text.ljust(e2e.COLUMNS))
        # The title screen's clear left the status line alone.
        self.assertTrue(rows[24].startswith("Alice Tester"), rows[24])

        door.wait_for(lambda t: "Press a key" in t.row(19) or "Press a key" in t.row(20), "the prompt")
        self.terminal.press("x")
        self.assertEqual(door.wait(20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
