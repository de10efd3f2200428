#!/usr/bin/env python3
"""The sysop's console of a door that runs without a screen: quilbo-spy on
real pseudo-terminals, read back by an independent terminal emulator
(pyte), watching a door whose caller is on a socket.

Every door of these tests serves its console in a private run directory
(XDG_RUNTIME_DIR), so doors that other tests run at the same time on node 1
do not meet them.
"""
import os
import random
import select
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

SPY = e2e.SPY
NOBODY = 65534
STATUS_ROW = 25
CALLER = e2e.CALLER
# The node of these tests' doors. As root the spy also finds root's doors
# in /tmp/quilbo-0/ (a door a daemon started, which has no XDG_RUNTIME_DIR),
# and those of other tests run on node 1.
NODE = 201
# An interpreter every user may run (the test's own may live in root's home).
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
is_root = e2e.is_root
# A --list line: node, caller, local or remote, time left, since when (the
# time of day, with the date before it when that is not today).
SINCE = r"since (\d{4}-\d\d-\d\d )?\d\d:\d\d$"


@unittest.skipUnless(SPY and os.access(SPY, os.X_OK), "QUILBO_SPY_BIN is not set")
class ConsoleTest(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        self.run_dir = tempfile.mkdtemp(prefix="quilbo-run-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.run_dir]))
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run_dir, TERM="quilbo-test",
                        TERMINFO=self.run_dir, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        e2e.make_terminfo(self.run_dir)
        self.socket_dir = os.path.join(self.run_dir, "quilbo")
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())

    def caller_door(self, args=(), env=None):
        """A door whose caller is on a socket as its standard I/O; the
        caller's screen."""
        caller_side, door_side = socket.socketpair()
        self.keep(caller_side)
        if not any(a[:2] in ("/N", "/n") for a in args):
            args = ["/N%d" % NODE] + list(args)
        door = self.door(["--line=stdio"] + list(args), stdin=door_side, stdout=door_side,
                         env=env or self.env)
        door_side.close()
        return door, e2e.CallerScreen(caller_side)

    def spy(self, args, rows=25, columns=80, env=None, user=None, every_user=False):
        """quilbo-spy on a pseudo-terminal of its own, read back by pyte;
        as root looking for root's own doors unless a user is named."""
        terminal = self.terminal(rows=rows, columns=columns)
        if is_root() and user is None and not every_user and not any(
                a.startswith(("--socket=", "--user=")) for a in args):
            args = ["--user=0"] + list(args)
        return self.door(args, program=SPY, terminal=terminal, screen=False, cwd="/",
                         environ=env or self.env, stderr=terminal.slave, user=user)

    def spy_run(self, args, env=None, every_user=False, **kwargs):
        """quilbo-spy without a terminal. As root it would list the doors of
        every user, other tests' too: unless every_user, it is told to look
        for root's own."""
        if is_root() and not every_user and "preexec_fn" not in kwargs and not any(
                a.startswith(("--socket=", "--user=")) for a in args):
            args = ["--user=0"] + list(args)
        return subprocess.run([SPY] + args, env=env or self.env, capture_output=True, text=True,
                              timeout=20, stdin=subprocess.DEVNULL, **kwargs)

    def socket_path(self, node=None):
        return os.path.join(self.socket_dir, "node%d.sock" % (node or NODE))

    def wait_for_socket(self, node=None):
        node = node or NODE
        e2e.wait_until(lambda: os.path.exists(self.socket_path(node)),
                       "the socket of node %d" % node)

    def test_the_run_directory_and_socket_are_the_users_alone(self):
        door, caller = self.caller_door()
        self.wait_for_socket()
        self.assertEqual(stat.S_IMODE(os.stat(self.socket_dir).st_mode), 0o700)
        self.assertEqual(os.stat(self.socket_dir).st_uid, os.geteuid())
        info = os.stat(self.socket_path())
        self.assertTrue(stat.S_ISSOCK(info.st_mode))
        self.assertEqual(stat.S_IMODE(info.st_mode) & 0o077, 0)
        e2e.CallerSession(self, self.directory, caller, door).check()
        self.assertFalse(os.path.exists(self.socket_path()), "the socket outlived the door")

    def test_attach_mid_session_with_two_watchers_who_see_the_same_screen(self):
        door, caller = self.caller_door()
        session = e2e.CallerSession(self, self.directory, caller, door)
        tagline = session.see_tagline()
        session.see_prompt()

        listed = self.spy_run(["--list"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        # (As root, root's doors of other programs may be listed too.)
        lines = [line for line in listed.stdout.splitlines() if line.split()[1] == str(NODE)]
        self.assertEqual(len(lines), 1, listed.stdout)
        self.assertRegex(lines[0], r"^node %d +" % NODE + r"Guest Caller +remote +\d+ min left +" + SINCE)

        picture = os.path.join(self.run_dir, "spy.png")
        first = self.spy(["--screen-dump=" + picture, str(NODE)])
        second = self.spy(["--read-only", str(NODE)])
        for spy in (first, second):
            # Shown from the moment it attaches: the tagline the caller has
            # had for a while, and the status line under it.
            spy.wait_for(lambda s: s.row(e2e.TAGLINE_ROW).strip() == tagline, "the tagline")
            spy.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "the status line")
        self.assertEqual(first.terminal.row(STATUS_ROW), second.terminal.row(STATUS_ROW))
        self.assertNotIn("\x1b", first.terminal.text())
        # The watchers' notice names the node and how to leave.
        self.assertIn(b"Ctrl-] detaches", first.terminal.output)
        self.assertIn(b"read-only", second.terminal.output)

        # A read-only watcher's keys do not reach the door.
        second.terminal.press(b"q")
        time.sleep(0.5)
        self.assertTrue(door.running())
        # A watcher that detaches leaves the caller's session as it was.
        second.terminal.press(b"\x1d")
        self.assertEqual(second.wait(20), 0)
        self.assertIn(b"detached from node %d" % NODE, second.terminal.output)
        self.assertTrue(second.terminal.modes_now()[3] & termios.ICANON, "the spy's terminal was not given back")
        self.assertTrue(door.running())

        # The other one's key is the sysop's own: Alt-T throws the caller out.
        first.terminal.press(b"\x1bt")
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertEqual(first.wait(20), 0)
        self.assertIn(b"the door on node %d has ended" % NODE, first.terminal.output)
        # The picture of what the spy showed last: the PC screen in 8x16 glyphs.
        with open(picture, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (640, 400))
        self.assertFalse(os.path.exists(self.socket_path()))

    def test_chat_from_a_watcher_both_ways_survives_detach_and_kill(self):
        door, caller = self.caller_door()
        session = e2e.CallerSession(self, self.directory, caller, door)
        session.see_tagline()
        session.see_prompt()
        sysop = self.spy([str(NODE)])
        onlooker = self.spy(["--read-only", str(NODE)])
        sysop.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "the status line")
        sysop.terminal.press(b"\x1bc")  # Alt-C
        caller.wait_for(lambda c: "The SysOp wants to chat with you" in c.text(), "the chat")
        sysop.wait_for(lambda s: "The SysOp wants to chat with you" in s.text(), "the chat")
        caller.press("hello sysop")
        for spy in (sysop, onlooker):
            spy.wait_for(lambda s: "hello sysop" in s.text(), "the caller's words")
        sysop.terminal.press(b"\rhi caller")
        caller.wait_for(lambda c: "hi caller" in c.text(), "the sysop's words")
        onlooker.wait_for(lambda s: "hi caller" in s.text(), "the sysop's words")

        # Killed in the middle of the chat, and detached: the chat goes on.
        onlooker.kill()
        sysop.terminal.press(b"\x1d")
        self.assertEqual(sysop.wait(20), 0)
        caller.press(" still here")
        caller.wait_for(lambda c: "still here" in c.text(), "the caller's own echo")
        self.assertTrue(door.running())

        # Another watcher comes back to it and ends the chat with ESC.
        back = self.spy([str(NODE)])
        back.wait_for(lambda s: "still here" in s.text(), "the chat as it stands")
        back.terminal.press(b"\x1b")
        caller.wait_for(lambda c: "The SysOp wants to chat" not in c.text(), "the chat's end")
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertNotIn("Dropped Carrier", self.directory.log())

    def test_a_local_session_is_answered_from_the_watchers_keyboard(self):
        # A door started with /L and no screen asks its name of the sysop,
        # who is at quilbo-spy.
        self.directory.control("local")
        door = self.door(["--line=none", "/L", "/N%d" % NODE], env=self.env)
        self.wait_for_socket()
        spy = self.spy([str(NODE)])
        spy.wait_for(lambda s: "Local Logon" in s.text(), "the local logon")
        spy.terminal.press(b"Tess Tester\r")
        spy.wait_for(lambda s: "LOCAL" in s.row(STATUS_ROW) or "Local" in s.row(STATUS_ROW),
                     "a local status line")
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"node %d +" % NODE + r"Tess Tester +local ")
        spy.terminal.press(b"\x1bt")
        self.assertEqual(door.wait(), 0, door.stderr())

    def test_a_small_terminal_keeps_the_status_line(self):
        door, caller = self.caller_door()
        session = e2e.CallerSession(self, self.directory, caller, door)
        tagline = session.see_tagline()
        spy = self.spy([str(NODE)], rows=24)
        spy.wait_for(lambda s: "smaller than the door's 80x25 screen" in s.row(1), "the notice")
        spy.wait_for(lambda s: "Guest Caller" in s.row(24), "the status line on the last row")
        # Row 17 of the door is row 16 of this terminal.
        spy.wait_for(lambda s: s.row(e2e.TAGLINE_ROW - 1).strip() == tagline, "the tagline")
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())

    def test_another_user_is_refused(self):
        # The default directory keeps everybody else out.
        door, caller = self.caller_door()
        self.wait_for_socket()
        as_nobody = dict(self.env, XDG_RUNTIME_DIR="")
        refused = self.spy_run(["--socket=" + self.socket_path()], env=as_nobody,
                               preexec_fn=lambda: os.setuid(NOBODY))
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Permission denied", refused.stderr)
        e2e.CallerSession(self, self.directory, caller, door).check()

    def test_the_door_checks_who_connects(self):
        # Even a socket that someone made reachable answers only its user.
        open_dir = tempfile.mkdtemp(prefix="quilbo-open-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", open_dir]))
        os.chmod(open_dir, 0o755)
        path = os.path.join(open_dir, "console.sock")
        door, caller = self.caller_door(["--monitor=" + path])
        e2e.wait_until(lambda: os.path.exists(path), "the socket")
        self.assertFalse(os.path.exists(self.socket_path()))
        os.chmod(path, 0o666)
        refused = self.spy_run(["--socket=" + path], env=dict(self.env, XDG_RUNTIME_DIR=""),
                               preexec_fn=lambda: os.setuid(NOBODY))
        self.assertEqual(refused.returncode, 1)
        self.assertIn("refused: only the door's own user may watch this node", refused.stderr)
        # Its own user gets in through the same path.
        spy = self.spy(["--socket=" + path])
        spy.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "the status line")
        e2e.CallerSession(self, self.directory, caller, door).check()
        self.assertFalse(os.path.exists(path))

    def test_garbage_floods_and_a_watcher_who_never_reads_do_not_harm_the_door(self):
        door, caller = self.caller_door()
        self.wait_for_socket()
        junk = []
        for message in (b"\x00" * 4000, b"Wz", b"K\x41\x1e", b"hello", b"L" * 10):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            s.connect(self.socket_path())
            s.send(message)
            junk.append(s)
            self.keep(s)
        # A watcher who asks for the screen and never reads it.
        stuck = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.keep(stuck)
        stuck.connect(self.socket_path())
        stuck.send(b"WR")
        # Each garbage connection is closed by the door.
        for s in junk:
            s.settimeout(10)
            while True:
                data = s.recv(8192)
                if not data:
                    break
        # A watcher who sends keys as fast as it can, of a kind the door
        # ignores at the prompt (Ctrl-Break has no character).
        flood = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.keep(flood)
        flood.connect(self.socket_path())
        flood.send(b"WK")
        flood.setblocking(False)
        session = e2e.CallerSession(self, self.directory, caller, door)
        started = time.monotonic()
        sent = 0
        while time.monotonic() - started < 2:
            try:
                flood.send(b"K\x00\x00")
                sent += 1
            except BlockingIOError:
                caller.pump(0.01)
        session.check()
        self.assertGreater(sent, 0)

    def test_the_socket_is_gone_after_every_kind_of_exit(self):
        def running_door():
            door, caller = self.caller_door()
            e2e.CallerSession(self, self.directory, caller, door).see_tagline()
            self.assertTrue(os.path.exists(self.socket_path()))
            return door, caller

        # The caller hangs up.
        door, caller = running_door()
        caller.line.close()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertFalse(os.path.exists(self.socket_path()), "left after a hang-up")

        # SIGHUP, SIGTERM, and signals that end a program without its exit
        # chain.
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1):
            door, caller = running_door()
            door.process.send_signal(sig)
            door.wait()
            self.assertFalse(os.path.exists(self.socket_path()), "left after %s" % sig.name)

        # SIGKILL leaves it behind; the next door on the node replaces it.
        door, caller = running_door()
        door.process.kill()
        door.wait()
        self.assertTrue(os.path.exists(self.socket_path()))
        door, caller = running_door()
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"(?m)^node %d +" % NODE + r"Guest Caller", listed.stderr)
        self.assertNotIn("no console", door.stderr())

        e2e.CallerSession(self, self.directory, caller, door).leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0)
        self.assertFalse(os.path.exists(self.socket_path()))

    def second_directory(self, name="Second Caller", user=None):
        """Another door directory with a caller of its own (belonging to
        user, when given)."""
        other = e2e.DoorDirectory()
        self.addCleanup(other.remove)
        other.control("door.sys")
        other.write("DOOR.SYS", e2e.door_sys(name=name))
        if user is not None:
            e2e.give_to(other.root, user[1], user[2])
        return other

    def door_in(self, directory, args=(), env=None, user=None, name=CALLER):
        """A door in directory whose caller is on a socket; (door, session)."""
        caller_side, door_side = socket.socketpair()
        self.keep(caller_side)
        door = self.door(["--line=stdio"] + list(args), directory=directory, stdin=door_side,
                         stdout=door_side, environ=env or self.env,
                         user=None if user is None else user[1:])
        door_side.close()
        return door, e2e.CallerSession(self, directory, e2e.CallerScreen(caller_side), door,
                                       name=name)

    def test_a_second_door_on_a_node_takes_its_console_over(self):
        first, first_caller = self.caller_door()
        first_session = e2e.CallerSession(self, self.directory, first_caller, first)
        first_session.see_tagline()
        other = self.second_directory()
        second, second_session = self.door_in(other, ["/N%d" % NODE], name="Second Caller")
        second_session.see_tagline()
        # A normal set-up: the log says so, standard error (often the
        # caller's screen) does not.
        other.wait_for_log("console is served by another door on " + self.socket_path())
        self.assertNotIn("console", second.stderr())
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"(?m)^node %d +" % NODE + r"Guest Caller")
        # When the first ends, the second serves the node.
        first_session.leave()
        first_caller.read_to_end()
        self.assertEqual(first.wait(), 0)
        e2e.wait_until(lambda: "Second Caller" in self.spy_run(["--list"]).stdout,
                       "the second door on the list", seconds=20)
        other.wait_for_log("this door serves the node's console on " + self.socket_path())
        spy = self.spy([str(NODE)])
        spy.wait_for(lambda s: "Second Caller" in s.row(STATUS_ROW), "the second door's status line")
        second_session.leave()
        second_session.caller.read_to_end()
        self.assertEqual(second.wait(), 0)
        self.assertFalse(os.path.exists(self.socket_path()))

    def test_a_node_of_this_login_comes_before_the_same_node_elsewhere(self):
        # The same node in this login's $XDG_RUNTIME_DIR/quilbo and, from a
        # door a daemon started, in /tmp/quilbo-<uid>: both are listed, and
        # the number attaches to this login's.
        # A number of this run's own: /tmp/quilbo-0 is shared with the same
        # test in another tree that may run at the same time.
        node = random.randrange(210, 256)
        mine, mine_session = self.door_in(self.directory, ["/N%d" % node])
        daemon_env = dict(self.env)
        del daemon_env["XDG_RUNTIME_DIR"]
        other = self.second_directory()
        theirs, theirs_session = self.door_in(other, ["/N%d" % node], env=daemon_env,
                                              name="Second Caller")
        for session in (mine_session, theirs_session):
            session.see_tagline()
        e2e.wait_until(lambda: os.path.exists("/tmp/quilbo-%d/node%d.sock" % (os.geteuid(), node)),
                       "the daemon's door's socket")
        listed = self.spy_run(["--list"])
        ours = [line for line in listed.stdout.splitlines() if line.split()[1] == str(node)]
        self.assertEqual(len(ours), 2, listed.stdout + listed.stderr)
        self.assertTrue(any("Guest Caller" in line for line in ours), ours)
        self.assertTrue(any("Second Caller" in line for line in ours), ours)
        spy = self.spy([str(node)])
        spy.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "this login's door")
        spy.terminal.press(b"\x1d")
        self.assertEqual(spy.wait(20), 0)
        for door, session in ((mine, mine_session), (theirs, theirs_session)):
            session.leave()
            session.caller.read_to_end()
            self.assertEqual(door.wait(), 0, door.stderr())

    def test_a_door_removes_only_the_socket_it_made(self):
        # The first door ends by its exit chain, or by a signal that skips
        # it (the emergency clean-up): the second door's socket stays.
        for ending in ("leaves", signal.SIGQUIT):
            with self.subTest(ending=str(ending)):
                first, first_caller = self.caller_door()
                first_session = e2e.CallerSession(self, self.directory, first_caller, first)
                first_session.see_tagline()
                self.wait_for_socket()
                os.unlink(self.socket_path())  # a cleaner of /tmp, a careless rm
                other = self.second_directory()
                second, second_session = self.door_in(other, ["/N%d" % NODE],
                                                      name="Second Caller")
                second_session.see_tagline()
                self.wait_for_socket()
                if ending == "leaves":
                    first_session.leave()
                    first_caller.read_to_end()
                else:
                    first.signal(ending)
                first.wait()
                self.assertTrue(os.path.exists(self.socket_path()),
                                "the first door removed the second's")
                listed = self.spy_run(["--list"])
                self.assertRegex(listed.stdout, r"(?m)^node %d +" % NODE + r"Second Caller",
                                 listed.stderr)
                second_session.leave()
                second_session.caller.read_to_end()
                self.assertEqual(second.wait(), 0)
                self.assertFalse(os.path.exists(self.socket_path()))

    def test_silent_connections_never_keep_the_sysop_out(self):
        door, caller = self.caller_door()
        session = e2e.CallerSession(self, self.directory, caller, door)
        session.see_tagline()
        self.wait_for_socket()

        def connection():
            s = self.keep(socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET))
            s.connect(self.socket_path())
            return s

        silent = [connection() for _ in range(12)]
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"(?m)^node %d +" % NODE + r"Guest Caller", listed.stderr)
        spy = self.spy([str(NODE)])
        spy.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "the status line")
        # Each silent one is closed soon, by its time or by those after it.
        for s in silent:
            s.settimeout(15)
            self.assertEqual(s.recv(100), b"")

        # Watchers take the node's places; a full node is busy, not gone.
        watchers = []
        for _ in range(7):
            w = connection()
            w.send(b"WR")
            self.assertEqual(w.recv(8192)[:1], b"H")
            watchers.append(w)
        stop = threading.Event()

        def drain():
            while not stop.is_set():
                ready, _, _ = select.select(watchers, [], [], 0.1)
                for w in ready:
                    try:
                        w.recv(8192)
                    except OSError:
                        pass
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        self.addCleanup(reader.join)
        self.addCleanup(stop.set)
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"(?m)^node %d +" % NODE + r"Guest Caller +remote +\d+ min left +"
                                        r"busy \(8 watching\)$", listed.stderr)
        refused = self.spy_run(["--read-only", str(NODE)])
        self.assertEqual(refused.returncode, 1)
        self.assertIn("node %d is busy: 8 watch it already" % NODE, refused.stderr)
        stop.set()
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())

    def test_a_consoles_refusal_is_in_the_log_as_on_standard_error(self):
        path = os.path.join(self.run_dir, "no-such-directory", "node1.sock")
        door, caller = self.caller_door(["--monitor=" + path])
        session = e2e.CallerSession(self, self.directory, caller, door)
        session.check()
        line = "no console for quilbo-spy: cannot serve the console on %s: " % path
        self.assertIn(line + "No such file or directory", door.stderr())
        self.assertIn(line + "No such file or directory", self.directory.log())

    def fake_door(self, path, answer):
        """A socket at path that answers every connection with answer (and
        reads what it is sent), on a thread; the bytes it was sent."""
        received = []
        server = self.keep(socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET))
        server.bind(path)
        server.listen(8)
        server.settimeout(0.2)
        stop = threading.Event()

        def serve():
            while not stop.is_set():
                try:
                    peer, _ = server.accept()
                except (socket.timeout, OSError):
                    continue
                with peer:
                    peer.settimeout(2)
                    try:
                        received.append(peer.recv(100))
                        peer.send(answer)
                        peer.recv(100)
                    except OSError:
                        pass
        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(stop.set)
        return received

    def test_what_a_socket_says_reaches_the_terminal_made_safe(self):
        os.makedirs(self.socket_dir, mode=0o700)
        hostile = b"N\x1b]0;owned\x07\x1b[2J\x1b[31mred" + b"A" * 3000
        self.fake_door(self.socket_path(7), hostile)
        for args in (["7"], ["--list"], ["--socket=" + self.socket_path(7)]):
            result = self.spy_run(args)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("\\x1B]0;owned\\x07\\x1B[2J", result.stderr, args)
            for control in ("\x1b", "\x07"):
                self.assertNotIn(control, result.stderr + result.stdout, args)
            longest = max(len(line) for line in result.stderr.splitlines())
            self.assertLess(longest, 600, args)
            self.assertIn("...", result.stderr, args)

    def test_a_strangers_directory_and_socket_are_refused(self):
        bbs, stranger = e2e.make_users(self, 2)
        bbs_name, bbs_uid, bbs_gid = bbs
        taken = "/tmp/quilbo-%d" % bbs_uid
        # The stranger is first: a directory open to all, a fake node in it
        # that would read the sysop's keys.
        fake_log = os.path.join(tempfile.mkdtemp(prefix="quilbo-fake-"), "received")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", os.path.dirname(fake_log)]))
        os.chmod(os.path.dirname(fake_log), 0o777)
        script = (
            "import os, socket, sys\n"
            "os.mkdir(sys.argv[1]); os.chmod(sys.argv[1], 0o777)\n"
            "s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
            "s.bind(sys.argv[1] + '/node1.sock'); os.chmod(sys.argv[1] + '/node1.sock', 0o777)\n"
            "s.listen(8)\n"
            "while True:\n"
            "    p, _ = s.accept(); p.settimeout(2)\n"
            "    try:\n"
            "        data = p.recv(100)\n"
            "        if data:\n"
            "            with open(sys.argv[2], 'ab') as f:\n"
            "                f.write(data)\n"
            "        p.send(b'NFake Node')\n"
            "    except OSError:\n"
            "        pass\n"
            "    p.close()\n")
        self.helper([PYTHON, "-c", script, taken, fake_log],
                    preexec_fn=lambda: (os.setgid(stranger[2]), os.setuid(stranger[1])))
        e2e.wait_until(lambda: os.path.exists(taken + "/node1.sock"), "the stranger's socket")

        as_bbs = dict(self.env)
        del as_bbs["XDG_RUNTIME_DIR"]  # a door a daemon starts
        directory = self.second_directory(name="Guest Caller", user=bbs)
        door, session = self.door_in(directory, env=as_bbs, user=bbs)
        session.see_tagline()
        # The door says whose the directory is and where it serves instead.
        said = "the console's directory is not fit: %s belongs to %s (uid %d), not to %s (uid %d)" % (
            taken, stranger[0], stranger[1], bbs_name, bbs_uid)
        directory.wait_for_log(said)
        self.assertIn(said, door.stderr())
        own = [d for d in os.listdir("/tmp") if d.startswith("quilbo-%d." % bbs_uid)]
        self.assertEqual(len(own), 1, own)
        self.assertIn("finds this door in /tmp/%s instead" % own[0], door.stderr())
        self.assertEqual(os.stat("/tmp/" + own[0]).st_uid, bbs_uid)

        def as_user(user):
            return lambda: (os.setgid(user[2]), os.setuid(user[1]))

        # The BBS user's spy does not look in the stranger's directory, and
        # finds the door where it is.
        listed = self.spy_run(["--list"], env=as_bbs, preexec_fn=as_user(bbs))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout, r"^node 1 +Guest Caller +remote")
        self.assertNotIn("Fake Node", listed.stdout + listed.stderr)
        self.assertIn("not looking in %s: %s belongs to %s" % (taken, taken, stranger[0]),
                      listed.stderr)
        os.chmod(self.run_dir, 0o755)  # the terminal's description (TERMINFO) is read as bbs
        spy = self.spy(["1"], env=as_bbs, user=bbs[1:])
        spy.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "the real door's status line")
        spy.terminal.press(b"\x1d")
        self.assertEqual(spy.wait(20), 0)
        # Named by its path, the stranger's socket is refused for who
        # serves it: it is sent nothing.
        named = self.spy_run(["--socket=%s/node1.sock" % taken], env=as_bbs,
                             preexec_fn=as_user(bbs))
        self.assertEqual(named.returncode, 1)
        self.assertIn("is served by %s (uid %d), not by %s" % (stranger[0], stranger[1], bbs_name),
                      named.stderr)
        self.assertFalse(os.path.exists(fake_log), "the stranger's socket was sent something")
        session.leave()
        session.caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertFalse(os.path.exists("/tmp/" + own[0]), "the door's own directory was left")

    def test_root_finds_the_doors_of_every_user(self):
        first, second = e2e.make_users(self, 2)
        daemon_env = dict(self.env)
        del daemon_env["XDG_RUNTIME_DIR"]
        long_name = "Bartholomew Fitzgerald-Montgomery"  # 33 of DOOR.SYS's 35
        # Numbers of this run's own: the same test in another tree may run at
        # the same time as root, with users and nodes of its own.
        shared, once = random.sample(range(20, 200), 2)
        sessions = []
        for user, name, node in ((first, long_name, shared), (second, "Second Caller", shared),
                                 (second, "Third Caller", once)):
            directory = self.second_directory(name=name, user=user)
            door, session = self.door_in(directory, ["/N%d" % node], env=daemon_env, user=user,
                                         name=name)
            session.see_tagline()
            sessions.append((door, session))
        for user in (first, second):
            e2e.wait_until(lambda: os.path.exists("/tmp/quilbo-%d/node%d.sock" % (user[1], shared)),
                           "the socket of %s" % user[0])
        listed = self.spy_run(["--list"], every_user=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.splitlines()
        for line in lines:
            self.assertLessEqual(len(line), 79, line)
        mine = [line for line in lines if first[0] in line or second[0] in line]
        self.assertEqual(len(mine), 3, listed.stdout)
        mine.sort(key=lambda line: (int(line.split()[1]) != shared, line.split()[2] != first[0]))
        self.assertRegex(mine[0], r"^node %d +%s +Bartholomew Fitz~ +remote +\d+ min left +%s"
                         % (shared, first[0], SINCE))
        self.assertRegex(mine[1], r"^node %d +%s +Second Caller +remote" % (shared, second[0]))
        self.assertRegex(mine[2], r"^node %d +%s +Third Caller +remote" % (once, second[0]))
        # The node that runs once: root attaches to it as to its own.
        for args in ([str(once)], ["--user=%s" % second[0], str(shared)]):
            spy = self.spy(args, every_user=True)
            wanted = "Third Caller" if args == [str(once)] else "Second Caller"
            spy.wait_for(lambda s: wanted in s.row(STATUS_ROW), "the other user's door")
            spy.terminal.press(b"\x1d")
            self.assertEqual(spy.wait(20), 0)
        # The shared node runs for both: the spy asks which.
        asked = self.spy_run([str(shared)], every_user=True)
        self.assertEqual(asked.returncode, 1)
        for user in (first, second):
            self.assertIn("node %d is served on /tmp/quilbo-%d/node%d.sock" % (shared, user[1], shared),
                          asked.stderr)
        self.assertRegex(asked.stderr, r"node %d runs \d+ times; name one: quilbo-spy --user=NAME %d"
                         % (shared, shared))
        for door, session in sessions:
            session.leave()
            session.caller.read_to_end()
            self.assertEqual(door.wait(), 0, door.stderr())

    def test_the_spy_looks_in_both_places_and_says_where_it_looked(self):
        (user,) = e2e.make_users(self, 1)
        name, uid, gid = user
        daemon_env = dict(self.env)
        del daemon_env["XDG_RUNTIME_DIR"]
        login = tempfile.mkdtemp(prefix="quilbo-login-")  # the user's $XDG_RUNTIME_DIR
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", login]))
        os.chown(login, uid, gid)
        login_env = dict(self.env, XDG_RUNTIME_DIR=login)
        as_user = lambda: (os.setgid(gid), os.setuid(uid))  # noqa: E731
        directory = self.second_directory(name="Guest Caller", user=user)
        door, session = self.door_in(directory, env=daemon_env, user=user)
        session.see_tagline()
        e2e.wait_until(lambda: os.path.exists("/tmp/quilbo-%d/node1.sock" % uid), "the socket")
        listed = self.spy_run(["--list"], env=login_env, preexec_fn=as_user)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout, r"^node 1 +Guest Caller +remote")
        # Alone, the spy attaches to the one node that runs.
        os.chmod(self.run_dir, 0o755)  # the terminal's description (TERMINFO) is read as the user
        spy = self.spy([], env=login_env, user=(uid, gid))
        spy.wait_for(lambda s: "Guest Caller" in s.row(STATUS_ROW), "the status line")
        spy.terminal.press(b"\x1d")
        self.assertEqual(spy.wait(20), 0)
        session.leave()
        session.caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        for args in (["--list"], [], ["3"]):
            nothing = self.spy_run(args, env=login_env, preexec_fn=as_user)
            self.assertEqual(nothing.returncode, 1, args)
            self.assertIn("(looked in %s/quilbo/ and /tmp/quilbo-%d/)" % (login, uid),
                          nothing.stderr, args)
            self.assertIn("runuser -u bbs -- quilbo-spy", nothing.stderr, args)

    def test_nodes_and_no_console(self):
        door2, caller2 = self.caller_door(["/N%d" % (NODE + 1)])
        door3, caller3 = self.caller_door(["/N%d" % (NODE + 2)])
        quiet, caller_q = self.caller_door(["/N%d" % (NODE + 3), "--monitor=none"])
        for c in (caller2, caller3, caller_q):
            e2e.CallerSession(self, self.directory, c).see_tagline()
        # (As root, root's doors of other tests may be listed too.)
        ours = {str(n) for n in range(NODE, NODE + 4)}

        def our_nodes(listing):
            return [line.split()[:2] for line in listing.splitlines() if line.split()[1] in ours]
        listed = self.spy_run(["--list"])
        self.assertEqual(our_nodes(listed.stdout), [["node", str(NODE + 1)], ["node", str(NODE + 2)]],
                         listed.stdout + listed.stderr)
        self.assertFalse(os.path.exists(self.socket_path(NODE + 3)))
        # With several nodes running, quilbo-spy alone asks which one.
        asked = self.spy_run([])
        self.assertEqual(asked.returncode, 1)
        self.assertIn("name one: quilbo-spy N", asked.stderr)
        for door, c in ((door2, caller2), (door3, caller3), (quiet, caller_q)):
            c.press("x")
            c.read_to_end()
            self.assertEqual(door.wait(), 0)
        self.assertEqual(our_nodes(self.spy_run(["--list"]).stdout), [])

    def test_help_and_version(self):
        helped = self.spy_run(["--help"])
        self.assertEqual(helped.returncode, 0)
        for word in ("--list", "--read-only", "--socket=PATH", "Ctrl-]"):
            self.assertIn(word, helped.stdout)
        version = self.spy_run(["--version"])
        self.assertRegex(version.stdout, r"^quilbo-spy \d+\.\d+\.\d+\n$")
        bad = self.spy_run(["--bogus"])
        self.assertEqual(bad.returncode, 2)
        self.assertIn("unknown argument '--bogus'", bad.stderr)


if __name__ == "__main__":
    unittest.main()
