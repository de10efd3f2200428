"""The door's own start-up screens on the sysop's terminal: the error box
of a missing control or drop file (two bells, "ERROR: ...", two bells) and
the /? help screen with its banner. Where the sysop's screen is known from
the command line (/L, /H, /F, /?, --screen=tty, a --line other than
stdio) it is open at once and shows them; where it is not, the same text
comes on the terminal the door was started from, once the door is done
with it. The line on standard error stays either way.

Each case runs the real program on a pseudo-terminal led by an interactive
shell, as a sysop's own terminal is, and reads it back with pyte.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# An interactive shell that starts the program as a job of its own and
# waits for it; "$0" is the program, "$@" its arguments.
SYSOP_SHELL = ("bash", "--norc", "--noprofile", "-i", "-c", '"$0" "$@"; exit $?')
ALTERNATE_SCREEN = b"\x1b[?1049h"
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"
MISSING_CONTROL = "ERROR: Configuration file, Door.Ctl, is missing!"
MISSING_DROP_FILE = "ERROR: Cannot load DOOR.SYS"
RULE = "\u2500" * 79
BANNER = [RULE, "Quilbo!", "Shows Commical Taglines To The User At They're Expense",
          "KORVANE Software Door Kit - Doors For DOS Bulletin Boards", RULE]


@unittest.skipIf(e2e.missing_programs("setsid", "bash"), e2e.missing_programs("setsid", "bash"))
def after_the_door(terminal):
    """The rows the terminal shows of what came after the sysop's screen
    was put away (all of its output when none was shown), on a cleared
    screen."""
    output = terminal.output
    at = output.rfind(LEAVE_ALTERNATE_SCREEN)
    screen = e2e.pyte.Screen(e2e.COLUMNS, 60)
    e2e.pyte.ByteStream(screen).feed(output[at + len(LEAVE_ALTERNATE_SCREEN):] if at >= 0
                                     else output)
    return [row.rstrip() for row in screen.display]


class KitScreens(e2e.DoorTest):
    def run_on_terminal(self, args, watch=()):
        """The door with exactly args from the sysop's shell; returns the
        terminal once the door has ended with status 0."""
        terminal = self.terminal(watch=watch)
        door = self.door(args, terminal=terminal, screen=False, wrapper=SYSOP_SHELL,
                         stderr=terminal.slave)
        self.assertEqual(door.wait(), 0)
        return terminal

    def test_the_error_box_shows_on_the_sysops_screen_when_it_is_known(self):
        def no_control():
            os.remove(self.directory.join("Door.Ctl"))

        def no_drop_file():
            self.directory.control("door.sys")

        cases = [
            ("/L", ["/L"], no_control, MISSING_CONTROL),
            ("/H", ["/H"], no_control, MISSING_CONTROL),
            ("/F", ["/F"], no_control, MISSING_CONTROL),
            ("--screen=tty", ["--screen=tty", "/N1"], no_control, MISSING_CONTROL),
            ("--line=none", ["--line=none", "/N1"], no_control, MISSING_CONTROL),
            ("--screen=tty, drop file", ["--screen=tty", "/N1"], no_drop_file, MISSING_DROP_FILE),
        ]
        for name, args, setup, error in cases:
            with self.subTest(name):
                self.directory.remove()
                self.directory = e2e.DoorDirectory()
                setup()
                terminal = self.run_on_terminal(args, watch=[error])
                output = terminal.output
                self.assertIn(ALTERNATE_SCREEN, output, "no sysop's screen was opened")
                self.assertIn(error, terminal.seen, "the error box was not on the sysop's screen")
                # Two bells before the line, two after it.
                shown = output[output.find(ALTERNATE_SCREEN):output.rfind(LEAVE_ALTERNATE_SCREEN)]
                self.assertGreaterEqual(shown.count(b"\x07"), 4, "the bells")
                # The line on standard error comes after the screen is put
                # away, and stays.
                self.assertIn("quilbo: " + error[len("ERROR: "):], "\n".join(after_the_door(terminal)))

    def test_the_error_box_comes_after_the_door_where_no_screen_was_known(self):
        # No option says whether the session is local: the door takes no
        # screen before it has read the drop file, and the control file is
        # missing before that.
        os.remove(self.directory.join("Door.Ctl"))
        terminal = self.run_on_terminal(["/N1"])
        self.assertNotIn(ALTERNATE_SCREEN, terminal.output)
        text = "\n".join(after_the_door(terminal))
        self.assertIn(MISSING_CONTROL, text)
        self.assertIn("quilbo: Configuration file, Door.Ctl, is missing!", text)
        self.assertGreaterEqual(terminal.output.count(b"\x07"), 4, "the bells")

    def test_the_help_screen_has_its_banner_and_stays_after_the_door(self):
        terminal = self.run_on_terminal(["/?"], watch=BANNER[1:4])
        self.assertIn(ALTERNATE_SCREEN, terminal.output, "no sysop's screen was opened")
        self.assertEqual(set(BANNER[1:4]) - terminal.seen, set(),
                         "the banner was not on the sysop's screen")
        rows = after_the_door(terminal)
        start = rows.index(RULE)
        self.assertEqual(rows[start:start + 5], BANNER)
        after = rows[start + 5:]
        self.assertIn(" /L     - Local Mode", after)
        self.assertTrue(any(row.startswith("Commands for ") for row in after), after)


if __name__ == "__main__":
    unittest.main(verbosity=2)
