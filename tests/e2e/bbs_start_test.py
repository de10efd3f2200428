"""The door as Linux BBSes start it: no host options at all, the caller on
standard input and output (a socket or the pseudo-terminal the BBS runs its
doors on), and every way it can fail said on standard error and in DoOR.LOG,
never a session left running with nobody there.

Each test runs the real program in a scratch door directory and reads what
the caller's terminal shows (pyte), what the door wrote on standard error
and what it logged.
"""
import fcntl
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# What ncurses sends when it takes a terminal for the sysop's screen.
ALTERNATE_SCREEN = b"\x1b[?1049h"
# The sysop's status line, which a caller never sees.
STATUS_HELP = b"F1 "
NO_LINE = "No line to the caller"
UNATTENDED = "A local session with no sysop screen: nobody can answer it"


class BbsStartTest(e2e.DoorTest):
    tools = ("setsid",)

    def bare(self, args, **options):
        """quilbo started with exactly the arguments given (no --screen), in
        its own session."""
        return self.door(args, screen=False, **options)

    def remote_door_sys(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())

    def pty(self):
        """A pseudo-terminal of 80x25. The test closes the slave once the
        door has it; the master is closed at the end unless the test closed
        it (hang_up)."""
        master, slave = e2e.open_pty()
        self.masters = getattr(self, "masters", set())
        self.masters.add(master)
        self.addCleanup(self.hang_up, master)
        return master, slave

    def hang_up(self, master):
        if master in self.masters:
            self.masters.discard(master)
            os.close(master)

    def sysop_screen_shown(self, master):
        """Reads the sysop's screen until its status line is drawn."""
        sysop = e2e.CallerScreen(master, charset="utf-8")
        sysop.wait_for(lambda c: c.row(25).strip() != "", "the status line on the sysop's screen")

    def wait_for(self, condition, what, seconds=20):
        e2e.wait_until(condition, what, seconds)


class NoHostOptions(BbsStartTest):
    def play(self, caller, door):
        """The caller sees the title, the tagline and the prompt, leaves,
        and the door ends with status 0 and a whole session in the log."""
        session = self.session(caller, door)
        session.see_tagline()
        title = e2e.title_rows(self.directory)
        self.assertEqual(caller.rows()[:len(title)], title, "the title screen")
        session.see_prompt()
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        session.check_log()

    def test_a_socket_on_standard_input_and_output_is_the_callers_line(self):
        self.remote_door_sys()
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.bare(["/N1"], stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours)
        self.play(caller, door)
        self.assertEqual(door.stderr(), "")

    def test_a_pseudo_terminal_on_standard_input_and_output_is_the_callers_line(self):
        # The BBS runs the door on a pty that carries the caller and is the
        # door's controlling terminal: it is the caller's line, never the
        # sysop's screen.
        self.remote_door_sys()
        master, slave = self.pty()
        door = self.bare(["/N1"], controlling_tty=True, stdin=slave, stdout=slave)
        os.close(slave)
        caller = e2e.CallerScreen(master)
        self.play(caller, door)
        self.assertNotIn(ALTERNATE_SCREEN, caller.raw, "the caller's pty got the sysop's screen")
        self.assertNotIn(STATUS_HELP, caller.raw, "the caller's pty got the status line")

    def test_a_given_line_serves_a_drop_file_that_says_local(self):
        # DOOR32.SYS of type 0 and handle -1, as one BBS writes it for every
        # door on standard I/O: with --line=stdio the caller is there.
        self.directory.control("door32.sys")
        self.directory.write("DOOR32.SYS", e2e.door32_sys(0, -1))
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.bare(["--line=stdio", "--screen=none", "/N1"], stdin=theirs,
                             stdout=theirs)
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).check()

    def test_slash_l_keeps_a_given_line_local(self):
        self.directory.control("door32.sys")
        self.directory.write("DOOR32.SYS", e2e.door32_sys(0, -1))
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.bare(["--line=stdio", "--screen=none", "--idle-limit=1", "/L"],
                             stdin=theirs, stdout=theirs)
        self.assertEqual(door.wait(), 0, door.stderr())
        ours.setblocking(False)
        try:
            self.assertEqual(ours.recv(4096), b"", "a local session sent to the line")
        except BlockingIOError:
            pass

    def test_minus_h_is_the_hosts_help(self):
        done = subprocess.run([e2e.QUILBO, "-h"], capture_output=True, text=True, timeout=10,
                              cwd=self.directory.path, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0)
        self.assertIn("usage: quilbo", done.stdout)
        self.assertIn("--idle-limit=SECONDS", done.stdout)
        self.assertIn("No host options are needed under a BBS", done.stdout)


