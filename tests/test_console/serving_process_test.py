#!/usr/bin/env python3
"""The console as netcat's users use it, in whole processes on the loopback
range: a server that keeps listening (-k) against many clients at once and
one that resets in the middle, one local address (-s) for a server and a
client, and a port check (-z) to an open and a closed port. The peers are
Python's sockets.

    serving_process_test.py --console build/native/test_console
    serving_process_test.py --console "wine build/windows-x86/test_console.exe"
"""

import contextlib
import errno
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import ConsoleTest  # noqa: E402
from process_harness import (LOOPBACK, RUN_TIMEOUT, STATE_TIMEOUT, UNSENT_INPUT, Program, bound_or_killed,  # noqa: E402
                             free_port,
                             report, require, reset_and_close, run_main, set_time_limit, wait_until_bound)

CONSOLE = None
MiB = 1 << 20
HINT = "Try 'test_console -h' for more information.\n"
OTHER_LOOPBACK = "127.0.0.2"
# An address that no machine has (TEST-NET-1): binding to it fails before
# any packet could leave.
NOT_HERE = "192.0.2.1"
# Wine 8 binds a datagram socket to any IPv4 address it is given and
# sends from all of them (its getsockname says the address; the packets
# say another), where Windows fails the bind with WSAEADDRNOTAVAIL.
WINE_DATAGRAM_BIND = "Wine 8 binds a datagram socket to any address it is given, and sends from another"
# How long a -k server waits for a new client before it ends.
IDLE = 5
ENDED_IDLE = report(10060, "TCPServer::Accept")


def start(*arguments, **options):
    return Program([*CONSOLE.argv, *arguments], close_input=False, crlf=CONSOLE.windows,
                   name=f"{CONSOLE} console {' '.join(arguments)[:80]}", **options)


def errors(run):
    return run.errors.replace("\r\n", "\n")


