"""What every whole-process test of the console shares: the dialogue's own
texts, the role numbers, how to start one build of the program, and
kernel-chosen ports."""

import os
import shlex
import shutil
import socket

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

CHILD_ENV = dict(os.environ)
CHILD_ENV.setdefault("WINEDEBUG", "-all")
CI = os.environ.get("CI") == "true"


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


def answers(*lines):
    return "".join(f"{line}\n" for line in lines).encode()


def free_port(transport):
    """A port that the kernel has just handed out and taken back."""
    kind = socket.SOCK_STREAM if transport == "tcp" else socket.SOCK_DGRAM
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
