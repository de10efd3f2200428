"""The caller's character set: code page 437 by default, as the terminals of
DOS-era BBS callers expect, or UTF-8 with --charset=utf8 for a caller in a
modern terminal. Either way the caller's terminal, decoding as it does,
shows the title screen's frame and block glyphs as the file draws them."""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402


class CallerCharset(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        with open(self.directory.join("Prompts", "Quilbo.ans"), "rb") as f:
            self.title = f.read().split(b"\x1a")[0]  # the drawing, without its SAUCE record

    def session(self, args, terminal, key, door32=False):
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            if door32:  # the line a BBS hands over in DOOR32.SYS
                self.directory.control("door32.sys")
                self.directory.write("DOOR32.SYS", e2e.door32_sys(1, theirs.fileno()))
                door = self.door(args + ["/N1"], pass_fds=(theirs.fileno(),))
            else:
                door = self.door(args + ["--line=stdio", "/N1"], stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours, charset=terminal)
        session = super().session(caller, door)
        session.see_tagline()
        title = e2e.title_rows(self.directory)
        self.assertEqual(caller.rows()[:len(title)], title)
        session.see_prompt()
        session.leave(key)
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        session.check_log()
        return caller.raw

    def test_code_page_437_passes_bytes_as_they_are(self):
        raw = self.session([], "cp437", b"x")
        self.assertIn(self.title, raw)

    def test_utf8_caller(self):
        for door32 in (False, True):
            with self.subTest(door32=door32):
                # The caller's key is a UTF-8 letter, which the door takes as one key.
                raw = self.session(["--charset=utf8"], "utf-8", "\u00e9".encode("utf-8"), door32)
                raw.decode("utf-8")  # nothing but whole UTF-8 sequences
                self.assertIn(self.title.decode("cp437").encode("utf-8"), raw)
                os.remove(self.directory.join("DoOR.LOG"))


BOM = b"\xef\xbb\xbf"

# Tagline files as editors save them: (what, the file's bytes, the tagline
# the caller's terminal shows). One line each, so that line is the one
# typed out.
TAGLINE_FILES = [
    ("UTF-8 from nano, LF", "Caf\u00e9 au lait (100%)\n".encode("utf-8"), "Caf\u00e9 au lait (100%)"),
    ("UTF-8 with a byte-order mark, CR LF",
     BOM + "Na\u00efve \u2592 \u00bd Pi = \u03c0!\r\n".encode("utf-8"),
     "Na\u00efve \u2592 \u00bd Pi = \u03c0!"),
    ("characters code page 437 lacks", "\u20ac5 \u2603 ok\n".encode("utf-8"), "?5 ? ok"),
    ("a byte-order mark before plain ASCII", BOM + b"Plain words\n", "Plain words"),
    ("code page 437 bytes", "Caf\u00e9 \u2592".encode("cp437") + b"\r\n", "Caf\u00e9 \u2592"),
    # UTF-8 but for one stray byte: the file is code page 437 throughout.
    ("not quite UTF-8", "Caf\u00e9 ".encode("utf-8") + b"\x82\r\n",
     "Caf\u00e9 ".encode("utf-8").decode("cp437") + "\u00e9"),
]


class SysopTextFiles(e2e.DoorTest):
    """A sysop's TAGLINES.TAG is UTF-8 when a Linux editor saved it: the door
    reads it as the code page 437 it stands for. Display files keep their
    bytes, but a leading byte-order mark is never shown."""

    def play(self, args, terminal, directory=None):
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door(args + ["--line=stdio", "/N1"], directory=directory,
                             stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours, charset=terminal)
        return caller, door, self.session(caller, door, directory=directory)

    def test_tagline_files_to_each_caller(self):
        callers = {"cp437": [], "utf-8": ["--charset=utf8"]}
        cases = [(what, terminal) for what, _, _ in TAGLINE_FILES for terminal in callers]
        files = {what: (data, shown) for what, data, shown in TAGLINE_FILES}

        def run_case(case):
            what, terminal = case
            data, shown = files[what]
            directory = e2e.DoorDirectory()
            self.addCleanup(directory.remove)
            directory.control("door.sys")
            directory.write("DOOR.SYS", e2e.door_sys())
            directory.write("TAGLINES.TAG", data)
            caller, door, session = self.play(callers[terminal], terminal, directory)
            caller.wait_for(lambda c: c.row(e2e.TAGLINE_ROW) == e2e.centred(shown),
                            "the tagline %r" % shown)
            session.see_prompt()
            session.leave()
            caller.read_to_end()
            self.assertEqual(door.wait(), 0, door.stderr())
            self.assertNotIn(BOM, caller.raw)
            if terminal == "utf-8":
                caller.raw.decode("utf-8")  # nothing but whole UTF-8 sequences
            session.check_log()

        results = e2e.run_table(cases, run_case)
        for case in cases:
            with self.subTest(file=case[0], caller=case[1]):
                if results[case] is not None:
                    raise results[case]

    def test_display_files_never_show_a_byte_order_mark(self):
        self.directory.control("door.sys")
        self.directory.write("DOOR.SYS", e2e.door_sys())
        title_path = self.directory.join("Prompts", "Quilbo.ans")
        title_rows = e2e.title_rows(self.directory)
        with open(title_path, "rb") as f:
            title = f.read()
        with open(title_path, "wb") as f:
            f.write(BOM + title)
        for n in range(1, 11):
            path = self.directory.join("Prompts", "Enter%d.ANS" % n)
            with open(path, "rb") as f:
                frames = f.read()
            with open(path, "wb") as f:
                f.write(BOM + frames)
        caller, door, session = self.play([], "cp437")
        session.see_tagline()
        self.assertEqual(caller.rows()[:len(title_rows)], title_rows)
        session.see_prompt()
        session.leave()
        caller.read_to_end()
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertNotIn(BOM, caller.raw)
        # The rest of the title's bytes go out as they are.
        self.assertIn(title.split(b"\x1a")[0], caller.raw)


if __name__ == "__main__":
    unittest.main(verbosity=2)
