#!/usr/bin/env python3
"""A local session of the real quilbo program on a pseudo-terminal.

The door runs in a copy of the demo directory with /L and --screen=tty; the
sysop's terminal it draws is read back through an independent terminal
emulator (pyte). The test types a name, waits for the tagline and the
prompt, presses a key and waits for the farewell, then reads the log. Every
wait is for something to appear on the screen, with a deadline.
"""
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_door import QUILBO, Door, control_record  # noqa: E402
SOURCE = os.environ.get("QUILBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


@unittest.skipUnless(QUILBO and os.access(QUILBO, os.X_OK), "QUILBO_BIN is not set")
class LocalSessionTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quilbo-e2e-")
        shutil.copytree(os.path.join(SOURCE, "demo"), self.dir, dirs_exist_ok=True)
        if not os.path.exists(os.path.join(self.dir, "Door.Ctl")):
            with open(os.path.join(self.dir, "Door.Ctl"), "wb") as f:
                f.write(control_record())
        with open(os.path.join(self.dir, "TAGLINES.TAG"), "rb") as f:
            self.taglines = [l.decode("cp437").strip() for l in f.read().split(b"\r\n") if l.strip()]
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_logon_tagline_prompt_and_farewell(self):
        dump = os.path.join(self.dir, "screen.txt")
        self.door = door = Door(self.dir, ["--screen=tty", "--line=none", "--screen-dump=" + dump, "/L"])
        door.wait_for(lambda rows: any("Please enter your name below" in r for r in rows), "the logon box")
        door.type("alice tester\r")

        # The status line names the caller; a whole tagline appears on row 17,
        # centred in 79 columns.
        door.wait_for(lambda rows: rows[24].startswith("Alice Tester") and "LOCAL" in rows[24],
                      "the status line")
        door.wait_for(lambda rows: rows[16].strip() in self.taglines, "a tagline on row 17")
        shown = door.rows()[16]
        line = shown.strip()
        self.assertEqual(shown.index(line), 39 - len(line) // 2)

        # The prompt animates on row 20 until a key is pressed.
        door.wait_for(lambda rows: rows[19].strip() != "", "the Enter prompt")
        door.type("x")
        thanks = "ThankYou For Using KORVANE Software Doors!"
        # The farewell's rows are drawn one after the other: wait for both.
        door.wait_for(lambda rows: rows[10].strip() == thanks and rows[12].strip().endswith(" Loads"),
                      "the farewell screen")
        farewell = door.rows()[12].strip()
        self.assertTrue(farewell.startswith("Please Wait While ") and farewell.endswith(" Loads"), farewell)
        self.assertEqual(door.wait_exit(), 0)

        # The screen dump written at exit holds the farewell screen's cells.
        with open(dump, encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[10].strip(), thanks)
        self.assertEqual(lines[25], "")
        self.assertEqual(len(lines[26]), 160)

        with open(os.path.join(self.dir, "DoOR.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        self.assertIn("Alice Tester Entered The Door At ", log)
        self.assertIn("Alice Tester Exited The Door At ", log)
        self.assertTrue(log.startswith("\u00b7\u2219\u25a0"), "the log's header")


@unittest.skipUnless(QUILBO and os.access(QUILBO, os.X_OK), "QUILBO_BIN is not set")
class CommandLineTest(unittest.TestCase):
    def run_quilbo(self, *args):
        import subprocess
        return subprocess.run([QUILBO] + list(args), capture_output=True, text=True, timeout=20,
                              stdin=subprocess.DEVNULL)

    def test_version_help_and_a_bad_option(self):
        version = self.run_quilbo("--version")
        self.assertEqual((version.returncode, version.stdout.strip().split(" ")[0]), (0, "quilbo"))
        helped = self.run_quilbo("--help")
        self.assertEqual(helped.returncode, 0)
        self.assertIn("--line=", helped.stdout)
        bad = self.run_quilbo("--no-such-option=1")
        self.assertEqual(bad.returncode, 2)
        self.assertEqual(len(bad.stderr.strip().splitlines()), 1, bad.stderr)
        self.assertTrue(bad.stderr.startswith("quilbo: "), bad.stderr)


@unittest.skipUnless(QUILBO and os.access(QUILBO, os.X_OK), "QUILBO_BIN is not set")
class TerminateTest(unittest.TestCase):
    def test_sigterm_ends_a_running_session_with_exit_code_0(self):
        import subprocess
        directory = tempfile.mkdtemp(prefix="quilbo-term-")
        try:
            shutil.copytree(os.path.join(SOURCE, "demo"), directory, dirs_exist_ok=True)
            # Maintenance mode asks nothing; with no caller and no keys the
            # door would wait at its prompt for as long as the time limit
            # allows. It is stopped once it has logged its entry.
            proc = subprocess.Popen([QUILBO, "--screen=none", "--line=none", "/H"], cwd=directory,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            log = os.path.join(directory, "DoOR.LOG")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                if os.path.exists(log) and b"Entered The Door" in open(log, "rb").read():
                    break
                time.sleep(0.05)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=20), 0, proc.stderr.read())
            text = open(log, "rb").read()
            self.assertIn(b"System Maintenance Entered The Door At ", text)
            self.assertNotIn(b"Exited The Door", text)
        finally:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
