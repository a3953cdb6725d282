#!/usr/bin/env python3
"""The truth at the end of a whole message, on the loopback address: a
sender that stops partway makes its receiver fail, and a send succeeds only
when the peer took the message.

A sender stopped partway, by each signal that ends it, by Ctrl-C at a
terminal, by its terminal closing, or by its own time-out, leaves its
receiver a reset: the receiver says 10054 and exits 1, having printed less
than the message. The sender is stopped partway without a race: its
receiver is stopped (SIGSTOP) before the transfer, so the sender blocks with
the message half sent, and it is ended once it is blocked: both systems
hold bytes of the message and neither figure moves.

A peer that ends its own side at once without reading fails the send: with
10054 when it closes, with 10060 under -w when it holds the connection
unread. A peer that ends its side at once and then reads everything lets
it succeed.

    cut_message_test.py --console build/native/test_console
    cut_message_test.py --console "wine build/windows-x64/test_console.exe" \\
                        --peer-console build/native/test_console

With a peer console the console under test is the sender and the peer the
receiver. Arguments after the options go to unittest.
"""

import os
import shlex
import signal
import socket
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from console_test import TmuxPane  # noqa: E402
from message_files import PatternFile  # noqa: E402
from process_harness import (CHILD_ENV, LOOPBACK, RUN_TIMEOUT, STATE_TIMEOUT, Program, bound_or_killed,  # noqa: E402
                             free_port, queued_bytes, report, require, run_main, set_time_limit, stalled,
                             wait_until)

SENDER = None  # the build under test
RECEIVER = None  # the build that receives: the peer console, or the same build

MiB = 1 << 20
MESSAGE_LENGTH = 64 * MiB  # far more than both systems' socket buffers hold
RECEIVER_RESET = report(10054, "TCPSocket::Receive")
SENDER_RESET = report(10054, "TCPSocket::Send")
SENDER_TIMED_OUT = report(10060, "TCPSocket::Send")


