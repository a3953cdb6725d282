#!/usr/bin/env python3
"""Many clients at once into one server that keeps listening: 1, 10 and 50
clients, each sending 4 MiB from a file with the console's -f, into the
console's -lk (standard output on /dev/null), into socat forking a process
a client, and into nc -lk (one client at a time). For each: the time until
the last client ends, and the server's peak memory (the resident memory of
the server and all its processes, summed, sampled every 5 ms; for the
console its own VmHWM too).

    served_clients.py CONSOLE [ROUNDS]
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LENGTH = 4 << 20
COUNTS = (1, 10, 50)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_listening(port, deadline=10.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        for name in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(name) as table:
                if any(line.split()[1].endswith(f":{port:04X}") and line.split()[3] == "0A"
                       for line in table.readlines()[1:]):
                    return
        time.sleep(0.005)
    raise RuntimeError(f"nothing listens on {port}")


def tree(pid):
    found = [pid]
    try:
        for child in open(f"/proc/{pid}/task/{pid}/children").read().split():
            found += tree(int(child))
    except OSError:
        pass
    return found


def status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Sampler(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0
        self.hwm = 0
        self.stop = threading.Event()

    def sample(self):
        self.peak = max(self.peak, sum(status_kib(pid, "VmRSS") for pid in tree(self.pid)))
        self.hwm = max(self.hwm, status_kib(self.pid, "VmHWM"))

    def run(self):
        while True:
            self.sample()
            if self.stop.wait(0.005):
                return


def one_run(console, server_argv, count, source):
    port = free_port()
    argv = [part.replace("PORT", str(port)) for part in server_argv]
    with open(os.devnull, "wb") as null:
        server = subprocess.Popen(argv, stdout=null, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        wait_listening(port)
        sampler = Sampler(server.pid)
        sampler.start()
        start = time.monotonic()
        clients = [subprocess.Popen([console, "-f", source, "127.0.0.1", str(port)], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL) for _ in range(count)]
        failed = sum(1 for client in clients if client.wait(120) != 0)
        elapsed = time.monotonic() - start
        sampler.stop.set()
        sampler.join()
        sampler.sample()  # VmHWM: the console's peak, whenever it was
        return elapsed, sampler.peak, sampler.hwm, failed
    finally:
        server.kill()
        server.wait()


def main():
    console = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    servers = [("console -lk", [console, "-lk", "-w", "10", "PORT"]),
               ("socat fork", ["socat", "TCP-LISTEN:PORT,fork,reuseaddr", "OPEN:/dev/null"]),
               # socat listens with a queue of 5 by default: the rest of 50
               # clients at once resend their SYN after a second.
               ("socat q128", ["socat", "TCP-LISTEN:PORT,fork,reuseaddr,backlog=128", "OPEN:/dev/null"])]
    if shutil.which("nc"):
        servers.append(("nc -lk", ["nc", "-lk", "127.0.0.1", "PORT"]))
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "message")
        with open(source, "wb") as data:
            data.write(os.urandom(LENGTH))
        print(f"{'server':<12} {'clients':>7} {'time ms':>9} {'peak KiB':>9} {'VmHWM KiB':>9} {'failed':>6}")
        for name, argv in servers:
            for count in COUNTS:
                runs = [one_run(console, argv, count, source) for _ in range(rounds)]
                print(f"{name:<12} {count:>7} {statistics.median(r[0] for r in runs) * 1000:>9.1f} "
                      f"{max(r[1] for r in runs):>9} {max(r[2] for r in runs) if name.startswith('console') else '-':>9} "
                      f"{sum(r[3] for r in runs):>6}", flush=True)


if __name__ == "__main__":
    main()
