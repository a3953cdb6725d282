#!/usr/bin/env python3
"""The console's command line in whole processes: wrong usage, help and
version, client and server roles with arguments on the loopback address, the
bytes a server prints, and the exit status of each.

    command_line_process_test.py --console build/native/test_console
    command_line_process_test.py --console "wine build/windows-x86/test_console.exe" \\
                                 [--peer-console build/native/test_console]

With a peer console only the pairs run, each build as the server and the
other as the client. Arguments after the options go to unittest.
"""

import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import TmuxPane, pattern  # noqa: E402
from process_harness import (BUFFER, CI, PAYLOAD, UNSENT_INPUT, bound_or_killed, STATE_TIMEOUT, Build,  # noqa: E402
                             Program, free_port, is_bound, private_resolver, refused_port, refused_ports, report,
                             require, run_main, set_time_limit)

CONSOLE = None
PAIRS = []
ACROSS_BUILDS = False

HINT = "Try 'test_console -h' for more information.\n"
SOURCE_DIR = os.path.join(HERE, os.pardir, os.pardir)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(DrennicNetwork VERSION (\S+)", f.read()).group(1)


def start(build, *arguments, name=None, wrapper=()):
    """The console with arguments; its standard input stays open, so a
    program that waited for a key or read an answer would not end."""
    return Program([*wrapper, *build.argv, *arguments], close_input=False, crlf=build.windows,
                   name=name or f"{build} console {' '.join(arguments)}")


def run(build, *arguments, wrapper=()):
    with start(build, *arguments, wrapper=wrapper) as program:
        return program.finish(), program.raw_output()


def start_server(build, transport, port, *options):
    flags = "-lu" if transport == "udp" else "-l"
    return bound_or_killed(start(build, flags, *options, str(port)), port, transport)


class WrongUsage(unittest.TestCase):
    # (arguments, the line that says what is wrong)
    CASES = (
        (["-q", "localhost", "5000"], "unknown option '-q'"),
        (["-lq", "5000"], "unknown option '-q'"),
        (["--listen", "5000"], "unknown option '--listen'"),
        (["-u"], "missing HOST and PORT"),
        (["localhost"], "missing PORT"),
        (["-l"], "missing PORT"),
        (["-lu"], "missing PORT"),
        (["localhost", "5000", "6000"], "extra operand '6000'"),
        (["-l", "5000", "6000"], "extra operand '6000'"),
        (["localhost", "5000", "-u"], "extra operand '-u'"),
        (["-m"], "option -m needs a TEXT"),
        (["localhost", "0"], "port '0' is not a whole number from 1 to 65535"),
        (["-l", "70000"], "port '70000' is not a whole number from 1 to 65535"),
        (["-lu", "65536"], "port '65536' is not a whole number from 1 to 65535"),
        (["localhost", "nosuchservice"],
         "port 'nosuchservice' is neither a whole number from 1 to 65535 nor a tcp service of the system's "
         "services file"),
        (["localhost", "+80"], "port '+80' is not a whole number from 1 to 65535"),
        (["localhost", ""], "port '' is not a whole number from 1 to 65535"),
        (["-m", "m" * (BUFFER + 1), "localhost", "5000"],
         "the message is 1025 bytes; at most 1024 fit the server's buffer"),
        (["-l", "-m", "hi", "5000"], "-m is for the client role; a server (-l) only receives"),
        (["-x", "localhost", "5000"], "-x is for the server role (-l)"),
        (["-ux", "localhost", "5000"], "-x is for the server role (-l)"),
        (["-4", "-6", "::1", "5000"], "-4 and -6 exclude each other"),
        (["-l64", "5000"], "-4 and -6 exclude each other"),
        (["", "5000"], "HOST is empty"),
        (["-u", "", "5000"], "HOST is empty"),
        (["-f"], "option -f needs a FILE"),
        (["-l", "-f", "message", "5000"], "-f is for the client role; a server (-l) only receives"),
        (["-m", "hi", "-f", "message", "localhost", "5000"], "-m and -f both give the message; give one of them"),
        (["-b", "2048", "localhost", "5000"], "-b is for the server role (-l)"),
        (["-l", "-b"], "option -b needs BYTES"),
        (["-h", "junk"], "-h, --help and --version take no other option or operand"),
        (["-u", "--help"], "-h, --help and --version take no other option or operand"),
        (["--version", "-l", "5000"], "-h, --help and --version take no other option or operand"),
    )

    def test_says_what_is_wrong_on_standard_error_with_status_2(self):
        for arguments, problem in self.CASES:
            with self.subTest(arguments=arguments):
                result, _ = run(CONSOLE, *arguments)
                self.assertEqual(result.output, "")
                self.assertEqual(result.errors.replace("\r\n", "\n"), f"test_console: {problem}\n{HINT}")
                self.assertEqual(result.status, 2)

    def test_opens_no_socket(self):
        if CONSOLE.windows:
            self.skipTest("the system calls of a Windows program are wineserver's")
        if shutil.which("strace") is None:
            if CI:
                self.fail("strace is not installed")
            self.skipTest("strace is not installed")
        for arguments, _ in self.CASES[:14] + self.CASES[-4:]:
            with self.subTest(arguments=arguments):
                with tempfile.NamedTemporaryFile("r") as trace:
                    # The leak checker of a sanitized build cannot run under ptrace.
                    asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0")))
                    env = dict(os.environ, ASAN_OPTIONS=asan)
                    completed = subprocess.run(["strace", "-f", "-qq", "-e", "trace=socket,bind,connect",
                                                "-o", trace.name, *CONSOLE.argv, *arguments],
                                               capture_output=True, timeout=STATE_TIMEOUT, env=env)
                    calls = trace.read()
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertEqual(calls, "")


class HelpAndVersion(unittest.TestCase):
    def test_help_fits_one_screen(self):
        for option in ("-h", "--help"):
            with self.subTest(option=option):
                result, _ = run(CONSOLE, option)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.errors, "")
                lines = result.output.replace("\r\n", "\n").splitlines()
                self.assertLessEqual(len(lines), 24, result.output)
                self.assertLessEqual(max(len(line) for line in lines), 79, result.output)
                self.assertEqual(lines[0], "Usage: test_console [-46Nnuv] [-m TEXT | -f FILE] HOST PORT")
                for form in ("test_console -l [-46knuvx] [-b BYTES] [-o FILE] PORT",
                             "test_console -z [-46nv] HOST PORT[-LAST]", "Exit status", "man drennic-console"):
                    self.assertIn(form, result.output)

    def test_version_is_the_projects(self):
        result, _ = run(CONSOLE, "--version")
        self.assertEqual((result.status, result.output), (0, f"test_console {project_version()}\n"))


