#!/usr/bin/env python3
"""SIGTERM, SIGINT, SIGHUP and the other signals that would end a program, at
every phase of a session of the real program.

The door runs with a sysop terminal (a pseudo-terminal it takes as its
controlling terminal) and a caller on a socket pair (SIGTERM) or on a
pseudo-terminal opened by name (SIGINT). At each phase the signal must end
the door through its exit chain: exit code 0 as the manual page says, the
caller's line closed after what the door still had for it, the sysop's
terminal and a terminal line back in the modes they had, nothing left
running, the log whole, saying which signal stopped the door, and without a
carrier line (nobody hung up). SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM end it
the same way.
SIGHUP says the terminal it came from hung up: that is the sysop's here,
not the caller's, so the sysop's screen goes (its terminal given back) and
the caller's session goes on, with nothing in the log that blames the
caller; a SIGTERM then ends it as ever.
An end that skips the exit chain (a storm of stop signals, a crash) still
gives back the line the BBS handed over on standard input and output, a
pseudo-terminal or a socket: its modes, and its open file blocking again.
"""
import fcntl
import os
import signal
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

PHASES = ("rip", "title", "tagline", "prompt", "chat", "farewell", "blocked")
SIGNALS = (("SIGTERM", "socket"), ("SIGINT", "pty"), ("SIGHUP", "socket"))
# The other signals whose default ends a program, at two phases each.
MORE_SIGNALS = (("SIGQUIT", "socket"), ("SIGUSR1", "socket"), ("SIGUSR2", "pty"),
                ("SIGALRM", "socket"))
SCREEN_LOST = b"The sysop's terminal hung up (SIGHUP): the session goes on without a sysop screen"
# Catches a hang only. A door stopped while its caller does not read gives
# the line its last few seconds to take what is queued.
END_SECONDS = 15


def run_case(case):
    phase, (signame, line) = case
    long_title = phase in ("title", "blocked")
    with e2e.Cleanup() as case:
        door_dir = case.fault_directory(taglines=b"Signals are just rude interrupts!\r\n",
                                        title=e2e.big_title(24) if long_title else None)
        caller = case.caller(line, door_sndbuf=4096)
        line_modes = termios.tcgetattr(caller.door_fd) if line == "pty" else None
        sysop = case.terminal(watch=["Carrier Dropped, returning to BBS."])
        door = case.door(door_dir, caller=caller, terminal=sysop)
        e2e.bring_to(phase, caller, sysop, door, farewell=e2e.FAREWELL_START)
        door.signal(getattr(signal, signame))
        if signame == "SIGHUP":
            # The sysop's terminal is given back and the session goes on.
            e2e.wait_until(lambda: SCREEN_LOST in door_dir.log_bytes(), "the log line of the lost screen")
            assert sysop.modes_now() == sysop.modes_before, "the sysop's terminal was not restored"
            assert door.process.poll() is None, "the door ended with the sysop's terminal"
            assert e2e.CARRIER_LINE not in door_dir.log_bytes(), "the caller was blamed"
            signame = "SIGTERM"
            door.signal(signal.SIGTERM)
        code = door.wait(END_SECONDS)
        assert code == 0, "exit code %s; stderr: %s" % (code, door.stderr())
        assert not door.left_behind(), "processes of the door are still running"
        assert sysop.modes_now() == sysop.modes_before, "the sysop's terminal was not restored"
        if line_modes is not None:
            assert termios.tcgetattr(caller.door_fd) == line_modes, "the line's modes were not restored"
        else:
            # The caller gets the rest of what was queued, then the end.
            caller.resume_reading()
            caller.wait_closed()
        log = door_dir.log_bytes()
        assert log == b"" or log.endswith(b"\r\n"), "the log ends in a torn line: %r" % log[-80:]
        assert e2e.CARRIER_LINE not in log, "a carrier line, though nobody hung up"
        stopped = ("The door was stopped by " + signame).encode()
        assert stopped in log, "no log line says the door was stopped: %r" % log[-300:]
        assert stopped.decode() in door.stderr(), door.stderr()


