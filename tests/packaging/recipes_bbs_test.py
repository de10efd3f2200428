"""The recipes in which a BBS hands the door its line: standard I/O and a
socket named in DOOR32.SYS.

Each starts the real quilbo as docs/bbs-setup.md says, with a guest caller
at the other end of the line who presses the space bar until the farewell
arrives; each waits for what it expects, never for a fixed time.
"""
import os
import socket
import termios
import unittest

from recipes_common import RecipeCase, Caller, door32_sys, guest_door_sys


class Recipes(RecipeCase):
    # 1. Standard input and output.
    def test_standard_input_and_output(self):
        self.control("door.sys")
        self.write("DOOR.SYS", guest_door_sys())
        ours, theirs = socket.socketpair()
        with ours, theirs:
            p = self.start(["--line=stdio", "/N1"], stdin=theirs, stdout=theirs)
            theirs.close()
            caller = Caller(ours.fileno())
            caller.press_until_farewell()
            self.assert_session(caller, p)

    # 1b. Standard input and output on a pseudo-terminal in cooked mode.
    def test_standard_input_and_output_on_a_terminal(self):
        self.control("door.sys")
        self.write("DOOR.SYS", guest_door_sys())
        master, slave = os.openpty()
        try:
            before = termios.tcgetattr(slave)
            self.assertTrue(before[3] & termios.ICANON)
            p = self.start(["--line=stdio", "/N1"], stdin=slave, stdout=slave)
            caller = Caller(master, p)
            caller.press_until_farewell()
            self.assert_session(caller, p)
            self.assertEqual(termios.tcgetattr(slave), before, "the terminal's mode is given back")
        finally:
            os.close(slave)
            os.close(master)

    # 2. An inherited socket named in DOOR32.SYS, no --line.
    def test_inherited_socket_from_door32_sys(self):
        self.control("door32.sys")
        ours, theirs = socket.socketpair()
        with ours, theirs:
            self.write("DOOR32.SYS", door32_sys(2, theirs.fileno()))
            p = self.start(["/N1"], pass_fds=(theirs.fileno(),))
            theirs.close()
            caller = Caller(ours.fileno())
            caller.press_until_farewell()
            self.assert_session(caller, p)


if __name__ == "__main__":
    unittest.main(verbosity=2)
