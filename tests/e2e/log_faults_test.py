#!/usr/bin/env python3
"""The session log when it cannot be written at once, or at all.

Another process holds an fcntl lock over "DoOR.LOG" (the door waits and
carries on when it is let go; it gives up with "Error accessing file!" when
it is not; SIGTERM still ends the wait), the directory or the log file is
read-only (the door runs as nobody when the test runs as root), and the file
system is full (a tmpfs of 256 KiB, filled up; root only), and the log has
reached the file size limit (RLIMIT_FSIZE) part way through a line. The door
never crashes or hangs, and ends with exit code 0.
"""
import os
import pwd
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

EARLIER_LOG = b"06:00:00 A line of an earlier session\r\n"
# The door gives up on the log after 5000 tries 1 ms apart; this only
# catches a door that waits for ever.
GIVE_UP_SECONDS = 60
ERROR_LINE = b"Error accessing file!\r\n"


def unprivileged():
    """(uid, gid) to run the door as so that modes count, or None."""
    if not e2e.is_root():
        return None
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        raise unittest.SkipTest("running as root, and there is no user nobody to run the door as")
    return entry.pw_uid, entry.pw_gid


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class LockedLogTest(unittest.TestCase):
    def setUp(self):
        self.dir = e2e.fault_directory(taglines=b"Locks are patience made solid!\r\n")
        self.dir.write("DoOR.LOG", EARLIER_LOG)
        self.holder = e2e.LockHolder(self.dir.join("DoOR.LOG"))
        self.caller = e2e.CallerLine()
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.stop()
        self.holder.close()
        self.caller.close()
        self.dir.remove()

    def wait_until_door_waits_on_the_log(self):
        log = self.dir.join("DoOR.LOG")
        self.caller.wait_for(e2e.RIP_QUERY)
        self.caller.send(e2e.NOT_RIP)
        e2e.wait_until(lambda: e2e.holds_open(self.door.pid, log),
                           "the door to open the log")
        # Still there, and the log unchanged: the door is waiting.
        self.assertTrue(e2e.holds_open(self.door.pid, log))
        self.assertEqual(self.dir.log_bytes(), EARLIER_LOG)
        self.assertNotIn(b"\x1b[2J", self.caller.received())

    def test_a_lock_let_go_in_time_is_waited_for_and_the_session_goes_on(self):
        self.door = e2e.Door(self.dir, caller=self.caller)
        self.wait_until_door_waits_on_the_log()
        self.holder.release()
        e2e.play_whole_session(self.caller)
        self.assertEqual(self.door.wait(20), 0, self.door.stderr())
        lines = self.dir.log_lines()
        self.assertEqual(lines[0], EARLIER_LOG.rstrip(b"\r\n"))
        self.assertEqual(len(lines), 5, lines)
        self.assertIn(b" Dave Dropper Entered The Door At ", lines[2])
        self.assertIn(b" Dave Dropper Exited The Door At ", lines[3])
        self.assertNotIn(ERROR_LINE, self.caller.received())

    def test_a_lock_never_let_go_ends_the_door_with_the_error_line(self):
        self.door = e2e.Door(self.dir, caller=self.caller)
        self.wait_until_door_waits_on_the_log()
        self.caller.wait_for(ERROR_LINE, GIVE_UP_SECONDS)
        self.assertEqual(self.door.wait(GIVE_UP_SECONDS), 0, self.door.stderr())
        self.assertEqual(self.dir.log_bytes(), EARLIER_LOG)
        self.assertFalse(self.door.left_behind())

    def test_sigterm_ends_a_door_waiting_on_the_lock(self):
        self.door = e2e.Door(self.dir, caller=self.caller)
        self.wait_until_door_waits_on_the_log()
        self.door.signal(signal.SIGTERM)
        self.assertEqual(self.door.wait(10), 0, self.door.stderr())
        self.assertNotIn(ERROR_LINE, self.caller.received())
        self.assertEqual(self.dir.log_bytes(), EARLIER_LOG)


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class ReadOnlyLogTest(unittest.TestCase):
    """A log the door may not write: it tries for its five seconds, tells
    both screens and ends."""

    def run_door(self, prepare):
        with e2e.Cleanup() as case:
            door_dir = case.fault_directory(taglines=b"Read only, like my memory!\r\n")
            # Writable again before it is removed.
            case.callback(os.chmod, door_dir.path, 0o755)
            caller = case.caller()
            # The door opens its control file for reading and writing: a
            # control file it may not write counts as missing.
            os.chmod(door_dir.join("Door.Ctl"), 0o666)
            prepare(door_dir)
            log = door_dir.join("DoOR.LOG")
            guarded = log if os.path.exists(log) else door_dir.path
            if not e2e.is_root() and os.access(guarded, os.W_OK):
                self.skipTest("the file modes do not bind this user")
            door = case.door(door_dir, caller=caller, user=unprivileged())
            caller.wait_for(e2e.RIP_QUERY)
            caller.send(e2e.NOT_RIP)
            caller.wait_for(ERROR_LINE, GIVE_UP_SECONDS)
            self.assertEqual(door.wait(GIVE_UP_SECONDS), 0, door.stderr())
            self.assertFalse(door.left_behind())
            return door_dir.log_bytes()

    def test_a_read_only_directory_without_a_log(self):
        log = self.run_door(lambda d: os.chmod(d.path, 0o555))
        self.assertEqual(log, b"")

    def test_a_read_only_log_file(self):
        def prepare(d):
            d.write("DoOR.LOG", EARLIER_LOG)
            os.chmod(d.join("DoOR.LOG"), 0o444)
            os.chmod(d.path, 0o777)
        self.assertEqual(self.run_door(prepare), EARLIER_LOG)


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class FileSizeLimitTest(unittest.TestCase):
    """The log may grow by 20 bytes only: the empty line of the entry (11
    bytes) fits, the entry line does not. The door neither dies of SIGXFSZ
    nor leaves a line cut short, and the sysop's terminal gets its modes
    back."""

    def test_a_line_past_the_limit_is_lost_whole_and_the_session_goes_on(self):
        with e2e.Cleanup() as case:
            door_dir = case.fault_directory(taglines=b"Limits are for other people!\r\n")
            door_dir.write("DoOR.LOG", EARLIER_LOG)
            caller = case.caller()
            sysop = case.terminal()
            limit = len(EARLIER_LOG) + 20
            door = case.door(door_dir, caller=caller, terminal=sysop,
                             wrapper=["prlimit", "--fsize=%d" % limit, "--"])
            e2e.play_whole_session(caller)
            self.assertEqual(door.wait(20), 0, door.stderr())
            self.assertEqual(sysop.modes_now(), sysop.modes_before)
            lines = door_dir.log_lines()
            self.assertEqual(lines[0], EARLIER_LOG.rstrip(b"\r\n"))
            self.assertRegex(lines[1], rb"^\d\d:\d\d:\d\d $")
            self.assertEqual(len(lines), 2, lines)
            self.assertTrue(door_dir.log_bytes().endswith(b"\r\n"))


