"""The real quilbo program on a pseudo-terminal as the sysop's screen, read
back by an independent terminal emulator (pyte): a local logon is typed on
the sysop's keys, F1 shows the status help, Alt-T ends the door, and what
the terminal showed last must be what the door's own screen dump says,
glyph for glyph and colour for colour. The terminal must be back in its
normal mode afterwards.
"""
import os
import sys
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quilbo_e2e as e2e  # noqa: E402

# The PC's colours as pyte names them (a bright colour is the same name,
# bold).
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


class SysopScreenTest(unittest.TestCase):
    def setUp(self):
        self.directory = e2e.DoorDirectory()
        self.addCleanup(self.directory.remove)
        self.dir = self.directory.root
        e2e.make_terminfo(self.dir)
        self.dump = os.path.join(self.dir, "screen.txt")

    def start(self, args, rows=25):
        """The door on a pseudo-terminal of 80 columns by rows as its
        controlling terminal (standard error too), read back by a screen
        that keeps what blinks."""
        terminal = e2e.Terminal(rows=rows, screen=e2e.BlinkScreen)
        self.addCleanup(terminal.close)
        door = e2e.Door(self.directory, args, terminal=terminal, screen=False, stderr=terminal.slave,
                        env={"TERM": "quilbo-test", "TERMINFO": self.dir})
        self.addCleanup(door.stop)
        return door, terminal

    def test_sysop_session_shown_as_the_screen_dump_says(self):
        door, s = self.start(["--line=none", "--screen=tty", "--screen-dump=" + self.dump, "/L"])
        s.wait_for_text("Local Logon", 10)
        self.assertFalse(s.modes_now()[3] & termios.ICANON, "the terminal is not raw")
        s.press(b"Tess Tester\r")
        s.wait_for_text("LOCAL", 10)
        # F1 as xterm sends it: the status line's help.
        s.press(b"\x1bOP")
        s.wait_for_text("Toggle", 10)
        # Alt-T as ESC t: the sysop throws the caller out and the door ends.
        s.press(b"\x1bt")
        self.assertEqual(door.wait(20), 0)
        self.assertTrue(s.modes_now()[3] & termios.ICANON, "the terminal was not given back")

        with open(self.dump, encoding="utf-8") as f:
            lines = f.read().split("\n")
        text, attrs = lines[:25], lines[26:51]
        # Taking the screen down clears the line the cursor is left on, in
        # the terminal's own colours: that row is the terminal's again.
        for row in range(25):
            if row == s.screen.cursor.y:
                continue
            shown = "".join(s.screen.buffer[row][x].data for x in range(80))
            self.assertEqual(shown, text[row], "row %d" % row)
            for column in range(80):
                attr = int(attrs[row][2 * column:2 * column + 2], 16)
                cell = s.screen.buffer[row][column]
                where = "row %d column %d attribute %02X" % (row, column, attr)
                self.assertEqual(cell.bg, PC_COLOURS[(attr >> 4) & 7], where)
                if cell.data != " ":  # a blank's foreground does not show
                    self.assertEqual(cell.fg, PC_COLOURS[attr & 7], where)
                    self.assertEqual(cell.bold, bool(attr & 0x08), where)
                    self.assertEqual(s.screen.blink_at.get((column, row), False),
                                     bool(attr & 0x80), where)

    def test_terminal_of_24_rows_keeps_the_status_line(self):
        # 80x24 is what most terminals and ssh sessions start with: the
        # status line (row 25) must still be seen, the top row goes, and
        # the top row says so for a while.
        door, s = self.start(["--line=none", "--screen=tty", "--screen-dump=" + self.dump, "/L"],
                             rows=24)
        s.wait_for_text("smaller than the door's 80x25 screen", 10)
        s.press(b"Tess Tester\r")
        s.wait_for_text("LOCAL", 10)
        status = s.row(24)
        self.assertIn("Tess Tester", status)
        self.assertIn("LOCAL", status)
        # F1's help also lives on the status line.
        s.press(b"\x1bOP")
        s.wait_for_text("Toggle", 10)
        self.assertIn("Toggle", s.row(24))
        s.press(b"\x1bt")
        door.wait(20)


if __name__ == "__main__":
    unittest.main()
