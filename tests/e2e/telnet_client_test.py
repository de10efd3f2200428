"""A real telnet client: the door waits for one caller on a TCP port
(--line=listen:127.0.0.1:PORT --telnet) and Debian's telnet, on a
pseudo-terminal of 80 by 25, connects to it. What the telnet user sees is
what the client writes to that terminal, read back by pyte."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


class TelnetClient(e2e.DoorTest):
    tools = ("telnet",)

    def test_telnet_user_sees_a_tagline(self):
        # On a code page 437 terminal, and on a UTF-8 one with --charset=utf8.
        for args, terminal in (([], "cp437"), (["--charset=utf8"], "utf-8")):
            with self.subTest(terminal=terminal):
                self.telnet_session(args, terminal)
                os.remove(self.directory.join("DoOR.LOG"))

    def test_byte_ffh_in_a_tagline(self):
        # Byte FFh (a no-break space on the PC) is telnet's command byte:
        # the door doubles it and the client shows it once.
        self.directory.write("TAGLINES.TAG", b"255 is\xffthe\xffIAC byte!\r\n")
        self.telnet_session([], "cp437")
        self.assertEqual(self.shown, "255 is\u00a0the\u00a0IAC byte!")

    def telnet_session(self, args, terminal):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        port = e2e.free_port()
        door = self.door(["--line=listen:127.0.0.1:%d" % port, "--telnet"] + args + ["/N1"])
        e2e.wait_until(lambda: e2e.listening(port) or not door.running(), "the door to listen")
        caller = e2e.CallerScreen(self.telnet_client("127.0.0.1", port), charset=terminal)
        session = self.session(caller, door)
        self.shown = session.see_tagline()
        # Eight-bit bytes pass the client (binary mode): the title screen's
        # frame and blocks are whole.
        title = e2e.title_rows(self.directory)
        self.assertEqual(caller.rows()[:len(title)], title)
        session.see_prompt()
        # One key, no Enter: the door's echo and go-ahead offers put the
        # client in character mode.
        session.leave("x")
        self.assertEqual(door.wait(), 0, door.stderr())
        caller.read_to_end()
        self.assertIn("Connection closed by foreign host.", caller.text())
        session.check_log()


if __name__ == "__main__":
    unittest.main(verbosity=2)