class Unattended(BbsStartTest):
    def test_a_local_session_with_no_screen_says_so_at_once_and_ends_at_its_idle_limit(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys(port="COM0:"))
        started = time.monotonic()
        door = self.bare(["--idle-limit=3", "/N1"])
        self.wait_for(lambda: UNATTENDED in door.stderr(), "the warning on standard error", 5)
        self.assertTrue(door.running(), "the door ended before its idle limit")
        # The warning goes to standard error first, then to the log.
        self.wait_for(lambda: UNATTENDED in self.directory.log(), "the warning in the log", 5)
        self.assertIn("it ends after 3 s without a key", door.stderr())
        self.assertEqual(door.wait(30), 0, door.stderr())
        self.assertGreaterEqual(time.monotonic() - started, 3)
        log = self.directory.log()
        self.assertIn("No key for 3 seconds (--idle-limit): the session ends", log)
        self.assertIn("No key for 3 seconds", door.stderr())

    def test_the_default_limit_is_two_minutes_and_only_where_nobody_can_answer(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys(port="COM0:"))
        door = self.bare(["/N1"])
        self.wait_for(lambda: UNATTENDED in door.stderr(), "the warning on standard error", 5)
        self.assertIn("it ends after 120 s without a key", door.stderr())
        door.signal(signal.SIGTERM)
        self.assertEqual(door.wait(), 0)

    def test_the_local_logon_box_is_a_key_wait_too(self):
        self.directory.control("local")
        door = self.bare(["--idle-limit=2", "/L"])
        self.assertEqual(door.wait(30), 0, door.stderr())
        self.assertIn("No key for 2 seconds", self.directory.log())


