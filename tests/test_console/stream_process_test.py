#!/usr/bin/env python3
"""Messages of any length streamed through the console, in whole processes:
a sparse file over 4 GiB into -o, more than 2 GiB from and to netcat,
standard input sent as it arrives, -o left as it was (and no temporary file
left) when the message is too long, reset or timed out, and a server without
-b that takes any length. With a peer console, 2 GiB + 1 byte and a sparse
file over 4 GiB each way between the two builds.

    stream_process_test.py --console build/native/test_console
    stream_process_test.py --console "wine build/windows-x64/test_console.exe" \\
                           --peer-console build/native/test_console

Arguments after the options go to unittest.
"""

import contextlib
import hashlib
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from process_harness import (CHILD_ENV, RUN_TIMEOUT, STATE_TIMEOUT, Program, bound_or_killed, free_port,  # noqa: E402
                             report, require, run_main, set_time_limit, wait_until)

CONSOLE = None
PEER = None

KiB = 1 << 10
MiB = 1 << 20
GiB = 1 << 30
TOO_LONG = report(10040, "TCPSocket::Receive")
RESET = report(10054, "TCPSocket::Receive")
TIMED_OUT = report(10060, "TCPSocket::Receive")
# A transfer of some GiB over loopback, Wine's included.
LONG_RUN = 600.0


def scratch_folder():
    """A folder for big files: memory (tmpfs) where there is one, so that a
    file of some GiB costs no disk writes; removed with what it holds."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    return tempfile.TemporaryDirectory(prefix="drennic-stream-", dir=base)


def sparse_file(path, length):
    """A file of `length` bytes, holes but for marked blocks at its start,
    around 2 GiB and 4 GiB, and at its end, so that a byte lost, doubled or
    moved anywhere shows in the checksum."""
    with open(path, "wb") as file:
        file.truncate(length)
        for offset in (0, 2 * GiB - 3, 4 * GiB - 3, length - 4 * KiB):
            if 0 <= offset < length:
                file.seek(offset)
                block = struct.pack("<Q", offset) * 512
                file.write(block[:length - offset])
    return path


def checksum(path):
    """The file's SHA-256, read a MiB at a time: never whole in memory."""
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        while True:
            block = file.read(MiB)
            if not block:
                return digest.hexdigest(), file.tell()
            digest.update(block)


def start(build, *arguments, **options):
    return Program([*build.argv, *arguments], crlf=build.windows,
                   name=f"{build} console {' '.join(arguments)[:80]}", **options)


def start_server(build, port, *options, **keywords):
    return bound_or_killed(start(build, "-l", *options, str(port), **keywords), port, "tcp")


def errors(run):
    return run.errors.replace("\r\n", "\n")


def folder_listing(folder):
    return sorted(os.listdir(folder))


class SparseFiles(unittest.TestCase):
    """A file longer than any 32-bit count, sent with -f and written with -o:
    the same bytes, and each side's status 0."""

    def test_over_4_gib_into_an_output_file(self):
        with scratch_folder() as folder:
            source = sparse_file(os.path.join(folder, "source.bin"), 4 * GiB + 4097)
            target = os.path.join(folder, "received.bin")
            port = free_port("tcp")
            with start_server(CONSOLE, port, "-o", target) as server:
                with start(CONSOLE, "-f", source, "127.0.0.1", str(port)) as client:
                    client_run = client.finish(LONG_RUN)
                server_run = server.finish(LONG_RUN)
            self.assertEqual((client_run.status, errors(client_run)), (0, ""))
            self.assertEqual((server_run.status, server_run.output, errors(server_run)), (0, "", ""))
            self.assertEqual(checksum(target), checksum(source))
            self.assertEqual(folder_listing(folder), ["received.bin", "source.bin"], "a temporary file was left")


