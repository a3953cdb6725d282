"""The harness of every whole-process test: the programs of one build started
as a user would start them, their output gathered, ports of their own, bounded
waits on the kernel's socket tables, and the console's own texts.

    from process_harness import console, free_port, wait_until_bound, DIALOGUE

Programs
    Build(command)          one program of one build: argv, .windows, .key_prompt, .missing()
    Program(argv, input)    a started process; .send, .close_input, .output(), .errors(),
                            .wait_for_output(text), .finish() -> Run(status, output, errors),
                            .kill(); as a context it is killed by its pid on the way out
    console(build, input)   the console of a build as a Program
    Run                     (status, output, errors) of a finished program

Waits, all bounded (RUN_TIMEOUT, STATE_TIMEOUT, and the whole run's time limit
when set_time_limit was called)
    wait_until(description, condition, program)   poll until it holds, or fail
    wait_until_bound(program, port, transport)    a listener or bound socket in the table
    bound_or_killed(program, port, transport)     the program once it holds the port, else killed
    wait_until_released(port, transport)          gone from the table again
    is_bound(port, transport), socket_table_entries(port, transport)

Ports and peers on the loopback address
    LOOPBACK, free_port(transport), held_port(transport), refused_port(transport),
    refused_ports(count), reset_and_close(connection),
    broadcast_refusal()     the Winsock code of a send to the broadcast address here
    private_resolver(test, hosts)   a wrapper whose resolver reads only a hosts file

The console's texts and the report line
    MENU, INVALID, PORT_PROMPT, DIALOGUE, SERVER, CLIENT, PAYLOAD, BUFFER, UNSENT_INPUT,
    answers(*lines), report(code, label)

Running a script
    run_main(classes, description, programs, flags, values)
                            command line, then unittest;
                            the exit status for CTest
    CI, SKIPPED, require(test, tool)
"""

import argparse
import collections
import contextlib
import errno
import os
import random
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CI = os.environ.get("CI") == "true"
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for every script
CHILD_ENV = dict(os.environ)
CHILD_ENV.setdefault("WINEDEBUG", "-all")

RUN_TIMEOUT = 60.0  # one process run, a cold Wine start or valgrind included
STATE_TIMEOUT = 30.0  # a server coming up, a socket going away, a terminal changing mode
POLL = 0.005
MAX_OUTPUT = 1 << 20  # far more than any run writes: past it, the program is looping

# --- The console's texts -----------------------------------------------------

MENU = ("Run test application as:\n"
        "1. TCP Client\n"
        "2. TCP Server\n"
        "3. UDP Client\n"
        "4. UDP Server\n")
INVALID = "Please enter a valid selection\n"
PORT_PROMPT = "Enter port number: \n"
DIALOGUE = MENU + PORT_PROMPT

# role numbers at the menu, by transport
SERVER = {"tcp": 2, "udp": 4}
CLIENT = {"tcp": 1, "udp": 3}

PAYLOAD = (20).to_bytes(4, sys.byteorder)  # the client roles' int, host order
BUFFER = 1024  # the server roles' buffer


# What a client with its own message (the integer 20, no -m or -f) says first
# when its standard input is not a terminal, as every client started here has
# it: a pipe.
UNSENT_INPUT = "test_console: standard input is not sent; -f - sends it\n"


def answers(*lines):
    return "".join(f"{line}\n" for line in lines).encode()


def report(code, label):
    """The line that the layer writes for a failing socket call."""
    return f"Winsock Error: {code} from {label}\n"


# --- The whole run's time limit ------------------------------------------------

_deadline = None


def set_time_limit(seconds):
    """Every later wait ends by then, so a hanging program fails its tests and
    the script still cleans up before CTest's TIMEOUT would kill it."""
    global _deadline
    _deadline = time.monotonic() + seconds


def budget(seconds):
    if _deadline is None:
        return seconds
    return max(0.0, min(seconds, _deadline - time.monotonic()))


# --- Programs ----------------------------------------------------------------

class Build:
    """One program of one build: how to start it, and whether it is the
    Windows build (CRLF line ends, the key wait of cmd's "pause")."""

    def __init__(self, command):
        self.argv = shlex.split(command)
        self.windows = any(part.lower().endswith(".exe") for part in self.argv)
        # Ours ends its line once the key is read; the "pause" of Wine's cmd
        # leaves the line open.
        self.key_prompt = ("Press any key to continue... " if self.windows
                           else "Press any key to continue . . . \n")

    def missing(self):
        """The parts of the command that are not there to run."""
        absent = [part for part in self.argv if os.sep in part and not os.path.exists(part)]
        if os.sep not in self.argv[0] and shutil.which(self.argv[0]) is None:
            absent.append(self.argv[0])
        return absent

    def __str__(self):
        return "windows" if self.windows else "linux"


