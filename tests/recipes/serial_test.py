"""A real serial port with a modem: the door drives the device itself with
--line=tty:DEVICE. A pair of pseudo-terminals joined by socat stands in for
the port and the modem's far end: the door opens one, the caller the other."""
import os
import sys
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_support"))
import quilbo_e2e as e2e  # noqa: E402


class SerialPort(e2e.DoorTest):
    tools = ("socat",)

    def setUp(self):
        super().setUp()
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys(rate=19200))
        self.port = os.path.join(self.directory.root, "ttyS0")
        self.far_end = os.path.join(self.directory.root, "modem")
        self.socat = self.helper(["socat", "pty,raw,echo=0,link=" + self.port,
                                  "pty,raw,echo=0,link=" + self.far_end])
        e2e.wait_until(lambda: os.path.exists(self.port) and os.path.exists(self.far_end),
                       "socat's two pseudo-terminals")
        self.caller_fd = self.keep(os.open(self.far_end, os.O_RDWR | os.O_NOCTTY))
        self.door_process = self.door(["--line=tty:" + self.port, "/N1"])

    def test_caller_on_the_far_end(self):
        caller = e2e.CallerScreen(self.caller_fd)
        session = self.session(caller, self.door_process)
        session.see_tagline()
        session.see_prompt()
        # The device runs at the drop file's rate while the caller is on.
        device = os.open(self.port, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            speeds = termios.tcgetattr(device)[4:6]
        finally:
            os.close(device)
        self.assertEqual(speeds, [termios.B19200, termios.B19200])
        session.leave("x")
        self.assertEqual(self.door_process.wait(), 0, self.door_process.stderr())
        session.check_log()

    def test_caller_hangs_up_at_the_prompt(self):
        caller = e2e.CallerScreen(self.caller_fd)
        session = self.session(caller, self.door_process)
        session.see_tagline()
        session.see_prompt()
        # The modem's connection goes away: with socat gone, the door's
        # device hangs up, as a port does when the modem drops carrier.
        self.socat.stop()
        self.assertEqual(self.door_process.wait(), 0, self.door_process.stderr())
        log = self.directory.log()
        self.assertIn("User Guest Caller Dropped Carrier", log)
        self.assertNotIn("Exited The Door At", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
