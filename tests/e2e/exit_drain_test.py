"""The end of a session whose caller is still connected but never reads
again: the door gives what it still holds a bounded time to go out, then
says on standard error and in the log that the caller did not take it, and
ends as it would have. A stop signal during that time ends it, and after a
stop signal the door ends well inside the few seconds a BBS leaves it
before SIGKILL (Synchronet's 5), whatever the rate and however much it
holds."""
import fcntl
import os
import re
import signal
import socket
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# Far more than the socket's buffers and the door's own hold together, so
# that the door is still sending its title when the caller stops reading.
TITLE_BYTES = 1024 * 1024
NOT_TAKEN = "The caller did not take the last "
# From the stop signal to the door's exit: the door gives the line at most
# a second, and the rest is slack for a loaded machine. Synchronet sends
# SIGKILL 5 seconds after SIGTERM.
STOPPED_EXIT_SECONDS = 4


def long_title(size=TITLE_BYTES):
    out = bytearray(b"\x1b[2J")
    n = 0
    while len(out) < size:
        out += b"Row %06d of a title screen nobody will read to the end\r\n" % n
        n += 1
    return bytes(out)


def unread_bytes(connection):
    return int.from_bytes(fcntl.ioctl(connection, termios.FIONREAD, b"\0\0\0\0"), "little")


class CallerWhoStopsReading(e2e.DoorTest):
    def test_the_door_ends_without_the_bytes_nobody_takes(self):
        # A fast line and a slow one, where what the door holds would take
        # about nine and seventy seconds at the rate.
        for rate in (115200, 9600):
            with self.subTest(rate=rate):
                self.stopped_while_stalled(rate)

    def stopped_while_stalled(self, rate):
        directory = e2e.DoorDirectory()
        self.addCleanup(directory.remove)
        directory.control("door.sys")
        directory.write("DOOR.SYS", e2e.door_sys(rate=rate))
        directory.write(os.path.join("Prompts", "Quilbo.ans"), long_title())
        caller, theirs = socket.socketpair()
        self.keep(caller)
        # A small buffer on the door's end: the door is left with output it
        # cannot send soon after the caller stops reading.
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        door = self.door(["--line=fd:%d" % theirs.fileno(), "/N2"], directory=directory,
                         pass_fds=(theirs.fileno(),))
        theirs.close()

        # The caller reads nothing: once the door has started its title and
        # what has arrived stops growing, the door is held up sending it.
        directory.wait_for_log("Entered The Door")
        looks = []

        def stalled():
            looks.append(unread_bytes(caller))
            recent = looks[-10:]
            return len(recent) == 10 and recent[0] > 0 and len(set(recent)) == 1

        e2e.wait_until(stalled, "the door's output to stop at a caller who does not read",
                       interval=0.05)
        self.assertTrue(door.running(), door.stderr())

        # The BBS ends the session; the caller stays connected, still not
        # reading.
        door.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        self.assertEqual(door.wait(30), 0, door.stderr())
        self.assertLess(time.monotonic() - started, STOPPED_EXIT_SECONDS)

        stderr = door.stderr()
        self.assertIn("quilbo: " + NOT_TAKEN, stderr)
        line = stderr[stderr.index(NOT_TAKEN):].splitlines()[0]
        held = int(line[len(NOT_TAKEN):].split()[0])
        self.assertGreater(held, 0, line)
        # A stopped door gives the line one second, and says so in good English.
        self.assertIn(" bytes within 1 second; the door ended without sending them", line)
        log = directory.log()
        self.assertIn(line, log)
        self.assertIn("The door was stopped by SIGTERM", log)

    def test_a_stop_signal_while_the_last_bytes_wait_ends_the_door(self):
        # A 9600 bit/s line and a title the door can hold whole but the caller
        # never reads: at the session's end the door waits some thirty
        # seconds for it to go.
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys(rate=9600))
        self.directory.write(os.path.join("Prompts", "Quilbo.ans"), long_title(32 * 1024))
        caller, theirs = socket.socketpair()
        self.keep(caller)
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        door = self.door(["--line=fd:%d" % theirs.fileno(), "/N2"], pass_fds=(theirs.fileno(),))
        theirs.close()

        # The caller presses a key until the session ends, reading nothing.
        # The session's last log line is a bare clock after the exit line.
        def session_over():
            log = self.directory.log()
            exit_at = log.find("Exited The Door")
            if exit_at < 0:
                caller.send(b" ")
                return False
            return re.search(r"\r\n\d\d:\d\d:\d\d \r\n", log[exit_at:]) is not None

        e2e.wait_until(session_over, "the session to end at the caller's key", interval=0.3)
        time.sleep(0.5)
        self.assertTrue(door.running(), "the door did not wait for its last bytes")

        # The BBS stops the door while it waits.
        door.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        self.assertEqual(door.wait(30), 0, door.stderr())
        self.assertLess(time.monotonic() - started, STOPPED_EXIT_SECONDS)

        stderr = door.stderr()
        self.assertIn("quilbo: The door was stopped by SIGTERM", stderr)
        line = stderr[stderr.index(NOT_TAKEN):].splitlines()[0]
        # As the guide's troubleshooting section quotes it.
        self.assertRegex(line, r"^The caller did not take the last \d+ bytes within \d+ seconds?; "
                               r"the door ended without sending them$")
        log = self.directory.log()
        self.assertIn("The door was stopped by SIGTERM", log)
        self.assertIn(line, log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
