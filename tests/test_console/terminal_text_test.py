#!/usr/bin/env python3
"""What the console says to a person, in whole processes: a peer's bytes at a
terminal in the terminal's character set, its own messages with arguments
quoted and escaped, and the Windows command line taken as UTF-8.

    terminal_text_test.py --console build/native/test_console
    terminal_text_test.py --console "wine build/windows-x86/test_console.exe"

The native build runs at a pseudo-terminal of Python's own, whose bytes are
read exactly, under LANG=C and LANG=C.UTF-8; the Windows build at a Wine
console in a tmux pane, as the other terminal tests run it. Arguments after
the options go to unittest.
"""

import contextlib
import os
import pty
import re
import select
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import TmuxPane  # noqa: E402
from process_harness import (CHILD_ENV, LOOPBACK, POLL, RUN_TIMEOUT, STATE_TIMEOUT, UNSENT_INPUT, Program,  # noqa: E402
                             budget,
                             bound_or_killed, free_port, held_port, is_bound, refused_port, report, require, run_main,
                             set_time_limit, track, untrack, wait_until)

CONSOLE = None

HINT = "Try 'test_console -h' for more information."

# (what a peer sends, shown at a UTF-8 terminal, shown at an eight-bit one)
PEER_BYTES = (
    (b"\x9b2J", b"\\x9b2J", b"\\x9b2J"),  # clear the screen
    (b"\x9d0;PWNED\x9c", b"\\x9d0;PWNED\\x9c", b"\\x9d0;PWNED\\x9c"),  # the window's title
    (b"\x9b?1049h", b"\\x9b?1049h", b"\\x9b?1049h"),  # the alternate screen
    (b"\x9b6n", b"\\x9b6n", b"\\x9b6n"),  # make the terminal type its cursor position
    (b"\xc2\x9b6n", b"\\xc2\\x9b6n", b"\xc2\\x9b6n"),  # the same C1 control in UTF-8
    (b"ok\xff\xfe\xc0\xaf", b"ok\\xff\\xfe\\xc0\\xaf", b"ok\xff\xfe\xc0\xaf"),  # not UTF-8
    (b"HELLO\x1b[6n", b"HELLO^[[6n", b"HELLO^[[6n"),  # C0, as before
    ("café € ok".encode(), "café € ok".encode(), b"caf\xc3\xa9 \xe2\\x82\xac ok"),
)


def locale_env(lang):
    env = {k: v for k, v in CHILD_ENV.items() if not k.startswith("LC_")}
    env["LANG"] = lang
    return env


class PseudoTerminal:
    """A program whose standard output and standard error are the slave of a
    pseudo-terminal, its output read from the master byte for byte (no CR
    put before a line feed). As a context it is killed on the way out."""

    def __init__(self, argv, env):
        master, slave = pty.openpty()
        modes = termios.tcgetattr(slave)
        modes[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, modes)
        self.master = master
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
        os.close(slave)
        self.data = b""
        track(self)

    def finish(self, timeout=RUN_TIMEOUT):
        """The exit status and everything written, once the program has ended
        and the terminal has given all of it."""
        deadline = time.monotonic() + budget(timeout)
        while True:
            if time.monotonic() > deadline:
                self.kill()
                raise AssertionError(f"the console did not end; it wrote {self.data!r}")
            ready, _, _ = select.select([self.master], [], [], POLL)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:  # EIO: every writer has closed the slave
                    chunk = b""
                if not chunk:
                    break
                self.data += chunk
        return self.process.wait(budget(STATE_TIMEOUT)), self.data

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        with contextlib.suppress(OSError):
            os.close(self.master)
        untrack(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False


@contextlib.contextmanager
def slow_reader():
    """A TCP peer on 127.0.0.1 that takes a message a little at a time (a
    small receive buffer, 64 KiB every 10 ms) until its sender ends or
    resets, and then ends its side: 16 MiB take about three seconds. Gives
    its port, and a list that holds the count of bytes it took once it has
    ended."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    listener.bind((LOOPBACK, 0))
    listener.listen(1)
    listener.settimeout(budget(STATE_TIMEOUT))

    taken = []

    def read_slowly():
        count = 0
        with contextlib.suppress(OSError):
            connection, _ = listener.accept()
            with connection:
                connection.settimeout(budget(STATE_TIMEOUT))
                deadline = time.monotonic() + budget(RUN_TIMEOUT)
                while time.monotonic() < deadline:
                    data = connection.recv(65536)
                    if not data:
                        break
                    count += len(data)
                    time.sleep(0.01)
        taken.append(count)

    reader = threading.Thread(target=read_slowly, daemon=True)
    reader.start()
    try:
        yield listener.getsockname()[1], taken
    finally:
        reader.join(budget(RUN_TIMEOUT))
        listener.close()


def windows_program_pid(group, name):
    """The process of the group that runs the Windows program `name`: Wine
    gives it that name (cut to 15 bytes, as Linux keeps it), whether the
    shell's child is the program or a launcher (start.exe) that started it."""
    deadline = time.monotonic() + budget(STATE_TIMEOUT)
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            with contextlib.suppress(OSError):
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[2]) != group:
                        continue
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip() == name[:15]:
                        return int(entry)
        time.sleep(POLL)
    raise AssertionError(f"no Windows program {name} in process group {group}")


