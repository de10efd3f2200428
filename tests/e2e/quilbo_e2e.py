"""Black-box tests of the real quilbo programs: the one harness every test
script of the door's whole runs uses.

- DoorDirectory: a scratch copy of demo/ (or a directory the test builds
  itself), with a control file made by doorctl and the drop files a test
  writes; fault_directory() is the one the fault, node and leak tests share.
- Door: a program of the kit (quilbo unless the test names another, such as
  quilbo-spy) started for one test in a session of its own, on whatever line
  and terminal the test gives it; what it wrote on standard error is kept.
- CallerLine: the caller's end of a line (a socket pair, a pseudo-terminal or
  a TCP connection the door makes), read by a thread as bytes.
- CallerScreen: the caller's terminal on the caller's end of a line, fed to
  an independent terminal emulator (pyte), through a small telnet client
  when the line speaks telnet.
- Terminal: a pseudo-terminal (the sysop's, or the one a program runs on),
  read by a thread into pyte.
- CallerSession: one caller played through the door's show.
- DoorTest: a test case that cleans up every door, helper program and
  descriptor it started or opened; Cleanup does the same for a case that
  runs on a thread of its own (run_table).

Every wait is for a condition, with a deadline; nothing sleeps a fixed time
to let something happen. A test script puts tests/e2e on sys.path and
imports this module as e2e.
"""
import codecs
import contextlib
import fcntl
import os
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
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
SPY = os.environ.get("QUILBO_SPY_BIN", "")
SOURCE_DIR = os.environ.get("QUILBO_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

COLUMNS, ROWS = 80, 25
TAGLINE_ROW, PROMPT_ROW = 17, 20
THANKS = "ThankYou For Using KORVANE Software Doors!"
BBS_NAME = "The Quilted Byte"
SYSOP = "Jane Doe"
CALLER = "Guest Caller"

# What the door sends the caller, as bytes on the line.
RIP_QUERY = b"\x1b[!"
# Fourteen bytes that are not a RIP terminal's answer end the door's RIP
# probe at once instead of after its full poll limit.
NOT_RIP = b"ANSI-TERMINAL!"
TAGLINE_AT = b"\x1b[17;1f"  # the move to the tagline's row
PROMPT_AT = b"\x1b[19;1f"   # the move to the prompt's first row
CHAT_HEADER = b"The SysOp wants to chat with you."
FAREWELL_START = b"\x1b[11;1f"  # the farewell screen's first row
# The farewell's last line, up to its line end: the door sends nothing to
# the caller after it.
FAREWELL_END = re.compile(rb"oads(\x1b\[[0-9;]*m)? *\r\n")

# The caller of fault_directory()'s DOOR.SYS, and the line the log gets
# when that caller hangs up.
FAULT_CALLER = "Dave Dropper"
CARRIER_LINE = ("User %s Dropped Carrier" % FAULT_CALLER).encode()

# Telnet bytes (RFC 854) and the options the door and a client speak about.
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31

# The environment a door starts in unless a test says otherwise: the
# terminal and locale of a sysop's xterm.
DOOR_ENV = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
DOOR_ENV.setdefault("ASAN_OPTIONS", "detect_leaks=1")


def missing_programs(*names):
    """Why the black-box tests cannot run (the built programs are not given
    in QUILBO_BIN and DOORCTL_BIN, or a named tool is not installed), or
    None."""
    for variable, path in (("QUILBO_BIN", QUILBO), ("DOORCTL_BIN", DOORCTL)):
        if not path or not os.access(path, os.X_OK):
            return "%s is not set to a program" % variable
    for name in names:
        if shutil.which(name) is None:
            return name + " is not installed"
    return None


def require_programs(*names):
    """Skips the calling test class unless missing_programs() finds nothing."""
    why = missing_programs(*names)
    if why:
        raise unittest.SkipTest(why)


def centred(text):
    """A text as the door centres it in 79 columns (and pyte's 80th is blank)."""
    pad = 39 - len(text) // 2
    return (" " * pad + text).ljust(COLUMNS)


def wait_until(condition, what, seconds=30, interval=0.02):
    """Polls condition until it holds and returns its value; fails naming
    what was awaited."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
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


def holds_open(pid, path):
    """True while process pid has path open."""
    want = os.path.realpath(path)
    fd_dir = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fd_dir)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(fd_dir, name)) == want:
                return True
        except OSError:
            continue
    return False


def is_root():
    return os.geteuid() == 0


def make_users(test, count):
    """count users made for one test with useradd (no home, no login), as
    (name, uid, gid); each is removed at the end of the test with what its
    doors left in /tmp. Skips the test unless it runs as root with
    useradd."""
    if not is_root():
        raise unittest.SkipTest("making users for the test needs root")
    if shutil.which("useradd") is None or shutil.which("userdel") is None:
        raise unittest.SkipTest("making users for the test needs useradd and userdel")
    users = []
    for _ in range(count):
        name = "qb" + os.urandom(3).hex()  # 8 letters, as the spy shows a user
        # Another program may hold the password files' lock a moment.
        for attempt in range(50):
            made = subprocess.run(["useradd", "--no-create-home", "--user-group",
                                   "--shell", "/usr/sbin/nologin", name],
                                  capture_output=True, text=True, timeout=30)
            if made.returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise AssertionError("useradd %s failed: %s" % (name, made.stderr))
        entry = pwd.getpwnam(name)

        def remove(name=name, uid=entry.pw_uid):
            for attempt in range(50):
                if subprocess.run(["userdel", name], capture_output=True,
                                  timeout=30).returncode in (0, 6):
                    break
                time.sleep(0.1)
            for leftover in os.listdir("/tmp"):
                if leftover == "quilbo-%d" % uid or leftover.startswith("quilbo-%d." % uid):
                    shutil.rmtree(os.path.join("/tmp", leftover), ignore_errors=True)
        test.addCleanup(remove)
        users.append((name, entry.pw_uid, entry.pw_gid))
    return users


def give_to(path, uid, gid):
    """Makes path and everything under it belong to uid:gid."""
    for root, dirs, files in os.walk(path):
        os.chown(root, uid, gid)
        for name in files:
            os.chown(os.path.join(root, name), uid, gid)
    # The way to it is open to the user too (temporary directories are 0700).
    parent = os.path.dirname(path)
    while parent not in ("/", "/tmp", ""):
        os.chmod(parent, os.stat(parent).st_mode | 0o711)
        parent = os.path.dirname(parent)


def door_sys(name=CALLER, port="COM1:", rate=38400, minutes=30, graphics="GR", level=10):
    """A DOOR.SYS of the 20 lines the door reads: port (COM1: is a remote
    caller), rate, the caller's name, security level, minutes left, ANSI."""
    lines = [port, str(rate), "8", "1", str(rate), "Y", "Y", "Y", "Y", name, "Internet",
             "000-000-0000", "000-000-0000", "x", str(level), "1", "01/01/99", str(minutes * 60),
             str(minutes), graphics]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def door32_sys(comm_type, handle, name=CALLER, minutes=30):
    """A DOOR32.SYS: connection type (0 local, 1 serial, 2 telnet), the line's
    handle, rate, BBS, user number, real name, alias, level, minutes,
    emulation (1 ANSI), node."""
    lines = [str(comm_type), str(handle), "38400", "Test BBS 1.0", "1", name, "guest", "10",
             str(minutes), "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def control_record(bbs="Demo Pit", sysop=("Sally", "Sysop"), kind=1):
    """A control record of 227 bytes written without doorctl: drop-file
    kind (1 a local logon, 15 DOOR32.SYS), no FOSSIL, 60 minutes."""
    record = bytearray(227)

    def text(at, width, value):
        data = value.encode("cp437")[:width]
        record[at] = len(data)
        record[at + 1:at + 1 + len(data)] = data

    text(81, 30, sysop[0])
    text(112, 30, sysop[1])
    text(143, 70, bbs)
    record[214] = kind
    record[222] = 7
    record[223] = 1
    record[224:226] = struct.pack("<H", 60)
    record[226] = 1
    return bytes(record)


def open_pty(rows=ROWS, columns=COLUMNS):
    """A pseudo-terminal of columns by rows: (master, slave)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return master, slave


def make_terminfo(directory):
    """Writes the terminal type quilbo-test into directory (for TERMINFO):
    xterm-256color without "repeat character", which pyte does not know."""
    source = os.path.join(directory, "quilbo-test.src")
    with open(source, "w") as f:
        f.write("quilbo-test|xterm-256color without rep,\n\trep@, use=xterm-256color,\n")
    subprocess.run(["tic", "-x", "-o", directory, source], check=True)


def big_title(kib):
    """A title screen of about kib KiB whose lines are numbered."""
    out = bytearray(b"\x1b[2J")
    n = 0
    while len(out) < kib * 1024:
        out += b"TITLE line %05d, part of a long screen of the door\r\n" % n
        n += 1
    return bytes(out)


class DoorDirectory:
    """A scratch copy of demo/ (in parent, if given), or (with existing) a
    door directory made otherwise; control() makes its control file with
    doorctl."""

    def __init__(self, existing=None, doorctl=None, parent=None):
        self.root = None if existing else tempfile.mkdtemp(prefix="quilbo-e2e-", dir=parent)
        self.path = existing or os.path.join(self.root, "door")
        if not existing:
            shutil.copytree(os.path.join(SOURCE_DIR, "demo"), self.path)
        self.doorctl = doorctl or DOORCTL

    def remove(self):
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)

    def join(self, *names):
        return os.path.join(self.path, *names)

    def control(self, kind, bbs=BBS_NAME, sysop=SYSOP, options=()):
        path = self.join("Door.Ctl")
        if os.path.exists(path):
            os.remove(path)
        result = subprocess.run([self.doorctl, "init", path, "--sysop=" + sysop, "--bbs=" + bbs,
                                 "--kind=" + kind] + list(options), capture_output=True, text=True,
                                timeout=30, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise AssertionError("doorctl init failed: " + result.stderr)

    def set(self, *settings):
        """Changes settings of the control file (doorctl set NAME=VALUE)."""
        result = subprocess.run([self.doorctl, "set", self.join("Door.Ctl")] + list(settings),
                                capture_output=True, text=True, timeout=30,
                                stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise AssertionError("doorctl set failed: " + result.stderr)

    def write(self, name, data):
        """Writes a file of the directory (name may hold a folder, which is
        made)."""
        path = self.join(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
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

    def log_bytes(self):
        """DoOR.LOG as it stands on disk (empty when there is none)."""
        try:
            with open(self.join("DoOR.LOG"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def log(self):
        return self.log_bytes().decode("cp437")

    def log_lines(self):
        """The log's lines as bytes without their CR LF; a last line without
        one stays as it is, so that a torn line shows."""
        lines = self.log_bytes().split(b"\r\n")
        if lines and lines[-1] == b"":
            lines.pop()
        return lines

    def wait_for_log(self, text, count=1, seconds=30):
        wait_until(lambda: self.log().count(text) >= count,
                   "%d log line(s) with %r" % (count, text), seconds)


def fault_directory(parent=None, taglines=None, title=None, nodes=(), bbs="Fault Line BBS"):
    """The door directory of the fault, node and leak tests: a DOOR.SYS
    control file on the door's own UART driver, port 1, 60 minutes at most;
    the caller FAULT_CALLER in DOOR.SYS; optionally a tagline file, a title
    screen, and a DOOR.SYS of its own for each node in nodeN/."""
    directory = DoorDirectory(parent=parent)
    directory.control("door.sys", bbs=bbs, sysop="Sally Sysop",
                      options=["--driver=internal", "--port=1", "--max-time=60"])
    directory.write("DOOR.SYS", door_sys(name=FAULT_CALLER.upper(), minutes=45, level=100))
    if taglines is not None:
        directory.write("TAGLINES.TAG", taglines)
    if title is not None:
        directory.write(os.path.join("Prompts", "Quilbo.ans"), title)
    for node in nodes:
        directory.write(os.path.join("node%d" % node, "DOOR.SYS"),
                        door_sys(name="NODE%d CALLER%d" % (node, node), minutes=45, level=100))
    return directory


class _Reader:
    """Reads a descriptor on a thread into a buffer while reading is on;
    on_data, if given, sees every chunk under the reader's lock."""

    def __init__(self, fd, on_data=None):
        self.fd = fd
        self.data = bytearray()
        self.closed = False  # the other side ended (EOF, EIO)
        self.on_data = on_data
        self.lock = threading.Condition()
        self._reading = threading.Event()
        self._reading.set()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            if not self._reading.wait(0.05):
                continue
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.05)
            except (OSError, ValueError):
                break
            if not ready:
                continue
            # Read under the lock, so that whoever holds it sees either the
            # bytes still waiting on the descriptor or all of them taken.
            with self.lock:
                try:
                    chunk = os.read(self.fd, 65536)
                except BlockingIOError:
                    continue
                except OSError:
                    chunk = b""
                if chunk:
                    self.data += chunk
                    if self.on_data:
                        self.on_data(chunk)
                else:
                    self.closed = True
                self.lock.notify_all()
            if not chunk:
                break

    def pending(self):
        """Bytes waiting on the descriptor that are not read yet."""
        try:
            value = fcntl.ioctl(self.fd, termios.FIONREAD, b"\0\0\0\0")
        except OSError:
            return 0
        return struct.unpack("i", value)[0]

    def settle(self, seconds=5):
        """Waits until everything written so far has been read."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if self.closed or self.pending() == 0:
                    return
            time.sleep(0.01)

    def pause(self):
        self._reading.clear()

    def resume(self):
        self._reading.set()

    def stop(self):
        self._stop = True
        self._reading.set()
        self._thread.join()

    def wait_for(self, found, what, seconds, gone=None):
        """Waits until found() is true and returns its value; found is
        called under the reader's lock. Fails at the deadline, once the
        other side has closed, or a moment after gone() says the writer has
        ended (so what it wrote last is read first)."""
        deadline = time.monotonic() + seconds
        with self.lock:
            while True:
                value = found()
                if value:
                    return value
                now = time.monotonic()
                if gone is not None and now < deadline - 0.5 and gone():
                    deadline = now + 0.5
                if now >= deadline or self.closed:
                    raise AssertionError("waited for %s; got %r" % (what, bytes(self.data[-300:])))
                self.lock.wait(min(deadline - now, 0.1))


class CallerLine:
    """The caller's end of the line, read as bytes.

    kind "socket": a socket pair, the door's end given as --line=fd:N.
    kind "pty": a pseudo-terminal; the door gets its slave as standard input
    and output (--line=stdio) and, when there is no sysop terminal, as its
    controlling terminal, as a BBS that runs doors on a terminal does; with a
    sysop terminal the door opens the slave by name (--line=tty:PATH).
    kind "tcp": the door connects (--line=tcp:) to a socket listening here.
    """

    def __init__(self, kind="socket", door_sndbuf=None, telnet=False):
        self.kind = kind
        self.telnet = telnet
        if kind == "tcp":
            self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if door_sndbuf:
                # A small window, so that a caller who stops reading soon
                # leaves the door with output it cannot send.
                self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, door_sndbuf)
            self._listener.bind(("127.0.0.1", 0))
            self._listener.listen(1)
            self.sock = None
            self.fd = -1
            self.door_fd = -1
            self.line_arg = "tcp:127.0.0.1:%d" % self._listener.getsockname()[1]
        elif kind == "socket":
            mine, theirs = socket.socketpair()
            if door_sndbuf:
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, door_sndbuf)
            self.sock = mine
            self.fd = mine.fileno()
            self.door_fd = theirs.fileno()
            self._theirs = theirs
        else:
            master, slave = open_pty()
            self.sock = None
            self.fd = master
            self.door_fd = slave
            self.slave_name = os.ttyname(slave)
        self.reader = None

    def after_start(self):
        """The door has its own copy of the line: the test's copy of the
        door's end goes (a pty's slave stays, to read its modes later)."""
        if self.kind == "socket":
            self._theirs.close()
        elif self.kind == "tcp":
            self._listener.settimeout(30)
            self.sock, _ = self._listener.accept()
            self._listener.close()
            self.fd = self.sock.fileno()
        self.reader = _Reader(self.fd)

    def received(self):
        return bytes(self.reader.data)

    def wait_for(self, marker, seconds=20):
        """Waits until the caller got marker (bytes or a compiled pattern)."""
        data = self.reader.data
        if isinstance(marker, bytes):
            return self.reader.wait_for(lambda: marker in data, repr(marker), seconds)
        return self.reader.wait_for(lambda: marker.search(data), marker.pattern, seconds)

    def send(self, data):
        if self.sock is not None:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def stop_reading(self):
        self.reader.pause()

    def resume_reading(self):
        self.reader.resume()

    def wait_closed(self, seconds=5):
        """Waits until the door's end of the line is gone."""
        self.reader.wait_for(lambda: self.reader.closed, "the end of the line", seconds)

    def unread(self):
        """Bytes the door sent that the caller has not read yet."""
        value = fcntl.ioctl(self.fd, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", value)[0]

    def hang_up(self, how="close"):
        """close: an orderly end (FIN, or the pty's master closed);
        reset: the connection reset (SO_LINGER 0)."""
        self.reader.stop()
        if self.sock is not None:
            if how == "reset":
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sock.close()
        else:
            os.close(self.fd)
        self.fd = -1

    def close(self):
        if self.reader is not None and self.fd >= 0:
            self.reader.stop()
        if self.fd >= 0:
            if self.sock is not None:
                self.sock.close()
            else:
                os.close(self.fd)
            self.fd = -1
        if self.kind == "tcp" and self.sock is None:
            self._listener.close()
        if self.kind == "pty" and self.door_fd >= 0:
            os.close(self.door_fd)
            self.door_fd = -1


class BlinkScreen(pyte.Screen):
    """pyte keeps no blink attribute: this screen remembers, for each cell
    drawn, whether SGR 5 was in force."""

    def __init__(self, columns, rows):
        super().__init__(columns, rows)
        self.blinking = False
        self.blink_at = {}
        # pyte turns 90-97 into bold and never back at 30-37; a terminal
        # shows a bright foreground for SGR 1 or 90-97 only while in force.
        self.sgr_bold = False
        self.aixterm_bright = False

    def select_graphic_rendition(self, *attrs, **kwargs):
        values = list(attrs or (0,))
        while values:
            a = values.pop(0)
            if a in (38, 48):  # extended colour: 5;N or 2;R;G;B follow
                kind = values.pop(0) if values else None
                del values[:{5: 1, 2: 3}.get(kind, 0)]
            elif a == 0:
                self.blinking = self.sgr_bold = self.aixterm_bright = False
            elif a == 25:
                self.blinking = False
            elif a == 5:
                self.blinking = True
            elif a == 1:
                self.sgr_bold = True
            elif a == 22:
                self.sgr_bold = False
            elif 30 <= a <= 39:
                self.aixterm_bright = False
            elif 90 <= a <= 97:
                self.aixterm_bright = True
        super().select_graphic_rendition(*attrs)
        self.cursor.attrs = self.cursor.attrs._replace(bold=self.sgr_bold or self.aixterm_bright)

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        # pyte erases only cells that were ever written; a terminal paints
        # every cell of the erased lines in the current background.
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y),
                2: range(self.lines), 3: range(self.lines)}.get(how, ())
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs

    def draw(self, data):
        for ch in data:
            x, y = self.cursor.x, self.cursor.y
            super().draw(ch)
            # The cell drawn is the one before the cursor now: a character
            # past the last column is drawn at the start of the next row.
            if (self.cursor.x, self.cursor.y) != (x, y) and self.cursor.x > 0:
                self.blink_at[(self.cursor.x - 1, self.cursor.y)] = self.blinking
            elif x < self.columns:
                self.blink_at[(x, y)] = self.blinking