class AgainstNetcat(unittest.TestCase):
    """More than 2 GiB between the console and netcat, each way round."""

    LENGTH = 2 * GiB + 1

    def setUp(self):
        require(self, "nc")

    def test_nc_sends_over_2_gib_to_the_server(self):
        with scratch_folder() as folder:
            source = sparse_file(os.path.join(folder, "source.bin"), self.LENGTH)
            target = os.path.join(folder, "received.bin")
            port = free_port("tcp")
            with open(target, "wb") as output:
                server = subprocess.Popen([*CONSOLE.argv, "-l", str(port)], stdin=subprocess.DEVNULL, stdout=output,
                                          stderr=subprocess.PIPE, env=CHILD_ENV)
                try:
                    wait_until("the server listens", lambda: port_listens(port), timeout=STATE_TIMEOUT)
                    with open(source, "rb") as data:
                        sender = subprocess.run(["nc", "-N", "127.0.0.1", str(port)], stdin=data,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                                timeout=LONG_RUN, env=CHILD_ENV)
                    _, problem = server.communicate(timeout=LONG_RUN)
                finally:
                    if server.poll() is None:
                        server.kill()
                        server.wait()
            self.assertEqual(sender.returncode, 0, sender.stderr)
            self.assertEqual((server.returncode, problem), (0, b""))
            self.assertEqual(checksum(target), checksum(source))

    def test_the_client_sends_over_2_gib_to_nc(self):
        with scratch_folder() as folder:
            source = sparse_file(os.path.join(folder, "source.bin"), self.LENGTH)
            target = os.path.join(folder, "received.bin")
            port = free_port("tcp")
            with open(target, "wb") as output:
                receiver = subprocess.Popen(["nc", "-l", "127.0.0.1", str(port)], stdin=subprocess.DEVNULL,
                                            stdout=output, stderr=subprocess.PIPE, env=CHILD_ENV)
                try:
                    wait_until("nc listens", lambda: port_listens(port), timeout=STATE_TIMEOUT)
                    with start(CONSOLE, "-f", source, "127.0.0.1", str(port)) as client:
                        client_run = client.finish(LONG_RUN)
                    receiver.wait(LONG_RUN)
                finally:
                    if receiver.poll() is None:
                        receiver.kill()
                        receiver.wait()
            self.assertEqual((client_run.status, errors(client_run)), (0, ""))
            self.assertEqual(checksum(target), checksum(source))


def port_listens(port):
    from process_harness import is_bound
    return is_bound(port, "tcp")


class StandardInput(unittest.TestCase):
    """-f - sends each piece of standard input as it arrives: the server has
    the first while the writer still waits to send the second."""

    def test_a_piece_arrives_while_the_writer_waits(self):
        port = free_port("tcp")
        with start_server(CONSOLE, port, "-w", "30") as server:
            with start(CONSOLE, "-w", "30", "-f", "-", "127.0.0.1", str(port), close_input=False) as client:
                client.send(b"first\n")
                server.wait_for_output("first\n")
                self.assertTrue(client.running(), "the client ended before its input did")
                client.send(b"second\n")
                client.close_input()
                client_run = client.finish()
            server_run = server.finish()
        self.assertEqual((client_run.status, errors(client_run)), (0, ""))
        self.assertEqual((server_run.status, server.raw_output(), errors(server_run)), (0, b"first\nsecond\n", ""))