def send_datagram(port, data):
    wait_until(f"a UDP server on port {port}", lambda: is_bound(port, "udp"))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.sendto(data, (LOOPBACK, port))


class PeerBytesAtATerminal(unittest.TestCase):
    """A peer's bytes as the server shows them at a terminal: each C1 control
    and each byte that is not text escaped for the terminal's character set,
    UTF-8 text as it is at a UTF-8 terminal. A file gets the exact bytes."""

    def test_at_a_pseudo_terminal_in_each_character_set(self):
        if CONSOLE.windows:
            self.skipTest("the Windows build is shown at a Wine console (the tmux case)")
        for lang, column in (("C.UTF-8", 1), ("C", 2)):
            for case in PEER_BYTES:
                with self.subTest(lang=lang, sent=case[0]):
                    port = free_port("udp")
                    with PseudoTerminal([*CONSOLE.argv, "-lu", str(port)], locale_env(lang)) as terminal:
                        send_datagram(port, case[0])
                        status, shown = terminal.finish()
                    self.assertEqual((status, shown), (0, case[column]))
                    if lang == "C":
                        self.assertFalse(any(0x80 <= b <= 0x9f for b in shown), "a raw C1 byte at the terminal")

    def test_at_a_wine_console(self):
        if not CONSOLE.windows:
            self.skipTest("for the Windows build")
        require(self, "tmux")
        # Wine's console writes to its terminal in the locale's character set.
        env = "LANG=C.UTF-8"
        for sent, shown, _ in PEER_BYTES:
            with self.subTest(sent=sent):
                port = free_port("udp")
                command = f"{env} {shlex.join(CONSOLE.argv)} -lu {port}; echo EXIT=$?; exec sleep 120"
                with TmuxPane(command) as pane:
                    send_datagram(port, sent)
                    wait_until("the server's end", lambda: "EXIT=" in pane.text())
                    text = pane.text()
                self.assertIn(shown.decode() + "EXIT=0", text)

    def test_a_file_gets_the_exact_bytes(self):
        sent = bytes(range(0x80, 0x100)) + "café € ok".encode() + b"\xc2\x9b"
        port = free_port("udp")
        with bound_or_killed(Program([*CONSOLE.argv, "-lu", str(port)], crlf=CONSOLE.windows,
                                     name="console"), port, "udp") as server:
            send_datagram(port, sent)
            result = server.finish()
        self.assertEqual((result.status, server.raw_output()), (0, sent))


def run_in_utf8(*arguments):
    """The console under LANG=C.UTF-8, from which Wine makes the Windows
    command line's UTF-16."""
    command = ["env", "LANG=C.UTF-8", *CONSOLE.argv, *arguments]
    with Program(command, crlf=CONSOLE.windows, name="console") as program:
        return program.finish()


