#!/usr/bin/env python3
"""Drives the built test console as a user would: answers on standard input,
output read back, peers on the loopback address, every run bounded in time.

    console_test.py --console build/native/test_console
    console_test.py --console "wine build/windows-x86/test_console.exe"
    console_test.py --console "wine build/windows-x86/test_console.exe" \\
                    --peer-console build/native/test_console
    console_test.py --console "wine build/windows-x64/test_console.exe" \\
                    --peer-console "wine build/windows-x86/test_console.exe"

The commands may also come from DRENNIC_CONSOLE and DRENNIC_PEER_CONSOLE. A
command whose program ends in .exe is the Windows build. With a peer console
only the role pairs run, each pair with this build as the server and the peer
as the client and the other way round. Arguments after the options go to
unittest (for example -k udp).
"""

import contextlib
import os
import re
import shlex
import signal
import socket
import string
import subprocess
import sys
import termios
import time
import unittest
import uuid

# Imported from the source tree, where no bytecode may be left.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from process_harness import (BUFFER, CHILD_ENV, CLIENT, DIALOGUE, INVALID, LOOPBACK, MENU, PAYLOAD,  # noqa: E402
                             PORT_PROMPT, POLL, SERVER, STATE_TIMEOUT, Program, answers, budget, console,
                             bound_or_killed, free_port, held_port, is_bound, refused_port, report, require, run_main,
                             set_time_limit, track, untrack, wait_until, wait_until_bound, wait_until_released)

TIME_LIMIT = 150.0  # the whole run; CTest's TIMEOUT is above it

CONSOLE = None  # the build under test, set from the command line
PAIRS = []  # (server build, client build) for the role pairs

# Wine's desktop process, as its command line names it.
WINE_DESKTOP = b"C:\\windows\\system32\\explorer.exe"


class ConsoleTest(unittest.TestCase):
    def assertRun(self, run, output, status=0):
        """The whole output, and the exit status (standard error shown if not)."""
        self.assertEqual(run.output, output)
        self.assertEqual(run.status, status, f"standard error: {run.errors!r}")


def start_server(build, transport, port):
    return bound_or_killed(console(build, answers(SERVER[transport], port)), port, transport)


def pattern(length):
    """Bytes with no zero among them, in a cycle, so that a lost or shifted
    byte shows."""
    letters = (string.ascii_letters + string.digits).encode()
    return bytes(letters[i % len(letters)] for i in range(length))


class RolePairs(ConsoleTest):
    """A server copy and the matching client copy, the way the manual page has a
    user try the program; twice on one port, since nothing may linger."""

    def run_pair(self, server_build, client_build, transport, port):
        with start_server(server_build, transport, port) as server:
            with console(client_build, answers(CLIENT[transport], port)) as client:
                client_run = client.finish()
            server_run = server.finish()
        self.assertRun(client_run, DIALOGUE + client_build.key_prompt)
        self.assertRun(server_run, DIALOGUE + "\x14" + server_build.key_prompt)

    def test_server_prints_the_clients_message(self):
        for server_build, client_build in PAIRS:
            for transport in ("tcp", "udp"):
                # Named by their programs: two Windows builds may meet.
                with self.subTest(transport=transport, server=server_build.argv[-1], client=client_build.argv[-1]):
                    port = free_port(transport)
                    self.run_pair(server_build, client_build, transport, port)
                    with self.subTest(run="again on the same port"):
                        wait_until_released(port, transport)
                        self.run_pair(server_build, client_build, transport, port)


