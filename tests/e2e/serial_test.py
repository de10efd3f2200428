"""A real serial port with a modem: the door drives the device itself with
--line=tty:DEVICE. A pair of pseudo-terminals joined by socat stands in for
the port and the modem's far end: the door opens one, the caller the other."""
import os
import subprocess
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


class SerialPort(e2e.DoorTest):
    tools = ("socat",)

    def start(self, locked_rate=0):
        """The door on one end of a fresh socat pair; returns the caller's screen."""
        self.directory.control("door.sys")
        if locked_rate:
            subprocess.run([e2e.DOORCTL, "set", self.directory.join("Door.Ctl"),
                            "locked-rate=%d" % locked_rate], check=True, timeout=30,
                           stdin=subprocess.DEVNULL, capture_output=True)
        self.directory.write("DOOR.SYS", e2e.door_sys(rate=19200))
        self.device = os.path.join(self.directory.root, "ttyS0")
        far_end = os.path.join(self.directory.root, "modem")
        for path in (self.device, far_end):
            if os.path.lexists(path):
                os.remove(path)
        self.socat = self.helper(["socat", "pty,raw,echo=0,link=" + self.device,
                                  "pty,raw,echo=0,link=" + far_end])
        e2e.wait_until(lambda: os.path.exists(self.device) and os.path.exists(far_end),
                       "socat's two pseudo-terminals")
        caller_fd = self.keep(os.open(far_end, os.O_RDWR | os.O_NOCTTY))
        self.door_process = self.door(["--line=tty:" + self.device, "/N1"])
        return e2e.CallerScreen(caller_fd)

    def device_speeds(self):
        device = os.open(self.device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(device)[4:6]
        finally:
            os.close(device)

    def test_caller_on_the_far_end(self):
        # The device runs at the drop file's rate, or at the control file's
        # locked rate when there is one, while the caller is on.
        for locked_rate, speed in ((0, termios.B19200), (57600, termios.B57600)):
            with self.subTest(locked_rate=locked_rate):
                caller = self.start(locked_rate)
                session = self.session(caller, self.door_process)
                session.see_tagline()
                session.see_prompt()
                self.assertEqual(self.device_speeds(), [speed, speed])
                session.leave("x")
                self.assertEqual(self.door_process.wait(), 0, self.door_process.stderr())
                session.check_log()
                self.socat.stop()
                os.remove(self.directory.join("DoOR.LOG"))

    def test_caller_hangs_up_at_the_prompt(self):
        caller = self.start()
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
