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


if __name__ == "__main__":
    unittest.main(verbosity=2)
