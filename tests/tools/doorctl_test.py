#!/usr/bin/env python3
"""doorctl as the sysop runs it: init, show, set and the refusals, checked
against the bytes of the 227-byte control record on disk."""

import os
import random
import stat
import struct
import subprocess
import tempfile
import unittest

DOORCTL = os.environ.get("DOORCTL_BIN", "")
RECORD = 227


def run(*args, cwd=None):
    return subprocess.run([DOORCTL, *args], cwd=cwd, capture_output=True, timeout=20)


def fields(record):
    """The record's fields, decoded here independently of doorctl."""

    def text(at, width):
        n = min(record[at], width)
        return record[at + 1:at + 1 + n]

    return {
        "sysop-first": text(81, 30),
        "sysop-last": text(112, 30),
        "bbs": text(143, 70),
        "kind": record[214],
        "digi": record[215],
        "fossil": record[216],
        "locked-rate": struct.unpack_from("<i", record, 218)[0],
        "status-fg": record[222],
        "status-bg": record[223],
        "max-time": struct.unpack_from("<H", record, 224)[0],
        "port": record[226],
    }


def shown(out):
    return dict(line.split("=", 1) for line in out.decode("utf-8").splitlines())


@unittest.skipUnless(DOORCTL, "DOORCTL_BIN is not set")
class DoorctlTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.file = os.path.join(self.dir, "Door.Ctl")

    def tearDown(self):
        self.tmp.cleanup()

    def read(self):
        with open(self.file, "rb") as f:
            return f.read()

    def write(self, data):
        with open(self.file, "wb") as f:
            f.write(data)

    def assertOnlyFile(self):
        # No temporary file is left beside the control file.
        self.assertEqual(sorted(os.listdir(self.dir)), ["Door.Ctl"])

    def test_init_writes_every_field(self):
        r = run("init", self.file, "--sysop=Jane Doe", "--bbs=The Quilted Byte", "--kind=door.sys",
                "--driver=fossil", "--locked-rate=38400", "--port=2", "--status-fg=14", "--status-bg=4",
                "--max-time=60")
        self.assertEqual(r.returncode, 0, r.stderr)
        data = self.read()
        self.assertEqual(len(data), RECORD)
        self.assertEqual(fields(data), {
            "sysop-first": b"Jane", "sysop-last": b"Doe", "bbs": b"The Quilted Byte", "kind": 11,
            "digi": 0, "fossil": 1, "locked-rate": 38400, "status-fg": 14, "status-bg": 4,
            "max-time": 60, "port": 2})
        self.assertEqual(data[:81], bytes(81))  # bytes no field names start as zero
        self.assertOnlyFile()

        r = run("show", self.file)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(shown(r.stdout), {
            "sysop-first": "Jane", "sysop-last": "Doe", "bbs": "The Quilted Byte", "kind": "door.sys",
            "driver": "fossil", "locked-rate": "38400", "port": "2", "status-fg": "14", "status-bg": "4",
            "max-time": "60"})

    def test_init_defaults_and_replacing(self):
        self.write(b"old contents that are no record")
        os.chmod(self.file, 0o640)
        # An existing file is left alone unless init is told to replace it.
        for options in ([], ["--port=2"], ["--sysop=Jane Doe", "--kind=door32.sys"]):
            with self.subTest(options=options):
                r = run("init", self.file, *options)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.decode(), "doorctl: %s: exists already and is left alone: "
                                 "change its fields with doorctl set, or give init --force to start "
                                 "it afresh\n" % os.path.realpath(self.file))
                self.assertEqual(self.read(), b"old contents that are no record")
        self.assertEqual(run("init", self.file, "--force").returncode, 0)
        f = fields(self.read())
        self.assertEqual((f["sysop-first"], f["bbs"], f["kind"], f["fossil"], f["digi"], f["locked-rate"]),
                         (b"", b"", 11, 0, 0, 0))
        self.assertEqual((f["status-fg"], f["status-bg"], f["max-time"], f["port"]), (15, 1, 999, 0))
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o640)  # the file's mode is kept
        self.assertOnlyFile()

    def test_sysop_names(self):
        cases = [
            (["--sysop=Mary Ann Smith"], b"Mary", b"Ann Smith"),
            (["--sysop=Prince"], b"Prince", b""),
            (["--sysop-first=Jo", "--sysop-last=van Dijk"], b"Jo", b"van Dijk"),
            (["--sysop=A B", "--sysop-last=C"], b"A", b"C"),  # later options win
            (["--sysop-first=Zo\u00eb"], b"Zo\x89", b""),       # stored in code page 437
        ]
        for options, first, last in cases:
            with self.subTest(options=options):
                self.assertEqual(run("init", self.file, "--force", *options).returncode, 0)
                f = fields(self.read())
                self.assertEqual((f["sysop-first"], f["sysop-last"]), (first, last))
        self.assertEqual(shown(run("show", self.file).stdout)["sysop-first"], "Zo\u00eb")

    def test_names_that_are_not_code_page_437_are_refused(self):
        # The glyphs of the control bytes are names' too: U+263A is 01h.
        self.assertEqual(run("init", self.file, "--sysop-first=\u263aJo").returncode, 0)
        self.assertEqual(fields(self.read())["sysop-first"], b"\x01Jo")
        cases = [
            (b"sysop-first=\xe0\x83\x87", "not valid UTF-8"),  # the overlong form of U+00C7
            (b"sysop-first=\xed\xb2\x80", "not valid UTF-8"),  # a surrogate
            (b"sysop-first=Zo\xc3", "not valid UTF-8"),          # cut short
            (b"sysop-first=\x80", "not valid UTF-8"),
            (b"sysop-first=\xe2\x82\xac", "U+20AC"),           # the euro sign
            (b"sysop-first=a\x01", "U+0001"),                  # a control character
        ]
        for option, message in cases:
            with self.subTest(option=option):
                done = run("set", self.file, option)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr.decode("utf-8", "replace"))
                self.assertEqual(fields(self.read())["sysop-first"], b"\x01Jo")

    def test_kinds_by_name_and_number(self):
        cases = [("maintenance", 0), ("local", 1), ("dorinfo-stepped", 3), ("pcboard-a", 4), ("chain.txt", 5),
                 ("pcboard-b-rip", 6), ("dorinfo", 7), ("info.bbs", 8), ("dorinfo1.def", 9),
                 ("pcboard.sys", 10), ("door.sys", 11), ("DOOR.SYS", 11), ("sfdoors.dat", 12),
                 ("jumper.dat", 13), ("tribbs.sys", 14), ("door32.sys", 15), ("0", 0), ("2", 2), ("15", 15),
                 ("255", 255)]
        for value, kind in cases:
            with self.subTest(kind=value):
                self.assertEqual(run("init", self.file, "--force", "--kind=" + value).returncode, 0)
                self.assertEqual(self.read()[214], kind)
        self.assertEqual(shown(run("show", self.file).stdout)["kind"], "255")

    def test_drivers(self):
        for driver, digi, fossil in [("internal", 0, 0), ("fossil", 0, 1), ("digi", 1, 0), ("FOSSIL", 0, 1)]:
            with self.subTest(driver=driver):
                self.assertEqual(run("init", self.file, "--force", "--driver=" + driver).returncode, 0)
                self.assertEqual((self.read()[215], self.read()[216]), (digi, fossil))
        # Both flags set: the door takes FOSSIL first, and show says so.
        data = bytearray(self.read())
        data[215] = data[216] = 1
        self.write(bytes(data))
        self.assertEqual(shown(run("show", self.file).stdout)["driver"], "fossil")

    def test_set_keeps_every_other_byte(self):
        rng = random.Random(5)
        original = bytes(rng.randrange(256) for _ in range(RECORD)) + b"second record and more"
        self.write(original)
        os.chmod(self.file, 0o600)
        r = run("set", self.file, "port=3", "max-time=45")
        self.assertEqual(r.returncode, 0, r.stderr)
        after = self.read()
        self.assertEqual(len(after), len(original))
        changed = [i for i in range(len(original)) if original[i] != after[i]]
        self.assertTrue(set(changed) <= {224, 225, 226}, changed)
        self.assertEqual(fields(after)["port"], 3)
        self.assertEqual(fields(after)["max-time"], 45)
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o600)
        self.assertOnlyFile()

        # A shorter name clears the rest of its own field and nothing else.
        self.assertEqual(run("set", self.file, "sysop-first=Al").returncode, 0)
        again = self.read()
        self.assertEqual(again[81:112], b"\x02Al" + bytes(28))
        self.assertEqual(again[:81], after[:81])
        self.assertEqual(again[112:], after[112:])

    def test_set_through_a_link_changes_the_file(self):
        self.assertEqual(run("init", self.file, "--port=1").returncode, 0)
        link = os.path.join(self.dir, "link.ctl")
        os.symlink("Door.Ctl", link)
        self.assertEqual(run("set", link, "port=4").returncode, 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(self.read()[226], 4)
        self.assertEqual(run("init", link, "--force", "--port=5").returncode, 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(self.read()[226], 5)

    def test_refusals_name_the_field_and_leave_the_file(self):
        self.assertEqual(run("init", self.file, "--sysop=Jane Doe", "--port=1").returncode, 0)
        before = self.read()
        cases = [
            ("port", "256"), ("port", "-1"), ("port", "two"), ("port", ""), ("port", "1.5"),
            ("status-fg", "256"), ("status-bg", "999"), ("max-time", "65536"), ("max-time", "-1"),
            ("locked-rate", "2147483648"), ("locked-rate", "38400bps"),
            ("kind", "256"), ("kind", "doors.sys"), ("kind", "-3"),
            ("driver", "uart"),
            ("sysop-first", "x" * 31), ("sysop-last", "y" * 31), ("bbs", "z" * 71),
            ("bbs", "\u20ac uro"), ("sysop", "A " + "b" * 31),
        ]
        for field, value in cases:
            with self.subTest(field=field, value=value):
                for argv in (["set", self.file, field + "=" + value],
                             ["init", self.file, "--" + field + "=" + value]):
                    r = run(*argv)
                    self.assertEqual(r.returncode, 2, argv)
                    self.assertIn(field, r.stderr.decode())
                    self.assertEqual(self.read(), before)
                    self.assertOnlyFile()
        # A refused assignment anywhere in the list changes nothing at all.
        self.assertEqual(run("set", self.file, "port=5", "port=500").returncode, 2)
        self.assertEqual(self.read(), before)

    def test_boundaries_that_fit(self):
        cases = [("port", "255", 226, 255), ("status-fg", "31", 222, 31), ("status-bg", "0", 223, 0),
                 ("sysop-first", "x" * 30, 81, 30), ("bbs", "z" * 70, 143, 70)]
        for field, value, at, byte in cases:
            with self.subTest(field=field):
                self.assertEqual(run("init", self.file, "--force", "--%s=%s" % (field, value)).returncode, 0)
                self.assertEqual(self.read()[at], byte)
        for rate in ("-2147483648", "2147483647", "0"):
            self.assertEqual(run("set", self.file, "locked-rate=" + rate).returncode, 0)
            self.assertEqual(fields(self.read())["locked-rate"], int(rate))

    def test_command_errors(self):
        self.write(bytes(RECORD))
        cases = [
            (["set", self.file], 2),
            (["set", self.file, "nosuchfield=1"], 2),
            (["set", self.file, "port"], 2),
            (["frobnicate", self.file], 2),
            ([], 2),
            (["init"], 2),
            (["init", self.file, "port=3"], 2),
            (["show"], 2),
            (["show", os.path.join(self.dir, "missing.ctl")], 1),
            (["set", os.path.join(self.dir, "missing.ctl"), "port=1"], 1),
            (["show", self.dir], 1),
            (["show", "/dev/zero"], 1),
            (["set", "/dev/null", "port=1"], 1),
            (["init", self.dir], 1),
        ]
        for argv, code in cases:
            with self.subTest(argv=argv):
                r = run(*argv)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertTrue(r.stderr.startswith(b"doorctl: "), r.stderr)
        self.assertEqual(self.read(), bytes(RECORD))

    def test_short_file_is_refused(self):
        self.write(bytes(100))
        for argv in (["show", self.file], ["set", self.file, "port=1"]):
            r = run(*argv)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"100 bytes", r.stderr)
        self.assertEqual(self.read(), bytes(100))

    def test_unwritable_directory_leaves_the_file(self):
        if os.geteuid() == 0:
            self.skipTest("root writes into any directory")
        self.assertEqual(run("init", self.file).returncode, 0)
        before = self.read()
        os.chmod(self.dir, 0o555)
        try:
            r = run("set", self.file, "port=9")
            self.assertEqual(r.returncode, 1)
        finally:
            os.chmod(self.dir, 0o755)
        self.assertEqual(self.read(), before)
        self.assertOnlyFile()

    def test_replacing_keeps_owner_group_and_mode(self):
        # The guide has the sysop give the door directory to the BBS's user;
        # doorctl run as root afterwards must not make Door.Ctl root's.
        if os.geteuid() != 0:
            self.skipTest("only root can give a file to another user")
        self.assertEqual(run("init", self.file, "--port=1").returncode, 0)
        cases = [(1234, 5678, 0o640), (4321, 0, 0o604), (0, 1234, 0o660)]
        for uid, gid, mode in cases:
            with self.subTest(uid=uid, gid=gid, mode=oct(mode)):
                os.chown(self.file, uid, gid)
                os.chmod(self.file, mode)
                for argv in (["set", self.file, "port=2"], ["init", self.file, "--force", "--port=3"]):
                    r = run(*argv)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    st = os.stat(self.file)
                    self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)),
                                     (uid, gid, mode), argv)
                    self.assertOnlyFile()
                self.assertEqual(self.read()[226], 3)

    def test_an_owner_that_cannot_be_kept_leaves_the_file(self):
        # Another user may write in the directory but cannot hand a new file
        # to the old one's owner: the file is left as it is, and doorctl says
        # why.
        if os.geteuid() != 0:
            self.skipTest("needs root to run doorctl as another user")
        self.assertEqual(run("init", self.file, "--port=1").returncode, 0)
        os.chmod(self.file, 0o666)
        os.chmod(self.dir, 0o777)
        before = self.read()

        def as_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        r = subprocess.run([DOORCTL, "set", self.file, "port=9"], capture_output=True, timeout=20,
                           preexec_fn=as_nobody)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"owner 0:0", r.stderr)
        self.assertIn(b"left unchanged", r.stderr)
        self.assertEqual(self.read(), before)
        self.assertEqual(os.stat(self.file).st_uid, 0)
        self.assertOnlyFile()

    def test_a_text_file_is_no_control_record(self):
        # A drop file or the tagline file named by mistake: show and set
        # refuse it as they refuse a short file, and set leaves it whole.
        door_sys = b"".join(b"%d\r\n" % n for n in range(100))
        taglines = b"A tagline of the door's own, long enough to fill a record.\n" * 8
        cases = [("DOOR.SYS with CR LF", door_sys),
                 ("taglines with LF", taglines),
                 ("tabs and an end-of-file mark", b"word\tword\r\n" * 30 + b"\x1a")]
        for name, data in cases:
            with self.subTest(name):
                self.write(data)
                for argv in (["show", self.file], ["set", self.file, "port=1"]):
                    r = run(*argv)
                    self.assertEqual(r.returncode, 1, argv)
                    self.assertIn(b"not a control record", r.stderr)
                    self.assertEqual(r.stdout, b"")
                self.assertEqual(self.read(), data)
                self.assertOnlyFile()
        # A record whose names and numbers all happen to be printable is
        # still a record when no line end is among them.
        self.write(b"x" * RECORD)
        self.assertEqual(run("set", self.file, "port=1").returncode, 0)

    def test_version(self):
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^doorctl \d+\.\d+\.\d+\n$")

    def test_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        text = r.stdout.decode()
        for name in ("init", "show", "set", "sysop", "sysop-first", "sysop-last", "bbs", "kind", "driver",
                     "locked-rate", "port", "status-fg", "status-bg", "max-time", "door32.sys", "--force"):
            self.assertIn(name, text)


if __name__ == "__main__":
    unittest.main()