class ProgramName(unittest.TestCase):
    """The console says the name it was run as: in its messages, its usage
    and --version, whatever the build named it."""

    def test_says_the_name_it_runs_under(self):
        program = CONSOLE.argv[-1]
        suffix = ".exe" if CONSOLE.windows else ""
        with tempfile.TemporaryDirectory() as folder:
            for name in ("drennic-console", "nc-like"):
                with self.subTest(name=name):
                    copy = os.path.join(folder, name + suffix)
                    shutil.copy(program, copy)
                    renamed = Build(shlex.join([*CONSOLE.argv[:-1], copy]))
                    wrong, _ = run(renamed, "-Q")
                    self.assertEqual((wrong.status, wrong.errors.replace("\r\n", "\n")),
                                     (2, f"{name}: unknown option '-Q'\nTry '{name} -h' for more information.\n"))
                    version, _ = run(renamed, "--version")
                    self.assertEqual(version.output, f"{name} {project_version()}\n")
                    usage, _ = run(renamed, "-h")
                    self.assertTrue(usage.output.startswith(f"Usage: {name} [-46Nnuv] "), usage.output)
                    self.assertNotIn("test_console", usage.output)
                    with refused_port("tcp") as refused:
                        client, _ = run(renamed, "-v", "127.0.0.1", str(refused))
                    self.assertEqual(client.errors.replace("\r\n", "\n").splitlines()[:2],
                                     [f"{name}: standard input is not sent; -f - sends it",
                                      "Winsock Error: 10061 from TCPSocket::Connect"])
                    self.assertIn(f"{name}: nothing was sent to 127.0.0.1 port {refused} (tcp)", client.errors)


