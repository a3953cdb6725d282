#!/usr/bin/env python3
"""The console's -w SECONDS in whole processes on the loopback address: a
wrong limit is bad usage (status 2, nothing opened); each role that waits in
vain ends with Winsock's time-out in its report line and status 1, between
the limit and a small multiple of it; a pair that has its peer finishes well
inside its limit.

    time_limit_process_test.py --console build/native/test_console
    time_limit_process_test.py --console "wine build/windows-x86/test_console.exe"
"""

import contextlib
import os
import socket
import sys
import time

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import ConsoleTest  # noqa: E402
from process_harness import (LOOPBACK, PAYLOAD, UNSENT_INPUT, Program, free_port, report, run_main,  # noqa: E402
                             set_time_limit, wait_until_bound)

CONSOLE = None
HINT = "Try 'test_console -h' for more information.\n"
LIMIT = 1  # seconds, the -w of every case that runs out


def start(*arguments):
    return Program([*CONSOLE.argv, *arguments], close_input=False, crlf=CONSOLE.windows,
                   name=f"{CONSOLE} console {' '.join(arguments)}")


def start_up_time():
    """How long this build takes to start and end with nothing to do (a run
    of -h): the part of a timed run that is not the wait."""
    started = time.monotonic()
    with start("-h") as program:
        program.finish()
    return time.monotonic() - started


@contextlib.contextmanager
def full_queue_listener():
    """A listener on 127.0.0.1 whose queue holds one connection that nobody
    accepts: the system drops the SYN of every further connect, which is
    then never answered."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    queued = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind((LOOPBACK, 0))
        listener.listen(0)
        queued.connect(listener.getsockname())
        yield listener.getsockname()[1]
    finally:
        queued.close()
        listener.close()


def connect_when_listening(program, port):
    """A client connected to 127.0.0.1:port, tried again while refused, for
    as long as the program runs (and at most 20 s); and the time at which the
    attempt that connected began. The server may take the connection before
    the client's connect returns, so the server's next wait begins after
    that time, not after the return."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and program.running():
        try:
            attempted = time.monotonic()
            return socket.create_connection((LOOPBACK, port), timeout=10), attempted
        except ConnectionRefusedError:
            time.sleep(0.005)
    raise AssertionError(f"{program} never listened on port {port}; {program.describe()}")


class WrongTimeLimit(ConsoleTest):
    CASES = (
        (["-w", "0", "localhost", "5000"], "time limit '0' is not a whole number of seconds from 1 to 86400"),
        (["-w", "86401", "localhost", "5000"], "time limit '86401' is not a whole number of seconds from 1 to 86400"),
        (["-lw", "-1", "5000"], "time limit '-1' is not a whole number of seconds from 1 to 86400"),
        (["-w", "1.5", "localhost", "5000"], "time limit '1.5' is not a whole number of seconds from 1 to 86400"),
        (["-w", "+5", "localhost", "5000"], "time limit '+5' is not a whole number of seconds from 1 to 86400"),
        (["-w", "", "-l", "5000"], "time limit '' is not a whole number of seconds from 1 to 86400"),
        (["-w", "99999999999999999999", "localhost", "5000"],
         "time limit '99999999999999999999' is not a whole number of seconds from 1 to 86400"),
        (["-l", "-w"], "option -w needs SECONDS"),
    )

    def test_is_bad_usage_with_status_2(self):
        for arguments, problem in self.CASES:
            with self.subTest(arguments=arguments):
                with start(*arguments) as program:
                    run = program.finish()
                self.assertEqual(run.output, "")
                self.assertEqual(run.errors.replace("\r\n", "\n"), f"test_console: {problem}\n{HINT}")
                self.assertEqual(run.status, 2)


class RunsOutOfTime(ConsoleTest):
    def assertEndsAtTheLimit(self, program, started, report):
        # On the command line the report line goes to standard error.
        run = program.finish()
        elapsed = time.monotonic() - started
        self.assertRun(run, "", status=1)
        self.assertEqual(run.errors.replace("\r\n", "\n"), report)
        self.assertGreaterEqual(elapsed, LIMIT)
        self.assertLessEqual(elapsed, 3 * LIMIT + self.start_up)

    @classmethod
    def setUpClass(cls):
        cls.start_up = start_up_time()

    def test_tcp_server_with_no_client(self):
        port = free_port("tcp")
        started = time.monotonic()
        with start("-l", "-w", str(LIMIT), str(port)) as server:
            self.assertEndsAtTheLimit(server, started, report(10060, "TCPListener::Listen"))

    def test_tcp_server_whose_client_sends_nothing(self):
        port = free_port("tcp")
        with start("-lw", str(LIMIT), str(port)) as server:
            # Connected the moment the server listens (its accept has only the
            # limit to wait), so refusals are tried again rather than waited out.
            client, started = connect_when_listening(server, port)
            with client:
                self.assertEndsAtTheLimit(server, started, report(10060, "TCPSocket::Receive"))

    def test_udp_server_with_no_datagram(self):
        port = free_port("udp")
        started = time.monotonic()
        with start("-lu", f"-w{LIMIT}", str(port)) as server:
            # The UDP receive reports nothing, so the console says it.
            self.assertEndsAtTheLimit(server, started, f"test_console: no datagram came within {LIMIT} second\n")

    def test_tcp_client_whose_connect_is_not_answered(self):
        with full_queue_listener() as port:
            started = time.monotonic()
            with start("-w", str(LIMIT), LOOPBACK, str(port)) as client:
                self.assertEndsAtTheLimit(client, started, UNSENT_INPUT + report(10060, "TCPSocket::Connect"))


class FinishesInTime(ConsoleTest):
    def test_a_pair_with_limits_carries_the_message(self):
        for transport in ("tcp", "udp"):
            with self.subTest(transport=transport):
                limit = 20
                port = free_port(transport)
                flags = "-lux" if transport == "udp" else "-lx"
                started = time.monotonic()
                with start(flags, "-w", str(limit), str(port)) as server:
                    wait_until_bound(server, port, transport)
                    client_flags = ["-u"] if transport == "udp" else []
                    with start(*client_flags, "-w", str(limit), LOOPBACK, str(port)) as client:
                        self.assertRun(client.finish(), "")
                    self.assertRun(server.finish(), " ".join(f"{b:02x}" for b in PAYLOAD) + "\n")
                self.assertLess(time.monotonic() - started, limit / 2)


def chosen_classes(builds):
    global CONSOLE
    CONSOLE = builds["console"]
    return (WrongTimeLimit, RunsOutOfTime, FinishesInTime)


if __name__ == "__main__":
    set_time_limit(150.0)
    sys.exit(run_main((), __doc__, programs=("console",), select=chosen_classes, required=("console",)))
