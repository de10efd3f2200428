"""A pseudo-terminal a BBS makes for the door (as forkpty and node-pty do:
the door, or a shell that starts it without job control, leads the
terminal's session) carries the caller, whatever the drop file says about
the line: the caller sees the door's show and nothing of the sysop's
screen, and the caller's keys are never the sysop's. On a terminal whose
session a sysop's shell leads, a local drop file and /L make a local
session with the sysop's screen, as they always did.

Each case runs the real program with no host options on a pty and reads
the pty's other side back with pyte.
"""
import os
import signal
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# What ncurses sends when it takes a terminal for the sysop's screen.
ALTERNATE_SCREEN = b"\x1b[?1049h"
# Box-drawing characters as UTF-8 (U+2500 to U+257F): the sysop's screen
# draws code page 437 that way; the caller's terminal gets code page 437.
UTF8_BOX = (b"\xe2\x94", b"\xe2\x95")
# The sysop's keys, as a caller's terminal sends them.
PGUP = b"\x1b[5~"
ALT_T = b"\x1bt"
# A shell that starts the program and waits for it (so the shell, not the
# program, leads the session); "$0" is the program, "$@" its arguments.
SH_WITHOUT_JOB_CONTROL = ("sh", "-c", '"$0" "$@"; exit $?')
# The same from an interactive shell: every job in a process group of its own.
INTERACTIVE_SHELL = ("bash", "--norc", "--noprofile", "-i", "-c", '"$0" "$@"; exit $?')


def door32_local(handle):
    def setup(directory):
        directory.control("door32.sys")
        directory.write("DOOR32.SYS", e2e.door32_sys(0, handle))
    return setup


def door_sys_local(directory):
    directory.control("door.sys")
    directory.write("DOOR.SYS", e2e.door_sys(port="COM0:"))


def dorinfo_local_rate(directory):
    directory.control("dorinfo1.def")
    lines = ["The Quilted Byte", "JANE", "DOE", "COM1", "0 BAUD,N,8,1", " 0", "GUEST", "CALLER",
             "Somewhere", " 1", " 10", " 30"]
    directory.write("DORINFO1.DEF", ("\r\n".join(lines) + "\r\n").encode("cp437"))


@unittest.skipIf(e2e.missing_programs("setsid", "sh", "bash"),
                 e2e.missing_programs("setsid", "sh", "bash"))
class TerminalMadeForTheDoor(e2e.DoorTest):
    def start_on_pty(self, args, wrapper=(), **popen):
        """quilbo with no host options on a fresh pty that is its controlling
        terminal (in a new session, led by the door or by the wrapper);
        returns the door and the pty's other side."""
        master, slave = e2e.open_pty()
        self.keep(master)
        door = self.door(args, screen=False, controlling_tty=True, wrapper=wrapper,
                         stdin=slave, stdout=slave, **popen)
        os.close(slave)
        return door, master

    def test_the_callers_line_whatever_the_drop_file_says(self):
        # (name, drop file, how the session is led, the key that ends the prompt)
        cases = [
            ("DOOR32.SYS type 0, handle -1", door32_local(-1), (), b"x"),
            ("DOOR.SYS COM0:", door_sys_local, (), PGUP),
            ("DORINFO1.DEF at 0 BAUD", dorinfo_local_rate, (), ALT_T),
            ("DOOR32.SYS type 0 from sh -c", door32_local(-1), SH_WITHOUT_JOB_CONTROL, ALT_T),
            ("DOOR.SYS COM0: from sh -c", door_sys_local, SH_WITHOUT_JOB_CONTROL, PGUP),
        ]
        for name, setup, wrapper, key in cases:
            with self.subTest(name):
                self.directory.remove()
                self.directory = e2e.DoorDirectory()
                setup(self.directory)
                door, master = self.start_on_pty(["/N1"], wrapper=wrapper)
                caller = e2e.CallerScreen(master)
                self.play(caller, door, key)

    def test_a_handle_that_comes_with_type_0_is_not_used(self):
        # The BBS names the caller's socket, which it keeps reading itself:
        # the door serves the terminal and leaves the socket alone.
        bbs, handed = socket.socketpair()
        self.keep(bbs)
        self.keep(handed)
        bbs.sendall(b"the BBS's own bytes")
        door32_local(handed.fileno())(self.directory)
        door, master = self.start_on_pty(["/N1"], pass_fds=(handed.fileno(),))
        caller = e2e.CallerScreen(master)
        self.play(caller, door, b"x")
        bbs.setblocking(False)
        with self.assertRaises(BlockingIOError, msg="the door wrote to the handle"):
            bbs.recv(4096)
        self.assertEqual(len(handed.recv(4096, socket.MSG_PEEK | socket.MSG_DONTWAIT)), 19,
                         "the door read from the handle")

    def play(self, caller, door, key):
        """The caller sees the title, the tagline, the prompt; a key (a
        sysop's key on the sysop's keyboard) ends the prompt like any other,
        the farewell comes, and nothing of the sysop's screen was sent."""
        session = self.session(caller, door)
        session.see_tagline()
        title = e2e.title_rows(self.directory)
        self.assertEqual(caller.rows()[:len(title)], title, "the title screen")
        session.see_prompt()
        session.leave(key)
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        session.check_log()
        self.assertNotIn(ALTERNATE_SCREEN, caller.raw, "the caller got the sysop's screen")
        for glyphs in UTF8_BOX:
            self.assertNotIn(glyphs, caller.raw, "the caller got the sysop's box glyphs")
        # No status line: nothing is drawn on row 25.
        self.assertEqual(caller.row(25).strip(), "", "the caller got the status line")
        log = self.directory.log()
        self.assertNotIn("Sysop Terminated", log)
        self.assertNotIn("A local session", door.stderr())