def trace(test, arguments, calls):
    """The console run under strace, the calls named traced: (status, the
    trace's lines)."""
    if CONSOLE.windows:
        test.skipTest("the system calls of a Windows program are wineserver's")
    require(test, "strace")
    with tempfile.NamedTemporaryFile("r") as lines:
        # The leak checker of a sanitized build cannot run under ptrace.
        asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0")))
        completed = subprocess.run(["strace", "-f", "-qq", "-e", f"trace={calls}", "-o", lines.name, *CONSOLE.argv,
                                    *arguments], capture_output=True, timeout=STATE_TIMEOUT,
                                   env=dict(os.environ, ASAN_OPTIONS=asan), stdin=subprocess.DEVNULL)
        return completed, lines.read().splitlines()


class NetcatHabits(unittest.TestCase):
    """What nc's users type first: -N, -n, a port range for -z, a service
    name for a port; and what becomes of standard input."""

    def test_end_at_the_inputs_end_is_what_the_client_does_anyway(self):
        port = free_port("tcp")
        with start_server(CONSOLE, "tcp", port) as server:
            client, _ = run(CONSOLE, "-N", "-m", "hello", "127.0.0.1", str(port))
            served = server.finish()
        self.assertEqual((client.status, client.errors), (0, ""))
        self.assertEqual((served.status, server.raw_output()), (0, b"hello"))

    def test_numeric_only_sends_to_a_number(self):
        port = free_port("tcp")
        with start_server(CONSOLE, "tcp", port) as server:
            client, _ = run(CONSOLE, "-n", "-m", "hello", "127.0.0.1", str(port))
            served = server.finish()
        self.assertEqual((client.status, client.errors), (0, ""))
        self.assertEqual((served.status, server.raw_output()), (0, b"hello"))

    def test_numeric_only_refuses_a_name_without_asking_a_resolver(self):
        # localhost resolves from the hosts file alone, so a run that looked
        # it up would reach the server.
        port = free_port("tcp")
        cases = (("tcp", ["-n", "-m", "hello", "localhost"]), ("udp", ["-nu", "-m", "hello", "localhost"]),
                 ("tcp", ["-zn", "localhost"]), ("tcp", ["-n", "-s", "localhost", "-m", "hello", "127.0.0.1"]))
        for transport, arguments in cases:
            with self.subTest(arguments=arguments):
                with start_server(CONSOLE, transport, port) as server:
                    client, _ = run(CONSOLE, *arguments, str(port))
                    server.kill()
                self.assertEqual((client.status, client.output, client.errors.replace("\r\n", "\n")),
                                 (1, "", "test_console: 'localhost' is not a numeric address, and -n looks up no "
                                         "name\n"))
                self.assertEqual(server.raw_output(), b"")

    def test_numeric_only_opens_no_hosts_file_and_asks_no_name_server(self):
        with refused_port("tcp") as refused:
            for host in ("localhost", "127.0.0.1", "::1"):
                with self.subTest(host=host):
                    completed, lines = trace(self, ["-n", "-m", "x", host, str(refused)], "openat,connect,sendto")
                    self.assertEqual(completed.returncode, 1, completed.stderr)
                    looked_up = [line for line in lines
                                 if re.search(r"/etc/(hosts|resolv\.conf|nsswitch\.conf)|htons\(53\)", line)]
                    self.assertEqual(looked_up, [])
                    connects = [line for line in lines if "connect(" in line]
                    self.assertEqual(len(connects), 0 if host == "localhost" else 1, lines)

    def test_a_port_range_tries_each_port_and_says_which_answered(self):
        with refused_ports(5) as holders:
            ports = [holder.getsockname()[1] for holder in holders]
            holders[2].listen(1)
            span = f"{ports[0]}-{ports[-1]}"
            verbose, _ = run(CONSOLE, "-zv", "127.0.0.1", span)
            quiet, _ = run(CONSOLE, "-z", "127.0.0.1", span)
            holders[2].close()
            none, _ = run(CONSOLE, "-zv", "127.0.0.1", f"{ports[0]}-{ports[1]}")
        lines = verbose.errors.replace("\r\n", "\n").splitlines()
        said = [line for line in lines if line.startswith("test_console: ") and "connected to" not in line]
        expected = [f"test_console: nothing answered at 127.0.0.1 port {port} (tcp)" if port != ports[2]
                    else f"test_console: 127.0.0.1 port {port} (tcp) answered; closed without sending"
                    for port in ports]
        self.assertEqual((verbose.status, said), (0, expected), verbose.errors)
        self.assertEqual(lines.count(report(10061, "TCPSocket::Connect").strip()), 4)
        self.assertEqual((quiet.status, quiet.output, quiet.errors.replace("\r\n", "\n")),
                         (0, "", report(10061, "TCPSocket::Connect") * 4))
        self.assertEqual(none.status, 1, none.errors)
        self.assertIn(f"nothing answered at 127.0.0.1 port {ports[1]} (tcp)", none.errors)

    def test_a_service_name_is_its_port(self):
        # The system's services file has ssh on 22/tcp; whether anything
        # answers there is the machine's, the port it tried is the name's.
        result, _ = run(CONSOLE, "-zv", "127.0.0.1", "ssh")
        self.assertRegex(result.errors, r"127\.0\.0\.1 port 22 \(tcp\)")
        port = free_port("tcp")
        with start_server(CONSOLE, "tcp", port, "-x") as server:
            client, _ = run(CONSOLE, "-m", "x", "localhost", str(port))
            served = server.finish()
        self.assertEqual((client.status, served.output.strip()), (0, "78"))

    def test_standard_input_not_sent_is_said(self):
        port = free_port("tcp")
        cases = ((["-x"], [], b"hello\n", "14 00 00 00", UNSENT_INPUT),
                 (["-x"], ["-m", "hi"], b"hello\n", "68 69", ""),
                 (["-x"], ["-f", "-"], b"hello\n", "68 65 6c 6c 6f 0a", ""),
                 (["-xu"], ["-u"], b"hello\n", "14 00 00 00", UNSENT_INPUT))
        for server_options, client_options, given, printed, said in cases:
            with self.subTest(client=client_options):
                transport = "udp" if "-u" in client_options else "tcp"
                with start_server(CONSOLE, transport, port, *server_options) as server:
                    client = start(CONSOLE, *client_options, "127.0.0.1", str(port))
                    with client:
                        client.send(given)
                        client.close_input()
                        sent = client.finish()
                    served = server.finish()
                self.assertEqual((sent.status, sent.errors.replace("\r\n", "\n")), (0, said))
                self.assertEqual(served.output.replace("\r\n", "\n"), printed + "\n")

    def test_nothing_is_said_when_standard_input_is_a_terminal(self):
        if CONSOLE.windows:
            self.skipTest("Wine's console is not a terminal here")
        require(self, "tmux")
        port = free_port("tcp")
        with start_server(CONSOLE, "tcp", port, "-x") as server:
            command = f"{shlex.join(CONSOLE.argv)} 127.0.0.1 {port}; echo EXIT=$?; exec sleep 120"
            with TmuxPane(command) as pane:
                deadline = time.monotonic() + STATE_TIMEOUT
                while "EXIT=" not in pane.text():
                    self.assertLess(time.monotonic(), deadline, f"the client did not end; pane:\n{pane.text()}")
                    time.sleep(0.01)
                text = pane.text()
            served = server.finish()
        self.assertIn("EXIT=0", text)
        self.assertNotIn("standard input", text)
        self.assertEqual(served.output.strip(), "14 00 00 00")