def errors(run):
    return run.errors.replace("\r\n", "\n")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class StoppedReceiver:
    """A receiving console that is stopped from before the transfer until
    `resume`; killed on the way out if it still runs."""

    def __init__(self, port):
        self.port = port
        self.program = bound_or_killed(
            Program([*RECEIVER.argv, "-l", "-w", "60", "-b", str(MESSAGE_LENGTH), str(port)], close_input=False,
                    crlf=RECEIVER.windows, name=f"{RECEIVER} receiver", max_output=MESSAGE_LENGTH + 1),
            port, "tcp")
        os.kill(self.program.pid, signal.SIGSTOP)

    def wait_until_sender_blocked(self, sender):
        wait_until("the sender blocked with part of the message sent", stalled(lambda: queued_bytes(self.port)),
                   sender)

    def resume(self):
        os.kill(self.program.pid, signal.SIGCONT)
        return self.program.finish(RUN_TIMEOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.program.running():
            os.kill(self.program.pid, signal.SIGCONT)
        self.program.__exit__(*exc)
        return False


def signalled(number):
    """Ends the sender with the signal, once it has sent part of the message."""
    def end(test, receiver, message):
        with Program([*SENDER.argv, "-f", message.path, LOOPBACK, str(receiver.port)], crlf=SENDER.windows,
                     name=f"{SENDER} sender") as sender:
            receiver.wait_until_sender_blocked(sender)
            os.kill(sender.pid, number)
            run = sender.finish(RUN_TIMEOUT)
        test.assertNotEqual(run.status, 0, errors(run))
    return end


def own_time_out(test, receiver, message):
    """The sender's -w 1 runs out while its receiver is stopped."""
    with Program([*SENDER.argv, "-w", "1", "-f", message.path, LOOPBACK, str(receiver.port)], crlf=SENDER.windows,
                 name=f"{SENDER} sender -w 1") as sender:
        run = sender.finish(RUN_TIMEOUT)
    test.assertEqual((run.status, errors(run)), (1, SENDER_TIMED_OUT))


def at_a_terminal(keys):
    """The sender in a terminal (a tmux pane): `keys` typed there, or the
    terminal closed (None), once it has sent part of the message."""
    def end(test, receiver, message):
        require(test, "tmux")
        environment = "WINEDEBUG=-all " if SENDER.windows else ""
        command = f"{environment}{shlex.join([*SENDER.argv, '-f', message.path, LOOPBACK, str(receiver.port)])}"
        with TmuxPane(f"{command}; echo EXIT=$?; exec sleep 120") as pane:
            wait_until("the sender blocked with part of the message sent",
                       stalled(lambda: queued_bytes(receiver.port)))
            if keys is None:
                pane.kill()
            else:
                pane.run("send-keys", "-t", "console", keys)
            # The pane's shell may end with the sender (Ctrl-C reaches both).
            wait_until("the sender ended", lambda: not alive(pane.shell_pid)
                       or "EXIT=" in pane.run("capture-pane", "-p", "-t", "console", check=False))
    return end


class CutSender(unittest.TestCase):
    """Each way the sender may stop partway: the receiver fails."""

    def test_the_receiver_of_a_cut_message_says_reset_and_exits_1(self):
        cases = [("SIGTERM", signalled(signal.SIGTERM)),
                 ("SIGHUP", signalled(signal.SIGHUP)),
                 ("SIGKILL", signalled(signal.SIGKILL)),
                 ("its own time-out", own_time_out),
                 ("Ctrl-C at a terminal", at_a_terminal("C-c")),
                 ("its terminal closed", at_a_terminal(None))]
        if not SENDER.windows:
            # A Wine program without a console of its own takes no SIGINT;
            # at a terminal Ctrl-C reaches it (above).
            cases.insert(0, ("SIGINT", signalled(signal.SIGINT)))
        with PatternFile(MESSAGE_LENGTH, prefix="cut-message-") as message:
            for name, end_sender in cases:
                with self.subTest(sender=str(SENDER), ended_by=name):
                    with StoppedReceiver(free_port("tcp")) as receiver:
                        end_sender(self, receiver, message)
                        run = receiver.resume()
                        printed = receiver.program.raw_output()
                    self.assertEqual((run.status, errors(run)), (1, RECEIVER_RESET))
                    self.assertLess(len(printed), MESSAGE_LENGTH)
                    self.assertTrue(printed == message.data[:len(printed)], "what was printed is not the message's start")


class PeerThatEndsAtOnce:
    """A Python peer that ends its sending side as soon as it has accepted;
    then `after(peer, connection)` runs, and the connection is closed."""

    def __init__(self, after):
        self.listener = socket.socket()
        self.listener.bind((LOOPBACK, free_port("tcp")))
        self.listener.listen(1)
        self.listener.settimeout(RUN_TIMEOUT)
        self.port = self.listener.getsockname()[1]
        self.after = after
        self.read = 0
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        with self.listener:
            connection, _ = self.listener.accept()
            with connection:
                connection.settimeout(RUN_TIMEOUT)
                connection.shutdown(socket.SHUT_WR)
                self.after(self, connection)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.thread.join(RUN_TIMEOUT)
        return False


def closes(peer, connection):
    pass


def holds_without_reading(peer, connection):
    # Longer than the sender's -w 1; its system has taken what fitted in its
    # receive buffer, and the close then resets, as bytes are left unread.
    time.sleep(3)


def reads_everything(peer, connection):
    while True:
        data = connection.recv(65536)
        if not data:
            return
        peer.read += len(data)


class ConfirmedDelivery(unittest.TestCase):
    """The send succeeds only when the peer took the message. 1 MiB fits in
    the sender's socket buffer, so its sends all return at once, whatever the
    peer does; the peer's end alone once made each case a success."""

    def test_a_peer_that_ends_its_side_at_once(self):
        # (peer, sender's options, sender's status and report lines, and
        # whether the system must tell what the peer acknowledged)
        cases = (("closes without reading", closes, [], (1, SENDER_RESET), False),
                 ("holds the connection without reading, then closes", holds_without_reading, [],
                  (1, SENDER_RESET), True),
                 ("holds the connection without reading", holds_without_reading, ["-w", "1"],
                  (1, SENDER_TIMED_OUT), True),
                 ("reads everything, then closes", reads_everything, [], (0, ""), False))
        length = MiB
        with PatternFile(length, prefix="cut-message-") as message:
            for name, after, options, expected, needs_acknowledgements in cases:
                if needs_acknowledgements and SENDER.windows:
                    # Wine has no SIO_TCP_INFO: there the peer's orderly end
                    # alone confirms a message (see the man page).
                    continue
                with self.subTest(sender=str(SENDER), peer=name):
                    with PeerThatEndsAtOnce(after) as peer:
                        with Program([*SENDER.argv, *options, "-f", message.path, LOOPBACK, str(peer.port)],
                                     crlf=SENDER.windows, name=f"{SENDER} sender") as sender:
                            run = sender.finish(RUN_TIMEOUT)
                    self.assertEqual((run.status, errors(run)), expected)
                    if expected[0] == 0:
                        self.assertEqual(peer.read, length)


def chosen_classes(builds):
    global SENDER, RECEIVER
    SENDER = builds["console"]
    RECEIVER = builds.get("peer_console") or SENDER
    return (CutSender, ConfirmedDelivery)


if __name__ == "__main__":
    set_time_limit(170.0)
    sys.exit(run_main((), __doc__, programs=("console", "peer-console"), select=chosen_classes,
                      required=("console",), optional=("peer-console",)))
