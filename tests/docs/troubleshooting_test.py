"""The guide's troubleshooting section against what the door really says.

Each failure the section lists is brought about with the real program in a
scratch door directory, and the lines the guide quotes (its paths put in the
test's place) must be the lines the door writes on standard error, and the
same words the lines it adds to DoOR.LOG, unless the guide says a line goes
to standard error only.
"""
import os
import pwd
import re
import signal
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quilbo_e2e as e2e  # noqa: E402

GUIDE = os.path.join(e2e.SOURCE_DIR, "docs", "bbs-setup.md")
LOG_TIME = re.compile(r"^\d\d:\d\d:\d\d ")


def section():
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    start = text.index("## When something goes wrong")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def quoted_lines():
    """The lines of the section's code blocks, as the door writes them."""
    return [line[4:] for line in section().splitlines() if line.startswith("    quilbo: ")]


class Troubleshooting(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        self.directory.control("door.sys")
        self.bbs = os.path.join(self.directory.root, "bbs")
        self.node = os.path.join(self.bbs, "node1")
        os.makedirs(self.node)
        self.write_drop("DOOR.SYS", e2e.door_sys())
        self.log_before = 0

    def write_drop(self, name, data):
        with open(os.path.join(self.node, name), "wb") as f:
            f.write(data)

    def guide(self, marker, **numbers):
        """The one quoted line that holds marker, with the guide's paths (and
        the numbers given, as {"120": "1"}) replaced by the test's."""
        found = [line for line in quoted_lines() if marker in line]
        self.assertEqual(len(found), 1, "the guide quotes %r %d times" % (marker, len(found)))
        line = found[0].replace("/srv/doors/quilbo", self.directory.path)
        line = line.replace("/srv/bbs/node1", self.node).replace("/srv/bbs", self.bbs)
        for was, now in numbers.items():
            line = line.replace(was, now)
        return line

    def new_log_lines(self):
        if not os.path.isfile(self.directory.join("DoOR.LOG")):
            return []
        lines = self.directory.log().split("\r\n")
        return [LOG_TIME.sub("", line) for line in lines if LOG_TIME.match(line)]

    def start(self, args, caller=True, **popen):
        """The door on a socket pair (the caller's end is returned) or with
        standard input and output on /dev/null."""
        self.log_before = len(self.new_log_lines())
        if not caller:
            return self.door(args, **popen), None
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door(args, stdin=theirs, stdout=theirs, **popen)
        return door, e2e.CallerScreen(ours)

    def finish(self, door, caller=None, status=0):
        if caller is not None:
            try:
                caller.read_to_end(60)
            except AssertionError:
                pass
        self.assertEqual(door.wait(60), status, door.stderr())
        return door.stderr().splitlines(), self.new_log_lines()[self.log_before:]

    def assert_reported(self, stderr, log, lines, in_log=True):
        for line in lines:
            self.assertIn(line, stderr)
            if in_log:
                self.assertIn(line[len("quilbo: "):], log)
            else:
                self.assertNotIn(line[len("quilbo: "):], log)

    def node_args(self):
        return ["/N1", "/P" + self.node]

    def test_the_control_file_missing_or_short(self):
        os.remove(self.directory.join("Door.Ctl"))
        door, caller = self.start(self.node_args())
        self.assert_reported(*self.finish(door, caller), [self.guide("is missing!")])
        self.directory.write("Door.Ctl", bytes(100))
        door, caller = self.start(self.node_args())
        self.assert_reported(*self.finish(door, caller), [self.guide("too short")])

    def test_the_drop_file_missing(self):
        os.remove(os.path.join(self.node, "DOOR.SYS"))
        door, caller = self.start(self.node_args())
        self.assert_reported(*self.finish(door, caller), [self.guide("Cannot load DOOR.SYS (tried /srv/bbs/node1/DOOR.SYS: ")])
        self.assertIn("--drive=D:/srv/bbs '/PD:\\node1'", section())
        door, caller = self.start(["--drive=D:" + self.bbs, "/N1", "/PD:\\node1"])
        self.assert_reported(*self.finish(door, caller), [self.guide("from --drive")])

    def test_no_caller_line(self):
        self.directory.control("door32.sys")
        self.write_drop("DOOR32.SYS", e2e.door32_sys(2, -1))
        door, _ = self.start(self.node_args(), caller=False)
        self.assert_reported(*self.finish(door), [self.guide("handle -1"),
                                                  self.guide("standard input is not"),
                                                  self.guide("No line to the caller")])

    def test_the_port_did_not_open(self):
        subprocess.run([e2e.DOORCTL, "set", self.directory.join("Door.Ctl"), "driver=fossil"],
                       check=True, capture_output=True)
        door, caller = self.start(["--machine=int14=none"] + self.node_args())
        self.assert_reported(*self.finish(door, caller), [self.guide("Port failure")])

    def test_a_local_session_nobody_can_answer(self):
        self.write_drop("DOOR.SYS", e2e.door_sys(port="COM0:"))
        first = self.guide("nobody can answer it")
        door, _ = self.start(self.node_args(), caller=False)
        e2e.wait_until(lambda: first in door.stderr().splitlines(), "the local-session line", 20)
        door.process.send_signal(signal.SIGTERM)
        stderr, log = self.finish(door)
        self.assert_reported(stderr, log, [first, self.guide("SIGTERM")])

        door, _ = self.start(["--idle-limit=1"] + self.node_args(), caller=False)
        self.assert_reported(*self.finish(door), [self.guide("nobody can answer it", **{"120": "1"}),
                                                  self.guide("No key for", **{"120": "1"})])

    def test_the_tagline_file_missing(self):
        os.remove(self.directory.join("TAGLINES.TAG"))
        door, caller = self.start(self.node_args())
        stderr, log = self.finish(door, caller)
        self.assert_reported(stderr, log, [self.guide("Cant Find TAGLINES.TAG")], in_log=False)
        self.assertIn("Error Cant Find TAGLINES.TAG", log)
        self.assertIn("`Error Cant Find TAGLINES.TAG`", section())

    def as_the_bbs_user(self, name, guide_mode, mode):
        """A file of the door directory that the door may not write, and the
        door's user: the test runs the door as nobody when it runs as root
        (the file stays root's, in the guide's mode); otherwise the file is
        its own and read-only. Returns the popen options and how the guide's
        words about owner, mode and user read for this test."""
        path = self.directory.join(name)
        if not os.path.exists(path):
            self.directory.write(name, b"")
        if e2e.is_root():
            entry = pwd.getpwnam("nobody")
            os.chmod(self.directory.root, 0o755)
            os.chmod(path, guide_mode)
            popen, owner, user = {"user": (entry.pw_uid, entry.pw_gid)}, "root", "nobody"
        else:
            os.chmod(path, mode)
            guide_mode = mode
            popen = {}
            owner = user = pwd.getpwuid(os.getuid()).pw_name
        words = {"owner root, mode 0%o; the door runs as bbs" % guide_mode:
                 "owner %s, mode 0%o; the door runs as %s" % (owner, guide_mode, user)}
        return popen, words

    def test_the_control_file_cannot_be_written(self):
        popen, words = self.as_the_bbs_user("Door.Ctl", 0o644, 0o444)
        os.chmod(self.directory.path, 0o777)  # the log is made all the same
        door, caller = self.start(self.node_args(), **popen)
        self.assert_reported(*self.finish(door, caller),
                             [self.guide("cannot be opened for reading and writing", **words)])

    def test_the_drop_file_cut_short(self):
        self.write_drop("DOOR.SYS", b"COM1:\r\n38400\r\n")
        door, caller = self.start(self.node_args())
        caller.wait_for(lambda c: e2e.RIP_QUERY in c.raw, "the RIP query")
        caller.press(e2e.NOT_RIP)
        self.assert_reported(*self.finish(door, caller), [self.guide("names no caller")])

    def test_the_log_cannot_be_written(self):
        os.chmod(self.directory.join("Door.Ctl"), 0o666)
        popen, words = self.as_the_bbs_user("DoOR.LOG", 0o644, 0o444)
        door, caller = self.start(self.node_args(), **popen)
        stderr, _ = self.finish(door, caller)
        self.assertIn(self.guide("DoOR.LOG cannot be written", **words), stderr)

    def test_signals(self):
        door, caller = self.start(self.node_args())
        self.session(caller, door).see_tagline()
        door.process.send_signal(signal.SIGTERM)
        self.assert_reported(*self.finish(door, caller), [self.guide("stopped by SIGTERM")])

        # A caller on the terminal that hung up is a caller hanging up.
        door, caller = self.start(self.node_args())
        self.session(caller, door).see_tagline()
        caller.line.close()
        caller.closed = True
        door.process.send_signal(signal.SIGHUP)
        stderr, log = self.finish(door)
        self.assertEqual(stderr, [])
        self.assertIn("User %s Dropped Carrier" % e2e.CALLER, log)

        # A local session's terminal hanging up ends it.
        door, _ = self.start(["/L"], caller=False)
        e2e.wait_until(lambda: door.stderr() != "", "the local-session line", 20)
        door.process.send_signal(signal.SIGHUP)
        stderr, log = self.finish(door)
        self.assert_reported(stderr, log, [self.guide("The terminal hung up")])

    def test_exit_status_2_and_100(self):
        text = " ".join(section().split())
        for args, line in [(["--bogus"], "quilbo: unknown option --bogus"),
                           (["--line=tty:/dev/null"], "quilbo: --line=tty:/dev/null: not a terminal device")]:
            door, _ = self.start(args + self.node_args(), caller=False)
            stderr, log = self.finish(door, status=2)
            self.assertEqual(stderr, [line])
            self.assertEqual(log, [])
            self.assertIn("`%s`" % line, text)
        self.directory.control("pcboard.sys")
        self.write_drop("PCBOARD.SYS", bytes(50))
        door, caller = self.start(self.node_args())
        self.assert_reported(*self.finish(door, caller, status=100), [self.guide("Runtime error 100")])
        self.assertIn("Exit status 100", text)

    def test_a_trace_that_cannot_be_made(self):
        self.assertIn("--trace=FILE", section())
        trace = self.directory.join("traces", "node1.trace")
        door, caller = self.start(["--trace=" + trace, "--idle-limit=1"] + self.node_args())
        stderr, log = self.finish(door, caller)
        self.assert_reported(stderr, log, [self.guide("Cannot write the trace")])
        self.assertTrue(any("No key for 1 seconds" in line for line in log), log)  # it ran on

    def test_every_quoted_line_is_checked_here(self):
        with open(__file__, encoding="utf-8") as f:
            source = f.read()
        markers = re.findall(r'self\.guide\("([^"]+)"', source)
        for line in quoted_lines():
            if "sysop's terminal hung up" in line:
                continue  # needs a terminal that hangs up under a second line
            if "did not take the last" in line:
                continue  # a caller who stops reading: tests/e2e/exit_drain_test.py
            self.assertTrue(any(m.replace("\\\\", "\\") in line for m in markers), line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
