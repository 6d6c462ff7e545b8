"""quillmark-setup --test-boot and Info/Test boot: the disks booted in QEMU
once for each menu entry, on sfdisk images whose partitions hold the probe
sector (and on the real-code disk of tests/boot/real: syslinux, extlinux and
the Debian kernel). Each line says what the hand-over started, by the
partition's absolute start; an image is never changed (hashed before and
after every run)."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "boot"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "boot", "real"))

import bootdisk as bd      # noqa: E402
import boottest as bt      # noqa: E402
import hashlib  # noqa: E402

from test_cli import write  # noqa: E402
from test_setup_boot import run_setup  # noqa: E402

SETUP = os.environ.get("QM_SETUP", os.path.join(SOURCE_DIR, "build", "quillmark-setup"))
MBR_BIN = "/usr/lib/syslinux/mbr/mbr.bin"
L = bd.Layout()


def setUpModule():
    bt.require_qemu(boot_images=True)
    if not os.path.exists(SETUP):
        raise unittest.SkipTest("quillmark-setup not built: " + SETUP)


def digest(*paths):
    """The images' bytes, hashed without reading the holes of a sparse 40
    GiB image: every non-zero MiB of the data extents with its offset, and
    the size (a hole reads as zeros, so equal bytes give equal digests)."""
    h = hashlib.sha256()
    for path in paths:
        size = os.path.getsize(path)
        h.update(b"%s %d\n" % (os.fsencode(path), size))
        with open(path, "rb") as f:
            fd = f.fileno()
            offset = 0
            while offset < size:
                try:
                    offset = os.lseek(fd, offset, os.SEEK_DATA)
                except OSError:
                    break                      # only a hole is left
                end = os.lseek(fd, offset, os.SEEK_HOLE)
                while offset < end:
                    chunk = os.pread(fd, min(1 << 20, end - offset), offset)
                    if chunk.strip(b"\0"):
                        h.update(b"%d " % offset + chunk)
                    offset += len(chunk)
    return h.hexdigest()


def run(*args, env=None, timeout=180):
    p = subprocess.run([SETUP] + list(args), capture_output=True, timeout=timeout,
                       env=env, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class TestBootCase(bt.BootTestCase):

    def install(self, disks, *entries, timeout=5, start_id=False):
        menu = write(self.path("menu.txt"), "timeout %d\n" % timeout +
                     "start-id %s\n" % ("yes" if start_id else "no") +
                     "".join("entry %s %s\n" % e for e in entries))
        status, _, err = run("--install", menu, *disks)
        self.assertEqual(status, 0, err)

    def boot_disks(self, disks, *args, env=None):
        """--test-boot on the disks; (status, stdout, stderr). The images'
        bytes are the same afterwards."""
        before = digest(*disks)
        result = run("--test-boot", *args, *disks, env=env)
        self.assertEqual(digest(*disks), before, "a test boot changed an image")
        return result


class EveryEntry(TestBootCase):

    def test_each_entry_started_its_partition_or_says_why_not(self):
        """Primaries and logical drives of both disks are named by their
        absolute starts; a partition whose first sector holds no boot code
        fails with the loader's own text; the JSON says the same. The
        start-id mode's write-back at boot goes to QEMU's snapshot only."""
        p80, p81, parts = bd.make_standard_disks(self.tmp)
        bd.write_sector(p80, parts["80p2"].start_lba, bytes(512))
        entries = [("0:1", "Primary"), ("0:2", "No system"), ("0:5", "Logical five"),
                   ("0:6", "Logical six"), ("1:1", "Second disk"), ("1:5", "Its logical")]
        self.install([p80, p81], *entries, start_id=True)
        tags = ["80p1", "80p2", "80l5", "80l6", "81p1", "81l5"]

        status, out, err = self.boot_disks([p80, p81])
        self.assertEqual(status, 1, err)
        want = []
        for i, ((target, name), tag) in enumerate(zip(entries, tags)):
            p = parts[tag]
            if tag == "80p2":
                want.append("%d %s: failed: No operating system" % (i, name))
            else:
                want.append("%d %s: started %02Xh partition %s (sector %d)"
                            % (i, name, p.drive, target.split(":")[1], p.start_lba))
        want.append("boot manager: okay, menu on, timeout 5 s, default 0")
        self.assertEqual(out.splitlines(), want)

        status, out, err = self.boot_disks([p80, p81], "--json", "--seconds", "1")
        self.assertEqual(status, 1, err)
        doc = json.loads(out)
        self.assertEqual((doc["boot_manager"], doc["enabled"], doc["seconds"], doc["plain_boot"]),
                         ("okay", True, 1, None))
        self.assertEqual([e["line"] for e in doc["entries"]], want[:-1])
        for i, (e, (target, name), tag) in enumerate(zip(doc["entries"], entries, tags)):
            p = parts[tag]
            self.assertEqual((e["index"], e["name"], e["target"], e["target_drive"],
                              e["target_start"]),
                             (i, name, target, "%02Xh" % p.drive, p.start_lba))
            if tag == "80p2":
                self.assertEqual((e["result"], e["reason"], e["drive"], e["start"]),
                                 ("failed", "No operating system", None, None))
                self.assertTrue(any("No operating system, press any key..." in row
                                    for row in e["screen"]), e["screen"])
            else:
                self.assertEqual((e["result"], e["reason"], e["drive"], e["start"], e["id"]),
                                 ("started", None, "%02Xh" % p.drive, p.start_lba,
                                  "%02x" % p.entry[4]))

    def test_four_disks_in_the_order_given(self):
        """Drives 80h to 83h as given, each partition's first sector told
        apart by its tag (so the wrong disk's code would not pass); a fifth
        disk is more than the emulated PC takes."""
        p80, p81, _ = bd.make_standard_disks(self.tmp)
        disks = [p80, p81]
        for drive in (0x82, 0x83):
            path = self.path("disk%02x.img" % drive)
            shutil.copyfile(p81, path)
            bd.stamp_probe(path, 2048, "%02xp1" % drive)
            disks.append(path)
        self.install(disks, ("0:1", "A"), ("1:1", "B"), ("2:1", "C"), ("3:5", "D"))
        status, out, err = self.boot_disks(disks, "--seconds", "0")
        self.assertEqual((status, out.splitlines()[:4]), (0, [
            "0 A: started 80h partition 1 (sector 2048)",
            "1 B: started 81h partition 1 (sector 2048)",
            "2 C: started 82h partition 1 (sector 2048)",
            "3 D: started 83h partition 5 (sector 36864)"]), err)
        fifth = self.path("disk84.img")
        shutil.copyfile(p81, fifth)
        status, out, err = self.boot_disks(disks + [fifth])
        self.assertEqual((status, out), (2, ""))
        self.assertIn("at most four disks", err)

    def test_partitions_beyond_8_gib(self):
        """Two 40 GiB disks: a primary at 10 GiB and logical drives beyond
        cylinder 1023 on both (05h and 0Fh chains), each by its absolute
        start."""
        p80, p81, parts = bd.make_large_disks(self.tmp)
        picks = [("0:2", "80p2"), ("0:5", "80l5"), ("0:7", "80l7"), ("1:6", "81l6"),
                 ("1:1", "81p1")]
        self.install([p80, p81], *[(t, "Beyond " + tag) for t, tag in picks])
        status, out, err = self.boot_disks([p80, p81], "--seconds", "0")
        self.assertEqual(status, 0, err)
        want = ["%d Beyond %s: started %02Xh partition %s (sector %d)"
                % (i, tag, parts[tag].drive, t.split(":")[1], parts[tag].start_lba)
                for i, (t, tag) in enumerate(picks)]
        self.assertEqual(out.splitlines()[:-1], want)
        self.assertGreater(parts["80l7"].start_lba, 1024 * 255 * 63)


class BiosGeometry(TestBootCase):

    def test_the_bios_own_geometry(self):
        """The disk goes to QEMU as a plain drive, so the BIOS gives it its
        own geometry, as a real BIOS (or a plain VM) would, not the one
        SETUP addresses it with. A 1 GiB sfdisk image (a table for 255
        heads, which SeaBIOS gives 64) with logical drives: every entry
        starts, and the partition code sees the BIOS's heads."""
        path = self.path("disk80.img")
        with open(path, "wb") as f:
            f.truncate(1 << 30)
        bd.run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", path],
               stdin=b"label: dos\nstart=1MiB, size=100MiB, type=83\n"
                     b"start=300MiB, size=100MiB, type=83, bootable\n"
                     b"start=400MiB, size=50MiB, type=83\n"
                     b"start=500MiB, type=5\nsize=100MiB, type=83\ntype=83\n")
        _, parts, _ = bd.walk_tables(path)
        probe = bd.probe_image("geometry_probe")
        tags = ["geo%d" % n for n in range(len(parts))]
        for p, tag in zip(parts, tags):
            bd.stamp_probe(path, p.start_lba, tag, probe)
        status, out, err = run("--list", "--json", path)
        self.assertEqual(json.loads(out)["disks"][0]["geometry"]["heads"], 255, err)
        numbers = ["1", "2", "3", "5", "6"]
        self.assertEqual(len(parts), len(numbers))
        self.install([path], *[("0:" + n, "Part " + n) for n in numbers])
        status, out, err = self.boot_disks([path], "--json", "--seconds", "1")
        self.assertEqual(status, 0, out + err)
        for e, p, tag in zip(json.loads(out)["entries"], parts, tags):
            self.assertEqual((e["result"], e["start"]), ("started", p.start_lba), e)
            self.assertIn("QMGEO %s dl=80 heads=0040 sectors=3F" % tag, e["screen"], e)


