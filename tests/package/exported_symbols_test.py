#!/usr/bin/env python3
"""What the layer's library defines and exports.

Every global symbol that nm lists for the library is the layer's (it names
drennic::) or the compiler's and the standard library's: instantiations of
std:: templates, the personality routine's reference, placement new,
AddressSanitizer's marks, MinGW's import stubs and its once-only pointers to
symbols defined elsewhere. Anything else could clash with a user's own name
at link time.

With --headers (a shared library: its dynamic symbols, or on Windows its
import library's), the exports are the installed headers' declarations:
every exported symbol of the layer's names, in each part of its qualified
name (namespace, class, function), only what the installed headers declare,
so that nothing of the layer's own headers beside its sources (the socket
calls, HandleTransfer) is exported; and no standard library template
instance is exported, which a program instantiates for itself.
"""

import argparse
import pathlib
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
    r"|^_head_|^_?_imp_|^_nm_|_iname$")

# What the compiler says of a symbol before its name.
SYMBOL_KIND = re.compile(
    r"^(?:(?:typeinfo name|typeinfo|vtable|VTT|construction vtable|guard variable) for "
    r"|(?:non-virtual|virtual|covariant return) thunk to )+")

# A symbol whose exports stands in the standard library's names.
STANDARD_LIBRARY = re.compile(r"^(?:std::|__gnu_cxx::)")

# Exports that the check allows although it could not find them in the
# installed headers, each with its reason. None is needed today.
EXCEPTIONS = {}


def nm_names(nm, library, dynamic):
    command = [nm, "-C", "--defined-only", "-g"] + (["-D"] if dynamic else []) + [library]
    output = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    for line in output.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and len(parts[1]) == 1:
            yield parts[2]


IMPORT_STUB = re.compile(r"^_?_imp_(_?_Z.*)$")


def with_stubs_demangled(cxxfilt, names):
    """The names, an import library's stub for a C++ symbol (__imp__Z...,
    which nm leaves mangled; _imp___Z... on 32-bit Windows, whose names
    carry an underscore more) as the symbol's C++ name."""
    names = list(names)
    stubs = {}
    for name in names:
        match = IMPORT_STUB.match(name)
        if match:
            mangled = match.group(1)
            stubs[name] = mangled[1:] if mangled.startswith("__Z") else mangled
    if not stubs or not cxxfilt:
        return names
    output = subprocess.run([cxxfilt], input="\n".join(stubs.values()) + "\n", capture_output=True,
                            text=True, check=True).stdout
    demangled = dict(zip(stubs, output.splitlines()))
    return [demangled.get(name, name) for name in names]


def declared_words(header_dirs):
    """Every identifier of the installed headers' code, their comments left out."""
    words = set()
    for directory in header_dirs:
        for header in pathlib.Path(directory).rglob("*.h"):
            text = header.read_text(encoding="utf-8")
            text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
            text = re.sub(r"//[^\n]*", " ", text)
            words.update(re.findall(r"[A-Za-z_]\w*", text))
    return words


def qualified_parts(name):
    """The parts of a symbol's qualified name from drennic:: on, its arguments,
    template arguments and ABI tags left out: ['drennic', 'TCPSocket', 'Send']."""
    name = SYMBOL_KIND.sub("", name)
    start = name.find("drennic::")
    if start < 0:
        return []
    name = name[start:]
    parts = []
    depth = 0
    current = ""
    index = 0
    while index < len(name) and current != "operator":
        character = name[index]
        if character in "<(":
            if depth == 0 and character == "(":
                break
            depth += 1
        elif character in ">)":
            depth -= 1
        elif depth == 0 and name.startswith("::", index):
            parts.append(current)
            current = ""
            index += 2
            continue
        elif depth == 0 and character == " ":
            break
        elif depth == 0:
            current += character
        index += 1
    parts.append(current)
    return [re.sub(r"\[abi:\w+\]", "", part).lstrip("~") for part in parts]


def undeclared(names, words):
    """The exports that name what no installed header declares."""
    found = {}
    for name in names:
        if STANDARD_LIBRARY.match(SYMBOL_KIND.sub("", name)):
            found[name] = "a standard library instance"
            continue
        parts = qualified_parts(name)
        if not parts:
            continue
        missing = [part for part in parts if not part.startswith("operator") and part not in words]
        if missing:
            found[name] = "no installed header declares " + ", ".join(missing)
    return {name: why for name, why in found.items() if name not in EXCEPTIONS}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--dynamic", action="store_true", help="list the shared library's dynamic symbols")
    parser.add_argument("--headers", action="append", default=[],
                        help="a folder of installed headers: the exports are their declarations")
    parser.add_argument("--cxxfilt", help="c++filt, for the import library's stubs")
    parser.add_argument("library")
    arguments = parser.parse_args()
    if arguments.headers and not arguments.cxxfilt:
        parser.error("--headers needs --cxxfilt")
    names = with_stubs_demangled(arguments.cxxfilt, nm_names(arguments.nm, arguments.library, arguments.dynamic))
    seen = 0
    outside = set()
    for name in names:
        seen += 1
        if "drennic::" not in name and not NOT_OURS.search(name):
            outside.add(name)
    if seen == 0:
        print(f"nm listed no symbol of {arguments.library}", file=sys.stderr)
        return 1
    failed = False
    if outside:
        print("symbols outside namespace drennic:\n  " + "\n  ".join(sorted(outside)), file=sys.stderr)
        failed = True
    if arguments.headers:
        exported = sorted(set(names))
        words = declared_words(arguments.headers)
        if not any(qualified_parts(name) for name in exported):
            print(f"no export of {arguments.library} names drennic::", file=sys.stderr)
            return 1
        wrong = undeclared(exported, words)
        if wrong:
            print("exported, but not the installed headers' declarations:", file=sys.stderr)
            for name, why in sorted(wrong.items()):
                print(f"  {name}\n      ({why})", file=sys.stderr)
            failed = True
        else:
            print(f"{len(exported)} exports, each an installed header's declaration")
    if failed:
        return 1
    print(f"{seen} symbols, each of drennic:: or of the compiler's and the standard library's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
