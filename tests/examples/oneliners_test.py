#!/usr/bin/env python3
"""The one-liner wall, built as a door author builds a door on the kit.

The test build is installed into a scratch DESTDIR; the wall's source is
copied out of the tree and built against that install twice, once with
nothing but find_package(Quilbo) and once with nothing but pkg-config. Each
program is then run end to end as a BBS runs it: two callers on two nodes
add a line at the same moment, while the wall is held locked so that both
doors wait for it, and both lines land whole, in the order the doors took
the lock (each caller is shown the wall up to their own line); a caller
who hangs up while typing adds nothing.
"""
import fcntl
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quilbo_e2e as e2e  # noqa: E402

BUILD_DIR = os.path.dirname(e2e.QUILBO)
EXAMPLE = os.path.join(e2e.SOURCE_DIR, "examples", "oneliners")
WALL = "ONELINER.TXT"
OLD_WALL = b"Old Timer\tFirst post on the new wall!\nAnother Caller\t|12Red|07 and back\n"
ASK = b"Add a line to the wall?"
TYPE_HERE = re.compile(rb"them\):\r\n(\x1b\[[0-9;]*m)?> ")
ON_THE_WALL = b"Your line is on the wall."
LEAVE = b"Press a key to leave."
WALL_HEADER = b"One-Liners"
SGR = re.compile(rb"\x1b\[[0-9;]*m")


# A door author's test of a small door, on the kit's installed test support.
DOOR_TEST = r"""
#include <cstdio>
#include <string>

#include <quilbo/quilbo.h>
#include <quilbo/testing.h>

static void Door() {
  quilbo::StartSession();
  quilbo::Out() << "Your name? " << std::flush;
  const std::string name = quilbo::ReadLine(20);
  quilbo::WriteLogLine("named " + name);
  quilbo::Halt(0);
}

int main() {
  quilbo::testing::Script script;
  script.files["DOOR.SYS"] = quilbo::testing::DoorSys("ADA LOVELACE");
  script.caller_answers = {{"Your name? ", "Ada\r"}};
  const quilbo::testing::Outcome outcome = quilbo::testing::RunScripted(Door, script);
  const bool passed = outcome.exit_code == 0 &&
                      outcome.caller_received.find("Ada\r\n") != std::string::npos &&
                      outcome.files.at("DoOR.LOG").find("named Ada") != std::string::npos;
  std::printf("%s\n", passed ? "the door's test passed" : "the door's test failed");
  return passed ? 0 : 1;
}
"""


def run(args, timeout=300, **kwargs):
    return subprocess.run(args, timeout=timeout, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, **kwargs)


def must(result, what):
    if result.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (what, result.stdout[-4000:], result.stderr[-4000:]))
    return result