class PlainBoot(TestBootCase):

    def test_the_boot_without_a_menu(self):
        """A menu switched off boots the active partition; a damaged loader
        says so, then boots it, and fails the test; a first sector without
        55 AA is one the BIOS does not start; a disk with other boot code
        (syslinux's mbr.bin) is booted as the BIOS does it."""
        def disabled(path):
            self.install([path], ("0:2", "Two"))
            self.assertEqual(run("--disable", path)[0], 0)

        def corrupted(path):
            self.install([path], ("0:2", "Two"))
            with open(path, "r+b") as f:
                f.seek(3 * 512 + 100)
                byte = f.read(1)
                f.seek(3 * 512 + 100)
                f.write(bytes([byte[0] ^ 1]))

        def no_signature(path):
            bd.write_at(path, 510, bytes(2))

        def syslinux_mbr(path):
            with open(MBR_BIN, "rb") as f:
                bd.write_at(path, 0, f.read()[:440])

        cases = [
            ("disabled", disabled, 0,
             "boot manager: okay, menu off: started 80h partition 1 (sector 2048)"),
            ("corrupted", corrupted, 1,
             "boot manager: corrupted: The qmark loader image is corrupted, trying active "
             "partition: started 80h partition 1 (sector 2048)"),
            ("no 55 AA", no_signature, 1,
             "boot manager: not installed, sector 1's own code: failed: the BIOS started no "
             "boot sector: No bootable device."),
            ("syslinux mbr.bin", syslinux_mbr, 0,
             "boot manager: not installed, sector 1's own code: started 80h partition 1 "
             "(sector 2048)"),
        ]
        if not os.path.exists(MBR_BIN):
            cases.pop()                    # syslinux is not installed

        def case(c):
            name, prepare, want_status, want_line = c
            d = self.case_dir(name.replace(" ", "-").replace(".", "-"))
            p80, _, _ = bd.make_standard_disks(d)
            prepare(p80)
            status, out, err = self.boot_disks([p80], "--seconds", "0")
            self.assertEqual((status, out.splitlines()), (want_status, [want_line]), err)
        self.run_cases(case, cases)