class Pairs(unittest.TestCase):
    """A server and a client with arguments, each build as either side."""

    def transfer(self, server_build, client_build, transport, host, server_options=(), client_options=()):
        port = free_port(transport)
        with start_server(server_build, transport, port, *server_options) as server:
            udp = ["-u"] if transport == "udp" else []
            client_result, client_bytes = run(client_build, *udp, *client_options, host, str(port))
            server_result = server.finish()
            server_bytes = server.raw_output()
        self.assertEqual((client_result.status, client_bytes), (0, b""), client_result.errors)
        self.assertEqual(server_result.status, 0, server_result.errors)
        return server_bytes

    def test_the_server_prints_exactly_what_the_client_sent(self):
        # Line feeds, a carriage return, control bytes and an escape: the
        # Windows build must not turn LF into CR LF either.
        message = b"one\ntwo\r\n\x01\x1b[0m end"
        for server_build, client_build in PAIRS:
            for transport in ("tcp", "udp"):
                with self.subTest(transport=transport, server=str(server_build), client=str(client_build)):
                    self.assertEqual(self.transfer(server_build, client_build, transport, "127.0.0.1"), PAYLOAD)
                with self.subTest(transport=transport, server=str(server_build), client=str(client_build),
                                  options="-x, -m"):
                    printed = self.transfer(server_build, client_build, transport, "127.0.0.1",
                                            ["-x"], ["-m", message.decode("latin-1")])
                    hex_line = " ".join(f"{byte:02x}" for byte in message)
                    self.assertEqual(printed.replace(b"\r\n", b"\n"), hex_line.encode() + b"\n")
                    if server_build.windows or client_build.windows:
                        continue  # the one build pair is enough for the raw bytes below
                    self.assertEqual(self.transfer(server_build, client_build, transport, "127.0.0.1", (),
                                                   ["-m", message.decode("latin-1")]), message)

    def test_the_default_server_takes_ipv4_and_ipv6_clients(self):
        # Without -4 or -6 one server socket takes both; -6 and ::1 on both
        # sides is IPv6 alone. An IPv4-mapped literal is IPv4's address: an
        # IPv4-only server takes it, with -4 and without.
        cases = (((), (), "127.0.0.1"), ((), (), "::1"), (("-6",), ("-6",), "::1"), (("-4",), (), "127.0.0.1"),
                 (("-4",), ("-4",), "::ffff:127.0.0.1"), (("-4",), (), "::ffff:127.0.0.1"))
        for server_build, client_build in PAIRS:
            for transport in ("tcp", "udp"):
                for server_options, client_options, host in cases:
                    with self.subTest(transport=transport, server=str(server_build), client=str(client_build),
                                      host=host, server_options=server_options):
                        printed = self.transfer(server_build, client_build, transport, host,
                                                ["-x", *server_options], client_options)
                        self.assertEqual(printed.replace(b"\r\n", b"\n"), b"14 00 00 00\n")

    def test_hex_of_the_integer_20(self):
        # Written in binary like a message: a line feed alone on Windows too.
        for server_build, client_build in PAIRS:
            for transport in ("tcp", "udp"):
                with self.subTest(transport=transport, server=str(server_build), client=str(client_build)):
                    printed = self.transfer(server_build, client_build, transport, "127.0.0.1", ["-x"])
                    self.assertEqual(printed, b"14 00 00 00\n")

    def test_host_by_name_and_another_loopback_address(self):
        if ACROSS_BUILDS:
            self.skipTest("one build is enough for the addresses")
        for host in ("localhost", "127.0.0.2"):
            for transport in ("tcp", "udp"):
                with self.subTest(host=host, transport=transport):
                    self.assertEqual(self.transfer(CONSOLE, CONSOLE, transport, host), PAYLOAD)

    def test_raw_bytes_through_the_windows_build(self):
        # The bytes a Windows server prints are those that came, with no CR
        # put before a line feed.
        if not CONSOLE.windows:
            self.skipTest("for the Windows build")
        message = b"one\ntwo\r\n\x01 end"
        for transport in ("tcp", "udp"):
            with self.subTest(transport=transport):
                port = free_port(transport)
                with start_server(CONSOLE, transport, port) as server:
                    send_from_python(transport, port, message)
                    result = server.finish()
                self.assertEqual((result.status, server.raw_output()), (0, message))


