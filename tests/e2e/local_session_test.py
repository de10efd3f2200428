#!/usr/bin/env python3
"""A local session of the real quilbo program on a pseudo-terminal.

The door runs in a copy of the demo directory with /L and --screen=tty; the
sysop's terminal it draws is read back through an independent terminal
emulator (pyte). The test types a name, waits for the tagline and the
prompt, presses a key and waits for the farewell, then reads the log. Every
wait is for something to appear on the screen, with a deadline.
"""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


@unittest.skipUnless(e2e.QUILBO and os.access(e2e.QUILBO, os.X_OK), "QUILBO_BIN is not set")
class LocalSessionTest(unittest.TestCase):
    def setUp(self):
        self.directory = e2e.DoorDirectory()
        self.addCleanup(self.directory.remove)
        self.dir = self.directory.path
        if not os.path.exists(os.path.join(self.dir, "Door.Ctl")):
            self.directory.write("Door.Ctl", e2e.control_record())
        with open(os.path.join(self.dir, "TAGLINES.TAG"), "rb") as f:
            self.taglines = [l.decode("cp437").strip() for l in f.read().split(b"\r\n") if l.strip()]
        # The sysop's terminal, which is also where the door's standard
        # error goes, as when a sysop starts it at a shell.
        self.terminal = e2e.Terminal()
        self.addCleanup(self.terminal.close)

    def test_logon_tagline_prompt_and_farewell(self):
        dump = os.path.join(self.dir, "screen.txt")
        door = e2e.Door(self.directory, ["--screen=tty", "--line=none", "--screen-dump=" + dump, "/L"],
                        terminal=self.terminal, screen=False, stderr=self.terminal.slave)
        self.addCleanup(door.stop)
        door.wait_for(lambda t: any("Please enter your name below" in r for r in t.rows()), "the logon box")
        self.terminal.press("alice tester\r")

        # The status line names the caller; a whole tagline appears on row 17,
        # centred in 79 columns.
        door.wait_for(lambda t: t.row(25).startswith("Alice Tester") and "LOCAL" in t.row(25),
                      "the status line")
        door.wait_for(lambda t: t.row(17).strip() in self.taglines, "a tagline on row 17")
        shown = self.terminal.row(17)
        line = shown.strip()
        self.assertEqual(shown.index(line), 39 - len(line) // 2)

        # The prompt animates on row 20 until a key is pressed.
        door.wait_for(lambda t: t.row(20).strip() != "", "the Enter prompt")
        self.terminal.press("x")
        thanks = "ThankYou For Using KORVANE Software Doors!"
        # The farewell's rows are drawn one after the other: wait for both.
        door.wait_for(lambda t: t.row(11).strip() == thanks and t.row(13).strip().endswith(" Loads"),
                      "the farewell screen")
        farewell = self.terminal.row(13).strip()
        self.assertTrue(farewell.startswith("Please Wait While ") and farewell.endswith(" Loads"), farewell)
        self.assertEqual(door.wait(20), 0)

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


@unittest.skipUnless(e2e.QUILBO and os.access(e2e.QUILBO, os.X_OK), "QUILBO_BIN is not set")
class CommandLineTest(unittest.TestCase):
    def run_quilbo(self, *args):
        return subprocess.run([e2e.QUILBO] + list(args), capture_output=True, text=True, timeout=20,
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


@unittest.skipUnless(e2e.QUILBO and os.access(e2e.QUILBO, os.X_OK), "QUILBO_BIN is not set")
class TerminateTest(unittest.TestCase):
    def test_sigterm_ends_a_running_session_with_exit_code_0(self):
        directory = e2e.DoorDirectory()
        self.addCleanup(directory.remove)
        # Maintenance mode asks nothing; with no caller and no keys the
        # door would wait at its prompt for as long as the time limit
        # allows. It is stopped once it has logged its entry.
        door = e2e.Door(directory, ["--line=none", "/H"])
        self.addCleanup(door.stop)
        directory.wait_for_log("Entered The Door", seconds=20)
        door.signal(signal.SIGTERM)
        self.assertEqual(door.wait(20), 0, door.stderr())
        text = directory.log_bytes()
        self.assertIn(b"System Maintenance Entered The Door At ", text)
        self.assertNotIn(b"Exited The Door", text)

    def test_the_terminal_hanging_up_ends_the_session(self):
        """A sysop's /L session whose terminal hangs up (an ssh connection
        lost): the door ends, and the log says why. Standard error shows the
        line only when it goes elsewhere than the terminal that hung up."""
        hung_up = "The terminal hung up (SIGHUP): the door ends"
        for stderr_on_terminal in (True, False):
            with self.subTest(stderr_on_terminal=stderr_on_terminal):
                directory = e2e.DoorDirectory()
                self.addCleanup(directory.remove)
                master, slave = e2e.open_pty()
                errors = {"stderr": slave} if stderr_on_terminal else {}
                door = e2e.Door(directory, ["/L"], screen=False, controlling_tty=True,
                                stdin=slave, stdout=slave, **errors)
                self.addCleanup(door.stop)
                os.close(slave)
                sysop = e2e.CallerScreen(master, charset="utf-8")
                sysop.wait_for(lambda c: "Please enter your name below" in c.text(), "the logon box")
                sysop.send(b"\r")
                directory.wait_for_log("Entered The Door")
                os.close(master)  # the kernel sends the session SIGHUP
                self.assertEqual(door.wait(20), 0, door.stderr())
                log = directory.log()
                self.assertIn(hung_up, log)
                self.assertNotIn("Dropped Carrier", log)
                self.assertEqual(door.stderr(), "" if stderr_on_terminal else "quilbo: %s\n" % hung_up)


if __name__ == "__main__":
    unittest.main(verbosity=2)
