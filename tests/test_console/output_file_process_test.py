#!/usr/bin/env python3
"""The targets of -o FILE, in whole processes on the loopback address: what
cannot be one is refused before the server listens; a device, a FIFO and a
descriptor's name are written into where they are; a symbolic link is
replaced and what it leads to left alone; the new file never takes a
setuid bit, and keeps the owner of a file root replaces; a name as long as
the file system takes works; a file that cannot be named at the end resets
the client. And what each interrupt leaves of a message under way: nothing,
with the file unnamed (O_TMPFILE) and with the hidden temporary file of a
file system that has no unnamed files (made so for the console by a
seccomp filter), and under Wine with the file that Windows removes on its
close.

    output_file_process_test.py --console build/native/test_console
    output_file_process_test.py --console "wine build/windows-x86/test_console.exe"

Arguments after the options go to unittest.
"""

import collections
import contextlib
import ctypes
import os
import resource
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import TmuxPane  # noqa: E402
from process_harness import (LOOPBACK, RUN_TIMEOUT, Program, bound_or_killed, free_port, is_bound,  # noqa: E402
                             queued_bytes, refused_port, report, require, run_main, set_time_limit, wait_until,
                             wait_until_bound)
from terminal_text_test import windows_program_pid  # noqa: E402

CONSOLE = None

MESSAGE = bytes(range(256)) * 64 + b"the end\n"
REFUSED = report(10061, "TCPSocket::Connect")
RESET = report(10054, "TCPSocket::Send")
NOBODY = 65534
# What the console's hidden temporary file is called (a fixed length,
# whatever FILE's).
HIDDEN_PREFIX = ".drennic-"


def errors(run):
    return run.errors.replace("\r\n", "\n")


def listing(folder):
    return sorted(os.listdir(folder))


def start(*arguments, **options):
    return Program([*CONSOLE.argv, *arguments], crlf=CONSOLE.windows,
                   name=f"{CONSOLE} console {' '.join(arguments)[:80]}", **options)