def send_from_python(transport, port, data, close_without_sending=False):
    if transport == "tcp":
        with socket.create_connection(("127.0.0.1", port), timeout=STATE_TIMEOUT) as peer:
            if not close_without_sending:
                peer.sendall(data)
    else:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
            peer.sendto(data, ("127.0.0.1", port))


class ByteCounts(unittest.TestCase):
    """The server prints exactly as many bytes as arrived, zeros included,
    and its status says whether at least one did."""

    def test_datagrams_of_every_length_that_matters(self):
        message = pattern(BUFFER + 100)
        # (bytes sent, bytes printed, status)
        # An empty datagram is a message too.
        cases = ((0, 0, 0), (1, 1, 0), (4, 4, 0), (BUFFER, BUFFER, 0),
                 # too long: the receive fails, the buffer holds the first bytes
                 (BUFFER + 1, BUFFER, 1), (BUFFER + 100, BUFFER, 1))
        for sent, printed, status in cases:
            with self.subTest(sent=sent):
                port = free_port("udp")
                with start_server(CONSOLE, "udp", port, "-b", str(BUFFER)) as server:
                    send_from_python("udp", port, message[:sent])
                    result = server.finish()
                self.assertEqual((result.status, server.raw_output()), (status, message[:printed]))
                # The layer reports no datagram's failure; the console says a cut one.
                cut = (f"test_console: a datagram longer than the buffer of {BUFFER} bytes came: only its first "
                       f"{BUFFER} are printed\n")
                self.assertEqual(result.errors.replace("\r\n", "\n"), cut if sent > BUFFER else "")

    def test_zero_bytes_are_printed(self):
        for transport in ("tcp", "udp"):
            with self.subTest(transport=transport):
                port = free_port(transport)
                with start_server(CONSOLE, transport, port) as server:
                    send_from_python(transport, port, b"\x00a\x00\x00")
                    result = server.finish()
                self.assertEqual((result.status, server.raw_output()), (0, b"\x00a\x00\x00"))

    def test_tcp_lengths(self):
        message = pattern(BUFFER)
        # A client that ends in order without sending sent an empty message.
        for sent, close_without_sending, status in ((1, False, 0), (BUFFER, False, 0), (0, True, 0)):
            with self.subTest(sent=sent):
                port = free_port("tcp")
                with start_server(CONSOLE, "tcp", port) as server:
                    send_from_python("tcp", port, message[:sent], close_without_sending)
                    result = server.finish()
                self.assertEqual((result.status, server.raw_output()), (status, message[:sent]))

    def test_empty_message_from_a_client(self):
        # -m '' and -f /dev/null send nothing over TCP (the server sees the
        # peer end in order) and an empty datagram over UDP: an empty whole
        # message, which both sides take for one, and -o keeps as an empty file.
        cases = (("tcp", ["-m", ""]), ("udp", ["-m", ""]), ("tcp", ["-f", os.devnull]), ("udp", ["-f", os.devnull]))
        for transport, message in cases:
            for keep in (False, True):
                if keep and transport == "udp":
                    continue
                with self.subTest(transport=transport, message=message, keep=keep), \
                        tempfile.TemporaryDirectory() as folder:
                    port = free_port(transport)
                    udp = ["-u"] if transport == "udp" else []
                    target = os.path.join(folder, "empty")
                    with start_server(CONSOLE, transport, port, *(["-o", target] if keep else [])) as server:
                        client, _ = run(CONSOLE, *udp, *message, "127.0.0.1", str(port))
                        result = server.finish()
                    self.assertEqual((client.status, client.output), (0, ""))
                    self.assertEqual((result.status, server.raw_output(), result.errors), (0, b"", ""))
                    if keep:
                        with open(target, "rb") as kept:
                            self.assertEqual(kept.read(), b"")


