#!/usr/bin/env python3
"""Transfers between two hosts: two network namespaces of this run joined by
a veth pair, a transfer_peer in each, the sender given the other namespace's
address. TCP and UDP, each way, so the layer is shown working off loopback;
and a connect with a time limit to an address in the pair's subnet where no
host answers, which ends at the limit. And a host with only loopback: a UDP
send that finds no route reports 10051, the same send with a route 10013.
Skipped, saying why, where namespaces cannot be made (not root, no ip, or the
system refuses).

    netns_test.py --peer build/tests/reliability/transfer_peer
"""

import os
import sys
import time
import unittest

# Imported from the source tree, where no bytecode may be left.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from process_harness import Program, is_bound, report, run_main, wait_until  # noqa: E402
from two_hosts import LoneHost, TwoHosts, ip, unavailable  # noqa: E402


def require_namespaces():
    reason = unavailable()
    if reason:
        raise unittest.SkipTest(reason)


class NetworkNamespaces(unittest.TestCase):
    pair = None

    @classmethod
    def setUpClass(cls):
        require_namespaces()
        cls.pair = TwoHosts().__enter__()
        cls.hosts = (cls.pair.client, cls.pair.server)

    @classmethod
    def tearDownClass(cls):
        if cls.pair:
            cls.pair.__exit__(None, None, None)
        cls.pair = None

    def test_transfer_between_namespaces(self):
        peer = self.builds["peer"]
        a, b = self.hosts
        for transport in ("tcp", "udp"):
            for receiving, sending in ((a, b), (b, a)):
                with self.subTest(transport=transport, receiver=receiving.name, sender=sending.name):
                    port = receiving.free_port(transport)
                    message = f"{transport} from {sending.address} to {receiving.address}:{port}"
                    sent_before = sending.sent_packets()
                    with Program(receiving.run([*peer.argv, "receive", transport, str(port), "1024"]),
                                 name=f"receiver in {receiving.name}") as receiver:
                        # ip execs the peer in place: the same pid, once in the namespace.
                        namespace = receiving.inode()
                        wait_until(f"the receiver bound {transport} port {port} in {receiving.name}",
                                   lambda: os.stat(f"/proc/{receiver.pid}/ns/net").st_ino == namespace
                                   and is_bound(port, transport, receiver.pid),
                                   receiver)
                        with Program(sending.run([*peer.argv, "send", transport, receiving.address, str(port), message]),
                                     name=f"sender in {sending.name}") as sender:
                            self.assertEqual(sender.finish()[:2], (0, "result 2\n"))
                        self.assertEqual(receiver.finish()[:2], (0, f"result 4\nreceived {message}\n"))
                    self.assertGreater(sending.sent_packets(), sent_before, "nothing went over the veth pair")

    def test_connect_to_a_silent_host_ends_at_the_time_limit(self):
        peer = self.builds["peer"]
        a, _ = self.hosts
        limit = 1.0
        sent_before = a.sent_packets()
        started = time.monotonic()
        with Program(a.run([*peer.argv, "--time-limit", str(int(limit * 1000)), "send", "tcp",
                            self.pair.absent_address, "5000", "nobody hears this"]),
                     name=f"sender in {a.name}") as sender:
            status, output, _ = sender.finish()
        elapsed = time.monotonic() - started
        self.assertEqual((status, output), (0, "Winsock Error: 10060 from TCPSocket::Connect\nresult 1\n"))
        self.assertGreaterEqual(elapsed, limit)
        self.assertLess(elapsed, 3 * limit)
        self.assertGreater(a.sent_packets(), sent_before, "nothing went over the veth pair")


class LoopbackOnlyHost(unittest.TestCase):
    """A host with only loopback, as a fresh machine without a network is: a
    namespace of this run with lo up and nothing else. A UDP send to a name
    (which becomes the broadcast address) or to the broadcast address finds
    no route there, and the report says so; give the host a route and the
    same send is refused for want of broadcast permission instead."""

    lone = None

    @classmethod
    def setUpClass(cls):
        require_namespaces()
        cls.lone = LoneHost().__enter__()

    @classmethod
    def tearDownClass(cls):
        if cls.lone:
            cls.lone.__exit__(None, None, None)
        cls.lone = None

    def send(self, address):
        peer = self.builds["peer"]
        host = self.lone.host
        with Program(host.run([*peer.argv, "send", "udp", address, "9", "lost"]),
                     name=f"sender to {address} in {host}") as sender:
            return sender.finish()[:2]

    def test_udp_send_to_a_name_or_the_broadcast_address(self):
        name = self.lone.host.name
        link = f"drv{os.getpid()}r"
        for route, code in (("none", 10051), ("default", 10013)):
            if route == "default":
                # A link of the namespace's own, both ends inside it.
                ip("-n", name, "link", "add", link, "type", "veth", "peer", "name", f"{link}p")
                ip("-n", name, "addr", "add", "10.200.8.1/24", "dev", link)
                ip("-n", name, "link", "set", link, "up")
                ip("-n", name, "link", "set", f"{link}p", "up")
                ip("-n", name, "route", "add", "default", "dev", link)
            for address in ("localhost", "255.255.255.255"):
                with self.subTest(route=route, address=address):
                    self.assertEqual(self.send(address), (0, report(code, "UDPSocket::Send") + "result 3\n"))


if __name__ == "__main__":
    sys.exit(run_main((NetworkNamespaces, LoopbackOnlyHost), __doc__, programs=("peer",)))
