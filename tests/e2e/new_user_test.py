"""A new user's first door, following only the README: install, make the
door's directory from the installed sample, configure it with the installed
doorctl, run it as a BBS's DOOR.SYS door over standard I/O, then on a telnet
port with a guest DOOR.SYS and Debian's telnet as the caller.

The commands are the README's own code blocks, with its paths replaced by
the test's scratch ones; `make install` is the Makefile's `cmake --install`
of the build under test."""
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

README = os.path.join(e2e.SOURCE_DIR, "README.md")


def readme_blocks():
    """The README's indented code blocks, each as a list of lines."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"(?m)((?:^    .*\n)+)", text)
    return [[line[4:] for line in block.rstrip("\n").split("\n")] for block in blocks], text


def block_with(blocks, marker):
    for block in blocks:
        if any(marker in line for line in block):
            return block
    raise AssertionError("the README has no code block with " + marker)


def shell_lines(block):
    """A block's lines as one shell script, continued lines joined."""
    return "\n".join(block).replace("\\\n", " ")


class NewUser(e2e.DoorTest):
    tools = ("telnet",)

    def setUp(self):
        super().setUp()
        build = os.path.dirname(e2e.QUILBO)
        if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
            self.skipTest("no CMake build directory beside " + e2e.QUILBO)
        self.scratch = tempfile.mkdtemp(prefix="quilbo-new-user-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.prefix = os.path.join(self.scratch, "usr-local")
        self.home_door = os.path.join(self.scratch, "home", "doors", "quilbo")
        self.port = e2e.free_port()
        self.blocks, self.text = readme_blocks()

        # make install, as the Makefile does it, of the build under test.
        install = block_with(self.blocks, "make install")
        self.assertTrue(any(re.match(r"(sudo )?make install\b", line) for line in install), install)
        result = subprocess.run(["cmake", "--install", build, "--prefix", self.prefix],
                                capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for name in ("bin/quilbo", "bin/doorctl", "share/quilbo/demo/TAGLINES.TAG"):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, name)), name)

    def localised(self, text):
        """A README command with its paths and port replaced by the test's."""
        return (text.replace("/usr/local", self.prefix)
                .replace("~/doors/quilbo", self.home_door)
                .replace("/srv/bbs/node1", os.path.join(self.scratch, "node1"))
                .replace("2323", str(self.port)))

    def shell(self, script, cwd):
        env = dict(os.environ, PATH=os.path.join(self.prefix, "bin") + os.pathsep + os.environ["PATH"])
        result = subprocess.run(["sh", "-e", "-c", self.localised(script)], cwd=cwd, env=env,
                                capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, script + "\n" + result.stdout + result.stderr)

    def door_command(self, line):
        """The README's quilbo command as arguments for the installed program."""
        words = shlex.split(self.localised(line))
        self.assertEqual(words[0], "quilbo")
        return words[1:]

    def test_first_door_from_the_readme(self):
        # The door's directory, made and configured as the README says.
        self.shell(shell_lines(block_with(self.blocks, "cp -r")), self.scratch)
        directory = e2e.DoorDirectory(existing=self.home_door)
        program = os.path.join(self.prefix, "bin", "quilbo")

        # 1. A BBS's DOOR.SYS door over standard I/O: the test is the BBS.
        stdio = block_with(self.blocks, "quilbo --line=stdio")
        node = os.path.join(self.scratch, "node1")
        os.makedirs(node)
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(e2e.door_sys(name="Nora Newcomer"))
        ours, theirs = socket.socketpair()
        self.keep(ours)
        with theirs:
            door = self.door(self.door_command(stdio[0]), directory=directory, program=program,
                             stdin=theirs, stdout=theirs)
        caller = e2e.CallerScreen(ours)
        self.session(caller, door, directory=directory, bbs="The Quilted Byte",
                     name="Nora Newcomer").check()

        # 2. A guest DOOR.SYS and one telnet caller on a port, with the
        # client the README names.
        guest = block_with(self.blocks, "printf '%s\\r\\n' COM1:")
        start = [line for line in guest if line.startswith("quilbo ")]
        self.assertEqual(len(start), 1, guest)
        self.shell(shell_lines([line for line in guest if not line.startswith("quilbo ")]),
                   self.home_door)
        door = self.door(self.door_command(start[0]), directory=directory, program=program)
        e2e.wait_until(lambda: e2e.listening(self.port) or not door.running(), "the door to listen")
        client = re.search(r"`telnet (\S+) 2323`", self.text)
        self.assertIsNotNone(client, "the README names the telnet command")
        # The quick try is for the terminal a Linux user has, which is UTF-8.
        self.assertIn("--charset=utf8", start[0])
        caller = e2e.CallerScreen(self.telnet_client(client.group(1), self.port), charset="utf-8")
        session = self.session(caller, door, directory=directory, bbs="The Quilted Byte")
        session.see_tagline()
        title = e2e.title_rows(directory)
        self.assertEqual(caller.rows()[:len(title)], title)
        session.see_prompt()
        session.leave("x")
        self.assertEqual(door.wait(), 0, door.stderr())
        log = directory.log()
        self.assertIn("Guest Caller Exited The Door At ", log)
        self.assertIn("Nora Newcomer Exited The Door At ", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
