"""The Synchronet and ENiGMA½ recipes of docs/bbs-setup.md, run as those
BBSes run a door: the command line is taken from the guide itself and
expanded the BBS's way, the drop file is written as the BBS writes it, and
the caller's line and the door's own terminal are what the BBS gives it.

Synchronet: the SCFG settings block's command line, split at blanks with no
quoting, %# the node number, %N the node directory, %H the socket; a native
program gets a bare-LF DOOR.SYS (GAP original, 31 lines, or GAP extended,
52 lines) in the node directory; on standard I/O it ends a door with SIGHUP.

ENiGMA½: the menu entry's cmd and args, {node}, {dropFileDir} and {srvPort}
filled in; the door runs on a pseudo-terminal of its own in both io modes;
with io: socket the BBS listens on the session's port and writes DOOR32.SYS
with the handle -1.
"""
import os
import re
import signal
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

GUIDE = os.path.join(e2e.SOURCE_DIR, "docs", "bbs-setup.md")
NODE = 3


def guide_blocks():
    """The indented code blocks of the guide, as texts."""
    with open(GUIDE, encoding="utf-8") as f:
        blocks = re.findall(r"(?m)((?:^    .*\n|^\n)+)", f.read())
    return ["\n".join(line[4:] for line in b.strip("\n").split("\n")) + "\n" for b in blocks]


def guide_block(*markers):
    for block in guide_blocks():
        if all(marker in block for marker in markers):
            return block
    raise AssertionError("the guide has no code block with %r" % (markers,))


def scfg_settings(io_method):
    """The Synchronet settings block of the guide for an I/O method, as a
    dictionary of setting to value."""
    block = guide_block("I/O Method                  " + io_method)
    return dict(re.match(r"(.+?)\s{2,}(.+)$", line).groups() for line in block.splitlines() if line)


def gap_door_sys(lines):
    """DOOR.SYS as Synchronet writes it for a native program: bare LF, 31
    lines (GAP original) or 52 (GAP extended); a remote caller on COM1."""
    first = e2e.door_sys().decode("cp437").split("\r\n")[:20]
    return ("\n".join(first + ["0"] * (lines - 20)) + "\n").encode("cp437")


class BbsRecipe(e2e.DoorTest):
    def setUp(self):
        super().setUp()
        self.node_dir = os.path.join(self.directory.root, "node%d" % NODE)
        os.mkdir(self.node_dir)

    def start(self, argv, **popen):
        """The door started with exactly the command line the BBS gives it,
        in the environment the BBS has."""
        return self.door(argv[1:], program=argv[0], screen=False, environ=os.environ, **popen)

    def pty_pair(self):
        master, slave = e2e.open_pty()
        self.keep(master)
        self.keep(slave)
        return master, slave


class Synchronet(BbsRecipe):
    def command_line(self, io_method, socket_number=None):
        settings = scfg_settings(io_method)
        self.assertEqual(settings["Native Executable"], "Yes")
        self.assertEqual(settings["Place Drop File In"], "Node Directory")
        self.assertEqual(settings["Multiple Concurrent Users"], "Yes")
        self.assertEqual(settings["Start-up Directory"], "/srv/doors/quilbo")
        line = settings["Command Line"]
        self.assertNotIn("--telnet", line)
        self.assertNotIn("--charset", line)
        line = line.replace("%#", str(NODE)).replace("%N", self.node_dir + "/")
        if socket_number is not None:
            line = line.replace("%H", str(socket_number))
        argv = line.split(" ")  # at blanks, no quoting, as Synchronet splits it
        self.assertEqual(argv[0], "/usr/local/bin/quilbo")
        return [e2e.QUILBO] + argv[1:]

    def write_drop_file(self, lines):
        with open(os.path.join(self.node_dir, "DOOR.SYS"), "wb") as f:
            f.write(gap_door_sys(lines))

    def test_standard_io_with_either_gap_door_sys_on_a_socket_and_on_a_pty(self):
        self.directory.control("door.sys")
        for lines in (31, 52):
            for line_kind in ("socket pair", "pseudo-terminal"):
                with self.subTest(lines=lines, line=line_kind):
                    self.write_drop_file(lines)
                    if line_kind == "socket pair":
                        ours, theirs = socket.socketpair()
                        self.keep(ours)
                        with theirs:
                            door = self.start(self.command_line("Standard"), stdin=theirs,
                                              stdout=theirs)
                    else:
                        ours, theirs = self.pty_pair()
                        door = self.start(self.command_line("Standard"), stdin=theirs,
                                          stdout=theirs)
                        os.close(theirs)
                    caller = e2e.CallerScreen(ours)
                    sessions = self.directory.log().count(e2e.CALLER + " Exited The Door At ")
                    session = self.session(caller, door)
                    session.see_tagline()
                    session.see_prompt()
                    session.leave()
                    self.assertEqual(door.wait(), 0, door.stderr())
                    session.check_log(sessions + 1)

    def test_socket_io_with_the_socket_number(self):
        self.directory.control("door.sys")
        self.write_drop_file(31)
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.start(self.command_line("Socket", theirs.fileno()),
                              pass_fds=(theirs.fileno(),))
        self.session(e2e.CallerScreen(ours), door).check()

    def test_a_hang_up_ends_the_door_at_sighup(self):
        # Synchronet ends a door on standard I/O with SIGHUP and follows it
        # with SIGTERM only 5 seconds later: the door must be gone by then,
        # through its normal exit, the log closing the session.
        self.directory.control("door.sys")
        self.write_drop_file(31)
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.start(self.command_line("Standard"), stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours)
        self.session(caller, door).see_tagline()
        hung_up = time.monotonic()
        door.process.send_signal(signal.SIGHUP)
        self.assertEqual(door.wait(5), 0, door.stderr())
        self.assertLess(time.monotonic() - hung_up, 5)
        log = self.directory.log()
        self.assertIn(e2e.CALLER + " Entered The Door At ", log)
        self.assertGreaterEqual(log.count(e2e.CALLER), 2, log)


