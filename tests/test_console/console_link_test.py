#!/usr/bin/env python3
"""How the Linux console is linked, read from its ELF headers: "static-pie"
(position-independent, no program interpreter, no shared library needed) or
"dynamic" (started by the loader named in PT_INTERP).

    console_link_test.py PROGRAM static-pie|dynamic
"""

import struct
import sys

PT_DYNAMIC, PT_INTERP = 2, 3
ET_DYN = 3
DT_NEEDED = 1


def read(path):
    with open(path, "rb") as program:
        return program.read()


def link_form(image, path):
    if image[:4] != b"\x7fELF" or image[4] != 2 or image[5] != 1:
        raise SystemExit(f"{path}: not a 64-bit little-endian ELF file")
    e_type, = struct.unpack_from("<H", image, 16)
    e_phoff, = struct.unpack_from("<Q", image, 32)
    e_phentsize, e_phnum = struct.unpack_from("<HH", image, 54)
    segments = [struct.unpack_from("<IIQQQQQQ", image, e_phoff + i * e_phentsize) for i in range(e_phnum)]
    interpreter = any(kind == PT_INTERP for kind, *_ in segments)
    needed = 0
    for kind, _, offset, _, _, size, _, _ in segments:
        if kind == PT_DYNAMIC:
            for at in range(offset, offset + size, 16):
                tag, _ = struct.unpack_from("<qQ", image, at)
                needed += tag == DT_NEEDED
    if e_type == ET_DYN and not interpreter and needed == 0:
        return "static-pie"
    return "dynamic" if interpreter else f"other (type {e_type}, {needed} libraries needed)"


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    path, expected = sys.argv[1:]
    found = link_form(read(path), path)
    if found != expected:
        print(f"{path} is linked {found}, expected {expected}")
        return 1
    print(f"{path} is linked {found}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
