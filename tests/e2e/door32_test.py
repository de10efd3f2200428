#!/usr/bin/env python3
"""A caller on a socket the BBS hands over in DOOR32.SYS.

The BBS's side of a socket pair is inherited by quilbo as descriptor 3; the
control file names DOOR32.SYS, which names that handle, and no --line is
given, so the door must take the handle as its caller's line. The test
plays the caller: it waits for the RIP query, the tagline and the prompt on
the socket, presses a key, and reads the rest until the door closes.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


@unittest.skipUnless(e2e.QUILBO and os.access(e2e.QUILBO, os.X_OK), "QUILBO_BIN is not set")
class Door32Test(unittest.TestCase):
    def setUp(self):
        self.directory = e2e.DoorDirectory()
        self.addCleanup(self.directory.remove)
        self.directory.write("Door.Ctl", e2e.control_record(bbs="Socket Pit", kind=15))
        self.directory.write("TAGLINES.TAG", b"Sockets are just pipes with ambition!\r\n")

    def test_the_handle_named_in_door32_sys_is_the_callers_line(self):
        bbs_side = e2e.CallerLine()
        self.addCleanup(bbs_side.close)
        handle = bbs_side.door_fd
        self.directory.write("DOOR32.SYS", b"1\r\n%d\r\n38400\r\nSocket Pit BBS\r\n1\r\nCarol Caller\r\n"
                             b"carol\r\n100\r\n45\r\n1\r\n1\r\n" % handle)
        door = e2e.Door(self.directory, caller=bbs_side, line=False)
        self.addCleanup(door.stop)
        bbs_side.wait_for(e2e.RIP_QUERY)
        bbs_side.wait_for(e2e.PROMPT_AT)
        received = bbs_side.received()
        start = received.index(e2e.TAGLINE_AT)
        self.assertIn(b"ambition", received[start:])
        bbs_side.send(b"q")
        # The farewell, then the door closes the line.
        bbs_side.wait_closed(20)
        self.assertEqual(door.wait(20), 0, door.stderr())
        plain = re.sub(rb"\x1b\[[0-9;]*m", b"", bbs_side.received())
        self.assertIn(b"Please Wait While Socket Pit Loads", plain)
        log = self.directory.log_bytes()
        self.assertIn(b" Carol Caller Entered The Door At ", log)
        self.assertIn(b" Carol Caller Exited The Door At ", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