class Terminal:
    """A pseudo-terminal of columns by rows (80x25 unless told otherwise),
    what is written on it read by a thread into pyte (a screen of the class
    given, pyte.Screen unless told otherwise). A Door given the terminal
    runs on its slave, as its controlling terminal.

    Texts in watch are noted whenever the screen shows them, so that a test
    can ask afterwards whether one appeared, even if it has gone again."""

    def __init__(self, rows=ROWS, columns=COLUMNS, screen=pyte.Screen, watch=()):
        self.master, self.slave = open_pty(rows, columns)
        self.modes_before = termios.tcgetattr(self.slave)
        self.screen = screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.watch = list(watch)
        self.seen = set()
        self.reader = _Reader(self.master, self._feed)
        self._gone = None  # the running program, once a Door is started on it

    def _feed(self, chunk):
        self.stream.feed(chunk)
        if self.watch:
            rows = "\n".join(self.screen.display)
            for text in self.watch:
                if text in rows:
                    self.seen.add(text)

    @property
    def output(self):
        """Every byte written on the terminal so far."""
        with self.reader.lock:
            return bytes(self.reader.data)

    def rows(self):
        with self.reader.lock:
            return list(self.screen.display)

    def row(self, number):
        """Row number (1-based) as the terminal shows it."""
        return self.rows()[number - 1]

    def text(self):
        return "\n".join(self.rows())

    def wait_for(self, condition, what, seconds=20):
        """Waits until condition(self) holds; fails with the screen at the
        deadline, or once the program on the terminal has ended without it."""
        try:
            self.reader.wait_for(lambda: condition(self), what, seconds, self._gone)
        except AssertionError:
            raise AssertionError("waited for %s; the terminal shows:\n%s\n(output %r)"
                                 % (what, self.text(), self.output[-300:])) from None

    def wait_for_text(self, text, seconds=20):
        """Waits until text is on the screen, or was (if it is watched)."""
        self.wait_for(lambda t: text in t.seen or text in "\n".join(t.screen.display),
                      repr(text), seconds)

    def press(self, keys):
        """Keys typed on the terminal (a bytes or a text)."""
        os.write(self.master, keys.encode() if isinstance(keys, str) else keys)

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        self.reader.stop()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Door:
    """A program of the kit (quilbo, unless program names another) started
    for one test in a door directory, in a session of its own; what it
    writes on standard error is kept in a file.

    args follow what the harness puts first: --screen=none, or --screen=tty
    on a terminal, unless screen names another (screen=False: no --screen at
    all, as a BBS starts the door); --line= for a caller (a CallerLine, or
    line= as given; line=False: none, the door takes the line its drop file
    names); --telnet for a telnet caller.
    terminal: a Terminal the program runs on, as its standard input and
    output and its controlling terminal. controlling_tty: standard input
    (a pseudo-terminal the test gives) is made its controlling terminal.
    stdio: the caller's line (a socket or pty CallerLine) is standard input
    and output (--line=stdio) even with a terminal, which is then only the
    controlling terminal (the sysop's screen), as a BBS on a socket or a
    pseudo-terminal starts a door from the sysop's own terminal.
    environ: the environment it starts from (DOOR_ENV unless told), env:
    changes to it. user: (uid, gid) to run it as. wrapper: a command the
    program runs under (valgrind, prlimit). popen: for subprocess.Popen.
    """

    def __init__(self, directory, args=(), caller=None, terminal=None, line=None, screen=None,
                 program=None, wrapper=(), environ=None, env=None, user=None, cwd=None,
                 controlling_tty=False, stdio=False, **popen):
        self.directory = directory
        self.caller = caller
        self.terminal = terminal
        argv = list(wrapper) + [program or QUILBO]
        if screen is None:
            screen = "tty" if terminal is not None else "none"
        if screen:
            argv.append("--screen=" + screen)
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        pass_fds = list(popen.pop("pass_fds", ()))
        controlling = controlling_tty or terminal is not None
        if line is False:
            if caller is not None and caller.kind == "socket":
                pass_fds.append(caller.door_fd)
        elif line is not None:
            argv.append("--line=" + line)
        elif caller is not None and stdio:
            argv.append("--line=stdio")
        elif caller is not None:
            if caller.kind == "socket":
                argv.append("--line=fd:%d" % caller.door_fd)
                pass_fds.append(caller.door_fd)
            elif caller.kind == "tcp":
                argv.append("--line=" + caller.line_arg)
            elif terminal is None:
                argv.append("--line=stdio")
                popen["stdin"] = popen["stdout"] = caller.door_fd
                controlling = True
            else:
                argv.append("--line=tty:" + caller.slave_name)
        if caller is not None and caller.telnet:
            argv.append("--telnet")
        if caller is not None and stdio:
            popen["stdin"] = popen["stdout"] = caller.door_fd
            controlling = terminal is not None or caller.kind == "pty"
        elif terminal is not None:
            popen["stdin"] = popen["stdout"] = terminal.slave
        argv += list(args)
        if stdio and terminal is not None:
            # A session leader's first open of a terminal makes it the
            # controlling terminal; the shell then closes it and becomes
            # the program (the pid waited for stays the program's).
            argv = ["setsid", "sh", "-c", 'exec 3<>"$0" && exec 3<&- && exec "$@"',
                    os.ttyname(terminal.slave)] + argv
        elif controlling:
            # setsid -c makes standard input the controlling terminal of a
            # new session, in this same process (no fork: the child is no
            # group leader), so the pid waited for is the program's.
            argv = ["setsid", "-c"] + argv
        full_env = dict(DOOR_ENV if environ is None else environ)
        full_env.update(env or {})
        if user is not None:
            uid, gid = user

            def preexec():
                os.setgid(gid)
                os.setuid(uid)
            popen["preexec_fn"] = preexec
        self.errors = tempfile.TemporaryFile()
        popen.setdefault("stderr", self.errors)
        popen.setdefault("start_new_session", not controlling)
        if cwd is None and directory is not None:
            cwd = directory.path
        self.process = subprocess.Popen(argv, cwd=cwd, pass_fds=pass_fds, env=full_env, **popen)
        if terminal is not None:
            terminal._gone = lambda: not self.running()
        if caller is not None:
            caller.after_start()

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def stderr(self):
        """What the program has written on standard error so far."""
        if self.errors.closed:
            return ""
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def signal(self, sig):
        self.process.send_signal(sig)

    def wait(self, seconds=30):
        """The exit code; fails (and kills the program) when it does not end
        in time, which is the only thing such a bound here catches."""
        try:
            code = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the program did not end in %g s; stderr: %s"
                                 % (seconds, self.stderr())) from None
        if self.terminal is not None:
            # What it wrote last is on the screen before the test looks.
            self.terminal.reader.settle()
        return code

    def wait_for(self, condition, what, seconds=20):
        """Waits for condition(terminal) on the program's terminal."""
        self.terminal.wait_for(condition, what, seconds)

    def kill(self):
        """Kills the program and whatever is left of its session."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                self.process.kill()
            self.process.wait()

    def stop(self):
        self.kill()
        self.errors.close()

    def state(self):
        """The program's scheduler state from /proc (R, S, ...), or None."""
        try:
            with open("/proc/%d/stat" % self.process.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return None

    def vm_hwm_kib(self):
        """The program's peak resident memory, from /proc/PID/status."""
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM for the program")

    def left_behind(self):
        """Processes still in the program's process group after it ended."""
        try:
            os.killpg(self.process.pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        return True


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


class Cleanup(contextlib.ExitStack):
    """What one case starts and opens, ended when the case is done, the
    last first: doors stopped, lines and terminals closed, directories
    removed. For cases that run on threads of their own (run_table) or in
    a plain test case."""

    def fault_directory(self, **options):
        directory = fault_directory(**options)
        self.callback(directory.remove)
        return directory

    def caller(self, *args, **options):
        caller = CallerLine(*args, **options)
        self.callback(caller.close)
        return caller

    def terminal(self, **options):
        terminal = Terminal(**options)
        self.callback(terminal.close)
        return terminal

    def door(self, *args, **options):
        door = Door(*args, **options)
        self.callback(door.stop)
        return door


def wait_blocked(door, caller, seconds=20):
    """Waits until the door is stuck sending to a caller (a CallerLine) who
    stopped reading: the door sleeps and what waits for the caller stops
    growing over several looks."""
    state = {"last": -1, "same": 0}

    def stuck():
        n = caller.unread()
        if n > 0 and n == state["last"] and door.state() == "S":
            state["same"] += 1
        else:
            state["same"] = 0
        state["last"] = n
        return state["same"] >= 5

    wait_until(stuck, "the door to block on its output", seconds, interval=0.05)


def run_table(cases, run_one, workers=6):
    """Runs run_one(case) for every case on a few threads (each case is its
    own door process); returns {case: exception or None}."""
    results = {}
    lock = threading.Lock()
    queue = list(cases)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                case = queue.pop(0)
            try:
                run_one(case)
                outcome = None
            except BaseException as e:  # noqa: B902 - reported by the test
                outcome = e
            with lock:
                results[case] = outcome

    threads = [threading.Thread(target=worker) for _ in range(min(workers, len(queue)))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


_LOCK_HOLDER = r"""
import fcntl, sys
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX)       # F_SETLKW over the whole file
print("locked", flush=True)
sys.stdin.readline()
fcntl.lockf(f, fcntl.LOCK_UN)
print("released", flush=True)
sys.stdin.readline()
"""


class LockHolder:
    """Another process that holds an fcntl record lock over a whole file,
    as another node or a backup job on a network file system would."""

    def __init__(self, path):
        self.proc = subprocess.Popen([sys.executable, "-c", _LOCK_HOLDER, path],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if line.strip() != b"locked":
            raise AssertionError("the lock holder did not get its lock: %r" % line)

    def release(self):
        self.proc.stdin.write(b"\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if line.strip() != b"released":
            raise AssertionError("the lock holder did not let go: %r" % line)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


def play_whole_session(caller, seconds=30, rip_answered=False):
    """The caller (a CallerLine) answers the RIP probe (unless it did
    already), waits for the prompt, presses a key and reads the farewell."""
    if not rip_answered:
        caller.wait_for(RIP_QUERY, seconds)
        caller.send(NOT_RIP)
    caller.wait_for(PROMPT_AT, seconds)
    caller.send(b"q")
    caller.wait_for(FAREWELL_END, seconds)


_SGR = re.compile(rb"\x1b\[[0-9;]*m")


def typed_row(received):
    """What the caller saw typed on the tagline's row, without colour
    sequences: the bytes between the move to row 17 and the move to row 19."""
    start = received.find(TAGLINE_AT)
    end = received.find(PROMPT_AT, start + 1)
    if start < 0 or end < 0:
        return b""
    return _SGR.sub(b"", received[start + len(TAGLINE_AT):end])


def bring_to(phase, caller, sysop, door, farewell):
    """Plays the caller (a CallerLine) and the sysop (a Terminal) up to a
    phase of the session: "rip", "blocked" (output stuck on a caller who
    stopped reading), "title", "tagline", "prompt", "chat" or "farewell"
    (until the marker farewell has arrived)."""
    caller.wait_for(RIP_QUERY)
    if phase == "rip":
        return
    if phase == "blocked":
        caller.stop_reading()
        caller.send(NOT_RIP)
        wait_blocked(door, caller)
        return
    caller.send(NOT_RIP)
    if phase == "title":
        caller.wait_for(b"TITLE line 00001")
        return
    caller.wait_for(TAGLINE_AT)
    if phase == "tagline":
        return
    caller.wait_for(PROMPT_AT)
    if phase == "chat":
        sysop.press(b"\x1bc")  # Alt-C
        caller.wait_for(CHAT_HEADER)
    elif phase == "farewell":
        caller.send(b"q")
        caller.wait_for(farewell)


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

    def door(self, args=(), directory=None, **options):
        """A Door (see there for the options) in the test's directory
        unless another is given, stopped at the end of the test."""
        door = Door(directory or self.directory, args, **options)
        self.addCleanup(door.stop)
        return door

    def caller(self, *args, **options):
        """A CallerLine, closed at the end of the test (after the doors on
        it have been stopped)."""
        caller = CallerLine(*args, **options)
        self.addCleanup(caller.close)
        return caller

    def terminal(self, **options):
        """A Terminal, closed at the end of the test (after the doors on
        it have been stopped)."""
        terminal = Terminal(**options)
        self.addCleanup(terminal.close)
        return terminal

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
        master, slave = open_pty()
        self.keep(master)
        env = dict(os.environ, TERM="ansi", LC_ALL="C")
        self.helper(["telnet", host, str(port)], stdin=slave, stdout=slave, stderr=slave,
                    env=env, start_new_session=True)
        os.close(slave)  # the master reads end of file once telnet has gone
        return master


class WatchedDoorTest(DoorTest):
    """A door test whose door is watched on a terminal: a run directory of
    its own for the console socket (self.run_dir), the test terminal's
    terminfo there, an environment for it (self.env), and a DOOR.SYS caller
    in the door directory."""

    def setUp(self):
        super().setUp()
        self.run_dir = tempfile.mkdtemp(prefix="quilbo-run-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.run_dir]))
        self.env = dict(DOOR_ENV, XDG_RUNTIME_DIR=self.run_dir, TERM="quilbo-test",
                        TERMINFO=self.run_dir)
        make_terminfo(self.run_dir)
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", door_sys())


def _close_quietly(fd):
    try:
        os.close(fd)
    except OSError:
        pass


_PRIVATE_SYSTEM_LOG = r"""
set -e
mount --rbind /dev "$QUILBO_SAVED_DEV"
mount -t tmpfs -o mode=755 tmpfs /dev
for n in null zero full random urandom tty; do
    touch /dev/$n
    mount --bind "$QUILBO_SAVED_DEV/$n" /dev/$n
done
mkdir /dev/pts
mount --rbind "$QUILBO_SAVED_DEV/pts" /dev/pts
ln -s /proc/self/fd /dev/fd
ln -s pts/ptmx /dev/ptmx
touch /dev/log
mount --bind "$QUILBO_LOG_SOCKET" /dev/log
exec "$0" "$@"
"""


class SystemLog:
    """The system log (syslog) of one program: a datagram socket here that
    the program finds as /dev/log, in a mount namespace of its own (so the
    machine's /dev is not touched). wrapper and env go to Door; lines()
    are the messages received so far. Needs root and unshare."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quilbo-syslog-")
        path = os.path.join(self.root, "log")
        saved = os.path.join(self.root, "dev")
        os.mkdir(saved)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.sock.setblocking(False)
        self.wrapper = ("unshare", "-m", "sh", "-c", _PRIVATE_SYSTEM_LOG)
        self.env = {"QUILBO_SAVED_DEV": saved, "QUILBO_LOG_SOCKET": path}
        self.received = []

    @staticmethod
    def missing():
        """Why it cannot be used here, or None."""
        if not is_root():
            return "a private /dev/log needs root"
        return missing_programs("unshare", "mount")

    def lines(self):
        while True:
            try:
                self.received.append(self.sock.recv(65536).decode(errors="replace"))
            except BlockingIOError:
                return list(self.received)

    def close(self):
        self.sock.close()
        shutil.rmtree(self.root, ignore_errors=True)
