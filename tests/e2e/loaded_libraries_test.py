#!/usr/bin/env python3
"""The real quilbo program loads ncurses only for a sysop's screen and zlib
only for a screen picture.

A remote session with no sysop screen (how a BBS runs its doors) maps
neither library. When a library cannot be loaded (here: LD_LIBRARY_PATH
leads the loader to a file of that name that is no library), the program
still starts, says on standard error and in the log what could not be
loaded and why, and goes on without what needed it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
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
    def broken_library_path(self, name):
        """A directory for LD_LIBRARY_PATH holding a file of that name that
        is no library."""
        directory = tempfile.mkdtemp(prefix="quilbo-libs-")
        self.addCleanup(shutil.rmtree, directory, True)
        with open(os.path.join(directory, name), "w") as f:
            f.write("this is not a shared library\n")
        return directory

    def local_session(self, env=None):
        """A local session (/L) on a terminal of its own, which it takes as
        the sysop's screen."""
        self.directory.control("door.sys")
        terminal = self.terminal()
        return self.door(["--line=none", "/L"], terminal=terminal, env=env), terminal

    def test_a_remote_session_maps_neither_library(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        caller = self.caller("socket")
        door = self.door(["/N1"], caller=caller)
        e2e.wait_until(lambda: len(caller.received()) > 0, "the door's first bytes")
        libraries = mapped_libraries(door.pid)
        self.assertTrue(any(n.startswith("libc.so") for n in libraries), libraries)
        for name in (NCURSES, "libtinfo.so.6", ZLIB):
            self.assertFalse(any(n.startswith(name) for n in libraries), (name, libraries))

    def test_the_sysop_screen_loads_ncurses(self):
        door, terminal = self.local_session()
        terminal.wait_for_text("Please enter your name below")
        self.assertTrue(any(n.startswith(NCURSES) for n in mapped_libraries(door.pid)))

    def test_without_ncurses_the_session_goes_on_without_a_screen_and_says_why(self):
        broken = self.broken_library_path(NCURSES)
        door, terminal = self.local_session(env={"LD_LIBRARY_PATH": broken})
        reason = "No sysop screen: cannot load ncurses (%s): %s: " % (
            NCURSES, os.path.join(broken, NCURSES))
        # In the log, in the loader's own words, which name the file it
        # found and what is wrong with it.
        self.directory.wait_for_log(reason + "file too short")
        e2e.wait_until(lambda: "quilbo: no sysop screen: cannot load ncurses (%s): " % NCURSES
                       in door.stderr(), "the reason on standard error")
        # Nobody can answer a local session with no screen: the door says so
        # and keeps running, drawing nothing on the terminal.
        e2e.wait_until(lambda: "A local session with no sysop screen" in door.stderr(),
                       "the warning about an unattended session")
        self.assertTrue(door.running(), door.stderr())
        self.assertNotIn("Please enter your name below", terminal.text())

    def test_without_zlib_the_picture_fails_with_the_reason_and_the_door_runs(self):
        picture = self.directory.join("screen.png")
        broken = self.broken_library_path(ZLIB)
        cases = [
            ("zlib loads", {}, None),
            ("zlib broken", {"LD_LIBRARY_PATH": broken},
             "quilbo: cannot write the screen picture %s: cannot compress the screen picture: "
             "cannot load zlib (%s): %s: file too short" % (picture, ZLIB,
                                                           os.path.join(broken, ZLIB))),
        ]
        for name, env, error in cases:
            with self.subTest(name):
                if os.path.exists(picture):
                    os.remove(picture)
                done = subprocess.run([e2e.QUILBO, "--screen=none", "--line=none",
                                       "--screen-dump=" + picture, "/?"],
                                      cwd=self.directory.path, env=dict(e2e.DOOR_ENV, **env),
                                      capture_output=True, text=True, timeout=60,
                                      stdin=subprocess.DEVNULL)
                # The help screen is shown on standard error either way.
                self.assertIn("/L     - Local Mode", done.stderr)
                if error is None:
                    self.assertNotIn("cannot", done.stderr)
                    with open(picture, "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                else:
                    self.assertEqual([l for l in done.stderr.splitlines() if "cannot" in l],
                                     [error], done.stderr)
                    self.assertFalse(os.path.exists(picture))
                self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
