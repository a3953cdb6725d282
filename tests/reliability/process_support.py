"""What the whole-process reliability tests share: starting a console or a
transfer peer (natively or under Wine) with its output gathered as it arrives,
kernel-chosen ports, and bounded waits on the kernel's socket tables."""

import contextlib
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
# The console's texts and builds, for the scripts that import them from here too.
from console_build import (CHILD_ENV, CI, CLIENT, DIALOGUE, INVALID, MENU, PORT_PROMPT,  # noqa: E402
                           SERVER, Build, answers, free_port)

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these scripts

RUN_TIMEOUT = 60.0  # one process run, a cold Wine start or valgrind included
STATE_TIMEOUT = 30.0  # a server coming up, a socket going away
POLL = 0.002


class Program:
    """One started process. Its output goes to unnamed files rather than
    pipes: a wineserver that a Wine program starts inherits the program's
    descriptors and outlives it, and would hold a pipe open after the program
    has ended. As a context the process is killed by its pid on the way out
    if it is still running."""

    def __init__(self, argv, input=b"", close_input=True, crlf=False, name=None, preexec_fn=None):
        self.name = name or argv[0]
        self.crlf = crlf
        self._stdout = tempfile.TemporaryFile()
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=self._stdout, stderr=self._stderr,
                                        env=CHILD_ENV, preexec_fn=preexec_fn)
        self.send(input)
        if close_input:
            self.close_input()

    @property
    def pid(self):
        return self.process.pid

    def send(self, data):
        if data and not self.process.stdin.closed:
            with contextlib.suppress(BrokenPipeError):
                self.process.stdin.write(data)
                self.process.stdin.flush()

    def close_input(self):
        with contextlib.suppress(BrokenPipeError):
            self.process.stdin.close()

    @staticmethod
    def _contents(file):
        if file.closed:
            return b""
        return os.pread(file.fileno(), os.fstat(file.fileno()).st_size, 0)

    def raw_output(self):
        return self._contents(self._stdout)

    def output(self):
        """Standard output as text, one character per byte, CRLF made plain."""
        data = self.raw_output()
        if self.crlf:
            data = data.replace(b"\r\n", b"\n")
        return data.decode("latin-1")

    def errors(self):
        return self._contents(self._stderr).decode("latin-1")

    def running(self):
        return self.process.poll() is None

    def wait_for_output(self, text, timeout=STATE_TIMEOUT):
        wait_until(f"{self.name} wrote {text!r}", lambda: text in self.output(), self, timeout)

    def finish(self, timeout=RUN_TIMEOUT):
        """Waits for the end; returns (exit status, output). A program still
        running at the deadline is killed and the test fails."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            output = self.output()
            self.kill()
            raise AssertionError(f"{self.name} did not end within {timeout} s; "
                                 f"output so far: {output!r}") from None
        return self.process.returncode, self.output()

    def kill(self):
        if self.running():
            self.process.kill()
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.process.wait(10)
        self.close_input()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        self._stdout.close()
        self._stderr.close()
        return False

    def __str__(self):
        return self.name


def console(build, input=b"", close_input=True, **options):
    return Program(build.argv, input, close_input, crlf=build.windows, name=f"{build} console", **options)


def socket_table_entries(port, transport, pid=None):
    """The kernel's entries for a local port: (state, inode) pairs, read from
    the network namespace of `pid` (our own when None). Wine's sockets are
    the kernel's too, so this serves both builds."""
    table = "tcp" if transport == "tcp" else "udp"
    path = f"/proc/{pid}/net/{table}" if pid else f"/proc/net/{table}"
    suffix = f":{port:04X}"
    entries = []
    with open(path) as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1].endswith(suffix):
                entries.append((fields[3], fields[9]))
    return entries


def is_bound(port, transport, pid=None):
    """Listening (TCP, state 0A) or bound (UDP) on the port."""
    return any(transport == "udp" or state == "0A" for state, _ in socket_table_entries(port, transport, pid))


def wait_until(description, condition, program=None, timeout=STATE_TIMEOUT):
    """Polls a state of the kernel until it holds; fails after `timeout`, or
    at once if `program` ends first."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            detail = f"; output: {program.output()!r}" if program else ""
            raise AssertionError(f"{description} within {timeout} s{detail}")
        if program is not None and not program.running():
            if condition():
                return
            raise AssertionError(f"{program} ended before {description}; output: {program.output()!r}, "
                                 f"errors: {program.errors()[-2000:]!r}")
        time.sleep(POLL)


def wait_until_bound(program, port, transport, pid=None, timeout=STATE_TIMEOUT):
    wait_until(f"{program} bound {transport} port {port}",
               lambda: is_bound(port, transport, pid), program, timeout)


def run_main(test_classes, description, extra_options=None):
    """Command line shared by the scripts: the programs under test, then
    unittest's own arguments (a class name picks that class alone)."""
    import argparse
    import unittest

    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--console", help="command that starts the console under test")
    parser.add_argument("--peer", help="command that starts transfer_peer of the same build")
    for name, help_text in (extra_options or {}).items():
        parser.add_argument(name, action="store_true", help=help_text)
    options, rest = parser.parse_known_args()
    builds = {}
    for key in ("console", "peer"):
        command = getattr(options, key)
        if command:
            build = Build(command)
            if build.missing():
                print(f"{sys.argv[0]}: not found: {', '.join(build.missing())}", file=sys.stderr)
                return 1
            builds[key] = build
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    selected = [name for name in rest if not name.startswith("-")]
    for cls in test_classes:
        cls.options = options
        cls.builds = builds
        if not selected or cls.__name__ in selected:
            suite.addTests(loader.loadTestsFromTestCase(cls))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    # A class skipped as a whole counts as no test run and one skip.
    if result.skipped and len(result.skipped) >= result.testsRun:
        return SKIPPED
    return 0
