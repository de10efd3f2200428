"""Black-box sessions of the real quilbo program with real callers.

A test makes a scratch door directory from demo/ (DoorDirectory), starts
quilbo there (Door) on some line, and plays the caller's terminal with a
CallerScreen: every byte the caller receives goes, through a small telnet
client when the line speaks telnet, into an independent terminal emulator
(pyte), and the test waits for what that screen shows. Every wait is for a
condition, with a deadline; nothing sleeps for a fixed time.

A test script puts tests/e2e on sys.path and imports this module as
e2e; its test cases derive from DoorTest, which cleans up every door,
helper program and descriptor they start.
"""
import codecs
import fcntl
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

try:
    import pyte
except ImportError:
    # python3-pyte is installed for the system's interpreter.
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

QUILBO = os.environ.get("QUILBO_BIN", "")
DOORCTL = os.environ.get("DOORCTL_BIN", "")
SOURCE_DIR = os.environ.get("QUILBO_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

COLUMNS, ROWS = 80, 25
TAGLINE_ROW, PROMPT_ROW = 17, 20
THANKS = "ThankYou For Using KORVANE Software Doors!"
BBS_NAME = "The Quilted Byte"
SYSOP = "Jane Doe"
CALLER = "Guest Caller"

# Telnet bytes (RFC 854) and the options the door and a client speak about.
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31


def require_programs(*names):
    """Skips the calling test class unless the built programs are given
    (QUILBO_BIN, DOORCTL_BIN) and the named tools are installed."""
    if not (QUILBO and os.access(QUILBO, os.X_OK) and DOORCTL and os.access(DOORCTL, os.X_OK)):
        raise unittest.SkipTest("QUILBO_BIN and DOORCTL_BIN are needed")
    for name in names:
        if shutil.which(name) is None:
            raise unittest.SkipTest(name + " is not installed")


def centred(text):
    """A text as the door centres it in 79 columns (and pyte's 80th is blank)."""
    pad = 39 - len(text) // 2
    return (" " * pad + text).ljust(COLUMNS)


def wait_until(condition, what, seconds=30, interval=0.02):
    """Polls condition until it holds; fails naming what was awaited."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %g s for %s" % (seconds, what))
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """True when a socket listens on TCP port of loopback or of every
    address; read from /proc so that no probe connection is spent on a door
    that accepts one caller only."""
    suffix = ":%04X" % port
    for table, addresses in (("/proc/net/tcp", ("0100007F", "00000000")), ("/proc/net/tcp6", None)):
        try:
            with open(table) as f:
                entries = [line.split() for line in f.readlines()[1:]]
        except OSError:
            continue
        for entry in entries:
            address, _, local_port = entry[1].partition(":")
            if (entry[3] == "0A" and ":" + local_port == suffix
                    and (addresses is None or address in addresses)):
                return True
    return False


def connect(port, seconds=20):
    """A connection to 127.0.0.1:port, once something listens there."""
    wait_until(lambda: listening(port), "a listener on port %d" % port, seconds)
    return socket.create_connection(("127.0.0.1", port), timeout=10)


def door_processes(ancestor):
    """Process ids of the quilbo programs running under process ancestor (its
    children, their children and so on), read from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    # The command name in brackets may hold blanks: split after it.
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
    found, todo = set(), [ancestor]
    while todo:
        parent = todo.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found.add(pid)
                todo.append(pid)
    program = os.path.realpath(QUILBO)
    doors = set()
    for pid in found:
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == program:
                doors.add(pid)
        except OSError:
            continue
    return doors


def door_sys(name=CALLER, port="COM1:", rate=38400, minutes=30, graphics="GR"):
    """A DOOR.SYS of the 20 lines the door reads: port (COM1: is a remote
    caller), rate, the caller's name, security level, minutes left, ANSI."""
    lines = [port, str(rate), "8", "1", str(rate), "Y", "Y", "Y", "Y", name, "Internet",
             "000-000-0000", "000-000-0000", "x", "10", "1", "01/01/99", str(minutes * 60),
             str(minutes), graphics]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def door32_sys(comm_type, handle, name=CALLER, minutes=30):
    """A DOOR32.SYS: connection type (0 local, 1 serial, 2 telnet), the line's
    handle, rate, BBS, user number, real name, alias, level, minutes,
    emulation (1 ANSI), node."""
    lines = [str(comm_type), str(handle), "38400", "Test BBS 1.0", "1", name, "guest", "10",
             str(minutes), "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class DoorDirectory:
    """A scratch copy of demo/ with a control file made by doorctl, or (with
    existing) a door directory made otherwise."""

    def __init__(self, existing=None, doorctl=None):
        self.root = None if existing else tempfile.mkdtemp(prefix="quilbo-e2e-")
        self.path = existing or os.path.join(self.root, "door")
        if not existing:
            shutil.copytree(os.path.join(SOURCE_DIR, "demo"), self.path)
        self.doorctl = doorctl or DOORCTL

    def remove(self):
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)

    def join(self, *names):
        return os.path.join(self.path, *names)

    def control(self, kind, bbs=BBS_NAME, sysop=SYSOP):
        path = self.join("Door.Ctl")
        if os.path.exists(path):
            os.remove(path)
        result = subprocess.run([self.doorctl, "init", path, "--sysop=" + sysop, "--bbs=" + bbs,
                                 "--kind=" + kind], capture_output=True, text=True, timeout=30,
                                stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise AssertionError("doorctl init failed: " + result.stderr)

    def write(self, name, data):
        with open(self.join(name), "wb") as f:
            f.write(data)

    def taglines(self):
        """The lines of TAGLINES.TAG as the door reads them: CR (with an LF
        after it) ends a line, 1Ah ends the file."""
        with open(self.join("TAGLINES.TAG"), "rb") as f:
            data = f.read().split(b"\x1a")[0]
        lines = data.replace(b"\r\n", b"\r").split(b"\r")
        if lines and lines[-1] == b"":
            lines.pop()
        return [line.decode("cp437") for line in lines]

    def log(self):
        try:
            with open(self.join("DoOR.LOG"), "rb") as f:
                return f.read().decode("cp437")
        except FileNotFoundError:
            return ""

    def wait_for_log(self, text, count=1, seconds=30):
        wait_until(lambda: self.log().count(text) >= count,
                   "%d log line(s) with %r" % (count, text), seconds)


class Door:
    """The quilbo program, started with --screen=none in a door directory.
    Its standard error is kept for failure messages."""

    def __init__(self, directory, args, program=None, **popen):
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([program or QUILBO, "--screen=none"] + list(args),
                                        cwd=directory.path, stderr=self.errors, **popen)

    def running(self):
        return self.process.poll() is None

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def wait(self, seconds=30):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door did not end in %g s" % seconds)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        self.errors.close()


class Helper:
    """Another program a test starts (socat, a listener, a telnet client),
    ended by its own process id when the test is done."""

    def __init__(self, args, **popen):
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        self.process = subprocess.Popen(args, **popen)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)


class TelnetClient:
    """The telnet side of a caller's client: takes the negotiation out of
    what the door sends, answers it as a simple client does (yes to the
    door's binary, echo and suppress-go-ahead, no to everything else), and
    escapes what the caller types."""

    def __init__(self):
        self.state = "data"
        self.command = 0
        self.received = []   # (command, option) in arrival order
        self.answers = b""   # what the client owes the door

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (DO, DONT, WILL, WONT):
                    self.command, self.state = b, "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.received.append((b, None))
                    self.state = "data"
            elif self.state == "option":
                self.received.append((self.command, b))
                self.answer(self.command, b)
                self.state = "data"
            elif self.state == "sb":
                self.state = "sb-iac" if b == IAC else "sb"
            elif self.state == "sb-iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)

    def answer(self, command, option):
        if command == WILL:
            reply = DO if option in (BINARY, ECHO, SGA) else DONT
        elif command == DO:
            reply = WILL if option in (BINARY, SGA) else WONT
        else:
            return
        self.answers += bytes([IAC, reply, option])

    def take_answers(self):
        answers, self.answers = self.answers, b""
        return answers

    @staticmethod
    def escape(keys):
        """Keys as a telnet client sends them: FFh doubled, CR as CR NUL."""
        return keys.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\x00")


class CallerScreen:
    """The caller's terminal, 80 by 25, on the caller's end of a line (a
    socket, or the descriptor of a pty's other side).

    charset is how the terminal decodes bytes: "cp437" as the BBS terminals
    of DOS callers, "utf-8" as a modern terminal. With telnet=True the bytes
    pass a TelnetClient first, which answers the door's negotiation."""

    def __init__(self, line, charset="cp437", telnet=False, rows=ROWS, columns=COLUMNS):
        self.line = line
        self.fd = line if isinstance(line, int) else line.fileno()
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(charset)(errors="replace")
        self.telnet = TelnetClient() if telnet else None
        self.raw = b""    # every byte received, telnet and all
        self.data = b""   # the bytes for the terminal, telnet taken out
        self.closed = False

    def pump(self, timeout):
        """Takes what arrives within timeout; False once the line is closed."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # a pty whose other side has gone away
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.raw += chunk
        if self.telnet is not None:
            chunk = self.telnet.feed(chunk)
            answers = self.telnet.take_answers()
            if answers:
                self.send(answers)
        self.data += chunk
        self.stream.feed(self.decoder.decode(chunk))
        return True

    def send(self, data):
        try:
            os.write(self.fd, data)
        except OSError:
            pass  # the door has gone; what the test waits for says so

    def press(self, keys):
        """Keys typed by the caller (a bytes or an ASCII text)."""
        if isinstance(keys, str):
            keys = keys.encode("ascii")
        self.send(TelnetClient.escape(keys) if self.telnet is not None else keys)

    def rows(self):
        return list(self.screen.display)

    def row(self, number):
        """Row number (1-based) as the terminal shows it."""
        return self.screen.display[number - 1]

    def text(self):
        return "\n".join(self.rows())

    def wait_for(self, condition, what, seconds=30):
        """Reads the line until condition(self) holds; fails with the
        screen when the deadline passes or the line closes first."""
        deadline = time.monotonic() + seconds
        while not condition(self):
            if self.closed or time.monotonic() > deadline:
                raise AssertionError("waited for %s; %s; the caller's screen shows:\n%s"
                                     % (what, "the line closed" if self.closed else
                                        "%g s passed" % seconds, self.text()))
            self.pump(min(0.1, max(0.0, deadline - time.monotonic())))

    def read_to_end(self, seconds=30):
        """Reads until the door closes the line."""
        deadline = time.monotonic() + seconds
        while self.pump(0.1):
            if time.monotonic() > deadline:
                raise AssertionError("the line stayed open %g s; the screen shows:\n%s"
                                     % (seconds, self.text()))


def title_rows(directory):
    """The rows of text that the title screen Prompts/Quilbo.ans draws on a
    cleared code page 437 terminal, rendered by pyte on its own: row 1 to
    the last row the file writes on."""
    with open(directory.join("Prompts", "Quilbo.ans"), "rb") as f:
        data = f.read().split(b"\x1a")[0]
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.Stream(screen).feed(data.decode("cp437"))
    rows = list(screen.display)
    while rows and not rows[-1].strip():
        rows.pop()
    return rows


def tagline_shown(directory):
    """A condition: row 17 holds a whole tagline of the door's file, centred."""
    lines = {centred(line) for line in directory.taglines() if line.strip()}
    return lambda caller: caller.row(TAGLINE_ROW) in lines


# The colour of each class of character in a typed tagline, as the caller's
# terminal shows it: (pyte's colour name, bold). Light grey is the
# terminal's own default colour as well.
TAGLINE_CLASSES = [
    ("abcdefghijklmnopqrstuvwxyz", {("black", True)}),                       # dark grey
    ("ABCDEFGHIJKLMNOPQRSTUVWXYZ", {("white", False), ("default", False)}),  # light grey
    (":?!=", {("blue", True)}),                                              # light blue
    ("()[]", {("cyan", False)}),
    ("+-*/", {("blue", False)}),
    ("0123456789", {("red", False)}),
]


def tagline_colour_faults(caller):
    """The characters of row 17 whose colour is not their class's; a
    character of no class keeps the colour of the one before it."""
    faults, expected = [], None
    line = caller.screen.buffer[TAGLINE_ROW - 1]
    for column in range(caller.screen.columns):
        cell = line[column]
        for members, colours in TAGLINE_CLASSES:
            if cell.data in members:
                expected = colours
        if cell.data != " " and expected is not None and (cell.fg, cell.bold) not in expected:
            faults.append("column %d %r: %s%s" % (column + 1, cell.data, cell.fg,
                                                   " bold" if cell.bold else ""))
    return faults


def farewell_shown(bbs=BBS_NAME):
    return lambda caller: (caller.row(11) == centred(THANKS)
                           and caller.row(13) == centred("Please Wait While %s Loads" % bbs))


def prompt_frames_sent(caller, since):
    """How many prompt frames (each begins with CR and a blank) the caller
    has received after byte offset since."""
    return caller.data[since:].count(b"\r ")


class CallerSession:
    """Plays one caller through the door's show, the way a person would:
    waits for the tagline on row 17 and the prompt under it, presses a key,
    and sees the farewell. check() asserts the whole of it."""

    def __init__(self, test, directory, caller, door=None, name=CALLER, bbs=BBS_NAME):
        self.test, self.directory, self.caller = test, directory, caller
        self.door, self.name, self.bbs = door, name, bbs
        self.tagline = None

    def see_tagline(self):
        self.caller.wait_for(tagline_shown(self.directory), "a tagline centred on row %d" % TAGLINE_ROW)
        self.tagline = self.caller.row(TAGLINE_ROW).strip()
        self.test.assertEqual(tagline_colour_faults(self.caller), [], self.tagline)
        return self.tagline

    def see_prompt(self):
        self.caller.wait_for(lambda c: c.row(PROMPT_ROW).strip() != "",
                             "the Enter prompt on row %d" % PROMPT_ROW)

    def leave(self, key="x"):
        self.caller.press(key)
        self.caller.wait_for(farewell_shown(self.bbs), "the farewell")

    def check(self, key="x", exit_code=0):
        self.see_tagline()
        self.see_prompt()
        # The tagline stays while the prompt animates below it.
        self.test.assertEqual(self.caller.row(TAGLINE_ROW).strip(), self.tagline)
        self.leave(key)
        self.caller.read_to_end()
        if self.door is not None:
            code = self.door.wait()
            self.test.assertEqual(code, exit_code, self.door.stderr())
        self.check_log()

    def check_log(self, sessions=1):
        self.directory.wait_for_log(self.name + " Exited The Door At ", sessions)
        log = self.directory.log()
        self.test.assertEqual(log.count(self.name + " Entered The Door At "), sessions, log)
        self.test.assertEqual(log.count(self.name + " Exited The Door At "), sessions, log)
        self.test.assertNotIn("Dropped Carrier", log)


class DoorTest(unittest.TestCase):
    """A test case with a scratch door directory and cleanup of every door,
    helper program and descriptor it started or opened."""

    tools = ()

    @classmethod
    def setUpClass(cls):
        require_programs(*cls.tools)

    def setUp(self):
        self.directory = DoorDirectory()
        self.addCleanup(self.directory.remove)

    def door(self, args, directory=None, **popen):
        door = Door(directory or self.directory, args, **popen)
        self.addCleanup(door.stop)
        return door

    def helper(self, args, **popen):
        helper = Helper(args, **popen)
        self.addCleanup(helper.stop)
        return helper

    def keep(self, thing):
        """Closes a socket or a descriptor at the end of the test."""
        if isinstance(thing, int):
            self.addCleanup(lambda: _close_quietly(thing))
        else:
            self.addCleanup(thing.close)
        return thing

    def session(self, caller, door=None, directory=None, **kwargs):
        return CallerSession(self, directory or self.directory, caller, door, **kwargs)

    def telnet_client(self, host, port):
        """Debian's telnet, connecting to host:port on a fresh 80x25
        pseudo-terminal; returns the terminal's master side, whose output
        is what the telnet user sees."""
        master, slave = os.openpty()
        self.keep(master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = dict(os.environ, TERM="ansi", LC_ALL="C")
        self.helper(["telnet", host, str(port)], stdin=slave, stdout=slave, stderr=slave,
                    env=env, start_new_session=True)
        os.close(slave)  # the master reads end of file once telnet has gone
        return master


def _close_quietly(fd):
    try:
        os.close(fd)
    except OSError:
        pass
