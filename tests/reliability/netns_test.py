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

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

# Imported from the source tree, where no bytecode may be left.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from process_harness import Program, is_bound, report, run_main, wait_until  # noqa: E402

PREFIX = "drennic-rel-"
SUBNET = "10.200.7"
# In the pair's subnet, on no host: nothing answers its address lookup.
SILENT_ADDRESS = f"{SUBNET}.3"
COMMAND_TIMEOUT = 30.0


def ip(*arguments, check=True):
    result = subprocess.run(["ip", *arguments], capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
    if check and result.returncode != 0:
        raise RuntimeError(f"ip {' '.join(arguments)}: {result.stderr.strip()}")
    return result.stdout


def remove_leftovers():
    """Namespaces that an earlier run of this test could not remove (it was
    killed): their name carries that run's pid, which no longer exists."""
    for line in ip("netns", "list", check=False).splitlines():
        match = re.match(rf"({re.escape(PREFIX)}(\d+)-[a-z]+)\b", line)
        if match and not os.path.exists(f"/proc/{match.group(2)}"):
            ip("netns", "delete", match.group(1), check=False)


class Host:
    """One namespace: its name, its end of the veth pair and its address."""

    def __init__(self, side):
        self.name = f"{PREFIX}{os.getpid()}-{side}"
        self.link = f"drv{os.getpid()}{side}"
        self.address = f"{SUBNET}.{1 if side == 'a' else 2}"

    def run(self, *argv):
        return ["ip", "netns", "exec", self.name, *argv]

    def inode(self):
        return os.stat(f"/run/netns/{self.name}").st_ino

    def sent_packets(self):
        stats = json.loads(ip("-n", self.name, "-s", "-j", "link", "show", "dev", self.link))
        return stats[0]["stats64"]["tx"]["packets"]

    def free_port(self, transport):
        kind = "SOCK_STREAM" if transport == "tcp" else "SOCK_DGRAM"
        code = (f"import socket; s = socket.socket(socket.AF_INET, socket.{kind}); s.bind(('{self.address}', 0));"
                "print(s.getsockname()[1])")
        result = subprocess.run(self.run(sys.executable, "-c", code), capture_output=True, text=True,
                                timeout=COMMAND_TIMEOUT, check=True)
        return int(result.stdout)


def require_namespaces():
    if os.geteuid() != 0:
        raise unittest.SkipTest("making network namespaces needs root")
    if shutil.which("ip") is None:
        raise unittest.SkipTest("iproute2's ip is not installed")
    remove_leftovers()


def add_namespace(name):
    try:
        ip("netns", "add", name)
    except RuntimeError as refused:
        raise unittest.SkipTest(f"the system refuses a network namespace: {refused}")


def delete_namespaces(names):
    # Deleting a namespace also deletes its links. A stopping signal waits
    # until every one is gone.
    stopping = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
    signal.pthread_sigmask(signal.SIG_BLOCK, stopping)
    try:
        for name in names:
            if os.path.exists(f"/run/netns/{name}"):
                ip("netns", "delete", name, check=False)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, stopping)


class NetworkNamespaces(unittest.TestCase):
    hosts = ()

    @classmethod
    def setUpClass(cls):
        require_namespaces()
        a, b = Host("a"), Host("b")
        cls.hosts = (a, b)
        try:
            add_namespace(a.name)
            add_namespace(b.name)
            # Made inside the namespaces, so the pair never shows on this host.
            ip("link", "add", a.link, "netns", a.name, "type", "veth", "peer", "name", b.link, "netns", b.name)
            for host in (a, b):
                ip("-n", host.name, "addr", "add", f"{host.address}/24", "dev", host.link)
                ip("-n", host.name, "link", "set", host.link, "up")
                ip("-n", host.name, "link", "set", "lo", "up")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        delete_namespaces([host.name for host in cls.hosts])
        cls.hosts = ()

    def test_transfer_between_namespaces(self):
        peer = self.builds["peer"]
        a, b = self.hosts
        for transport in ("tcp", "udp"):
            for receiving, sending in ((a, b), (b, a)):
                with self.subTest(transport=transport, receiver=receiving.name, sender=sending.name):
                    port = receiving.free_port(transport)
                    message = f"{transport} from {sending.address} to {receiving.address}:{port}"
                    sent_before = sending.sent_packets()
                    with Program(receiving.run(*peer.argv, "receive", transport, str(port), "1024"),
                                 name=f"receiver in {receiving.name}") as receiver:
                        # ip execs the peer in place: the same pid, once in the namespace.
                        namespace = receiving.inode()
                        wait_until(f"the receiver bound {transport} port {port} in {receiving.name}",
                                   lambda: os.stat(f"/proc/{receiver.pid}/ns/net").st_ino == namespace
                                   and is_bound(port, transport, receiver.pid),
                                   receiver)
                        with Program(sending.run(*peer.argv, "send", transport, receiving.address, str(port), message),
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
        with Program(a.run(*peer.argv, "--time-limit", str(int(limit * 1000)), "send", "tcp", SILENT_ADDRESS, "5000",
                           "nobody hears this"), name=f"sender in {a.name}") as sender:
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

    name = None

    @classmethod
    def setUpClass(cls):
        require_namespaces()
        cls.name = f"{PREFIX}{os.getpid()}-lo"
        try:
            add_namespace(cls.name)
            ip("-n", cls.name, "link", "set", "lo", "up")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.name:
            delete_namespaces([cls.name])
        cls.name = None

    def send(self, address):
        peer = self.builds["peer"]
        command = ["ip", "netns", "exec", self.name, *peer.argv, "send", "udp", address, "9", "lost"]
        with Program(command, name=f"sender to {address} in {self.name}") as sender:
            return sender.finish()[:2]

    def test_udp_send_to_a_name_or_the_broadcast_address(self):
        link = f"drv{os.getpid()}r"
        for route, code in (("none", 10051), ("default", 10013)):
            if route == "default":
                # A link of the namespace's own, both ends inside it.
                ip("-n", self.name, "link", "add", link, "type", "veth", "peer", "name", f"{link}p")
                ip("-n", self.name, "addr", "add", "10.200.8.1/24", "dev", link)
                ip("-n", self.name, "link", "set", link, "up")
                ip("-n", self.name, "link", "set", f"{link}p", "up")
                ip("-n", self.name, "route", "add", "default", "dev", link)
            for address in ("localhost", "255.255.255.255"):
                with self.subTest(route=route, address=address):
                    self.assertEqual(self.send(address), (0, report(code, "UDPSocket::Send") + "result 3\n"))


if __name__ == "__main__":
    sys.exit(run_main((NetworkNamespaces, LoopbackOnlyHost), __doc__, programs=("peer",)))
