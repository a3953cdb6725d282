#!/usr/bin/env python3
"""The packages a user installs, each made by CPack from this build, checked
and used as a user would: the three Debian packages (the run-time library,
its -dev, the console) by lintian --pedantic and by what each holds alone,
their dependencies, and installed together in a scratch root, where the
consumers and the example build against the -dev package and run; the
.tar.gz and the Windows .zip by their one top folder and what it holds, its
console run from there (under the emulator for the zip), and
examples/send_message built against that tree and run.

    package_test.py --build-dir build/native --generators DEB TGZ
    package_test.py --build-dir build/windows-x86 --generators ZIP \\
                    --toolchain cmake/mingw-w64-i686.cmake --emulator wine

Arguments after `--` go to unittest.
"""

import argparse
import glob
import gzip
import io
import re
import os
import shlex
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile

sys.dont_write_bytecode = True  # imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from process_harness import (CI, LOOPBACK, RUN_TIMEOUT, SKIPPED, Build, bound_or_killed, console,  # noqa: E402
                             end_everything_started, free_port, refused_port, report, require)

SOURCE_DIR = os.path.normpath(os.path.join(HERE, os.pardir, os.pardir))
OPTIONS = None
PACKAGE = "drennic-network"

CONSOLE = "drennic-console"  # the console as installed; the build's program is test_console
JUSTIFICATIONS = os.path.join(SOURCE_DIR, "docs", "packages.md")


def archive_files(libdir, windows):
    """What an archive holds under its top folder; the library's own name and
    the console's suffix are the build's."""
    common = [
        "include/drennic_network/provider/drennic_network_provider.h",
        "include/drennic_network/core/buffer.h",
        "include/drennic_network/version.h",
        f"{libdir}/cmake/DrennicNetwork/DrennicNetworkConfig.cmake",
        f"{libdir}/cmake/DrennicNetwork/DrennicNetworkConfigVersion.cmake",
        f"{libdir}/pkgconfig/drennic-network.pc",
    ]
    if not OPTIONS.shared:
        common.append(f"{libdir}/pkgconfig/drennic-network-static.pc")
    if windows:
        return common + [f"bin/{CONSOLE}.exe", f"share/doc/{PACKAGE}/LICENSE.txt",
                         f"share/doc/{PACKAGE}/README.md", f"share/doc/{PACKAGE}/docs/library.md"]
    runtime, dev, tools = debian_names()
    return common + [
        f"bin/{CONSOLE}",
        f"{libdir}/libdrennic_network.a",
        f"{libdir}/libdrennic_network.so.{soversion()}",
        f"share/man/man1/{CONSOLE}.1.gz",
        f"share/doc/{runtime}/copyright",
        f"share/doc/{dev}/copyright",
        f"share/doc/{tools}/copyright",
        f"share/doc/{dev}/README.md.gz",
        f"share/doc/{dev}/docs/library.md.gz",
    ]


# Never in a package: the layer's own socket interface, the tests' support.
UNWANTED = ["include/drennic_network/core/socket_ops.h", "include/drennic_network/core/platform_socket.h",
            "include/support", "include/test_console"]


def soversion():
    """The SONAME's version: the major and the minor while the major is 0."""
    major, minor, _ = OPTIONS.version.split(".")
    return f"{major}.{minor}" if major == "0" else major


def debian_names():
    """The run-time package named for the SONAME, the -dev, the console's."""
    return f"libdrennic-network{soversion()}", "libdrennic-network-dev", CONSOLE


def run(argv, **options):
    """Runs a tool to its end; its output is shown when it fails."""
    completed = subprocess.run(argv, capture_output=True, text=options.pop("text", True),
                               timeout=options.pop("timeout", 300), **options)
    if completed.returncode != 0:
        raise AssertionError(f"{shlex.join(argv)}: status {completed.returncode}\n"
                             f"{completed.stdout[-4000:]!r}{completed.stderr[-4000:]!r}")
    return completed


