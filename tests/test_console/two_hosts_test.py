#!/usr/bin/env python3
"""The console between two hosts (network namespaces of this run, see
tests/support/two_hosts.py): transfers over a veth link and over a link with
200 ms delay each way, a server host that drops everything, a firewall that
resets, and an address where no host answers. Each case checks the lines and
the exit status a user sees, and that it ends in bounded time; the times are
printed at the end.

    two_hosts_test.py --console build/native/test_console
    two_hosts_test.py --console "wine build/windows-x86/test_console.exe" \\
                      --peer-console build/native/test_console --wine-prefix build/windows-x86/two-hosts-wine

With a Windows console it runs in its own Wine prefix, whose wineserver is
started in the namespace of the host that runs it. Skipped, saying why,
where namespaces cannot be made (under CI=true that is a failure).
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
import two_hosts  # noqa: E402
from console_test import TmuxPane  # noqa: E402
from message_files import PatternFile  # noqa: E402
from process_harness import (CI, UNSENT_INPUT, Program, queued_bytes, require, run_main, set_time_limit,  # noqa: E402
                             stalled)

PAYLOAD_HEX = "14 00 00 00\n"
RUN_TIMEOUT = 30.0
SYN_RETRIES = 1  # a connect with no answer gives up after 1 + 2 s

CONSOLE = None
PEER = None
WINE = None  # the WinePrefix for a Windows console
TIMES = []  # (case, seconds, what the user saw) for the summary


class Side:
    """One build, run on one host."""

    def __init__(self, build):
        self.build = build

    def argv(self, host, arguments):
        argv = list(self.build.argv)
        if self.build.windows:
            WINE.use_in(host)
            argv = ["env", *(f"{key}={WINE.env[key]}" for key in ("WINEPREFIX", "WINEARCH", "WINEDEBUG")), *argv]
        return host.run([*argv, *arguments])

    def start(self, host, *arguments):
        return Program(self.argv(host, arguments), close_input=False, crlf=self.build.windows,
                       name=f"{self.build} console {' '.join(arguments)} in {host}")

    def __str__(self):
        return str(self.build)


class Wine(two_hosts.WinePrefix):
    """The prefix, with the host whose namespace its wineserver runs in."""

    def __init__(self, path, arch):
        super().__init__(path, arch)
        self.host = None

    def use_in(self, host):
        if self.host is not host:
            self.stop()
            self.prepare(host)
            self.host = host


def combinations():
    """(server side, client side) pairs: this build with itself, and across
    builds both ways round when there is a peer."""
    this = Side(CONSOLE)
    if PEER is None:
        return [(this, this)]
    peer = Side(PEER)
    return [(this, peer), (peer, this)]


def client_sides():
    return [Side(CONSOLE)]


def native_side():
    """A build that needs no wineserver, for a server that runs while a
    Windows client starts in the other host; None if there is none."""
    for build in (CONSOLE, PEER):
        if build is not None and not build.windows:
            return Side(build)
    return None


def reports(run):
    """The report lines, which the command line writes to standard error."""
    return run.errors.replace("\r\n", "\n")


BIG = 16 << 20


class BetweenHosts(unittest.TestCase):
    delay_ms = 0
    ipv6_only = False
    name_prefix = two_hosts.PREFIX
    hosts = None

    @classmethod
    def setUpClass(cls):
        use_builds(cls.builds, cls.options)
        reason = two_hosts.unavailable(("ip", "nft", "vde_switch", "wirefilter"))
        if reason:
            if CI:
                raise AssertionError(f"two hosts cannot be made under CI: {reason}")
            raise unittest.SkipTest(reason)
        cls.hosts = two_hosts.TwoHosts(delay_ms=cls.delay_ms, ipv6_only=cls.ipv6_only,
                                       prefix=cls.name_prefix).__enter__()
        cls.hosts.client.limit_syn_retries(SYN_RETRIES)

    @classmethod
    def tearDownClass(cls):
        if WINE:
            WINE.stop()
            WINE.host = None
        if cls.hosts:
            cls.hosts.__exit__(None, None, None)
            cls.hosts = None

    def tearDown(self):
        self.hosts.server.open_input()

    def start_server(self, side, transport, port, *options):
        flags = options or (("-lux",) if transport == "udp" else ("-lx",))
        server = side.start(self.hosts.server, *flags, str(port))
        deadline = time.monotonic() + RUN_TIMEOUT
        while not self.hosts.server.is_bound(server.process.pid, port, transport):
            if server.process.poll() is not None or time.monotonic() > deadline:
                message = f"{server} did not come up on {transport} port {port}; {server.describe()}"
                server.kill()
                raise AssertionError(message)
            time.sleep(0.01)
        return server

    def ready(self, side):
        """A first run readies a Windows client's own Wine in its host, so
        that a timing that follows holds the client's run alone."""
        with side.start(self.hosts.client, "-h") as ready:
            ready.finish(RUN_TIMEOUT)

    def client(self, side, transport, address, port, *options):
        udp = ["-u"] if transport == "udp" else []
        started = time.monotonic()
        with side.start(self.hosts.client, *udp, *options, address, str(port)) as client:
            result = client.finish(RUN_TIMEOUT)
        return result, time.monotonic() - started

    def record(self, case, seconds, result, note=""):
        seen = (result.output + reports(result)).strip().replace("\n", " / ") or "(nothing)"
        TIMES.append((case, seconds, f"{seen}, status {result.status}" + (f"; {note}" if note else "")))

    def transfer(self, label):
        """Every pair of sides, TCP and UDP; (transport, seconds from the
        client's start to the server's end) of each."""
        delivered = []
        for server_side, client_side in combinations():
            for transport in ("tcp", "udp"):
                with self.subTest(transport=transport, server=str(server_side), client=str(client_side)):
                    port = self.hosts.server.free_port(transport)
                    with self.start_server(server_side, transport, port) as server:
                        started = time.monotonic()
                        client, seconds = self.client(client_side, transport, self.hosts.server.address, port)
                        served = server.finish(RUN_TIMEOUT)
                        arrived = time.monotonic() - started
                    self.assertEqual((client.status, client.output), (0, ""), client.errors)
                    self.assertEqual((served.status, served.output), (0, PAYLOAD_HEX), served.errors)
                    self.record(f"{label}, {transport}, {client_side} client to {server_side} server", seconds, client,
                                f"the server printed {served.output.strip()} and ended {arrived:.2f} s after the "
                                "client started")
                    delivered.append((transport, arrived))
        return delivered

    def big_transfer(self, label, server_side, client_side, message, port=None):
        """16 MiB from a file on the client host to a server with a buffer of
        that size; (client run, server run, what the server printed, seconds)."""
        port = port or self.hosts.server.free_port("tcp")
        with self.start_server(server_side, "tcp", port, "-l", "-w", "60", "-b", str(BIG)) as server:
            server.max_output = BIG + 1
            started = time.monotonic()
            client, seconds = self.client(client_side, "tcp", self.hosts.server.address, port,
                                          "-w", "60", "-f", message.path)
            served = server.finish(RUN_TIMEOUT * 3)
            printed = server.raw_output()
        self.record(f"{label}, 16 MiB, {client_side} client to {server_side} server", seconds, client,
                    f"the server printed {len(printed)} bytes and ended {time.monotonic() - started:.2f} s after "
                    "the client started")
        return client, served, printed

    def sixteen_mib_arrive_byte_for_byte(self, label):
        with PatternFile(BIG) as message:
            for server_side, client_side in combinations():
                with self.subTest(server=str(server_side), client=str(client_side)):
                    client, served, printed = self.big_transfer(label, server_side, client_side, message)
                    self.assertEqual((client.status, client.output, reports(client)), (0, "", ""))
                    self.assertEqual((served.status, reports(served)), (0, ""))
                    self.assertTrue(printed == message.data, f"{len(printed)} bytes printed of {BIG}")


