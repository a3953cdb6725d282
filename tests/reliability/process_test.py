#!/usr/bin/env python3
"""Whole-process reliability runs of one build, natively or under Wine:

  Load             one console server role under 64 TCP clients or 64
                   datagrams at once
  Faults           transfer_peer (one provider transfer per run) against
                   faulty peers: each case's exact report lines and result code
  DescriptorLimit  console roles whose socket creation fails at the
                   descriptor limit (native builds without sanitizers)

    process_test.py --console build/test_console --peer build/tests/reliability/transfer_peer [CLASS...]
    process_test.py --console "wine test_console.exe" --peer "wine transfer_peer.exe"
"""

import contextlib
import errno
import os
import resource
import selectors
import signal
import socket
import sys
import time
import unittest

# Imported from the source tree, where no bytecode may be left.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from process_harness import (CLIENT, DIALOGUE, LOOPBACK, SERVER, STATE_TIMEOUT, Program, answers, private_resolver,  # noqa: E402
                             broadcast_refusal, console, free_port, held_port, is_bound, report, reset_and_close,
                             run_main, wait_until, wait_until_bound)

CLIENTS = 64
LOAD_TIMEOUT = 30.0


def message_of(index, transport):
    return (b"client-%02d" if transport == "tcp" else b"datagram-%02d") % index


