"""Two hosts on one machine, for tests that need a real link between a
client and a server: network namespaces of this run, each with one address
in a private range that is used only inside them.

    with TwoHosts() as hosts:                 # a veth pair between the two
        hosts.server.run([...])               # argv that runs in the server's namespace
    with TwoHosts(delay_ms=200) as hosts:     # the same, 200 ms each way
    with TwoHosts(ipv6_only=True) as hosts:   # IPv6 unique-local addresses only
    with TwoHosts(prefix="name-") as hosts:   # names that begin with another prefix

A delayed link goes through a third namespace, the "wire": each host's veth
ends there on a bridge with a tap device, a vde_switch hub serves one tap
and wirefilter carries the frames from that hub to the other tap, holding
each frame for the delay.

The client host's end of the link can send at a fixed rate (`limit_rate`,
a token bucket, `tc`'s tbf).

The server host can drop everything that arrives (`drop_input`) or answer
TCP with a reset (`reset_tcp`), with an nftables input chain; the client's
connection attempts are bounded with `limit_syn_retries`. `absent_address` is
in the subnet, but no host has it.

Everything carries this process's pid in its name and is removed on the way
out (`remove_all` removes what a stopped runner left), also after a signal
that Python turns into an exception; what a killed run left behind is
removed by the next (`remove_leftovers`).
`LoneHost` is one namespace with only loopback. `unavailable()` says why
namespaces cannot be made here, or None.
"""

import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from process_harness import is_bound as _bound_in_namespace_of

PREFIX = "drennic-2h-"
COMMAND_TIMEOUT = 30.0
STATE_TIMEOUT = 10.0
POLL = 0.01
_subnets = itertools.count(1)
_made = set()  # the TwoHosts of this run that are not removed yet
_prefixes = {PREFIX}  # the name prefixes of this run's namespaces