class WrongHandOver(TestBootCase):

    def test_every_part_of_the_hand_over_is_checked(self):
        """Sector 1 holds the harness's small standard master boot record,
        each case with one fault: the boot counts as started only with DL,
        DS:SI's entry, CS:IP and the code at 0000:7C00 all those of the
        active partition. That code reads by CHS, so drive 80h is a sparse
        image of 8 GiB, to which the BIOS gives the 255 heads of sfdisk's
        table."""
        plain = bd.probe_image("plain_mbr")

        def patched(old, new, nth=0):
            at = -1
            for _ in range(nth + 1):
                at = plain.index(old, at + 1)
            return plain[:at] + new + plain[at + len(old):]

        far_jump = bytes([0xEA, 0x00, 0x7C, 0x00, 0x00])   # jmp 0000:7C00
        hand_over_si = bytes([0xBE, 0xBE, 0x07])             # mov si, 07BEh (the entry)
        cases = [
            ("as it is", plain, None,
             "started 80h partition 1 (sector 2048)"),
            ("at 07C0:0000", patched(far_jump, bytes([0xEA, 0x00, 0x00, 0xC0, 0x07])), None,
             "failed: handed over to 80h partition 1 (sector 2048) at 07C0:0000, "
             "not at 0000:7C00"),
            # Both entries active: the code loads the first, points at the second.
            ("DS:SI at the next entry", patched(hand_over_si, bytes([0xBE, 0xCE, 0x07]), 1),
             "two active",
             "failed: started 80h partition 2 (sector 43008) instead of 80h partition 1 "
             "(sector 2048)"),
            ("DL 81h", patched(bytes([0xB2, 0x80]), bytes([0xB2, 0x81])), None,
             "failed: started 81h partition 1 (sector 2048) instead of 80h partition 1 "
             "(sector 2048)"),
            # The active entry's start CHS names the second partition: the
            # code read by CHS is not the partition the entry's start names.
            ("CHS of another partition", plain, "chs",
             "failed: handed over to 80h partition 1 (sector 2048), but the code at "
             "0000:7C00 is not that partition's boot sector"),
        ]

        def case(c):
            name, code, table, want = c
            d = self.case_dir(re.sub(r"\W+", "-", name))
            p80, p81, _ = bd.make_disks(d, [(bd.DISK80, 1045), (bd.DISK81, bd.DISK81_CYLINDERS)])
            bd.write_at(p80, 0, code[:L.BsDiskId])
            if table == "two active":
                bd.set_boot_flags(p80, [0x80, 0x80, 0, 0])
            if table == "chs":
                second = bd.read_sector(p80, 0)[L.BsPartitionTable + L.PeSize:][:4]
                bd.write_at(p80, L.BsPartitionTable + 1, second[1:4])
            status, out, err = self.boot_disks([p80, p81], "--seconds", "0")
            self.assertEqual((status, out.splitlines()),
                             (0 if want.startswith("started") else 1,
                              ["boot manager: not installed, sector 1's own code: " + want]), err)
        self.run_cases(case, cases)


