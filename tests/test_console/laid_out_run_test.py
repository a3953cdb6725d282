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
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from console_link_test import sections, text_input_sections  # noqa: E402
from process_harness import free_port, is_bound, wait_until  # noqa: E402

SHF_EXECINSTR = 0x4

# Each traced process runs about 130,000 instructions, a few seconds.
RUN_TIMEOUT = 120
# Sections outside the layout whose code every run executes and that lie
# next to it anyway: the program's start-up stub and the PLT.
ALLOWED = (".init", ".plt", ".plt.got", ".text.hot")


def code_sections(path):
    """(start, end, name) of each section that holds code, by address."""
    with open(path, "rb") as program:
        image = program.read()
    return sorted((address, address + size, name) for name, (address, size, flags) in sections(image).items()
                  if flags & SHF_EXECINSTR and size)


def input_section_of(inputs, address):
    """The input section and file, of the link map's `inputs`, that hold
    `address`: what to look for when the layout misses it."""
    for start, size, section, path in inputs:
        if start <= address < start + size:
            return f"{path}({section})"
    return "an unknown section"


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
    code = code_sections(options.console)
    starts = [start for start, _, _ in code]
    with tempfile.TemporaryDirectory(prefix="drennic-laid-out-") as folder:
        executed = traced_pair(options.tracer, options.console, folder)
    by_section = {}
    for address in executed:
        index = bisect.bisect_right(starts, address) - 1
        name = code[index][2] if index >= 0 and address < code[index][1] else "no section"
        by_section.setdefault(name, []).append(address)
    outside = {name: addresses for name, addresses in by_section.items() if name not in ALLOWED}
    print(f"{len(executed)} instructions executed, {len(by_section.get('.text.hot', []))} of them in .text.hot")
    if not outside:
        print("the run executes no code outside the layout")
        return 0
    link_map = options.console + ".map"
    inputs = text_input_sections(link_map) if os.path.exists(link_map) else []
    for name, addresses in sorted(outside.items()):
        pieces = sorted({input_section_of(inputs, a) for a in addresses})
        print(f"{len(addresses)} instructions in {name}: {', '.join(pieces[:8])}")
    print("regenerate bench/console_hot_text.ld with bench/hot_text")
    return 1


if __name__ == "__main__":
    sys.exit(main())
