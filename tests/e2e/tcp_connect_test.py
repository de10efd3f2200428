"""A socket the door connects to (ENiGMA½'s socket doors): the BBS listens
on a local port for this one session and starts the door with
--line=tcp:127.0.0.1:PORT."""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


class SocketTheDoorConnectsTo(e2e.DoorTest):
    def test_door_connects_to_the_bbs(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        listener = self.keep(socket.socket())
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(20)
        door = self.door(["--line=tcp:127.0.0.1:%d" % listener.getsockname()[1], "/N2"])
        connection, _ = listener.accept()
        self.keep(connection)
        caller = e2e.CallerScreen(connection)
        self.session(caller, door).check()

    def test_nobody_listening(self):
        # A BBS that has already given up on the session: the door says so
        # on standard error and ends at once, without touching the log.
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        door = self.door(["--line=tcp:127.0.0.1:%d" % e2e.free_port(), "/N2"])
        self.assertEqual(door.wait(), 2)
        self.assertTrue(door.stderr().startswith("quilbo: "), door.stderr())
        self.assertEqual(self.directory.log(), "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
