#!/usr/bin/env python3
"""How the Linux console is linked, read from its ELF headers: "static-pie"
(position-independent, no program interpreter, no shared library needed) or
"dynamic" (started by the loader named in PT_INTERP). With --laid-out, the
program must also hold the code of a run together in its own section
(.text.hot, from bench/console_hot_text.ld), and that section must hold most
of what the layout names, not a few stray pieces; and for every string
function of the C library that the layout names, it must name every variant
the console holds (memmove-avx-unaligned-erms.o, memmove-evex-...), since the
library picks one by the processor it runs on. That is read from the link
map beside the program, so it holds whatever processor runs the test.

    console_link_test.py PROGRAM static-pie|dynamic [--laid-out]
"""

import os
import re
import struct
import sys

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "bench",
                      "console_hot_text.ld")
# A member named for its instruction set: memmove-avx-unaligned-erms.o, strlen-evex.o.
VARIANT = re.compile(r"^(?:.*/)?libc\.a\(([a-z0-9_]+)-(?:sse|ssse|avx|evex)[a-z0-9_-]*\.o\)$")

PT_DYNAMIC, PT_INTERP = 2, 3
ET_DYN = 3
DT_NEEDED = 1
# Code of a run, in bytes, below which the layout script has stopped matching
# (it names about 400 KiB; a console whose names all moved would show little).
LAID_OUT_AT_LEAST = 128 * 1024


def read(path):
    with open(path, "rb") as program:
        return program.read()


def sections(image):
    """name: (address, size, flags) of each section of the ELF image."""
    e_shoff, = struct.unpack_from("<Q", image, 40)
    e_shentsize, e_shnum, e_shstrndx = struct.unpack_from("<HHH", image, 58)
    headers = [struct.unpack_from("<IIQQQQIIQQ", image, e_shoff + i * e_shentsize) for i in range(e_shnum)]
    names_at = headers[e_shstrndx][4]
    found = {}
    for name, _, flags, address, _, size, *_ in headers:
        end = image.index(b"\0", names_at + name)
        found[image[names_at + name:end].decode()] = (address, size, flags)
    return found


def text_input_sections(link_map):
    """(address, size, section, input file) of each input section of code
    (.text, .text.*) in the link map, wherever the linker placed it; the
    linker writes a long section name on a line of its own. The sections it
    discarded, listed first, are left out."""
    found = []
    pending = None
    lines = open(link_map)
    for line in lines:
        if line.startswith("Linker script and memory map"):
            break
    for line in lines:
        whole = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)\s*$", line)
        name = re.match(r"^ (\.text\S*)\s*$", line)
        rest = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)\s*$", line)
        if whole:
            found.append((int(whole.group(2), 16), int(whole.group(3), 16), whole.group(1), whole.group(4)))
        elif rest and pending:
            found.append((int(rest.group(1), 16), int(rest.group(2), 16), pending, rest.group(3)))
        pending = name.group(1) if name else None
    return [entry for entry in found if entry[1] > 0]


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


def variant_sections(link_map):
    """(family, layout line) of each text section of a string function's
    variant in the link map: ("memmove", "*libc.a:memmove-evex-unaligned-erms.o(.text.evex)")."""
    found = set()
    for _, _, section, path in text_input_sections(link_map):
        variant = VARIANT.match(path)
        if variant:
            member = re.search(r"\((.+)\)$", path).group(1)
            found.add((variant.group(1), f"*libc.a:{member}({section})"))
    return found


def missing_variants(link_map, layout):
    """The variants of the string functions the layout names that it leaves out."""
    named = {line.strip() for line in open(layout)}
    families = set()
    for line in named:
        member = re.match(r"^\*libc\.a:([a-z0-9_]+)(?:-(?:sse|ssse|avx|evex)[a-z0-9_-]*)?\.o\(", line)
        if member:
            families.add(member.group(1))
    return sorted(line for family, line in variant_sections(link_map) if family in families and line not in named)


def main():
    arguments = [a for a in sys.argv[1:] if a != "--laid-out"]
    if len(arguments) != 2:
        raise SystemExit(__doc__)
    path, expected = arguments
    image = read(path)
    found = link_form(image, path)
    if found != expected:
        print(f"{path} is linked {found}, expected {expected}")
        return 1
    print(f"{path} is linked {found}")
    if "--laid-out" in sys.argv:
        hot = sections(image).get(".text.hot", (0, 0, 0))[1]
        if hot < LAID_OUT_AT_LEAST:
            print(f"its laid-out code is {hot} bytes, expected at least {LAID_OUT_AT_LEAST}: "
                  "regenerate bench/console_hot_text.ld with bench/hot_text")
            return 1
        print(f"its laid-out code is {hot} bytes")
        link_map = path + ".map"
        if os.path.exists(link_map):
            missing = missing_variants(link_map, LAYOUT)
            if missing:
                print(f"the layout leaves out {len(missing)} variants of string functions it names, which another "
                      f"processor runs: {', '.join(missing[:8])}; regenerate it with bench/hot_text")
                return 1
            print("the layout names every variant of the string functions it holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
