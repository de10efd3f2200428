"""The guide's own commands, as docs/bbs-setup.md writes them: the doorctl
lines, the guest DOOR.SYS, the wrapper script, and the systemd-socket-activate
and socat lines that serve callers straight from a TCP port (with the guide's
paths pointed at a temporary door directory and its port at a free one on the
loopback address). A guest caller at the other end presses the space bar
until the farewell arrives; every wait is for what is expected, never for a
fixed time.
"""


import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quilbo_e2e as e2e  # noqa: E402

QUILBO = e2e.QUILBO
DOORCTL = e2e.DOORCTL
SOURCE_DIR = e2e.SOURCE_DIR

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


class GuideCommands(unittest.TestCase):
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

    def wrapper(self):
        """The small script of the guide that starts the door in its directory."""
        path = os.path.join(self.tmp, "quilbo-tcp")
        with open(path, "w") as f:
            # The wrapper finds quilbo on its own PATH; here it is the build's.
            script = in_door(guide_block("# /usr/local/bin/quilbo-tcp"), self.door)
            self.assertIn("\nexec quilbo ", script)
            f.write(script.replace("\nexec quilbo ", "\nexec %s " % QUILBO))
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

    def guide_command(self, marker, port=None):
        """The command line of the guide that holds marker, as arguments."""
        lines = guide_block(marker).replace("\\\n", " ").splitlines()
        line = next(line for line in lines if marker in line)
        line = line.replace("/usr/local/bin/quilbo-tcp", os.path.join(self.tmp, "quilbo-tcp"))
        if port is not None:
            line = line.replace("-l 2323", "-l 127.0.0.1:%d" % port)
            line = line.replace("TCP-LISTEN:2323", "TCP-LISTEN:%d,bind=127.0.0.1" % port)
        return shlex.split(in_door(line, self.door))

    def test_doorctl_lines(self):
        self.control("local")
        for marker in ['doorctl set Door.Ctl sysop=', "doorctl set /srv/doors/quilbo/Door.Ctl"]:
            args = self.guide_command(marker)
            self.assertEqual(args[0], "doorctl")
            result = subprocess.run([DOORCTL] + args[1:], cwd=self.door, capture_output=True, text=True,
                                    timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
        shown = subprocess.run([DOORCTL, "show", os.path.join(self.door, "Door.Ctl")],
                               capture_output=True, text=True, timeout=30).stdout
        for field in ["sysop-first=Jane", "sysop-last=Doe", "bbs=The Quilted Byte", "kind=door.sys"]:
            self.assertIn(field, shown.splitlines())

    def test_first_try_as_the_bbs_user(self):
        """The guide's first try on the sysop's own terminal runs the door as
        the BBS's user, so the log it starts is that user's."""
        if os.geteuid() != 0 or shutil.which("runuser") is None:
            self.skipTest("needs root and runuser")
        command = guide_block("runuser -u bbs -- quilbo /L").strip()
        self.assertEqual(command, "cd /srv/doors/quilbo && runuser -u bbs -- quilbo /L")
        command = in_door(command, self.door).replace("-u bbs -- quilbo", "-u nobody -- " + QUILBO)
        self.control("local")
        os.chmod(self.tmp, 0o755)
        for dirpath, _, files in os.walk(self.door):
            os.chown(dirpath, 65534, 65534)
            for name in files:
                os.chown(os.path.join(dirpath, name), 65534, 65534)
        master, slave = e2e.open_pty()
        env = dict(e2e.DOOR_ENV)
        env.pop("XDG_RUNTIME_DIR", None)
        try:
            # The sysop's shell: it leads the terminal's session.
            door = subprocess.Popen(["setsid", "-c", "sh", "-c", command], stdin=slave, stdout=slave,
                                    stderr=slave, env=env)
            self.processes.append(door)
            os.close(slave)
            sysop = e2e.CallerScreen(master, charset="utf-8")
            sysop.wait_for(lambda c: "Please enter your name below" in c.text(), "the logon box")
            sysop.send(b"\r")
            deadline = time.monotonic() + 40
            while "Exited The Door At" not in self.log_or_empty():
                self.assertLess(time.monotonic(), deadline, sysop.text())
                sysop.pump(0.5)
                sysop.send(b"x")
            self.assertEqual(door.wait(timeout=20), 0)
        finally:
            os.close(master)
        self.assertEqual(os.stat(os.path.join(self.door, "DoOR.LOG")).st_uid, 65534)
        self.assertIn("Jane Doe Entered The Door At", self.log())

    def test_systemd_socket_activate(self):
        tool = shutil.which("systemd-socket-activate")
        if tool is None:
            self.skipTest("systemd-socket-activate is not installed")
        self.control("door.sys")
        self.guest_from_the_guide()
        port = e2e.free_port()
        self.wrapper()
        listener = subprocess.Popen(self.guide_command("systemd-socket-activate", port),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.processes.append(listener)
        with e2e.connect(port) as conn:
            raw = Caller(conn.fileno())
            raw.press_until_farewell()
            self.assertIn(b"\xff\xfb\x01", raw.received, "the door offers to echo (telnet WILL ECHO)")
        self.wait_for_log_lines(1)
        self.assert_session(raw, None)

    def test_socat_fork_serves_callers_at_once(self):
        tool = shutil.which("socat")
        if tool is None:
            self.skipTest("socat is not installed")
        self.control("door.sys")
        self.guest_from_the_guide()
        port = e2e.free_port()
        self.wrapper()
        listener = subprocess.Popen(self.guide_command("socat TCP-LISTEN", port),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.processes.append(listener)
        first = e2e.connect(port)
        second = e2e.connect(port)
        with first, second:
            callers = [Caller(first.fileno()), Caller(second.fileno())]
            # Both sessions run side by side: both callers get their title
            # screens before either presses a key.
            deadline = time.monotonic() + 20
            while not all(c.received for c in callers):
                self.assertLess(time.monotonic(), deadline, "both callers are served at once")
                for c in callers:
                    c.pump(0.05)
            for c in callers:
                c.press_until_farewell()
        self.wait_for_log_lines(2)
        for c in callers:
            self.assertIn(FAREWELL, caller_text(c.received))
        self.assert_session(callers[0], None, sessions=2)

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
