"""Callers straight from a TCP port: an existing accept loop (systemd's
socket activation in inetd mode, socat's fork) starts one door process for
each caller, with the connection on its standard input and output, and the
door speaks telnet with the caller's client itself."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

DOOR_ARGS = ["--screen=none", "--line=stdio", "--telnet"]


class AcceptLoop(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        # No BBS writes a drop file here: every caller shares a guest DOOR.SYS.
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        self.port = e2e.free_port()

    def serve_two_callers(self, listener):
        """Two callers one after the other, each served by a door process
        of its own that ends with the caller's session."""
        doors = []
        for number in (1, 2):
            connection = self.keep(e2e.connect(self.port))
            caller = e2e.CallerScreen(connection, telnet=True)
            session = self.session(caller)
            session.see_tagline()
            running = e2e.door_processes(listener.process.pid)
            self.assertEqual(len(running), 1, "one door for caller %d" % number)
            doors += running
            session.see_prompt()
            session.leave("x")
            caller.read_to_end()
            e2e.wait_until(lambda: not e2e.door_processes(listener.process.pid),
                           "the door of caller %d to end" % number)
            session.check_log(sessions=number)
        self.assertNotEqual(doors[0], doors[1])
        self.assertIsNone(listener.process.poll(), "the listener stays for the next caller")

    def test_systemd_socket_activate(self):
        if not shutil.which("systemd-socket-activate"):
            self.skipTest("systemd-socket-activate is not installed")
        listener = self.helper(["systemd-socket-activate", "--inetd", "--accept",
                                "--listen=127.0.0.1:%d" % self.port, e2e.QUILBO] + DOOR_ARGS,
                               cwd=self.directory.path)
        self.serve_two_callers(listener)

    def test_socat_fork(self):
        if not shutil.which("socat"):
            self.skipTest("socat is not installed")
        listener = self.helper(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,fork,reuseaddr" % self.port,
                                "EXEC:" + " ".join([e2e.QUILBO] + DOOR_ARGS)],
                               cwd=self.directory.path)
        self.serve_two_callers(listener)


if __name__ == "__main__":
    unittest.main(verbosity=2)
