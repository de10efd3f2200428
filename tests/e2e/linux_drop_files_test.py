#!/usr/bin/env python3
"""Drop files as BBSes on Linux write them, through the real program.

A BBS that runs the door as a native Linux program writes its drop files
with bare LF line ends, and some write the numbers their own way: a bare
DORINFO rate ("57600"), CHAIN.TXT seconds without a fraction ("2700"). For
each text drop file the door reads, a caller on a socket pair (the door's
standard input and output, no host options) gets the whole show, and the
log names the caller: the file was read line by line, as a remote session
with time left.
"""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

FIRST, LAST = e2e.CALLER.split()


def numbered(count, given):
    """count lines, each empty unless given as {line number: text}."""
    return [given.get(n, "") for n in range(1, count + 1)]


# (control file kind, file name, lines), each a remote caller on port 1 with
# 45 minutes left and ANSI.
DROP_FILES = [
    ("door.sys", "DOOR.SYS",
     numbered(31, {1: "COM1:", 2: "38400", 5: "38400", 10: e2e.CALLER, 15: "10",
                   18: "2700", 19: "45", 20: "GR"})),
    ("door32.sys", "DOOR32.SYS",
     # Connection type 2 on handle 0: the socket the door has as standard input.
     ["2", "0", "38400", "Linux BBS", "1", e2e.CALLER, "guest", "10", "45", "1", "1"]),
    ("dorinfo1.def", "DORINFO1.DEF",
     [e2e.BBS_NAME, "JANE", "DOE", "COM1", "57600", "0", FIRST, LAST, "Anytown", "1", "10", "45"]),
    ("chain.txt", "CHAIN.TXT",
     numbered(31, {1: "1", 2: e2e.CALLER, 3: e2e.CALLER, 11: "10", 14: "1", 15: "1", 16: "2700",
                   20: "38400", 21: "1", 22: e2e.BBS_NAME, 23: e2e.SYSOP})),
    ("sfdoors.dat", "SFDOORS.DAT",
     numbered(20, {1: "1", 2: e2e.CALLER, 4: FIRST, 5: "38400", 6: "1", 7: "45", 10: "TRUE",
                   11: "10"})),
    ("jumper.dat", "JUMPER.DAT",
     numbered(16, {5: FIRST, 6: LAST, 8: "45", 9: "1", 10: "38400", 15: "FALSE", 16: "TRUE"})),
    ("tribbs.sys", "TRIBBS.SYS",
     numbered(14, {1: "1", 2: e2e.CALLER, 4: "10", 6: "Y", 7: "45", 11: "1", 12: "1",
                   13: "38400", 14: "38400"})),
    ("info.bbs", "INFO.BBS",
     [e2e.CALLER, "38400", "1", "10", "FALSE", "x", "45", "TRUE"]),
]


class LinuxDropFiles(e2e.DoorTest):
    def test_each_text_drop_file_with_bare_lf_line_ends(self):
        for kind, name, lines in DROP_FILES:
            with self.subTest(kind=kind):
                directory = e2e.DoorDirectory()
                self.addCleanup(directory.remove)
                directory.control(kind)
                directory.write(name, ("\n".join(lines) + "\n").encode("cp437"))
                ours, theirs = socket.socketpair()
                self.keep(ours)
                with theirs:
                    door = self.door(["/N1"], directory=directory, stdin=theirs, stdout=theirs)
                caller = e2e.CallerScreen(ours)
                self.session(caller, door, directory=directory).check()

    def test_dorinfo_names_bbses_write(self):
        """The file by the node is missing and the node's drop directory
        holds one DORINFO file: that one is read, and the log says so."""
        lines = [e2e.BBS_NAME, "JANE", "DOE", "COM1", "38400 BAUD,N,8,1", "0", FIRST, LAST,
                 "Anytown", "1", "10", "45"]
        cases = [  # (BBS, node, the name it writes, the name the door looks for)
            ("ENiGMA node 10", 10, "DORINFO0.DEF", "DORINFOA.DEF"),
            ("ENiGMA node 11", 11, "DORINFOa.DEF", "DORINFOB.DEF"),
            ("Envy or WWIV node 4", 4, "dorinfo1.def", "DORINFO4.DEF"),
        ]
        for bbs, node, written, looked_for in cases:
            with self.subTest(bbs=bbs):
                directory = e2e.DoorDirectory()
                self.addCleanup(directory.remove)
                directory.control("dorinfo")
                drop = directory.join("drop", "node%d" % node)
                directory.write(os.path.join("drop", "node%d" % node, written),
                                ("\r\n".join(lines) + "\r\n").encode("cp437"))
                ours, theirs = socket.socketpair()
                self.keep(ours)
                with theirs:
                    door = self.door(["/N%d" % node, "/P" + drop], directory=directory,
                                     stdin=theirs, stdout=theirs)
                caller = e2e.CallerScreen(ours)
                self.session(caller, door, directory=directory).check()
                self.assertIn("%s is not there: read %s, the one DORINFO file of the drop directory"
                              % (looked_for, os.path.join(drop, written)), directory.log())
                self.assertNotIn("DORINFO", door.stderr())

    def test_dorinfo_of_another_node_is_not_guessed(self):
        """Two DORINFO files and neither by the node: the door reads
        neither and names the file it looked for."""
        directory = self.directory
        directory.control("dorinfo")
        for name in ("DORINFO1.DEF", "DORINFO3.DEF"):
            directory.write(os.path.join("drop", name), b"x\r\n")
        door = self.door(["/N2", "/P" + directory.join("drop")], line="none")
        self.assertEqual(door.wait(), 0, door.stderr())
        self.assertIn("Can't open DORINFO2.DEF (tried %s: No such file or directory)"
                      % directory.join("drop", "DORINFO2.DEF"), door.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
