#!/usr/bin/env python3
"""The console's -w SECONDS in whole processes on the loopback address: a
wrong limit is bad usage (status 2, nothing opened); each role that waits in
vain ends with Winsock's time-out in its report line and status 1, between
the limit and a small multiple of it; a pair that has its peer finishes well
inside its limit. The limit ends a stall, never a transfer that moves: a
slow peer that takes far longer than the limit to read a message still
gets it whole, while one that stops reading, or reads it all and never
ends, fails the client at about the limit.

    time_limit_process_test.py --console build/native/test_console
    time_limit_process_test.py --console "wine build/windows-x86/test_console.exe"
"""

import contextlib
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import ConsoleTest  # noqa: E402
from message_files import PatternFile  # noqa: E402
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


class Peer:
    """A server on 127.0.0.1 with a receive buffer of 4 KiB, in a thread of
    this process, that takes one client: a slow one reads 8 KiB every 10 ms
    up to the client's end and then ends in order; one that never reads
    holds the connection and reads nothing; one that never ends reads
    everything up to the client's end and then holds the connection."""

    SLOW, NEVER_READS, NEVER_ENDS = "slow", "never reads", "never ends"

    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.received = bytearray()
        self.failure = None
        self.client_ended = False
        self._release = threading.Event()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self._listener.bind((LOOPBACK, 0))
        self._listener.listen(1)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def _serve(self):
        try:
            self._listener.settimeout(60)
            connection, _ = self._listener.accept()
            with connection:
                connection.settimeout(60)
                if self.behaviour == self.NEVER_READS:
                    self._release.wait(60)
                    return
                while data := connection.recv(8192):
                    self.received += data
                    if self.behaviour == self.SLOW:
                        time.sleep(0.01)
                self.client_ended = True
                if self.behaviour == self.NEVER_ENDS:
                    self._release.wait(60)
        except OSError as error:
            self.failure = error

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._release.set()
        self._thread.join(70)
        self._listener.close()
        return False


class EndsAStallNotAMovingTransfer(ConsoleTest):
    LENGTH = 2 << 20  # far more than the slow peer reads within the limit

    @classmethod
    def setUpClass(cls):
        cls.start_up = start_up_time()
        cls.message = PatternFile(cls.LENGTH)

    @classmethod
    def tearDownClass(cls):
        cls.message.__exit__(None, None, None)

    def send_to(self, peer, *options):
        started = time.monotonic()
        with start(*options, "-w", str(LIMIT), "-f", self.message.path, LOOPBACK, str(peer.port)) as client:
            run = client.finish(timeout=120)
        return run, time.monotonic() - started

    def test_a_slow_peer_gets_the_whole_message(self):
        # About 5 s at the peer's pace, each wait for it far beyond the limit.
        with Peer(Peer.SLOW) as peer:
            run, _ = self.send_to(peer)
        self.assertRun(run, "")
        self.assertEqual(run.errors, "")
        self.assertIsNone(peer.failure)
        self.assertTrue(peer.received == self.message.data, "the message did not arrive whole and in order")

    def test_a_peer_that_reads_nothing_fails_the_client_at_about_the_limit(self):
        with Peer(Peer.NEVER_READS) as peer:
            run, elapsed = self.send_to(peer)
        self.assertRun(run, "", status=1)
        self.assertEqual(run.errors.replace("\r\n", "\n"), report(10060, "TCPSocket::Send"))
        self.assertGreaterEqual(elapsed, LIMIT)
        self.assertLessEqual(elapsed, 3 * LIMIT + self.start_up)

    def test_a_peer_that_reads_everything_and_never_ends(self):
        with Peer(Peer.NEVER_ENDS) as peer:
            run, elapsed = self.send_to(peer, "-v")
            # Its end comes before the client gives up, and is all that came.
            self.assertTrue(peer.client_ended)
        self.assertRun(run, "", status=1)
        lines = run.errors.replace("\r\n", "\n").splitlines()
        self.assertEqual(lines[0], f"test_console: connected to {LOOPBACK} port {peer.port} (tcp)")
        self.assertEqual(lines[1], report(10060, "TCPSocket::Send").rstrip("\n"))
        self.assertRegex(lines[2], "^WSAETIMEDOUT: ")
        self.assertEqual(lines[3:], [f"test_console: all {self.LENGTH} bytes were sent to {LOOPBACK} port {peer.port} "
                                     "(tcp), but the peer did not end within the time limit"])
        self.assertTrue(peer.received == self.message.data, "the message did not arrive whole and in order")
        self.assertGreaterEqual(elapsed, LIMIT)
        self.assertLessEqual(elapsed, 3 * LIMIT + self.start_up)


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
    return (WrongTimeLimit, RunsOutOfTime, EndsAStallNotAMovingTransfer, FinishesInTime)


if __name__ == "__main__":
    set_time_limit(150.0)
    sys.exit(run_main((), __doc__, programs=("console",), select=chosen_classes, required=("console",)))
