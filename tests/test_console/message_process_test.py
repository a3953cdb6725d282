#!/usr/bin/env python3
"""Whole messages on the console's command line, in whole processes: files
and standard input as the message (-f), the server's buffer (-b), messages
of every length that matters against each build and against netcat, the
message alone on standard output, writes to standard output that fail, and
closed standard descriptors.

    message_process_test.py --console build/native/test_console
    message_process_test.py --console "wine build/windows-x86/test_console.exe" \\
                            [--peer-console build/native/test_console]

With a peer console only the pairs run, each build as the server and the
other as the client. Arguments after the options go to unittest.
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from message_files import pattern  # noqa: E402
from process_harness import (CHILD_ENV, PAYLOAD, RUN_TIMEOUT, STATE_TIMEOUT, UNSENT_INPUT, Program,  # noqa: E402
                             bound_or_killed,
                             free_port, refused_port, report, require, reset_and_close, run_main,
                             set_time_limit)

CONSOLE = None
PAIRS = []
ACROSS_BUILDS = False

MiB = 1 << 20
HINT = "Try 'test_console -h' for more information.\n"
TOO_LONG = report(10040, "TCPSocket::Receive")
SENDER_RESET = report(10054, "TCPSocket::Send")


def start(build, *arguments, name=None, **options):
    return Program([*build.argv, *arguments], close_input=options.pop("close_input", False), crlf=build.windows,
                   name=name or f"{build} console {' '.join(arguments)[:80]}", **options)


def start_server(build, port, *options):
    # A server may print a message of up to its 16 MiB buffer.
    return bound_or_killed(start(build, "-l", *options, str(port), max_output=17 * MiB), port, "tcp")


def errors(run):
    return run.errors.replace("\r\n", "\n")


class MessageFile:
    """A file that holds `data` while the block runs."""

    def __init__(self, data):
        self.file = tempfile.NamedTemporaryFile(prefix="message-", delete=False)
        self.file.write(data)
        self.file.close()
        self.path = self.file.name

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        os.unlink(self.path)
        return False


class Pairs(unittest.TestCase):
    """A client with -f into a server with -b, each build as either side:
    the server prints the message byte for byte, and each side's status
    says whether the whole message went."""

    def transfer(self, server_build, client_build, message, buffer, from_input=False):
        port = free_port("tcp")
        with MessageFile(message) as path, start_server(server_build, port, "-b", str(buffer)) as server:
            if from_input:
                with open(path, "rb") as source:
                    client = Program([*client_build.argv, "-f", "-", "127.0.0.1", str(port)],
                                     input=source.read(), crlf=client_build.windows,
                                     name=f"{client_build} console -f -")
            else:
                # A blocking send that is pending when its peer resets never
                # returns under Wine 8 (real Windows fails it with 10054); with
                # a time limit the Windows build sends without blocking.
                limit = ["-w", "30"] if client_build.windows else []
                client = start(client_build, *limit, "-f", path, "127.0.0.1", str(port))
            with client:
                client_run = client.finish()
            server_run = server.finish()
            printed = server.raw_output()
        return client_run, server_run, printed

    def test_messages_of_every_length_that_matters(self):
        # (name, message length, server buffer, both succeed)
        cases = (("16 MiB", 16 * MiB, "16M", True),
                 ("exactly the buffer", 1000, "1000", True),
                 ("one byte more than the buffer", 1001, "1000", False),
                 ("16 MiB into 1 KiB", 16 * MiB, "1K", False))
        for server_build, client_build in PAIRS:
            for name, length, buffer, whole in cases:
                with self.subTest(case=name, server=str(server_build), client=str(client_build)):
                    message = pattern(length)
                    client, server, printed = self.transfer(server_build, client_build, message, buffer)
                    if whole:
                        self.assertEqual((client.status, client.output, errors(client)), (0, "", ""))
                        self.assertEqual((server.status, errors(server)), (0, ""))
                        self.assertTrue(printed == message, f"{len(printed)} bytes printed of {length}")
                        continue
                    self.assertEqual((server.status, errors(server)), (1, TOO_LONG))
                    self.assertEqual(client.output, "")
                    if client_build.windows and length <= 1001:
                        # Wine's recv on a reset connection returns 0, so a
                        # Windows client under Wine takes the reset that comes
                        # after its whole block for the server's orderly end.
                        self.assertIn((client.status, errors(client)), ((1, SENDER_RESET), (0, "")))
                    else:
                        self.assertEqual((client.status, errors(client)), (1, SENDER_RESET))

    def test_message_from_standard_input(self):
        message = pattern(4 * MiB)
        for server_build, client_build in PAIRS:
            with self.subTest(server=str(server_build), client=str(client_build)):
                client, server, printed = self.transfer(server_build, client_build, message, "4M", from_input=True)
                self.assertEqual((client.status, errors(client)), (0, ""))
                self.assertEqual(server.status, 0, errors(server))
                self.assertTrue(printed == message, f"{len(printed)} bytes printed")


class AgainstNetcat(unittest.TestCase):
    """nc as the other side, each way: the console reads until nc's end, and
    nc receives the console's message whole."""

    def setUp(self):
        require(self, "nc")

    def test_nc_sends_16_mib_to_the_server(self):
        message = pattern(16 * MiB)
        port = free_port("tcp")
        with MessageFile(message) as path, start_server(CONSOLE, port, "-b", "16M") as server:
            with open(path, "rb") as source:
                sender = subprocess.run(["nc", "-N", "127.0.0.1", str(port)], stdin=source,
                                        capture_output=True, timeout=RUN_TIMEOUT)
            run = server.finish()
            self.assertEqual(sender.returncode, 0, sender.stderr)
            self.assertEqual((run.status, errors(run)), (0, ""))
            self.assertTrue(server.raw_output() == message, f"{len(server.raw_output())} bytes printed")

    def test_the_client_sends_16_mib_to_nc(self):
        message = pattern(16 * MiB)
        port = free_port("tcp")
        with tempfile.TemporaryFile() as received:
            listener = subprocess.Popen(["nc", "-l", "127.0.0.1", str(port)], stdin=subprocess.DEVNULL,
                                        stdout=received, stderr=subprocess.PIPE)
            try:
                bound_or_killed(listener_program(listener), port, "tcp")
                with MessageFile(message) as path, start(CONSOLE, "-f", path, "127.0.0.1", str(port)) as client:
                    run = client.finish()
                listener.wait(RUN_TIMEOUT)
            finally:
                if listener.poll() is None:
                    listener.kill()
                    listener.wait()
            received.seek(0)
            self.assertEqual((run.status, errors(run)), (0, ""))
            self.assertTrue(received.read() == message)