def holding_package(path):
    """The system's package that holds `path`, as dpkg lists it: under the
    path the loader gave, the one it leads to, or the other side of a merged
    /usr (/lib and /usr/lib are one folder)."""
    candidates = [path, os.path.realpath(path)]
    for candidate in list(candidates):
        candidates.append(candidate.removeprefix("/usr") if candidate.startswith("/usr/") else "/usr" + candidate)
    for candidate in candidates:
        found = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True, timeout=60)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise AssertionError(f"no package holds {path} ({candidates})")


def make_package(generator):
    """The package that `cpack -G generator` makes of this build, in a folder
    of the test's own."""
    out = os.path.join(OPTIONS.work_dir, generator.lower())
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # Its packages/ folder is taken as the folder where it runs.
    run([OPTIONS.cpack, "-G", generator, "-B", out, "--config", os.path.join(OPTIONS.build_dir, "CPackConfig.cmake")],
        cwd=out)
    suffix = {"DEB": ".deb", "TGZ": ".tar.gz", "ZIP": ".zip"}[generator]
    return sorted(glob.glob(os.path.join(out, "packages", "*" + suffix)))


def make_archive(generator):
    made = make_package(generator)
    if len(made) != 1:
        raise AssertionError(f"cpack -G {generator} made {made}")
    return made[0]


def run_console_pair(test, argv):
    """The console from a package: its version, and a TCP pair on the
    loop-back address."""
    with console(Build(shlex.join(argv + ["--version"]))) as version:
        status, output, _ = version.finish()
    # Installed as drennic-console, it calls itself so.
    test.assertEqual((status, output.strip()), (0, f"{CONSOLE} {OPTIONS.version}"))

    port = free_port("tcp")
    server = console(Build(shlex.join(argv + ["-lx", str(port)])))
    with server:
        bound_or_killed(server, port, "tcp", timeout=RUN_TIMEOUT)
        with console(Build(shlex.join(argv + ["-m", "hello", LOOPBACK, str(port)]))) as client:
            client_run = client.finish()
        server_run = server.finish()
    test.assertEqual(client_run[:2], (0, ""), client_run.errors)
    test.assertEqual(server_run[:2], (0, "68 65 6c 6c 6f\n"), server_run.errors)


def run_send_message(test, program):
    # A port held bound without a listener: the connection is refused.
    with refused_port("tcp") as refused, \
            console(Build(shlex.join(OPTIONS.emulator + [program, str(refused)]))) as sender:
        status, output, errors = sender.finish()
    test.assertEqual((status, output), (1, report(10061, "TCPSocket::Connect")), errors)


class UnpackedArchive:
    """What each kind of archive must give: one top folder named for the
    archive, its files under it, a console that runs from there, and a prefix
    that a user's project finds the layer in. `prefix` is set by setUpClass."""

    generator = None
    windows = False

    @classmethod
    def setUpClass(cls):
        cls.package = make_archive(cls.generator)
        cls.root = os.path.join(OPTIONS.work_dir, cls.generator.lower(), "unpacked")
        shutil.rmtree(cls.root, ignore_errors=True)
        os.makedirs(cls.root)
        cls.unpack(cls.package, cls.root)
        cls.top_folders = sorted(os.listdir(cls.root))
        cls.prefix = os.path.join(cls.root, cls.top_folders[0])

    def test_unpacks_into_one_folder_named_for_it(self):
        name = os.path.basename(self.package)
        for suffix in (".tar.gz", ".zip"):
            name = name.removesuffix(suffix)
        self.assertEqual(self.top_folders, [name])
        self.assertTrue(name.startswith(f"{PACKAGE}-{OPTIONS.version}-"), name)

    def test_holds_what_a_user_installs(self):
        for path in archive_files(OPTIONS.libdir, self.windows) + self.extra_files():
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), f"{path} is not in {self.package}")
        for path in UNWANTED:
            with self.subTest(unwanted=path):
                self.assertFalse(os.path.exists(os.path.join(self.prefix, path)), f"{path} is in {self.package}")

    def test_console_runs_from_the_unpacked_tree(self):
        program = os.path.join(self.prefix, "bin", CONSOLE + (".exe" if self.windows else ""))
        run_console_pair(self, OPTIONS.emulator + [program])

    def test_example_builds_against_the_unpacked_tree(self):
        example = os.path.join(OPTIONS.work_dir, self.generator.lower(), "send_message")
        shutil.rmtree(example, ignore_errors=True)
        configure = [OPTIONS.cmake, "-S", os.path.join(SOURCE_DIR, "examples", "send_message"), "-B", example,
                     "-G", OPTIONS.cmake_generator, f"-DCMAKE_PREFIX_PATH={self.prefix}",
                     "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"]
        if OPTIONS.toolchain:
            configure += ["--toolchain", OPTIONS.toolchain]
        run(configure)
        run([OPTIONS.cmake, "--build", example])
        # A Windows program finds a DLL beside itself.
        for dll in glob.glob(os.path.join(self.prefix, "bin", "*.dll")):
            shutil.copy(dll, example)
        run_send_message(self, os.path.join(example, "send_message" + (".exe" if self.windows else "")))

    def extra_files(self):
        return []


