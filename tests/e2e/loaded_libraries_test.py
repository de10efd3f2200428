#!/usr/bin/env python3
"""The real quilbo program loads ncurses only for a sysop's screen and zlib
only for a screen picture.

A remote session with no sysop screen (how a BBS runs its doors) maps
neither library. When a library cannot be loaded (here: LD_LIBRARY_PATH
leads the loader to a file of that name that is no library), the program
still starts, says on standard error and in the log what could not be
loaded and why, and goes on without what needed it.
"""
import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

NCURSES = "libncursesw.so.6"
ZLIB = "libz.so.1"


def mapped_libraries(pid):
    """The file names of the shared objects process pid has mapped."""
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


class LoadedLibrariesTest(e2e.DoorTest):
    def broken_library_path(self, *names):
        """A directory holding a file for each name that is no library, for
        LD_LIBRARY_PATH."""
        directory = tempfile.mkdtemp(prefix="quilbo-libs-")
        self.addCleanup(lambda: [os.remove(os.path.join(directory, n)) for n in names]
                        and os.rmdir(directory))
        for name in names:
            with open(os.path.join(directory, name), "w") as f:
                f.write("this is not a shared library\n")
        return directory

    def remote_door(self, env=None):
        """A door for a remote caller on a socket pair; answers the door and
        the caller's screen, once the title has arrived."""
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        door_end, caller_end = socket.socketpair()
        self.keep(caller_end)
        door = self.door(["--line=stdio", "/N1"], stdin=door_end, stdout=door_end,
                         env=env or dict(os.environ))
        door_end.close()
        caller = e2e.CallerScreen(caller_end)
        caller.wait_for(lambda c: len(c.data) > 0, "the door's first bytes")
        return door, caller

    def local_door_on_a_terminal(self, env):
        """A local session (/L) whose controlling terminal is a new pty, as a
        sysop starts it; standard error goes to a file of its own."""
        master, slave = os.openpty()
        self.keep(master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        errors = tempfile.TemporaryFile()
        self.addCleanup(errors.close)
        process = subprocess.Popen([e2e.QUILBO, "--screen=tty", "--line=none", "/L"],
                                   cwd=self.directory.path, stdin=slave, stdout=slave,
                                   stderr=errors, env=dict(env, TERM="xterm"),
                                   preexec_fn=take_terminal)
        os.close(slave)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait(timeout=10)
        self.addCleanup(stop)
        screen = e2e.CallerScreen(master, charset="utf-8")
        return process, screen, errors

    def test_a_remote_session_maps_neither_library(self):
        door, caller = self.remote_door()
        libraries = mapped_libraries(door.process.pid)
        self.assertTrue(any(n.startswith("libc.so") for n in libraries), libraries)
        for name in (NCURSES, "libtinfo.so.6", ZLIB):
            self.assertFalse(any(n.startswith(name) for n in libraries), (name, libraries))

    def test_the_sysop_screen_loads_ncurses(self):
        self.directory.control("door.sys")
        process, screen, _ = self.local_door_on_a_terminal(dict(os.environ))
        screen.wait_for(lambda s: "Please enter your name below" in s.text(), "the logon box")
        libraries = mapped_libraries(process.pid)
        self.assertTrue(any(n.startswith(NCURSES) for n in libraries), libraries)

    def test_without_ncurses_the_session_goes_on_without_a_screen_and_says_why(self):
        self.directory.control("door.sys")
        env = dict(os.environ, LD_LIBRARY_PATH=self.broken_library_path(NCURSES))
        process, screen, errors = self.local_door_on_a_terminal(env)
        reason = "No sysop screen: cannot load ncurses (%s): " % NCURSES
        self.directory.wait_for_log(reason)
        log_line = [l for l in self.directory.log().splitlines() if reason in l][0]
        # The loader's own words name the file it found and what is wrong.
        self.assertIn(os.path.join(env["LD_LIBRARY_PATH"], NCURSES), log_line)
        e2e.wait_until(lambda: "quilbo: " + reason.lower() in self.stderr_of(errors).lower(),
                       "the reason on standard error")
        # Nobody can answer a local session with no screen: the door says so
        # and keeps running until its limit, drawing nothing on the terminal.
        e2e.wait_until(lambda: "A local session with no sysop screen" in self.stderr_of(errors),
                       "the warning about an unattended session")
        self.assertIsNone(process.poll())
        screen.pump(0.2)
        self.assertNotIn("Please enter your name below", screen.text())

    def test_without_zlib_the_picture_fails_with_the_reason_and_the_door_runs(self):
        picture = os.path.join(self.directory.path, "screen.png")
        cases = [
            ("zlib loads", dict(os.environ), None),
            ("zlib broken", dict(os.environ, LD_LIBRARY_PATH=self.broken_library_path(ZLIB)),
             "quilbo: cannot write the screen picture %s: cannot compress the screen picture: "
             "cannot load zlib (%s): " % (picture, ZLIB)),
        ]
        for name, env, error in cases:
            with self.subTest(name):
                if os.path.exists(picture):
                    os.remove(picture)
                done = subprocess.run([e2e.QUILBO, "--screen=none", "--line=none",
                                       "--screen-dump=" + picture, "/?"],
                                      cwd=self.directory.path, env=env, capture_output=True,
                                      text=True, timeout=60, stdin=subprocess.DEVNULL)
                if error is None:
                    self.assertNotIn("cannot", done.stderr)
                    with open(picture, "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                else:
                    self.assertIn(error, done.stderr)
                    # One line, with the loader's own words after it.
                    line = [l for l in done.stderr.splitlines() if error in l]
                    self.assertEqual(len(line), 1, done.stderr)
                    self.assertTrue(line[0].endswith("file too short"), line[0])
                    self.assertFalse(os.path.exists(picture))
                self.assertEqual(done.returncode, 0, done.stderr)

    @staticmethod
    def stderr_of(errors):
        errors.seek(0)
        return errors.read().decode(errors="replace")


if __name__ == "__main__":
    unittest.main(verbosity=2)