def listener_program(process):
    """A started subprocess in the shape that the harness's waits take."""
    class Started:
        pid = process.pid
        name = "nc -l"

        def running(self):
            return process.poll() is None

        def kill(self):
            if process.poll() is None:
                process.kill()
                process.wait()

        def describe(self):
            return "nc -l"
    return Started()


class Peers(unittest.TestCase):
    """Peers of Python's socket module that do what a careless or hostile
    peer does."""

    def test_a_message_in_two_pieces_arrives_whole(self):
        port = free_port("tcp")
        with start_server(CONSOLE, port) as server:
            with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as peer:
                peer.sendall(b"first half,")
                time.sleep(0.3)
                peer.sendall(b" second half")
            run = server.finish()
        self.assertEqual((run.status, server.raw_output(), errors(run)), (0, b"first half, second half", ""))

    def test_a_peer_that_takes_1_kib_of_16_mib_and_resets(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            taken = []

            def take_and_reset():
                connection, _ = listener.accept()
                connection.settimeout(STATE_TIMEOUT)
                data = b""
                while len(data) < 1024:
                    more = connection.recv(1024 - len(data))
                    if not more:
                        break
                    data += more
                taken.append(len(data))
                reset_and_close(connection)
            peer = threading.Thread(target=take_and_reset)
            peer.start()
            with MessageFile(pattern(16 * MiB)) as path, start(CONSOLE, "-w", "20", "-f", path, "127.0.0.1",
                                                               str(port)) as client:
                run = client.finish()
            peer.join(STATE_TIMEOUT)
        self.assertEqual(taken, [1024])
        self.assertEqual((run.status, run.output, errors(run)), (1, "", SENDER_RESET))


class ReportLines(unittest.TestCase):
    """Standard output carries the message alone, or nothing: the report
    lines go to standard error."""

    def test_a_refused_client_writes_its_report_to_standard_error(self):
        with refused_port("tcp") as refused, start(CONSOLE, "127.0.0.1", str(refused)) as client:
            run = client.finish()
        self.assertEqual((run.status, run.output, errors(run)),
                         (1, "", UNSENT_INPUT + report(10061, "TCPSocket::Connect")))

    def test_a_udp_file_too_big_for_a_datagram_fails_at_the_send(self):
        with MessageFile(pattern(70000)) as path, refused_port("udp") as unread, \
                start(CONSOLE, "-u", "-f", path, "127.0.0.1", str(unread)) as client:
            run = client.finish()
        self.assertEqual((run.status, run.output, errors(run)), (1, "", report(10040, "UDPSocket::Send")))

    def test_a_udp_server_takes_a_datagram_of_its_buffers_size(self):
        port = free_port("udp")
        message = pattern(1500)
        with bound_or_killed(start(CONSOLE, "-lu", "-b", "1500", str(port)), port, "udp") as server:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
                peer.sendto(message, ("127.0.0.1", port))
            run = server.finish()
        self.assertEqual((run.status, server.raw_output(), errors(run)), (0, message, ""))


class FilesThatCannotBeSent(unittest.TestCase):
    """A file that cannot be read, or is too long for one message, is one
    line on standard error before any socket."""

    def test_each_is_one_line_and_status_1(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-message-file")
        with tempfile.NamedTemporaryFile() as huge:
            huge.truncate((1 << 31))  # sparse: one byte more than an int holds
            huge.flush()
            escape = missing + "\x1b[2J\n"
            # (path, transport, the line's start)
            cases = ((missing, "-4", f"test_console: cannot read '{missing}': "),
                     # A path's control bytes cannot drive the terminal or break the line.
                     (escape, "-4", f"test_console: cannot read '{missing}^[[2J^J': "),
                     # A TCP file of any length is streamed; a datagram is one int's length at most.
                     (huge.name, "-u", f"test_console: '{huge.name}' holds more than 2147483647 bytes"))
            if CONSOLE.windows:
                # Wine names a missing file in its own words, and passes an
                # argument through the ANSI code page.
                cases = cases[-1:]
            # Every build names a directory for what it is.
            directory = tempfile.mkdtemp(prefix="message-directory-")
            self.addCleanup(os.rmdir, directory)
            cases += ((directory, "-4", f"test_console: cannot read '{directory}': it is a directory\n"),)
            for path, transport, begins in cases:
                with self.subTest(path=path), start(CONSOLE, transport, "-f", path, "127.0.0.1", "9") as client:
                    run = client.finish()
                    self.assertEqual((run.status, run.output), (1, ""))
                    self.assertTrue(errors(run).startswith(begins), errors(run))
                    self.assertEqual(errors(run).count("\n"), 1, errors(run))


class OutputThatFails(unittest.TestCase):
    """A message that cannot be written whole to standard output gives
    status 1 and one line on standard error, however the output fails."""

    def run_server(self, stdout, preexec_fn=None):
        port = free_port("tcp")
        server = subprocess.Popen([*CONSOLE.argv, "-l", "-w", "20", str(port)], stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=subprocess.PIPE, env=CHILD_ENV, preexec_fn=preexec_fn)
        try:
            bound_or_killed(listener_program(server), port, "tcp")
            with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as peer:
                peer.sendall(b"a message that has nowhere to go")
            _, problem = server.communicate(timeout=RUN_TIMEOUT)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        return server.returncode, problem.decode("latin-1").replace("\r\n", "\n")

    def expect_failure(self, status, problem):
        self.assertEqual(status, 1, problem)
        self.assertTrue(problem.startswith("test_console: cannot write the message to standard output"), problem)
        self.assertEqual(problem.count("\n"), 1, problem)

    def test_a_full_device(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        with open("/dev/full", "wb") as full:
            self.expect_failure(*self.run_server(full))

    def test_a_closed_standard_output(self):
        def close_output():
            os.close(1)
        self.expect_failure(*self.run_server(subprocess.DEVNULL, preexec_fn=close_output))

    def test_a_pipe_whose_reader_has_gone(self):
        for disposition in (signal.SIG_DFL, signal.SIG_IGN):
            with self.subTest(sigpipe="ignored" if disposition == signal.SIG_IGN else "default"):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    self.expect_failure(*self.run_server(
                        writer, preexec_fn=lambda: signal.signal(signal.SIGPIPE, disposition)))
                finally:
                    os.close(writer)


class ClosedDescriptors(unittest.TestCase):
    """Started with descriptors 0 to 2 closed, no socket takes their place:
    a report line never reaches a peer, and every failure is status 1."""

    def setUp(self):
        if CONSOLE.windows:
            self.skipTest("closing descriptors before Wine starts closes Wine's own, not the program's "
                          "standard handles")

    @staticmethod
    def close_standard_descriptors():
        for descriptor in (0, 1, 2):
            os.close(descriptor)

    def run_closed(self, *arguments):
        process = subprocess.Popen([*CONSOLE.argv, *arguments], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=CHILD_ENV,
                                   preexec_fn=self.close_standard_descriptors)
        return process

    def test_a_server_whose_client_sends_nothing_tells_the_client_nothing(self):
        port = free_port("tcp")
        # Long enough for the wait below on a busy machine, short enough to end soon.
        server = self.run_closed("-l", "-w", "3", str(port))
        try:
            bound_or_killed(listener_program(server), port, "tcp")
            with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as peer:
                peer.settimeout(STATE_TIMEOUT)
                status = server.wait(RUN_TIMEOUT)
                # The server's time ran out on a message that never came:
                # the client hears a reset, and nothing else.
                with self.assertRaises(ConnectionResetError, msg="the peer received a report line"):
                    peer.recv(1000)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        self.assertEqual(status, 1)

    def test_a_refused_client_exits_1(self):
        with refused_port("tcp") as refused:
            client = self.run_closed("127.0.0.1", str(refused))
            self.assertEqual(client.wait(RUN_TIMEOUT), 1)

    def test_a_message_from_closed_standard_input_is_not_sent(self):
        port = free_port("tcp")
        with start_server(CONSOLE, port, "-w", "2") as server:
            client = self.run_closed("-f", "-", "127.0.0.1", str(port))
            self.assertEqual(client.wait(RUN_TIMEOUT), 1)
            run = server.finish()
        self.assertEqual((run.status, server.raw_output()), (1, b""))


def chosen_classes(builds):
    """With a peer console only the pairs run, each build as either side."""
    global CONSOLE, ACROSS_BUILDS
    CONSOLE = builds["console"]
    peer = builds.get("peer_console")
    if peer is None:
        PAIRS[:] = [(CONSOLE, CONSOLE)]
        return (Pairs, AgainstNetcat, Peers, ReportLines, FilesThatCannotBeSent, OutputThatFails, ClosedDescriptors)
    PAIRS[:] = [(CONSOLE, peer), (peer, CONSOLE)]
    ACROSS_BUILDS = True
    return (Pairs,)


if __name__ == "__main__":
    set_time_limit(170.0)
    sys.exit(run_main((), __doc__, programs=("console", "peer-console"), select=chosen_classes,
                      required=("console",), optional=("peer-console",)))
