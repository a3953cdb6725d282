#!/usr/bin/env python3
"""The console under valgrind's memcheck with descriptor tracking: every role
(TCP and UDP server and client pairs, both sides under valgrind), a refused
connection, a server on a port another program holds, and a run on bad
input. Each run must show no memcheck error (an
uninitialised byte reaching a write is one), no definite or indirect leak,
nothing open at exit but the three standard descriptors, and exactly the
console's usual output. The console must be one that the dynamic loader
starts, so that memcheck sees its heap; the build gives test_console_dynamic
for that where test_console is static.

    valgrind_test.py --console build/test_console
"""

import re
import shutil
import socket
import sys
import unittest

# Imported from the source tree, where no bytecode may be left.
sys.dont_write_bytecode = True
from process_support import (CI, CLIENT, DIALOGUE, INVALID, MENU, PORT_PROMPT, SERVER, Program, answers,
                             free_port, run_main, wait_until_bound)

VALGRIND = ["valgrind", "--error-exitcode=99", "--track-fds=yes", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect",
            # The report goes to standard error, which the console leaves
            # alone. With --log-file, valgrind 3.19 lists its own log file
            # among the program's open descriptors.
            "--log-fd=2"]
VALGRIND_TIMEOUT = 120.0

# Letters, signs, numbers beyond int, bytes that are no text, a long line, and
# then the end of input before any role was chosen.
BAD_INPUT = (b"abc\n-\n+\n99999999999999999999\n-99999999999\n0\n5\n\x00\x01\xfe\xff\n"
             + b"9" * 100000 + b"\n" + b"x" * 100000 + b"\n\xc3\xa9\t\r\n4")
BAD_INPUT_DIALOGUE = (MENU + INVALID) * 11 + MENU + PORT_PROMPT

FD_SUMMARY = re.compile(r"FILE DESCRIPTORS: (\d+) open(?: \((\d+) std\))? at exit\.")
HEAP_USAGE = re.compile(r"total heap usage: ([\d,]+) allocs")
OPEN_FD = re.compile(r"Open (?:file descriptor|AF_\w+ socket) (\d+)")


class Valgrind(unittest.TestCase):
    def setUp(self):
        if shutil.which("valgrind") is None:
            if CI:
                self.fail("valgrind is not installed")
            self.skipTest("valgrind is not installed")
        self.build = self.builds["console"]

    def console(self, input):
        return Program(VALGRIND + self.build.argv, input, name="console under valgrind")

    def assert_clean(self, program, expected_output, expected_status):
        status, output = program.finish(VALGRIND_TIMEOUT)
        report = program.errors()
        self.assertEqual(output, expected_output, report)
        self.assertEqual(status, expected_status, report)
        self.assertIn("ERROR SUMMARY: 0 errors from 0 contexts", report)
        # In a program that memcheck cannot hook (a static one) the heap
        # shows no allocation at all, and the leak check proves nothing.
        heap = HEAP_USAGE.search(report)
        self.assertIsNotNone(heap, report)
        self.assertGreater(int(heap.group(1).replace(",", "")), 0, "memcheck saw no allocation:\n" + report)
        summary = FD_SUMMARY.search(report)
        self.assertIsNotNone(summary, report)
        self.assertEqual(summary.group(1), "3", report)
        self.assertEqual([int(fd) for fd in OPEN_FD.findall(report) if int(fd) > 2], [], report)
        for kind in ("definitely", "indirectly"):
            match = re.search(rf"{kind} lost: ([\d,]+) bytes", report)
            if match:
                self.assertEqual(match.group(1), "0", report)

    def test_role_pairs(self):
        for transport in ("tcp", "udp"):
            with self.subTest(transport):
                port = free_port(transport)
                with self.console(answers(SERVER[transport], port)) as server:
                    wait_until_bound(server, port, transport, timeout=VALGRIND_TIMEOUT)
                    with self.console(answers(CLIENT[transport], port)) as client:
                        self.assert_clean(client, DIALOGUE + self.build.key_prompt, 0)
                    # The client's four bytes hold the integer 20.
                    self.assert_clean(server, DIALOGUE + "\x14" + self.build.key_prompt, 0)

    def test_refused_connection(self):
        port = free_port("tcp")
        with self.console(answers(CLIENT["tcp"], port)) as client:
            self.assert_clean(client, DIALOGUE + "Winsock Error: 10061 from TCPSocket::Connect\n"
                              + self.build.key_prompt, 0)

    def test_server_on_a_held_port(self):
        # The failed set-up leaves the receive buffer as the role made it,
        # and the role prints it: no byte of it may be unset.
        cases = (("tcp", socket.SOCK_STREAM, "Winsock Error: 10048 from TCPSocket::BindSocket\n"
                                             "Winsock Error: 10022 from TCPListener::Listen\n"),
                 ("udp", socket.SOCK_DGRAM, "Winsock Error: 10048 from UDPSocket::BindSocket\n"))
        for transport, kind, reports in cases:
            with self.subTest(transport):
                with socket.socket(socket.AF_INET, kind) as holder:
                    holder.bind(("127.0.0.1", 0))
                    if kind == socket.SOCK_STREAM:
                        holder.listen(1)
                    port = holder.getsockname()[1]
                    with self.console(answers(SERVER[transport], port)) as server:
                        self.assert_clean(server, DIALOGUE + reports + self.build.key_prompt, 0)

    def test_bad_input(self):
        with self.console(BAD_INPUT) as program:
            self.assert_clean(program, BAD_INPUT_DIALOGUE, 1)


if __name__ == "__main__":
    sys.exit(run_main((Valgrind,), __doc__))