class OutputFileLeftAsItWas(unittest.TestCase):
    """-o FILE is replaced only by a whole message: after a message too long,
    a reset in the middle or a time-out, FILE holds what it held, the folder
    holds no temporary file, and the status is 1."""

    BEFORE = b"what the file held before\n"

    def run_case(self, peer, *options):
        with tempfile.TemporaryDirectory(prefix="drennic-output-") as folder:
            target = os.path.join(folder, "message.out")
            with open(target, "wb") as file:
                file.write(self.BEFORE)
            port = free_port("tcp")
            with start_server(CONSOLE, port, *options, "-o", target) as server:
                peer(port)
                run = server.finish()
            with open(target, "rb") as file:
                kept = file.read()
            return run, kept, folder_listing(folder)

    @staticmethod
    def send_and_close(length):
        def peer(port):
            with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as connection:
                with contextlib.suppress(ConnectionError):
                    connection.sendall(bytes(range(256)) * (length // 256))
                    connection.shutdown(socket.SHUT_WR)
                    connection.recv(1)
        return peer

    @staticmethod
    def reset_after(length):
        def peer(port):
            connection = socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT)
            connection.sendall(b"x" * length)
            time.sleep(0.2)  # the bytes are taken before the reset comes
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
        return peer

    @staticmethod
    def silent_after(length, hold):
        def peer(port):
            with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as connection:
                connection.sendall(b"x" * length)
                # Held open and silent until the server has given up.
                connection.settimeout(hold)
                with contextlib.suppress(OSError):
                    connection.recv(1)
        return peer

    def test_each_failure_leaves_the_file_as_it_was(self):
        # (name, peer, server options, the report line)
        cases = (("too long", self.send_and_close(64 * KiB), ("-b", "1000"), TOO_LONG),
                 ("reset in the middle", self.reset_after(256 * KiB), (), RESET),
                 ("time-out", self.silent_after(256 * KiB, 20), ("-w", "1"), TIMED_OUT))
        for name, peer, options, line in cases:
            with self.subTest(case=name):
                run, kept, listing = self.run_case(peer, *options)
                self.assertEqual((run.status, run.output, errors(run)), (1, "", line))
                self.assertEqual(kept, self.BEFORE)
                self.assertEqual(listing, ["message.out"], "a temporary file was left")

    def test_a_whole_message_replaces_the_file(self):
        message = bytes(range(256)) * 4096
        def peer(port):
            with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as connection:
                connection.sendall(message)
                connection.shutdown(socket.SHUT_WR)
                connection.recv(1)
        with tempfile.TemporaryDirectory(prefix="drennic-output-") as folder:
            target = os.path.join(folder, "message.out")
            with open(target, "wb") as file:
                file.write(self.BEFORE)
            os.chmod(target, 0o640)
            port = free_port("tcp")
            with start_server(CONSOLE, port, "-o", target) as server:
                peer(port)
                run = server.finish()
            with open(target, "rb") as file:
                self.assertEqual(file.read(), message)
            self.assertEqual((run.status, errors(run)), (0, ""))
            self.assertEqual(folder_listing(folder), ["message.out"])
            if not CONSOLE.windows:
                # Windows files have no POSIX mode to keep.
                self.assertEqual(os.stat(target).st_mode & 0o777, 0o640, "the file's mode was not kept")


class TheLastStep(unittest.TestCase):
    """A side says success only after its last step: a server whose file
    cannot be named once the message came resets its client, and a client
    whose file becomes shorter while it is sent resets its server; each side
    then says why and exits 1."""

    def test_a_file_that_cannot_be_named_resets_the_client(self):
        message = bytes(range(256)) * 1024
        with tempfile.TemporaryDirectory(prefix="drennic-output-") as folder:
            target = os.path.join(folder, "message.out")
            port = free_port("tcp")
            with start_server(CONSOLE, port, "-o", target) as server:
                # The target is made a folder that holds a file once the
                # server listens: nothing can be renamed over it.
                os.mkdir(target)
                open(os.path.join(target, "kept"), "wb").close()
                with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as connection:
                    connection.sendall(message)
                    connection.shutdown(socket.SHUT_WR)
                    with self.assertRaises(ConnectionResetError, msg="the client heard an orderly end"):
                        while connection.recv(4096):
                            pass
                run = server.finish()
            self.assertEqual((run.status, run.output), (1, ""))
            self.assertRegex(errors(run), r"^test_console: cannot (replace|write) .*message\.out.*\n$")
            self.assertEqual(folder_listing(folder), ["message.out"], "a temporary file was left")
            self.assertEqual(folder_listing(target), ["kept"])

    def test_a_file_cut_while_it_is_sent_resets_the_server(self):
        length = 20 * MiB
        with tempfile.TemporaryDirectory(prefix="drennic-source-") as folder:
            source = os.path.join(folder, "source.bin")
            with open(source, "wb") as file:
                file.write(b"s" * length)
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
                # A small window, so that the client has sent little of the
                # file when it is cut.
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * KiB)
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                listener.settimeout(STATE_TIMEOUT)
                port = listener.getsockname()[1]
                with start(CONSOLE, "-f", source, "127.0.0.1", str(port)) as client:
                    connection, _ = listener.accept()
                    with connection:
                        connection.settimeout(STATE_TIMEOUT)
                        first = connection.recv(1)
                        self.assertEqual(first, b"s")
                        os.truncate(source, 1 * MiB)
                        got = 1
                        with self.assertRaises(ConnectionResetError, msg="the server heard an orderly end"):
                            while True:
                                piece = connection.recv(256 * KiB)
                                if not piece:
                                    break
                                got += len(piece)
                    run = client.finish()
        self.assertLess(got, length)
        self.assertEqual(run.status, 1)
        self.assertRegex(errors(run), r"test_console: cannot send '.*source\.bin': it became shorter while it was sent")


