"""Every failure names what to fix: the Linux path the door really tried,
in its real case, the reason, the owner and mode of the file (or of the
directory a new file goes in) and the user the door runs as; a drop file
too short to name the caller or the time left, a --line=stdio that is no
line, and an idle limit that counts only the wait for a key.

Each case runs the real program in a scratch door directory and reads its
standard error, its exit status, DoOR.LOG and what the caller got.
"""
import os
import pwd
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# The door directory read-only, in a mount namespace of the door's own; the
# door starts in the read-only mount of it.
READ_ONLY_MOUNT = ('mount --bind "$QUILBO_RO_DIR" "$QUILBO_RO_DIR" && '
                   'mount -o remount,ro,bind "$QUILBO_RO_DIR" && cd "$QUILBO_RO_DIR" && '
                   'exec "$0" "$@"')


def nobody():
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return entry.pw_uid, entry.pw_gid


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class FilesTheDoorCannotUse(e2e.DoorTest):
    """A control file or DoOR.LOG that is there but cannot be opened."""

    def setUp(self):
        super().setUp()
        if not e2e.is_root() or nobody() is None:
            self.skipTest("needs root, to run the door as nobody and to mount read-only")

    def test_each_file_says_its_path_reason_owner_mode_and_user(self):
        path = self.directory.path

        def control_read_only(d):
            os.chmod(d.join("Door.Ctl"), 0o444)
            os.chmod(d.path, 0o777)

        def log_read_only(d):
            d.write("DoOR.LOG", b"")
            os.chmod(d.join("DoOR.LOG"), 0o444)
            os.chmod(d.join("Door.Ctl"), 0o666)
            os.chmod(d.path, 0o777)

        def directory_read_only(d):
            os.chmod(d.join("Door.Ctl"), 0o666)
            os.chmod(d.path, 0o555)

        def read_only_mount(d):
            os.chmod(d.join("Door.Ctl"), 0o644)

        control = self.directory.join("Door.Ctl")
        log = self.directory.join("DoOR.LOG")
        cases = [
            ("control file the door may not write", control_read_only, "nobody", "stderr and log",
             ["Configuration file, Door.Ctl, cannot be opened for reading and writing",
              control + ": Permission denied (owner root, mode 0444; the door runs as nobody)"]),
            ("control file on a read-only file system", read_only_mount, "root", "stderr",
             ["Configuration file, Door.Ctl, cannot be opened for reading and writing",
              control + ": Read-only file system (owner root, mode 0644; the door runs as root)",
              "DoOR.LOG cannot be written (" + log + " cannot be made in " + path
              + ": Read-only file system"]),
            ("log the door may not write", log_read_only, "nobody", "stderr",
             ["Error accessing file! DoOR.LOG cannot be written (" + log
              + ": Permission denied (owner root, mode 0444; the door runs as nobody))"]),
            ("log in a directory the door may not write", directory_read_only, "nobody", "stderr",
             ["Error accessing file! DoOR.LOG cannot be written (" + log + " cannot be made in "
              + path + ": Permission denied (owner root, mode 0555; the door runs as nobody))"]),
        ]
        for name, prepare, user, where, expected in cases:
            with self.subTest(name):
                self.directory.control("door.sys")
                self.directory.write("DOOR.SYS", e2e.door_sys())
                for leftover in ("DoOR.LOG",):
                    if os.path.exists(self.directory.join(leftover)):
                        os.remove(self.directory.join(leftover))
                prepare(self.directory)
                self.addCleanup(os.chmod, path, 0o755)
                options = {}
                if user == "nobody":
                    options["user"] = nobody()
                else:
                    options["wrapper"] = ("unshare", "-m", "sh", "-c", READ_ONLY_MOUNT)
                    options["env"] = {"QUILBO_RO_DIR": path}
                ours, theirs = socket.socketpair()
                self.keep(ours)
                with theirs:
                    door = self.door(["/N1"], screen=False, stdin=theirs, stdout=theirs, **options)
                caller = e2e.CallerScreen(ours)
                caller.read_to_end(60)
                self.assertEqual(door.wait(60), 0, door.stderr())
                stderr = door.stderr()
                os.chmod(path, 0o755)
                self.assertIn("quilbo: " + expected[0], stderr)
                for text in expected:
                    self.assertIn(text, stderr)
                    if where == "stderr and log":
                        self.assertIn(text, self.directory.log())
                if name.startswith("log"):
                    # The caller's side is as it always was.
                    self.assertIn(b"Error accessing file!", caller.data)


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class WhatTheDoorTried(e2e.DoorTest):
    def run_door(self, args, **popen):
        door = self.door(args, screen=False, **popen)
        self.assertEqual(door.wait(), 0, door.stderr())
        return door.stderr()

    def test_paths_are_shown_in_the_case_they_were_given(self):
        # The door upper-cases its options as DOS did; the path it tries,
        # and names, is the one the BBS gave, matched on disk name by name.
        self.directory.control("door.sys")
        os.makedirs(self.directory.join("Nodes", "node7"))
        base = self.directory.path
        cases = [
            (base + "/bbs/Node7", base + "/bbs/Node7/DOOR.SYS"),
            (base + "/nodes/node7", base + "/Nodes/node7/DOOR.SYS"),
            (base + "/nodes/node8", base + "/Nodes/node8/DOOR.SYS"),
        ]
        for given, tried in cases:
            with self.subTest(given):
                stderr = self.run_door(["/P" + given, "/N1"])
                self.assertIn("Cannot load DOOR.SYS (tried " + tried + ": No such file or directory)",
                              stderr)

    def test_a_drop_file_too_short_to_name_the_caller_or_the_time_left(self):
        self.directory.control("door.sys")
        drop = self.directory.join("DOOR.SYS")
        cases = [
            ("two lines", b"COM1:\r\n38400\r\n", "names no caller and gives no time left"),
            ("no minutes", e2e.door_sys(minutes=0), "gives no time left"),
        ]
        for name, data, lacks in cases:
            with self.subTest(name):
                self.directory.write("DOOR.SYS", data)
                if os.path.exists(self.directory.join("DoOR.LOG")):
                    os.remove(self.directory.join("DoOR.LOG"))
                ours, theirs = socket.socketpair()
                self.keep(ours)
                with theirs:
                    door = self.door(["/N1"], screen=False, stdin=theirs, stdout=theirs)
                caller = e2e.CallerScreen(ours)
                caller.wait_for(lambda c: e2e.RIP_QUERY in c.raw, "the RIP query")
                caller.press(e2e.NOT_RIP)
                caller.read_to_end()
                self.assertEqual(door.wait(), 0, door.stderr())
                line = "DOOR.SYS (" + drop + ") " + lacks
                self.assertEqual(door.stderr().count(line), 1, door.stderr())
                self.assertEqual(self.directory.log().count(line), 1, self.directory.log())

    def test_stdio_that_is_no_line_is_refused(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        regular = open(self.directory.join("not-a-line"), "w+b")
        self.addCleanup(regular.close)
        null = open(os.devnull, "r+b")
        self.addCleanup(null.close)
        for name, stream in (("/dev/null", null), ("a regular file", regular)):
            with self.subTest(name):
                door = self.door(["--line=stdio", "/N1"], screen=False, stdin=stream,
                                 stdout=stream)
                self.assertEqual(door.wait(), 2, door.stderr())
                self.assertIn("quilbo: --line=stdio: standard input is not a socket, pipe or "
                              "terminal", door.stderr())
                self.assertNotIn("Dropped Carrier", self.directory.log())

    def test_the_idle_limit_counts_only_the_wait_for_a_key(self):
        # A tagline that takes longer to type than the limit.
        tagline = b"An idle limit of two seconds must outlast a tagline typed for four!"
        self.directory.write("TAGLINES.TAG", tagline + b"\r\n")
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door(["--idle-limit=2", "/N1"], screen=False, stdin=theirs,
                             stdout=theirs)
        caller = e2e.CallerScreen(ours)
        caller.wait_for(lambda c: e2e.RIP_QUERY in c.raw, "the RIP query")
        caller.press(e2e.NOT_RIP)
        caller.wait_for(lambda c: c.row(e2e.TAGLINE_ROW).strip() == tagline.decode(),
                        "the whole tagline")
        caller.wait_for(lambda c: c.row(e2e.PROMPT_ROW).strip() != "", "the prompt")
        at_prompt = time.monotonic()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertGreaterEqual(time.monotonic() - at_prompt, 1.5)
        self.assertIn("No key for 2 seconds (--idle-limit): the session ends",
                      self.directory.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