class Failures(unittest.TestCase):
    """The layer's report lines on standard error (standard output stays
    empty), and status 1."""

    def test_client_failures(self):
        with refused_port("tcp") as refused:
            cases = (
                (["127.0.0.1", str(refused)], UNSENT_INPUT + "Winsock Error: 10061 from TCPSocket::Connect\n"),
                (["no-such-host..invalid", "5000"],
                 UNSENT_INPUT + "Winsock Error: 11001 from TCPSocket::Connect - GetAddrResult\n"),
                (["-u", "no-such-host..invalid", "5000"],
                 UNSENT_INPUT + "Winsock Error: 11001 from UDPSocket::ResolveAddress\n"),
            )
            for arguments, report in cases:
                with self.subTest(arguments=arguments):
                    result, _ = run(CONSOLE, *arguments)
                    self.assertEqual((result.status, result.output, result.errors.replace("\r\n", "\n")),
                                     (1, "", report))

    def test_udp_client_to_nobody_still_succeeds(self):
        with refused_port("udp") as unread:
            result, _ = run(CONSOLE, "-u", "127.0.0.1", str(unread))
        self.assertEqual((result.status, result.output), (0, ""))

    def test_server_on_a_held_port(self):
        cases = (("tcp", socket.SOCK_STREAM, ["-l"],
                  "Winsock Error: 10048 from TCPSocket::BindSocket\n"
                  "Winsock Error: 10022 from TCPListener::Listen\n"),
                 ("udp", socket.SOCK_DGRAM, ["-lux"], "Winsock Error: 10048 from UDPSocket::BindSocket\n"))
        for transport, kind, options, reports in cases:
            with self.subTest(transport=transport):
                with socket.socket(socket.AF_INET, kind) as holder:
                    holder.bind(("127.0.0.1", 0))
                    if kind == socket.SOCK_STREAM:
                        holder.listen(1)
                    result, _ = run(CONSOLE, *options, str(holder.getsockname()[1]))
                self.assertEqual((result.status, result.output, result.errors.replace("\r\n", "\n")),
                                 (1, "", reports))