def message(number, length=MiB):
    """A message that no other number's equals, with zeros and line feeds
    among its bytes, so that a mixed, lost or translated byte shows."""
    block = bytes((i * 131 + number * 37 + i // 251) & 0xff for i in range(65536))
    return (block * (length // len(block) + 1))[:length]


def pieces(output, length):
    return [output[i:i + length] for i in range(0, len(output), length)]


class Client(threading.Thread):
    """A Python client that connects at once and, when told, sends its
    message whole, ends its side and waits for the server's end. `outcome`
    is "closed" (an orderly end: the server took it all), or what went
    wrong."""

    def __init__(self, port, data):
        super().__init__(daemon=True)
        self.data = data
        self.outcome = None
        self.connection = socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT)

    def run(self):
        try:
            self.connection.sendall(self.data)
            self.connection.shutdown(socket.SHUT_WR)
            rest = self.connection.recv(1)
            self.outcome = "closed" if rest == b"" else f"the server sent {rest!r}"
        except OSError as failure:
            if failure.errno == errno.ENOTCONN:
                # A reset that came after the last byte went and before the
                # end of sending: the connection is gone when it is ended.
                self.outcome = f"ConnectionResetError before the end of sending ({failure!r})"
            else:
                self.outcome = repr(failure)
        finally:
            self.connection.close()


def keep_listening_server(port, *options):
    # Ten messages of 1 MiB on standard output are its most.
    return bound_or_killed(start("-lk", "-b", "1M", "-w", str(IDLE), *options, str(port), max_output=11 * MiB),
                           port, "tcp")


class KeepListening(ConsoleTest):
    def test_ten_clients_at_once_each_delivered_whole_and_once(self):
        port = free_port("tcp")
        sent = [message(number) for number in range(10)]
        with keep_listening_server(port) as server:
            # All ten are connected, and served at once, before any sends.
            clients = [Client(port, data) for data in sent]
            for client in clients:
                client.start()
            for client in clients:
                client.join(RUN_TIMEOUT)
            run = server.finish()
            output = server.raw_output()
        self.assertEqual([client.outcome for client in clients], ["closed"] * 10)
        self.assertEqual(run.status, 0, errors(run))
        self.assertEqual(errors(run), ENDED_IDLE)
        self.assertEqual(len(output), 10 * MiB)
        # Each 1 MiB of the output is one message whole, each message once.
        self.assertEqual(sorted(pieces(output, MiB)), sorted(sent))

    def test_a_client_that_resets_midway_leaves_the_waiting_ones_delivered(self):
        port = free_port("tcp")
        whole = [message(number) for number in (1, 2)]
        with keep_listening_server(port) as server:
            half = socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT)
            half.sendall(message(0, MiB // 2))
            waiting = [Client(port, data) for data in whole]
            for client in waiting:
                client.start()
            reset_and_close(half)
            for client in waiting:
                client.join(RUN_TIMEOUT)
            run = server.finish()
            output = server.raw_output()
        self.assertEqual([client.outcome for client in waiting], ["closed"] * 2)
        delivered = pieces(output, MiB)
        if CONSOLE.windows and len(output) % MiB:
            # Wine's recv on a reset connection returns 0, so there the
            # reset client's first bytes come as a message of their own.
            self.assertEqual(output[:len(output) % MiB], message(0, MiB // 2)[:len(output) % MiB])
            delivered = pieces(output[len(output) % MiB:], MiB)
        else:
            self.assertEqual(run.status, 1, errors(run))
            self.assertRegex(errors(run), r"^Winsock Error: 10054 from (TCPSocket::Receive|TCPServer::Accept)\n")
        self.assertTrue(errors(run).endswith(ENDED_IDLE), errors(run))
        self.assertEqual(sorted(delivered), sorted(whole))

    def test_console_clients_at_once_each_learn_their_message_was_taken(self):
        port = free_port("tcp")
        texts = [f"console client {number}" for number in range(3)]
        with keep_listening_server(port) as server:
            clients = [start("-m", text, LOOPBACK, str(port)) for text in texts]
            runs = [client.finish() for client in clients]
            for client in clients:
                client.kill()
            run = server.finish()
        for client_run in runs:
            self.assertRun(client_run, "")
        self.assertEqual(run.status, 0, errors(run))
        self.assertEqual(sorted(pieces(run.output.encode("latin-1"), len(texts[0]))),
                         sorted(text.encode() for text in texts))

    def test_a_client_that_sends_nothing_is_no_message_and_no_failure(self):
        port = free_port("tcp")
        with keep_listening_server(port, "-v") as server:
            socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT).close()
            client = Client(port, b"after the check")
            client.start()
            client.join(RUN_TIMEOUT)
            run = server.finish()
        self.assertEqual(client.outcome, "closed")
        self.assertRun(run, "after the check")
        self.assertIn("test_console: client 1: sent nothing\n", errors(run))
        self.assertIn("test_console: served 1 message whole, 0 failed\n", errors(run))

    def test_each_message_to_a_file_of_its_own_with_o_and_none_for_a_failed_one(self):
        port = free_port("tcp")
        sent = [message(number, 4096) for number in range(2)]
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "got")
            with bound_or_killed(start("-lk", "-b", "4K", "-w", str(IDLE), "-o", target, str(port)),
                                 port, "tcp") as server:
                first = Client(port, sent[0])
                first.start()
                first.join(RUN_TIMEOUT)
                # One byte more than -b: refused, reset, and no file of its own.
                too_long = Client(port, message(9, 4097))
                too_long.start()
                too_long.join(RUN_TIMEOUT)
                second = Client(port, sent[1])
                second.start()
                second.join(RUN_TIMEOUT)
                run = server.finish()
            self.assertEqual([first.outcome, second.outcome], ["closed"] * 2)
            self.assertNotEqual(too_long.outcome, "closed")
            self.assertEqual(run.output, "")
            self.assertEqual(run.status, 1, errors(run))
            self.assertIn(report(10040, "TCPSocket::Receive"), errors(run))
            # Only the two whole messages, in the order taken; no temporary file left.
            self.assertEqual(sorted(os.listdir(folder)), ["got.1", "got.2"])
            for number, data in enumerate(sent, 1):
                with open(f"{target}.{number}", "rb") as written:
                    self.assertEqual(written.read(), data)

    def test_a_file_that_cannot_be_written_resets_its_client_and_the_server_goes_on(self):
        if not hasattr(os, "geteuid") or os.geteuid() != 0:
            self.skipTest("a small file system of the test's own needs root to mount")
        port = free_port("tcp")
        small = message(2, 4096)
        with tempfile.TemporaryDirectory() as folder:
            # 4 MiB of room for a message of 8 MiB.
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", folder],
                              capture_output=True, timeout=STATE_TIMEOUT).returncode != 0:
                self.skipTest("no tmpfs could be mounted here")
            try:
                target = os.path.join(folder, "got")
                with bound_or_killed(start("-lk", "-v", "-b", "16M", "-w", str(IDLE), "-o", target, str(port)),
                                     port, "tcp") as server:
                    too_big = Client(port, message(1, 8 * MiB))
                    too_big.start()
                    too_big.join(RUN_TIMEOUT)
                    fits = Client(port, small)
                    fits.start()
                    fits.join(RUN_TIMEOUT)
                    run = server.finish()
                listing = sorted(os.listdir(folder))
                with open(f"{target}.1", "rb") as written:
                    kept = written.read()
            finally:
                subprocess.run(["umount", folder], timeout=STATE_TIMEOUT, check=False)
        self.assertIn("ConnectionResetError", too_big.outcome)
        self.assertEqual(fits.outcome, "closed")
        self.assertEqual((listing, kept), (["got.1"], small))
        # It went on to its own end: the next client, then no new one.
        self.assertEqual(run.status, 1)
        self.assertRegex(errors(run), r"test_console: client 1: cannot write .*got.*: (No space left on device|Disk full|.*not enough space.*)\n")
        # -v never says a message was written that was not.
        self.assertIn("test_console: client 1: the message failed after", errors(run))
        self.assertNotIn("client 1: received", errors(run))
        self.assertIn(ENDED_IDLE, errors(run))
        self.assertIn("test_console: served 1 message whole, 1 failed\n", errors(run))

    def test_a_later_run_never_replaces_an_earlier_runs_files(self):
        port = free_port("tcp")
        sent = message(3, 4096)
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "got")
            for number in (1, 2):
                with open(f"{target}.{number}", "wb") as earlier:
                    earlier.write(b"earlier run %d" % number)
            with bound_or_killed(start("-lk", "-b", "4K", "-w", "1", "-o", target, str(port)), port, "tcp") as server:
                client = Client(port, sent)
                client.start()
                client.join(RUN_TIMEOUT)
                run = server.finish()
            self.assertEqual((client.outcome, run.status), ("closed", 0))
            self.assertEqual(sorted(os.listdir(folder)), ["got.1", "got.2", "got.3"])
            contents = []
            for number in (1, 2, 3):
                with open(f"{target}.{number}", "rb") as written:
                    contents.append(written.read())
            self.assertEqual(contents, [b"earlier run 1", b"earlier run 2", sent])

    def test_a_server_that_no_client_reached_ends_with_status_1(self):
        port = free_port("tcp")
        with start("-lk", "-w", "1", str(port)) as server:
            run = server.finish()
        self.assertRun(run, "", status=1)
        self.assertEqual(errors(run), ENDED_IDLE)


class Dripper(threading.Thread):
    """A client that sends one byte a second until told to end, then ends
    its side and waits for the server's end, as Client does."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sent = bytearray()
        self.outcome = None
        self.end = threading.Event()
        self.connection = socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT)

    def run(self):
        try:
            for count in range(int(RUN_TIMEOUT)):
                byte = bytes([count % 251])
                self.connection.sendall(byte)
                self.sent += byte
                if self.end.wait(1.0):
                    break
            self.connection.shutdown(socket.SHUT_WR)
            rest = self.connection.recv(1)
            self.outcome = "closed" if rest == b"" else f"the server sent {rest!r}"
        except OSError as failure:
            self.outcome = repr(failure)
        finally:
            self.connection.close()


def without(output, messages):
    """What is left of `output` once each message is taken out of it where
    it lies whole, or None when one is not there whole."""
    for data in messages:
        at = output.find(data)
        if at < 0:
            return None
        output = output[:at] + output[at + len(data):]
    return output


class PeakMemory(threading.Thread):
    """The peak of a process's resident memory (VmHWM), read every tenth of
    a second until it ends: `kib` is the last (the highest) read."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.kib = None
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.1):
            try:
                with open(f"/proc/{self.pid}/status") as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            self.kib = int(line.split()[1])
            except OSError:
                return


class ServedAtOnce(ConsoleTest):
    def test_a_message_longer_than_the_old_buffer_comes_whole_from_nc(self):
        require(self, "nc")
        port = free_port("tcp")
        data = bytes(range(250)) * 8  # 2,000 bytes
        with bound_or_killed(start("-lk", "-w", str(IDLE), str(port)), port, "tcp") as server:
            nc = subprocess.run(["nc", "-N", LOOPBACK, str(port)], input=data, capture_output=True,
                                timeout=RUN_TIMEOUT)
            run = server.finish()
            output = server.raw_output()
        self.assertEqual(nc.returncode, 0, nc.stderr)
        self.assertEqual((output, run.status), (data, 0), errors(run))
        self.assertEqual(errors(run), ENDED_IDLE)

    def test_ten_clients_are_served_whole_while_a_client_drips(self):
        port = free_port("tcp")
        sent = [message(number) for number in range(10)]
        with keep_listening_server(port, "-v") as server:
            drip = Dripper(port)
            drip.start()
            clients = [Client(port, data) for data in sent]
            for client in clients:
                client.start()
            for client in clients:
                client.join(RUN_TIMEOUT)
            # All ten were taken while the drip goes on.
            dripping = drip.is_alive() and drip.outcome is None
            drip.end.set()
            drip.join(RUN_TIMEOUT)
            run = server.finish()
            output = server.raw_output()
        self.assertTrue(dripping)
        self.assertEqual([client.outcome for client in clients] + [drip.outcome], ["closed"] * 11)
        self.assertEqual(run.status, 0, errors(run))
        # In the order they completed: the ten, each whole, then the drip.
        self.assertEqual(len(output), 10 * MiB + len(drip.sent))
        self.assertEqual(sorted(pieces(output[:10 * MiB], MiB)), sorted(sent))
        self.assertEqual(output[10 * MiB:], bytes(drip.sent))
        self.assertIn("test_console: served 11 messages whole, 0 failed\n", errors(run))
        for number in range(1, 12):
            self.assertRegex(errors(run), rf"test_console: client {number}: connection from 127\.0\.0\.1 port \d+ \(tcp\)\n")

    def test_a_reset_a_too_long_and_a_stalled_client_fail_alone(self):
        port = free_port("tcp")
        length = 64 * 1024
        good = [message(number, length) for number in range(3)]
        with bound_or_killed(start("-lk", "-v", "-b", "64K", "-w", "3", str(port), max_output=8 * length),
                             port, "tcp") as server:
            stalled = Client(port, message(7, 100))
            stalled.data = message(7, 100)
            stalled.connection.sendall(stalled.data)
            half = socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT)
            half.sendall(message(8, length // 2))
            too_long = Client(port, message(9, length + 1))
            clients = [Client(port, data) for data in good]
            for client in [too_long, *clients]:
                client.start()
            reset_and_close(half)
            for client in [too_long, *clients]:
                client.join(RUN_TIMEOUT)
            # The good ones were done while the stalled one still waits.
            waiting = stalled.outcome is None
            try:
                stalled.connection.settimeout(RUN_TIMEOUT)
                rest = stalled.connection.recv(1)
                stalled.outcome = "closed" if rest == b"" else f"the server sent {rest!r}"
            except OSError as failure:
                stalled.outcome = repr(failure)
            stalled.connection.close()
            run = server.finish()
            output = server.raw_output()
        self.assertTrue(waiting)
        self.assertEqual([client.outcome for client in clients], ["closed"] * 3)
        self.assertIn("ConnectionResetError", too_long.outcome)
        self.assertIn("ConnectionResetError", stalled.outcome)
        left = without(output, good)
        if CONSOLE.windows and left:
            # Wine's recv on a reset connection returns 0: there the reset
            # client's bytes come as a message of their own.
            self.assertEqual(left, message(8, length // 2))
        else:
            self.assertEqual(left, b"")
            self.assertIn(report(10054, "TCPSocket::Receive"), errors(run))
            self.assertIn("test_console: served 3 messages whole, 3 failed\n", errors(run))
        self.assertEqual(run.status, 1, errors(run))
        self.assertIn(report(10040, "TCPSocket::Receive"), errors(run))
        self.assertIn(report(10060, "TCPSocket::Receive"), errors(run))
        self.assertRegex(errors(run), r"test_console: client 1: the message failed after 100 bytes; none of it was written\n")
        # The -v line that explains a report line names its client.
        self.assertRegex(errors(run), r"\nclient 1: WSAETIMEDOUT: ")
        self.assertIn(ENDED_IDLE, errors(run))
        summary = "served 4 messages whole, 2 failed" if left else "served 3 messages whole, 3 failed"
        self.assertTrue(errors(run).endswith(f"test_console: {summary}\n"), errors(run))

    def test_standard_output_that_fails_resets_its_client_and_takes_no_more(self):
        if CONSOLE.windows or not os.path.exists("/dev/full"):
            self.skipTest("/dev/full is Linux's")
        port = free_port("tcp")
        with open("/dev/full", "wb") as full:
            server = subprocess.Popen([*CONSOLE.argv, "-lk", "-w", str(IDLE), str(port)], stdin=subprocess.DEVNULL,
                                      stdout=full, stderr=subprocess.PIPE)
        try:
            wait_until_bound(None, port, "tcp")
            first = Client(port, message(1, 4096))
            first.start()
            first.join(RUN_TIMEOUT)
            # The next client is reset at once, and the server ends.
            second = Client(port, message(2, 4096))
            second.start()
            second.join(RUN_TIMEOUT)
            _, problem = server.communicate(timeout=RUN_TIMEOUT)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        problem = problem.decode("latin-1")
        self.assertIn("ConnectionResetError", first.outcome)
        self.assertNotEqual(second.outcome, "closed")
        self.assertEqual(server.returncode, 1, problem)
        self.assertTrue(problem.startswith("test_console: client 1: cannot write the message to standard output: "
                                           "No space left on device\n"), problem)
        self.assertIn("test_console: client 2: standard output takes no more messages; it was reset\n", problem)
        self.assertNotIn(ENDED_IDLE, problem)

    def test_three_sparse_gibibytes_at_once_each_to_its_file_at_bounded_memory(self):
        if CONSOLE.windows or not os.path.exists("/proc/self/status"):
            self.skipTest("the peak memory is read from /proc")
        port = free_port("tcp")
        length = 1 << 30
        with tempfile.TemporaryDirectory() as folder:
            sources = []
            for number in range(3):
                source = os.path.join(folder, f"source{number}")
                with open(source, "wb") as sparse:
                    # Holes between marks that say whose file it is and where.
                    for at in (0, length // 2, length - 16):
                        sparse.seek(at)
                        sparse.write((b"%d@%d" % (number, at)).ljust(16, b"."))
                    sparse.truncate(length)
                sources.append(source)
            target = os.path.join(folder, "got")
            with bound_or_killed(start("-lk", "-w", str(IDLE), "-o", target, str(port)), port, "tcp") as server:
                memory = PeakMemory(server.pid)
                memory.start()
                clients = [start("-f", source, LOOPBACK, str(port)) for source in sources]
                runs = [client.finish(timeout=4 * RUN_TIMEOUT) for client in clients]
                run = server.finish()
                memory.stop.set()
                memory.join(STATE_TIMEOUT)
                peak = memory.kib
            for client_run in runs:
                self.assertRun(client_run, "")
            self.assertEqual(run.status, 0, errors(run))
            written = sorted(name for name in os.listdir(folder) if name.startswith("got"))
            self.assertEqual(written, ["got.1", "got.2", "got.3"])
            # Each file is one source whole; each source once.
            matched = set()
            for name in written:
                path = os.path.join(folder, name)
                self.assertEqual(os.path.getsize(path), length)
                with open(path, "rb") as got:
                    head = got.read(16)
                number = int(head.split(b"@")[0])
                matched.add(number)
                with open(path, "rb") as got, open(sources[number], "rb") as source:
                    while True:
                        block = source.read(16 * MiB)
                        self.assertEqual(got.read(16 * MiB), block, name)
                        if not block:
                            break
            self.assertEqual(matched, {0, 1, 2})
        self.assertIsNotNone(peak)
        # A constant and a bounded amount a connection: far below one message
        # (what a run shows is in docs/performance.md).
        self.assertLess(peak, 64 * 1024, f"peak memory {peak} KiB")


@contextlib.contextmanager
def python_server(transport):
    """A Python server on 127.0.0.1 that tells whom it heard from."""
    kind = socket.SOCK_STREAM if transport == "tcp" else socket.SOCK_DGRAM
    with socket.socket(socket.AF_INET, kind) as server:
        server.bind((LOOPBACK, 0))
        server.settimeout(RUN_TIMEOUT)
        if transport == "tcp":
            server.listen(1)
        yield server


def heard_from(server, transport):
    """(the peer's address, what it sent) of the next client or datagram."""
    if transport == "udp":
        data, peer = server.recvfrom(65536)
        return peer[0], data
    connection, peer = server.accept()
    with connection:
        connection.settimeout(RUN_TIMEOUT)
        data = b""
        while chunk := connection.recv(65536):
            data += chunk
        return peer[0], data


class LocalAddress(ConsoleTest):
    def test_a_loopback_only_server_refuses_a_client_to_another_local_address(self):
        port = free_port("tcp")
        with bound_or_killed(start("-l", "-s", LOOPBACK, "-w", "30", str(port)), port, "tcp") as server:
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection((OTHER_LOOPBACK, port), timeout=STATE_TIMEOUT).close()
            client = Client(port, b"to 127.0.0.1")
            client.start()
            client.join(RUN_TIMEOUT)
            run = server.finish()
        self.assertEqual(client.outcome, "closed")
        self.assertRun(run, "to 127.0.0.1")

    def test_a_client_sends_from_the_local_address(self):
        for transport in ("tcp", "udp"):
            with self.subTest(transport=transport), python_server(transport) as server:
                if transport == "udp" and CONSOLE.windows:
                    self.skipTest(WINE_DATAGRAM_BIND)
                port = server.getsockname()[1]
                flags = ["-u"] if transport == "udp" else []
                with start(*flags, "-s", OTHER_LOOPBACK, "-m", "from .2", LOOPBACK, str(port)) as client:
                    peer, data = heard_from(server, transport)
                    run = client.finish()
                self.assertRun(run, "")
                self.assertEqual((peer, data), (OTHER_LOOPBACK, b"from .2"))

    def test_a_server_sees_the_client_address_in_its_verbose_lines(self):
        port = free_port("tcp")
        with bound_or_killed(start("-lv", "-w", "30", str(port)), port, "tcp") as server:
            with start("-s", OTHER_LOOPBACK, "-m", "x", LOOPBACK, str(port)) as client:
                self.assertRun(client.finish(), "")
            run = server.finish()
        self.assertRun(run, "x")
        self.assertRegex(errors(run), r"test_console: connection from 127\.0\.0\.2 port \d+ \(tcp\)\n")

    CASES = (
        # (arguments before the port, what standard error gets: a client's
        # note of its standard input, then the report line)
        (["-s", NOT_HERE, LOOPBACK], UNSENT_INPUT + report(10049, "TCPSocket::BindSocket")),
        (["-u", "-s", NOT_HERE, LOOPBACK], UNSENT_INPUT + report(10049, "UDPSocket::BindSocket")),
        (["-z", "-s", NOT_HERE, LOOPBACK], report(10049, "TCPSocket::BindSocket")),
        (["-l", "-s", NOT_HERE], report(10049, "TCPServer::BindSocket")),
        (["-lk", "-s", NOT_HERE], report(10049, "TCPServer::BindSocket")),
        (["-lu", "-s", NOT_HERE], report(10049, "UDPSocket::BindSocket")),
        (["-4", "-s", "::1", LOOPBACK], UNSENT_INPUT + report(10047, "DrennicNetworkProvider::SetLocalAddress")),
        (["-l6", "-s", LOOPBACK], report(10047, "DrennicNetworkProvider::SetLocalAddress")),
    )

    def test_an_address_of_another_machine_or_family_fails_before_any_traffic(self):
        # A listener that would see any connection that was made, and a
        # datagram socket any datagram; each client is given its port.
        with python_server("tcp") as tcp, python_server("udp") as udp:
            tcp.settimeout(0)
            udp.settimeout(0)
            for arguments, line in self.CASES:
                with self.subTest(arguments=arguments):
                    if "u" in arguments[0] and CONSOLE.windows:
                        self.skipTest(WINE_DATAGRAM_BIND)
                    port = udp.getsockname()[1] if "-u" in arguments else tcp.getsockname()[1]
                    if "-l" in arguments[0]:
                        port = free_port("udp" if "u" in arguments[0] else "tcp")
                    with start("-w", "5", *arguments, str(port)) as program:
                        run = program.finish()
                    self.assertRun(run, "", status=1)
                    self.assertEqual(errors(run), line)
            with self.assertRaises(BlockingIOError):
                tcp.accept()
            if not CONSOLE.windows:
                with self.assertRaises(BlockingIOError):
                    udp.recvfrom(1)


class PortCheck(ConsoleTest):
    def test_an_open_port_answers_and_nothing_is_sent(self):
        with python_server("tcp") as server:
            port = server.getsockname()[1]
            with start("-zv", LOOPBACK, str(port)) as check:
                peer, data = heard_from(server, "tcp")
                run = check.finish()
        self.assertRun(run, "")
        self.assertEqual((peer, data), (LOOPBACK, b""))
        self.assertEqual(errors(run), f"test_console: connected to 127.0.0.1 port {port} (tcp)\n"
                                      f"test_console: 127.0.0.1 port {port} (tcp) answered; closed without sending\n")

    def test_a_closed_port_fails_with_the_report_line(self):
        # Held bound and not listening, so no other program can listen there.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            holder.bind((LOOPBACK, 0))
            port = holder.getsockname()[1]
            with start("-z", LOOPBACK, str(port)) as check:
                run = check.finish()
        self.assertRun(run, "", status=1)
        self.assertEqual(errors(run), report(10061, "TCPSocket::Connect"))


class WrongUsage(ConsoleTest):
    CASES = (
        (["-k", LOOPBACK, "5000"], "-k is for the server role (-l)"),
        (["-lku", "5000"], "-k is for a TCP server; a UDP server (-u) takes one datagram"),
        (["-l", "-M", "5", "5000"], "-M is for a server that keeps listening (-lk)"),
        (["-lk", "-M", "0", "5000"], "connection count '0' is not a whole number from 1 to 10000"),
        (["-zu", LOOPBACK, "5000"], "-z checks a TCP port; -u has no connection to check"),
        (["-lz", "5000"], "-z is for the client role; a server (-l) does not check a port"),
        (["-z", "-m", "x", LOOPBACK, "5000"], "-z sends nothing; -m and -f give a message to send"),
        (["-l", "-s"], "option -s needs an ADDRESS"),
        (["-s", "", LOOPBACK, "5000"], "the local ADDRESS of -s is empty"),
    )

    def test_is_bad_usage_with_status_2(self):
        for arguments, problem in self.CASES:
            with self.subTest(arguments=arguments):
                with start(*arguments) as program:
                    run = program.finish()
                self.assertRun(run, "", status=2)
                self.assertEqual(errors(run), f"test_console: {problem}\n{HINT}")


def chosen_classes(builds):
    global CONSOLE
    CONSOLE = builds["console"]
    return (KeepListening, ServedAtOnce, LocalAddress, PortCheck, WrongUsage)


if __name__ == "__main__":
    set_time_limit(240.0)
    sys.exit(run_main((), __doc__, programs=("console",), select=chosen_classes, required=("console",)))
