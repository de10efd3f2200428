#!/usr/bin/env python3
"""Terminals of any size a pseudo-terminal can report, up to 65535 columns
and rows, under the door's sysop screen (--screen=tty) and under
quilbo-spy: anyone who can write the sysop's terminal can set its size
(TIOCSWINSZ, then SIGWINCH). Both programs start at such a size and live
through it changing under them; they go on drawing and taking the sysop's
keys, the caller's session goes on and ends as ever.

The terminals read back here are 81 columns by 27 rows: what the door's
screen and the notice row under it take, whatever larger size the
terminal reports.
"""
import fcntl
import os
import signal
import socket
import struct
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# (rows, columns): each beyond what a screen library holds in one, or both.
HUGE = ((27, 32768), (32768, 81), (32768, 32768), (65535, 65535))
READ_ROWS, READ_COLUMNS = 27, 81
STATUS_ROW = 25
CHAT = "The SysOp wants to chat with you"


def resize(terminal, program, rows, columns):
    """Gives the terminal a new size, as a window does; waits until the
    program has drawn its screen anew for it."""
    mark = len(terminal.output)
    fcntl.ioctl(terminal.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    program.signal(signal.SIGWINCH)
    terminal.wait_for(lambda t: b"\x1b[2J" in t.output[mark:],
                      "the screen drawn anew at %dx%d" % (columns, rows))


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class TerminalSizeTest(e2e.WatchedDoorTest):
    def huge_terminal(self):
        """A terminal read back at 81x27 that reports the first huge size."""
        terminal = self.terminal(rows=READ_ROWS, columns=READ_COLUMNS)
        rows, columns = HUGE[0]
        fcntl.ioctl(terminal.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        return terminal

    def walk_sizes(self, terminal, program):
        """Through every huge size, back to one the terminal shows whole,
        and to the biggest again; the program runs on at each."""
        for rows, columns in HUGE[1:] + ((READ_ROWS, READ_COLUMNS), HUGE[-1]):
            resize(terminal, program, rows, columns)
            self.assertTrue(program.running(), "ended at %dx%d: %s"
                            % (columns, rows, program.stderr()[-2000:]))
        terminal.wait_for(lambda t: e2e.CALLER in t.row(STATUS_ROW), "the status line")

    def chat_at_a_huge_size(self, terminal, caller):
        """The sysop's Alt-C starts a chat that both sides see; Esc ends it."""
        terminal.press(b"\x1bc")
        caller.wait_for(lambda c: CHAT in c.text(), "the chat on the caller's screen")
        terminal.wait_for(lambda t: CHAT in t.text(), "the chat on the sysop's screen")
        terminal.press(b"\x1b")
        caller.wait_for(lambda c: CHAT not in c.text(), "the chat's end")

    def test_the_doors_sysop_screen_at_any_size(self):
        terminal = self.huge_terminal()
        caller_side, door_side = socket.socketpair()
        self.keep(caller_side)
        door = self.door(["--line=fd:%d" % door_side.fileno()], terminal=terminal,
                         env=self.env, pass_fds=(door_side.fileno(),))
        door_side.close()
        caller = e2e.CallerScreen(caller_side)
        session = self.session(caller, door)
        session.see_prompt()
        self.walk_sizes(terminal, door)
        self.chat_at_a_huge_size(terminal, caller)
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr()[-2000:])
        session.check_log()
        self.assertEqual(terminal.modes_now(), terminal.modes_before)

    def test_the_spy_at_any_size(self):
        caller_side, door_side = socket.socketpair()
        self.keep(caller_side)
        door = self.door(["--line=stdio"], stdin=door_side, stdout=door_side, env=self.env)
        door_side.close()
        caller = e2e.CallerScreen(caller_side)
        session = self.session(caller, door)
        session.see_prompt()
        terminal = self.huge_terminal()
        spy = self.door(["1"], program=e2e.SPY, terminal=terminal, screen=False,
                        cwd=os.getcwd(), env=self.env, stderr=terminal.slave)
        terminal.wait_for(lambda t: e2e.CALLER in t.row(STATUS_ROW), "the status line")
        self.walk_sizes(terminal, spy)
        self.chat_at_a_huge_size(terminal, caller)
        terminal.press(b"\x1d")  # Ctrl-]
        self.assertEqual(spy.wait(20), 0)
        self.assertIn(b"detached from node 1", terminal.output)
        self.assertTrue(terminal.modes_now()[3] & termios.ICANON, "the terminal was not given back")
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr()[-2000:])
        session.check_log()


if __name__ == "__main__":
    unittest.main(verbosity=2)