class CommandLine(TestBootCase):

    def test_without_qemu_with_the_32_bit_one_and_refused_options(self):
        """A PATH without QEMU is trouble (exit 2) with a message saying
        what is missing, and so is a QEMU that does not start; a PATH with
        the 32-bit PC only works the same;
        --seconds belongs to --test-boot and takes a whole number."""
        p80, p81, _ = bd.make_standard_disks(self.tmp)
        self.install([p80, p81], ("0:1", "One"), ("1:5", "Two"))
        empty = self.case_dir("empty")
        only32 = self.case_dir("only32")
        os.symlink(shutil.which("qemu-system-i386"), os.path.join(only32, "qemu-system-i386"))
        status, out, err = self.boot_disks([p80, p81], env=dict(os.environ, PATH=empty))
        self.assertEqual((status, out), (2, ""))
        self.assertIn("neither qemu-system-x86_64 nor qemu-system-i386 is on PATH", err)
        status, out, err = self.boot_disks([p80, p81], "--seconds", "0",
                                          env=dict(os.environ, PATH=only32))
        self.assertEqual((status, out.splitlines()[:2]),
                         (0, ["0 One: started 80h partition 1 (sector 2048)",
                              "1 Two: started 81h partition 5 (sector 36864)"]), err)
        # A QEMU that cannot run says why, and that is trouble too.
        broken = self.case_dir("broken")
        fake = os.path.join(broken, "qemu-system-x86_64")
        write(fake, "#!/bin/sh\necho 'could not load PC BIOS' >&2\nexit 1\n")
        os.chmod(fake, 0o755)
        status, out, err = self.boot_disks([p80, p81], env=dict(os.environ, PATH=broken))
        self.assertEqual((status, out), (2, ""))
        self.assertIn("QEMU did not start: could not load PC BIOS", err)
        for args in (["--list", "--seconds", "3"], ["--test-boot", "--seconds", "x"],
                     ["--test-boot", "--seconds", "601"], ["--test-boot", "--seconds"],
                     ["--test-boot", "--no-act"], ["--test-boot", "--check"]):
            with self.subTest(args=args):
                status, out, err = run(*args, p80)
                self.assertEqual((status, out), (2, ""), err)
                self.assertIn("--help", err)


