#!/usr/bin/env python3
"""The static console's text layout holds the code that a run executes: a
TCP server and a TCP client of the dialogue (the 4-byte pair), run one
instruction at a time by bench/step_trace.c, execute nothing outside the
laid-out section (.text.hot) but the few instructions of .init and .plt.

Code that a run executes outside it, new code or the C library's start-up
as this processor makes it, costs a 64 KiB window of resident text each.
The layout names every variant of the string functions it holds (see
console_link_test.py), so the outcome does not depend on which variant this
processor gets.

    laid_out_run_test.py --console build/native/test_console \\
                         --tracer build/native/step_trace
"""

import argparse
import bisect
import os
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from process_harness import free_port, is_bound, wait_until  # noqa: E402

# Each traced process runs about 130,000 instructions, a few seconds.
RUN_TIMEOUT = 120
# Sections outside the layout whose code every run executes and that lie
# next to it anyway: the program's start-up stub and the PLT.
ALLOWED = (".init", ".plt", ".plt.got", ".text.hot")


def code_sections(path):
    """(start, end, name) of each section that holds code, by address."""
    with open(path, "rb") as program:
        image = program.read()
    e_shoff, = struct.unpack_from("<Q", image, 40)
    e_shentsize, e_shnum, e_shstrndx = struct.unpack_from("<HHH", image, 58)
    headers = [struct.unpack_from("<IIQQQQIIQQ", image, e_shoff + i * e_shentsize) for i in range(e_shnum)]
    names_at = headers[e_shstrndx][4]
    found = []
    for name, _, flags, address, _, size, *_ in headers:
        executable = flags & 0x4
        if executable and size:
            end = image.index(b"\0", names_at + name)
            found.append((address, address + size, image[names_at + name:end].decode()))
    return sorted(found)


def input_section_of(link_map, address):
    """The input section and file that hold `address`, from the link map
    beside the console: what to look for when the layout misses it."""
    best = None
    pending = None
    for line in open(link_map):
        fields = line.split()
        if len(fields) == 1 and line.startswith(" ."):
            pending = fields[0]
            continue
        if pending and len(fields) == 3 and fields[0].startswith("0x"):
            fields = [pending] + fields
        pending = None
        if len(fields) == 4 and fields[0].startswith(".text") and fields[1].startswith("0x"):
            start, size = int(fields[1], 16), int(fields[2], 16)
            if start <= address < start + size:
                best = f"{fields[3]}({fields[0]})"
    return best or "an unknown section"


def traced_pair(tracer, console, folder):
    """Executed addresses of a TCP server and client of the dialogue."""
    port = free_port("tcp")
    server_out = os.path.join(folder, "server")
    client_out = os.path.join(folder, "client")
    server = subprocess.Popen([tracer, server_out, console], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        server.stdin.write(f"2\n{port}\n".encode())
        server.stdin.close()
        wait_until(f"the traced server listening on port {port}", lambda: is_bound(port, "tcp"),
                   timeout=RUN_TIMEOUT)
        client = subprocess.run([tracer, client_out, console], input=f"1\n{port}\n".encode(),
                                stdout=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
        server.wait(RUN_TIMEOUT)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    if client.returncode != 0 or server.returncode != 0:
        raise SystemExit(f"the traced pair failed: client {client.returncode}, server {server.returncode}")
    executed = set()
    for path in (server_out, client_out):
        with open(path) as lines:
            executed |= {int(line, 16) for line in lines if line.strip()}
    return executed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--console", required=True)
    parser.add_argument("--tracer", required=True)
    options = parser.parse_args()
    sections = code_sections(options.console)
    starts = [start for start, _, _ in sections]
    with tempfile.TemporaryDirectory(prefix="drennic-laid-out-") as folder:
        executed = traced_pair(options.tracer, options.console, folder)
    outside = {}
    for address in executed:
        index = bisect.bisect_right(starts, address) - 1
        name = sections[index][2] if index >= 0 and address < sections[index][1] else "no section"
        if name not in ALLOWED:
            outside.setdefault(name, []).append(address)
    hot = sum(1 for address in executed
              if any(start <= address < end and name == ".text.hot" for start, end, name in sections))
    print(f"{len(executed)} instructions executed, {hot} of them in .text.hot")
    if not outside:
        print("the run executes no code outside the layout")
        return 0
    link_map = options.console + ".map"
    for name, addresses in sorted(outside.items()):
        pieces = sorted({input_section_of(link_map, a) for a in addresses}) if os.path.exists(link_map) else []
        print(f"{len(addresses)} instructions in {name}: {', '.join(pieces[:8])}")
    print("regenerate bench/console_hot_text.ld with bench/hot_text")
    return 1


if __name__ == "__main__":
    sys.exit(main())