def _run(argv, input=None, check=True):
    result = subprocess.run(argv, input=input, capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {result.stderr.strip()}")
    return result.stdout


def ip(*arguments, check=True):
    return _run(["ip", *arguments], check=check)


def unavailable(tools=("ip",)):
    """Why two hosts cannot be made here, or None."""
    if os.geteuid() != 0:
        return "making network namespaces needs root"
    for tool in tools:
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    name = f"{PREFIX}{os.getpid()}-probe"
    result = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
    if result.returncode != 0:
        return f"the system refuses a network namespace: {result.stderr.strip()}"
    ip("netns", "delete", name, check=False)
    return None


def remove_all():
    """Removes whatever this run has made and not removed yet: for a runner
    that is stopped between a set-up and its clean-up."""
    for hosts in list(_made):
        hosts.__exit__(None, None, None)


def remove_leftovers():
    """Namespaces whose run was killed before it could remove them: the pid
    in their name no longer exists."""
    for line in ip("netns", "list", check=False).splitlines():
        for prefix in _prefixes:
            match = re.match(rf"({re.escape(prefix)}(\d+)-\S+)", line)
            if match and not os.path.exists(f"/proc/{match.group(2)}"):
                ip("netns", "delete", match.group(1), check=False)


class Host:
    """One namespace: its name, its end of the link and its address."""

    def __init__(self, name, device, address):
        self.name = name
        self.device = device
        self.address = address

    def run(self, argv):
        """argv that runs argv in this host's namespace; ip execs it in place,
        so the pid that Popen gives is the program's own."""
        return ["ip", "netns", "exec", self.name, *argv]

    def inode(self):
        return os.stat(f"/run/netns/{self.name}").st_ino

    def sent_packets(self):
        """Packets sent out of its end of the link so far."""
        stats = json.loads(ip("-n", self.name, "-s", "-j", "link", "show", "dev", self.device))
        return stats[0]["stats64"]["tx"]["packets"]

    def holds(self, pid):
        """Whether the process runs in this host's namespace (yet)."""
        try:
            return os.stat(f"/proc/{pid}/ns/net").st_ino == self.inode()
        except OSError:
            return False

    def is_bound(self, pid, port, transport):
        """Whether this host has a socket listening (TCP) or bound (UDP) on the
        port; read through a process of this host, `pid`."""
        if not self.holds(pid):
            return False
        try:
            return _bound_in_namespace_of(port, transport, pid)
        except OSError:
            return False  # the process has just ended

    def sysctl(self, key, value):
        _run(self.run(["sysctl", "-q", "-w", f"{key}={value}"]))

    def limit_rate(self, rate):
        """What this host sends goes out at `rate` at most (tc's words:
        "1mbit"), through a token bucket on its end of the link that holds
        what waits for up to 400 ms, as a slow link's modem does."""
        _run(self.run(["tc", "qdisc", "replace", "dev", self.device, "root", "tbf", "rate", rate, "burst", "4kb",
                       "latency", "400ms"]))

    def limit_syn_retries(self, retries):
        """A connect that gets no answer gives up after about 2^(retries+1) - 1
        seconds (1 s, then doubling)."""
        self.sysctl("net.ipv4.tcp_syn_retries", retries)

    def nft(self, rules):
        _run(self.run(["nft", "-f", "-"]), input=rules)

    def drop_input(self):
        """Everything that arrives over IP is dropped (address resolution
        still answers, so a sender's packets leave its host)."""
        self.nft("table inet drennic_test {\n"
                 "  chain input { type filter hook input priority 0; policy drop; iif lo accept; }\n"
                 "}\n")

    def reset_tcp(self):
        """A firewall that answers every TCP connection attempt with a reset."""
        self.nft("table inet drennic_test {\n"
                 "  chain input { type filter hook input priority 0; policy accept;\n"
                 "    iif lo accept; meta l4proto tcp reject with tcp reset; }\n"
                 "}\n")

    def drop_at_random(self, percent):
        """A lossy link: each packet that arrives is dropped with the chance
        `percent` in 100, whatever it is."""
        self.nft("table inet drennic_test {\n"
                 "  chain input { type filter hook input priority 0; policy accept;\n"
                 f"    iif lo accept; numgen random mod 100 < {percent} drop; }}\n"
                 "}\n")

    def reset_after(self, port, kilobytes):
        """A firewall that lets the first `kilobytes` that come for TCP `port`
        through and then resets the connection: this host's next segment on
        it (an acknowledgement) is answered with a reset, which its socket
        takes, and the peer's next segment then finds no connection here and
        is reset by this host's system."""
        self.nft("table inet drennic_test {\n"
                 f"  quota transferred {{ over {kilobytes} kbytes; }}\n"
                 "  chain input { type filter hook input priority 0; policy accept;\n"
                 f"    tcp dport {port} quota name \"transferred\" counter; }}\n"
                 "  chain output { type filter hook output priority 0; policy accept;\n"
                 f"    tcp sport {port} tcp flags & rst == 0 quota name \"transferred\" reject with tcp reset; }}\n"
                 "}\n")

    def open_input(self):
        _run(self.run(["nft", "delete", "table", "inet", "drennic_test"]), check=False)

    def free_port(self, transport):
        """A port the kernel hands out in this host."""
        kind = "SOCK_STREAM" if transport == "tcp" else "SOCK_DGRAM"
        family = "AF_INET6" if ":" in self.address else "AF_INET"
        code = (f"import socket; s = socket.socket(socket.{family}, socket.{kind}); s.bind(('{self.address}', 0));"
                "print(s.getsockname()[1])")
        return int(_run(self.run(["python3", "-c", code])))

    def __str__(self):
        return self.name


class _Namespaces:
    """Namespaces of this run, made whole on entering (`_make`) and removed,
    with the processes and files made for them, on leaving."""

    def __init__(self):
        self._namespaces = []
        self._processes = []
        self._directory = None

    def __enter__(self):
        remove_leftovers()
        # A stopping signal waits until the set-up is whole, so that the
        # clean-up finds all that there is.
        stopping = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
        signal.pthread_sigmask(signal.SIG_BLOCK, stopping)
        _made.add(self)
        try:
            self._make()
        except BaseException:
            self._remove()
            raise
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, stopping)
        return self

    def __exit__(self, *exc):
        self._remove()
        return False

    def _add_namespace(self, name):
        ip("netns", "add", name)
        self._namespaces.append(name)
        ip("-n", name, "link", "set", "lo", "up")

    def _remove(self):
        stopping = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
        signal.pthread_sigmask(signal.SIG_BLOCK, stopping)
        try:
            for process in self._processes:
                if process.poll() is None:
                    process.kill()
                try:
                    process.wait(STATE_TIMEOUT)
                except subprocess.TimeoutExpired:
                    pass
                if process.stdin:
                    process.stdin.close()
            self._processes = []
            # Deleting a namespace deletes its devices, and so the pairs.
            for name in self._namespaces:
                ip("netns", "delete", name, check=False)
            self._namespaces = []
            if self._directory:
                shutil.rmtree(self._directory, ignore_errors=True)
                self._directory = None
            _made.discard(self)
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, stopping)


class LoneHost(_Namespaces):
    """One host with only loopback, as a fresh machine without a network is."""

    def __init__(self):
        super().__init__()
        self.host = Host(f"{PREFIX}{os.getpid()}-{next(_subnets)}-lone", "lo", "127.0.0.1")

    def _make(self):
        self._add_namespace(self.host.name)


