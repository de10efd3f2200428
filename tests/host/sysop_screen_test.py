"""The real quilbo program on a pseudo-terminal as the sysop's screen, read
back by an independent terminal emulator (pyte): a local logon is typed on
the sysop's keys, F1 shows the status help, Alt-T ends the door, and what
the terminal showed last must be what the door's own screen dump says,
glyph for glyph and colour for colour. The terminal must be back in its
normal mode afterwards.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.append("/usr/lib/python3/dist-packages")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyte  # noqa: E402
from pyte_screen import BlinkScreen  # noqa: E402

QUILBO = os.environ.get("QUILBO_BIN", "quilbo")
SOURCE = os.environ.get("QUILBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# The PC's colours as pyte names them (a bright colour is the same name,
# bold).
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def make_terminfo(directory):
    # xterm-256color without "repeat character", which pyte does not know.
    source = os.path.join(directory, "quilbo-test.src")
    with open(source, "w") as f:
        f.write("quilbo-test|xterm-256color without rep,\n\trep@, use=xterm-256color,\n")
    subprocess.run(["tic", "-x", "-o", directory, source], check=True)


class Session:
    def __init__(self, workdir, terminfo, args, rows=25):
        self.screen = BlinkScreen(80, rows)
        self.stream = pyte.ByteStream(self.screen)
        env = dict(os.environ, TERM="quilbo-test", TERMINFO=terminfo)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The pty starts without a size; give it the PC screen's.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
            os.chdir(workdir)
            os.execve(QUILBO, [QUILBO] + args, env)
        self.status = None

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            self.stream.feed(data)

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for_text(self, needle, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if needle in self.text():
                return True
            self.pump(0.1)
        return False

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def modes(self):
        return termios.tcgetattr(self.fd)

    def kill(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)


class SysopScreenTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quilbo-sysop-")
        self.work = os.path.join(self.dir, "door")
        shutil.copytree(os.path.join(SOURCE, "demo"), self.work)
        make_terminfo(self.dir)
        self.dump = os.path.join(self.dir, "screen.txt")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_sysop_session_shown_as_the_screen_dump_says(self):
        s = Session(self.work, self.dir, ["--line=none", "--screen=tty",
                                          "--screen-dump=" + self.dump, "/L"])
        try:
            self.assertTrue(s.wait_for_text("Local Logon"), s.text())
            self.assertFalse(s.modes()[3] & termios.ICANON, "the terminal is not raw")
            os.write(s.fd, b"Tess Tester\r")
            self.assertTrue(s.wait_for_text("LOCAL"), s.text())
            # F1 as xterm sends it: the status line's help.
            os.write(s.fd, b"\x1bOP")
            self.assertTrue(s.wait_for_text("Toggle"), s.text())
            # Alt-T as ESC t: the sysop throws the caller out and the door ends.
            os.write(s.fd, b"\x1bt")
            end = time.monotonic() + 20
            while not s.exited() and time.monotonic() < end:
                s.pump(0.1)
            self.assertTrue(s.exited(), "the door did not end: " + s.text())
            for _ in range(10):
                s.pump(0.02)
            self.assertEqual(os.WEXITSTATUS(s.status), 0)
            self.assertTrue(s.modes()[3] & termios.ICANON, "the terminal was not given back")
        finally:
            s.kill()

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
        s = Session(self.work, self.dir, ["--line=none", "--screen=tty",
                                          "--screen-dump=" + self.dump, "/L"], rows=24)
        try:
            self.assertTrue(s.wait_for_text("smaller than the door's 80x25 screen"), s.text())
            os.write(s.fd, b"Tess Tester\r")
            self.assertTrue(s.wait_for_text("LOCAL"), s.text())
            status = s.screen.display[23]
            self.assertIn("Tess Tester", status)
            self.assertIn("LOCAL", status)
            # F1's help also lives on the status line.
            os.write(s.fd, b"\x1bOP")
            self.assertTrue(s.wait_for_text("Toggle"), s.text())
            self.assertIn("Toggle", s.screen.display[23])
            os.write(s.fd, b"\x1bt")
            end = time.monotonic() + 20
            while not s.exited() and time.monotonic() < end:
                s.pump(0.1)
            self.assertTrue(s.exited(), "the door did not end: " + s.text())
        finally:
            s.kill()

if __name__ == "__main__":
    unittest.main()
