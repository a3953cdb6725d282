#!/usr/bin/env python3
"""The packages a user installs, each made by CPack from this build, checked
and used as a user would: the .deb by lintian and by what it holds, the
.tar.gz and the Windows .zip by what they hold, and each unpacked alone: its
console run from the unpacked tree (under the emulator for the zip), and
examples/send_message built against that tree and run.

    package_test.py --build-dir build/native --generators DEB TGZ
    package_test.py --build-dir build/windows-x86 --generators ZIP \\
                    --toolchain cmake/mingw-w64-i686.cmake --emulator wine

Arguments after `--` go to unittest.
"""

import argparse
import glob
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
                             end_everything_started, free_port, report, require)

SOURCE_DIR = os.path.normpath(os.path.join(HERE, os.pardir, os.pardir))
OPTIONS = None
PACKAGE = "drennic-network"

# What every package holds, under its prefix; the library's own name and the
# console's suffix are the build's.
COMMON_FILES = [
    "include/drennic_network/provider/drennic_network_provider.h",
    "include/drennic_network/core/buffer.h",
    "include/drennic_network/version.h",
    "lib/cmake/DrennicNetwork/DrennicNetworkConfig.cmake",
    "lib/cmake/DrennicNetwork/DrennicNetworkConfigVersion.cmake",
    "lib/pkgconfig/drennic-network.pc",
]
NATIVE_FILES = COMMON_FILES + [
    "bin/test_console",
    "lib/libdrennic_network.a",
    "share/man/man1/test_console.1.gz",
    f"share/doc/{PACKAGE}/copyright",
]
WINDOWS_FILES = COMMON_FILES + [
    "bin/test_console.exe",
    f"share/doc/{PACKAGE}/LICENSE.txt",
]
# Never in a package: the layer's own socket interface, the tests' support.
UNWANTED = ["include/drennic_network/core/socket_ops.h", "include/drennic_network/core/platform_socket.h", "include/support", "include/test_console"]


def run(argv, **options):
    """Runs a tool to its end; its output is shown when it fails."""
    completed = subprocess.run(argv, capture_output=True, text=True, timeout=options.pop("timeout", 300), **options)
    if completed.returncode != 0:
        raise AssertionError(f"{shlex.join(argv)}: status {completed.returncode}\n"
                             f"{completed.stdout[-4000:]}{completed.stderr[-4000:]}")
    return completed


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
    made = glob.glob(os.path.join(out, "packages", "*" + suffix))
    if len(made) != 1:
        raise AssertionError(f"cpack -G {generator} made {made}")
    return made[0]


class UnpackedPackage:
    """What each kind of package must give: its files under its prefix,
    a console that runs from there, and a prefix that a user's project finds
    the layer in. `prefix` is set by the kind's setUpClass."""

    generator = None
    expected_files = []
    windows = False

    @classmethod
    def setUpClass(cls):
        cls.package = make_package(cls.generator)
        cls.root = os.path.join(OPTIONS.work_dir, cls.generator.lower(), "unpacked")
        shutil.rmtree(cls.root, ignore_errors=True)
        os.makedirs(cls.root)
        cls.prefix = cls.unpack(cls.package, cls.root)

    def console_build(self):
        program = os.path.join(self.prefix, "bin", "test_console" + (".exe" if self.windows else ""))
        return Build(shlex.join(OPTIONS.emulator + [program]))

    def test_holds_what_a_user_installs(self):
        for path in self.expected_files + self.extra_files():
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), f"{path} is not in {self.package}")
        for path in UNWANTED:
            with self.subTest(unwanted=path):
                self.assertFalse(os.path.exists(os.path.join(self.prefix, path)), f"{path} is in {self.package}")

    def test_console_runs_from_the_unpacked_tree(self):
        build = self.console_build()
        with console(Build(shlex.join(build.argv + ["--version"]))) as version:
            status, output, _ = version.finish()
        self.assertEqual((status, output.strip()), (0, f"test_console {OPTIONS.version}"))

        port = free_port("tcp")
        server = console(Build(shlex.join(build.argv + ["-lx", str(port)])))
        with server:
            bound_or_killed(server, port, "tcp", timeout=RUN_TIMEOUT)
            with console(Build(shlex.join(build.argv + ["-m", "hello", LOOPBACK, str(port)]))) as client:
                client_run = client.finish()
            server_run = server.finish()
        self.assertEqual(client_run[:2], (0, ""), client_run.errors)
        self.assertEqual(server_run[:2], (0, "68 65 6c 6c 6f\n"), server_run.errors)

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
        self.run_send_message(os.path.join(example, "send_message" + (".exe" if self.windows else "")))

    def run_send_message(self, program):
        # Port 1 on the loop-back address has no listener: the connection is refused.
        with console(Build(shlex.join(OPTIONS.emulator + [program, "1"]))) as sender:
            status, output, errors = sender.finish()
        self.assertEqual((status, output), (1, report(10061, "TCPSocket::Connect")), errors)

    def extra_files(self):
        return []


