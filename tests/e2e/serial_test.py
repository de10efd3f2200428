"""A real serial port with a modem: the door drives the device itself with
--line=tty:DEVICE. A pair of pseudo-terminals joined by socat stands in for
the port and the modem's far end: the door opens one, the caller the other."""
import fcntl
import os
import struct
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


class SerialPort(e2e.DoorTest):
    tools = ("socat",)

    def start(self, locked_rate=0, driver="internal", machine=None):
        """The door on one end of a fresh socat pair; returns the caller's screen."""
        self.directory.control("door.sys")
        settings = ["driver=" + driver]
        if locked_rate:
            settings.append("locked-rate=%d" % locked_rate)
        self.directory.set(*settings)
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
        options = ["--machine=" + machine] if machine else []
        self.door_process = self.door(options + ["--line=tty:" + self.device, "/N1"])
        return e2e.CallerScreen(caller_fd)

    def device_speeds(self):
        device = os.open(self.device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(device)[4:6]
        finally:
            os.close(device)

    def device_rate(self):
        """The device's output rate in bit/s, as the kernel's termios2 keeps
        it (rates without a termios constant included)."""
        tcgets2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2)
        device = os.open(self.device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            raw = fcntl.ioctl(device, tcgets2, bytes(44))
        finally:
            os.close(device)
        return struct.unpack("=4IB19sII", raw)[-1]

    def test_every_driver_sets_the_rate_it_gives(self):
        # The device runs at the rate the UART's divisor or the driver's rate
        # code gives, exactly, whether termios has a constant for it or not:
        # DigiBoard has 76800; BNU has 57600 and 115200; a standard FOSSIL's
        # fastest rate is 38400.
        cases = (
            ("internal", None, 14400, 14400),
            ("internal", None, 76800, 57600),  # divisor 1.5 rounds to 2
            ("digi", "int14=digi", 76800, 76800),
            ("fossil", None, 57600, 38400),
            ("fossil", "fossil-id=BNU 1.70", 115200, 115200),
        )
        for driver, machine, locked_rate, rate in cases:
            with self.subTest(driver=driver, machine=machine, locked_rate=locked_rate):
                caller = self.start(locked_rate, driver, machine)
                session = self.session(caller, self.door_process)
                session.see_tagline()
                self.assertEqual(self.device_rate(), rate)
                # The modem hangs up: the quickest way out of the session.
                self.socat.stop()
                self.assertEqual(self.door_process.wait(), 0, self.door_process.stderr())
                os.remove(self.directory.join("DoOR.LOG"))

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