LONGEST_SCOPED = "fe80:ffff:ffff:ffff:ffff:ffff:ffff:ffff%100000"


class AddressFamilies(unittest.TestCase):
    """-4, -6 and the default of either family: who reaches whom, names by
    their addresses, and the report lines of the failures, which are the
    same for every build."""

    def test_a_server_of_one_family_refuses_a_client_of_the_other(self):
        for server_option, host in (("-4", "::1"), ("-6", "127.0.0.1")):
            with self.subTest(server=server_option, host=host):
                port = free_port("tcp")
                with start_server(CONSOLE, "tcp", port, "-x", server_option) as server:
                    refused, _ = run(CONSOLE, host, str(port))
                    # The server still waits, for a client of its own family.
                    reached, _ = run(CONSOLE, "::1" if server_option == "-6" else "127.0.0.1", str(port))
                    served = server.finish()
                self.assertEqual((refused.status, refused.output, refused.errors.replace("\r\n", "\n")),
                                 (1, "", UNSENT_INPUT + report(10061, "TCPSocket::Connect")))
                self.assertEqual((reached.status, reached.output), (0, ""), reached.errors)
                self.assertEqual((served.status, served.output.replace("\r\n", "\n")), (0, "14 00 00 00\n"))

    # (options, HOST, report line): the same on every build.
    FAILURES = (
        (["-4"], "::1", report(11001, "TCPSocket::Connect - GetAddrResult")),
        (["-6"], "127.0.0.1", report(11001, "TCPSocket::Connect - GetAddrResult")),
        ([], "::1::", report(11001, "TCPSocket::Connect - GetAddrResult")),
        ([], "1:2:3:4:5:6:7:8:9", report(11001, "TCPSocket::Connect - GetAddrResult")),
        ([], "[::1]", report(11001, "TCPSocket::Connect - GetAddrResult")),
        (["-6"], "[::1]", report(11001, "TCPSocket::Connect - GetAddrResult")),
        (["-u4"], "::1", report(11001, "UDPSocket::ResolveAddress")),
        (["-u6"], "127.0.0.1", report(11001, "UDPSocket::ResolveAddress")),
        (["-u"], "::1::", report(11001, "UDPSocket::ResolveAddress")),
        (["-u"], "1:2:3:4:5:6:7:8:9", report(11001, "UDPSocket::ResolveAddress")),
        (["-u"], "[::1]", report(11001, "UDPSocket::ResolveAddress")),
        # An IPv4-mapped literal is no IPv6 host: an IPv6-only socket has no route to it.
        (["-6"], "::ffff:127.0.0.1", report(10051, "TCPSocket::Connect")),
        (["-u6"], "::ffff:127.0.0.1", report(10051, "UDPSocket::Send")),
        # The longest address with a long scope, on no interface there is.
        ([], LONGEST_SCOPED, report(10051, "TCPSocket::Connect")),
        (["-u"], LONGEST_SCOPED, report(10051, "UDPSocket::Send")),
    )

    def test_literals_of_the_wrong_family_or_malformed(self):
        for options, host, line in self.FAILURES:
            with self.subTest(options=options, host=host):
                result, _ = run(CONSOLE, *options, host, "5000")
                self.assertEqual((result.status, result.output, result.errors.replace("\r\n", "\n")),
                                 (1, "", UNSENT_INPUT + line))

    HOSTS = ("127.0.0.1 only-ipv4\n"
             "::1 only-ipv6\n"
             "fd00::1 far-ipv6\n"
             "::1 both\n"
             "127.0.0.1 both\n")

    def test_names_by_the_addresses_they_have(self):
        # (server option, client options, name): the server takes only its
        # own family, so a delivery shows which address the client used.
        delivered = (("-6", (), "only-ipv6"), ("-4", (), "only-ipv4"), ("-6", ("-6",), "only-ipv6"),
                     ("-4", ("-4",), "only-ipv4"),
                     # ::1 first, refused by an IPv4 server; then 127.0.0.1
                     ("-4", (), "both"))
        with private_resolver(self, hosts=self.HOSTS) as wrapper:
            for transport in ("tcp", "udp"):
                for server_option, client_options, name in delivered:
                    if transport == "udp" and name == "both":
                        continue  # a datagram goes to the first address only
                    with self.subTest(transport=transport, server=server_option, client=client_options, name=name):
                        port = free_port(transport)
                        udp = ["-u"] if transport == "udp" else []
                        with start_server(CONSOLE, transport, port, "-x", server_option) as server:
                            client, _ = run(CONSOLE, *udp, *client_options, name, str(port), wrapper=wrapper)
                            served = server.finish()
                        self.assertEqual((client.status, client.output), (0, ""), client.errors)
                        self.assertEqual(served.output.replace("\r\n", "\n"), "14 00 00 00\n")
            for options, name, line in ((["-6"], "only-ipv4", report(11001, "TCPSocket::Connect - GetAddrResult")),
                                        (["-4"], "far-ipv6", report(11001, "TCPSocket::Connect - GetAddrResult")),
                                        (["-u6"], "only-ipv4", report(11001, "UDPSocket::ResolveAddress")),
                                        (["-u4"], "far-ipv6", report(11001, "UDPSocket::ResolveAddress"))):
                with self.subTest(options=options, name=name):
                    result, _ = run(CONSOLE, *options, name, "5000", wrapper=wrapper)
                    self.assertEqual((result.status, result.output, result.errors.replace("\r\n", "\n")),
                                     (1, "", UNSENT_INPUT + line))


