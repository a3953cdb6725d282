#!/usr/bin/env python3
"""Times streamed messages in whole process pairs, interleaved: the console
(-f FILE into -l), netcat (nc -N into nc -l) and the zero-copy floor
(bench/stream_floor.c), each pair back to back and after a pause, from a file
on tmpfs to a file on tmpfs and to /dev/null, and from a pipe to a pipe.
Prints the medians, each against netcat and the floor, the cost per MiB and
each side's peak memory, and draws bench/stream_sweep.svg. The cost per MiB
is given three ways: the whole pair's time over the size; the time beyond a
pair that moves one byte (the same pair's start, connection and end), over
the size; and the time added from the size before, over the bytes added.

    bench/stream_pairs.py --console build/native/test_console \\
        --floor build/native/bench/stream_floor [--rounds 3] [--pause 3]
"""

import argparse
import os
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
SIZES = {"16 MiB": 16 * MiB, "256 MiB": 256 * MiB, "1 GiB": 1024 * MiB}
# A pair that moves one byte: what every pair costs whatever its size.
BASE = 1
SINKS = ("file", "null", "pipe")
SINK_NAMES = {"file": "file -> tmpfs file", "null": "file -> /dev/null", "pipe": "pipe -> pipe"}
TOOLS = ("console", "nc", "floor")


def listening(port, transport="tcp"):
    """Whether a socket listens (TCP) or is bound (UDP) on `port`, from the
    kernel's tables."""
    wanted = f":{port:04X}"
    state = "0A" if transport == "tcp" else "07"
    for table in (f"/proc/net/{transport}", f"/proc/net/{transport}6"):
        try:
            with open(table) as lines:
                for line in lines:
                    fields = line.split()
                    if len(fields) > 3 and fields[1].endswith(wanted) and fields[3] == state:
                        return True
        except FileNotFoundError:
            pass
    return False


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def commands(tool, tools, port, source, from_pipe):
    """The receiver's and the sender's argv."""
    if tool == "console":
        return ([tools.console, "-l", str(port)], [tools.console, "-f", "-" if from_pipe else source, "127.0.0.1",
                                                   str(port)])
    if tool == "nc":
        return (["nc", "-l", "127.0.0.1", str(port)], ["nc", "-N", "127.0.0.1", str(port)])
    return ([tools.floor, "receive", str(port)], [tools.floor, "send", "127.0.0.1", str(port)])


def measured(argv, memory_file):
    """`argv` under GNU time, which writes its peak resident memory (KiB) to
    `memory_file`: a child's own figure, not that of the Python process it
    was forked from."""
    return ["/usr/bin/time", "-f", "%M", "-o", memory_file, *argv]


def reap(process, memory_file):
    """Waits for `process`: its status and peak resident memory in KiB."""
    process.wait()
    with open(memory_file) as figure:
        return process.returncode, int(figure.read().split()[-1])


