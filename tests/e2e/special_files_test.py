#!/usr/bin/env python3
"""Door files that are not regular files, and files too large to read soon.

A FIFO that nobody writes, or a link to /dev/zero, stands where the control
file, the drop file, the tagline file, the title screen or the prompt files
should be: each counts as missing, with the message a missing file gets,
and the door never waits for ever in an open or a read. A tagline file of
many gigabytes (a sparse file) keeps the door counting its lines for a long
time: SIGTERM still ends it at once, through its exit chain.
"""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# Only catches a door that waits for ever; a missing file costs the door a
# pause of two or three seconds.
HANG_GUARD_SECONDS = 30
TAGLINE_MISSING = b"Cant Find TAGLINES.TAG Halting.... Please Inform The Sysop!"
PROMPT_FILES = ["Prompts/Enter%d.ANS" % n for n in range(1, 11)]


def make_fifo(door_dir, relative):
    path = door_dir.join(relative)
    if os.path.lexists(path):
        os.remove(path)
    os.mkfifo(path)


def link_to_zero(door_dir, relative):
    path = door_dir.join(relative)
    if os.path.lexists(path):
        os.remove(path)
    os.symlink("/dev/zero", path)


# name: (files made special, how, what shows it)
#   "screen:TEXT"  start-up ends; the local screen (its dump) shows TEXT
#   "caller:TEXT"  the caller gets TEXT and the door ends
#   "session:TEXT" the caller gets TEXT and the session goes on to its end
CASES = {
    "control file is a FIFO": (["Door.Ctl"], make_fifo,
                               "screen:Configuration file, Door.Ctl, is missing!"),
    "control file links to /dev/zero": (["Door.Ctl"], link_to_zero,
                                        "screen:Configuration file, Door.Ctl, is missing!"),
    "drop file is a FIFO": (["DOOR.SYS"], make_fifo, "screen:Cannot load DOOR.SYS"),
    "drop file links to /dev/zero": (["DOOR.SYS"], link_to_zero, "screen:Cannot load DOOR.SYS"),
    "tagline file is a FIFO": (["TAGLINES.TAG"], make_fifo, "caller:"),
    "tagline file links to /dev/zero": (["TAGLINES.TAG"], link_to_zero, "caller:"),
    "title screen is a FIFO": (["Prompts/Quilbo.ans"], make_fifo,
                               "session:File Prompts/Quilbo.ans missing - please inform sysop"),
    "title screen links to /dev/zero": (["Prompts/Quilbo.ans"], link_to_zero,
                                        "session:File Prompts/Quilbo.ans missing - please inform sysop"),
    "prompt files are FIFOs": (PROMPT_FILES, make_fifo, "session:"),
    "prompt files link to /dev/zero": (PROMPT_FILES, link_to_zero, "session:"),
}


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class NotARegularFileTest(unittest.TestCase):
    def run_case(self, name):
        files, make, shows = CASES[name]
        with e2e.Cleanup() as case:
            door_dir = case.fault_directory(taglines=b"Regular as clockwork!\r\n")
            caller = case.caller()
            for relative in files:
                make(door_dir, relative)
            dump = door_dir.join("screen.txt")
            door = case.door(door_dir, caller=caller, args=["--screen-dump=" + dump])
            how, text = shows.split(":", 1)
            if how == "screen":
                self.assertEqual(door.wait(HANG_GUARD_SECONDS), 0, door.stderr())
                with open(dump, encoding="utf-8") as f:
                    self.assertIn(text, f.read())
            elif how == "caller":
                caller.wait_for(e2e.RIP_QUERY, HANG_GUARD_SECONDS)
                caller.send(e2e.NOT_RIP)
                caller.wait_for(TAGLINE_MISSING, HANG_GUARD_SECONDS)
                self.assertEqual(door.wait(HANG_GUARD_SECONDS), 0, door.stderr())
                self.assertIn(b"Error Cant Find TAGLINES.TAG\r\n", door_dir.log_bytes())
            else:
                e2e.play_whole_session(caller, HANG_GUARD_SECONDS)
                self.assertEqual(door.wait(HANG_GUARD_SECONDS), 0, door.stderr())
                self.assertIn(text.encode(), caller.received())
                if files == PROMPT_FILES:
                    self.assertRegex(door_dir.log_bytes(), rb"Error Cant Find Prompts/Enter\d+\.ANS\r\n")
                self.assertIn(b" Dave Dropper Exited The Door At ", door_dir.log_bytes())
            self.assertFalse(door.left_behind())

    def test_each_counts_as_missing_and_nothing_waits_for_ever(self):
        results = e2e.run_table(CASES, self.run_case)
        failed = {name: error for name, error in results.items() if error is not None}
        self.assertEqual(failed, {}, "\n".join("%s: %s" % kv for kv in failed.items()))


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class HugeTaglineFileTest(unittest.TestCase):
    def test_sigterm_ends_the_door_while_it_counts_the_lines(self):
        with e2e.Cleanup() as case:
            door_dir = case.fault_directory()
            caller = case.caller()
            # 20 GiB without a single line end: a sparse file reads as NULs,
            # and counting them takes the door far longer than the bound.
            with open(door_dir.join("TAGLINES.TAG"), "wb") as f:
                f.truncate(20 << 30)
            door = case.door(door_dir, caller=caller)
            caller.wait_for(e2e.RIP_QUERY)
            caller.send(e2e.NOT_RIP)
            e2e.wait_until(lambda: e2e.holds_open(door.pid, door_dir.join("TAGLINES.TAG")),
                           "the door to open the tagline file")
            door.signal(signal.SIGTERM)
            # The exit chain drains the line, then the door ends.
            self.assertEqual(door.wait(10), 0, door.stderr())
            self.assertNotIn(e2e.TAGLINE_AT, caller.received())
            self.assertFalse(door.left_behind())


if __name__ == "__main__":
    unittest.main(verbosity=2)