def shown_walls(received):
    """Every wall the caller was shown, as lists of lines without colour."""
    walls = []
    for part in received.split(WALL_HEADER)[1:]:
        text = SGR.sub(b"", part).split(b"\r\n")
        lines = []
        for line in text[2:]:
            if not line.strip():
                break
            lines.append(line.decode("cp437"))
        walls.append(lines)
    return walls


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class OneLinerWall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(BUILD_DIR, "cmake_install.cmake")):
            raise unittest.SkipTest("no CMake build directory beside " + e2e.QUILBO)
        cls.scratch = tempfile.mkdtemp(prefix="quilbo-kit-")
        cls.destdir = os.path.join(cls.scratch, "staged")
        must(run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"],
                 env=dict(os.environ, DESTDIR=cls.destdir)), "cmake --install")
        cls.prefix = os.path.join(cls.destdir, "usr")
        # Only the installed kit is in reach: the source is a copy, and the
        # source tree and the build tree are named nowhere in the builds.
        source = os.path.join(cls.scratch, "oneliners")
        shutil.copytree(EXAMPLE, source)
        for name in ("CMakeLists.txt", "Makefile"):
            with open(os.path.join(source, name), encoding="utf-8") as f:
                assert e2e.SOURCE_DIR not in f.read()
        build = os.path.join(cls.scratch, "with-cmake")
        must(run(["cmake", "-S", source, "-B", build, "-DCMAKE_CXX_COMPILER=g++",
                  "-DCMAKE_PREFIX_PATH=" + cls.prefix, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]),
             "configuring with find_package")
        cls.cmake_build = must(run(["cmake", "--build", build, "--verbose"]), "building with CMake")
        cls.with_cmake = os.path.join(build, "quilbo-oneliners")
        pc_files = glob.glob(os.path.join(cls.prefix, "lib", "**", "quilbo.pc"), recursive=True)
        assert len(pc_files) == 1, pc_files
        cls.pc_build = must(run(["make", "-C", source, "CXX=g++"],
                                env=dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc_files[0]))),
                            "building with pkg-config")
        cls.with_pkg_config = os.path.join(source, "quilbo-oneliners")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.directory = e2e.fault_directory(nodes=(1, 2))
        self.addCleanup(self.directory.remove)
        self.wall = self.directory.join(WALL)

    def fresh_wall(self):
        """The wall as an earlier caller left it, and no log yet."""
        with open(self.wall, "wb") as f:
            f.write(OLD_WALL)
        log = self.directory.join("DoOR.LOG")
        if os.path.exists(log):
            os.remove(log)

    def programs(self):
        return (("find_package", self.with_cmake), ("pkg-config", self.with_pkg_config))

    def start(self, program, node):
        caller = e2e.CallerLine()
        self.addCleanup(caller.close)
        door = e2e.Door(self.directory, caller=caller, program=program,
                        args=["--monitor=none", "/N%d" % node, "/Pnode%d" % node])
        self.addCleanup(door.stop)
        caller.wait_for(e2e.RIP_QUERY)
        caller.send(e2e.NOT_RIP)
        return door, caller

    def test_built_from_the_install_alone(self):
        for how, output in (("find_package", self.cmake_build.stdout),
                            ("pkg-config", self.pc_build.stdout)):
            with self.subTest(how):
                self.assertIn("quilbo-oneliners", output)
                self.assertNotIn(e2e.SOURCE_DIR, output)
                self.assertNotIn(BUILD_DIR, output)
                self.assertIn(self.prefix, output)
        for how, program in self.programs():
            with self.subTest(how):
                result = run([program, "--version"])
                self.assertEqual(result.stdout, "quilbo-oneliners 0.1.0\n")

    def test_the_guides_doors_build(self):
        # Every whole door the guide and the README show builds against the
        # installed kit as they say.
        pc_dir = os.path.dirname(glob.glob(os.path.join(self.prefix, "lib", "**", "quilbo.pc"),
                                           recursive=True)[0])
        env = dict(os.environ, PKG_CONFIG_PATH=pc_dir)
        flags = must(run(["pkg-config", "--cflags", "--libs", "quilbo"], env=env), "pkg-config")
        for page in ("docs/writing-a-door.md", "README.md"):
            with open(os.path.join(e2e.SOURCE_DIR, page), encoding="utf-8") as f:
                blocks = re.findall(r"```cpp\n(.*?)```", f.read(), re.S)
            doors = [b for b in blocks if "int main(" in b]
            self.assertTrue(doors, page)
            for number, door in enumerate(doors):
                with self.subTest(page=page, door=number):
                    source = os.path.join(self.scratch, "guide%d.cc" % number)
                    with open(source, "w", encoding="utf-8") as f:
                        f.write(door)
                    built = run(["g++", "-std=c++20", "-Wall", "-Werror", "-o", source + ".bin",
                                 source] + flags.stdout.split())
                    self.assertEqual(built.returncode, 0, built.stderr)
                    self.assertEqual(run([source + ".bin", "--version"]).returncode, 0)

    def test_a_door_is_tested_with_the_installed_test_support(self):
        # A door's test built as its author builds it, with find_package
        # and with pkg-config, runs a scripted session and passes.
        source = os.path.join(self.scratch, "door-test")
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, "door_test.cc"), "w", encoding="utf-8") as f:
            f.write(DOOR_TEST)
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(door_test CXX)\n"
                    "find_package(Quilbo 0.1 REQUIRED)\nadd_executable(door_test door_test.cc)\n"
                    "target_link_libraries(door_test PRIVATE Quilbo::testing)\n")
        build = os.path.join(source, "build")
        must(run(["cmake", "-S", source, "-B", build, "-DCMAKE_CXX_COMPILER=g++",
                  "-DCMAKE_PREFIX_PATH=" + self.prefix]), "configuring the door's test")
        must(run(["cmake", "--build", build]), "building the door's test with CMake")
        pc_dir = os.path.dirname(glob.glob(os.path.join(self.prefix, "lib", "**", "quilbo.pc"),
                                           recursive=True)[0])
        flags = must(run(["pkg-config", "--cflags", "--libs", "quilbo-testing"],
                         env=dict(os.environ, PKG_CONFIG_PATH=pc_dir)), "pkg-config").stdout.split()
        self.assertIn("-lquilbo-testing", flags)
        self.assertLess(flags.index("-lquilbo-testing"), flags.index("-lquilbo"))
        must(run(["g++", "-std=c++20", "-o", os.path.join(source, "with-pkg-config"),
                  os.path.join(source, "door_test.cc")] + flags), "building the door's test")
        for program in (os.path.join(build, "door_test"), os.path.join(source, "with-pkg-config")):
            with self.subTest(program=program):
                result = run([program], cwd=self.scratch, timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(result.stdout, "the door's test passed\n", result.stderr)

    def test_two_callers_add_a_line_at_once(self):
        for how, program in self.programs():
            with self.subTest(how):
                self.fresh_wall()
                texts = {1: "|14Hello from node one", 2: "Node two |10was here"}
                doors = {}
                callers = {}
                for node in (1, 2):
                    doors[node], callers[node] = self.start(program, node)
                for node in (1, 2):
                    callers[node].wait_for(ASK)
                    self.assertEqual(shown_walls(callers[node].received())[-1],
                                     ["Old Timer: First post on the new wall!",
                                      "Another Caller: Red and back"])
                # The wall is held while both callers send their line: both
                # doors are then seen waiting with it open, and nothing is in.
                with open(self.wall, "rb+") as held:
                    fcntl.lockf(held, fcntl.LOCK_EX)
                    for node in (1, 2):
                        callers[node].send(b"y")
                        callers[node].wait_for(TYPE_HERE)
                        callers[node].send(texts[node].encode() + b"\r")
                    for node in (1, 2):
                        e2e.wait_until(lambda n=node: e2e.holds_open(doors[n].pid, self.wall),
                                       "node %d waiting for the wall" % node, seconds=4)
                    with open(self.wall, "rb") as f:
                        self.assertEqual(f.read(), OLD_WALL)
                    fcntl.lockf(held, fcntl.LOCK_UN)
                for node in (1, 2):
                    callers[node].wait_for(LEAVE)
                    callers[node].send(b"q")
                    self.assertEqual(doors[node].wait(), 0, doors[node].stderr())
                with open(self.wall, "rb") as f:
                    wall = f.read()
                self.assertTrue(wall.startswith(OLD_WALL), wall)
                added = wall[len(OLD_WALL):].split(b"\n")
                self.assertEqual(added[-1], b"")
                added = added[:-1]
                entries = {1: b"Node1 Caller1\t" + texts[1].encode(),
                           2: b"Node2 Caller2\t" + texts[2].encode()}
                self.assertCountEqual(added, [entries[1], entries[2]])
                first = 1 if added[0] == entries[1] else 2
                second = 3 - first
                shown = {1: "Node1 Caller1: Hello from node one",
                         2: "Node2 Caller2: Node two was here"}
                # Each caller saw the wall as it stood when their own line
                # went in: the first without the second's line, the second
                # with both, in the file's order.
                self.assertEqual(shown_walls(callers[first].received())[-1][-2:],
                                 ["Another Caller: Red and back", shown[first]])
                self.assertEqual(shown_walls(callers[second].received())[-1][-2:],
                                 [shown[first], shown[second]])
                # A pipe code is shown as a colour, never as its characters.
                final = callers[1].received().rsplit(WALL_HEADER, 1)[1]
                self.assertNotIn(b"|14", final)
                self.assertRegex(final, rb"\x1b\[[0-9;]*33m" + re.escape(b"Hello from node one"))
                log = self.directory.log_bytes()
                self.assertEqual(log.count(b"Wrote on the one-liner wall"), 2, log)

    def test_a_caller_who_hangs_up_while_typing_adds_nothing(self):
        for how, program in self.programs():
            with self.subTest(how):
                self.fresh_wall()
                door, caller = self.start(program, 1)
                caller.wait_for(ASK)
                caller.send(b"y")
                caller.wait_for(TYPE_HERE)
                caller.send(b"half a li")
                caller.wait_for(b"> half a li")
                caller.hang_up()
                self.assertEqual(door.wait(), 0, door.stderr())
                with open(self.wall, "rb") as f:
                    self.assertEqual(f.read(), OLD_WALL)
                log = self.directory.log_bytes()
                self.assertIn(b"Dropped Carrier", log)
                self.assertNotIn(b"one-liner wall", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