def run_pair(tool, tools, sink, source, folder):
    """One pair: wall time (ms) from the sender's start to both ends, and
    each side's peak memory (KiB)."""
    port = free_port()
    receive, send = commands(tool, tools, port, source, sink == "pipe")
    target = os.path.join(folder, "received.bin")
    drain = None
    if sink == "file":
        output = open(target, "wb")
    elif sink == "null":
        output = open(os.devnull, "wb")
    else:
        output = subprocess.PIPE
    receive_memory = os.path.join(folder, "receive.kib")
    send_memory = os.path.join(folder, "send.kib")
    receive = measured(receive, receive_memory)
    send = measured(send, send_memory)
    receiver = subprocess.Popen(receive, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.DEVNULL)
    if sink == "pipe":
        drain = subprocess.Popen(["cat"], stdin=receiver.stdout, stdout=subprocess.DEVNULL)
        receiver.stdout.close()
    else:
        output.close()
    deadline = time.monotonic() + 10
    while not listening(port):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{tool} did not listen")
        time.sleep(0.001)
    feeder = None
    started = time.monotonic()
    if sink == "pipe":
        feeder = subprocess.Popen(["cat", source], stdout=subprocess.PIPE)
        sender = subprocess.Popen(send, stdin=feeder.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        feeder.stdout.close()
    else:
        with open(source, "rb") as data:
            sender = subprocess.Popen(send, stdin=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sent, sender_memory = reap(sender, send_memory)
    received, receiver_memory = reap(receiver, receive_memory)
    for helper in (feeder, drain):
        if helper is not None:
            helper.wait()
    elapsed = (time.monotonic() - started) * 1000
    if sink == "file":
        whole = os.path.getsize(target) == os.path.getsize(source)
        os.unlink(target)
    else:
        whole = True
    if sent != 0 or received != 0 or not whole:
        raise RuntimeError(f"{tool} {sink}: statuses {sent} {received}, whole {whole}")
    return elapsed, sender_memory, receiver_memory


def udp_server_memory(console):
    """Peak memory of a UDP server with the largest -b that takes one datagram."""
    port = free_port()
    memory_file = os.path.join(tempfile.gettempdir(), f"drennic-udp-{os.getpid()}.kib")
    server = subprocess.Popen(measured([console, "-lu", "-b", "2147483647", str(port)], memory_file),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not listening(port, "udp") and time.monotonic() < deadline:
        time.sleep(0.001)
    started = time.monotonic()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.sendto(b"x" * 1000, ("127.0.0.1", port))
    status, memory = reap(server, memory_file)
    os.unlink(memory_file)
    return status, memory, (time.monotonic() - started) * 1000


def draw(results, path):
    """Time and memory against size, file -> /dev/null, back to back, for
    the three: a plain SVG, no plotting tool needed."""
    colours = {"console": "#1f60c0", "nc": "#d04010", "floor": "#208040"}
    width, height, left, top, plot_w, plot_h = 900, 420, 70, 40, 330, 300
    sizes = list(SIZES.values())
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             'font-family="sans-serif" font-size="12"><rect width="100%" height="100%" fill="white"/>']

    def panel(x0, title, value, unit):
        top_value = max(value(tool, size) for tool in TOOLS for size in sizes) * 1.15
        parts.append(f'<text x="{x0 + plot_w / 2}" y="{top - 15}" text-anchor="middle">{title}</text>')
        parts.append(f'<rect x="{x0}" y="{top}" width="{plot_w}" height="{plot_h}" fill="none" stroke="#888"/>')
        for i in range(5):
            v = top_value * i / 4
            y = top + plot_h - plot_h * i / 4
            parts.append(f'<text x="{x0 - 5}" y="{y + 4}" text-anchor="end">{v:.0f}</text>')
            parts.append(f'<line x1="{x0}" y1="{y}" x2="{x0 + plot_w}" y2="{y}" stroke="#eee"/>')
        parts.append(f'<text x="{x0 - 50}" y="{top + plot_h / 2}" transform="rotate(-90 {x0 - 50} '
                     f'{top + plot_h / 2})" text-anchor="middle">{unit}</text>')
        xs = {size: x0 + plot_w * (i + 0.5) / len(sizes) for i, size in enumerate(sizes)}
        for name, size in SIZES.items():
            parts.append(f'<text x="{xs[size]}" y="{top + plot_h + 16}" text-anchor="middle">{name}</text>')
        for tool in TOOLS:
            points = " ".join(f"{xs[size]:.1f},{top + plot_h - plot_h * value(tool, size) / top_value:.1f}"
                              for size in sizes)
            parts.append(f'<polyline points="{points}" fill="none" stroke="{colours[tool]}" stroke-width="2"/>')

    panel(left, "time, file -> /dev/null, back to back (ms)",
          lambda tool, size: statistics.median(results[(size, "null", tool, "warm")]["ms"]), "ms")
    panel(left + plot_w + 110, "peak memory, larger side (KiB)",
          lambda tool, size: max(max(results[(size, "null", tool, "warm")]["send"]),
                                 max(results[(size, "null", tool, "warm")]["receive"])), "KiB")
    for i, tool in enumerate(TOOLS):
        label = {"console": "test_console", "nc": "nc -N / nc -l", "floor": "zero-copy floor"}[tool]
        parts.append(f'<text x="{left + 10 + 200 * i}" y="{height - 20}" fill="{colours[tool]}">&#9632; {label}</text>')
    parts.append("</svg>")
    with open(path, "w") as svg:
        svg.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--console", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pause", type=float, default=3.0)
    parser.add_argument("--picture", default=None)
    tools = parser.parse_args()
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    results = {}
    with tempfile.TemporaryDirectory(prefix="drennic-stream-bench-", dir=base) as folder:
        sources = {}
        for size in (BASE, *SIZES.values()):
            sources[size] = os.path.join(folder, f"source-{size}")
            with open(sources[size], "wb") as file, open("/dev/urandom", "rb") as random_bytes:
                for _ in range(size // MiB):
                    file.write(random_bytes.read(MiB))
                file.write(random_bytes.read(size % MiB))
        pairs = [(size, sink, tool) for size in (BASE, *SIZES.values()) for sink in SINKS for tool in TOOLS]
        for round_number in range(tools.rounds):
            random.shuffle(pairs)
            for size, sink, tool in pairs:
                for mode in ("warm", "cold"):
                    if mode == "cold":
                        time.sleep(tools.pause)
                    else:
                        run_pair(tool, tools, sink, sources[size], folder)  # makes the next one back to back
                    ms, send_kib, receive_kib = run_pair(tool, tools, sink, sources[size], folder)
                    entry = results.setdefault((size, sink, tool, mode), {"ms": [], "send": [], "receive": []})
                    entry["ms"].append(ms)
                    entry["send"].append(send_kib)
                    entry["receive"].append(receive_kib)
            print(f"round {round_number + 1} of {tools.rounds} done", file=sys.stderr)

    def median(size, sink, tool, mode):
        return statistics.median(results[(size, sink, tool, mode)]["ms"])

    def costs(size, sink, tool, mode):
        """The cost per MiB three ways: the whole pair, beyond the 1-byte
        pair, and added from the size before."""
        before = max((s for s in SIZES.values() if s < size), default=BASE)
        m = median(size, sink, tool, mode)
        return (m / (size / MiB), (m - median(BASE, sink, tool, mode)) / (size / MiB),
                (m - median(before, sink, tool, mode)) / ((size - before) / MiB))

    print(f"{'case':24s} {'size':>8s} {'mode':5s} {'tool':8s} {'median ms':>10s} {'x nc':>6s} {'x floor':>8s} "
          f"{'ms/MiB':>7s} {'beyond':>7s} {'added':>7s} {'send KiB':>9s} {'recv KiB':>9s}")
    for sink in SINKS:
        for mode in ("warm", "cold"):
            for tool in TOOLS:
                print(f"{SINK_NAMES[sink]:24s} {'1 byte':>8s} {mode:5s} {tool:8s} {median(BASE, sink, tool, mode):10.1f}")
        for name, size in SIZES.items():
            for mode in ("warm", "cold"):
                medians = {tool: median(size, sink, tool, mode) for tool in TOOLS}
                for tool in TOOLS:
                    entry = results[(size, sink, tool, mode)]
                    whole, beyond, added = costs(size, sink, tool, mode)
                    print(f"{SINK_NAMES[sink]:24s} {name:>8s} {mode:5s} {tool:8s} {medians[tool]:10.1f} "
                          f"{medians[tool] / medians['nc']:6.2f} {medians[tool] / medians['floor']:8.2f} "
                          f"{whole:7.3f} {beyond:7.3f} {added:7.3f} "
                          f"{max(entry['send']):9d} {max(entry['receive']):9d}")
    print("cost per MiB from 16 MiB to 1 GiB, largest over smallest (whole pair / beyond a 1-byte pair / "
          "added from the size before):")
    for sink in SINKS:
        for mode in ("warm", "cold"):
            for tool in TOOLS:
                readings = zip(*(costs(size, sink, tool, mode) for size in SIZES.values()))
                spread = [f"{max(v) / min(v):.2f}" for v in readings]
                print(f"  {SINK_NAMES[sink]:24s} {mode:5s} {tool:8s} {' / '.join(spread)}")
    status, memory, ms = udp_server_memory(tools.console)
    print(f"UDP server with -b 2147483647, one datagram: status {status}, peak {memory} KiB, {ms:.0f} ms")
    if tools.picture:
        draw(results, tools.picture)
        print(f"drawn into {tools.picture}")


if __name__ == "__main__":
    main()