def has_cap_sys_admin():
    """Whether this process may mount file systems as far as capabilities go."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("CapEff:"):
                return bool(int(line.split()[1], 16) & (1 << 21))
    return False


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
@unittest.skipUnless(e2e.is_root(), "mounting a small tmpfs needs root")
class FullFileSystemTest(unittest.TestCase):
    def setUp(self):
        self.mount = tempfile.mkdtemp(prefix="quilbo-full-")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", self.mount],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            # Root without CAP_SYS_ADMIN, as in most containers, may not mount.
            os.rmdir(self.mount)
            why = "root lacks CAP_SYS_ADMIN" if not has_cap_sys_admin() else "mounting is refused here"
            self.skipTest("cannot mount a small tmpfs (%s): %s"
                          % (why, " ".join(mounted.stdout.decode(errors="replace").split())))

    def tearDown(self):
        subprocess.run(["umount", self.mount], check=False)
        os.rmdir(self.mount)

    def fill(self):
        try:
            with open(os.path.join(self.mount, "filler"), "wb") as f:
                while True:
                    f.write(b"\0" * 1024)
                    f.flush()
        except OSError:
            pass
        with self.assertRaises(OSError):
            with open(os.path.join(self.mount, "probe"), "wb") as f:
                f.write(b"x")

    def test_a_full_file_system_loses_the_log_lines_and_the_session_goes_on(self):
        with e2e.Cleanup() as case:
            door_dir = case.fault_directory(parent=self.mount, taglines=b"Disk full, heart fuller!\r\n")
            self.fill()
            caller = case.caller()
            door = case.door(door_dir, caller=caller)
            e2e.play_whole_session(caller)
            self.assertEqual(door.wait(20), 0, door.stderr())
            self.assertNotIn(ERROR_LINE, caller.received())
            log = door_dir.log_bytes()
            # Whatever reached the disk is whole lines.
            self.assertTrue(log == b"" or log.endswith(b"\r\n"), log[-80:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
