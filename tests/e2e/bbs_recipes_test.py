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

WWIV: the chain's command line, %N the node and %I its temporary
directory, run by bash -c in the BBS's own directory on a pseudo-terminal
the BBS made, with door32.sys of connection type 0.

Envy: the guide's script run directly with the node number as its one
argument, in Envy's run directory, on a pseudo-terminal Envy made, with
lower-case CR LF drop files in temp/<node>/ and a door32.sys of type 0
whose handle is Envy's own socket.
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
    """DOOR.SYS as Synchronet writes it for a native program: bare LF, the
    31 lines of GAP original and 21 empty ones, or the 52 of GAP extended;
    a remote caller on COM1."""
    first = e2e.door_sys().decode("cp437").split("\r\n")[:20]
    rest = ["0"] * (lines - 20) + [""] * (52 - lines)
    return ("\n".join(first + rest) + "\n").encode("cp437")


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

    def test_a_quoted_path_with_a_blank_goes_through_the_shell(self):
        # The guide's quoted command line: Synchronet hands a line with a "
        # in it to /bin/sh -c.
        with open(GUIDE, encoding="utf-8") as f:
            text = " ".join(f.read().split())
        line = re.search(r'`("/opt/bbs doors/quilbo" [^`]*)`', text).group(1)
        programs = os.path.join(self.directory.root, "bbs doors")
        os.mkdir(programs)
        os.symlink(e2e.QUILBO, os.path.join(programs, "quilbo"))
        node_dir = os.path.join(self.directory.root, "node %d" % NODE)
        os.mkdir(node_dir)
        line = (line.replace("/opt/bbs doors", programs).replace("%#", str(NODE))
                .replace("%N", node_dir + "/"))
        self.directory.control("door.sys")
        with open(os.path.join(node_dir, "DOOR.SYS"), "wb") as f:
            f.write(gap_door_sys(31))
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.start(["/bin/sh", "-c", line], stdin=theirs, stdout=theirs)
        self.session(e2e.CallerScreen(ours), door).check()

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


class Wwiv(BbsRecipe):
    def test_stdio_chain_on_the_bbs_terminal(self):
        command = guide_block("/N%N /P%I").strip()
        self.assertTrue(command.startswith("cd /srv/doors/quilbo && /usr/local/bin/quilbo "), command)
        command = (command.replace("/srv/doors/quilbo", self.directory.path)
                   .replace("/usr/local/bin/quilbo", e2e.QUILBO)
                   .replace("%N", str(NODE)).replace("%I", self.node_dir))
        self.directory.control("door32.sys")
        with open(os.path.join(self.node_dir, "door32.sys"), "wb") as f:
            f.write(e2e.door32_sys(0, -1))
        bbs_root = os.path.join(self.directory.root, "wwiv")
        os.mkdir(bbs_root)
        master, slave = self.pty_pair()
        door = self.door(["-c", command], program="/bin/bash", screen=False, environ=os.environ,
                         controlling_tty=True, cwd=bbs_root, stdin=slave, stdout=slave,
                         stderr=slave)
        os.close(slave)
        caller = e2e.CallerScreen(master)
        self.session(caller, door).check()
        self.assertNotIn(b"quilbo:", caller.raw)


class Envy(BbsRecipe):
    def setUp(self):
        super().setUp()
        self.run_dir = os.path.join(self.directory.root, "envy")
        drop = os.path.join(self.run_dir, "temp", str(NODE))
        os.makedirs(drop)
        script = guide_block("the script Envy runs").replace("/srv/doors/quilbo", self.directory.path)
        self.assertIn("exec quilbo ", script)
        self.script = os.path.join(self.run_dir, "quilbo.sh")
        with open(self.script, "w") as f:
            f.write(script.replace("exec quilbo ", "exec %s " % e2e.QUILBO))
        os.chmod(self.script, 0o755)
        self.directory.control("door32.sys")
        # Envy's own socket to the caller, which it keeps reading itself.
        self.bbs_side, self.envy_socket = socket.socketpair()
        self.keep(self.bbs_side)
        self.keep(self.envy_socket)
        with open(os.path.join(drop, "door32.sys"), "wb") as f:
            f.write(e2e.door32_sys(0, self.envy_socket.fileno()))

    def start(self, keep_master=True):
        """The script run as Envy runs it: no shell, the node as its one
        argument, on a pseudo-terminal that is its controlling terminal."""
        master, slave = e2e.open_pty()
        if keep_master:
            self.keep(master)
        door = self.door([str(NODE)], program=self.script, screen=False, environ=os.environ,
                         controlling_tty=True, cwd=self.run_dir, stdin=slave, stdout=slave,
                         stderr=slave, pass_fds=(self.envy_socket.fileno(),))
        os.close(slave)
        return door, e2e.CallerScreen(master)

    def assert_socket_left_alone(self):
        self.bbs_side.setblocking(False)
        try:
            self.assertEqual(self.bbs_side.recv(4096), b"", "the door wrote to Envy's socket")
        except BlockingIOError:
            pass

    def test_the_script_with_no_host_options(self):
        door, caller = self.start()
        self.session(caller, door).check()
        self.assertNotIn(b"quilbo:", caller.raw)
        self.assert_socket_left_alone()

    def test_a_hang_up_closes_the_terminal(self):
        door, caller = self.start(keep_master=False)
        self.session(caller, door).see_tagline()
        os.close(caller.line)  # Envy closes the pty: the door gets SIGHUP
        self.assertEqual(door.wait(10), 0, door.stderr())
        self.assertTrue(self.directory.log().rstrip().endswith(
            "User %s Dropped Carrier" % e2e.CALLER), self.directory.log()[-200:])
        self.assert_socket_left_alone()


if __name__ == "__main__":
    unittest.main(verbosity=2)