class DirectLink(BetweenHosts):
    def test_tcp_and_udp_from_client_host_to_server_host(self):
        self.transfer("veth")

    def test_server_host_drops_everything(self):
        for side in client_sides():
            with self.subTest(client=str(side), transport="tcp"):
                self.hosts.server.drop_input()
                port = 5000
                result, seconds = self.client(side, "tcp", self.hosts.server.address, port)
                self.assertEqual((result.status, reports(result)),
                                 (1, UNSENT_INPUT + "Winsock Error: 10060 from TCPSocket::Connect\n"))
                # The first SYN and one retry, 1 s then 2 s, then the give-up.
                self.assertGreater(seconds, 2.5)
                self.assertLess(seconds, 15)
                self.record(f"loss, tcp, {side} client", seconds, result)
                self.hosts.server.open_input()

            with self.subTest(client=str(side), transport="udp"):
                # The datagram leaves the client's host; the server never
                # sees it and goes on waiting, until the test ends it.
                server_side = native_side()
                if server_side is None:
                    self.skipTest("a Windows server would share its wineserver with the Windows client")
                port = self.hosts.server.free_port("udp")
                with self.start_server(server_side, "udp", port) as server:
                    self.hosts.server.drop_input()
                    result, seconds = self.client(side, "udp", self.hosts.server.address, port)
                    self.assertEqual((result.status, result.output), (0, ""))
                    with self.assertRaises(subprocess.TimeoutExpired, msg=f"the server ended: {server.describe()}"):
                        server.process.wait(1.0)
                    self.assertEqual(server.raw_output(), b"")
                self.record(f"loss, udp, {side} client", seconds, result)
                self.hosts.server.open_input()

    def test_time_limit_on_a_silent_host(self):
        # The system would give up only after 15 s (three SYN retries): the
        # limit of one second ends it first.
        self.hosts.client.limit_syn_retries(3)
        self.hosts.server.drop_input()
        try:
            for side in client_sides():
                with self.subTest(client=str(side)):
                    self.ready(side)
                    result, seconds = self.client(side, "tcp", self.hosts.server.address, 5000, "-w", "1")
                    self.assertEqual((result.status, reports(result)),
                                     (1, UNSENT_INPUT + "Winsock Error: 10060 from TCPSocket::Connect\n"))
                    self.assertGreaterEqual(seconds, 1.0)
                    self.assertLess(seconds, 5.0)
                    self.record(f"loss with -w 1, tcp, {side} client", seconds, result)
        finally:
            self.hosts.server.open_input()
            self.hosts.client.limit_syn_retries(SYN_RETRIES)

    def test_time_limit_on_an_address_with_no_host(self):
        # Address resolution would give up after 3 s; the limit ends the
        # connect at one second on every build. (Timed with a cold Wine, a
        # Windows client takes about 2 s more: Wine's own start.)
        self.hosts.client.limit_syn_retries(3)
        try:
            for side in client_sides():
                with self.subTest(client=str(side)):
                    self.ready(side)
                    result, seconds = self.client(side, "tcp", self.hosts.absent_address, 5000, "-w", "1")
                    self.assertEqual((result.status, reports(result)),
                                     (1, UNSENT_INPUT + "Winsock Error: 10060 from TCPSocket::Connect\n"))
                    self.assertGreaterEqual(seconds, 1.0)
                    self.assertLess(seconds, 2.5)
                    self.record(f"no host at the address with -w 1, tcp, {side} client", seconds, result)
        finally:
            self.hosts.client.limit_syn_retries(SYN_RETRIES)

    def test_firewall_resets(self):
        for side in client_sides():
            with self.subTest(client=str(side)):
                self.hosts.server.reset_tcp()
                result, seconds = self.client(side, "tcp", self.hosts.server.address, 5000)
                self.assertEqual((result.status, reports(result)),
                                 (1, UNSENT_INPUT + "Winsock Error: 10061 from TCPSocket::Connect\n"))
                self.assertLess(seconds, 15)
                self.record(f"reset, tcp, {side} client", seconds, result)
                self.hosts.server.open_input()

    def test_address_with_no_host(self):
        # Address resolution gives up first (three tries a second apart),
        # when the SYN retries have more time than that.
        self.hosts.client.limit_syn_retries(3)
        try:
            for side in client_sides():
                with self.subTest(client=str(side)):
                    result, seconds = self.client(side, "tcp", self.hosts.absent_address, 5000)
                    self.assertEqual((result.status, reports(result)),
                                     (1, UNSENT_INPUT + "Winsock Error: 10065 from TCPSocket::Connect\n"))
                    self.assertLess(seconds, 15)
                    self.record(f"no host at the address, tcp, {side} client", seconds, result)
        finally:
            self.hosts.client.limit_syn_retries(SYN_RETRIES)


    def test_16_mib_over_a_link_that_drops_2_percent(self):
        self.hosts.server.drop_at_random(2)
        try:
            self.sixteen_mib_arrive_byte_for_byte("2 % loss")
        finally:
            self.hosts.server.open_input()

    def test_a_reset_in_the_middle_of_the_transfer(self):
        # Both sides learn of it: the client's send and the server's receive
        # each fail with the reset. Wine's recv on a reset connection returns
        # 0, so a Windows server there takes it for the client's end.
        with PatternFile(BIG) as message:
            for server_side, client_side in combinations():
                with self.subTest(server=str(server_side), client=str(client_side)):
                    port = self.hosts.server.free_port("tcp")
                    self.hosts.server.reset_after(port, 1024)
                    try:
                        client, served, printed = self.big_transfer("reset after 1 MiB", server_side, client_side,
                                                                    message, port)
                    finally:
                        self.hosts.server.open_input()
                    self.assertEqual((client.status, client.output), (1, ""))
                    self.assertEqual(reports(client), "Winsock Error: 10054 from TCPSocket::Send\n")
                    self.assertLess(len(printed), BIG)
                    self.assertTrue(message.data.startswith(printed))
                    if server_side.build.windows:
                        self.assertIn((served.status, reports(served)),
                                      ((1, "Winsock Error: 10054 from TCPSocket::Receive\n"), (0, "")))
                    else:
                        self.assertEqual((served.status, reports(served)),
                                         (1, "Winsock Error: 10054 from TCPSocket::Receive\n"))