class WithoutALimit(unittest.TestCase):
    """Without -b a server takes a message of any length, as nc -l does."""

    def test_five_megabytes_to_standard_output(self):
        message = bytes((i * 7) & 0xff for i in range(256)) * (5 * 1000 * 1000 // 256)
        with tempfile.TemporaryDirectory(prefix="drennic-output-") as folder:
            source = os.path.join(folder, "message.bin")
            with open(source, "wb") as file:
                file.write(message)
            port = free_port("tcp")
            with start_server(CONSOLE, port, max_output=8 * MiB) as server:
                with start(CONSOLE, "-f", source, "127.0.0.1", str(port)) as client:
                    client_run = client.finish()
                server_run = server.finish()
        self.assertEqual((client_run.status, errors(client_run)), (0, ""))
        self.assertEqual((server_run.status, errors(server_run)), (0, ""))
        self.assertTrue(server.raw_output() == message, f"{len(server.raw_output())} bytes of {len(message)}")


class AcrossBuilds(unittest.TestCase):
    """From a file with -f into -o, each build as the sender and as the
    receiver: 2 GiB + 1 byte, one byte more than an int counts, and a sparse
    file over 4 GiB, beyond any 32-bit count."""

    LENGTHS = (2 * GiB + 1, 4 * GiB + 4097)

    def test_each_way(self):
        for length in self.LENGTHS:
            for sender, receiver in ((CONSOLE, PEER), (PEER, CONSOLE)):
                with self.subTest(length=length, sender=str(sender), receiver=str(receiver)), \
                        scratch_folder() as folder:
                    source = sparse_file(os.path.join(folder, "source.bin"), length)
                    target = os.path.join(folder, "received.bin")
                    port = free_port("tcp")
                    started = time.monotonic()
                    with start_server(receiver, port, "-o", target) as server:
                        with start(sender, "-f", source, "127.0.0.1", str(port)) as client:
                            client_run = client.finish(LONG_RUN)
                        server_run = server.finish(LONG_RUN)
                    print(f"\n  {length} bytes, {sender} -> {receiver}: {time.monotonic() - started:.1f} s",
                          file=sys.stderr)
                    self.assertEqual((client_run.status, errors(client_run)), (0, ""))
                    self.assertEqual((server_run.status, errors(server_run)), (0, ""))
                    self.assertEqual(checksum(target), checksum(source))
                    self.assertEqual(folder_listing(folder), ["received.bin", "source.bin"])


def chosen_classes(builds):
    global CONSOLE, PEER
    CONSOLE = builds["console"]
    PEER = builds.get("peer_console")
    if PEER is not None:
        return (AcrossBuilds,)
    return (SparseFiles, AgainstNetcat, StandardInput, OutputFileLeftAsItWas, TheLastStep, WithoutALimit)


if __name__ == "__main__":
    set_time_limit(1500.0)
    sys.exit(run_main((), __doc__, programs=("console", "peer-console"), select=chosen_classes,
                      required=("console",), optional=("peer-console",)))