@contextlib.contextmanager
def stopped(program, stop):
    """Holds the program still (SIGSTOP to its pid) while the block runs, so
    that everything the block sends is queued in the kernel before the
    program takes any of it; lets it go on (SIGCONT) however the block ends."""
    if not stop:
        yield
        return
    os.kill(program.pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(program.pid, signal.SIGCONT)


class Clients:
    """64 non-blocking TCP clients driven from one selector: every connect is
    started before any completes, each sends its own message once connected,
    then waits for the server's end of the connection. Outcomes:
      delivered  connected, sent, then an orderly end of stream (the server
                 accepted it, received and closed)
      reset      connected by the kernel into the listener's queue, then
                 reset (the listener was closed with it still queued), with
                 or without the server's end before the reset
      refused    the connect came after the listener was closed
    Anything else (data from the server, another error, no outcome in time)
    is recorded as it is and fails the test."""

    def __init__(self, port, count):
        self.selector = selectors.DefaultSelector()
        self.outcomes = {}
        self.sent = set()
        for index in range(count):
            client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            client.setblocking(False)
            client.connect_ex((LOOPBACK, port))
            self.selector.register(client, selectors.EVENT_WRITE, index)

    def _finish(self, client, index, outcome):
        self.outcomes[index] = outcome
        self.selector.unregister(client)
        client.close()

    def _step(self, client, index, events):
        if events & selectors.EVENT_WRITE:
            error = client.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
            if error:
                # EPIPE is a reset that came after the server's end of the
                # connection (a FIN, then the RST): a Windows server under
                # Wine was seen to end a queued connection that way when its
                # listener closed (once in eleven runs of the 64-bit suite).
                outcome = {errno.ECONNREFUSED: "refused", errno.ECONNRESET: "reset", errno.EPIPE: "reset"}.get(
                    error, f"connect: {errno.errorcode.get(error, error)}")
                self._finish(client, index, outcome)
                return
            try:
                client.send(message_of(index, "tcp"))
            except (ConnectionResetError, BrokenPipeError):
                self._finish(client, index, "reset")
                return
            self.sent.add(index)
            self.selector.modify(client, selectors.EVENT_READ, index)
            return
        try:
            data = client.recv(4096)
        except ConnectionResetError:
            self._finish(client, index, "reset")
            return
        self._finish(client, index, "delivered" if data == b"" else f"data from the server: {data!r}")

    def run(self, until, timeout=LOAD_TIMEOUT):
        """Drives the clients until `until()` holds; at the deadline every
        client still waiting is recorded as having no outcome."""
        deadline = time.monotonic() + timeout
        while not until():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                for key in list(self.selector.get_map().values()):
                    self._finish(key.fileobj, key.data, "no outcome in time")
                return
            for key, events in self.selector.select(min(remaining, 1.0)):
                self._step(key.fileobj, key.data, events)

    def waiting(self):
        return len(self.selector.get_map())

    def close(self):
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


class Load(unittest.TestCase):
    """One server role, 64 peers at once: exactly one message is taken and
    printed, every other peer is refused or reset (TCP) or lost (UDP), no one
    waits for ever, and the server ends normally once its input is closed.
    Each load comes twice: queued in full while the server is held still,
    and racing a running server."""

    def setUp(self):
        self.build = self.builds["console"]

    def test_tcp_server_role_under_64_clients(self):
        for queued in (True, False):
            with self.subTest(clients="all queued before the first accept" if queued else "racing the server"):
                port = free_port("tcp")
                with console(self.build, answers(SERVER["tcp"], port)) as server:
                    wait_until_bound(server, port, "tcp")
                    clients = None
                    try:
                        with stopped(server, queued):
                            clients = Clients(port, CLIENTS)
                            if queued:
                                # Held still, the server can neither accept nor
                                # close its listener: all 64 connect and send.
                                clients.run(lambda: len(clients.sent) + len(clients.outcomes) == CLIENTS)
                                self.assertEqual(len(clients.sent), CLIENTS, clients.outcomes)
                        clients.run(lambda: clients.waiting() == 0)
                    finally:
                        if clients:
                            clients.close()
                    status, output, _ = server.finish()

                outcomes = clients.outcomes
                delivered = [index for index, outcome in outcomes.items() if outcome == "delivered"]
                self.assertEqual(len(delivered), 1, f"delivered: {delivered}; outcomes: {outcomes}")
                self.assertEqual(output, DIALOGUE + message_of(delivered[0], "tcp").decode() + self.build.key_prompt)
                self.assertEqual(status, 0)
                others = {outcome for index, outcome in outcomes.items() if index != delivered[0]}
                # Queued clients were all connected before the listener closed.
                allowed = {"reset"} if queued else {"reset", "refused"}
                self.assertLessEqual(others, allowed, outcomes)
                self.assertEqual(len(outcomes), CLIENTS)
                counts = {outcome: list(outcomes.values()).count(outcome) for outcome in sorted(set(outcomes.values()))}
                print(f"\n  {self.build} tcp, {'queued' if queued else 'racing'}: {counts}", file=sys.stderr)

    def test_udp_server_role_under_64_datagrams(self):
        for queued in (True, False):
            with self.subTest(datagrams="all queued before the first receive" if queued else "racing the server"):
                port = free_port("udp")
                with console(self.build, answers(SERVER["udp"], port)) as server:
                    wait_until_bound(server, port, "udp")
                    senders = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(CLIENTS)]
                    try:
                        with stopped(server, queued):
                            for index, sender in enumerate(senders):
                                sender.sendto(message_of(index, "udp"), (LOOPBACK, port))
                    finally:
                        for sender in senders:
                            sender.close()
                    status, output, _ = server.finish()

                printed = output[len(DIALOGUE):len(output) - len(self.build.key_prompt)]
                self.assertEqual(output, DIALOGUE + printed + self.build.key_prompt)
                self.assertIn(printed.encode("latin-1"), {message_of(index, "udp") for index in range(CLIENTS)})
                self.assertEqual(status, 0)
                print(f"\n  {self.build} udp, {'queued' if queued else 'racing'}: printed {printed}", file=sys.stderr)


