"""The recipes in which the door opens its own line: a TCP connection to the
BBS and a serial device.

Each starts the real quilbo as docs/bbs-setup.md says, with a guest caller
at the other end of the line who presses the space bar until the farewell
arrives; each waits for what it expects, never for a fixed time.
"""
import os
import socket
import unittest

from recipes_common import RecipeCase, Caller, guest_door_sys


class Recipes(RecipeCase):
    # 3. A socket the door connects to.
    def test_socket_the_door_connects_to(self):
        self.control("door.sys")
        self.write("DOOR.SYS", guest_door_sys())
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.settimeout(20)
            p = self.start(["--line=tcp:127.0.0.1:%d" % listener.getsockname()[1], "/N1"])
            conn, _ = listener.accept()
            with conn:
                caller = Caller(conn.fileno())
                caller.press_until_farewell()
                self.assert_session(caller, p)

    # 4. A serial port; a pseudo-terminal stands in for the modem's line.
    def test_serial_port(self):
        self.control("door.sys")
        self.write("DOOR.SYS", guest_door_sys())
        master, slave = os.openpty()
        try:
            p = self.start(["--line=tty:" + os.ttyname(slave), "/N1"])
            caller = Caller(master, p)
            caller.press_until_farewell()
            self.assert_session(caller, p)
        finally:
            os.close(slave)
            os.close(master)


if __name__ == "__main__":
    unittest.main(verbosity=2)