class HungOrInterrupted(TestBootCase):

    def fake_qemu(self, name, script):
        folder = self.case_dir(name)
        fake = write(os.path.join(folder, "qemu-system-x86_64"), script)
        os.chmod(fake, 0o755)
        return folder

    def test_a_hung_qemu_is_told_from_one_that_did_not_start(self):
        """A QEMU still running at the start limit did not answer: one that
        never opens its GDB socket and one that opens it and never replies
        are each named, with the program, and killed; nothing is left in
        the temporary folder."""
        p80, _, _ = bd.make_standard_disks(self.tmp)
        silent = self.fake_qemu("silent", "#!/bin/sh\necho $$ > %s\nexec %s 300\n" % (
            os.path.join(self.tmp, "silent", "pid"), shutil.which("sleep")))
        mute = self.fake_qemu("mute", "#!%s\n" % sys.executable + (
            "import os, socket, sys, time\n"
            "open(os.path.join(os.path.dirname(sys.argv[0]), 'pid'), 'w').write(str(os.getpid()))\n"
            "arg = next(a for a in sys.argv if a.startswith('socket,id=gdb,'))\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.bind(arg.split('path=', 1)[1].replace(',,', ','))\n"
            "s.listen(1)\n"
            "c, _ = s.accept()\n"
            "time.sleep(300)\n"))
        procs = {}
        for folder in (silent, mute):
            tmpdir = self.case_dir(os.path.basename(folder) + "-tmp")
            procs[folder] = (tmpdir, subprocess.Popen(
                [SETUP, "--test-boot", p80], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, env=dict(os.environ, PATH=folder, TMPDIR=tmpdir)))
        said = {"silent": "runs but opened no GDB socket",
                "mute": "opened its GDB socket but sent no reply"}
        for folder, (tmpdir, proc) in procs.items():
            out, err = proc.communicate(timeout=120)
            with self.subTest(qemu=os.path.basename(folder)):
                self.assertEqual((proc.returncode, out), (2, b""), err)
                self.assertIn("QEMU did not answer within 20 s: %s/qemu-system-x86_64 %s"
                              % (folder, said[os.path.basename(folder)]), err.decode())
                self.assertNotIn("did not start", err.decode())
                self.assertFalse(alive(int(read_text(os.path.join(folder, "pid")))))
                self.assertEqual(os.listdir(tmpdir), [])

    def test_interrupted_it_leaves_no_folder_and_no_qemu(self):
        """Ctrl-C (SIGINT), SIGTERM or a hang-up while the boots run ends
        the program by that signal, as it would have; its QEMUs are killed
        and nothing is left in its temporary folder."""
        p80, p81, _ = bd.make_standard_disks(self.tmp)
        self.install([p80, p81], ("0:1", "One"), ("1:5", "Two"))
        before = digest(p80, p81)

        def default_signals():     # as in a shell, whatever the test runner ignores
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(sig, signal.SIG_DFL)

        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                tmpdir = self.case_dir("tmp-" + sig.name)
                proc = subprocess.Popen(
                    [SETUP, "--test-boot", "--seconds", "120", p80, p81],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    env=dict(os.environ, TMPDIR=tmpdir), preexec_fn=default_signals)
                qemus = []
                deadline = time.monotonic() + 60
                while len(qemus) < 2 and time.monotonic() < deadline and proc.poll() is None:
                    time.sleep(0.1)
                    qemus = children(proc.pid)
                self.assertEqual(len(qemus), 2, "the two boots did not start")
                time.sleep(1)      # the boots run
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, -sig, err)
                self.assertEqual(os.listdir(tmpdir), [])
                deadline = time.monotonic() + 10
                while any(map(alive, qemus)) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual([pid for pid in qemus if alive(pid)], [])
        self.assertEqual(digest(p80, p81), before)