class ProgressLineAtATerminal(unittest.TestCase):
    """The progress line of a client at a terminal (a tmux pane) of 10, 20
    and 80 columns: while it shows it is the pane's one row, never wrapped,
    and once the transfer has ended, or been interrupted (SIGINT as Ctrl-C
    sends it, SIGTERM, SIGHUP), nothing of it is left, and the signal has
    ended the console as it would have."""

    MESSAGE = 16 << 20

    def setUp(self):
        require(self, "tmux")
        message = tempfile.NamedTemporaryFile(prefix="progress-", delete=False)
        with message:
            message.truncate(self.MESSAGE)
        self.addCleanup(os.unlink, message.name)
        self.message = message.name

    def watch(self, columns, interruption, narrowed=None):
        """The pane's rows at the end, and each row the line showed on. With
        `narrowed`, the pane is made that narrow once the line shows, which
        rewraps the line on the rows below until the next draw."""
        shown = []
        with slow_reader() as (port, taken):
            client = [*CONSOLE.argv, "-w", "30", "-f", self.message, LOOPBACK, str(port)]
            command = f"LANG=C.UTF-8 {shlex.join(client)}; echo EXIT=$?; exec sleep 120"
            with TmuxPane(command, columns=columns) as pane:
                deadline = time.monotonic() + budget(RUN_TIMEOUT)
                interrupted = False
                resized = None
                while True:
                    rows = [row.rstrip() for row in pane.rows() if row.strip()]
                    # Anything left of the line before the status is told
                    # by the checks below, not taken for a client still on.
                    if any("EXIT=" in row for row in rows):
                        break
                    self.assertLess(time.monotonic(), deadline, f"the client did not end; pane: {rows}")
                    # The line alone, on one row: a wrapped one would fill two.
                    if resized is None or time.monotonic() > resized + 1:
                        self.assertLessEqual(len(rows), 1, f"the pane at {columns} columns: {rows}")
                    if rows and resized is None:
                        shown.append(rows[0])
                        if narrowed is not None:
                            pane.run("resize-window", "-t", "console", "-x", str(narrowed))
                            resized = time.monotonic()
                        if interruption is not None and not interrupted:
                            self.interrupt(pane, interruption)
                            interrupted = True
                    time.sleep(0.02)
        return rows, shown, taken[0] if taken else None

    @staticmethod
    def interrupt(pane, interruption):
        """To the console alone, as the terminal's Ctrl-C would send it to
        the whole group, so that the pane's shell stays to tell the status.
        Wine makes a Windows program's Ctrl-C event of the SIGINT; that
        program is not the shell's child but a process of the pane's group
        named by its Windows path."""
        target = pane.child_pid()
        if CONSOLE.windows:
            target = windows_program_pid(pane.shell_pid, "test_console.exe")
        os.kill(target, interruption)

    # (columns, the signal sent while the line shows or None, the columns
    # the pane is then narrowed to or None)
    CASES = ((10, None, None), (20, None, None), (80, None, None),
             (10, signal.SIGINT, None), (20, signal.SIGINT, None), (80, signal.SIGINT, None),
             (20, signal.SIGTERM, None), (20, signal.SIGHUP, None),
             (80, None, 20))

    def test_fits_the_width_and_leaves_nothing(self):
        for columns, interruption, narrowed in self.CASES:
            if CONSOLE.windows and (interruption not in (None, signal.SIGINT) or narrowed is not None):
                # A Windows program knows no SIGTERM or SIGHUP (Wine ends it
                # outright), and Wine's console keeps the width it began with.
                continue
            with self.subTest(columns=columns, interruption=interruption, narrowed=narrowed):
                rows, shown, taken = self.watch(columns, interruption, narrowed)
                self.assertTrue(shown, "no progress line was seen")
                self.assertTrue(all(len(row) < columns for row in shown), shown)
                if columns == 80 and interruption is None:
                    # Some samples catch a line halfway drawn (an interrupted
                    # run may have only one such).
                    whole = re.compile(r"^\d+(\.\d)? (B|KiB|MiB) of 16\.0 MiB \(\d+%\), \d")
                    self.assertTrue(any(whole.match(row) for row in shown), shown)
                if interruption is None:
                    self.assertEqual(rows, ["EXIT=0"])
                    self.assertEqual(taken, self.MESSAGE)
                    continue
                # Ended partway, the peer's count says.
                self.assertLess(taken, self.MESSAGE)
                if CONSOLE.windows:
                    # Ended by the Ctrl-C event: the status is Wine's own.
                    self.assertEqual(len(rows), 1, rows)
                    self.assertRegex(rows[0], r"^EXIT=\d+$")
                else:
                    # Ended by the signal itself, as the shell tells (and
                    # names, for some).
                    told = [row for row in rows if row not in ("Terminated", "Hangup")]
                    self.assertEqual(told, [f"EXIT={128 + interruption}"], rows)