class CompilerAlone:
    """A program built from the unpacked tree with the compiler alone, as
    the README says: a static library's user defines DRENNIC_NETWORK_STATIC
    itself (and links ws2_32 on Windows)."""

    def test_example_builds_with_the_compiler_alone(self):
        if not OPTIONS.cxx_compiler:
            self.skipTest("no compiler given")
        out = os.path.join(OPTIONS.work_dir, self.generator.lower(), "compiler_alone")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        program = os.path.join(out, "send_message" + (".exe" if self.windows else ""))
        command = [OPTIONS.cxx_compiler, "-std=c++17", f"-I{os.path.join(self.prefix, 'include')}",
                   os.path.join(SOURCE_DIR, "examples", "send_message", "main.cpp")]
        if OPTIONS.shared:
            command += [os.path.join(self.prefix, "lib", "libdrennic_network.dll.a")]
        else:
            command += ["-DDRENNIC_NETWORK_STATIC", os.path.join(self.prefix, "lib", "libdrennic_network.a")]
        if self.windows:
            command += ["-lws2_32", "-static"]
        run(command + ["-o", program])
        for dll in glob.glob(os.path.join(self.prefix, "bin", "*.dll")):
            shutil.copy(dll, out)
        self.run_send_message(program)


class DebianPackage(UnpackedPackage, unittest.TestCase):
    generator = "DEB"
    expected_files = NATIVE_FILES

    @classmethod
    def setUpClass(cls):
        if shutil.which("dpkg-deb") is None:
            raise unittest.SkipTest("dpkg-deb is not installed")
        super().setUpClass()

    @staticmethod
    def unpack(package, root):
        run(["dpkg-deb", "-x", package, root])
        return os.path.join(root, "usr")

    def test_lintian_reports_no_errors(self):
        require(self, "lintian")
        checked = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.package],
                                 capture_output=True, text=True, timeout=300)
        print(f"lintian {os.path.basename(self.package)}:\n{checked.stdout}{checked.stderr}", file=sys.stderr)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_control_fields_name_the_package(self):
        fields = run(["dpkg-deb", "--field", self.package, "Package", "Version", "Section"]).stdout
        self.assertEqual(fields.split("\n")[:3], [f"Package: {PACKAGE}", f"Version: {OPTIONS.version}",
                                                  "Section: net"])


class TarPackage(CompilerAlone, UnpackedPackage, unittest.TestCase):
    generator = "TGZ"
    expected_files = NATIVE_FILES

    @staticmethod
    def unpack(package, root):
        with tarfile.open(package) as archive:
            archive.extractall(root, filter="data")
        return root


class ZipPackage(CompilerAlone, UnpackedPackage, unittest.TestCase):
    generator = "ZIP"
    expected_files = WINDOWS_FILES
    windows = True

    @staticmethod
    def unpack(package, root):
        with zipfile.ZipFile(package) as archive:
            archive.extractall(root)
        return root

    def extra_files(self):
        return ["bin/libdrennic_network.dll"] if OPTIONS.shared else ["lib/libdrennic_network.a"]


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--generators", nargs="+", required=True, choices=["DEB", "TGZ", "ZIP"])
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--cmake-generator", default="Unix Makefiles")
    parser.add_argument("--toolchain", default="")
    parser.add_argument("--cxx-compiler", default="", help="this build's C++ compiler, for a build without CMake")
    parser.add_argument("--emulator", default="", help="the words that start a program of this build")
    parser.add_argument("--shared", action="store_true", help="the layer is a shared library (a DLL)")
    options, rest = parser.parse_known_args()
    options.emulator = shlex.split(options.emulator)
    options.build_dir = os.path.abspath(options.build_dir)
    options.work_dir = os.path.abspath(options.work_dir)
    if options.toolchain:
        options.toolchain = os.path.abspath(options.toolchain)
    os.makedirs(options.work_dir, exist_ok=True)
    OPTIONS = options

    kinds = {"DEB": DebianPackage, "TGZ": TarPackage, "ZIP": ZipPackage}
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
