#!/usr/bin/env python3
"""The console's man page, docs/drennic-console.1: it renders without a
warning, names every option that `test_console -h` names, carries the
console's version, and names the program as installed, drennic-console.

    man_page_test.py --console build/native/test_console
"""

import os
import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from process_harness import require, run_main  # noqa: E402

MAN_PAGE = os.path.join(HERE, os.pardir, os.pardir, "docs", "drennic-console.1")


def render(*options):
    return subprocess.run(["groff", "-man", "-ww", *options, MAN_PAGE], capture_output=True, text=True, timeout=60)


class ManPage(unittest.TestCase):
    def setUp(self):
        require(self, "groff")

    def run_console(self, *arguments):
        build = self.builds["console"]
        run = subprocess.run([*build.argv, *arguments], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.replace("\r\n", "\n")

    def test_renders_without_warnings(self):
        rendered = render("-z")
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))

    def test_names_every_option_of_the_short_usage(self):
        usage = self.run_console("-h")
        # Single letters and long names; combined letters (-lux) are examples.
        options = set(re.findall(r"(?<![\w-])(-[A-Za-z0-9](?![\w-])|--[a-z][a-z-]*)", usage))
        self.assertTrue({"-l", "-u", "-m", "-x", "-w", "-n", "-N", "-z", "-h", "--help", "--version"} <= options,
                        options)
        text = render("-Tascii", "-P-cbou").stdout
        options_section = text[text.index("\nOPTIONS\n"):text.index("\nOPERANDS\n")]
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertRegex(options_section, rf"(?m)^ +(\S+, )?{re.escape(option)}\b")

    def test_carries_the_console_version(self):
        version = self.run_console("--version").split()[-1]
        with open(MAN_PAGE, encoding="utf-8") as page:
            title = next(line for line in page if line.startswith(".TH "))
        self.assertIn(f'"Drennic Network {version}"', title)

    def test_says_the_installed_name_in_what_the_console_prints(self):
        # The console says the name it runs as, so the page's examples and
        # quoted lines say the installed one; the build tree's is named once.
        with open(MAN_PAGE, encoding="utf-8") as page:
            text = page.read()
        self.assertEqual(text.count("test_console"), 1, re.findall(r".*test_console.*", text))
        for example in re.findall(r"(?ms)^\.EX\n(.*?)^\.EE", text):
            for line in example.splitlines():
                if re.match(r"[a-z]?\$ ", line):
                    self.assertRegex(line, r"^[a-z]?\$ (\S+ \| )?(echo|tar|printf|drennic-console)", line)
        self.assertIn("Try \\(aqdrennic-console \\-h\\(aq for more information.", text)

    def test_names_the_installed_program(self):
        with open(MAN_PAGE, encoding="utf-8") as page:
            lines = page.read().splitlines()
        self.assertTrue(lines[0].startswith(".TH DRENNIC-CONSOLE 1 "), lines[0])
        name_line = lines[lines.index(".SH NAME") + 1]
        self.assertTrue(name_line.startswith("drennic-console \\- "), name_line)


if __name__ == "__main__":
    sys.exit(run_main([ManPage], __doc__, programs=("console",), required=("console",)))