class Enigma(BbsRecipe):
    def menu_entry(self, io):
        """cmd, args and cwd of the guide's abracadabra entry for io."""
        block = guide_block("module: abracadabra", "io: " + io)
        cmd = re.search(r"(?m)^\s*cmd: (\S+)$", block).group(1)
        cwd = re.search(r"(?m)^\s*cwd: (\S+)$", block).group(1)
        args = re.findall(r'"([^"]*)"', re.search(r"args: \[(.*?)\]", block, re.S).group(1))
        name = re.match(r"(\w+): \{", block).group(1)
        # The doors menu leads to the entry through its submit list.
        with open(GUIDE, encoding="utf-8") as f:
            self.assertIn("action: @menu:" + name, f.read())
        self.assertEqual((cmd, cwd), ("/usr/local/bin/quilbo", "/srv/doors/quilbo"))
        for arg in args:
            self.assertNotIn("--telnet", arg)
            self.assertNotIn("--charset", arg)
        return block, args

    def expand(self, args, port=None):
        values = {"{node}": str(NODE), "{dropFileDir}": self.node_dir}
        if port is not None:
            values["{srvPort}"] = str(port)
        out = []
        for arg in args:
            for key, value in values.items():
                arg = arg.replace(key, value)
            self.assertNotIn("{", arg)
            out.append(arg)
        return [e2e.QUILBO] + out

    def test_socket_io_door32_sys_with_handle_minus_one(self):
        block, args = self.menu_entry("socket")
        self.assertIn("dropFileType: DOOR32", block)
        self.directory.control("door32.sys")
        # The connection type as a telnet line, and as local, as some BBSes
        # write it for every door: --line says where the caller is.
        for comm_type in (2, 0):
            with self.subTest(comm_type=comm_type):
                with open(os.path.join(self.node_dir, "DOOR32.SYS"), "wb") as f:
                    f.write(e2e.door32_sys(comm_type, -1))
                listener = self.keep(socket.socket())
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                listener.settimeout(20)
                master, slave = self.pty_pair()
                door = self.start(self.expand(args, listener.getsockname()[1]), stdin=slave,
                                  stdout=slave, stderr=slave, start_new_session=True)
                os.close(slave)
                connection, _ = listener.accept()
                self.keep(connection)
                sessions = self.directory.log().count(e2e.CALLER + " Exited The Door At ")
                session = self.session(e2e.CallerScreen(connection), door)
                session.see_tagline()
                session.see_prompt()
                session.leave()
                self.assertEqual(door.wait(), 0, door.stderr())
                session.check_log(sessions + 1)
                # The BBS's own terminal never gets the door's screens, nor
                # a report: nothing went wrong.
                terminal = e2e.CallerScreen(master)
                terminal.pump(0.2)
                self.assertEqual(terminal.raw, b"")

    def test_stdio_io_on_the_pseudo_terminal(self):
        block, args = self.menu_entry("stdio")
        self.assertIn("dropFileType: DOOR\n", block)
        self.directory.control("door.sys")
        with open(os.path.join(self.node_dir, "DOOR.SYS"), "wb") as f:
            f.write(e2e.door_sys())
        master, slave = self.pty_pair()
        door = self.start(self.expand(args), stdin=slave, stdout=slave, stderr=slave,
                          start_new_session=True)
        os.close(slave)
        self.session(e2e.CallerScreen(master), door).check()


if __name__ == "__main__":
    unittest.main(verbosity=2)