class CutSender(BetweenHosts):
    """A sender on the client host stopped partway leaves the receiver on
    the server host a reset: 10054 and status 1. The receiver is stopped
    before the transfer, so the sender blocks with the message half sent,
    and it is ended once it is blocked."""
    name_prefix = "i26truth-"

    def test_a_sender_stopped_partway_makes_the_receiver_fail(self):
        receiver_side = native_side()
        if receiver_side is None:
            self.skipTest("the receiver that is stopped is a native one")
        endings = [("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP), ("SIGKILL", signal.SIGKILL),
                   ("its own time-out", None)]
        if not CONSOLE.windows:
            # A Wine program without a console takes no SIGINT.
            endings.insert(0, ("SIGINT", signal.SIGINT))
        with PatternFile(BIG) as message:
            for client_side in client_sides():
                self.ready(client_side)
                for name, number in endings:
                    with self.subTest(client=str(client_side), ended_by=name):
                        port = self.hosts.server.free_port("tcp")
                        with self.start_server(receiver_side, "tcp", port, "-l", "-w", "60", "-b", str(BIG)) as server:
                            server.max_output = BIG + 1
                            os.kill(server.process.pid, signal.SIGSTOP)
                            limit = ["-w", "1"] if number is None else []
                            started = time.monotonic()
                            with client_side.start(self.hosts.client, *limit, "-f", message.path,
                                                   self.hosts.server.address, str(port)) as client:
                                deadline = time.monotonic() + RUN_TIMEOUT
                                def figures():
                                    return (queued_bytes(port, server.process.pid)[0],
                                            queued_bytes(port, client.process.pid)[1])

                                # Ended by a signal once blocked; its own time-out
                                # needs only that the message began.
                                ready = stalled(figures) if number is not None else lambda: figures()[0] > 0
                                while not ready():
                                    self.assertTrue(client.running(), client.describe())
                                    self.assertLess(time.monotonic(), deadline,
                                                    "the sender never blocked with part of the message sent")
                                    time.sleep(0.01)
                                if number is not None:
                                    os.kill(client.process.pid, number)
                                sent = client.finish(RUN_TIMEOUT)
                            seconds = time.monotonic() - started
                            os.kill(server.process.pid, signal.SIGCONT)
                            served = server.finish(RUN_TIMEOUT)
                            printed = server.raw_output()
                        if number is None:
                            self.assertEqual((sent.status, reports(sent)),
                                             (1, "Winsock Error: 10060 from TCPSocket::Send\n"))
                        else:
                            self.assertNotEqual(sent.status, 0)
                        self.assertEqual((served.status, reports(served)),
                                         (1, "Winsock Error: 10054 from TCPSocket::Receive\n"))
                        self.assertLess(len(printed), BIG)
                        self.assertTrue(message.data.startswith(printed))
                        self.record(f"sender ended by {name}, {client_side} client", seconds, sent,
                                    f"the server said {reports(served).strip()!r} after {len(printed)} bytes of {BIG}")


class IPv6Link(BetweenHosts):
    """Two hosts that share only IPv6 unique-local addresses: the default
    server takes the client's IPv6 connection and datagram."""
    ipv6_only = True

    def test_tcp_and_udp_over_ipv6_alone(self):
        self.transfer("ipv6 veth")

    def test_ipv4_only_client_finds_no_address(self):
        for side in client_sides():
            with self.subTest(client=str(side)):
                result, seconds = self.client(side, "tcp", self.hosts.server.address, 5000, "-4")
                self.assertEqual((result.status, reports(result)),
                                 (1, "Winsock Error: 11001 from TCPSocket::Connect - GetAddrResult\n"))
                self.record(f"ipv6 veth, -4 to the server's IPv6 address, {side} client", seconds, result)


class SlowLink(BetweenHosts):
    """A link of 1 Mbit/s from the client host: 512 KiB take about 4 s, twice
    the time limit of either side, yet the bytes move all along, so neither
    side's limit runs out."""

    LENGTH = 512 << 10
    LIMIT = "2"

    @classmethod
    def setUpClass(cls):
        if shutil.which("tc") is None:
            if CI:
                raise AssertionError("tc is not installed under CI")
            raise unittest.SkipTest("tc is not installed")
        super().setUpClass()
        cls.hosts.client.limit_rate("1mbit")

    def test_512_kib_at_1_mbit_s_under_a_limit_of_2_s(self):
        with PatternFile(self.LENGTH) as message:
            for server_side, client_side in combinations():
                with self.subTest(server=str(server_side), client=str(client_side)):
                    port = self.hosts.server.free_port("tcp")
                    with self.start_server(server_side, "tcp", port, "-l", "-w", self.LIMIT, "-b",
                                           str(self.LENGTH)) as server:
                        client, seconds = self.client(client_side, "tcp", self.hosts.server.address, port,
                                                      "-w", self.LIMIT, "-f", message.path)
                        served = server.finish(RUN_TIMEOUT)
                        printed = server.raw_output()
                    self.record(f"1 Mbit/s, 512 KiB under -w {self.LIMIT}, {client_side} client to {server_side} "
                                "server", seconds, client, f"the server printed {len(printed)} bytes")
                    self.assertEqual((client.status, client.output, reports(client)), (0, "", ""))
                    self.assertEqual((served.status, reports(served)), (0, ""))
                    self.assertTrue(printed == message.data, f"{len(printed)} bytes printed of {self.LENGTH}")


class DelayedLink(BetweenHosts):
    delay_ms = 200

    def test_16_mib_over_200_ms_each_way(self):
        self.sixteen_mib_arrive_byte_for_byte("200 ms delay")

    def test_progress_at_a_terminal(self):
        # The client at a terminal (a tmux pane) whose transfer takes seconds:
        # the progress line shows while it runs and is gone at the end. On a
        # file it never shows (the 16 MiB cases above see no standard error).
        side = native_side()
        if side is None:
            self.skipTest("the pane runs a native client")
        require(self, "tmux")
        progress = re.compile(r"\d+(\.\d)? (B|KiB|MiB) of 16\.0 MiB \(\d+%\), \d+(\.\d)? (B|KiB|MiB)/s")
        with PatternFile(BIG) as message:
            port = self.hosts.server.free_port("tcp")
            with self.start_server(side, "tcp", port, "-l", "-w", "60", "-b", str(BIG)) as server:
                server.max_output = BIG + 1
                client = side.argv(self.hosts.client, ["-w", "60", "-f", message.path, self.hosts.server.address,
                                                       str(port)])
                shown = []
                started = time.monotonic()
                with TmuxPane(f"{shlex.join(client)}; echo EXIT=$?; exec sleep 120") as pane:
                    deadline = time.monotonic() + RUN_TIMEOUT * 3
                    while "EXIT=" not in pane.text():
                        self.assertLess(time.monotonic(), deadline, f"the client did not end; pane:\n{pane.text()}")
                        match = progress.search(pane.text())
                        if match:
                            shown.append(match.group(0))
                        time.sleep(0.05)
                    text = pane.text()
                seconds = time.monotonic() - started
                served = server.finish(RUN_TIMEOUT * 3)
                printed = server.raw_output()
        self.assertTrue(shown, f"no progress line was seen; pane at the end:\n{text}")
        self.assertIn("EXIT=0", text)
        self.assertNotIn("MiB", text, "the progress line was left on the screen")
        self.assertEqual(served.status, 0, reports(served))
        self.assertTrue(printed == message.data, f"{len(printed)} bytes printed of {BIG}")
        TIMES.append(("200 ms delay, 16 MiB, progress at a terminal", seconds,
                      f"the progress line, from {shown[0]!r} to {shown[-1]!r}, then cleared"))

    def test_both_transports_deliver_over_200_ms_each_way(self):
        for transport, arrived in self.transfer("200 ms delay"):
            # A datagram takes the delay once; a TCP message comes after the
            # handshake's round trip and then the delay.
            self.assertGreater(arrived, 0.2 if transport == "udp" else 0.6)


def print_times():
    if not TIMES:
        return
    print("\nwhat the client showed, and how long it took:", file=sys.stderr)
    for case, seconds, seen in TIMES:
        print(f"  {case}: {seen}; client {seconds:.2f} s", file=sys.stderr)


def use_builds(builds, options):
    """The builds and the Wine prefix that the command line names."""
    global CONSOLE, PEER, WINE
    if CONSOLE is not None:
        return
    CONSOLE = builds["console"]
    PEER = builds.get("peer_console")
    if CONSOLE.windows or (PEER and PEER.windows):
        if not options.wine_prefix:
            raise AssertionError("a Windows console needs --wine-prefix")
        WINE = Wine(options.wine_prefix, options.wine_arch)


def main():
    set_time_limit(240.0)
    try:
        # The delayed link first: its transfers make a fresh Wine prefix,
        # which takes seconds, before the cases that bound their time.
        status = run_main((DelayedLink, DirectLink, SlowLink, CutSender), __doc__, programs=("console", "peer-console"),
                          required=("console",), optional=("peer-console",),
                          values={"--wine-prefix": {"help": "where the Windows console's own Wine prefix is kept"},
                                  "--wine-arch": {"default": "win32", "choices": ("win32", "win64"),
                                                  "help": "the prefix's width, when it is made: win64 for a "
                                                          "64-bit console"}})
    finally:
        # Also after a stopping signal, which run_main turns into an exception.
        if WINE:
            WINE.stop()
        two_hosts.remove_all()
    print_times()
    return status


if __name__ == "__main__":
    sys.exit(main())