class AtATerminal(unittest.TestCase):
    """A server with arguments whose output is a terminal (a tmux pane) shows
    a peer's control bytes visibly, as the dialogue's server roles do."""

    def test_control_bytes_show_in_caret_notation(self):
        if CONSOLE.windows:
            self.skipTest("Wine's console is not a terminal here")
        require(self, "tmux")
        port = free_port("udp")
        command = f"{shlex.join(CONSOLE.argv)} -lu {port}; echo EXIT=$?; exec sleep 120"
        with TmuxPane(command) as pane:
            deadline = time.monotonic() + STATE_TIMEOUT
            while not is_bound(port, "udp"):
                self.assertLess(time.monotonic(), deadline, f"no server; pane:\n{pane.text()}")
                time.sleep(0.01)
            send_from_python("udp", port, b"HELLO\x1b[6n" + PAYLOAD)
            while "EXIT=" not in pane.text():
                self.assertLess(time.monotonic(), deadline, f"the server did not end; pane:\n{pane.text()}")
                time.sleep(0.01)
            self.assertIn("HELLO^[[6n^T^@^@^@EXIT=0", pane.text())


def chosen_classes(builds):
    """With a peer console only the pairs run, each build as either side."""
    global CONSOLE, ACROSS_BUILDS
    CONSOLE = builds["console"]
    peer = builds.get("peer_console")
    if peer is None:
        PAIRS[:] = [(CONSOLE, CONSOLE)]
        return (WrongUsage, HelpAndVersion, ProgramName, NetcatHabits, Pairs, ByteCounts, Failures, AddressFamilies,
                AtATerminal)
    PAIRS[:] = [(CONSOLE, peer), (peer, CONSOLE)]
    ACROSS_BUILDS = True
    return (Pairs,)


if __name__ == "__main__":
    set_time_limit(150.0)
    sys.exit(run_main((), __doc__, programs=("console", "peer-console"), select=chosen_classes,
                      required=("console",), optional=("peer-console",)))
