"""The real quilbo program on a pseudo-terminal of 80x25 as the sysop's
terminal, read back by an independent terminal emulator (pyte), for the
tests of the local screen. A test puts tests/e2e on sys.path and
imports this module.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

try:
    import pyte
except ImportError:
    # The distribution's python3-pyte lives with the system's interpreter.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

COLUMNS, ROWS = 80, 25
QUILBO = os.environ.get("QUILBO_BIN", "")


def control_record(bbs="Demo Pit", sysop=("Sally", "Sysop")):
    """A control record of 227 bytes: local logon, no FOSSIL, 60 minutes."""
    record = bytearray(227)

    def text(at, width, value):
        data = value.encode("cp437")[:width]
        record[at] = len(data)
        record[at + 1:at + 1 + len(data)] = data

    text(81, 30, sysop[0])
    text(112, 30, sysop[1])
    text(143, 70, bbs)
    record[214] = 1  # local logon
    record[222] = 7
    record[223] = 1
    record[224:226] = struct.pack("<H", 60)
    record[226] = 1
    return bytes(record)


class Door:
    """The program on a pseudo-terminal of 80x25, its output fed to pyte."""

    def __init__(self, directory, args):
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(directory)
                env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
                os.execve(QUILBO, [QUILBO] + args, env)
            finally:
                os._exit(127)

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        if data:
            self.stream.feed(data)
        return bool(data)

    def rows(self):
        return list(self.screen.display)

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def wait_for(self, condition, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition(self.rows()):
                return
            if not self.pump(0.05) and self.exited():
                break
        if condition(self.rows()):
            return
        raise AssertionError("waited for %s; the screen shows:\n%s" % (what, "\n".join(self.rows())))

    def type(self, text):
        os.write(self.fd, text.encode())

    def wait_exit(self, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not self.exited():
            self.pump(0.05)
        if not self.exited():
            raise AssertionError("the door did not end")
        return os.waitstatus_to_exitcode(self.status)

    def kill(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
