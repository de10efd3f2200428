#!/usr/bin/env python3
"""A caller on a socket the BBS hands over in DOOR32.SYS.

The BBS's side of a socket pair is inherited by quilbo as descriptor 3; the
control file names DOOR32.SYS, which names that handle, and no --line is
given, so the door must take the handle as its caller's line. The test
plays the caller: it waits for the RIP query, the tagline and the prompt on
the socket, presses a key, and reads the rest until the door closes.
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

QUILBO = os.environ.get("QUILBO_BIN", "")
SOURCE = os.environ.get("QUILBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def control_record(kind):
    record = bytearray(227)
    for at, value in ((81, b"Sally"), (112, b"Sysop"), (143, b"Socket Pit")):
        record[at] = len(value)
        record[at + 1:at + 1 + len(value)] = value
    record[214] = kind
    record[222] = 7
    record[223] = 1
    record[224:226] = struct.pack("<H", 60)
    record[226] = 1
    return bytes(record)


@unittest.skipUnless(QUILBO and os.access(QUILBO, os.X_OK), "QUILBO_BIN is not set")
class Door32Test(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quilbo-door32-")
        shutil.copytree(os.path.join(SOURCE, "demo"), self.dir, dirs_exist_ok=True)
        with open(os.path.join(self.dir, "Door.Ctl"), "wb") as f:
            f.write(control_record(15))
        with open(os.path.join(self.dir, "TAGLINES.TAG"), "wb") as f:
            f.write(b"Sockets are just pipes with ambition!\r\n")
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def read_until(self, sock, received, marker, seconds=20):
        deadline = time.monotonic() + seconds
        while marker not in received:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("waited for %r; the caller got %r" % (marker, bytes(received[-300:])))
            sock.settimeout(left)
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise AssertionError("the line closed before %r; got %r" % (marker, bytes(received[-300:])))
            received += chunk
        return received

    def test_the_handle_named_in_door32_sys_is_the_callers_line(self):
        bbs_side, door_side = socket.socketpair()
        handle = door_side.fileno()
        with open(os.path.join(self.dir, "DOOR32.SYS"), "wb") as f:
            f.write(b"1\r\n%d\r\n38400\r\nSocket Pit BBS\r\n1\r\nCarol Caller\r\ncarol\r\n100\r\n45\r\n1\r\n1\r\n"
                    % handle)
        self.proc = subprocess.Popen([QUILBO, "--screen=none"], cwd=self.dir, pass_fds=(handle,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        door_side.close()
        received = bytearray()
        self.read_until(bbs_side, received, b"\x1b[!")
        self.read_until(bbs_side, received, b"\x1b[19;1f")
        start = received.index(b"\x1b[17;1f")
        self.assertIn(b"ambition", received[start:])
        bbs_side.sendall(b"q")
        # The farewell, then the door closes the line.
        bbs_side.settimeout(20)
        while True:
            chunk = bbs_side.recv(65536)
            if not chunk:
                break
            received += chunk
        self.assertEqual(self.proc.wait(timeout=20), 0, self.proc.stderr.read())
        bbs_side.close()
        plain = re.sub(rb"\x1b\[[0-9;]*m", b"", bytes(received))
        self.assertIn(b"Please Wait While Socket Pit Loads", plain)
        with open(os.path.join(self.dir, "DoOR.LOG"), "rb") as f:
            log = f.read()
        self.assertIn(b" Carol Caller Entered The Door At ", log)
        self.assertIn(b" Carol Caller Exited The Door At ", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