class ArgumentsInMessages(unittest.TestCase):
    """Wrong usage quotes the argument on one line, its control characters
    escaped, wherever standard error goes."""

    CASES = (
        (["-l", "\x1b]0;PWNED\a\x1b[?1049h"], "port '^[]0;PWNED^G^[[?1049h' is not a whole number from 1 to 65535"),
        (["localhost", "5000", "one\ntwo"], "extra operand 'one^Jtwo'"),
        (["-w", "\a\x1b[2J", "localhost", "5000"],
         "time limit '^G^[[2J' is not a whole number of seconds from 1 to 86400"),
        (["--\x1b[6n"], "unknown option '--^[[6n'"),
        (["-l", "caf\u00e9"], "port 'caf\u00e9' is not a whole number from 1 to 65535"),
    )

    def test_to_a_file(self):
        for arguments, problem in self.CASES:
            with self.subTest(arguments=arguments):
                result = run_in_utf8(*arguments)
                self.assertEqual(result.status, 2)
                errors = result.errors.encode("latin-1").decode("utf-8").replace("\r\n", "\n")
                self.assertEqual(errors, f"test_console: {problem}\n{HINT}\n")

    def test_at_a_pseudo_terminal(self):
        if CONSOLE.windows:
            self.skipTest("the Windows build's standard error is a file here")
        for lang in ("C.UTF-8", "C"):
            arguments, problem = self.CASES[0]
            with self.subTest(lang=lang):
                with PseudoTerminal([*CONSOLE.argv, *arguments], locale_env(lang)) as terminal:
                    status, shown = terminal.finish()
                self.assertEqual((status, shown.decode()), (2, f"test_console: {problem}\n{HINT}\n"))


class Utf8CommandLine(unittest.TestCase):
    """What was typed reaches the peer as UTF-8, on Windows too, where main's
    argv would have gone through the ANSI code page."""

    def test_message_arrives_as_utf8(self):
        with socket.socket() as listener:
            listener.bind((LOOPBACK, 0))
            listener.listen(1)
            listener.settimeout(budget(RUN_TIMEOUT))
            port = listener.getsockname()[1]
            with Program(["env", "LANG=C.UTF-8", *CONSOLE.argv, "-m", "caf\u00e9 \u20ac", LOOPBACK, str(port)],
                         crlf=CONSOLE.windows, name="client") as client:
                connection, _ = listener.accept()
                with connection:
                    connection.settimeout(budget(RUN_TIMEOUT))
                    received = b""
                    while True:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        received += chunk
                result = client.finish()
        self.assertEqual(result.status, 0, result.errors)
        self.assertEqual(received.hex(" "), "63 61 66 c3 a9 20 e2 82 ac")


def report_line(code, label):
    return report(code, label).rstrip("\n")


def meaning(name, code):
    """The line that -v writes after a report line: the layer's own words."""
    return f"{name}: {MEANINGS[code]}"


# The meanings that the cases below meet, as the layer gives them.
MEANINGS = {
    10022: "an argument is not valid: a negative length, or a call in the wrong state (listen before bind)",
    10048: "the address and port are already in use: another program holds the port, choose another or stop it",
    10060: "the peer did not answer in time: the host is down or unreachable, a firewall drops the packets, or the "
           "time limit is too short",
    10061: "the host refused the connection: nothing listens on that port there, or a firewall rejected it",
}