class TwoHosts(_Namespaces):
    """A client host and a server host, joined directly by a veth pair, or
    by a wire of `delay_ms` each way."""

    def __init__(self, delay_ms=0, tag="", ipv6_only=False, prefix=PREFIX):
        super().__init__()
        self.delay_ms = delay_ms
        number = next(_subnets)
        _prefixes.add(prefix)
        base = f"{prefix}{os.getpid()}-{number}{tag}"
        if ipv6_only:
            # fd00:201:N::/64, unique-local, and the hosts have no IPv4 address.
            subnet, prefix, separator = f"fd00:201:{number % 250:x}:", 64, ":"
        else:
            # 10.201.N.0/24: private, and used by nothing but these namespaces.
            subnet, prefix, separator = f"10.201.{number % 250}", 24, "."
        self.prefix_length = prefix
        self.client = Host(f"{base}-client", "eth0", f"{subnet}{separator}1")
        self.server = Host(f"{base}-server", "eth0", f"{subnet}{separator}2")
        self.wire = f"{base}-wire" if delay_ms else None
        self.absent_address = f"{subnet}{separator}99"

    def _make(self):
        for host in (self.client, self.server):
            self._add_namespace(host.name)
        if self.wire is None:
            # Made inside the namespaces, so the pair never shows on this host.
            ip("link", "add", "eth0", "netns", self.client.name, "type", "veth",
               "peer", "name", "eth0", "netns", self.server.name)
        else:
            self._make_wire()
        for host in (self.client, self.server):
            nodad = []
            if ":" in host.address:
                # An IPv6 address usable at once, without duplicate detection,
                # and no link-local one whose detection would hold the first
                # packets back.
                nodad = ["nodad"]
                ip("-n", host.name, "link", "set", host.device, "addrgenmode", "none")
            ip("-n", host.name, "addr", "add", f"{host.address}/{self.prefix_length}", "dev", host.device, *nodad)
            ip("-n", host.name, "link", "set", host.device, "up")

    def _make_wire(self):
        wire = self.wire
        self._add_namespace(wire)
        self._directory = tempfile.mkdtemp(prefix=f"{PREFIX}{os.getpid()}-")
        for host, side in ((self.client, "c"), (self.server, "s")):
            ip("link", "add", "eth0", "netns", host.name, "type", "veth", "peer", "name", f"veth{side}", "netns", wire)
            ip("-n", wire, "tuntap", "add", "mode", "tap", "name", f"tap{side}")
            ip("-n", wire, "link", "add", f"br{side}", "type", "bridge")
            for device in (f"veth{side}", f"tap{side}"):
                ip("-n", wire, "link", "set", device, "master", f"br{side}")
            for device in (f"veth{side}", f"tap{side}", f"br{side}"):
                ip("-n", wire, "link", "set", device, "up")
        hub = os.path.join(self._directory, "hub")
        # Both read commands from standard input: a pipe that stays open.
        self._start(["vde_switch", "--hub", "--tap", "tapc", "--sock", hub])
        self._wait("the vde_switch hub's socket", lambda: os.path.exists(os.path.join(hub, "ctl")))
        self._start(["wirefilter", "--delay", str(self.delay_ms), "-v", f"{hub}:tap://taps"])
        self._wait("wirefilter's tap", lambda: self._carrier("taps"))

    def _start(self, argv):
        process = subprocess.Popen(["ip", "netns", "exec", self.wire, *argv], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._processes.append(process)
        return process

    def _carrier(self, device):
        return "LOWER_UP" in ip("-n", self.wire, "link", "show", device, check=False)

    def _wait(self, what, condition):
        deadline = time.monotonic() + STATE_TIMEOUT
        while not condition():
            for process in self._processes:
                if process.poll() is not None:
                    raise RuntimeError(f"{process.args[4]} ended before {what} was there")
            if time.monotonic() > deadline:
                raise RuntimeError(f"{what} was not there within {STATE_TIMEOUT} s")
            time.sleep(POLL)


class WinePrefix:
    """A Wine prefix of the tests' own, so that the wineserver that serves a
    Windows program is started in the namespace the program runs in, and
    creates its sockets there. It is kept between runs (making one takes
    seconds); its wineserver is ended with `stop` before the prefix is used
    in another namespace, and on the way out."""

    def __init__(self, path, arch="win32"):
        # A win32 prefix runs 32-bit programs only; win64 runs both.
        self.path = os.path.abspath(path)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEARCH=arch, WINEDEBUG="-all")

    def prepare(self, host):
        """Makes the prefix if it is not there yet, inside `host`."""
        if os.path.exists(os.path.join(self.path, "system.reg")):
            return
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        subprocess.run(host.run(["wineboot", "--init"]), env=self.env, capture_output=True, timeout=180)
        self.stop()

    def stop(self):
        """Ends this prefix's wineserver (and so its processes), and waits."""
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=COMMAND_TIMEOUT)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=COMMAND_TIMEOUT)