class Faults(unittest.TestCase):
    """Each fault through the provider in a process of its own, with the
    exact report lines and the result code it ends with."""

    def setUp(self):
        self.peer = self.builds["peer"]

    def peer_program(self, *arguments, wrapper=()):
        return Program([*wrapper, *self.peer.argv, *map(str, arguments)], crlf=self.peer.windows,
                       name=f"{self.peer} transfer_peer {arguments[0]}")

    def assert_run(self, program, expected):
        status, output, _ = program.finish()
        self.assertEqual(output, expected)
        self.assertEqual(status, 0)

    def start_receiver(self, transport, port, length=1024):
        receiver = self.peer_program("receive", transport, port, length)
        try:
            wait_until_bound(receiver, port, transport)
        except BaseException:
            receiver.kill()
            raise
        return receiver

    def test_tcp_receiver_whose_client_resets_or_closes(self):
        # The listener goes from the table once the one client is accepted;
        # from then on the receiver is (or is about to be) in its receive.
        cases = (("reset while the receiver waits", reset_and_close,
                  report(10054, "TCPSocket::Receive") + "result 5\nreceived \n"),
                 ("closed before sending", lambda connection: connection.close(), "result 6\nreceived \n"))
        for name, end, expected in cases:
            with self.subTest(name):
                port = free_port("tcp")
                with self.start_receiver("tcp", port) as receiver:
                    client = socket.create_connection((LOOPBACK, port), timeout=STATE_TIMEOUT)
                    wait_until("the receiver accepted its client", lambda: not is_bound(port, "tcp"), receiver)
                    end(client)
                    self.assert_run(receiver, expected)

    def test_tcp_sender_whose_peer_resets_mid_block(self):
        if self.peer.windows:
            # Wine 8 leaves a blocking send that is pending when the peer
            # resets waiting for ever; Windows fails it with 10054.
            self.skipTest("under Wine a send pending at the reset never returns")
        port_holder = socket.socket()
        with port_holder as listener:
            listener.bind((LOOPBACK, 0))
            listener.listen(1)
            listener.settimeout(STATE_TIMEOUT)
            port = listener.getsockname()[1]
            # Far more than the two sockets' buffers hold: the send is still
            # going on when the reset comes.
            with self.peer_program("send", "tcp", LOOPBACK, port, "--bytes", 64 << 20) as sender:
                connection, _ = listener.accept()
                connection.settimeout(STATE_TIMEOUT)
                self.assertTrue(connection.recv(65536), "the block never started to arrive")
                reset_and_close(connection)
                self.assert_run(sender, report(10054, "TCPSocket::Send") + report(10038, "TCPSocket::Disconnect")
                                + "result 3\n")

    def test_receiver_on_a_port_another_program_holds(self):
        cases = (("tcp", report(10048, "TCPSocket::BindSocket") + report(10022, "TCPListener::Listen")
                  + "result 5\nreceived \n"),
                 ("udp", report(10048, "UDPSocket::BindSocket") + "result 8\nreceived \n"))
        for transport, expected in cases:
            with self.subTest(transport):
                with held_port(transport) as port:
                    self.assert_run(self.peer_program("receive", transport, port, 1024), expected)

    def test_refused_connection(self):
        port = free_port("tcp")
        self.assert_run(self.peer_program("send", "tcp", LOOPBACK, port, "lost"),
                        report(10061, "TCPSocket::Connect") + "result 1\n")

    def test_unknown_host(self):
        # UDP takes dotted addresses only, so a name becomes the broadcast
        # address, which the socket may not send to: refused, or unreachable
        # on a host with only loopback.
        cases = (("tcp", report(11001, "TCPSocket::Connect - GetAddrResult") + "result 1\n"),
                 ("udp", report(broadcast_refusal(), "UDPSocket::Send") + "result 3\n"))
        with private_resolver(self) as wrapper:
            for transport, expected in cases:
                with self.subTest(transport):
                    port = free_port(transport)
                    self.assert_run(self.peer_program("send", transport, "no-such-host.invalid", port, "lost",
                                                      wrapper=wrapper), expected)

    def test_name_whose_first_address_is_ipv6(self):
        # The IPv4 socket connects to the name's IPv4 address, not to the
        # ::1 that the hosts file lists first.
        with private_resolver(self, hosts="::1 localhost\n127.0.0.1 localhost\n") as wrapper:
            with socket.create_server((LOOPBACK, 0)) as listener:
                listener.settimeout(STATE_TIMEOUT)
                port = listener.getsockname()[1]
                self.assert_run(self.peer_program("send", "tcp", "localhost", port, "by name", wrapper=wrapper),
                                "result 2\n")
                connection, _ = listener.accept()
                with connection:
                    connection.settimeout(STATE_TIMEOUT)
                    received = b"".join(iter(lambda: connection.recv(65536), b""))
            self.assertEqual(received, b"by name")

    def test_oversized_datagram(self):
        with self.subTest("longer than the receiver's buffer"):
            # Fails without a report; the buffer holds the first bytes.
            port = free_port("udp")
            with self.start_receiver("udp", port, length=16) as receiver:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                    sender.sendto(b"0123456789abcdef-and-what-is-lost", (LOOPBACK, port))
                self.assert_run(receiver, "result 5\nreceived 0123456789abcdef\n")
        with self.subTest("longer than a datagram can be"):
            port = free_port("udp")
            self.assert_run(self.peer_program("send", "udp", LOOPBACK, port, "--bytes", 70000),
                            report(10040, "UDPSocket::Send") + "result 3\n")


