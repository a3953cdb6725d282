#!/usr/bin/env python3
"""With no time limit, a provider transfer makes exactly the system calls it
made before there were limits: 13 socket calls for a TCP transfer (both
sides), 7 for UDP, and not one wait (poll) or mode change (ioctl). Counted by
strace over a run of provider_transfer_loop, between its two marks. A run
with a limit shows the waits, so the count is known to see them.

    system_calls_test.py --loop build/native/tests/provider/provider_transfer_loop

Skipped (status 77) where strace is missing or cannot trace; under CI=true
that is a failure.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TRANSFERS = 20
TRACED = ("socket,setsockopt,getsockopt,bind,listen,accept,accept4,connect,send,sendto,sendmsg,recv,recvfrom,"
          "recvmsg,shutdown,getsockname,close,poll,ppoll,select,pselect6,ioctl,fcntl,getppid")
CALL = re.compile(r"^\d+\s+(\w+)\(")

# Per transfer, both sides together.
EXPECTED = {
    "tcp": {"socket": 2, "setsockopt": 1, "bind": 1, "listen": 1, "accept4": 1, "connect": 1, "sendto": 1,
            "recvmsg": 1, "shutdown": 1, "close": 3},
    "udp": {"socket": 2, "bind": 1, "sendto": 1, "recvmsg": 1, "close": 2},
}

loop = None


def count_calls(transport, *limit):
    """The calls of TRANSFERS transfers, per transfer, by name."""
    with tempfile.TemporaryDirectory() as directory:
        trace = os.path.join(directory, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-e", f"trace={TRACED}", "-o", trace,
                                 loop, transport, str(TRANSFERS), *limit],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"the transfers failed (status {result.returncode}): {result.stderr}")
        calls = collections.Counter()
        marks = 0
        with open(trace) as lines:
            for line in lines:
                match = CALL.match(line)
                if not match:
                    continue
                if match.group(1) == "getppid":
                    marks += 1
                elif marks == 1:
                    calls[match.group(1)] += 1
        if marks != 2:
            raise AssertionError(f"expected two marks in the trace, found {marks}")
    return {name: count / TRANSFERS for name, count in calls.items()}


class SystemCalls(unittest.TestCase):
    def test_no_limit_makes_exactly_the_calls_of_a_transfer(self):
        for transport, expected in EXPECTED.items():
            with self.subTest(transport=transport):
                per_transfer = count_calls(transport)
                self.assertEqual(per_transfer, {name: float(count) for name, count in expected.items()})
                self.assertEqual(sum(per_transfer.values()), 13 if transport == "tcp" else 7)

    def test_a_limit_waits_with_poll(self):
        for transport in EXPECTED:
            with self.subTest(transport=transport):
                per_transfer = count_calls(transport, "10000")
                waits = per_transfer.get("poll", 0) + per_transfer.get("ppoll", 0)
                # The receive's wait, and for TCP also the accept's and the connect's.
                self.assertGreaterEqual(waits, 3 if transport == "tcp" else 1, per_transfer)


def main():
    global loop
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--loop", required=True)
    arguments, rest = parser.parse_known_args()
    loop = arguments.loop
    ci = os.environ.get("CI") == "true"
    reason = None
    if shutil.which("strace") is None:
        reason = "strace is not installed"
    elif subprocess.run(["strace", "-qq", "-e", "trace=none", "true"], capture_output=True,
                        timeout=30).returncode != 0:
        reason = "strace cannot trace here"
    if reason:
        print(f"skipped: {reason}")
        return 1 if ci else 77
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