@contextlib.contextmanager
def scratch_folder():
    """A folder on a disk's file system (which takes chattr, device nodes
    and O_TMPFILE), that any user may enter; removed with what it holds."""
    base = next((path for path in ("/var/tmp", "/work") if os.access(path, os.W_OK)), None)
    folder = tempfile.mkdtemp(prefix="drennic-output-", dir=base)
    os.chmod(folder, 0o755)
    try:
        yield folder
    finally:
        subprocess.run(["chattr", "-R", "-i", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)
        shutil.rmtree(folder, ignore_errors=True)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


# --- A file system without unnamed files, for the console alone --------------

def refuse_unnamed_files():
    """For preexec_fn: from the exec on, every open with O_TMPFILE fails with
    EOPNOTSUPP, as on a file system that has no unnamed files (NFS, FAT,
    FUSE), by a seccomp filter of the process's own (x86-64 system calls;
    any other call is let through)."""
    load, jump_equal, jump, bitwise_and, give = 0x20, 0x15, 0x05, 0x54, 0x06
    allow, fail = 0x7fff0000, 0x00050000
    o_tmpfile = 0o20200000
    audit_arch_x86_64, openat, open_call = 0xC000003E, 257, 2
    # seccomp_data: nr at 0, arch at 4, args[n] at 16 + 8n (low half first).

    def step(code, if_true, if_false, value):
        return struct.pack("HBBI", code, if_true, if_false, value)
    program = b"".join([
        step(load, 0, 0, 4),
        step(jump_equal, 1, 0, audit_arch_x86_64),
        step(give, 0, 0, allow),
        step(load, 0, 0, 0),
        step(jump_equal, 3, 0, openat),
        step(jump_equal, 0, 6, open_call),
        step(load, 0, 0, 16 + 8),  # open's flags
        step(jump, 0, 0, 1),
        step(load, 0, 0, 16 + 16),  # openat's flags
        step(bitwise_and, 0, 0, o_tmpfile),
        step(jump_equal, 0, 1, o_tmpfile),
        step(give, 0, 0, fail | 95),  # EOPNOTSUPP
        step(give, 0, 0, allow),
    ])
    code = ctypes.create_string_buffer(program)

    class Program_(ctypes.Structure):
        _fields_ = [("length", ctypes.c_ushort), ("filter", ctypes.c_void_p)]
    filter_program = Program_(len(program) // 8, ctypes.addressof(code))
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if libc.prctl(pr_set_no_new_privs, ctypes.c_ulong(1), ctypes.c_ulong(0), ctypes.c_ulong(0),
                  ctypes.c_ulong(0)) != 0 \
            or libc.prctl(pr_set_seccomp, ctypes.c_ulong(seccomp_mode_filter), ctypes.byref(filter_program),
                          ctypes.c_ulong(0), ctypes.c_ulong(0)) != 0:
        os._exit(125)


def seccomp_usable():
    if os.uname().machine != "x86_64":
        return False
    probe = subprocess.run([sys.executable, "-c", "import os; os.open('.', os.O_TMPFILE | os.O_WRONLY)"],
                           preexec_fn=refuse_unnamed_files, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT, check=False)
    return probe.returncode == 1 and b"Operation not supported" in probe.stderr


def interruptible(without_unnamed_files=False):
    """For preexec_fn: the interrupts at their default action (a shell may
    have started the tests with SIGINT ignored), no core file, and, when
    asked, no unnamed files."""
    def prepare():
        for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if without_unnamed_files:
            refuse_unnamed_files()
    return prepare


# --- Peers ---------------------------------------------------------------------

class FifoReader(threading.Thread):
    """Reads a FIFO to its end, as `cat fifo` would."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.data = None

    def run(self):
        with open(self.path, "rb") as fifo:
            self.data = fifo.read()


def send_whole(port):
    """Sends MESSAGE, ends its side and waits for the server's end: True for
    an orderly end, False for a reset."""
    with socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT) as connection:
        try:
            connection.sendall(MESSAGE)
            connection.shutdown(socket.SHUT_WR)
            return connection.recv(1) == b""
        except ConnectionResetError:
            return False


# --- The table of targets --------------------------------------------------------

# name: the case; make(test, folder): the target's path, made ready (it may
# skip); refusal: the server's line when it refuses before listening, or
# None when the message goes in; check(test, folder, target, server_run):
# what is on disk afterwards; builds: "both", "linux" or "windows".
Target = collections.namedtuple("Target", "name make refusal check builds")


def needs_root(test):
    if os.geteuid() != 0:
        test.skipTest("needs root")


def as_directory(test, folder):
    os.mkdir(os.path.join(folder, "adir"))
    return os.path.join(folder, "adir")


def as_directory_with_slash(test, folder):
    return as_directory(test, folder) + "/"


def in_missing_folder(test, folder):
    return os.path.join(folder, "missing", "message.out")


def drop_every_capability():
    """In a child before its exec: root, from now on without capabilities,
    and none given back at the exec (SECBIT_NOROOT), so that a folder's mode
    binds it as it binds anyone else."""
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_securebits, secbit_noroot, secbit_noroot_locked = 28, 1 << 0, 1 << 1
    if libc.prctl(pr_set_securebits, secbit_noroot | secbit_noroot_locked, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_SECUREBITS)")

    class Header(ctypes.Structure):
        _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]

    class Data(ctypes.Structure):
        _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32),
                    ("inheritable", ctypes.c_uint32)]

    linux_capability_version_3 = 0x20080522
    sys_capset = {"x86_64": 126, "aarch64": 91, "i686": 185}[os.uname().machine]
    none = (Data * 2)()
    if libc.syscall(sys_capset, ctypes.byref(Header(linux_capability_version_3, 0)), none) != 0:
        raise OSError(ctypes.get_errno(), "capset")


def in_folder_not_written(test, folder):
    inner = os.path.join(folder, "read-only")
    os.mkdir(inner, 0o555)
    os.chmod(inner, 0o555)
    return os.path.join(inner, "message.out")


def immutable_file(test, folder):
    target = os.path.join(folder, "fixed.out")
    with open(target, "wb") as file:
        file.write(b"what it held\n")
    made = subprocess.run(["chattr", "+i", target], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          check=False) if shutil.which("chattr") else None
    if made is None or made.returncode != 0:
        test.skipTest(f"this file system takes no chattr +i: {made.stdout.decode().strip() if made else 'no chattr'}")
    return target


def device_node(test, folder):
    needs_root(test)
    target = os.path.join(folder, "null")
    try:
        os.mknod(target, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.close(os.open(target, os.O_WRONLY))
    except OSError as refused:
        test.skipTest(f"no device node of our own here: {refused}")
    return target


def fifo_with_reader(test, folder):
    target = os.path.join(folder, "fifo")
    os.mkfifo(target)
    test.reader = FifoReader(target)
    test.reader.start()
    return target


def unix_socket(test, folder):
    target = os.path.join(folder, "socket")
    test.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    test.addCleanup(test.listener.close)
    test.listener.bind(target)
    return target


def other_users_setuid_file(test, folder):
    needs_root(test)
    target = os.path.join(folder, "report.bin")
    with open(target, "wb") as file:
        file.write(b"their program\n")
    os.chown(target, NOBODY, NOBODY)
    os.chmod(target, 0o4755)
    return target


def link_to_setuid_file(test, folder):
    program = os.path.join(folder, "program")
    with open(program, "wb") as file:
        file.write(b"root's program\n")
    os.chmod(program, 0o4755)
    target = os.path.join(folder, "report.bin")
    os.symlink("program", target)
    return target


def long_name(test, folder):
    return os.path.join(folder, "n" * 250)


def standard_output_name(test, folder):
    # As /dev/stdout is, in a folder of the test's own: a console that
    # replaced the link would do no harm outside it.
    target = os.path.join(folder, "stdout")
    os.symlink("/proc/self/fd/1", target)
    return target


def null_device(test, folder):
    return "NUL"


def holds_message(test, folder, target, run):
    with open(target, "rb") as file:
        test.assertEqual(file.read(), MESSAGE)
    test.assertEqual(listing(folder), [os.path.basename(target)], "a temporary file was left")


def left_as_it_was(before):
    def check(test, folder, target, run):
        test.assertEqual(listing(folder), before, "the folder changed")
    return check


def kept_immutable(test, folder, target, run):
    with open(target, "rb") as file:
        test.assertEqual(file.read(), b"what it held\n")
    test.assertEqual(listing(folder), ["fixed.out"])


def still_the_device(test, folder, target, run):
    found = os.lstat(target)
    test.assertTrue(stat.S_ISCHR(found.st_mode), "the device node was replaced")
    test.assertEqual(found.st_rdev, os.makedev(1, 3))
    test.assertEqual(listing(folder), ["null"])


def fifo_read_whole(test, folder, target, run):
    test.reader.join(RUN_TIMEOUT)
    if test.reader.is_alive():
        # No writer came: one that writes nothing lets the reader end.
        with contextlib.suppress(OSError):
            os.close(os.open(target, os.O_WRONLY | os.O_NONBLOCK))
    test.assertEqual(test.reader.data, MESSAGE, "the reader did not get the message")
    test.assertTrue(stat.S_ISFIFO(os.lstat(target).st_mode), "the FIFO was replaced")
    test.assertEqual(listing(folder), ["fifo"])


def still_a_socket(test, folder, target, run):
    test.assertTrue(stat.S_ISSOCK(os.lstat(target).st_mode))
    test.assertEqual(listing(folder), ["socket"])


def owner_kept_without_setuid(test, folder, target, run):
    holds_message(test, folder, target, run)
    found = os.lstat(target)
    test.assertEqual((found.st_uid, found.st_gid), (NOBODY, NOBODY), "the owner was not kept")
    test.assertEqual(stat.S_IMODE(found.st_mode), 0o755, "the mode was not its permission bits alone")


def link_replaced_program_untouched(test, folder, target, run):
    program = os.path.join(folder, "program")
    with open(program, "rb") as file:
        test.assertEqual(file.read(), b"root's program\n", "the link's target was written")
    test.assertEqual(stat.S_IMODE(os.lstat(program).st_mode), 0o4755)
    found = os.lstat(target)
    test.assertTrue(stat.S_ISREG(found.st_mode), "the link is still there")
    test.assertEqual(stat.S_IMODE(found.st_mode), 0o666 & ~current_umask(), "the new file took the program's mode")
    with open(target, "rb") as file:
        test.assertEqual(file.read(), MESSAGE)
    test.assertEqual(listing(folder), ["program", "report.bin"])


def written_to_standard_output(test, folder, target, run):
    test.assertEqual(run.output.encode("latin-1"), MESSAGE)
    test.assertTrue(os.path.islink(target), "the descriptor's name was replaced")
    test.assertEqual(listing(folder), ["stdout"])


def nothing_named_nul(test, folder, target, run):
    test.assertFalse(os.path.exists("NUL") or os.path.exists("nul"), "a file named NUL was made")


def is_a_directory(target):
    return f"test_console: cannot write '{target}': it is a directory\n"


TARGETS = (
    Target("a directory", as_directory, is_a_directory, left_as_it_was(["adir"]), "both"),
    Target("a name ending in a slash", as_directory_with_slash, is_a_directory, left_as_it_was(["adir"]), "both"),
    Target("a folder that is not there", in_missing_folder,
           lambda target: [f"test_console: cannot write '{target}': {words}\n" for words in
                            ("No such file or directory", "Path not found",
                             "The system cannot find the path specified")],
           left_as_it_was([]), "both"),
    Target("a folder that cannot be written", in_folder_not_written,
           lambda target: f"test_console: cannot write '{target}': Permission denied\n",
           left_as_it_was(["read-only"]), "linux"),
    Target("an immutable file", immutable_file,
           lambda target: f"test_console: cannot replace '{target}': Operation not permitted\n",
           kept_immutable, "linux"),
    Target("a device node", device_node, None, still_the_device, "linux"),
    Target("a FIFO with a reader", fifo_with_reader, None, fifo_read_whole, "linux"),
    Target("a socket", unix_socket,
           lambda target: f"test_console: cannot write '{target}': No such device or address\n",
           still_a_socket, "linux"),
    Target("another user's setuid file", other_users_setuid_file, None, owner_kept_without_setuid, "linux"),
    Target("a symbolic link to a setuid file", link_to_setuid_file, None, link_replaced_program_untouched, "linux"),
    Target("a name of 250 characters", long_name, None, holds_message, "both"),
    Target("a descriptor's name, as /dev/stdout", standard_output_name, None, written_to_standard_output, "linux"),
    Target("NUL", null_device, None, nothing_named_nul, "windows"),
)


class Targets(unittest.TestCase):
    """Each target kind, with both sides' statuses and what is on disk
    after. A refused target ends the server with one line before it
    listens: the client then finds no server (its port held, not listened
    on, by the test)."""

    def run_target(self, target, refusal, preexec_fn=None):
        if refusal is not None:
            with refused_port("tcp") as port:
                with start("-l", "-o", target, str(port), preexec_fn=preexec_fn) as server:
                    server_run = server.finish()
                with start("-m", "hello", LOOPBACK, str(port)) as client:
                    client_run = client.finish()
            # One line, or one of a few where the system's words differ (Linux,
            # Wine, Windows).
            lines = refusal(target)
            lines = [lines] if isinstance(lines, str) else lines
            self.assertEqual((server_run.status, server_run.output), (1, ""))
            self.assertIn(errors(server_run), lines)
            self.assertEqual((client_run.status, errors(client_run)), (1, REFUSED))
            return server_run
        port = free_port("tcp")
        with bound_or_killed(start("-l", "-o", target, str(port), preexec_fn=preexec_fn), port, "tcp") as server:
            with start("-f", "-", LOOPBACK, str(port), input=MESSAGE) as client:
                client_run = client.finish()
            server_run = server.finish()
        self.assertEqual((client_run.status, errors(client_run)), (0, ""))
        self.assertEqual((server_run.status, errors(server_run)), (0, ""))
        return server_run

    def test_each_target(self):
        build = "windows" if CONSOLE.windows else "linux"
        for case in TARGETS:
            if case.builds not in ("both", build):
                continue
            with self.subTest(target=case.name), scratch_folder() as folder:
                target = case.make(self, folder)
                preexec_fn = None
                if case.make is in_folder_not_written and os.geteuid() == 0:
                    # Root writes into any folder: this server runs as root
                    # without the capabilities that let it (and so reads its
                    # program wherever the build is, which another user may
                    # not).
                    preexec_fn = drop_every_capability
                run = self.run_target(target, case.refusal, preexec_fn)
                case.check(self, folder, target, run)

    def test_a_file_that_cannot_be_named_resets_the_client(self):
        # Where FILE was nothing at the start, a directory is made while the
        # message comes: the rename fails, and so does the client.
        with scratch_folder() as folder:
            target = os.path.join(folder, "message.out")
            port = free_port("tcp")
            with bound_or_killed(start("-l", "-o", target, str(port)), port, "tcp") as server:
                os.mkdir(target)
                with start("-f", "-", LOOPBACK, str(port), input=MESSAGE) as client:
                    client_run = client.finish()
                server_run = server.finish()
            self.assertEqual((client_run.status, errors(client_run)), (1, RESET))
            self.assertEqual(server_run.status, 1)
            self.assertTrue(errors(server_run).startswith(f"test_console: cannot replace '{target}': "),
                            errors(server_run))
            self.assertEqual(listing(folder), ["message.out"], "a temporary file was left")
            self.assertEqual(os.listdir(target), [])

    def test_numbered_files_replace_none(self):
        # An earlier run's m.1 and m.3 stay; two messages become m.2 and m.4.
        with scratch_folder() as folder:
            target = os.path.join(folder, "m")
            for number in (1, 3):
                with open(f"{target}.{number}", "wb") as file:
                    file.write(b"earlier %d\n" % number)
            port = free_port("tcp")
            with bound_or_killed(start("-lk", "-b", "64K", "-w", "5", "-o", target, str(port)), port, "tcp") as server:
                orderly = [send_whole(port), send_whole(port)]
                server_run = server.finish()
            self.assertEqual(orderly, [True, True])
            self.assertEqual((server_run.status, errors(server_run)), (0, report(10060, "TCPServer::Accept")))
            self.assertEqual(listing(folder), ["m.1", "m.2", "m.3", "m.4"])
            for number, held in ((1, b"earlier 1\n"), (2, MESSAGE), (3, b"earlier 3\n"), (4, MESSAGE)):
                with open(f"{target}.{number}", "rb") as file:
                    self.assertEqual(file.read(), held, f"m.{number}")


# --- Interrupts ------------------------------------------------------------------

# Passed first to this script, it runs the rest as a program without unnamed
# files (in a terminal, where no preexec_fn can be given).
WITHOUT_UNNAMED_FILES = "--exec-without-unnamed-files"
BEFORE = ["kept.txt"]


@contextlib.contextmanager
def server_folder():
    with scratch_folder() as folder:
        with open(os.path.join(folder, "kept.txt"), "wb") as file:
            file.write(b"kept\n")
        yield folder


@contextlib.contextmanager
def part_of_a_message(test, port, folder, hidden, program=None):
    """A client that has sent part of a message, which the server has taken
    (its receive queue is empty), and waits; the folder then holds the
    hidden file, or (natively) nothing new."""
    wait_until(f"a server on port {port}", lambda: is_bound(port, "tcp"), program)
    with socket.create_connection((LOOPBACK, port), timeout=RUN_TIMEOUT) as connection:
        connection.sendall(MESSAGE * 16)
        wait_until("the server took what was sent", lambda: queued_bytes(port)[0] == 0, program)
        names = listing(folder)
        if hidden:
            test.assertEqual(len(names), 2, f"no hidden temporary file: {names}")
            test.assertTrue(any(name.startswith(HIDDEN_PREFIX) for name in names), names)
        elif not CONSOLE.windows:
            test.assertEqual(names, BEFORE, "the unnamed file has a name")
        yield


def assert_left_nothing(test, folder):
    if CONSOLE.windows:
        # The wineserver closes a program's handles, and so removes its
        # temporary file, a moment after the program has ended.
        with contextlib.suppress(AssertionError):
            wait_until("the folder holds what it held", lambda: listing(folder) == BEFORE)
    test.assertEqual(listing(folder), BEFORE, "the interrupt left a file")


class Interrupts(unittest.TestCase):
    """A -l -o server ended by a signal in the middle of a message, and an
    idle one by SIGINT, leave nothing in the folder but what was there, and
    end by that signal."""

    @classmethod
    def setUpClass(cls):
        cls.hidden_files = not CONSOLE.windows and seccomp_usable()

    def interrupt(self, number, hidden, mid_message=True):
        with server_folder() as folder:
            target = os.path.join(folder, "message.out")
            port = free_port("tcp")
            argv = [*CONSOLE.argv, "-l", "-o", target, str(port)]
            preexec_fn = None if CONSOLE.windows else interruptible(hidden)
            with Program(argv, crlf=CONSOLE.windows, name=f"{CONSOLE} server", preexec_fn=preexec_fn) as server:
                with part_of_a_message(self, port, folder, hidden, server) if mid_message \
                        else contextlib.nullcontext(wait_until_bound(server, port, "tcp")):
                    os.kill(server.pid, number)
                    run = server.finish()
            self.assertEqual(run.status, -number, run.errors)
            assert_left_nothing(self, folder)

    def test_each_signal_mid_message(self):
        numbers = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGKILL]
        if CONSOLE.windows:
            # A Windows program knows no SIGTERM (Wine ends it outright), and
            # one without a console of its own takes no SIGINT as Ctrl-C
            # (docs/platforms.md): Ctrl-C at a terminal is AtATerminal's.
            numbers = [signal.SIGTERM, signal.SIGKILL]
        for number in numbers:
            with self.subTest(signal=number.name, file="unnamed"):
                self.interrupt(number, hidden=False)

    def test_each_signal_mid_message_with_a_hidden_file(self):
        if not self.hidden_files:
            self.skipTest("the Windows build's file is removed on its close (the test above)" if CONSOLE.windows
                          else "no seccomp filter here to refuse O_TMPFILE")
        # SIGKILL cannot be caught: where there are no unnamed files it
        # leaves the hidden file (the man page says so).
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name, file="hidden"):
                self.interrupt(number, hidden=True)

    def test_an_idle_server_interrupted(self):
        if CONSOLE.windows:
            self.skipTest("a Windows program without a console takes no SIGINT as Ctrl-C (AtATerminal)")
        for hidden in ((False, True) if self.hidden_files else (False,)):
            with self.subTest(file="hidden" if hidden else "unnamed"):
                self.interrupt(signal.SIGINT, hidden, mid_message=False)


class AtATerminal(unittest.TestCase):
    """The server in a terminal (a tmux pane), showing its progress line:
    Ctrl-C there, mid-message and idle, and the terminal closed mid-message,
    leave nothing in the folder but what was there."""

    @classmethod
    def setUpClass(cls):
        cls.hidden_files = not CONSOLE.windows and seccomp_usable()

    def setUp(self):
        require(self, "tmux")

    def end_in_a_pane(self, keys, hidden, mid_message):
        with server_folder() as folder:
            target = os.path.join(folder, "message.out")
            port = free_port("tcp")
            argv = [*CONSOLE.argv, "-l", "-o", target, str(port)]
            if hidden:
                argv = [sys.executable, os.path.abspath(__file__), WITHOUT_UNNAMED_FILES, *argv]
            environment = "WINEDEBUG=-all " if CONSOLE.windows else ""
            with TmuxPane(f"{environment}{shlex.join(argv)}; echo EXIT=$?; exec sleep 120") as pane:
                pid = (windows_program_pid(pane.shell_pid, "test_console.exe") if CONSOLE.windows
                       else child_of(pane))
                with part_of_a_message(self, port, folder, hidden) if mid_message \
                        else contextlib.nullcontext(wait_until(f"a server on port {port}",
                                                               lambda: is_bound(port, "tcp"))):
                    if keys is None:
                        pane.kill()
                    else:
                        pane.run("send-keys", "-t", "console", keys)
                    wait_until("the server ended", lambda: not alive(pid))
            assert_left_nothing(self, folder)

    def test_each_way_a_terminal_ends_it(self):
        cases = [("Ctrl-C", "C-c", True), ("Ctrl-C, idle", "C-c", False), ("its terminal closed", None, True)]
        for name, keys, mid_message in cases:
            for hidden in ((False, True) if self.hidden_files else (False,)):
                with self.subTest(ended_by=name, file="hidden" if hidden else "unnamed"):
                    self.end_in_a_pane(keys, hidden, mid_message)


def child_of(pane):
    """The console that the pane's shell runs, once it runs there (the
    wrapper of WITHOUT_UNNAMED_FILES becomes it)."""
    def console_runs():
        with contextlib.suppress(AssertionError, OSError):
            with open(f"/proc/{pane.child_pid()}/comm") as f:
                return f.read().strip() == "test_console"
        return False
    wait_until("the console runs in the pane", console_runs)
    return pane.child_pid()


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def chosen_classes(builds):
    global CONSOLE
    CONSOLE = builds["console"]
    return (Targets, Interrupts, AtATerminal)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == WITHOUT_UNNAMED_FILES:
        refuse_unnamed_files()
        os.execvp(sys.argv[2], sys.argv[2:])
    set_time_limit(280.0)
    sys.exit(run_main((), __doc__, programs=("console",), select=chosen_classes, required=("console",)))