Run = collections.namedtuple("Run", "status output errors")

_running = set()  # started and not yet ended: ended by run_main on the way out


def track(started):
    """Anything with a kill() that must not outlive the run (a Program tracks
    itself)."""
    _running.add(started)


def untrack(started):
    _running.discard(started)


class Program:
    """One started process. Its output goes to unnamed files rather than
    pipes: a wineserver that a Wine program starts inherits the program's
    descriptors and outlives it, and would hold a pipe open after the program
    has ended. As a context the process is killed by its pid on the way out
    if it is still running."""

    def __init__(self, argv, input=b"", close_input=True, crlf=False, name=None, preexec_fn=None,
                 max_output=MAX_OUTPUT):
        self.name = name or argv[0]
        self.crlf = crlf
        self.max_output = max_output  # past it, the program is taken to be looping
        self._stdout = tempfile.TemporaryFile()
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=self._stdout, stderr=self._stderr,
                                        env=CHILD_ENV, preexec_fn=preexec_fn)
        track(self)
        self.send(input)
        if close_input:
            self.close_input()

    @property
    def pid(self):
        return self.process.pid

    def send(self, data):
        if data and not self.process.stdin.closed:
            with contextlib.suppress(BrokenPipeError):
                self.process.stdin.write(data)
                self.process.stdin.flush()

    def close_input(self):
        with contextlib.suppress(BrokenPipeError):
            self.process.stdin.close()

    _kept = None  # (output, errors) once the files are closed

    def _contents(self, file):
        if file.closed:
            return self._kept[0 if file is self._stdout else 1]
        return os.pread(file.fileno(), os.fstat(file.fileno()).st_size, 0)

    def _output_size(self):
        return 0 if self._stdout.closed else os.fstat(self._stdout.fileno()).st_size

    def raw_output(self):
        return self._contents(self._stdout)

    def output(self):
        """Standard output as text, one character per byte, with the Windows
        build's CRLF line ends made plain."""
        data = self.raw_output()
        if self.crlf:
            data = data.replace(b"\r\n", b"\n")
        return data.decode("latin-1")

    def errors(self):
        return self._contents(self._stderr).decode("latin-1", "replace")

    def describe(self):
        return f"output: {self.output()[-2000:]!r}; standard error: {self.errors()[-2000:]!r}"

    def running(self):
        return self.process.poll() is None

    def wait_for_output(self, text, timeout=STATE_TIMEOUT):
        wait_until(f"{self.name} wrote {text!r}", lambda: text in self.output(), self, timeout)

    def finish(self, timeout=RUN_TIMEOUT):
        """Waits for the end and returns the Run. A program still running at
        the deadline, or writing without end, is killed and the test fails."""
        deadline = time.monotonic() + budget(timeout)
        while self.running():
            if self._output_size() > self.max_output:
                begun = self.output()[:1000]
                self.kill()
                raise AssertionError(f"{self.name} kept writing and was killed; it began: {begun!r}")
            if time.monotonic() > deadline:
                message = f"{self.name} did not end within {timeout} s; {self.describe()}"
                self.kill()
                raise AssertionError(message)
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.process.wait(POLL)
        return Run(self.process.returncode, self.output(), self.errors())

    def kill(self):
        if self.running():
            self.process.kill()
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.process.wait(10)
        self.close_input()
        untrack(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        # What it wrote stays readable after the block.
        self._kept = (self._contents(self._stdout), self._contents(self._stderr))
        self._stdout.close()
        self._stderr.close()
        return False

    def __str__(self):
        return self.name


def console(build, input=b"", close_input=True, **options):
    return Program(build.argv, input, close_input, crlf=build.windows, name=f"{build} console", **options)


# --- The kernel's socket tables, and bounded waits on them ---------------------

def _socket_table_rows(transport, pid=None):
    """The fields of each row of the kernel's socket tables for `transport`,
    read from the network namespace of `pid` (our own when None): IPv4
    sockets, then IPv6 ones (a server for IPv4 and IPv6 clients alike shows
    only there). Wine's sockets are the kernel's too, so this serves both
    builds."""
    for table in (("tcp", "tcp6") if transport == "tcp" else ("udp", "udp6")):
        path = f"/proc/{pid}/net/{table}" if pid else f"/proc/net/{table}"
        try:
            with open(path) as f:
                lines = f.readlines()[1:]
        except FileNotFoundError:
            continue  # no IPv6 on this system
        for line in lines:
            yield line.split()


def socket_table_entries(port, transport, pid=None):
    """The kernel's entries for a local port: (state, inode) pairs."""
    suffix = f":{port:04X}"
    return [(fields[3], fields[9]) for fields in _socket_table_rows(transport, pid) if fields[1].endswith(suffix)]


def queued_bytes(port, pid=None):
    """(unread, untaken): the bytes that the host of `pid` (ours when None)
    holds on its established TCP connections that involve `port`, unread on
    those to its `port`, not yet taken by the peer on those from it to a
    peer's `port`."""
    suffix = f":{port:04X}"
    unread = untaken = 0
    for fields in _socket_table_rows("tcp", pid):
        if fields[3] != "01":
            continue
        send_queue, receive_queue = (int(queue, 16) for queue in fields[4].split(":"))
        if fields[1].endswith(suffix):
            unread += receive_queue
        elif fields[2].endswith(suffix):
            untaken += send_queue
    return unread, untaken


def stalled(figures, steady_for=0.2):
    """A condition for wait_until: a transfer has stalled, `figures()` giving
    (bytes its receiving host holds unread, bytes its sending host holds not
    yet taken), both above 0 and neither having moved for `steady_for`
    seconds. With the receiver stopped, that is the sender blocked in its
    send with no call of its under way. (A Windows sender under Wine ended in
    the middle of a call can leave its socket open in the wineserver, which
    then never resets the connection; see docs/platforms.md.)"""
    last = {"figures": None, "since": 0.0}

    def condition():
        now_figures, now = figures(), time.monotonic()
        if now_figures != last["figures"]:
            last["figures"], last["since"] = now_figures, now
            return False
        return min(now_figures) > 0 and now - last["since"] >= steady_for
    return condition


def is_bound(port, transport, pid=None):
    """Listening (TCP, state 0A) or bound (UDP) on the port."""
    return any(transport == "udp" or state == "0A" for state, _ in socket_table_entries(port, transport, pid))


def wait_until(description, condition, program=None, timeout=STATE_TIMEOUT):
    """Polls until the condition holds; fails after `timeout`, or at once if
    `program` ends first."""
    deadline = time.monotonic() + budget(timeout)
    while not condition():
        if time.monotonic() > deadline:
            detail = f"; {program.describe()}" if program else ""
            raise AssertionError(f"{description} within {timeout} s{detail}")
        if program is not None and not program.running():
            if condition():
                return
            raise AssertionError(f"{program} ended before {description}; {program.describe()}")
        time.sleep(POLL)


def wait_until_bound(program, port, transport, pid=None, timeout=STATE_TIMEOUT):
    wait_until(f"{program} bound {transport} port {port}",
               lambda: is_bound(port, transport, pid), program, timeout)


def bound_or_killed(program, port, transport, timeout=STATE_TIMEOUT):
    """The program, once it holds `port`; killed if it does not in time."""
    try:
        wait_until_bound(program, port, transport, timeout=timeout)
    except BaseException:
        program.kill()
        raise
    return program


def wait_until_released(port, transport, timeout=STATE_TIMEOUT):
    # Natively a port is free when its process has ended; Wine's server
    # closes a dead process's sockets a moment later.
    wait_until(f"{transport} port {port} released", lambda: not is_bound(port, transport), timeout=timeout)


# --- Ports and peers on the loopback address ------------------------------------

LOOPBACK = "127.0.0.1"


def _kind(transport):
    return socket.SOCK_STREAM if transport == "tcp" else socket.SOCK_DGRAM


# Test programs run side by side (CTest runs several at once), and the kernel
# may hand the port it has just taken back to the next one that asks: two
# servers would then wait on one port (Wine lets a second socket bind a port
# that another listens on), and a client reach the other test's server. So a
# port handed out here is claimed, by a file of its number, for every test
# program on this machine, for as long as a test may take.
PORT_CLAIMS = os.path.join(tempfile.gettempdir(), "drennic-test-ports")
PORT_CLAIM_SECONDS = 900


def _claim_port(port):
    os.makedirs(PORT_CLAIMS, exist_ok=True)
    path = os.path.join(PORT_CLAIMS, str(port))
    try:
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        return True
    except FileExistsError:
        pass
    # A claim older than any test is left over from an earlier run: take it
    # over by renaming a fresh claim onto it, which only one taker can do
    # first, since the renamed file is then new.
    try:
        if time.time() - os.stat(path).st_mtime < PORT_CLAIM_SECONDS:
            return False
        fresh = f"{path}.{os.getpid()}"
        os.close(os.open(fresh, os.O_CREAT | os.O_WRONLY))
        if time.time() - os.stat(path).st_mtime < PORT_CLAIM_SECONDS:
            os.unlink(fresh)
            return False
        os.replace(fresh, path)
        return True
    except OSError:
        return False


def _ephemeral_ports():
    """The range the kernel picks a socket's port from when none is asked
    for (a bind to port 0, a client's first send or connect)."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(word) for word in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999  # Linux's default


def _unused(port, transport):
    """Whether a server could bind the port now, on every address of either
    family as the console's does."""
    for family, address in ((socket.AF_INET6, "::"), (socket.AF_INET, "0.0.0.0")):
        try:
            with socket.socket(family, _kind(transport)) as probe:
                if family == socket.AF_INET6:
                    probe.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
                probe.bind((address, port))
            return True
        except OSError as failure:
            if failure.errno == errno.EADDRINUSE:
                return False
            # No IPv6 here: the IPv4 address alone.
    return False


# The ports handed out lie outside the kernel's own range: a port that the
# kernel has just handed out and taken back it may hand to any socket again
# (a client's, another test's), which then holds it before the test's server
# binds, or shows in the socket table as the server's. Outside its range only
# a program that names the port binds it; the test programs claim theirs.
_chooser = random.Random()


def free_port(transport):
    """A port outside the kernel's range of chosen ports, on which nothing is
    bound now, and that no other test program on this machine has been given
    lately."""
    low, high = _ephemeral_ports()
    candidates = [range(10000, max(10000, low)), range(max(10000, high + 1), 65536)]
    candidates = [band for band in candidates if len(band) > 0]
    for _ in range(200):
        band = _chooser.choice(candidates)
        port = _chooser.choice(band)
        if _unused(port, transport) and _claim_port(port):
            return port
    raise RuntimeError("no unclaimed port in 200 tries: see " + PORT_CLAIMS)


@contextlib.contextmanager
def held_port(transport):
    """A port that another program holds while the block runs: listening
    (TCP) or bound (UDP) on the loopback address."""
    with socket.socket(socket.AF_INET, _kind(transport)) as holder:
        holder.bind((LOOPBACK, 0))
        if transport == "tcp":
            holder.listen(1)
        yield holder.getsockname()[1]


@contextlib.contextmanager
def refused_port(transport):
    """A port on the loopback address that no one serves while the block
    runs, and that the system hands to no one else meanwhile: a socket holds
    it bound and never listens (TCP: a connection is refused) or never reads
    (UDP: a datagram sent there is lost, and lands in no other test's
    server)."""
    with socket.socket(socket.AF_INET, _kind(transport)) as holder:
        holder.bind((LOOPBACK, 0))
        yield holder.getsockname()[1]


@contextlib.contextmanager
def refused_ports(count):
    """`count` consecutive TCP ports on the loopback address that refuse
    connections while the block runs, each held as refused_port holds one
    (bound, never listening), outside the kernel's range and claimed as
    free_port claims one. Yields their sockets, in the order of their ports;
    a test may make one of them listen."""
    low, high = _ephemeral_ports()
    bands = [band for band in (range(10000, max(10000, low) - count), range(max(10000, high + 1), 65536 - count))
             if len(band) > 0]
    for _ in range(200):
        first = _chooser.choice(_chooser.choice(bands))
        ports = range(first, first + count)
        if not all(_unused(port, "tcp") for port in ports) or not all(_claim_port(port) for port in ports):
            continue
        holders = []
        try:
            for port in ports:
                holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                holders.append(holder)
                holder.bind((LOOPBACK, port))
        except OSError:
            for holder in holders:
                holder.close()
            continue
        try:
            yield holders
        finally:
            for holder in holders:
                holder.close()
        return
    raise RuntimeError(f"no {count} consecutive unclaimed ports in 200 tries: see " + PORT_CLAIMS)


def reset_and_close(connection):
    """Closes so that the peer sees a reset rather than an orderly end."""
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def broadcast_refusal():
    """The Winsock code that a datagram to the broadcast address fails with on
    this host, from a socket without broadcast permission: 10013 where the
    host has a route there, 10051 where it has only loopback."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.sendto(b"", ("255.255.255.255", 9))
        except OSError as refused:
            return {errno.EACCES: 10013, errno.ENETUNREACH: 10051}.get(refused.errno, -refused.errno)
    return 0


# --- Running a script ----------------------------------------------------------

@contextlib.contextmanager
def private_resolver(test, hosts=None):
    """A wrapper (argv to put before a program's own) that runs the program
    in a mount namespace of its own whose resolver reads only the hosts file
    (`hosts`, when given, in place of the system's), so that no name server
    is asked. Skips `test` where that cannot be made."""
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("mount") is None:
        test.skipTest("needs root, unshare and mount for a resolver that asks no name server")
    if not os.path.isfile("/etc/nsswitch.conf"):
        # Without the file the resolver would ask a name server.
        test.skipTest("no /etc/nsswitch.conf to put a hosts-file-only one over")
    with contextlib.ExitStack() as files:
        mounts = []
        for target, text in (("/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n"),
                             ("/etc/hosts", hosts)):
            if text is not None:
                file = files.enter_context(tempfile.NamedTemporaryFile("w", prefix="resolver-"))
                file.write(text)
                file.flush()
                mounts.append(f"mount --bind {shlex.quote(file.name)} {target}")
        yield ("unshare", "--mount", "--propagation", "private", "sh", "-c",
               " && ".join(mounts) + ' && exec "$@"', "resolver")


def require(test, tool):
    """Skips the test where a tool is missing; under CI=true that fails it."""
    if shutil.which(tool) is None:
        if CI:
            test.fail(f"{tool} is not installed")
        test.skipTest(f"{tool} is not installed")


def end_everything_started():
    for program in list(_running):
        program.kill()


def run_main(test_classes, description, programs=("console", "peer"), flags=None, select=None,
             required=(), optional=(), values=None):
    """The command line shared by the scripts: --NAME COMMAND for each of
    `programs` (or the environment's DRENNIC_NAME; Build objects in
    cls.builds[NAME], dashes made underscores), the boolean `flags`
    ({"--name": help}, in cls.options), the options with a value
    (`values`, {"--name": argparse's keywords}, in cls.options too), then
    unittest's own arguments (a class
    name picks that class alone, -k PATTERN the tests whose names match). A program in `required` must be given; one
    in `optional` that is given but not built skips the script (fails it
    under CI=true). `select(builds)` may pick the classes to run. Returns the
    exit status: 0, 1, or SKIPPED when every test was skipped. A stopping signal still runs every clean-up and ends every program
    started here."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in programs:
        variable = "DRENNIC_" + name.replace("-", "_").upper()
        parser.add_argument(f"--{name}", default=os.environ.get(variable),
                            help=f"command that starts the {name} program (or {variable})")
    for name, help_text in (flags or {}).items():
        parser.add_argument(name, action="store_true", help=help_text)
    for name, keywords in (values or {}).items():
        parser.add_argument(name, **keywords)
    options, rest = parser.parse_known_args()
    builds = {}
    for name in programs:
        key = name.replace("-", "_")
        command = getattr(options, key)
        if not command:
            if name in required:
                parser.error(f"--{name} is required")
            continue
        build = Build(command)
        if build.missing():
            print(f"{sys.argv[0]}: not found: {', '.join(build.missing())}", file=sys.stderr)
            return SKIPPED if name in optional and not CI else 1
        builds[key] = build

    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    chosen = select(builds) if select else test_classes
    patterns = [rest[i + 1] for i, word in enumerate(rest[:-1]) if word == "-k"]
    loader.testNamePatterns = [p if "*" in p else f"*{p}*" for p in patterns] or None
    selected = [word for i, word in enumerate(rest) if not word.startswith("-") and (i == 0 or rest[i - 1] != "-k")]
    for cls in chosen:
        cls.options = options
        cls.builds = builds
        if not selected or cls.__name__ in selected:
            suite.addTests(loader.loadTestsFromTestCase(cls))

    # Turned into an exception, so that every test's clean-up still runs (a
    # namespace is deleted, a program is killed) when CTest stops the script.
    def stop(signum, frame):
        raise SystemExit(128 + signum)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        end_everything_started()
    if not result.wasSuccessful():
        return 1
    # A class skipped as a whole counts as no test run and one skip.
    if result.skipped and len(result.skipped) >= result.testsRun:
        return SKIPPED
    return 0
