#!/usr/bin/env python3
"""No memory leaks in a whole local session and a whole remote session.

A local session: /L with the sysop's terminal on a pseudo-terminal, a name
typed at the logon box, a key at the prompt. A remote session: a DOOR.SYS
caller on a socket pair, no sysop screen. Each runs to its normal end.

The check depends on the program under test:
- built with the sanitizers (the debug build), LeakSanitizer looks at exit:
  a leak makes it print its report and change the exit code;
- built without them (QUILBO_BIN itself, or another build named by
  QUILBO_VALGRIND_BIN), valgrind --leak-check=full --error-exitcode=1 runs
  the session; any definite or possible leak fails it.
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

VALGRIND_EXIT = 99  # what valgrind returns for errors, apart from the door's own codes
# Valgrind runs the door many times slower; these only catch a hang.
SESSION_SECONDS = 240


def sanitized(binary):
    try:
        out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=False).stdout
    except OSError:
        return False
    return "libasan" in out


def valgrind_binary():
    """A program without the sanitizers to run under valgrind, or None."""
    for path in (os.environ.get("QUILBO_VALGRIND_BIN", ""), e2e.QUILBO):
        if path and os.access(path, os.X_OK) and not sanitized(path):
            return path
    return None


def have_valgrind():
    try:
        return subprocess.run(["valgrind", "--version"], capture_output=True, check=False).returncode == 0
    except OSError:
        return False


PROMPT = "Any key, leak hunter"


def leak_door_dir(case):
    """The door directory, with every prompt animation showing PROMPT."""
    door_dir = case.fault_directory(taglines=b"Leaks sink ships, not doors!\r\n")
    for n in range(1, 11):
        door_dir.write(os.path.join("Prompts", "Enter%d.ANS" % n),
                       b"%s.\r\n%s!\r\n" % (PROMPT.encode(), PROMPT.encode()))
    return door_dir


def local_session(wrapper, binary, env):
    with e2e.Cleanup() as case:
        door_dir = leak_door_dir(case)
        sysop = case.terminal(watch=["Please enter your name below", PROMPT])
        door = case.door(door_dir, terminal=sysop, args=["/L"], wrapper=wrapper, env=env,
                         line="none", program=binary)
        sysop.wait_for_text("Please enter your name below", SESSION_SECONDS)
        sysop.press(b"Lena Leak\r")
        sysop.wait_for_text(PROMPT, SESSION_SECONDS)
        sysop.press(b"q")
        code = door.wait(SESSION_SECONDS)
        log = door_dir.log_bytes()
        return code, door.stderr(), log


def remote_session(wrapper, binary, env):
    with e2e.Cleanup() as case:
        door_dir = leak_door_dir(case)
        caller = case.caller()
        door = case.door(door_dir, caller=caller, wrapper=wrapper, env=env, program=binary)
        e2e.play_whole_session(caller, SESSION_SECONDS)
        code = door.wait(SESSION_SECONDS)
        return code, door.stderr(), door_dir.log_bytes()


SESSIONS = (("local", local_session, b" Lena Leak Exited The Door At "),
            ("remote", remote_session, b" Dave Dropper Exited The Door At "))


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class LeakSanitizerTest(unittest.TestCase):
    @unittest.skipUnless(e2e.QUILBO and sanitized(e2e.QUILBO),
                         "QUILBO_BIN is not built with the sanitizers")
    def test_whole_sessions_leave_no_leak_for_leak_sanitizer(self):
        env = {"ASAN_OPTIONS": "detect_leaks=1", "LSAN_OPTIONS": "exitcode=23"}
        for name, session, exit_line in SESSIONS:
            with self.subTest(session=name):
                code, stderr, log = session((), e2e.QUILBO, env)
                self.assertNotIn("LeakSanitizer", stderr)
                self.assertEqual(code, 0, stderr)
                self.assertIn(exit_line, log, "the session did not run to its end")


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class ValgrindTest(unittest.TestCase):
    @unittest.skipUnless(have_valgrind(), "valgrind is not installed")
    @unittest.skipUnless(valgrind_binary(), "no quilbo built without the sanitizers "
                                            "(set QUILBO_VALGRIND_BIN to one)")
    def test_whole_sessions_leave_no_leak_for_valgrind(self):
        wrapper = ["valgrind", "--leak-check=full", "--error-exitcode=%d" % VALGRIND_EXIT,
                   "--errors-for-leak-kinds=definite,possible", "--quiet"]
        for name, session, exit_line in SESSIONS:
            with self.subTest(session=name):
                code, stderr, log = session(wrapper, valgrind_binary(), {})
                self.assertEqual(code, 0, stderr[-4000:])
                self.assertIn(exit_line, log, "the session did not run to its end")


if __name__ == "__main__":
    unittest.main(verbosity=2)
