"""What a user installs. The version: --version, the manual page and
debian/changelog name the same one. The bash completion: every option of
--help is offered where it belongs, DISK arguments are image files and block
devices. Builds as packagers make them, from a fresh build directory: the
Release build with Debian's flags and warnings as errors, and the Debian
package (its files, fields, lintian, hardening-check, and the autopkgtest's
commands on the packaged program)."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
SETUP = os.environ.get("QM_SETUP", os.path.join(SOURCE_DIR, "build", "quillmark-setup"))
COMPLETION = os.path.join(SOURCE_DIR, "completion", "quillmark-setup.bash")
CHANGELOG = os.path.join(SOURCE_DIR, "debian", "changelog")
MANUAL = os.path.join(SOURCE_DIR, "man", "quillmark-setup.1")
# sfdisk lives in the sbin directories, which a user's PATH may leave out.
PATH = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/local/sbin:/usr/sbin:/sbin"
# The builds take two processors (ctest counts them so, PROCESSORS 2), so that
# the time-limited QEMU tests beside them keep theirs.
JOBS = "2"


def run(argv, **kw):
    kw.setdefault("timeout", 60)
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def program_version():
    """("2.0", "Beta8") from `quillmark-setup --version`."""
    out = run([SETUP, "--version"]).stdout
    m = re.fullmatch(r"quillmark-setup \(Quillmark (\S+) (\S+)\)\n", out)
    if not m:
        raise AssertionError("unexpected --version text: %r" % out)
    return m.group(1), m.group(2)


def debian_version(version, release):
    """Debian's form of a version: a pre-release sorts before the release
    (2.0~beta8 < 2.0)."""
    return "%s~%s" % (version, release.lower()) if release else version


class Version(unittest.TestCase):

    def test_changelog_and_manual_name_the_version_the_program_reports(self):
        version, release = program_version()
        with open(CHANGELOG) as f:
            first = f.readline()
        m = re.match(r"quillmark \(([^)]+)\) ", first)
        self.assertTrue(m, first)
        self.assertEqual(m.group(1), debian_version(version, release),
                         "debian/changelog's top entry is not the version of CMakeLists.txt")
        with open(MANUAL) as f:
            header = next(line for line in f if line.startswith(".TH "))
        self.assertIn('"Quillmark %s %s"' % (version, release), header)


def help_options():
    """Every option --help names: --long and -s forms."""
    text = run([SETUP, "--help"]).stdout
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])\b", text))


class Completion(unittest.TestCase):
    """The completion function in a bash of its own (no bash-completion
    package, no rc files), asked as bash asks it on <Tab>."""

    def setUp(self):
        if not shutil.which("bash"):
            self.skipTest("bash is not installed")
        self.dir = tempfile.mkdtemp(prefix="qm-completion-")
        self.addCleanup(shutil.rmtree, self.dir)

    def complete(self, *words, cwd=None):
        """What <Tab> offers after `quillmark-setup WORDS...` (the last word
        is the one being completed)."""
        script = (
            'source "$1"; shift\n'
            'complete -p quillmark-setup >/dev/null || exit 3\n'
            'COMP_WORDS=(quillmark-setup "$@"); COMP_CWORD=$#\n'
            'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}\n'
            '_quillmark_setup quillmark-setup "${COMP_WORDS[COMP_CWORD]}" '
            '"${COMP_WORDS[COMP_CWORD-1]}"\n'
            'printf "%s\\n" "${COMPREPLY[@]}"\n')
        p = run(["bash", "--norc", "--noprofile", "-c", script, "bash", COMPLETION] + list(words),
                cwd=cwd or self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")
        return [line for line in p.stdout.split("\n") if line]

    def test_every_option_of_help_is_offered_where_it_belongs(self):
        options = help_options()
        self.assertGreater(len(options), 15, options)
        first = set(self.complete("-"))
        modes = {"--list", "--menu", "--install", "--enable", "--disable", "--uninstall",
                 "--backup-mbr", "--backup-all", "--restore", "--check", "--test-boot"}
        self.assertLessEqual(modes, first)
        offered = set(first)
        for mode in modes:
            value = [] if mode in ("--list", "--menu", "--check", "--enable", "--disable",
                                   "--uninstall", "--test-boot") else ["x"]
            after = set(self.complete(mode, *value, "-"))
            # After a mode: no second mode, and no --help.
            self.assertFalse(after & (modes | {"--help", "--version"}), (mode, after))
            offered |= after
        self.assertEqual(options - offered, set(), "options --help lists that <Tab> never offers")
        self.assertEqual(offered - options, set(), "options <Tab> offers that --help does not list")

    def test_what_goes_with_each_mode(self):
        cases = (
            (("--li",), ["--list"]),
            (("--list", "--"), ["--geometry", "--drive-a", "--json"]),
            (("--list", "--json", "--"), ["--geometry", "--drive-a"]),
            (("--install", "m.txt", "--"), ["--geometry", "--drive-a", "--overwrite", "--no-act"]),
            (("--uninstall", "--"), ["--geometry", "--drive-a", "--from", "--standard",
                                     "--no-act"]),
            (("--uninstall", "--standard", "--"), ["--geometry", "--drive-a", "--no-act"]),
            (("--restore", "b.sec", "--no-act", "--"), ["--geometry", "--drive-a"]),
            (("--test-boot", "--seconds", "5", "--"), ["--geometry", "--drive-a", "--json"]),
            (("--geometry", ""), ["255/63", "16/63"]),
            (("--version", ""), []),
        )
        for words, expected in cases:
            self.assertEqual(sorted(self.complete(*words)), sorted(expected), words)

    def test_disks_are_image_files_and_block_devices(self):
        for name in ("disk.img", "disk two.img", "menu.txt"):
            open(os.path.join(self.dir, name), "w").close()
        os.mkdir(os.path.join(self.dir, "images"))
        self.assertEqual(sorted(self.complete("--list", "di")), ["disk two.img", "disk.img"])
        self.assertEqual(self.complete("--list", "im"), ["images"])
        self.assertEqual(sorted(self.complete("--install", "")),
                         ["-", "disk two.img", "disk.img", "images", "menu.txt"])
        self.assertEqual(self.complete("--drive-a", ""), ["images"])
        # Character devices are no disks.
        self.assertNotIn("/dev/null", self.complete("/dev/nul"))
        self.assertNotIn("/dev/tty", self.complete("/dev/tt"))
        # Every whole disk of the machine that has sectors, under /dev/ and
        # beside the files of an empty word.
        disks = []
        for name in sorted(os.listdir("/sys/block")):
            # Loop devices come and go with the tests that run beside this
            # one: only the machine's own disks stay put between two looks.
            if name.startswith(("loop", "ram")):
                continue
            try:
                with open(os.path.join("/sys/block", name, "size")) as f:
                    sectors = int(f.read())
            except (OSError, ValueError):
                continue
            if sectors > 0 and os.path.exists("/dev/" + name):
                disks.append("/dev/" + name)
        if not disks:
            self.skipTest("no block device with sectors here")
        self.assertLessEqual(set(disks), set(self.complete("--menu", "/dev/")))
        self.assertLessEqual(set(disks) | {"disk.img", "images"}, set(self.complete("")))
        self.assertIn(disks[0], self.complete(disks[0][:6]))


def tool(name):
    return shutil.which(name, path=PATH)


def first_line_with(text, pattern):
    return next((line for line in text.splitlines() if re.search(pattern, line)), None)


class ReleaseBuild(unittest.TestCase):
    """The Release build a packager makes, with Debian's flags (fortified,
    format checks) where dpkg-buildflags is there, and the tests: no
    warning, since warnings are errors here."""

    def test_release_build_with_the_tests_has_no_warning(self):
        if not tool("cmake"):
            self.skipTest("cmake is not installed")
        build = tempfile.mkdtemp(prefix="qm-release-")
        self.addCleanup(shutil.rmtree, build)
        env = dict(os.environ, PATH=PATH)
        if tool("dpkg-buildflags"):
            env["DEB_BUILD_MAINT_OPTIONS"] = "hardening=+all"
            flags = {v: run(["dpkg-buildflags", "--get", v], env=env).stdout.strip()
                     for v in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}
            env["CFLAGS"] = flags["CFLAGS"] + " " + flags["CPPFLAGS"]
            env["CXXFLAGS"] = flags["CXXFLAGS"] + " " + flags["CPPFLAGS"]
            env["LDFLAGS"] = flags["LDFLAGS"]
        p = run(["cmake", "-S", SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DQM_WERROR=ON"], env=env, timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        p = run(["cmake", "--build", build, "-j", JOBS], env=env, timeout=840)
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr)[-6000:])
        self.assertIsNone(first_line_with(p.stdout + p.stderr, r"warning:"))
        self.assertTrue(os.access(os.path.join(build, "quillmark-setup"), os.X_OK))


class DebianPackage(unittest.TestCase):
    """scripts/build-deb (what `make deb` runs) in a fresh directory; the
    unit tests already ran in this build, so the package is built with
    nocheck."""

    @classmethod
    def setUpClass(cls):
        missing = [t for t in ("dpkg-buildpackage", "dpkg-deb", "dh", "cmake") if not tool(t)]
        if missing:
            raise unittest.SkipTest("needs %s (dpkg-dev, debhelper)" % ", ".join(missing))
        cls.out = tempfile.mkdtemp(prefix="qm-deb-")
        env = dict(os.environ, PATH=PATH, DEB_BUILD_OPTIONS="nocheck parallel=" + JOBS)
        p = run([os.path.join(SOURCE_DIR, "scripts", "build-deb"), cls.out], env=env, timeout=840)
        cls.log = p.stdout + p.stderr
        if p.returncode != 0:
            shutil.rmtree(cls.out)
            raise AssertionError("build-deb failed:\n" + cls.log[-6000:])
        with open(CHANGELOG) as f:
            cls.version = re.match(r"quillmark \(([^)]+)\)", f.readline()).group(1)
        debs = [n for n in os.listdir(cls.out) if n.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.out, debs[0])
        cls.root = os.path.join(cls.out, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_name_fields_and_files(self):
        self.assertEqual(os.path.basename(self.deb),
                         "quillmark_%s_%s.deb" % (self.version, run(
                             ["dpkg", "--print-architecture"]).stdout.strip()))
        fields = {f: run(["dpkg-deb", "-f", self.deb, f]).stdout.strip()
                  for f in ("Package", "Version", "Depends", "Recommends")}
        self.assertEqual(fields["Package"], "quillmark")
        self.assertEqual(fields["Version"], self.version)
        self.assertRegex(fields["Depends"], r"\blibc6\b")
        self.assertRegex(fields["Depends"], r"\blibncursesw6\b")
        self.assertRegex(fields["Recommends"], r"\bqemu-system-x86\b")
        self.assertRegex(fields["Recommends"], r"\bseabios\b")
        files = sorted(line.split()[-1][1:] for line in
                       run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, [
            "/usr/bin/quillmark-setup",
            "/usr/share/bash-completion/completions/quillmark-setup",
            "/usr/share/doc/quillmark/changelog.gz",
            "/usr/share/doc/quillmark/copyright",
            "/usr/share/man/man1/quillmark-setup.1.gz",
        ])

    def test_packaged_files_are_the_project_s(self):
        program = os.path.join(self.root, "usr/bin/quillmark-setup")
        self.assertEqual(run([program, "--version"]).stdout, run([SETUP, "--version"]).stdout)
        with gzip.open(os.path.join(self.root, "usr/share/man/man1/quillmark-setup.1.gz")) as f, \
                open(MANUAL, "rb") as g:
            self.assertEqual(f.read(), g.read())
        with open(os.path.join(self.root, "usr/share/bash-completion/completions/"
                                          "quillmark-setup"), "rb") as f, \
                open(COMPLETION, "rb") as g:
            self.assertEqual(f.read(), g.read())
        with open(os.path.join(self.root, "usr/share/doc/quillmark/copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: GPL-2+", copyright)

    def test_built_with_debian_flags_and_no_warning(self):
        self.assertIn("-fstack-protector-strong", self.log)
        self.assertIn("-D_FORTIFY_SOURCE=2", self.log)
        self.assertIn("-Wl,-z,now", self.log)
        self.assertIsNone(first_line_with(self.log, r"warning:|[Ww]arning \(dev\)|CMake Warning"))

    def test_hardening_check_finds_every_protection(self):
        if not tool("hardening-check"):
            self.skipTest("hardening-check (devscripts) is not installed")
        args = ["hardening-check"]
        # Control-flow protection marks a program only when every object in
        # it is marked, the C library's start files too; where those are not
        # (Debian 12), no program can have it.
        crt = run(["gcc", "-print-file-name=Scrt1.o"]).stdout.strip() if tool("gcc") else ""
        if not crt or "IBT, SHSTK" not in run(["readelf", "-n", crt]).stdout:
            args.append("--nocfprotection")
        p = run(args + [os.path.join(self.root, "usr/bin/quillmark-setup")])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_lintian_has_no_error_and_no_warning(self):
        if not tool("lintian"):
            self.skipTest("lintian is not installed")
        changes = [os.path.join(self.out, "deb", n) for n in os.listdir(os.path.join(self.out, "deb"))
                   if n.endswith(".changes")]
        # lintian leaves an ELF cache file in TMPDIR: give it a folder that goes
        # with the package's.
        scratch = os.path.join(self.out, "lintian-tmp")
        os.makedirs(scratch, exist_ok=True)
        p = run(["lintian", "--fail-on", "error,warning", self.deb] + changes, timeout=300,
                env=dict(os.environ, TMPDIR=scratch))
        tags = [line for line in p.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_autopkgtest_commands_pass_on_the_packaged_program(self):
        if not tool("sfdisk"):
            self.skipTest("sfdisk is not installed")
        work = os.path.join(self.out, "autopkgtest")
        os.mkdir(work)
        env = dict(os.environ, PATH=os.path.join(self.root, "usr/bin") + ":" + PATH,
                   AUTOPKGTEST_TMP=work)
        p = run([os.path.join(SOURCE_DIR, "debian", "tests", "command-line")], env=env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("the menu read back is the menu installed", p.stdout)


if __name__ == "__main__":
    unittest.main()
