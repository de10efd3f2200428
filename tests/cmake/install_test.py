"""Installation and the Debian package, checked on the test build.

Installs the build into a temporary DESTDIR with `cmake --install`, runs the
installed programs, renders the manuals, and builds the Debian package with
CPack from the same build (no second build).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

QUILBO_BIN = os.environ.get("QUILBO_BIN", "")
DOORCTL_BIN = os.environ.get("DOORCTL_BIN", "")
SOURCE_DIR = os.environ.get("QUILBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.path.dirname(QUILBO_BIN)


def run(args, env=None, timeout=60, cwd=None):
    return subprocess.run(args, env=env, cwd=cwd, timeout=timeout, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(quilbo VERSION ([0-9.]+)", f.read()).group(1)


def render_man(path):
    """The page as man shows it, and what groff warned about."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANROFFOPT="-rHY=0")
    result = run(["man", "--warnings=w", "-l", path], env=env)
    return result.stdout, result.stderr, result.returncode


def relative_files(root):
    found = set()
    for dirpath, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return found


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(BUILD_DIR, "cmake_install.cmake")):
            raise unittest.SkipTest("no CMake build directory beside " + QUILBO_BIN)
        cls.destdir = tempfile.mkdtemp(prefix="quilbo-install-")
        env = dict(os.environ, DESTDIR=cls.destdir)
        result = run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"], env=env, timeout=120)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.root = os.path.join(cls.destdir, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def test_everything_lands_under_the_prefix(self):
        self.assertEqual(os.listdir(self.destdir), ["usr"])
        programs = ["bin/quilbo", "bin/quilbo-spy", "bin/doorctl", "bin/quilbo-oneliners"]
        for name in programs + ["share/man/man1/quilbo.1.gz", "share/man/man1/quilbo-spy.1.gz",
                                "share/man/man1/doorctl.1.gz", "share/man/man1/quilbo-oneliners.1.gz",
                                "share/doc/quilbo/bbs-setup.md", "include/quilbo/quilbo.h",
                                "include/quilbo/version.h", "share/doc/libquilbo-dev/writing-a-door.md",
                                "share/doc/libquilbo-dev/copyright",
                                "share/doc/libquilbo-dev/examples/oneliners/oneliners.cc"]:
            self.assertTrue(os.path.isfile(os.path.join(self.root, name)), name)
        for name in programs:
            self.assertTrue(os.access(os.path.join(self.root, name), os.X_OK), name)
        # The library and its package files, in the library directory.
        libraries = relative_files(os.path.join(self.root, "lib"))
        for name in ["libquilbo.a", "libquilbo-testing.a", "pkgconfig/quilbo.pc",
                     "pkgconfig/quilbo-testing.pc", "cmake/Quilbo/QuilboConfig.cmake",
                     "cmake/Quilbo/QuilboConfigVersion.cmake"]:
            self.assertEqual(len([f for f in libraries if f.endswith(name)]), 1, (name, libraries))

    def test_the_headers_are_the_public_ones_alone(self):
        # Each installed header compiles on its own with nothing but the
        # installed include directory, so none reaches into the kit's own.
        include = os.path.join(self.root, "include")
        headers = sorted(os.listdir(os.path.join(include, "quilbo")))
        self.assertIn("door.h", headers)
        for header in headers:
            with open(os.path.join(include, "quilbo", header), encoding="utf-8") as f:
                for line in f:
                    match = re.match(r'\s*#\s*include\s*[<"]([^>"]+)[>"]', line)
                    if match and "/" in match.group(1):
                        self.assertTrue(match.group(1).startswith("quilbo/"), (header, line))
            with tempfile.NamedTemporaryFile("w", suffix=".cc") as source:
                source.write("#include <quilbo/%s>\n" % header)
                source.flush()
                result = run(["g++", "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                              "-I" + include, source.name])
            self.assertEqual(result.returncode, 0, header + ":\n" + result.stderr)
        # The version macros say the project's version.
        major, minor, patch = (int(n) for n in project_version().split("."))
        with tempfile.NamedTemporaryFile("w", suffix=".cc") as source:
            source.write("#include <quilbo/version.h>\n"
                         "static_assert(QUILBO_VERSION_MAJOR == %d && QUILBO_VERSION_MINOR == %d"
                         " && QUILBO_VERSION_PATCH == %d);\n"
                         "static_assert(QUILBO_VERSION_AT_LEAST(%d, %d, %d));\n"
                         "static_assert(!QUILBO_VERSION_AT_LEAST(%d, %d, %d));\n"
                         "static_assert(QUILBO_VERSION_STRING[0] == '%d');\n"
                         % (major, minor, patch, major, minor, patch, major, minor, patch + 1, major))
            source.flush()
            result = run(["g++", "-std=c++20", "-fsyntax-only", "-I" + include, source.name])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_guide_finds_its_pictures(self):
        doc = os.path.join(self.root, "share/doc/quilbo")
        with open(os.path.join(doc, "bbs-setup.md"), encoding="utf-8") as f:
            pictures = re.findall(r"!\[[^]]*\]\(([^)]+)\)", f.read())
        self.assertTrue(pictures)
        for picture in pictures:
            with open(os.path.join(doc, picture), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", picture)

    def test_the_readme_links_lead_to_installed_files(self):
        doc = os.path.join(self.root, "share/doc/quilbo")
        for page in ["README.md", "bbs-setup.md"]:
            with open(os.path.join(doc, page), encoding="utf-8") as f:
                links = re.findall(r"\]\(([^)\s]+)\)", f.read())
            local = [link for link in links if not re.match(r"[a-z]+:|#", link)]
            self.assertTrue(local or page == "bbs-setup.md", page)
            for link in local:
                self.assertTrue(os.path.isfile(os.path.join(doc, link.split("#")[0])),
                                "%s links %s" % (page, link))
        with open(os.path.join(doc, "README.md"), encoding="utf-8") as f:
            self.assertIn("](copyright)", f.read())

    def test_the_documentation_holds_documents_only(self):
        doc = os.path.join(self.root, "share/doc/quilbo")
        names = relative_files(doc)
        self.assertIn("copyright", names)
        self.assertIn("changelog.gz", names)
        for name in names:
            self.assertRegex(name, r"^(README\.md|bbs-setup\.md|copyright|changelog\.gz|images/[a-z-]+\.png)$")

    def test_the_sample_finds_the_installed_doorctl(self):
        # Installed, the sample's make-ctl.sh takes the doorctl installed with
        # it; a copy made into a door directory takes the one on PATH.
        env = dict(os.environ, PATH="/usr/bin:/bin")
        prefix = tempfile.mkdtemp(prefix="quilbo-prefix-")
        try:
            shutil.copytree(os.path.join(self.root, "bin"), os.path.join(prefix, "bin"))
            demo = os.path.join(prefix, "share/quilbo/demo")
            shutil.copytree(os.path.join(self.root, "share/quilbo/demo"), demo)
            os.remove(os.path.join(demo, "Door.Ctl"))
            made = run(["sh", os.path.join(demo, "make-ctl.sh")], env=env)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertIn("bbs=The Quilted Llama BBS", made.stdout)
            with open(os.path.join(demo, "Door.Ctl"), "rb") as a, \
                    open(os.path.join(SOURCE_DIR, "demo", "Door.Ctl"), "rb") as b:
                self.assertEqual(a.read(), b.read())

            door = os.path.join(prefix, "door")
            shutil.copytree(demo, door)
            os.remove(os.path.join(door, "Door.Ctl"))
            if shutil.which("doorctl", path=env["PATH"]) is None:
                alone = run(["sh", os.path.join(door, "make-ctl.sh")], env=env)
                self.assertNotEqual(alone.returncode, 0)
                self.assertIn("no doorctl found", alone.stderr)
            env["PATH"] = os.path.join(prefix, "bin") + ":/usr/bin:/bin"
            made = run(["sh", os.path.join(door, "make-ctl.sh")], env=env)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertTrue(os.path.isfile(os.path.join(door, "Door.Ctl")))
        finally:
            shutil.rmtree(prefix, ignore_errors=True)

    def test_the_demo_directory_is_installed_whole(self):
        source = os.path.join(SOURCE_DIR, "demo")
        installed = os.path.join(self.root, "share/quilbo/demo")
        self.assertEqual(relative_files(installed), relative_files(source))
        for name in relative_files(source):
            with open(os.path.join(source, name), "rb") as a, open(os.path.join(installed, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
            self.assertEqual(os.access(os.path.join(source, name), os.X_OK),
                             os.access(os.path.join(installed, name), os.X_OK), name)

    def test_installed_programs_run(self):
        version = run([os.path.join(self.root, "bin/quilbo"), "--version"])
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertEqual(version.stdout.split("\n")[0].strip(), "quilbo " + project_version())
        helped = run([os.path.join(self.root, "bin/doorctl"), "--help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)
        for command in ["init", "show", "set"]:
            self.assertIn(command, helped.stdout)
        wall = run([os.path.join(self.root, "bin/quilbo-oneliners"), "--version"])
        self.assertEqual(wall.returncode, 0, wall.stderr)
        self.assertEqual(wall.stdout, "quilbo-oneliners " + project_version() + "\n")
        spy = run([os.path.join(self.root, "bin/quilbo-spy"), "--version"])
        self.assertEqual(spy.returncode, 0, spy.stderr)
        self.assertEqual(spy.stdout.strip(), "quilbo-spy " + project_version())
        helped = run([os.path.join(self.root, "bin/quilbo-spy"), "--help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertIn("--list", helped.stdout)

    def test_manuals_render_cleanly(self):
        for page, title in [("quilbo.1.gz", "QUILBO(1)"), ("quilbo-spy.1.gz", "QUILBO-SPY(1)"),
                            ("doorctl.1.gz", "DOORCTL(1)"),
                            ("quilbo-oneliners.1.gz", "QUILBO-ONELINERS(1)")]:
            text, warnings, code = render_man(os.path.join(self.root, "share/man/man1", page))
            self.assertEqual(code, 0, page)
            self.assertEqual(warnings, "", page)
            self.assertTrue(text.startswith(title), page)
            for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]:
                self.assertRegex(text, r"(?m)^" + heading + "$", page)


class ManualsMatchThePrograms(unittest.TestCase):
    """The manuals name every option the programs themselves list."""

    def setUp(self):
        self.quilbo_page, _, _ = render_man(os.path.join(SOURCE_DIR, "docs/quilbo.1"))
        self.doorctl_page, _, _ = render_man(os.path.join(SOURCE_DIR, "docs/doorctl.1"))

    def test_every_host_option(self):
        helped = run([QUILBO_BIN, "--help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)
        options = set(re.findall(r"(?m)^\s*(--[a-z][a-z-]*)", helped.stdout))
        self.assertGreaterEqual(options, {"--screen", "--screen-dump", "--drive", "--machine", "--line",
                                          "--telnet", "--charset", "--help", "--version"})
        for option in options:
            self.assertRegex(self.quilbo_page, r"(?m)^\s+" + re.escape(option) + r"\b", option)

    def test_every_door_option(self):
        for letter in "BCEFHLMNPRVW?":
            self.assertRegex(self.quilbo_page, r"(?m)^\s+/" + re.escape(letter), "/" + letter)

    def test_every_drop_file_kind(self):
        kinds = {0: "MAINTENANCE", 1: "local logon", 2: "nothing", 3: "DORINFOn.DEF", 4: "PCBOARD.SYS",
                 5: "CHAIN.TXT", 6: "PCBOARD.SYS", 7: "DORINFOn.DEF", 8: "INFO.BBS", 9: "DORINFO1.DEF",
                 10: "PCBOARD.SYS", 11: "DOOR.SYS", 12: "SFDOORS.DAT", 13: "JUMPER.DAT", 14: "TRIBBS.SYS",
                 15: "DOOR32.SYS"}
        section = self.quilbo_page.split("\nDROP FILES\n")[1].split("\nSYSOP KEYS\n")[0]
        for kind, text in kinds.items():
            self.assertRegex(section, r"(?m)^\s+%d\s+.*%s" % (kind, re.escape(text)), kind)

    def test_a_door32_handle_is_plain_unless_telnet_is_asked_for(self):
        # As the door does it, and as the guide says: no telnet on a handle
        # from DOOR32.SYS, of type 2 or not, without --telnet.
        section = self.quilbo_page.split("\nDROP FILES\n")[1].split("\nSYSOP KEYS\n")[0]
        entry = " ".join(re.search(r"(?ms)^\s+15\s+DOOR32\.SYS:(.*?)^\s+16 to 255", section).group(1).split())
        self.assertRegex(entry, r"plain byte line, a type 2 one as well, unless --telnet")
        self.assertNotRegex(entry, r"door speaks telnet")

    def test_every_doorctl_field_and_kind_name(self):
        helped = run([DOORCTL_BIN, "--help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)
        # The field lines of the help: "  name=VALUE   what it is".
        fields = set(re.findall(r"(?m)^  ([a-z][a-z-]*)=", helped.stdout))
        self.assertGreaterEqual(fields, {"sysop", "sysop-first", "sysop-last", "bbs", "kind", "driver",
                                         "locked-rate", "port", "status-fg", "status-bg", "max-time"})
        for field in fields:
            self.assertRegex(self.doorctl_page, r"(?m)^\s+--%s=" % re.escape(field), field)
        # Every drop-file name the editor takes, with its number.
        names = re.findall(r"([a-z][a-z0-9.-]*) \(([0-9]+)\)", helped.stdout)
        self.assertEqual(len(names), 15, helped.stdout)
        page = " ".join(self.doorctl_page.split())
        for name, number in names:
            self.assertIn("%s (%s)" % (name, number), page)


class DebianPackage(unittest.TestCase):
    def test_package_from_the_build(self):
        if shutil.which("dpkg-shlibdeps") is None:
            self.skipTest("dpkg-dev is not installed")
        config = os.path.join(BUILD_DIR, "CPackConfig.cmake")
        self.assertTrue(os.path.isfile(config))
        out = tempfile.mkdtemp(prefix="quilbo-deb-")
        try:
            result = run(["cpack", "-G", "DEB", "--config", config, "-B", out], timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            debs = sorted(f for f in os.listdir(out) if f.endswith(".deb"))
            self.assertEqual(len(debs), 2, os.listdir(out))
            self.assertRegex(debs[0], r"^libquilbo-dev_%s_[a-z0-9]+\.deb$" % re.escape(project_version()))
            self.assertRegex(debs[1], r"^quilbo_%s_[a-z0-9]+\.deb$" % re.escape(project_version()))
            dev = os.path.join(out, debs[0])
            deb = os.path.join(out, debs[1])

            # The kit for door authors: the library, its headers and package
            # files, the guide and the example, and what building on it needs.
            listing = run(["dpkg-deb", "-c", dev]).stdout
            for name in [r"\./usr/lib/(\S+/)?libquilbo\.a", r"\./usr/lib/(\S+/)?libquilbo-testing\.a",
                         r"\./usr/include/quilbo/quilbo\.h", r"\./usr/include/quilbo/testing\.h",
                         r"\./usr/lib/(\S+/)?cmake/Quilbo/QuilboConfig\.cmake",
                         r"\./usr/lib/(\S+/)?pkgconfig/quilbo\.pc",
                         r"\./usr/share/doc/libquilbo-dev/writing-a-door\.md",
                         r"\./usr/share/doc/libquilbo-dev/examples/oneliners/oneliners\.cc"]:
                self.assertRegex(listing, name)
            self.assertNotIn("./usr/bin/", listing)
            self.assertEqual(run(["dpkg-deb", "-f", dev, "Section"]).stdout.strip(), "libdevel")
            self.assertIn("libtelnet-dev", run(["dpkg-deb", "-f", dev, "Depends"]).stdout)

            depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
            depended = {d.strip().split(" ")[0] for d in depends.split(",") if d.strip()}
            # Every library the programs link directly or load when first
            # used (the description names those) comes from a package the
            # package depends on, and it depends on nothing else.
            needed = set()
            description = run(["dpkg-deb", "-f", deb, "Description"]).stdout
            loaded = re.findall(r"\((lib[a-z0-9]+\.so\.[0-9]+)\)", description)
            self.assertEqual(len(loaded), 2, description)
            with open(QUILBO_BIN, "rb") as f:
                program_bytes = f.read()
            for soname in loaded:
                # The program loads the library by that very name.
                self.assertIn(soname.encode() + b"\0", program_bytes)
                owner = run(["dpkg", "-S", "*/" + soname]).stdout
                self.assertTrue(owner, soname)
                needed.add(owner.split(":")[0])
            for program in [QUILBO_BIN, os.path.join(BUILD_DIR, "quilbo-spy"), DOORCTL_BIN,
                            os.path.join(BUILD_DIR, "examples", "oneliners", "quilbo-oneliners")]:
                sonames = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                                     run(["readelf", "-d", program]).stdout)
                located = dict(re.findall(r"(?m)^\s*(\S+) => (/\S+)", run(["ldd", program]).stdout))
                self.assertTrue(sonames, program)
                for soname in sonames:
                    path = located[soname]
                    owner = run(["dpkg", "-S", os.path.realpath(path)]).stdout
                    if not owner:
                        owner = run(["dpkg", "-S", path]).stdout
                    self.assertTrue(owner, path)
                    needed.add(owner.split(":")[0])
            self.assertEqual(depended, needed, depends)
            self.assertGreaterEqual(depended, {"libc6", "libstdc++6", "libncursesw6", "zlib1g"})

            listing = run(["dpkg-deb", "-c", deb]).stdout
            for name in ["./usr/bin/quilbo", "./usr/bin/quilbo-spy", "./usr/bin/doorctl",
                         "./usr/bin/quilbo-oneliners", "./usr/share/man/man1/quilbo.1.gz",
                         "./usr/share/man/man1/quilbo-spy.1.gz", "./usr/share/man/man1/doorctl.1.gz",
                         "./usr/share/man/man1/quilbo-oneliners.1.gz", "./usr/share/quilbo/demo/"]:
                self.assertIn(name, listing)
            self.assertNotIn("libquilbo.a", listing)
            self.assertNotIn("./usr/include/", listing)

            # What the package unpacks runs as it is, with the sample door
            # directory beside it.
            unpacked = os.path.join(out, "root")
            self.assertEqual(run(["dpkg-deb", "-x", deb, unpacked]).returncode, 0)
            version = run([os.path.join(unpacked, "usr", "bin", "quilbo"), "--version"])
            self.assertEqual(version.stdout.split("\n")[0].strip(), "quilbo " + project_version())
            spy = run([os.path.join(unpacked, "usr", "bin", "quilbo-spy"), "--version"])
            self.assertEqual(spy.stdout.strip(), "quilbo-spy " + project_version())
            shown = run([os.path.join(unpacked, "usr", "bin", "doorctl"), "show",
                         os.path.join(unpacked, "usr", "share", "quilbo", "demo", "Door.Ctl")])
            self.assertEqual(shown.returncode, 0, shown.stderr)
        finally:
            shutil.rmtree(out, ignore_errors=True)


class MakefileTargets(unittest.TestCase):
    def test_install_passes_prefix_and_destdir(self):
        result = run(["make", "-n", "-C", SOURCE_DIR, "install", "PREFIX=/opt/q", "DESTDIR=/tmp/stage"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout,
                         r'DESTDIR="/tmp/stage" cmake --install build/release --prefix /opt/q')

    def test_default_prefix(self):
        result = run(["make", "-n", "-C", SOURCE_DIR, "install"])
        self.assertIn("--prefix /usr/local", result.stdout)

    def test_deb_runs_cpack_in_the_release_build(self):
        result = run(["make", "-n", "-C", SOURCE_DIR, "deb"])
        self.assertRegex(result.stdout, r"cd build/release && cpack -G DEB")

    def test_building_installs_no_test_tools(self):
        """make, make run and make install ask only for what building needs;
        the test tools come with make test."""
        build_set = run([os.path.join(SOURCE_DIR, "scripts", "deps.sh"), "--print", "build"])
        test_set = run([os.path.join(SOURCE_DIR, "scripts", "deps.sh"), "--print", "test"])
        self.assertEqual(build_set.returncode, 0, build_set.stderr)
        building, testing = set(build_set.stdout.split()), set(test_set.stdout.split())
        self.assertIn("g++", building)
        self.assertLess(building, testing)
        for tool in ("libgtest-dev", "libbenchmark-dev", "python3-pyte", "clang-tidy", "lintian"):
            self.assertNotIn(tool, building)
            self.assertIn(tool, testing)
        cases = [  # (target, the deps set it asks for)
            ("all", "build"), ("release", "build"), ("run", "build"), ("install", "build"),
            ("build", "test"), ("test", "test"), ("bench", "test")]
        for target, wanted in cases:
            with self.subTest(target=target):
                result = run(["make", "-n", "-C", SOURCE_DIR, target])
                self.assertEqual(result.returncode, 0, result.stderr)
                asked = re.findall(r"scripts/deps\.sh (\w+)", result.stdout)
                self.assertEqual(set(asked), {wanted}, result.stdout)

    def test_run_builds_only_the_door(self):
        result = run(["make", "-n", "-C", SOURCE_DIR, "run"])
        builds = [line for line in result.stdout.splitlines() if line.startswith("cmake --build")]
        self.assertEqual(len(builds), 1, result.stdout)
        self.assertRegex(builds[0], r"--target quilbo$")

    def test_release_preset_builds_no_tests_or_benchmarks(self):
        with open(os.path.join(SOURCE_DIR, "CMakePresets.json"), encoding="utf-8") as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
        self.assertEqual(presets["release"]["cacheVariables"]["BUILD_TESTING"], "OFF")
        self.assertEqual(presets["release"]["cacheVariables"]["QUILBO_BENCH"], "OFF")


if __name__ == "__main__":
    unittest.main(verbosity=2)