def children(parent):
    """The processes whose parent is `parent`."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if int(read_text("/proc/%s/stat" % name).rsplit(")", 1)[1].split()[1]) == parent:
                    found.append(int(name))
            except (OSError, ValueError, IndexError):
                pass
    return found


def read_text(path):
    with open(path) as f:
        return f.read().strip()


def alive(pid):
    """Whether the process runs (a zombie, killed and not yet reaped, does
    not)."""
    try:
        return read_text("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class BlockDevice(TestBootCase):

    def test_a_loop_device_with_a_mounted_partition_is_booted(self):
        """The disk of a running system, whose partitions are mounted, is
        what a test boot before a reboot is for: a loop device of the first
        image, one of its partitions mounted, is booted as the image itself
        is, and nothing is written."""
        if os.geteuid() != 0:
            self.skipTest("loop devices need root")
        p80, p81, parts = bd.make_standard_disks(self.tmp)
        self.install([p80, p81], ("0:1", "One"), ("1:5", "Two"))
        loop = subprocess.run(["losetup", "-fP", "--show", p80], capture_output=True, text=True)
        if loop.returncode != 0:
            self.skipTest("no loop device: " + loop.stderr)
        device = loop.stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        if not os.path.exists(device + "p2"):
            subprocess.run(["partx", "-a", device], capture_output=True)
        mnt = self.case_dir("mnt")
        subprocess.run(["mkfs.ext2", "-q", "-F", device + "p2"], check=True, capture_output=True)
        subprocess.run(["mount", device + "p2", mnt], check=True)
        self.addCleanup(subprocess.run, ["umount", mnt])
        before = digest(p80)
        status, out, err = self.boot_disks([device, p81], "--seconds", "0")
        self.assertEqual(digest(p80), before)
        self.assertEqual((status, out.splitlines()), (0, [
            "0 One: started 80h partition 1 (sector 2048)",
            "1 Two: started 81h partition 5 (sector %d)" % parts["81l5"].start_lba,
            "boot manager: okay, menu on, timeout 5 s, default 0"]), err)
        self.assertEqual(err, "")


class ScreenProgram(TestBootCase):

    def test_info_test_boot_shows_the_same_lines(self):
        """Info / Test boot in SETUP, which holds the images open and locked:
        the window lists what --test-boot prints, and nothing is written."""
        p80, p81, parts = bd.make_standard_disks(self.tmp)
        self.install([p80, p81], ("0:1", "One"), ("0:5", "Five"), ("1:1", "Other disk"))
        before = digest(p80, p81)
        status, _, snaps = run_setup(self.tmp, ["key Enter", "key 'n' 't'", "snap tested",
                                                "key Enter", "snap back", "key 'q' 'y'"],
                                     [p80, p81], "testboot")
        self.assertEqual(status, 0)
        self.assertEqual(digest(p80, p81), before)
        rows = ["".join(chr(c) for c, _ in row) for row in snaps["tested"]]
        inside = [r[3:77].rstrip() for r in rows[4:20] if r[3:77].strip()]
        self.assertEqual(inside, [
            "0 One: started 80h partition 1 (sector 2048)",
            "1 Five: started 80h partition 5 (sector %d)" % parts["80l5"].start_lba,
            "2 Other disk: started 81h partition 1 (sector 2048)",
            "boot manager: okay, menu on, timeout 5 s, default 0"])
        back = ["".join(chr(c) for c, _ in row) for row in snaps["back"]]
        self.assertFalse(any("0 One: started" in r for r in back))
        self.assertIn("Test boot: every boot started its partition.", "\n".join(back))

    def test_ten_long_lines_are_all_shown(self):
        """A full menu of ten entries with long names gives more lines than
        the window has rows: they come a window at a time, each line
        whole, none scrolled away unseen."""
        primaries = ("start=2048, size=20480, type=83, bootable\nsize=20480, type=6\n"
                     "size=20480, type=83\ntype=5\n")
        p80, p81, parts = bd.make_disks(self.tmp, ((primaries + "size=10240, type=83\n" * 5, 16),
                                                   (bd.DISK81, bd.DISK81_CYLINDERS)))
        targets = ["0:1", "0:2", "0:3", "0:5", "0:6", "0:7", "0:8", "0:9", "1:1", "1:5"]
        self.install([p80, p81], *[(t, "Entry %d, a name as long as they come here" % i)
                                   for i, t in enumerate(targets)])
        _, want, _ = self.boot_disks([p80, p81], "--seconds", "0")
        status, _, snaps = run_setup(self.tmp, ["key Enter", "key 'n' 't'", "snap page1",
                                                "key Enter", "snap page2", "key Enter",
                                                "key 'q' 'y'"], [p80, p81], "ten")
        shown = " ".join("".join(chr(c) for c, _ in row[2:78]).strip()
                         for page in ("page1", "page2") for row in snaps[page][4:20])
        shown = " ".join(shown.split())
        for line in want.splitlines():
            self.assertIn(line, shown)
        self.assertEqual(status, 0)

    def test_what_this_run_installed_or_took_off_is_what_is_booted(self):
        """A boot menu installed in this run is tested by its entries, and
        after Uninstall the disk's plain boot is: the test boots the disk as
        it now is, not as SETUP found it at the start."""
        p80, p81, parts = bd.make_standard_disks(self.tmp)
        inside = lambda snap: [r[3:77].rstrip() for r in
                               ("".join(chr(c) for c, _ in row) for row in snap[4:20])
                               if r[3:77].strip()]
        status, _, snaps = run_setup(self.tmp, [
            "key Enter", "key 'i' 'b'", "key Enter", "text One", "key Enter", "key Esc",
            "key Enter", "text 5", "key Enter", "key Enter", "key 'y'",
            "key 'n' 't'", "snap installed", "key Enter",
            "key 'u' 'm'", "key Down Enter", "key 'y'",
            "key 'n' 't'", "snap uninstalled", "key Enter", "key 'q' 'y'"],
            [p80, p81], "installed")
        self.assertEqual(status, 0)
        self.assertEqual(inside(snaps["installed"]), [
            "0 One: started 80h partition 1 (sector 2048)",
            "boot manager: okay, menu on, timeout 5 s, default 0"])
        window = "".join("".join(chr(c) for c, _ in row[2:78])
                         for row in snaps["uninstalled"][4:20])
        self.assertIn("boot manager: not installed, sector 1's own code: started 80h partition 1"
                      " (sector 2048)", " ".join(window.split()))


class InTmux(TestBootCase):

    def test_the_terminal_program_runs_the_test_boot(self):
        """The real program in a terminal: Info / Test boot shows the lines
        over the desktop, QEMU's own output never reaches the terminal, and
        SETUP ends normally with the images as they were."""
        from test_demo_tmux import Tmux
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        p80, p81, parts = bd.make_standard_disks(self.tmp)
        self.install([p80, p81], ("0:1", "One"), ("1:5", "Two"))
        before = digest(p80, p81)
        tmux = Tmux(self.tmp)
        self.addCleanup(tmux.kill)
        tmux.start("setup", "TERM=xterm-256color %s %s %s" % (SETUP, p80, p81))
        tmux.wait_for("setup", "OK")
        tmux.keys("setup", "Enter", "n")
        tmux.wait_for("setup", "Test boot...")
        tmux.keys("setup", "t")
        pane = tmux.wait_for("setup", "boot manager: okay", timeout=60)
        self.assertIn("0 One: started 80h partition 1 (sector 2048)", pane)
        self.assertIn("1 Two: started 81h partition 5 (sector %d)" % parts["81l5"].start_lba, pane)
        self.assertNotIn("qemu", pane.lower())
        tmux.keys("setup", "Enter", "q", "y")
        tmux.wait_for("setup", "[exit 0]")
        self.assertEqual(digest(p80, p81), before)


class RealBootCode(TestBootCase):
    """The real-code disk: syslinux and extlinux named by their own words on
    the screen, the Debian kernel each boots by its command line on the
    serial console, mkfs.fat's boot code by its message, the probe."""

    @classmethod
    def setUpClass(cls):
        import realdisk as rd
        cls.rd = rd
        cls.fixture = rd.Fixture()
        cls.disk = cls.fixture.make()      # skips where the kernel cannot be had

    @classmethod
    def tearDownClass(cls):
        cls.fixture.close()

    def test_each_system_reported_by_name(self):
        rd = self.rd
        path = self.disk.copy(self.path("real.img"))
        rd.install_menu(L, path, self.disk, seconds=5)
        status, out, err = self.boot_disks([path], "--json", "--seconds", "30")
        self.assertEqual(status, 0, err)
        doc = json.loads(out)
        self.assertEqual(len(doc["entries"]), len(rd.TAGS))
        for e, tag in zip(doc["entries"], rd.TAGS):
            with self.subTest(tag=tag):
                part = self.disk.parts[tag]
                self.assertEqual((e["result"], e["drive"], e["start"]),
                                 ("started", "80h", part.start_lba), e["line"])
                if tag in rd.WORDS and tag in self.disk.systems:
                    self.assertRegex(e["summary"], r"^(SYS|EXT)LINUX 6\.\d+ ")
                    self.assertIn("; serial: ", e["line"])
                    word = re.search(rd.KERNEL_WORD_RX, e["serial"])
                    self.assertIsNotNone(word, e["serial"][-2000:])
                    self.assertEqual(word.group(1), rd.WORDS[tag])
                elif tag == "p2":
                    self.assertIn(rd.NO_SYSTEM, e["summary"])
        for tag, why in self.disk.skipped.items():
            with self.subTest(tag=tag):
                self.skipTest(why)


if __name__ == "__main__":
    unittest.main()
