"""Standard input and output: the BBS (Synchronet's native doors, inetd)
starts the door with the caller's connection as its stdin and stdout."""
import os
import socket
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# What the RIP probe sends before anything else: black on the caller's
# terminal, a new line, then the RIPscrip query.
RIP_QUERY = b"\x1b[0;30m\r\n\x1b[!"


class StandardIo(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())

    def test_caller_on_a_socket_pair(self):
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door(["--line=stdio", "/N1"], stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).check()
        self.assertTrue(caller.raw.startswith(RIP_QUERY), caller.raw[:40])
        self.assertNotIn(b"\xff", caller.raw, "no telnet negotiation on a plain line")

    def test_rip_terminal_answers_the_query(self):
        # A RIPscrip terminal answers the query at once. Its answer is taken
        # by the door and is no key: the prompt waits for a real one.
        # No --line here: standard input that is not a terminal is the
        # default line.
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door(["/N1"], stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours)
        caller.wait_for(lambda c: c.raw.startswith(RIP_QUERY), "the RIP query")
        caller.send(b"RIPSCRIP015400")
        session = self.session(caller, door)
        session.see_tagline()
        session.see_prompt()
        since = len(caller.data)
        caller.wait_for(lambda c: e2e.prompt_frames_sent(c, since) >= 5, "more prompt frames")
        self.assertNotIn(e2e.THANKS, caller.text())
        session.leave("x")
        self.assertEqual(door.wait(), 0, door.stderr())
        session.check_log()

    def test_caller_on_a_cooked_pseudo_terminal(self):
        # Some BBSes hand the door a pseudo-terminal with echo and line
        # editing on: the door must take single keys, send its bytes
        # untranslated, and give the terminal back as it found it.
        master, slave = os.openpty()
        self.keep(master)
        self.keep(slave)
        cooked = termios.tcgetattr(slave)
        self.assertTrue(cooked[3] & termios.ICANON and cooked[3] & termios.ECHO)
        door = self.door(["--line=stdio", "/N1"], stdin=slave, stdout=slave)
        caller = e2e.CallerScreen(master)
        session = self.session(caller, door)
        session.see_tagline()
        session.see_prompt()
        session.leave("x")  # one key, no Enter: raw mode
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertEqual(termios.tcgetattr(slave), cooked)
        self.assertNotIn(b"\r\r\n", caller.raw, "no output translation of LF")
        session.check_log()


if __name__ == "__main__":
    unittest.main(verbosity=2)