# Ends that skip the exit chain: a second stop signal while the first is
# still being handled ends the door at once, and so do the signals of a
# crash.
STORM = (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM)
CRASHES = (signal.SIGABRT, signal.SIGSEGV)
# The sanitizers of a debug build would take SIGSEGV themselves; off, the
# door's own handler runs as in the built package. No core file is left.
CRASH_ENV = {"ASAN_OPTIONS": "detect_leaks=0:handle_segv=0:handle_abort=0"}


def run_emergency_case(case):
    line, phase, how = case
    long_title = phase in ("title", "blocked")
    with e2e.Cleanup() as case:
        door_dir = case.fault_directory(taglines=b"Signals are just rude interrupts!\r\n",
                                        title=e2e.big_title(24) if long_title else None)
        caller = case.caller(line, door_sndbuf=4096)
        # The test's own handle on the open file the door gets as standard
        # input and output: its flags are the door's, and the BBS's.
        shared = os.dup(caller.door_fd)
        case.callback(os.close, shared)
        flags_before = fcntl.fcntl(shared, fcntl.F_GETFL)
        modes_before = termios.tcgetattr(shared) if line == "pty" else None
        sysop = case.terminal()
        door = case.door(door_dir, caller=caller, terminal=sysop, stdio=True,
                         wrapper=["prlimit", "--core=0", "--"], env=CRASH_ENV)
        e2e.bring_to(phase, caller, sysop, door, farewell=e2e.FAREWELL_START)
        assert fcntl.fcntl(shared, fcntl.F_GETFL) & os.O_NONBLOCK, "the line was never non-blocking"
        if how == "storm":
            for sig in STORM:
                try:
                    os.kill(door.pid, sig)
                except ProcessLookupError:
                    break
        else:
            door.signal(how)
        code = door.wait(END_SECONDS)
        if how != "storm":
            # The door ends by the signal itself, so its parent sees why.
            assert code == -how, "exit code %s; stderr: %s" % (code, door.stderr())
        assert not door.left_behind(), "processes of the door are still running"
        assert sysop.modes_now() == sysop.modes_before, "the sysop's terminal was not restored"
        faults = []
        if modes_before is not None and termios.tcgetattr(shared) != modes_before:
            faults.append("the line's modes were not restored")
        flags_after = fcntl.fcntl(shared, fcntl.F_GETFL)
        if flags_after != flags_before:
            faults.append("its file status flags were not (O_NONBLOCK %s)"
                          % bool(flags_after & os.O_NONBLOCK))
        assert not faults, "; ".join(faults)


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class SignalTest(unittest.TestCase):
    def test_an_end_without_the_exit_chain_gives_the_line_back(self):
        # A pseudo-terminal or a socket as standard I/O; a storm at every
        # phase, a crash where the door waits and where it is stuck sending.
        cases = [(line, phase, "storm") for line in ("pty", "socket") for phase in PHASES]
        cases += [(line, phase, sig) for line in ("pty", "socket") for phase in ("prompt", "blocked")
                  for sig in CRASHES]
        results = e2e.run_table(cases, run_emergency_case)
        for case in cases:
            with self.subTest(line=case[0], phase=case[1], end=getattr(case[2], "name", case[2])):
                if results[case] is not None:
                    raise results[case]

    def test_sigterm_and_sigint_end_the_door_through_its_exit_chain(self):
        # Once the farewell is on its way the session may end normally
        # before the SIGTERM that follows the SIGHUP.
        cases = [(phase, s) for phase in PHASES for s in SIGNALS
                 if not (s[0] == "SIGHUP" and phase == "farewell")]
        cases += [(phase, s) for phase in ("prompt", "blocked") for s in MORE_SIGNALS]
        results = e2e.run_table(cases, run_case)
        for case in cases:
            with self.subTest(phase=case[0], signal=case[1][0]):
                if results[case] is not None:
                    raise results[case]


if __name__ == "__main__":
    unittest.main(verbosity=2)
