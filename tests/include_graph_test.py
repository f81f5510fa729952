#!/usr/bin/env python3
"""The include check on small trees: what it must refuse, and what it must let
pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_graph.py")


def check(files):
    """Runs the check on a tree of `files` (path: text); (status, what it said)."""
    with tempfile.TemporaryDirectory() as top:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class IncludeGraph(unittest.TestCase):
    def test_refused(self):
        cases = [
            ("two sources that include each other's header",
             {"platform/List.h": "", "platform/List.cpp": '#include "Row.h"\n',
              "platform/Row.h": "", "platform/Row.cpp": '#include "List.h"\n'},
             "a loop of units: platform/List, platform/Row"),
            ("a loop of three headers",
             {"core/a.h": '#include "b.h"\n', "core/b.h": '#include "c.h"\n',
              "core/c.h": '#include "a.h"\n'},
             "a loop of units: core/a, core/b, core/c"),
            ("a loop of folders through different files",
             {"tests/x/one.h": '#include "two.h"\n', "tests/y/two.h": "",
              "tests/y/three.h": '#include "four.h"\n', "tests/x/four.h": ""},
             "a loop of folders: tests/x, tests/y"),
            ("the core including the platform",
             {"core/split.cpp": '#include "TForm.h"\n', "platform/TForm.h": ""},
             "an arrow up the layers: core/split.cpp:1 includes platform/TForm.h"),
            ("the tools including the window",
             {"tools/Find.cpp": '  #  include "Unit1.h"\n', "ui/Unit1.h": ""},
             "an arrow up the layers: tools/Find.cpp:1 includes ui/Unit1.h"),
            ("a layer including a test's helper",
             {"platform/Guard.cpp": '#include "fixture.h"\n', "tests/gui/fixture.h": ""},
             "an arrow up the layers"),
            ("a name two folders have",
             {"app/main.cpp": '#include "util.h"\n', "core/util.h": "", "tools/util.h": ""},
             "names more than one file"),
        ]
        for name, files, said in cases:
            with self.subTest(name):
                status, output = check(files)
                self.assertEqual(status, 1, output)
                self.assertIn(said, output)

    def test_passed(self):
        cases = [
            ("every arrow down the layers, a source with two headers, a test on top",
             {"core/line.h": "", "core/line.cpp": '#include "line.h"\n',
              "core/file_linux.cpp": '#include "file.h"\n#include "line.h"\n', "core/file.h": "",
              "platform/List.h": '#include "line.h"\n', "platform/List.cpp": '#include "List.h"\n',
              "tools/Find.cpp": '#include "List.h"\n#include "line.h"\n',
              "ui/Unit1.dfm.cpp": '#include "Unit1.h"\n', "ui/Unit1.h": '#include "Find.h"\n',
              "tools/Find.h": "", "app/main.cpp": '#include "Unit1.h"\n#include "Icon.h"\n',
              "icon/Icon.h": "", "tests/gui/list_test.cpp": '#include "List.h"\n'}),
            ("names the tree has no file for, and angle brackets",
             {"core/a.cpp": '#include "generated.h"\n#include <b.h>\n', "ui/b.h": ""}),
            ("the header beside the includer, where two folders have the name",
             {"tests/core/fixture.h": "", "tests/core/a_test.cpp": '#include "fixture.h"\n',
              "tests/gui/fixture.h": ""}),
        ]
        for name, files in cases:
            with self.subTest(name):
                status, output = check(files)
                self.assertEqual(status, 0, output)
                self.assertIn("no loop, no arrow up the layers", output)


if __name__ == "__main__":
    unittest.main()
