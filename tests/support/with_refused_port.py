#!/usr/bin/env python3
"""with_refused_port.py COMMAND [ARGUMENT...]

Runs COMMAND with a TCP port on 127.0.0.1 that refuses connections while it
runs: this script holds the port bound and never listens, so that the system
hands it to no other program meanwhile. Each argument that is REFUSED_PORT
is replaced by the port's number. Exits with the command's status; the
command's output goes where this script's goes.

For test scripts that cannot hold a socket themselves (cmake -P)."""

import socket
import subprocess
import sys

PLACEHOLDER = "REFUSED_PORT"


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
        holder.bind(("127.0.0.1", 0))
        port = str(holder.getsockname()[1])
        command = [port if argument == PLACEHOLDER else argument for argument in argv]
        status = subprocess.run(command, check=False).returncode
    # A command ended by a signal: the status a shell gives it.
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
