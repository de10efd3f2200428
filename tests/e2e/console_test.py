#!/usr/bin/env python3
"""The sysop's console of a door that runs without a screen: quilbo-spy on
real pseudo-terminals, read back by an independent terminal emulator
(pyte), watching a door whose caller is on a socket.

Every door of these tests serves its console in a private run directory
(XDG_RUNTIME_DIR), so doors that other tests run at the same time on node 1
do not meet them.
"""
import os
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

SPY = e2e.SPY
NOBODY = 65534
STATUS_ROW = 25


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
        door = self.door(["--line=stdio"] + list(args), stdin=door_side, stdout=door_side,
                         env=env or self.env)
        door_side.close()
        return door, e2e.CallerScreen(caller_side)

    def spy(self, args, rows=25, columns=80, env=None):
        """quilbo-spy on a pseudo-terminal of its own, read back by pyte."""
        terminal = self.terminal(rows=rows, columns=columns)
        return self.door(args, program=SPY, terminal=terminal, screen=False, cwd=os.getcwd(),
                         env=env or self.env, stderr=terminal.slave)

    def spy_run(self, args, env=None, **kwargs):
        return subprocess.run([SPY] + args, env=env or self.env, capture_output=True, text=True,
                              timeout=20, stdin=subprocess.DEVNULL, **kwargs)

    def socket_path(self, node=1):
        return os.path.join(self.socket_dir, "node%d.sock" % node)

    def wait_for_socket(self, node=1):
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
        lines = listed.stdout.splitlines()
        self.assertEqual(len(lines), 1, listed.stdout)
        self.assertRegex(lines[0], r"^node 1 +Guest Caller +remote +\d+ min left +since "
                                   r"\d{4}-\d\d-\d\d \d\d:\d\d$")

        picture = os.path.join(self.run_dir, "spy.png")
        first = self.spy(["--screen-dump=" + picture, "1"])
        second = self.spy(["--read-only"])  # the one node that runs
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
        self.assertIn(b"detached from node 1", second.terminal.output)
        self.assertTrue(second.terminal.modes_now()[3] & termios.ICANON, "the spy's terminal was not given back")
        self.assertTrue(door.running())

        # The other one's key is the sysop's own: Alt-T throws the caller out.
        first.terminal.press(b"\x1bt")
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertEqual(first.wait(20), 0)
        self.assertIn(b"the door on node 1 has ended", first.terminal.output)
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
        sysop = self.spy(["1"])
        onlooker = self.spy(["--read-only", "1"])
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
        back = self.spy(["1"])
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
        door = self.door(["--line=none", "/L"], env=self.env)
        self.wait_for_socket()
        spy = self.spy([])
        spy.wait_for(lambda s: "Local Logon" in s.text(), "the local logon")
        spy.terminal.press(b"Tess Tester\r")
        spy.wait_for(lambda s: "LOCAL" in s.row(STATUS_ROW) or "Local" in s.row(STATUS_ROW),
                     "a local status line")
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"node 1 +Tess Tester +local ")
        spy.terminal.press(b"\x1bt")
        self.assertEqual(door.wait(), 0, door.stderr())

    def test_a_small_terminal_keeps_the_status_line(self):
        door, caller = self.caller_door()
        session = e2e.CallerSession(self, self.directory, caller, door)
        tagline = session.see_tagline()
        spy = self.spy(["1"], rows=24)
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
        self.assertRegex(listed.stdout, r"^node 1 +Guest Caller", listed.stderr)
        self.assertNotIn("no console", door.stderr())

        # A second door on a node that a live door serves says so and runs
        # unwatched; the first keeps its socket.
        other_dir = e2e.DoorDirectory()
        self.addCleanup(other_dir.remove)
        other_dir.control("door.sys")
        other_dir.write("DOOR.SYS", e2e.door_sys(name="Second Caller"))
        caller_side, door_side = socket.socketpair()
        self.keep(caller_side)
        second = self.door(["--line=stdio"], directory=other_dir, stdin=door_side,
                           stdout=door_side, env=self.env)
        door_side.close()
        second_caller = e2e.CallerScreen(caller_side)
        second_session = e2e.CallerSession(self, other_dir, second_caller, second,
                                           name="Second Caller")
        second_session.see_tagline()
        self.assertIn("node 1 is already served by a running door", second.stderr())
        self.assertIn("this door runs unwatched", second.stderr())
        second_session.leave()
        second_caller.read_to_end()
        self.assertEqual(second.wait(), 0)
        self.assertTrue(os.path.exists(self.socket_path()), "the second door took the socket")
        listed = self.spy_run(["--list"])
        self.assertRegex(listed.stdout, r"^node 1 +Guest Caller")
        e2e.CallerSession(self, self.directory, caller, door).leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0)
        self.assertFalse(os.path.exists(self.socket_path()))

    def test_nodes_and_no_console(self):
        door2, caller2 = self.caller_door(["/N2"])
        door3, caller3 = self.caller_door(["/N3"])
        quiet, caller_q = self.caller_door(["/N4", "--monitor=none"])
        for c in (caller2, caller3, caller_q):
            e2e.CallerSession(self, self.directory, c).see_tagline()
        listed = self.spy_run(["--list"])
        self.assertEqual([line.split()[:2] for line in listed.stdout.splitlines()],
                         [["node", "2"], ["node", "3"]], listed.stdout + listed.stderr)
        self.assertFalse(os.path.exists(self.socket_path(4)))
        # With several nodes running, quilbo-spy alone asks which one.
        asked = self.spy_run([])
        self.assertEqual(asked.returncode, 1)
        self.assertIn("name one: quilbo-spy N", asked.stderr)
        for door, c in ((door2, caller2), (door3, caller3), (quiet, caller_q)):
            c.press("x")
            c.read_to_end()
            self.assertEqual(door.wait(), 0)
        none = self.spy_run(["--list"])
        self.assertEqual(none.returncode, 1)
        self.assertIn("no door is running", none.stderr)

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