class ForeignPeers(ConsoleTest):
    """The console against programs that no one here wrote."""

    def run_client(self, transport, port):
        with console(CONSOLE, answers(CLIENT[transport], port)) as client:
            run = client.finish()
        self.assertRun(run, DIALOGUE + CONSOLE.key_prompt)

    def test_tcp_client_delivers_the_payload(self):
        with self.subTest(listener="nc -l"):
            require(self, "nc")
            port = free_port("tcp")
            with Program(["nc", "-l", LOOPBACK, str(port)], name="nc -l") as peer:
                wait_until_bound(peer, port, "tcp")
                self.run_client("tcp", port)
                peer.finish()
            self.assertEqual(peer.raw_output(), PAYLOAD)

        with self.subTest(listener="python"):
            # Read to the end of the stream: the four bytes, then the
            # client's half-close, and nothing else.
            with socket.create_server((LOOPBACK, 0)) as listener:
                port = listener.getsockname()[1]
                self.run_client("tcp", port)
                listener.settimeout(STATE_TIMEOUT)
                connection, _ = listener.accept()
                with connection:
                    connection.settimeout(STATE_TIMEOUT)
                    received = b"".join(iter(lambda: connection.recv(65536), b""))
            self.assertEqual(received, PAYLOAD)

    def test_tcp_server_prints_what_a_client_sends(self):
        # nc -N half-closes after its input; without -N and with its input
        # left open, nc never ends its side, and the server must not need it.
        cases = (("nc -N", ["nc", "-N", LOOPBACK], b"hello", True),
                 ("nc, never half-closing", ["nc", LOOPBACK], b"still open", False))
        for name, argv, message, close_input in cases:
            with self.subTest(client=name):
                require(self, "nc")
                port = free_port("tcp")
                with start_server(CONSOLE, "tcp", port) as server:
                    with Program(argv + [str(port)], message, close_input=close_input, name=name):
                        run = server.finish()
                self.assertRun(run, DIALOGUE + message.decode() + CONSOLE.key_prompt)

    def test_udp_client_delivers_the_payload(self):
        with self.subTest(receiver="socat"):
            require(self, "socat")
            port = free_port("udp")
            # RECVFROM ends after one datagram.
            with Program(["socat", "-u", f"UDP4-RECVFROM:{port},bind={LOOPBACK},reuseaddr", "-"],
                         name="socat") as peer:
                wait_until_bound(peer, port, "udp")
                self.run_client("udp", port)
                peer.finish()
            self.assertEqual(peer.raw_output(), PAYLOAD)

        with self.subTest(receiver="python"):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as receiver:
                receiver.bind((LOOPBACK, 0))
                self.run_client("udp", receiver.getsockname()[1])
                receiver.settimeout(STATE_TIMEOUT)
                received = receiver.recv(65536)
            self.assertEqual(received, PAYLOAD)

    def test_udp_server_prints_a_datagram(self):
        cases = (("socat", lambda port: ["socat", "-u", "-", f"UDP4-SENDTO:{LOOPBACK}:{port}"]),
                 ("nc", lambda port: ["nc", "-u", "-w1", LOOPBACK, str(port)]))
        for tool, argv in cases:
            with self.subTest(sender=tool):
                require(self, tool)
                port = free_port("udp")
                message = f"datagram from {tool}".encode()
                with start_server(CONSOLE, "udp", port) as server:
                    with Program(argv(port), message, name=tool) as sender:
                        run = server.finish()
                        sender.finish()
                self.assertRun(run, DIALOGUE + message.decode() + CONSOLE.key_prompt)


