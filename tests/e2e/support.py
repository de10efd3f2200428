"""Shared parts of the fault, node and leak tests of the real quilbo program.

- DoorDir: a scratch door directory copied from demo/, with a control file
  made by doorctl (DOOR.SYS, the internal UART on port 1) and the caller's
  DOOR.SYS, optionally in a node's own drop-file directory.
- Caller: the caller's end of the line, a socket pair or a pseudo-terminal,
  read by a thread so that the door is never held up unless the test says
  the caller stops reading; waits for what the caller receives.
- SysopTerminal: the sysop's terminal on a pseudo-terminal of 80x25 that
  the door takes as its controlling terminal (--screen=tty), its output read
  into pyte.
- Door: the running program, started in its own session, and what is left
  of it when it ends.

Every wait ends on a condition or at a deadline; none sleeps a fixed time
to let something happen.
"""
import errno
import fcntl
import os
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

QUILBO = os.environ.get("QUILBO_BIN", "")
DOORCTL = os.environ.get("DOORCTL_BIN", "")
SOURCE = os.environ.get("QUILBO_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

CALLER_NAME = "Dave Dropper"
CARRIER_LINE = ("User %s Dropped Carrier" % CALLER_NAME).encode()
RIP_QUERY = b"\x1b[!"
# Fourteen bytes that are not a RIP terminal's answer end the door's RIP
# probe at once instead of after its full poll limit.
NOT_RIP = b"ANSI-TERMINAL!"
TAGLINE_ROW = b"\x1b[17;1f"
PROMPT_ROW = b"\x1b[19;1f"
CHAT_HEADER = b"The SysOp wants to chat with you."
FAREWELL_START = b"\x1b[11;1f"  # the farewell screen's first row
# The farewell's last line, up to its line end: the door sends nothing to
# the caller after it.
FAREWELL_END = re.compile(rb"oads(\x1b\[[0-9;]*m)? *\r\n")


def missing_binaries():
    """Why the black-box tests cannot run, or None."""
    for name, path in (("QUILBO_BIN", QUILBO), ("DOORCTL_BIN", DOORCTL)):
        if not path or not os.access(path, os.X_OK):
            return "%s is not set to a program" % name
    return None


def door_sys(port="COM1:", name=CALLER_NAME.upper(), rate=38400, minutes=45, graphics="GR"):
    """A DOOR.SYS of twenty lines; the door reads lines 1, 5, 10, 15, 19, 20."""
    lines = [""] * 20
    lines[0] = port
    lines[4] = str(rate)
    lines[9] = name
    lines[14] = "100"
    lines[18] = str(minutes)
    lines[19] = graphics
    for i, value in enumerate(lines):
        if not value:
            lines[i] = "x"
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def big_title(kib):
    """A title screen of about kib KiB whose lines are numbered."""
    out = bytearray(b"\x1b[2J")
    n = 0
    while len(out) < kib * 1024:
        out += b"TITLE line %05d, part of a long screen of the door\r\n" % n
        n += 1
    return bytes(out)


class DoorDir:
    """A door directory made from demo/, removed by remove()."""

    def __init__(self, parent=None, taglines=None, title=None, nodes=(),
                 bbs="Fault Line BBS"):
        self.path = tempfile.mkdtemp(prefix="quilbo-faults-", dir=parent)
        shutil.copytree(os.path.join(SOURCE, "demo"), self.path, dirs_exist_ok=True)
        subprocess.run([DOORCTL, "init", os.path.join(self.path, "Door.Ctl"),
                        "--sysop=Sally Sysop", "--bbs=" + bbs, "--kind=door.sys",
                        "--driver=internal", "--port=1", "--max-time=60"],
                       check=True, stdout=subprocess.DEVNULL)
        self.write("DOOR.SYS", door_sys())
        if taglines is not None:
            self.write("TAGLINES.TAG", taglines)
        if title is not None:
            self.write(os.path.join("Prompts", "Quilbo.ans"), title)
        for node in nodes:
            self.write(os.path.join("node%d" % node, "DOOR.SYS"),
                       door_sys(name="NODE%d CALLER%d" % (node, node)))

    def file(self, relative):
        return os.path.join(self.path, relative)

    def write(self, relative, data):
        path = self.file(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def log(self):
        try:
            with open(self.file("DoOR.LOG"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def log_lines(self):
        """The log's lines without their CR LF; a last line without one
        stays as it is, so that a torn line shows."""
        data = self.log()
        lines = data.split(b"\r\n")
        if lines and lines[-1] == b"":
            lines.pop()
        return lines

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class _Reader:
    """Reads a descriptor on a thread into a buffer while reading is on."""

    def __init__(self, fd, on_data=None):
        self.fd = fd
        self.data = bytearray()
        self.closed = False  # the other side ended (EOF, EIO)
        self.on_data = on_data
        self._cond = threading.Condition()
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
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""
            with self._cond:
                if chunk:
                    self.data += chunk
                    if self.on_data:
                        self.on_data(chunk)
                else:
                    self.closed = True
                self._cond.notify_all()
            if not chunk:
                break

    def pause(self):
        self._reading.clear()

    def resume(self):
        self._reading.set()

    def stop(self):
        self._stop = True
        self._reading.set()
        self._thread.join()

    def wait_for(self, found, what, seconds):
        """Waits until found(data) is true; returns its value."""
        deadline = time.monotonic() + seconds
        with self._cond:
            while True:
                value = found(bytes(self.data))
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0 or (self.closed and not found(bytes(self.data))):
                    raise AssertionError("waited for %s; got %r" % (what, bytes(self.data[-300:])))
                self._cond.wait(min(left, 0.1))


class Caller:
    """The caller's end of the line.

    kind "socket": a socket pair, the door's end given as --line=fd:N.
    kind "pty": a pseudo-terminal; the door gets its slave as standard input
    and output (--line=stdio) and, when there is no sysop terminal, as its
    controlling terminal, as a BBS that runs doors on a terminal does; with a
    sysop terminal the door opens the slave by name (--line=tty:PATH).
    """

    def __init__(self, kind="socket", door_sndbuf=None, telnet=False):
        self.kind = kind
        self.telnet = telnet
        if kind == "tcp":
            # The door connects (--line=tcp:) to this listening socket.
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
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            self.sock = None
            self.fd = master
            self.door_fd = slave
            self.slave_name = os.ttyname(slave)
        self.reader = None

    def start_reading(self):
        self.reader = _Reader(self.fd)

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
        self.start_reading()

    def received(self):
        return bytes(self.reader.data)

    def wait_for(self, marker, seconds=20):
        """Waits until the caller got marker (bytes or a compiled pattern)."""
        if isinstance(marker, bytes):
            return self.reader.wait_for(lambda d: marker in d, repr(marker), seconds)
        return self.reader.wait_for(lambda d: marker.search(d), marker.pattern, seconds)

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
        self.reader.wait_for(lambda _d: self.reader.closed, "the end of the line", seconds)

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


def _pyte():
    try:
        import pyte  # noqa: F401
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
    import pyte
    return pyte


class SysopTerminal:
    """An 80x25 pseudo-terminal for the sysop, read back through pyte."""

    def __init__(self):
        pyte = _pyte()
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.seen = set()  # texts of interest that appeared on the screen
        self.watch = []
        self.reader = None

    def _feed(self, chunk):
        self.stream.feed(chunk)
        rows = "\n".join(self.screen.display)
        for text in self.watch:
            if text in rows:
                self.seen.add(text)

    def start_reading(self, watch=()):
        self.watch = list(watch)
        self.reader = _Reader(self.master, self._feed)

    def rows(self):
        return list(self.screen.display)

    def wait_for_text(self, text, seconds=20):
        self.reader.wait_for(lambda _d: text in self.seen, repr(text), seconds)

    def press(self, data):
        os.write(self.master, data)

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.reader is not None:
            self.reader.stop()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Door:
    """The quilbo program for one caller, in its own session."""

    def __init__(self, door_dir, caller=None, sysop=None, door_args=(), cwd=None,
                 wrapper=(), env=None, user=None, line=None, quilbo=None):
        self.dir = door_dir
        self.caller = caller
        self.sysop = sysop
        args = list(wrapper) + [quilbo or QUILBO]
        args.append("--screen=tty" if sysop else "--screen=none")
        pass_fds = ()
        stdin = stdout = subprocess.DEVNULL
        controlling = sysop is not None
        if line is not None:
            args.append("--line=" + line)
        elif caller is None:
            args.append("--line=none")
        elif caller.kind == "socket":
            args.append("--line=fd:%d" % caller.door_fd)
            pass_fds = (caller.door_fd,)
        elif caller.kind == "tcp":
            args.append("--line=" + caller.line_arg)
        elif sysop is None:
            args.append("--line=stdio")
            stdin = stdout = caller.door_fd
            controlling = True
        else:
            args.append("--line=tty:" + caller.slave_name)
        if sysop is not None:
            stdin = stdout = sysop.slave
        if caller is not None and caller.telnet:
            args.append("--telnet")
        args += list(door_args)
        if controlling:
            # setsid -c makes standard input the controlling terminal of a
            # new session, in this same process (no fork: the child is no
            # group leader), so the pid waited for is the door's.
            args = ["setsid", "-c"] + args
        full_env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        full_env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        if env:
            full_env.update(env)
        preexec = None
        if user is not None:
            uid, gid = user

            def preexec():
                os.setgid(gid)
                os.setuid(uid)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, cwd=cwd or door_dir.path, pass_fds=pass_fds,
                                     stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                     env=full_env, start_new_session=not controlling,
                                     preexec_fn=preexec)
        self._stderr = b""
        self._stderr_thread = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_thread.start()
        if caller is not None:
            caller.after_start()

    def _read_stderr(self):
        self._stderr = self.proc.stderr.read()
        self.proc.stderr.close()

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        self._stderr_thread.join(timeout=5)
        return self._stderr.decode(errors="replace")

    def signal(self, sig):
        self.proc.send_signal(sig)

    def wait(self, seconds):
        """The exit code; fails (and kills the door) when it does not end in
        time, which is the only thing such a bound here catches."""
        try:
            code = self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the door did not end within %s s" % seconds)
        self._stderr_thread.join(timeout=5)
        return code

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()

    def state(self):
        """The door's scheduler state from /proc (R, S, ...), or None."""
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return None

    def vm_hwm_kib(self):
        """The door's peak resident memory, from /proc/PID/status."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM for the door")

    def left_behind(self):
        """Processes still in the door's process group after it ended."""
        try:
            os.killpg(self.proc.pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        return True


def wait_until(condition, what, seconds=20, every=0.02):
    """Polls condition until it is true or the deadline passes."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("waited %s s for %s" % (seconds, what))
        time.sleep(every)


def wait_blocked(door, caller, seconds=20):
    """Waits until the door is stuck sending to a caller who stopped
    reading: the door sleeps and what waits for the caller stops growing
    over several looks."""
    state = {"last": -1, "same": 0}

    def stuck():
        n = caller.unread()
        if n > 0 and n == state["last"] and door.state() == "S":
            state["same"] += 1
        else:
            state["same"] = 0
        state["last"] = n
        return state["same"] >= 5

    wait_until(stuck, "the door to block on its output", seconds, every=0.05)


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


def is_root():
    return os.geteuid() == 0


def errno_name(code):
    return errno.errorcode.get(code, str(code))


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


def play_whole_session(caller, seconds=30, rip_answered=False):
    """The caller answers the RIP probe (unless it did already), waits for
    the prompt, presses a key and reads the farewell."""
    if not rip_answered:
        caller.wait_for(RIP_QUERY, seconds)
        caller.send(NOT_RIP)
    caller.wait_for(PROMPT_ROW, seconds)
    caller.send(b"q")
    caller.wait_for(FAREWELL_END, seconds)


_SGR = re.compile(rb"\x1b\[[0-9;]*m")


def typed_row(received):
    """What the caller saw typed on the tagline's row, without colour
    sequences: the bytes between the move to row 17 and the move to row 19."""
    start = received.find(TAGLINE_ROW)
    end = received.find(PROMPT_ROW, start + 1)
    if start < 0 or end < 0:
        return b""
    return _SGR.sub(b"", received[start + len(TAGLINE_ROW):end])


def bring_to(phase, caller, sysop, door, farewell):
    """Plays the caller (and the sysop) up to a phase of the session: "rip",
    "blocked" (output stuck on a caller who stopped reading), "title",
    "tagline", "prompt", "chat" or "farewell" (until the marker farewell
    has arrived)."""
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
    caller.wait_for(TAGLINE_ROW)
    if phase == "tagline":
        return
    caller.wait_for(PROMPT_ROW)
    if phase == "chat":
        sysop.press(b"\x1bc")  # Alt-C
        caller.wait_for(CHAT_HEADER)
    elif phase == "farewell":
        caller.send(b"q")
        caller.wait_for(farewell)
