#!/usr/bin/env python3
"""Writes each ```cpp block of a Markdown file to a source file of its own,
so that the build compiles what the documentation shows.

    extract_code_blocks.py OUT_DIR PREFIX FILE.md

Writes OUT_DIR/PREFIX_N.cpp (N from 1, in the file's order), each beginning
with a #line that names the Markdown file and the block's first line, so a
compiler's message points into the documentation. Prints one line per block:
its source's name, and " main" when the block defines main (and so is a
program to link).
"""

import os
import re
import sys

BLOCK = re.compile(r"^```cpp[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
MAIN = re.compile(r"^\s*int\s+main\s*\(", re.MULTILINE)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    out_dir, prefix, markdown = sys.argv[1:]
    with open(markdown, encoding="utf-8") as file:
        text = file.read()
    os.makedirs(out_dir, exist_ok=True)
    for number, block in enumerate(BLOCK.finditer(text), start=1):
        first_line = text.count("\n", 0, block.start(1)) + 1
        name = f"{prefix}_{number}.cpp"
        source = f'#line {first_line} "{os.path.abspath(markdown)}"\n{block.group(1)}'
        path = os.path.join(out_dir, name)
        # Written only when changed, so that an unchanged block is not built again.
        try:
            with open(path, encoding="utf-8") as existing:
                unchanged = existing.read() == source
        except FileNotFoundError:
            unchanged = False
        if not unchanged:
            with open(path, "w", encoding="utf-8") as file:
                file.write(source)
        print(name + (" main" if MAIN.search(block.group(1)) else ""))


if __name__ == "__main__":
    main()