class Failures(ConsoleTest):
    """What a user sees when a transfer goes wrong: the report lines, and the
    program still ending as usual."""

    def test_client_with_no_server(self):
        # TCP is refused; a UDP datagram is simply lost and nothing is said.
        for transport, reports in (("tcp", report(10061, "TCPSocket::Connect")), ("udp", "")):
            with self.subTest(transport=transport):
                with refused_port(transport) as port, \
                        console(CONSOLE, answers(CLIENT[transport], port)) as client:
                    run = client.finish()
                self.assertRun(run, DIALOGUE + reports + CONSOLE.key_prompt)

    def test_server_on_a_port_another_program_holds(self):
        # The server ends without waiting for a client: no peer is started,
        # so a wait would show as a timeout.
        cases = (("tcp", report(10048, "TCPSocket::BindSocket") + report(10022, "TCPListener::Listen")),
                 ("udp", report(10048, "UDPSocket::BindSocket")))
        for transport, reports in cases:
            with self.subTest(transport=transport):
                with held_port(transport) as port:
                    with console(CONSOLE, answers(SERVER[transport], port)) as server:
                        run = server.finish()
                self.assertRun(run, DIALOGUE + reports + CONSOLE.key_prompt)

    def test_tcp_client_that_sends_nothing(self):
        port = free_port("tcp")
        with start_server(CONSOLE, "tcp", port) as server:
            with socket.create_connection((LOOPBACK, port), timeout=STATE_TIMEOUT):
                pass
            run = server.finish()
        self.assertRun(run, DIALOGUE + CONSOLE.key_prompt)

    def test_message_that_fills_the_buffer(self):
        # No zero byte ends the text, so the print must stop at the buffer's
        # end by itself; what follows the buffer must not show.
        message = pattern(BUFFER)
        for transport, sent, printed in (("tcp", message, message),
                                         ("tcp", message + b"past the buffer", message),
                                         ("udp", message, message),
                                         # Too long: the receive fails without
                                         # a report, holding the first bytes.
                                         ("udp", message + b"past the buffer", message)):
            with self.subTest(transport=transport, length=len(sent)):
                port = free_port(transport)
                with start_server(CONSOLE, transport, port) as server:
                    if transport == "tcp":
                        with socket.create_connection((LOOPBACK, port), timeout=STATE_TIMEOUT) as peer:
                            # One send: the server takes one receive's worth.
                            peer.sendall(sent)
                            run = server.finish()
                    else:
                        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
                            peer.sendto(sent, (LOOPBACK, port))
                        run = server.finish()
                self.assertRun(run, DIALOGUE + printed.decode() + CONSOLE.key_prompt)


class Dialogue(ConsoleTest):
    """The questions end to end. A role that ends at once (UDP client to a
    port that no one reads) shows where a role runs; a server role where none may run, as
    it would block and hold its port."""

    def test_answers(self):
        cases = (
            ("0, 5, then a role", ["0", "5", "3", "{port}"],
             MENU + INVALID + MENU + INVALID + MENU + PORT_PROMPT, 0),
            ("letters at the menu", ["abc", "3", "{port}"], MENU + INVALID + MENU + PORT_PROMPT, 0),
            ("beyond int at the menu", ["99999999999", "3", "{port}"], MENU + INVALID + MENU + PORT_PROMPT, 0),
            ("letters at the port prompt", ["3", "abc", "{port}"], MENU + PORT_PROMPT + PORT_PROMPT, 0),
            ("role and port on one line", ["3 {port}"], DIALOGUE, 0),
            ("0, 5, 2, then the input ends", ["0", "5", "2"],
             MENU + INVALID + MENU + INVALID + MENU + PORT_PROMPT, 1),
            ("input ends at the menu", [], MENU, 1),
            ("input ends at the port prompt", ["4"], DIALOGUE, 1),
            ("input ends after letters at the port prompt", ["2", "abc"], DIALOGUE + PORT_PROMPT, 1),
        )
        for name, lines, dialogue, expected_status in cases:
            with self.subTest(name):
                with refused_port("udp") as port, \
                        console(CONSOLE, answers(*(line.format(port=port) for line in lines))) as program:
                    run = program.finish()
                # The key wait is the end of a run role; a program with no
                # role never reaches it.
                ending = CONSOLE.key_prompt if expected_status == 0 else ""
                self.assertRun(run, dialogue + ending, expected_status)

    def test_one_key_after_the_prompt_ends_the_program(self):
        # The rest of the port's line is part of that answer, not a key.
        with refused_port("udp") as port, \
                console(CONSOLE, answers(CLIENT["udp"], f"{port} and the rest of the line"),
                        close_input=False) as program:
            program.wait_for_output(CONSOLE.key_prompt.rstrip("\n"))
            with self.assertRaises(subprocess.TimeoutExpired, msg="ended without a key"):
                program.process.wait(0.5)
            program.send(b"k")
            run = program.finish()
        self.assertRun(run, DIALOGUE + CONSOLE.key_prompt)

    def test_key_sent_with_the_answers_ends_the_wait(self):
        if CONSOLE.windows:
            # Windows' C run-time reads ahead from a pipe into its own buffer,
            # past the port's line, and "pause" reads the pipe; at a console
            # the run-time gets one line at a time.
            self.skipTest("the C run-time's read-ahead hides a key sent with the answers from pause")
        with refused_port("udp") as port, \
                console(CONSOLE, f"3\n{port} and the rest of the line\nk".encode(), close_input=False) as program:
            run = program.finish()
        self.assertRun(run, DIALOGUE + CONSOLE.key_prompt)


