#!/usr/bin/env python3
"""The layer's library defines no symbol of its own outside namespace drennic.

Every global symbol that nm lists for the library is the layer's (it names
drennic::) or the compiler's and the standard library's: instantiations of
std:: templates, the personality routine's reference, placement new,
AddressSanitizer's marks, MinGW's import stubs and its once-only pointers to
symbols defined elsewhere. Anything else could clash with a user's own name
at link time.
"""

import argparse
import re
import subprocess
import sys

NOT_OURS = re.compile(
    r"^(?:(?:typeinfo(?: name)?|vtable|VTT|guard variable|construction vtable) for )?"
    r"(?:[\w:<>,*& ]+ )?(?:std::|__gnu_cxx::|__cxxabiv1::)"
    r"|^decltype \(.*\) std::"
    r"|^operator (?:new|delete)(?:\[\])?\((?:unsigned long|unsigned int), void\*\)$"
    r"|^operator (?:new|delete)(?:\[\])?\(void\*, void\*\)$"
    r"|^__odr_asan\."
    r"|^DW\.ref\.__gxx_personality"
    r"|^__x86\.get_pc_thunk\."
    r"|^\.refptr\."
    r"|^\.weak\."
    r"|^_head_|^__imp_|^_nm_|_iname$")


def symbols(nm, library, dynamic):
    command = [nm, "-C", "--defined-only", "-g"] + (["-D"] if dynamic else []) + [library]
    output = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    for line in output.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and len(parts[1]) == 1:
            yield parts[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--dynamic", action="store_true", help="list the shared library's dynamic symbols")
    parser.add_argument("library")
    arguments = parser.parse_args()
    seen = 0
    outside = set()
    for name in symbols(arguments.nm, arguments.library, arguments.dynamic):
        seen += 1
        if "drennic::" not in name and not NOT_OURS.search(name):
            outside.add(name)
    if seen == 0:
        print(f"nm listed no symbol of {arguments.library}", file=sys.stderr)
        return 1
    if outside:
        print("symbols outside namespace drennic:\n  " + "\n  ".join(sorted(outside)), file=sys.stderr)
        return 1
    print(f"{seen} symbols, each of drennic:: or of the compiler's and the standard library's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