class Verbose(unittest.TestCase):
    """-v: one line a step on standard error, and after each report line the
    error's Winsock name and meaning; standard output as without it."""

    def run_console(self, *arguments):
        with Program([*CONSOLE.argv, *arguments], crlf=CONSOLE.windows, name="console") as program:
            result = program.finish()
        return result.status, result.output, result.errors.replace("\r\n", "\n")

    def test_a_refused_connect(self):
        with refused_port("tcp") as port:
            for options, lines in (
                    (["-v"], [UNSENT_INPUT.strip(), report_line(10061, "TCPSocket::Connect"),
                              meaning("WSAECONNREFUSED", 10061),
                              f"test_console: nothing was sent to {LOOPBACK} port {port} (tcp)"]),
                    ([], [UNSENT_INPUT.strip(), report_line(10061, "TCPSocket::Connect")])):
                with self.subTest(options=options):
                    status, output, errors = self.run_console(*options, LOOPBACK, str(port))
                    self.assertEqual((status, output, errors.splitlines()), (1, "", lines))

    def test_a_held_port(self):
        with held_port("tcp") as port:
            status, output, errors = self.run_console("-v", "-l", str(port))
        self.assertEqual((status, output), (1, ""))
        self.assertEqual(errors.splitlines(), [
            report_line(10048, "TCPSocket::BindSocket"), meaning("WSAEADDRINUSE", 10048),
            report_line(10022, "TCPListener::Listen"), meaning("WSAEINVAL", 10022),
            "test_console: received nothing"])

    def test_a_time_out(self):
        port = free_port("tcp")
        status, output, errors = self.run_console("-v", "-w", "1", "-l", str(port))
        self.assertEqual((status, output), (1, ""))
        self.assertEqual(errors.splitlines(), [
            f"test_console: listening on port {port} (tcp)",
            report_line(10060, "TCPListener::Listen"), meaning("WSAETIMEDOUT", 10060),
            "test_console: received nothing"])

    def test_a_udp_time_out(self):
        port = free_port("udp")
        status, output, errors = self.run_console("-v", "-w", "1", "-lu", str(port))
        self.assertEqual((status, output), (1, ""))
        self.assertEqual(errors.splitlines(), [
            f"test_console: waiting for a datagram on port {port} (udp)",
            "test_console: no datagram came within 1 second",
            "test_console: received nothing"])

    def test_a_peer_that_never_ends(self):
        # The system completes the connection and takes the bytes; nobody
        # accepts, reads or ends it.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
            listener.bind((LOOPBACK, 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            for message, sent in (("hello", "all 5 bytes were sent"), ("h", "the 1 byte was sent")):
                with self.subTest(message=message):
                    status, output, errors = self.run_console("-v", "-w", "1", "-m", message, LOOPBACK, str(port))
                    self.assertEqual((status, output), (1, ""))
                    self.assertEqual(errors.splitlines(), [
                        f"test_console: connected to {LOOPBACK} port {port} (tcp)",
                        report_line(10060, "TCPSocket::Send"), meaning("WSAETIMEDOUT", 10060),
                        f"test_console: {sent} to {LOOPBACK} port {port} (tcp), but the peer did not end within "
                        "the time limit"])

    def test_a_good_pair(self):
        for transport in ("tcp", "udp"):
            with self.subTest(transport=transport):
                port = free_port(transport)
                udp = ["-u"] if transport == "udp" else []
                server = Program([*CONSOLE.argv, "-v", "-l", *udp, str(port)], crlf=CONSOLE.windows, name="server")
                with bound_or_killed(server, port, transport):
                    status, output, client_errors = self.run_console("-v", *udp, "-m", "hello", "localhost", str(port))
                    result = server.finish()
                self.assertEqual((status, output), (0, ""), client_errors)
                self.assertEqual((result.status, result.output), (0, "hello"), result.errors)
                client_lines = client_errors.splitlines()
                server_lines = result.errors.replace("\r\n", "\n").splitlines()
                waiting = ("waiting for a datagram on" if transport == "udp" else "listening on")
                self.assertEqual(server_lines[0], f"test_console: {waiting} port {port} ({transport})")
                heard = "datagram" if transport == "udp" else "connection"
                self.assertRegex(server_lines[1], rf"^test_console: {heard} from 127\.0\.0\.1 port \d+ \({transport}\)$")
                self.assertEqual(server_lines[2:], ["test_console: received 5 bytes"])
                expected = ["test_console: 'localhost' is 127.0.0.1"]
                if transport == "tcp":
                    expected.append(f"test_console: connected to 127.0.0.1 port {port} (tcp)")
                expected.append(f"test_console: sent 5 bytes to 127.0.0.1 port {port} ({transport})")
                self.assertEqual(client_lines, expected)


def chosen_classes(builds):
    global CONSOLE
    CONSOLE = builds["console"]
    return (PeerBytesAtATerminal, ArgumentsInMessages, Utf8CommandLine, Verbose, ProgressLineAtATerminal)


if __name__ == "__main__":
    set_time_limit(240.0)
    sys.exit(run_main((), __doc__, programs=("console",), select=chosen_classes, required=("console",)))