class TmuxPane:
    """A detached tmux session, on a server of its own, running one command,
    `columns` wide."""

    def __init__(self, command, columns=200):
        self.socket_name = f"console-test-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        track(self)
        self.run("new-session", "-d", "-s", "console", "-x", str(columns), "-y", "50", "sh", "-c", command)
        self.tty = self.run("display-message", "-p", "-t", "console", "#{pane_tty}").strip()
        self.shell_pid = int(self.run("display-message", "-p", "-t", "console", "#{pane_pid}"))

    def run(self, *args, check=True, timeout=None):
        env = {k: v for k, v in CHILD_ENV.items() if k != "TMUX"}
        result = subprocess.run(["tmux", "-L", self.socket_name, "-f", "/dev/null", *args],
                                capture_output=True, text=True, env=env,
                                timeout=budget(STATE_TIMEOUT) if timeout is None else timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {result.stderr}")
        return result.stdout

    def text(self):
        return self.run("capture-pane", "-p", "-J", "-t", "console")

    def rows(self):
        """The pane's rows as it shows them, a wrapped line on several."""
        return self.run("capture-pane", "-p", "-t", "console").split("\n")

    def type(self, keys):
        self.run("send-keys", "-t", "console", "-l", keys)

    def modes(self):
        fd = os.open(self.tty, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def others_on_the_terminal(self):
        """The processes of the pane's session, other than its shell, that
        hold its terminal open: the program it runs, and under Wine the
        console host and the pause's cmd. (The wineserver, in a session of its
        own and shared by every Wine program, may keep a copy for longer; so
        may Wine's desktop process, `explorer.exe /desktop`, which the first
        program of a server that needs a desktop starts, in that program's
        session, and which lives as long as the server: it is Wine's, not the
        console's.)"""
        terminal = os.stat(self.tty).st_rdev
        holders = set()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.shell_pid:
                continue
            with contextlib.suppress(OSError):
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[3]) != self.shell_pid:
                        continue  # not of the pane's session, which its shell leads
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[:2] == [WINE_DESKTOP, b"/desktop"]:
                        continue
                for fd in os.listdir(f"/proc/{entry}/fd"):
                    with contextlib.suppress(OSError):
                        if os.stat(f"/proc/{entry}/fd/{fd}").st_rdev == terminal:
                            holders.add(int(entry))
                            break
        return holders

    def describe_others(self):
        """Each process that holds the pane's terminal, with its command line."""
        described = []
        for pid in sorted(self.others_on_the_terminal()):
            with contextlib.suppress(OSError):
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                described.append(f"{pid}: {command}")
        return "; ".join(described) or "none"

    def child_pid(self):
        """The process that the pane's shell runs."""
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError):
                    with open(f"/proc/{entry}/stat") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == self.shell_pid:
                            return int(entry)
        raise AssertionError("nothing runs in the pane")

    def kill(self):
        # Not bounded by the run's budget: this must happen even when it is spent.
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.run("kill-server", check=False, timeout=10)
        untrack(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False


class Terminal(unittest.TestCase):
    """The key wait at a real terminal (a tmux pane): one key without Enter,
    not echoed, and the terminal as it was afterwards, also when the wait is
    interrupted."""

    def setUp(self):
        if CONSOLE.windows:
            self.skipTest("the Windows build waits with the system's pause")
        require(self, "tmux")

    def poll(self, pane, description, condition, details=None):
        deadline = time.monotonic() + budget(STATE_TIMEOUT)
        while not condition():
            if time.monotonic() > deadline:
                more = f" ({details()})" if details else ""
                raise AssertionError(f"{description} within {STATE_TIMEOUT} s{more}; pane:\n{pane.text()}")
            time.sleep(POLL)

    def test_key_wait(self):
        cases = (("a key", None, "EXIT=0"),
                 ("interrupted", signal.SIGINT, "EXIT=130"),
                 ("terminated", signal.SIGTERM, "EXIT=143"))
        for name, interruption, exit_line in cases:
            with self.subTest(name):
                port = free_port("udp")
                # The shell stays on after the console so that its status and
                # the terminal it left behind can be read.
                command = f"{shlex.join(CONSOLE.argv)}; echo EXIT=$?; exec sleep 120"
                with TmuxPane(command) as pane:
                    self.poll(pane, "no menu", lambda: "4. UDP Server" in pane.text())
                    before = pane.modes()

                    pane.type(f"3\n{port}\n")
                    self.poll(pane, "no key prompt", lambda: "Press any key to continue" in pane.text())
                    self.poll(pane, "the terminal still echoes or waits for Enter",
                              lambda: not pane.modes()[3] & (termios.ECHO | termios.ICANON))

                    if interruption is None:
                        pane.type("x")
                    else:
                        os.kill(pane.child_pid(), interruption)
                    self.poll(pane, f"no {exit_line}", lambda: "EXIT=" in pane.text())

                    lines = [line.rstrip() for line in pane.text().splitlines() if line.strip()]
                    after = pane.modes()
                prompt_at = next(i for i, line in enumerate(lines) if line.startswith("Press any key"))
                if interruption is None:
                    # The key is taken, not echoed, and the line ended.
                    self.assertEqual(lines[prompt_at:prompt_at + 2],
                                     ["Press any key to continue . . .", exit_line])
                else:
                    self.assertIn(exit_line, "\n".join(lines[prompt_at:]))
                self.assertEqual(after, before, "the terminal's modes were not restored")


class OutsideInputAtTheTerminal(ConsoleTest):
    """What a peer sends and what a user types around the key wait cannot
    take over the terminal. At a terminal (a tmux pane, an interactive shell
    with job control) a peer's control bytes show in caret notation and make
    the terminal do nothing, the wait ends only by a key pressed during it,
    all of that key is taken, and the terminal comes back on a stop and on
    every ending signal. Through a pipe the bytes stay exactly as sent.
    After each run the shell's next command must run as typed: a byte left
    over from the wait would be the start of its line. The Windows build,
    whose wait is the system's pause, shows a peer's bytes alike at a Wine
    console."""

    poll = Terminal.poll

    def start_shell(self, windows_too=False):
        """A pane running an interactive sh, and the terminal's modes at its
        prompt."""
        if CONSOLE.windows and not windows_too:
            self.skipTest("the Windows build waits with the system's pause")
        require(self, "tmux")
        pane = TmuxPane("ENV= PS1='$ ' exec sh -i")
        self.addCleanup(pane.kill)
        self.poll(pane, "no shell prompt", lambda: pane.text().startswith("$"))
        return pane, pane.modes()

    def start_console(self, pane, role, port):
        pane.type(f"{shlex.join(CONSOLE.argv)}\n")
        self.poll(pane, "no menu", lambda: "4. UDP Server" in pane.text())
        # Enter, not a line feed: a Wine console takes the key's carriage return.
        for answer in (role, port):
            pane.type(str(answer))
            pane.run("send-keys", "-t", "console", "Enter")

    def wait_for_the_key_wait(self, pane):
        self.poll(pane, "no key wait", lambda: CONSOLE.key_prompt.strip() in pane.text() and self.waiting(pane))

    def waiting(self, pane):
        return not pane.modes()[3] & (termios.ECHO | termios.ICANON)

    def assert_still_waiting(self, pane):
        time.sleep(0.5)
        self.assertTrue(self.waiting(pane), f"the wait ended without a key; pane:\n{pane.text()}")

    def assert_shell_line_clean(self, pane, before, status):
        """The console ends with the given status, and the terminal and the
        shell's next line are as they were before it ran."""
        self.poll(pane, "the terminal was not restored", lambda: pane.modes() == before)
        # A Wine console's host may restore the terminal and still read it for
        # a moment after the program ended, taking the line typed next.
        self.poll(pane, "the console's processes kept the terminal", lambda: not pane.others_on_the_terminal(),
                  details=lambda: pane.describe_others())
        pane.type("echo EXIT=$?\n")
        # The shell's prompt may come before or after the typed line's echo.
        def statuses():
            return re.findall(r"^(?:\$ )?EXIT=(\d+)$", pane.text(), re.MULTILINE)
        self.poll(pane, "the shell did not run the next command as typed", statuses)
        self.assertEqual(statuses(), [str(status)], f"pane:\n{pane.text()}")
        self.assertEqual(pane.run("display-message", "-p", "-t", "console", "#{cursor_flag}").strip(), "1",
                         "the cursor was left hidden")

    def send_datagram(self, port, data):
        wait_until(f"a UDP server on port {port}", lambda: is_bound(port, "udp"))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
            peer.sendto(data, (LOOPBACK, port))

    def test_peer_bytes_show_visibly(self):
        cases = (("the client's integer", PAYLOAD, "^T"),
                 ("a cursor position query", b"HELLO\x1b[6n", "HELLO^[[6n"),
                 ("a character set switch and a hidden cursor", b"HELLO\x1b(0\x1b[?25l", "HELLO^[(0^[[?25l"),
                 ("a carriage return and a delete", b"one\rtwo\x7f", "one^Mtwo^?"))
        for name, datagram, shown in cases:
            with self.subTest(name):
                pane, before = self.start_shell(windows_too=True)
                port = free_port("udp")
                self.start_console(pane, SERVER["udp"], port)
                self.send_datagram(port, datagram)
                self.poll(pane, f"{shown!r} not shown",
                          lambda: shown + CONSOLE.key_prompt.strip() in pane.text())
                self.wait_for_the_key_wait(pane)
                self.assert_still_waiting(pane)
                pane.type("k")
                self.assert_shell_line_clean(pane, before, 0)

    def test_typed_ahead_line_does_not_end_the_wait(self):
        pane, before = self.start_shell()
        port = free_port("udp")
        self.start_console(pane, SERVER["udp"], port)
        # Typed while the server waits for its datagram, so before the key wait.
        pane.type("echo TYPED-AHEAD\n")
        self.poll(pane, "the typed line was not echoed", lambda: "TYPED-AHEAD" in pane.text())
        self.send_datagram(port, b"HELLO")
        self.wait_for_the_key_wait(pane)
        self.assert_still_waiting(pane)
        pane.type("k")
        self.assert_shell_line_clean(pane, before, 0)

    def test_whole_key_is_taken(self):
        # tmux sends each of these in one write, as a terminal does.
        cases = (("a letter", ["-l", "x"]),
                 ("an arrow key", ["Up"]),
                 ("F1", ["F1"]),
                 ("a letter in UTF-8", ["-l", "\u00e9"]))
        for name, keys in cases:
            with self.subTest(name):
                pane, before = self.start_shell()
                with refused_port("udp") as port:
                    self.start_console(pane, CLIENT["udp"], port)
                    self.wait_for_the_key_wait(pane)
                pane.run("send-keys", "-t", "console", *keys)
                self.assert_shell_line_clean(pane, before, 0)

    def test_stop_and_continue(self):
        pane, before = self.start_shell()
        with refused_port("udp") as port:
            self.start_console(pane, CLIENT["udp"], port)
            self.wait_for_the_key_wait(pane)
        pane.run("send-keys", "-t", "console", "C-z")
        self.poll(pane, "the stopped wait kept the terminal", lambda: pane.modes() == before)
        pane.type("fg\n")
        self.poll(pane, "the wait's one-key, no-echo mode did not come back on fg", lambda: self.waiting(pane))
        self.assert_still_waiting(pane)
        # One key ends it; the rest of what was typed with it goes with it.
        pane.type("abc")
        self.assert_shell_line_clean(pane, before, 0)

    def test_ending_signals_restore_the_terminal(self):
        for signum in (signal.SIGUSR1, signal.SIGALRM, signal.SIGXCPU, signal.SIGRTMIN):
            with self.subTest(signal=signal.Signals(signum).name):
                pane, before = self.start_shell()
                with refused_port("udp") as port:
                    self.start_console(pane, CLIENT["udp"], port)
                    self.wait_for_the_key_wait(pane)
                os.kill(pane.child_pid(), signum)
                self.assert_shell_line_clean(pane, before, 128 + signum)

    def test_pipe_gets_the_exact_bytes(self):
        # Standard output read raw: the Windows build's own lines end in CR
        # LF, while the message between them, written in binary, keeps each
        # byte; a line feed made CR LF, or a Ctrl-Z taken as the end, shows.
        cases = (("every byte but zero, which ends the server's text", bytes(range(1, 256))),
                 ("line feeds and a CR LF", bytes.fromhex("610a620d0a63")),
                 ("a line feed alone", b"\n"),
                 ("a CR LF alone", b"\r\n"),
                 ("a Ctrl-Z", b"\x1a"),
                 ("a Ctrl-Z, then text", b"a\x1ab"),
                 ("a line feed at the end", b"last line\n"))
        line_end = b"\r\n" if CONSOLE.windows else b"\n"
        prompts = DIALOGUE.encode().replace(b"\n", line_end)
        for transport in ("tcp", "udp"):
            for name, sent in cases:
                with self.subTest(name, transport=transport):
                    port = free_port(transport)
                    with start_server(CONSOLE, transport, port) as server:
                        if transport == "tcp":
                            with socket.create_connection((LOOPBACK, port), timeout=STATE_TIMEOUT) as peer:
                                peer.sendall(sent)
                        else:
                            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
                                peer.sendto(sent, (LOOPBACK, port))
                        run = server.finish()
                    self.assertEqual(run.status, 0, f"standard error: {run.errors!r}")
                    self.assertEqual(server.raw_output(), prompts + sent + CONSOLE.key_prompt.encode())

def chosen_classes(builds):
    """The classes to run: with a peer console only the role pairs, each
    pair with this build as the server and the peer as the client and the
    other way round."""
    global CONSOLE
    CONSOLE = builds["console"]
    peer = builds.get("peer_console")
    if peer is None:
        PAIRS[:] = [(CONSOLE, CONSOLE)]
        return (RolePairs, ForeignPeers, Failures, Dialogue, Terminal, OutsideInputAtTheTerminal)
    PAIRS[:] = [(CONSOLE, peer), (peer, CONSOLE)]
    return (RolePairs,)


if __name__ == "__main__":
    set_time_limit(TIME_LIMIT)
    sys.exit(run_main((), __doc__, programs=("console", "peer-console"), select=chosen_classes,
                      required=("console",), optional=("peer-console",)))