@unittest.skipIf(e2e.missing_programs("setsid", "bash"), e2e.missing_programs("setsid", "bash"))
class SysopsOwnTerminal(e2e.DoorTest):
    def test_a_local_session_on_a_terminal_a_shell_leads(self):
        # /L asks for a name in the logon box; a local drop file needs none.
        # Either way the terminal is the sysop's screen, status line and all.
        cases = [("/L", ["/L"], lambda d: d.control("local")),
                 ("DOOR.SYS COM0:", ["/N1"], door_sys_local),
                 ("DOOR32.SYS type 0", ["/N1"], door32_local(-1))]
        for name, args, setup in cases:
            with self.subTest(name):
                self.directory.remove()
                self.directory = e2e.DoorDirectory()
                setup(self.directory)
                sysop = self.terminal()
                door = self.door(args, terminal=sysop, screen=False, wrapper=INTERACTIVE_SHELL)
                if args == ["/L"]:
                    sysop.wait_for_text("Local Logon")
                    sysop.press(b"\r")
                name_shown = e2e.SYSOP if args == ["/L"] else e2e.CALLER
                sysop.wait_for(lambda t: name_shown in t.row(25), "the status line")
                sysop.wait_for(lambda t: t.row(e2e.PROMPT_ROW).strip() != "", "the prompt")
                sysop.press(b"x")
                self.assertEqual(door.wait(), 0, door.stderr())
                self.assertIn(ALTERNATE_SCREEN, sysop.output)
                self.assertIn(name_shown + " Exited The Door At ", self.directory.log())


class CallersStandardError(e2e.DoorTest):
    """ENiGMA½ in stdio mode and pty BBSes give the door one channel for all
    three of standard input, output and error: nothing the door says for
    the sysop may reach the caller there. It goes to DoOR.LOG and to the
    system log instead; a line about a normal set-up to DoOR.LOG only."""

    def start(self, channel, args=(), system_log=None):
        """quilbo with no host options on a channel ("pty": a pty whose
        session the door leads; "socket": a socket pair) as standard input,
        output and error; returns the door and the caller's screen."""
        options = {}
        if system_log is not None:
            options = {"wrapper": system_log.wrapper, "env": system_log.env}
        if channel == "pty":
            master, theirs = e2e.open_pty()
            self.keep(master)
            ours = master
            options["controlling_tty"] = True
        else:
            mine, other = socket.socketpair()
            self.keep(mine)
            ours, theirs = mine.fileno(), other.detach()
        door = self.door(list(args) + ["/N1"], screen=False, stdin=theirs, stdout=theirs,
                         stderr=theirs, **options)
        os.close(theirs)
        return door, e2e.CallerScreen(ours)

    def system_log(self):
        why = e2e.SystemLog.missing()
        if why:
            return None
        system_log = e2e.SystemLog()
        self.addCleanup(system_log.close)
        return system_log

    def assert_nothing_for_the_sysop(self, caller):
        for word in (b"quilbo", b"ERROR", b"DOOR32.SYS", b"DoOR.LOG"):
            self.assertNotIn(word, caller.raw, "the caller got the door's words for the sysop")

    def test_a_normal_set_up_is_in_the_log_only(self):
        # DOOR32.SYS with type 2 and handle -1, as ENiGMA½ writes it in both
        # its modes: standard I/O carries the call, which is no fault.
        for channel in ("pty", "socket"):
            with self.subTest(channel):
                self.directory.remove()
                self.directory = e2e.DoorDirectory()
                self.directory.control("door32.sys")
                self.directory.write("DOOR32.SYS", e2e.door32_sys(2, -1))
                system_log = self.system_log()
                door, caller = self.start(channel, system_log=system_log)
                self.session(caller, door).check()
                self.assert_nothing_for_the_sysop(caller)
                self.assertIn("DOOR32.SYS line handle -1 is not a line", self.directory.log())
                if system_log is not None:
                    self.assertEqual(system_log.lines(), [])

    def test_what_the_sysop_must_know_goes_to_the_log_and_the_system_log(self):
        def no_control(directory):
            os.remove(directory.join("Door.Ctl"))

        def remote(directory):
            directory.control("door.sys")
            directory.write("DOOR.SYS", e2e.door_sys())

        def stop(door, caller):
            self.session(caller, door).see_prompt()
            door.signal(signal.SIGTERM)

        def wait_at_prompt(door, caller):
            self.session(caller, door).see_prompt()

        cases = [
            ("control file missing", no_control, [], None,
             "Configuration file, Door.Ctl, is missing!"),
            ("stopped by SIGTERM", remote, [], stop, "The door was stopped by SIGTERM"),
            ("idle limit", remote, ["--idle-limit=2"], wait_at_prompt,
             "No key for 2 seconds (--idle-limit): the session ends"),
        ]
        for channel in ("pty", "socket"):
            for name, setup, args, play, line in cases:
                with self.subTest(channel=channel, case=name):
                    self.directory.remove()
                    self.directory = e2e.DoorDirectory()
                    setup(self.directory)
                    system_log = self.system_log()
                    door, caller = self.start(channel, args, system_log=system_log)
                    if play is not None:
                        play(door, caller)
                    caller.read_to_end()
                    self.assertEqual(door.wait(), 0)
                    self.assert_nothing_for_the_sysop(caller)
                    self.assertIn(line, self.directory.log())
                    if system_log is not None:
                        e2e.wait_until(lambda: any(line in m for m in system_log.lines()),
                                       "the line in the system log", 5)
                        self.assertTrue(all("quilbo[" in m for m in system_log.lines()),
                                        system_log.lines())


if __name__ == "__main__":
    unittest.main(verbosity=2)