def blocked_reading_input(pid):
    """Whether the process's main thread waits in read() on its standard input."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0


class DescriptorLimit(unittest.TestCase):
    """Each console role with no descriptor left for its socket: creation is
    reported with 10024, each later step with its own report on the invalid
    handle (10038), and the program still ends as usual."""

    def setUp(self):
        self.build = self.builds["console"]
        if self.build.windows:
            # Wine's sockets are made by the wineserver, a process shared by
            # every Wine program of the prefix: the console's own limit never
            # makes the creation fail, and the server's would fail every Wine
            # program running meanwhile, the console's own "pause" among them.
            self.skipTest("under Wine the socket is created by the shared wineserver, not by the console")
        if self.options.sanitized:
            # The sanitizers' run-time needs descriptors of its own (a pipe
            # for its memory checks), so it fails before the console does.
            self.skipTest("the sanitizer run-time needs descriptors of its own")
        if os.uname().machine != "x86_64":
            self.skipTest("reads the x86_64 number of read() from /proc/PID/syscall")

    def test_every_role_at_the_descriptor_limit(self):
        cases = (("tcp client", CLIENT["tcp"], report(10024, "TCPSocket::CreateSocket")
                                               + report(10038, "TCPSocket::Connect")),
                 ("tcp server", SERVER["tcp"], report(10024, "TCPSocket::CreateSocket")
                                               + report(10038, "TCPSocket::BindSocket")
                                               + report(10038, "TCPListener::Listen")),
                 ("udp client", CLIENT["udp"], report(10024, "UDPSocket::CreateSocket")
                                               + report(10038, "UDPSocket::Send")),
                 # A failed datagram receive is not reported.
                 ("udp server", SERVER["udp"], report(10024, "UDPSocket::CreateSocket")
                                               + report(10038, "UDPSocket::BindSocket")))
        for name, role, reports in cases:
            with self.subTest(name):
                port = free_port("tcp")
                with console(self.build, close_input=False) as program:
                    # The loader and the C library need descriptors while the
                    # program starts, so the limit is lowered once it waits at
                    # the menu: to its lowest free descriptor, leaving none.
                    wait_until("the console waits at the menu", lambda: blocked_reading_input(program.pid), program)
                    open_descriptors = sorted(int(fd) for fd in os.listdir(f"/proc/{program.pid}/fd"))
                    limit = next(n for n in range(len(open_descriptors) + 1) if n not in open_descriptors)
                    _, hard = resource.prlimit(program.pid, resource.RLIMIT_NOFILE)
                    resource.prlimit(program.pid, resource.RLIMIT_NOFILE, (limit, hard))
                    program.send(answers(role, port))
                    program.close_input()
                    status, output, _ = program.finish()
                self.assertEqual(output, DIALOGUE + reports + self.build.key_prompt)
                self.assertEqual(status, 0)


if __name__ == "__main__":
    sys.exit(run_main((Load, Faults, DescriptorLimit), __doc__,
                      flags={"--sanitized": "the programs are built with sanitizers"}))