class CompilerAlone:
    """A program built from the unpacked tree with the compiler alone, as
    the library guide says: a static library's user defines
    DRENNIC_NETWORK_STATIC itself (and links ws2_32 on Windows)."""

    def test_example_builds_with_the_compiler_alone(self):
        if not OPTIONS.cxx_compiler:
            self.skipTest("no compiler given")
        out = os.path.join(OPTIONS.work_dir, self.generator.lower(), "compiler_alone")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        program = os.path.join(out, "send_message" + (".exe" if self.windows else ""))
        command = [OPTIONS.cxx_compiler, "-std=c++17", f"-I{os.path.join(self.prefix, 'include')}",
                   os.path.join(SOURCE_DIR, "examples", "send_message", "main.cpp")]
        libdir = os.path.join(self.prefix, OPTIONS.libdir)
        if OPTIONS.shared:
            command += [os.path.join(libdir, "libdrennic_network.dll.a")]
        else:
            command += ["-DDRENNIC_NETWORK_STATIC", os.path.join(libdir, "libdrennic_network.a")]
        if self.windows:
            command += ["-lws2_32", "-static"]
        run(command + ["-o", program])
        for dll in glob.glob(os.path.join(self.prefix, "bin", "*.dll")):
            shutil.copy(dll, out)
        run_send_message(self, program)


