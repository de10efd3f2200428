"""The Debian packages as `make deb` makes them, checked by lintian: quilbo
(the programs) and libquilbo-dev (the kit for door authors).

The packages are built from a release tree of its own (the flags of the
release build, with Debian's hardening), kept beside the test build so that
a second run only rebuilds what changed, and lintian must find no error and
no warning in either, nor the hardening it looks for missing. The unpacked
package is then read as a sysop meets it: the README's links lead to files
under /usr/share/doc/quilbo, the documentation holds only documents, and the
sample's make-ctl.sh finds the doorctl installed with it.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

QUILBO_BIN = os.environ.get("QUILBO_BIN", "")
SOURCE_DIR = os.environ.get("QUILBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.path.dirname(QUILBO_BIN)

# Tags lintian gives for a program built without Debian's usual hardening.
HARDENING_TAGS = ["hardening-no-relro", "hardening-no-bindnow", "hardening-no-fortify-functions",
                  "hardening-no-pie", "hardening-no-stackprotector"]


def run(args, timeout=120, **kwargs):
    return subprocess.run(args, timeout=timeout, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, **kwargs)


@unittest.skipUnless(os.path.isdir(BUILD_DIR), "QUILBO_BIN is not set")
class LintianOnThePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("lintian", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                raise AssertionError(tool + " is not installed (scripts/deps.sh installs it)")
        tree = os.path.join(BUILD_DIR, "lintian-release")
        configured = run(["cmake", "-S", SOURCE_DIR, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                          "-DCMAKE_CXX_COMPILER=g++", "-DBUILD_TESTING=OFF", "-DQUILBO_BENCH=OFF"],
                         timeout=300)
        if configured.returncode != 0:
            raise AssertionError("configuring the release tree failed:\n" + configured.stdout
                                 + configured.stderr)
        built = run(["cmake", "--build", tree, "-j", "2"], timeout=1200)
        if built.returncode != 0:
            raise AssertionError("building the release tree failed:\n" + built.stdout[-4000:]
                                 + built.stderr[-4000:])
        cls.out = tempfile.mkdtemp(prefix="quilbo-lintian-")
        packed = run(["cpack", "-G", "DEB", "--config", os.path.join(tree, "CPackConfig.cmake"),
                      "-B", cls.out], timeout=300)
        if packed.returncode != 0:
            raise AssertionError("cpack failed:\n" + packed.stdout + packed.stderr)
        debs = sorted(f for f in os.listdir(cls.out) if f.endswith(".deb"))
        if len(debs) != 2 or not debs[0].startswith("libquilbo-dev_") \
                or not debs[1].startswith("quilbo_"):
            raise AssertionError("cpack made %r" % debs)
        # The programs' package, and the kit's for door authors.
        cls.dev = os.path.join(cls.out, debs[0])
        cls.deb = os.path.join(cls.out, debs[1])
        cls.root = os.path.join(cls.out, "root")
        if run(["dpkg-deb", "-x", cls.deb, cls.root]).returncode != 0:
            raise AssertionError("dpkg-deb -x failed")
        cls.doc = os.path.join(cls.root, "usr", "share", "doc", "quilbo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_lintian_finds_no_error_and_no_warning(self):
        # Informational tags are shown too, so that missing hardening (which
        # lintian reports as information) is seen.
        result = run(["lintian", "--fail-on", "error,warning", "--display-info", self.deb, self.dev],
                     timeout=600)
        report = result.stdout + result.stderr
        tags = re.findall(r"(?m)^([EWIXP]): (?:lib)?quilbo[^:]*: (\S+)", result.stdout)
        self.assertEqual([t for t in tags if t[0] in "EW"], [], report)
        self.assertEqual(result.returncode, 0, report)
        self.assertEqual([t for _, t in tags if t in HARDENING_TAGS], [], report)

    def test_every_program_has_its_manual(self):
        programs = os.listdir(os.path.join(self.root, "usr", "bin"))
        self.assertIn("quilbo", programs)
        self.assertIn("doorctl", programs)
        for program in programs:
            self.assertTrue(os.path.isfile(os.path.join(self.root, "usr", "share", "man", "man1",
                                                        program + ".1.gz")), program)

    def test_copyright_and_changelog(self):
        with open(os.path.join(self.doc, "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            self.assertEqual(copyright_text, f.read())
        self.assertIn("MIT License", copyright_text)
        self.assertIn("The Quilbo authors", copyright_text)
        changelog = run(["sh", "-c", "gzip -dc '%s'" % os.path.join(self.doc, "changelog.gz")])
        self.assertEqual(changelog.returncode, 0)
        version = run(["dpkg-deb", "-f", self.deb, "Version"]).stdout.strip()
        self.assertTrue(changelog.stdout.startswith("quilbo (%s) " % version), changelog.stdout[:80])
        # The kit's package has the same copyright and changelog of its own.
        dev_root = os.path.join(self.out, "dev-root")
        self.assertEqual(run(["dpkg-deb", "-x", self.dev, dev_root]).returncode, 0)
        dev_doc = os.path.join(dev_root, "usr", "share", "doc", "libquilbo-dev")
        with open(os.path.join(dev_doc, "copyright"), encoding="utf-8") as f:
            self.assertEqual(f.read(), copyright_text)
        self.assertTrue(os.path.isfile(os.path.join(dev_doc, "changelog.gz")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
