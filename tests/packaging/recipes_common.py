"""What the end-to-end tests of the guide's recipes share: a door directory
with the guest caller, the caller's end of a line, and the guide's own code
blocks (docs/bbs-setup.md) with their paths pointed at the test's."""

import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

QUILBO = os.environ.get("QUILBO_BIN", "")
DOORCTL = os.environ.get("DOORCTL_BIN", "")
SOURCE_DIR = os.environ.get("QUILBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

BBS_NAME = "Test Byte"
ANSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")
TELNET = re.compile(rb"\xff[\xfb-\xfe].|\xff\xfa.*?\xff\xf0|\xff[\xf0-\xfa]", re.S)
FAREWELL = "Please Wait While %s Loads" % BBS_NAME


def guide_block(marker):
    """The indented code block of the guide that holds marker, as text."""
    with open(os.path.join(SOURCE_DIR, "docs", "bbs-setup.md"), encoding="utf-8") as f:
        blocks = re.findall(r"(?m)((?:^    .*\n|^\n)+)", f.read())
    for block in blocks:
        if marker in block:
            return "\n".join(line[4:] for line in block.strip("\n").split("\n")) + "\n"
    raise AssertionError("the guide has no code block with " + marker)


def in_door(text, door):
    """A block of the guide with the guide's paths replaced by the test's."""
    return text.replace("/srv/doors/quilbo", door).replace("/usr/local/bin/quilbo", QUILBO)


def guest_door_sys():
    """A guest DOOR.SYS: port COM1 (a remote caller), 38400 bit/s, 30 minutes, ANSI."""
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Guest Caller", "Internet",
             "000-000-0000", "000-000-0000", "x", "10", "1", "01/01/99", "1800", "30", "GR"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def door32_sys(comm_type, handle):
    lines = [str(comm_type), str(handle), "38400", "Test BBS 1.0", "1", "Guest Caller", "guest", "10",
             "30", "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def caller_text(raw):
    """What the caller's terminal would show as text: no sequences, no telnet."""
    return ANSI.sub(b"", TELNET.sub(b"", raw)).decode("cp437")


class Caller:
    """The caller's end of a line: a socket or a pty master descriptor."""

    def __init__(self, fd, process=None):
        self.fd = fd
        self.process = process  # the door, when the line does not close by itself
        self.received = b""

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # a pty whose other side has gone
            return False
        self.received += data
        return bool(data)

    def drain(self):
        """Takes what is already there, without waiting."""
        while select.select([self.fd], [], [], 0)[0]:
            before = len(self.received)
            if not self.pump(0) or len(self.received) == before:
                return

    def press_until_farewell(self, seconds=40):
        """Presses the space bar every half second until the farewell has
        arrived, then reads on until the door closes its end."""
        deadline = time.monotonic() + seconds
        next_key = time.monotonic() + 0.5
        while FAREWELL not in caller_text(self.received):
            if time.monotonic() > deadline:
                raise AssertionError("no farewell; the caller got:\n" + caller_text(self.received))
            if time.monotonic() >= next_key:
                try:
                    os.write(self.fd, b" ")
                except OSError:
                    pass
                next_key += 0.5
            if not self.pump(0.1):
                break
        while time.monotonic() < deadline and self.pump(0.2):
            if self.process is not None and self.process.poll() is not None:
                self.drain()
                break


class RecipeCase(unittest.TestCase):
    def setUp(self):
        if not (QUILBO and os.access(QUILBO, os.X_OK) and DOORCTL and os.access(DOORCTL, os.X_OK)):
            self.skipTest("QUILBO_BIN and DOORCTL_BIN are needed")
        self.tmp = tempfile.mkdtemp(prefix="quilbo-recipe-")
        self.door = os.path.join(self.tmp, "door")
        shutil.copytree(os.path.join(SOURCE_DIR, "demo"), self.door)
        self.processes = []

    def tearDown(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait(timeout=10)
            if p.stderr is not None:
                p.stderr.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def control(self, kind):
        path = os.path.join(self.door, "Door.Ctl")
        if os.path.exists(path):
            os.remove(path)
        result = subprocess.run([DOORCTL, "init", path, "--sysop=Jane Doe", "--bbs=" + BBS_NAME,
                                 "--kind=" + kind], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)

    def write(self, name, data):
        with open(os.path.join(self.door, name), "wb") as f:
            f.write(data)

    def start(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        p = subprocess.Popen([QUILBO, "--screen=none"] + args, cwd=self.door, stderr=subprocess.PIPE,
                             **kwargs)
        self.processes.append(p)
        return p

    def wrapper(self):
        """The small script of the guide that starts the door in its directory."""
        path = os.path.join(self.tmp, "quilbo-tcp")
        with open(path, "w") as f:
            f.write(in_door(guide_block("exec /usr/local/bin/quilbo"), self.door))
        os.chmod(path, 0o755)
        return path

    def guest_from_the_guide(self):
        """The guide's guest DOOR.SYS, made by its own command."""
        command = in_door(guide_block("printf '%s\\r\\n' COM1:"), self.door).split("doorctl")[0]
        result = subprocess.run(["sh", "-c", command], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.door, "DOOR.SYS"), "rb") as f:
            self.assertEqual(f.read(), guest_door_sys())

    def log(self):
        with open(os.path.join(self.door, "DoOR.LOG"), "rb") as f:
            return f.read().decode("cp437")

    def assert_session(self, caller, process, sessions=1):
        self.assertIn(FAREWELL, caller_text(caller.received))
        if process is not None:
            self.assertEqual(process.wait(timeout=20), 0, process.stderr.read().decode(errors="replace"))
        log = self.log()
        self.assertEqual(log.count("Guest Caller Entered The Door At"), sessions, log)
        self.assertEqual(log.count("Guest Caller Exited The Door At"), sessions, log)

    def connect(self, port, seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            try:
                return socket.create_connection(("127.0.0.1", port), timeout=5)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def log_or_empty(self):
        try:
            return self.log()
        except OSError:
            return ""

    def wait_for_log_lines(self, sessions, seconds=20):
        deadline = time.monotonic() + seconds
        while self.log_or_empty().count("Exited The Door At") < sessions:
            self.assertLess(time.monotonic(), deadline, self.log_or_empty())
            time.sleep(0.05)