class DebianPackages(unittest.TestCase):
    """The three Debian packages: each alone and all together, unpacked
    into scratch roots of the test's own (never the real system)."""

    # The one lintian tag that docs/packages.md justifies; any other tag
    # that `lintian --pedantic` shows (error, warning, pedantic note) fails.
    JUSTIFIED_WARNINGS = {"initial-upload-closes-no-bugs"}

    @classmethod
    def setUpClass(cls):
        if shutil.which("dpkg-deb") is None:
            raise unittest.SkipTest("dpkg-deb is not installed")
        made = make_package("DEB")
        cls.packages = {}
        for package in made:
            name = run(["dpkg-deb", "--field", package, "Package"]).stdout.strip()
            cls.packages[name] = package
        cls.runtime, cls.dev, cls.tools = debian_names()
        cls.kinds = {cls.runtime: "runtime", cls.dev: "dev", cls.tools: "tools"}
        cls.libdir = OPTIONS.libdir
        cls.work = os.path.join(OPTIONS.work_dir, "deb")

    def unpacked(self, *names):
        """A scratch root holding the named packages, as dpkg would lay them out."""
        root = os.path.join(self.work, "root-" + "-".join(self.kinds[name] for name in names))
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        for name in names:
            run(["dpkg-deb", "-x", self.packages[name], root])
        return root

    def fields(self, name):
        control = run(["dpkg-deb", "--field", self.packages[name]]).stdout
        return dict(re.findall(r"(?m)^([A-Za-z-]+): (.*)$", control))

    def contents(self, name):
        """The paths a package installs that are not folders."""
        listing = run(["dpkg-deb", "--contents", self.packages[name]]).stdout.splitlines()
        return {line.split(None, 5)[5].split(" -> ")[0].removeprefix("./") for line in listing
                if not line.startswith("d")}

    def test_makes_the_three_packages(self):
        self.assertEqual(sorted(self.packages), sorted([self.runtime, self.dev, self.tools]))
        for name, package in self.packages.items():
            with self.subTest(package=name):
                fields = self.fields(name)
                self.assertEqual(fields["Version"], OPTIONS.debian_version)
                self.assertEqual(os.path.basename(package),
                                 f"{name}_{OPTIONS.debian_version}_{fields['Architecture']}.deb")
                self.assertEqual(fields["Section"], {"runtime": "libs", "dev": "libdevel",
                                                     "tools": "net"}[self.kinds[name]])

    def test_each_package_alone_holds_its_part(self):
        lib = f"usr/{self.libdir}"
        expected = {
            self.runtime: [f"{lib}/libdrennic_network.so.{soversion()}"],
            self.dev: [f"{lib}/libdrennic_network.so",
                       f"{lib}/cmake/DrennicNetwork/DrennicNetworkConfig.cmake",
                       f"{lib}/pkgconfig/drennic-network.pc",
                       "usr/include/drennic_network/provider/drennic_network_provider.h",
                       "usr/include/drennic_network/version.h", f"usr/share/doc/{self.dev}/README.md.gz",
                       f"usr/share/doc/{self.dev}/docs/library.md.gz"],
            # No static library in a shared build, and so no .pc of one.
            self.tools: [f"usr/bin/{CONSOLE}", f"usr/share/man/man1/{CONSOLE}.1.gz"],
        }
        if not OPTIONS.shared:
            expected[self.dev] += [f"{lib}/libdrennic_network.a", f"{lib}/pkgconfig/drennic-network-static.pc"]
        for name, paths in expected.items():
            root = self.unpacked(name)
            doc = f"usr/share/doc/{name}"
            for path in paths + [f"{doc}/copyright", f"{doc}/changelog.Debian.gz", f"{doc}/changelog.gz"]:
                with self.subTest(package=name, path=path):
                    self.assertTrue(os.path.lexists(os.path.join(root, path)), f"{path} is not in {name}")
            for path in self.contents(name):
                with self.subTest(package=name, installed=path):
                    # Libraries in the multiarch folder only; docs compressed
                    # as Debian has them, the licence as it is.
                    if path.startswith("usr/lib/"):
                        self.assertTrue(path.startswith(lib + "/"), path)
                    if path.startswith("usr/share/doc/") and not path.endswith("/copyright"):
                        self.assertTrue(path.endswith(".gz"), path)
                    if path.endswith(".gz"):
                        with gzip.open(os.path.join(root, path)) as compressed:
                            self.assertTrue(compressed.read())
                    self.assertFalse(any(path.startswith("usr/" + unwanted) for unwanted in UNWANTED), path)
        with open(os.path.join(self.unpacked(self.tools), f"usr/share/doc/{self.tools}/copyright"),
                  encoding="utf-8") as licence, open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as source:
            self.assertEqual(licence.read(), source.read())

    def test_shared_library_is_named_for_its_soname(self):
        root = self.unpacked(self.runtime)
        library = os.path.join(root, "usr", self.libdir, f"libdrennic_network.so.{soversion()}")
        dynamic = run(["readelf", "--dynamic", library]).stdout
        self.assertIn(f"Library soname: [libdrennic_network.so.{soversion()}]", dynamic)
        self.assertEqual(os.readlink(os.path.join(self.unpacked(self.dev), "usr", self.libdir,
                                                  "libdrennic_network.so")), f"libdrennic_network.so.{soversion()}")
        shlibs = run(["dpkg-deb", "--info", self.packages[self.runtime], "shlibs"]).stdout.strip()
        self.assertEqual(shlibs, f"libdrennic_network {soversion()} {self.runtime} (>= {OPTIONS.debian_version})")

    def test_runtime_package_runs_ldconfig_by_its_trigger_alone(self):
        control = run(["dpkg-deb", "--ctrl-tarfile", self.packages[self.runtime]], text=False).stdout
        with tarfile.open(fileobj=io.BytesIO(control)) as members:
            names = sorted(name.removeprefix("./") for name in members.getnames() if name not in (".", "./"))
            triggers = members.extractfile("./triggers").read().decode()
        self.assertEqual(names, ["control", "md5sums", "shlibs", "triggers"])
        self.assertEqual(triggers, "activate-noawait ldconfig\n")

    def test_static_library_has_no_debug_information(self):
        if OPTIONS.shared:
            self.skipTest("a shared build packages no static library")
        archive = os.path.join(self.unpacked(self.dev), "usr", self.libdir, "libdrennic_network.a")
        sections = run(["readelf", "--section-headers", "--wide", archive]).stdout
        self.assertIn(".text", sections)
        self.assertNotIn(".debug_", sections)
        symbols = run(["nm", "--defined-only", archive]).stdout
        self.assertIn("NetworkCore", symbols)

    def test_dependencies_between_the_packages(self):
        self.assertEqual(self.fields(self.dev).get("Depends"), f"{self.runtime} (= {OPTIONS.debian_version})")
        self.assertEqual(self.fields(self.dev).get("Multi-Arch"), None)
        console_program = os.path.join(self.unpacked(self.tools), "usr", "bin", CONSOLE)
        linked = re.findall(r"\(NEEDED\).*\[(.*)\]", run(["readelf", "--dynamic", console_program]).stdout)
        depends = self.fields(self.tools).get("Depends", "")
        # The console is a program of the system's C library, linked
        # dynamically, and depends on the packages that hold what it loads.
        self.assertIn("libc.so.6", linked)
        self.assertRegex(depends, r"(^|, )libc6 \(>= [0-9.]+\)")
        if f"libdrennic_network.so.{soversion()}" in linked:
            self.assertIn(f"{self.runtime} (= {OPTIONS.debian_version})", depends)
        # Where the loader finds each library ("name => path", or the
        # loader's own path alone), and which package of the system holds it.
        resolved = {}
        for line in run(["ldd", console_program]).stdout.splitlines():
            found = re.match(r"\s*(?:(\S+) => )?(/\S+) \(", line)
            if found:
                resolved[found.group(1) or os.path.basename(found.group(2))] = found.group(2)
        for library in linked:
            if library.startswith("libdrennic_network"):
                continue
            with self.subTest(needed=library):
                self.assertIn(library, resolved)
                self.assertRegex(depends, rf"(^|, ){re.escape(holding_package(resolved[library]))}( \(|,|$)")

    def test_runtime_package_installs_beside_other_architectures(self):
        self.assertEqual(self.fields(self.runtime).get("Multi-Arch"), "same")
        # Its files are in the multiarch folder, or the same on every
        # architecture: the licence and the changelogs.
        for path in self.contents(self.runtime):
            with self.subTest(path=path):
                self.assertTrue(path.startswith(f"usr/{self.libdir}/") or path.startswith(f"usr/share/doc/{self.runtime}/")
                                and path.rsplit("/", 1)[1] in ("copyright", "changelog.gz", "changelog.Debian.gz"), path)

    def test_objects_are_built_with_debians_hardening(self):
        # What dpkg-buildflags gives a package (hardening=+all on Debian 12):
        # RELRO and BIND_NOW in each program and shared library, PIE for the
        # program, and the stack protector and fortified calls in every
        # object, the static library's too.
        root = self.unpacked(self.runtime, self.dev, self.tools)
        lib = os.path.join(root, "usr", self.libdir)
        linked = [os.path.join(root, "usr", "bin", CONSOLE)]
        if os.path.exists(os.path.join(lib, f"libdrennic_network.so.{soversion()}")):
            linked.append(os.path.join(lib, f"libdrennic_network.so.{soversion()}"))
        for path in linked:
            with self.subTest(linked=os.path.basename(path)):
                headers = run(["readelf", "--program-headers", "--wide", path]).stdout
                dynamic = run(["readelf", "--dynamic", path]).stdout
                self.assertIn("GNU_RELRO", headers)
                self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.* NOW")
                symbols = run(["nm", "--dynamic", "--undefined-only", path]).stdout
                self.assertIn("__stack_chk_fail", symbols)
                self.assertRegex(symbols, r"\b__\w+_chk\b(?<!__stack_chk)")
        self.assertIn("DYN (Position-Independent Executable", run(["readelf", "--file-header", linked[0]]).stdout)
        if not OPTIONS.shared:
            symbols = run(["nm", "--undefined-only", os.path.join(lib, "libdrennic_network.a")]).stdout
            self.assertIn("__stack_chk_fail", symbols)
            self.assertRegex(symbols, r"\b__\w+_chk\b(?<!__stack_chk)")

    def test_lintian_pedantic_finds_only_justified_warnings(self):
        require(self, "lintian")
        with open(JUSTIFICATIONS, encoding="utf-8") as docs:
            justified_in_docs = docs.read()
        for name, package in self.packages.items():
            with self.subTest(package=name):
                checked = subprocess.run(["lintian", "--pedantic", "--tag-display-limit", "0", package],
                                         capture_output=True, text=True, timeout=300)
                print(f"lintian --pedantic {os.path.basename(package)}:\n{checked.stdout}", file=sys.stderr)
                tags = re.findall(r"(?m)^([A-Z]): \S+: (\S+)", checked.stdout)
                self.assertEqual([tag for tag in tags if tag[0] != "W" or tag[1] not in self.JUSTIFIED_WARNINGS], [],
                                 checked.stdout + checked.stderr)
        for tag in self.JUSTIFIED_WARNINGS:
            self.assertIn(f"`{tag}`", justified_in_docs)

    def test_every_path_the_installed_docs_and_headers_name_is_installed(self):
        root = self.unpacked(self.runtime, self.dev, self.tools)
        usr = os.path.join(root, "usr")
        triplet = os.path.basename(self.libdir)
        # The documents a user reads from the packages: the man page, the
        # README and the notes; the changelog tells of earlier versions.
        documents = [os.path.join(usr, "share", "man", "man1", f"{CONSOLE}.1.gz"),
                     os.path.join(usr, "share", "doc", self.dev, "README.md.gz")]
        documents += glob.glob(os.path.join(usr, "share", "doc", self.dev, "docs", "*.gz"))
        named = set()
        for document in documents:
            with gzip.open(document, "rt", encoding="utf-8") as compressed:
                text = compressed.read().replace("\\-", "-").replace("\\&", "")
            # Paths of the installed tree, with the architecture's folder
            # for <triplet> (or amd64's, where a note names it).
            for path in re.findall(r"/usr/[\w./<>-]*drennic[\w./<>-]*", text):
                path = path.rstrip(".").replace("<triplet>", triplet).replace("x86_64-linux-gnu", triplet)
                if "<" not in path:
                    named.add((os.path.basename(document), path))
        self.assertIn(("drennic-console.1.gz", f"/usr/share/doc/{self.dev}/docs/library.md.gz"), named)
        for document, path in sorted(named):
            if OPTIONS.shared and re.search(r"libdrennic_network\.a|drennic-network-static\.pc", path):
                continue  # the notes tell of the default build's static library, which a shared build has not
            with self.subTest(document=document, path=path):
                self.assertTrue(os.path.lexists(os.path.join(root, path.lstrip("/"))), f"{document} names {path}")
        # A header that an installed header names is installed too.
        include = os.path.join(usr, "include", "drennic_network")
        for header in glob.glob(os.path.join(include, "*", "*.h")) + glob.glob(os.path.join(include, "*.h")):
            with open(header, encoding="utf-8") as source:
                comments = " ".join(re.findall(r"//(.*)", source.read()))
            for mentioned in re.findall(r"(?<![<\w/])((?:\w+/)*\w+\.h)\b(?!>)", comments):
                with self.subTest(header=os.path.relpath(header, include), names=mentioned):
                    found = [candidate for candidate in (os.path.join(include, mentioned),
                                                          *glob.glob(os.path.join(include, "*", mentioned)))
                             if os.path.exists(candidate)]
                    self.assertTrue(found, f"{mentioned} is not installed")

    def test_packages_install_together(self):
        # dpkg refuses a file that two packages hold.
        held = {}
        for name in self.packages:
            for path in self.contents(name):
                with self.subTest(path=path):
                    self.assertNotIn(path, held, f"{path} is in {name} and {held.get(path)}")
                held[path] = name
        root = self.unpacked(self.runtime, self.dev, self.tools)
        prefix = os.path.join(root, "usr")
        program = os.path.join(prefix, "bin", CONSOLE)
        # A console linked to the shared layer is started by the system's
        # loader, told to look in the scratch root's library folder.
        headers = run(["readelf", "--program-headers", program]).stdout
        loader = re.search(r"Requesting program interpreter: (\S+)\]", headers)
        if loader:
            program = [loader.group(1), "--library-path", os.path.join(prefix, self.libdir), program]
        else:
            program = [program]
        run_console_pair(self, program)
        # The CMake consumers and the pkg-config build against the -dev package.
        run([OPTIONS.cmake, "-D", f"PREFIX={prefix}", "-D", f"WORK_DIR={os.path.join(self.work, 'consumer')}",
             "-D", f"SOURCE_DIR={SOURCE_DIR}", "-D", f"GENERATOR={OPTIONS.cmake_generator}",
             "-D", f"LIBDIR={self.libdir}", "-D", f"PKG_CONFIG={OPTIONS.pkg_config}",
             "-D", f"CXX_COMPILER={OPTIONS.cxx_compiler}", "-D", f"SHARED_LIBRARY={'OFF' if OPTIONS.shared else 'ON'}",
             "-D", f"PYTHON={sys.executable}",
             "-P", os.path.join(HERE, "build_package_consumer.cmake")], timeout=600)

    def test_console_runs_from_its_package_alone(self):
        if OPTIONS.shared:
            self.skipTest("the console of a shared build loads the run-time package's library")
        run_console_pair(self, [os.path.join(self.unpacked(self.tools), "usr", "bin", CONSOLE)])

