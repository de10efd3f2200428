#!/usr/bin/env python3
"""The caller hangs up at every phase of a session of the real program.

Each case runs quilbo in a scratch door directory for a DOOR.SYS caller on
a socket pair or a pseudo-terminal, brings the session to one phase and
hangs up there: the socket closed, the connection reset, or the
pseudo-terminal's master closed (the door's controlling terminal, so the
door also gets SIGHUP); a few phases also with the FOSSIL and DigiBoard
drivers, and with a TCP connection (plain and telnet) that is reset. Every
time the door must end soon with exit code 0,
its log must end with the carrier line (except after the farewell, when the
session's work was done), nothing of it may be left running, and a sysop
terminal it had must be back in the modes it had before.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

PHASES = ("rip", "title", "tagline", "prompt", "chat", "farewell", "blocked")
HANGUPS = ("close", "reset", "pty")
# Only catches a door that hangs: the door ends well within a second,
# apart from the rest of a long title screen played on the sysop's side.
END_SECONDS = 10
CARRIER_MESSAGE = "Carrier Dropped, returning to BBS."
STAMPED_CARRIER = re.compile(rb"^\d\d:\d\d:\d\d " + re.escape(e2e.CARRIER_LINE) + rb"$")


def run_case(case):
    phase, how, driver = case
    long_title = phase in ("title", "blocked")
    kind = {"pty": "pty", "tcp-reset": "tcp", "telnet-reset": "tcp"}.get(how, "socket")
    # Longer than what the line holds, so that the door is still sending
    # it; a TCP connection holds more.
    title_kib = 64 if kind == "tcp" else 24
    with e2e.Cleanup() as case:
        door_dir = case.fault_directory(taglines=b"Hang-ups happen to the best of us!\r\n",
                                        title=e2e.big_title(title_kib) if long_title else None)
        if driver != "internal":
            door_dir.set("driver=" + driver)
        caller = case.caller(kind, door_sndbuf=4096, telnet=how.startswith("telnet"))
        sysop = case.terminal(watch=[CARRIER_MESSAGE]) if phase == "chat" else None
        door = case.door(door_dir, caller=caller, terminal=sysop)
        e2e.bring_to(phase, caller, sysop, door, farewell=e2e.FAREWELL_END)
        caller.hang_up("reset" if how.endswith("reset") else "close")
        code = door.wait(END_SECONDS)
        assert code == 0, "exit code %s; stderr: %s" % (code, door.stderr())
        lines = door_dir.log_lines()
        assert door_dir.log_bytes().endswith(b"\r\n"), "the log ends in a torn line: %r" % lines[-1:]
        if phase == "farewell":
            assert b" Exited The Door At " in lines[-2], lines[-3:]
            assert re.match(rb"^\d\d:\d\d:\d\d $", lines[-1]), lines[-3:]
            assert e2e.CARRIER_LINE not in door_dir.log_bytes()
        else:
            assert STAMPED_CARRIER.match(lines[-1]), "the log ends %r" % lines[-3:]
            assert b" Exited The Door At " not in door_dir.log_bytes()
        assert not door.left_behind(), "processes of the door are still running"
        if sysop:
            sysop.wait_for_text(CARRIER_MESSAGE, seconds=5)
            assert sysop.modes_now() == sysop.modes_before, "the sysop's terminal was not restored"


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class HangUpTest(unittest.TestCase):
    def test_the_door_ends_cleanly_whenever_the_caller_hangs_up(self):
        cases = [(phase, how, "internal") for phase in PHASES for how in HANGUPS]
        # The resident drivers' own send and receive paths, while the caller
        # reads and while the door is stuck on output.
        cases += [(phase, how, driver) for driver in ("fossil", "digi")
                  for phase in ("tagline", "blocked") for how in ("close", "reset")]
        # A real TCP connection reset, plain and with telnet on the line.
        cases += [(phase, how, "internal") for phase in ("prompt", "blocked")
                  for how in ("tcp-reset", "telnet-reset")]
        results = e2e.run_table(cases, run_case)
        for case in cases:
            with self.subTest(phase=case[0], hangup=case[1], driver=case[2]):
                if results[case] is not None:
                    raise results[case]


if __name__ == "__main__":
    unittest.main(verbosity=2)
