#!/usr/bin/env python3
"""A chat the sysop breaks into the prompt with, seen on every screen: the
caller's terminal, the door's own sysop screen (--screen=tty) and
quilbo-spy, each read back by pyte. Once the chat has ended (ESC from the
sysop or from the caller) and its band is cleared, the prompt animates on
where the cursor was left, and the sysop's screens show rows 1 to 24
exactly as the caller's terminal does: no character left over from a frame
drawn a column off.
"""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

CHAT = "The SysOp wants to chat with you"
STATUS_ROW = 25


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class ChatScreensTest(e2e.WatchedDoorTest):
    def door_on(self, screen):
        """A door whose caller is on a socket, watched on a terminal: its
        own sysop screen ("tty") or quilbo-spy's ("spy"). The caller's
        screen, the sysop's terminal and the door."""
        caller_side, door_side = socket.socketpair()
        self.keep(caller_side)
        sysop = self.terminal()
        if screen == "tty":
            door = self.door(["--line=fd:%d" % door_side.fileno()], terminal=sysop, env=self.env,
                             pass_fds=(door_side.fileno(),))
        else:
            door = self.door(["--line=stdio"], stdin=door_side, stdout=door_side, env=self.env)
        door_side.close()
        caller = e2e.CallerScreen(caller_side)
        self.session(caller, door).see_prompt()
        self.running = [door]
        if screen == "spy":
            self.running.append(self.door(["1"], program=e2e.SPY, terminal=sysop, screen=False,
                                          cwd=os.getcwd(), env=self.env, stderr=sysop.slave))
        sysop.wait_for(lambda t: e2e.CALLER in t.row(STATUS_ROW), "the status line")
        return caller, sysop, door

    def test_after_a_chat_the_sysops_screen_is_the_callers(self):
        for screen in ("tty", "spy"):
            for ender in ("sysop", "caller"):
                with self.subTest(screen=screen, ended_by=ender):
                    try:
                        self.chat_and_compare(screen, ender)
                    finally:
                        # Node 1 is free for the next case, whatever happened.
                        for program in self.running:
                            program.kill()

    def chat_and_compare(self, screen, ender):
        caller, sysop, door = self.door_on(screen)
        sysop.press(b"\x1bc")  # Alt-C
        caller.wait_for(lambda c: CHAT in c.row(19), "the chat's header")
        sysop.wait_for(lambda t: CHAT in t.row(19), "the chat's header")
        if ender == "caller":
            caller.press("hi")
        else:
            sysop.press(b"hi")
        sysop.wait_for(lambda t: "hi" in t.row(20), "the echo in the band")
        if ender == "caller":
            caller.press("\x1b")
        else:
            sysop.press(b"\x1b")
        caller.wait_for(lambda c: CHAT not in c.text(), "the chat's end")

        # The prompt goes on animating; some frame is on both at once.
        def same():
            caller.pump(0.02)
            return sysop.rows()[:24] == caller.rows()[:24]
        try:
            e2e.wait_until(same, "the same rows 1-24 on both", seconds=10)
        except AssertionError:
            self.fail("the sysop's screen shows:\n%s\nthe caller's:\n%s"
                      % ("\n".join(sysop.rows()[:24]), "\n".join(caller.rows()[:24])))
        self.assertTrue(caller.row(24).strip(), "the prompt went on elsewhere")
        caller.press("q")
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
