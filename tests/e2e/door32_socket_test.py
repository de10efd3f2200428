"""An inherited socket named in DOOR32.SYS (Mystic, Synchronet's socket
doors): the BBS keeps the caller's socket open across exec and writes its
handle on the drop file's second line; the door is started without --line.

The handle carries plain bytes, whatever the connection type, unless the
door is started with --telnet: BBSes that write type 2 often hand over a
proxy from which they have already removed telnet."""
import fcntl
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402
from quilbo_e2e import IAC, WILL, SB, SE, BINARY, ECHO, SGA, NAWS  # noqa: E402

# A descriptor number that is open in no door process: far above the few
# descriptors the door opens itself.
UNUSED_HANDLE = 987


class InheritedSocket(e2e.DoorTest):
    def start(self, comm_type, extra):
        """The door on an inherited socket; returns it and the caller's end."""
        self.directory.control("door32.sys")
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            self.directory.write("DOOR32.SYS", e2e.door32_sys(comm_type, theirs.fileno()))
            door = self.door(list(extra) + ["/N1"], pass_fds=(theirs.fileno(),))
        return door, ours

    def test_plain_bytes_on_a_serial_handle(self):
        door, ours = self.start(1, [])
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).check()
        self.assertNotIn(b"\xff", caller.raw, "a plain line carries no telnet")

    def test_handle_on_standard_input(self):
        # A BBS that hands the socket over as standard input and names
        # handle 0: the default line and the handle's line are one
        # descriptor. The session runs, and the BBS gets its socket back as
        # it gave it, blocking.
        self.directory.control("door32.sys")
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            self.directory.write("DOOR32.SYS", e2e.door32_sys(1, 0))
            door = self.door(["/N1"], stdin=theirs, stdout=theirs)
            caller = e2e.CallerScreen(ours)
            session = self.session(caller, door)
            session.see_tagline()
            session.see_prompt()
            session.leave()
            self.assertEqual(door.wait(), 0, door.stderr())
            # The BBS's own copy of the socket, as the door left it.
            self.assertFalse(fcntl.fcntl(theirs.fileno(), fcntl.F_GETFL) & os.O_NONBLOCK,
                             "the socket is handed back blocking")
        caller.read_to_end()
        session.check_log()

    def test_closed_handle(self):
        # A BBS that closed the socket on exec: the handle is refused, and a
        # session without a line to its caller ends at once saying so, on
        # standard error and in the log; nobody dropped a carrier.
        self.directory.control("door32.sys")
        self.directory.write("DOOR32.SYS", e2e.door32_sys(2, UNUSED_HANDLE))
        door = self.door(["/N1"])
        self.assertEqual(door.wait(), 0, door.stderr())
        log = self.directory.log()
        refused = "DOOR32.SYS line handle %d is not an open descriptor" % UNUSED_HANDLE
        for where in (log, door.stderr()):
            self.assertIn(refused, where)
            self.assertIn("No line to the caller", where)
        self.assertNotIn("Dropped Carrier", log)
        self.assertNotIn("Entered The Door At", log)

    def test_line_on_the_command_line_wins(self):
        # --line=fd:N names the socket; the handle in DOOR32.SYS is stale.
        self.directory.control("door32.sys")
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            self.directory.write("DOOR32.SYS", e2e.door32_sys(2, UNUSED_HANDLE))
            door = self.door(["--line=fd:%d" % theirs.fileno(), "/N1"], pass_fds=(theirs.fileno(),))
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).check()
        self.assertNotIn(b"\xff", caller.raw, "the command line's line is plain")

    def test_plain_bytes_on_a_telnet_handle_without_the_option(self):
        door, ours = self.start(2, [])
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).check()
        self.assertNotIn(b"\xff", caller.raw, "no negotiation without --telnet")

    def test_telnet_on_a_handle_with_the_option(self):
        door, ours = self.start(2, ["--telnet"])
        caller = e2e.CallerScreen(ours, telnet=True)
        session = self.session(caller, door)
        session.see_tagline()
        # The door offered what a door needs of a telnet client.
        for option in (BINARY, ECHO, SGA):
            self.assertIn((WILL, option), caller.telnet.received)
        session.see_prompt()

        # A client may negotiate at any time, here its window size. None of
        # it is a key: the prompt keeps animating for several more frames.
        caller.send(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]))
        since = len(caller.data)
        caller.wait_for(lambda c: e2e.prompt_frames_sent(c, since) >= 5, "more prompt frames")
        self.assertNotIn(e2e.THANKS, caller.text())

        # Enter, as a telnet client sends it (CR NUL), ends the prompt.
        session.leave("\r")
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        session.check_log()


if __name__ == "__main__":
    unittest.main(verbosity=2)
