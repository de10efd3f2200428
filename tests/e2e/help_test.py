#!/usr/bin/env python3
"""The /? help of the real quilbo program names it as it was started: by a
link of another name, or by a zeroth argument a BBS chose. The screen is
read back from --screen-dump."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

QUILBO = e2e.QUILBO


@unittest.skipUnless(QUILBO and os.access(QUILBO, os.X_OK), "QUILBO_BIN is not set")
class HelpTest(unittest.TestCase):
    def help_row(self, executable, argv0):
        """Runs /? and returns row 7 of the local screen, where the help
        says whose commands it lists."""
        with tempfile.TemporaryDirectory(prefix="quilbo-help-") as directory:
            dump = os.path.join(directory, "screen.txt")
            done = subprocess.run([argv0, "--screen=none", "--line=none", "--screen-dump=" + dump, "/?"],
                                  executable=executable, cwd=directory, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(dump, encoding="utf-8") as f:
                return f.read().split("\n")[6].rstrip()

    def test_names_the_program_as_started(self):
        with tempfile.TemporaryDirectory(prefix="quilbo-link-") as bin_dir:
            link = os.path.join(bin_dir, "TAGDOOR")
            os.symlink(QUILBO, link)
            self.assertEqual(self.help_row(link, link), "Commands for " + link)
        self.assertEqual(self.help_row(QUILBO, "tagline-door"), "Commands for tagline-door")


if __name__ == "__main__":
    unittest.main(verbosity=2)
