"""The recipes that serve callers straight from a TCP port, one door process a
caller: systemd-socket-activate --inetd and socat fork.

Each starts the real quilbo as docs/bbs-setup.md says, with a guest caller
at the other end of the line who presses the space bar until the farewell
arrives; each waits for what it expects, never for a fixed time.
"""
import shutil
import subprocess
import time
import unittest

from recipes_common import RecipeCase, Caller, FAREWELL, caller_text, free_port


class Recipes(RecipeCase):
    # 5a. Callers from a TCP port through systemd-socket-activate --inetd.
    def test_systemd_socket_activate(self):
        tool = shutil.which("systemd-socket-activate")
        if tool is None:
            self.skipTest("systemd-socket-activate is not installed")
        self.control("door.sys")
        self.guest_from_the_guide()
        port = free_port()
        listener = subprocess.Popen([tool, "-l", "127.0.0.1:%d" % port, "--inetd", "-a",
                                     self.wrapper()],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.processes.append(listener)
        with self.connect(port) as conn:
            raw = Caller(conn.fileno())
            raw.press_until_farewell()
            self.assertIn(b"\xff\xfb\x01", raw.received, "the door offers to echo (telnet WILL ECHO)")
        self.wait_for_log_lines(1)
        self.assert_session(raw, None)

    # 5b. socat's fork: two callers at once, one door process each.
    def test_socat_fork_serves_callers_at_once(self):
        tool = shutil.which("socat")
        if tool is None:
            self.skipTest("socat is not installed")
        self.control("door.sys")
        self.guest_from_the_guide()
        port = free_port()
        listener = subprocess.Popen([tool, "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port,
                                     "EXEC:" + self.wrapper()],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.processes.append(listener)
        first = self.connect(port)
        second = self.connect(port)
        with first, second:
            callers = [Caller(first.fileno()), Caller(second.fileno())]
            # Both sessions run side by side: both callers get their title
            # screens before either presses a key.
            deadline = time.monotonic() + 20
            while not all(c.received for c in callers):
                self.assertLess(time.monotonic(), deadline, "both callers are served at once")
                for c in callers:
                    c.pump(0.05)
            for c in callers:
                c.press_until_farewell()
        self.wait_for_log_lines(2)
        for c in callers:
            self.assertIn(FAREWELL, caller_text(c.received))
        self.assert_session(callers[0], None, sessions=2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