class StartupFailures(BbsStartTest):
    """Each failure before the session: one line on standard error and in
    the log, whatever the local screen showed."""

    def run_failure(self, args, log_too=True, **popen):
        door = self.bare(args, **popen)
        self.assertEqual(door.wait(), 0, door.stderr())
        return door.stderr(), self.directory.log() if log_too else ""

    def test_each_failure_is_said_on_standard_error_and_in_the_log(self):
        drive = tempfile.mkdtemp(prefix="quilbo-drive-")
        self.addCleanup(lambda: e2e.shutil.rmtree(drive, ignore_errors=True))
        os.mkdir(os.path.join(drive, "node1"))
        regular = open(self.directory.join("not-a-line"), "wb")
        self.addCleanup(regular.close)

        def no_control():
            os.remove(self.directory.join("Door.Ctl"))

        def short_control():
            self.directory.write("Door.Ctl", b"\x00" * 100)

        def remote():
            self.remote_door_sys()

        def door32(handle):
            def setup():
                self.directory.control("door32.sys")
                self.directory.write("DOOR32.SYS", e2e.door32_sys(2, handle))
            return setup

        def no_taglines():
            self.directory.control("local")
            os.remove(self.directory.join("TAGLINES.TAG"))

        def fossil():
            self.remote_door_sys()
            self.directory.set("driver=fossil")

        ours, theirs = socket.socketpair()
        self.keep(ours)
        self.keep(theirs)
        cases = [
            ("control file missing", no_control, ["/N1"], {},
             ["Configuration file, Door.Ctl, is missing!",
              "tried " + self.directory.join("Door.Ctl") + ": No such file or directory"]),
            ("control file short", short_control, ["/N1"], {},
             ["Configuration file, Door.Ctl, is too short to be a door control file!"]),
            ("drop file missing, mapped drive", remote,
             ["--drive=D:" + drive, "/PD:\\NODE1", "/N1"], {},
             ["Cannot load DOOR.SYS",
              "tried " + os.path.join(drive, "node1") + "/DOOR.SYS (D: is " + drive
              + ", from --drive): No such file or directory"]),
            ("drop file missing, root drive", remote, ["/PC:\\no\\such\\node", "/N1"], {},
             ["Cannot load DOOR.SYS", "(C: is /, as no --drive maps it)"]),
            ("no caller line", lambda: self.directory.write("DOOR.SYS", e2e.door_sys()), ["/N1"],
             {}, [NO_LINE]),
            ("DOOR32.SYS handle -1", door32(-1), ["/N1"], {},
             ["DOOR32.SYS line handle -1 is not a line", NO_LINE]),
            ("DOOR32.SYS handle a file", door32(regular.fileno()), ["/N1"],
             {"pass_fds": (regular.fileno(),)},
             ["DOOR32.SYS line handle %d is not a socket, pipe or terminal" % regular.fileno(),
              NO_LINE]),
            ("port failure", fossil, ["--machine=int14=none", "/N1"],
             {"stdin": theirs, "stdout": theirs},
             ["Port failure: COM1 did not open with the FOSSIL driver"]),
        ]
        for name, setup, args, popen, expected in cases:
            with self.subTest(name):
                self.directory.control("door.sys")
                self.directory.write("DOOR.SYS", b"")
                os.remove(self.directory.join("DOOR.SYS"))
                setup()
                if os.path.exists(self.directory.join("DoOR.LOG")):
                    os.remove(self.directory.join("DoOR.LOG"))
                stderr, log = self.run_failure(args, **popen)
                for text in expected:
                    self.assertIn("quilbo: ", stderr)
                    self.assertIn(text, stderr)
                    self.assertIn(text, log)
                self.assertNotIn("Dropped Carrier", log)
                self.assertNotIn("Entered The Door At", log)
        with self.subTest("tagline file missing"):
            no_taglines()
            stderr, log = self.run_failure(["--screen=none", "/H"])
            self.assertIn("quilbo: Cant Find TAGLINES.TAG (tried "
                          + self.directory.join("TAGLINES.TAG"), stderr)
            self.assertIn("Error Cant Find TAGLINES.TAG", log)

    def test_a_failure_stays_readable_after_the_sysops_screen_is_gone(self):
        # The sysop's screen is the terminal's alternate screen: what is
        # said on standard error while it is up comes after it is put away.
        os.remove(self.directory.join("Door.Ctl"))
        master, slave = self.pty()
        door = self.bare(["--screen=tty", "--line=none", "/N1"], controlling_tty=True,
                         stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        terminal = e2e.CallerScreen(master, charset="utf-8")
        terminal.read_to_end()
        self.assertEqual(door.wait(), 0)
        raw = terminal.raw
        self.assertIn(ALTERNATE_SCREEN, raw, "no sysop's screen was shown")
        after = raw[raw.rfind(b"\x1b[?1049l"):]
        self.assertIn(b"quilbo: Configuration file, Door.Ctl, is missing!", after)

    def test_a_handle_on_the_sysops_terminal_is_refused(self):
        # Started from the sysop's shell with --screen=tty, a DOOR32.SYS
        # naming handle 0 would send the caller's stream (the RIP query
        # first) raw to the sysop's terminal: it is refused, and so is
        # standard input as the caller's line.
        self.directory.control("door32.sys")
        self.directory.write("DOOR32.SYS", e2e.door32_sys(2, 0))
        master, slave = self.pty()
        door = self.bare(["--screen=tty", "/N1"], controlling_tty=True, stdin=slave,
                         stdout=slave)
        os.close(slave)
        terminal = e2e.CallerScreen(master, charset="utf-8")
        terminal.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertNotIn(b"\x1b[!", terminal.raw, "the RIP query reached the sysop's terminal")
        for where in (door.stderr(), self.directory.log()):
            self.assertIn("DOOR32.SYS line handle 0 is the sysop's terminal; it is not used", where)
            self.assertIn(NO_LINE, where)

    def test_a_line_descriptor_must_be_a_socket_pipe_or_terminal(self):
        regular = open(self.directory.join("not-a-line"), "wb")
        self.addCleanup(regular.close)
        self.remote_door_sys()
        door = self.bare(["--line=fd:%d" % regular.fileno(), "/N1"], pass_fds=(regular.fileno(),))
        self.assertEqual(door.wait(), 2, door.stderr())
        self.assertIn("descriptor %d is not a socket, pipe or terminal" % regular.fileno(),
                      door.stderr())

    def test_the_help_screen_stays_on_the_terminal(self):
        stderr, _ = self.run_failure(["--screen=none", "/?"], log_too=False)
        self.assertIn("Commands for ", stderr)
        self.assertIn(" /L     - Local Mode", stderr)

    def test_listen_says_where_it_waits_and_a_stop_there_ends_with_status_0(self):
        for name in ("SIGTERM", "SIGQUIT", "SIGHUP"):
            with self.subTest(name):
                port = e2e.free_port()
                door = self.bare(["--line=listen:%d" % port, "--screen=none", "/N1"])
                self.wait_for(lambda: "waiting for a caller on 127.0.0.1:%d" % port
                              in door.stderr(), "the listening address on standard error")
                door.signal(getattr(signal, name))
                self.assertEqual(door.wait(), 0, door.stderr())
                self.assertIn("stopped by %s while waiting for a caller" % name, door.stderr())


class Hangups(BbsStartTest):
    """SIGHUP means the terminal it came from hung up."""

    def test_a_local_session_ends_at_sighup_in_every_phase(self):
        # The logon box (/L asks for a name), and the prompt of a
        # maintenance run, with no sysop screen; and a local session whose
        # sysop's terminal is closed under it.
        cases = [("logon box", ["--screen=none", "/L"], "local", None),
                 ("prompt", ["--screen=none", "/H"], "door.sys", " Entered The Door At "),
                 ("sysop's terminal closed", ["/H"], "door.sys", " Entered The Door At ")]
        for name, args, kind, wait_for in cases:
            with self.subTest(name):
                self.directory.control(kind)
                if os.path.exists(self.directory.join("DoOR.LOG")):
                    os.remove(self.directory.join("DoOR.LOG"))
                terminal = None
                if "--screen=none" in args:
                    door = self.bare(args)
                else:
                    master, slave = self.pty()
                    terminal = master
                    door = self.bare(args, controlling_tty=True, stdin=slave, stdout=slave)
                    os.close(slave)
                if wait_for:
                    self.directory.wait_for_log(wait_for)
                else:
                    self.wait_for(lambda: UNATTENDED in door.stderr(), "the session to start")
                if terminal is None:
                    door.signal(signal.SIGHUP)
                else:
                    self.sysop_screen_shown(terminal)
                    self.hang_up(terminal)  # the kernel sends SIGHUP
                self.assertEqual(door.wait(10), 0, door.stderr())
                log = self.directory.log()
                self.assertIn("The terminal hung up (SIGHUP): the door ends", log)
                self.assertNotIn(" Exited The Door At ", log)

    def test_a_caller_on_the_terminal_or_on_a_socket_hangs_up(self):
        for kind, phase in [(k, p) for k in ("pty", "socket") for p in ("rip", "prompt")]:
            with self.subTest(line=kind, phase=phase):
                self.remote_door_sys()
                if os.path.exists(self.directory.join("DoOR.LOG")):
                    os.remove(self.directory.join("DoOR.LOG"))
                if kind == "pty":
                    master, slave = self.pty()
                    door = self.bare(["/N1"], controlling_tty=True, stdin=slave, stdout=slave)
                    os.close(slave)
                    caller = e2e.CallerScreen(master)
                else:
                    ours, theirs = socket.socketpair()
                    self.keep(ours)
                    with theirs:
                        door = self.bare(["/N1"], stdin=theirs, stdout=theirs)
                    caller = e2e.CallerScreen(ours)
                if phase == "rip":
                    # The door waits for the answer to its RIP query.
                    caller.wait_for(lambda c: b"\x1b[!" in c.raw, "the RIP query")
                else:
                    self.session(caller, door).see_prompt()
                door.signal(signal.SIGHUP)
                self.assertEqual(door.wait(10), 0, door.stderr())
                self.assertIn("User Guest Caller Dropped Carrier", self.directory.log())

    def test_the_sysops_terminal_closed_while_the_callers_socket_stays(self):
        self.remote_door_sys()
        master, slave = self.pty()
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.bare(["--line=fd:%d" % theirs.fileno(), "/N1"], controlling_tty=True,
                             stdin=slave, stdout=slave, pass_fds=(theirs.fileno(),))
        os.close(slave)
        caller = e2e.CallerScreen(ours)
        session = self.session(caller, door)
        self.sysop_screen_shown(master)
        self.hang_up(master)
        self.directory.wait_for_log("The sysop's terminal hung up (SIGHUP): the session goes on")
        self.assertTrue(door.running())
        session.see_tagline()
        session.see_prompt()
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        session.check_log()


class Signals(BbsStartTest):
    def test_every_default_fatal_signal_ends_the_door_and_gives_the_line_back(self):
        for name in ("SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGINT"):
            with self.subTest(name):
                self.remote_door_sys()
                if os.path.exists(self.directory.join("DoOR.LOG")):
                    os.remove(self.directory.join("DoOR.LOG"))
                ours, theirs = socket.socketpair()
                self.keep(ours)
                self.keep(theirs)
                door = self.bare(["/N1"], stdin=theirs, stdout=theirs)
                caller = e2e.CallerScreen(ours)
                self.session(caller, door).see_prompt()
                door.signal(getattr(signal, name))
                self.assertEqual(door.wait(10), 0, door.stderr())
                # The BBS's socket is one open file with the door's standard
                # input: it must be blocking again.
                self.assertFalse(fcntl.fcntl(theirs.fileno(), fcntl.F_GETFL) & os.O_NONBLOCK,
                                 "the BBS's socket was left non-blocking")
                stopped = "The door was stopped by " + name
                self.assertIn(stopped, self.directory.log())
                self.assertIn(stopped, door.stderr())
                self.assertNotIn("Dropped Carrier", self.directory.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
