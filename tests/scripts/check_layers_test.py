"""The layer check (scripts/check_layers.py) on a small tree of its own.

The tree has the program's layers and the table the build writes for them,
and passes the check as it is made. Each case then puts one file into it,
or changes one, and runs the real script: an include the layers do not
allow must fail the check with the file and line, and one they allow must
not.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"

TABLE = """pc:
runtime: pc
base: runtime
localscreen: base
comm: base
door: localscreen comm
host: pc
app: door host
"""

# The files of the tree that passes: every layer includes down its order.
CLEAN_TREE = {
    "pc/machine.h": "#pragma once\n#include <cstdint>\n#include <vector>\n",
    "pc/uart8250.h": '#pragma once\n#include "pc/machine.h"\n',
    "runtime/files.cc": '#include <fcntl.h>\n#include <cstdio>\n#include "pc/machine.h"\n',
    "base/session.h": "#pragma once\n#include <string_view>\n",
    "localscreen/console.h": '#pragma once\n#include "base/session.h"\n',
    "comm/uart.cc": '#include "comm/uart.h"\n\n#include <array>\n\n#include "pc/uart8250.h"\n',
    "comm/uart.h": '#pragma once\n#include <base/session.h>\n',
    "door/output.cc": ('#include "door/output.h"\n#include "comm/uart.h"\n'
                       '#include "localscreen/console.h"\n#include "output_tables.h"\n'),
    "door/output.h": "#pragma once\n",
    "door/output_tables.h": "#pragma once\n#include <string>\n",
    "host/real_world.cc": "#include <thread>\n#include <unistd.h>\n#include <pc/machine.h>\n",
    "app/main.cc": '#include "door/output.h"\n#include "host/real_world.h"\n#include <cstdio>\n',
    "tests/door/output_test.cc": '#include "door/output.h"\n',
    "tests/session/session_test.cc": "",
}

# (what is put in, file, its text, what the check must name). A name of
# None means the check must still pass.
CASES = [
    ("a quoted include up the order", "comm/uart.cc", '#include "door/output.h"\n',
     'comm/uart.cc:1: includes door/'),
    ("an angled include up the order", "comm/uart.cc", "#include <door/output.h>\n",
     "comm/uart.cc:1: includes door/"),
    ("an include sideways", "comm/uart.cc", '#include <array>\n#include "localscreen/console.h"\n',
     "comm/uart.cc:2: includes localscreen/"),
    ("the host from the kit", "door/output.cc", '#include "host/real_world.h"\n',
     "door/output.cc:1: includes host/"),
    ("a path through ../", "comm/uart.cc", '#include "../door/output.h"\n',
     "comm/uart.cc:1: includes a path through ../"),
    ("a file in a subfolder", "comm/drivers/fossil.cc", '#include <door/output.h>\n',
     "comm/drivers/fossil.cc:1: includes door/"),
    ("a .hpp file", "comm/ring.hpp", '#pragma once\n#include "door/output.h"\n',
     "comm/ring.hpp:2: includes door/"),
    ("an include with spaces", "comm/uart.cc", '  #  include   <door/output.h>\n',
     "comm/uart.cc:1: includes door/"),
    ("<unistd.h> in pc/", "pc/clock.cc", "#include <unistd.h>\n",
     "pc/clock.cc:1: includes <unistd.h>"),
    ("<sys/stat.h> in the kit", "base/files.cc", "#include <sys/stat.h>\n",
     "base/files.cc:1: includes <sys/stat.h>"),
    ("<cstdio> in pc/", "pc/log.cc", "#include <cstdint>\n#include <cstdio>\n",
     "pc/log.cc:2: includes <cstdio>"),
    ("<fstream> in pc/", "pc/profile.cc", "#include <fstream>\n",
     "pc/profile.cc:1: includes <fstream>"),
    ("<thread> in pc/", "pc/machine.cc", "#include <thread>\n",
     "pc/machine.cc:1: includes <thread>"),
    ("<chrono> in the kit", "door/timer.cc", "#include <chrono>\n",
     "door/timer.cc:1: includes <chrono>"),
    ("<iostream> in a kit subfolder", "door/debug/dump.h", "#include <iostream>\n",
     "door/debug/dump.h:1: includes <iostream>"),
    ("a system header written in quotes", "pc/clock.cc", '#include "unistd.h"\n',
     "pc/clock.cc:1: includes <unistd.h>"),
    ("a plain standard header in pc/", "pc/table.cc", "#include <algorithm>\n#include <string>\n",
     None),
    ("a header beside the file", "comm/ring.cc", '#include "uart.h"\n', None),
    ("<cstdio> in the host", "host/dump.cc", "#include <cstdio>\n#include <fstream>\n", None),
    ("an include down the order from a subfolder", "door/debug/dump.cc",
     '#include "comm/uart.h"\n#include <pc/machine.h>\n', None),
]


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="check_layers_"))
        self.addCleanup(shutil.rmtree, self.root)
        for name, text in CLEAN_TREE.items():
            self.write(name, text)
        (self.root / "layers.txt").write_text(TABLE)

    def write(self, name, text):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def run_check(self, *args):
        return subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.root), *args],
                              capture_output=True, text=True, timeout=60)

    def check_includes(self):
        return self.run_check("--table", str(self.root / "layers.txt"))

    def test_the_clean_tree_passes(self):
        result = self.check_includes()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.run_check("--tests").returncode, 0)

    def test_each_include_out_of_place_is_named(self):
        for what, name, text, expected in CASES:
            with self.subTest(what):
                saved = (self.root / name).read_text() if (self.root / name).exists() else None
                self.write(name, text)
                try:
                    result = self.check_includes()
                    if expected is None:
                        self.assertEqual(result.returncode, 0, result.stderr)
                    else:
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn(expected, result.stderr)
                        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                finally:
                    if saved is None:
                        os.remove(self.root / name)
                    else:
                        self.write(name, saved)

    def test_a_test_folder_named_after_no_source_folder_is_named(self):
        self.write("tests/elsewhere/thing_test.cc", "")
        result = self.run_check("--tests")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith("tests/elsewhere/ is named after no source folder"),
                        result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == "__main__":
    unittest.main()