class TarPackage(CompilerAlone, UnpackedArchive, unittest.TestCase):
    generator = "TGZ"

    @staticmethod
    def unpack(package, root):
        with tarfile.open(package) as archive:
            archive.extractall(root, filter="data")


class ZipPackage(CompilerAlone, UnpackedArchive, unittest.TestCase):
    generator = "ZIP"
    windows = True

    @staticmethod
    def unpack(package, root):
        with zipfile.ZipFile(package) as archive:
            archive.extractall(root)

    def extra_files(self):
        return ["bin/libdrennic_network.dll"] if OPTIONS.shared else ["lib/libdrennic_network.a"]


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--generators", nargs="+", required=True, choices=["DEB", "TGZ", "ZIP"])
    parser.add_argument("--version", required=True)
    parser.add_argument("--debian-version", default="", help="the Debian packages' version")
    parser.add_argument("--libdir", default="lib", help="the libraries' folder under the prefix")
    parser.add_argument("--pkg-config", default="", help="pkg-config, for a build that knows only it")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--cmake-generator", default="Unix Makefiles")
    parser.add_argument("--toolchain", default="")
    parser.add_argument("--cxx-compiler", default="", help="this build's C++ compiler, for a build without CMake")
    parser.add_argument("--emulator", default="", help="the words that start a program of this build")
    parser.add_argument("--shared", action="store_true", help="the layer is a shared library (a DLL, a .so)")
    options, rest = parser.parse_known_args()
    options.emulator = shlex.split(options.emulator)
    options.build_dir = os.path.abspath(options.build_dir)
    options.work_dir = os.path.abspath(options.work_dir)
    if options.toolchain:
        options.toolchain = os.path.abspath(options.toolchain)
    os.makedirs(options.work_dir, exist_ok=True)
    OPTIONS = options

    kinds = {"DEB": DebianPackages, "TGZ": TarPackage, "ZIP": ZipPackage}
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for generator in options.generators:
        suite.addTests(loader.loadTestsFromTestCase(kinds[generator]))
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        end_everything_started()
    if not result.wasSuccessful():
        return 1
    if result.skipped and len(result.skipped) >= result.testsRun:
        return 1 if CI else SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
