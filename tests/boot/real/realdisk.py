"""Disks with real third-party boot code on them, for the boot manager to
start: syslinux on FAT16, extlinux on ext2, a FAT made by mkfs.fat without
a system, and the Debian kernel as the system each of them boots.

Everything but extlinux is made without root: sfdisk partitions the image
file, mkfs.fat and syslinux work on it at a byte offset, mtools copies the
files in (-i IMAGE@@OFFSET). extlinux installs only into a mounted file
system, so the ext2 partition needs a loop device and root; without root
that partition stays empty and its cases are skipped.

Each syslinux/extlinux configuration boots the kernel with console=ttyS0
and a word of its own on the command line. No initrd: the kernel prints
its command line on the serial console early and then panics, which is all
a test needs to know which system started.
"""

import fcntl
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import bootdisk as bd          # noqa: E402

CACHE_DIR = os.environ.get("QM_REAL_CACHE",
                           os.path.join(bd.SOURCE_DIR, "build", "tests", "boot", "real", "cache"))
KERNEL_PACKAGE = "linux-image-amd64"
ALTMBR = "/usr/lib/syslinux/mbr/altmbr.bin"

SBIN = ("/usr/sbin", "/sbin")


def which(name):
    """A program on PATH or in the sbin directories (a normal user's PATH
    often lacks them)."""
    found = shutil.which(name)
    if found:
        return found
    for d in SBIN:
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    return None


def run(cmd, stdin=None, cwd=None, timeout=120, env=None):
    cmd = [which(cmd[0]) or cmd[0]] + list(cmd[1:])
    r = subprocess.run(cmd, input=stdin, cwd=cwd, timeout=timeout, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s%s" % (
            " ".join(cmd), r.returncode, r.stdout.decode(errors="replace"),
            r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


# -- the kernel ---------------------------------------------------------------

class Unavailable(Exception):
    """A fixture part that cannot be made on this machine (the reason)."""


def _download_kernel(directory):
    """Fetches the versioned kernel package that linux-image-amd64 depends on
    and takes only its vmlinuz out of it, without installing anything."""
    deps = run(["apt-cache", "depends", KERNEL_PACKAGE])
    versioned = [line.split(":", 1)[1].strip() for line in deps.splitlines()
                 if line.strip().startswith("Depends:") and "linux-image-" in line]
    if not versioned:
        raise Unavailable("apt-cache names no kernel package behind " + KERNEL_PACKAGE)
    work = tempfile.mkdtemp(prefix="kernel-", dir=directory)
    try:
        run(["apt-get", "download", versioned[0]], cwd=work, timeout=600)
        debs = glob.glob(os.path.join(work, "*.deb"))
        if not debs:
            raise Unavailable("apt-get download left no package in " + work)
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", debs[0]],
                               stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", work, "--wildcards", "./boot/vmlinuz-*"],
                       stdin=tar.stdout, check=True, timeout=300)
        tar.stdout.close()
        if tar.wait() != 0:
            raise RuntimeError("dpkg-deb could not read " + debs[0])
        found = glob.glob(os.path.join(work, "boot", "vmlinuz-*"))
        if not found:
            raise Unavailable(debs[0] + " holds no /boot/vmlinuz-*")
        target = os.path.join(directory, "vmlinuz")
        os.replace(found[0], target)
        return target
    finally:
        shutil.rmtree(work, ignore_errors=True)


def kernel():
    """Path of an amd64 Debian kernel: $QM_KERNEL, else the one cached in the
    build tree, else /boot/vmlinuz-* of this machine, else one fetched from
    Debian's package (once; parallel test modules wait for each other)."""
    given = os.environ.get("QM_KERNEL")
    if given:
        return given
    os.makedirs(CACHE_DIR, exist_ok=True)
    cached = os.path.join(CACHE_DIR, "vmlinuz")
    with open(os.path.join(CACHE_DIR, "kernel.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(cached):
            return cached
        local = sorted(p for p in glob.glob("/boot/vmlinuz-*") if os.access(p, os.R_OK))
        if local:
            shutil.copyfile(local[-1], cached)
            return cached
        if not which("apt-get") or not which("dpkg-deb"):
            raise Unavailable("no kernel: no /boot/vmlinuz-* and no apt-get to fetch one")
        try:
            return _download_kernel(CACHE_DIR)
        except RuntimeError as e:
            raise Unavailable("no kernel could be fetched: %s" % e)


# -- the disk -------------------------------------------------------------------

SECTOR = bd.SECTOR

# Partitions of the real-code disk, in table order, and what is on them.
# tag: how tests name it; word: the command-line word of its system.
#   p1  FAT16 primary, active, syslinux
#   p2  FAT12 primary made by mkfs.fat without a system
#   l5  FAT16 logical, syslinux. Its stored (relative) start is 2048, the
#       start of p1: a boot sector handed the relative start reads p1.
#   l6  ext2 logical, extlinux (root only)
#   l7  logical with the partition probe in its first sector
LAYOUT = ("start=2048, size=40960, type=6, bootable\n"
          "size=8192, type=1\n"
          "type=5\n"
          "size=40960, type=6\n"
          "size=40960, type=83\n"
          "size=2048, type=83\n")
# More than 4 GiB (sparse), so that Bochs's BIOS too gives the disk the
# 255 heads and 63 sectors of sfdisk's tables.
CYLINDERS = 608
TAGS = ("p1", "p2", "l5", "l6", "l7")
WORDS = {"p1": "fat16primary", "l5": "fat16logical", "l6": "ext2logical"}
# The kernel's "Command line:" line on the serial console names the system
# that started; the boot loader's SAY line on the screen before it names the
# partition whose configuration file was read (a run can stop there, before
# the kernel has unpacked itself: that takes Bochs a minute and a half).
# Both end in white space: a console file or terminal read in the middle
# of the line must not yield half a word.
KERNEL_WORD_RX = r"Command line:[^\n]*\bqmword=(\w+)\s"
LOADER_WORD_RX = r"qmsays=(\w+)\s"
# What the screen shows where a boot loader gives up: a run can stop there.
LOADER_ERRORS = ("Boot error", "Missing operating system", "Operating system load error",
                 "No operating system", "Error loading operating system",
                 "Could not find kernel image")
NO_SYSTEM = "This is not a bootable disk"      # mkfs.fat's own boot code
PROBE_TAG = "LGPR"


def _need(*tools):
    for t in tools:
        if not which(t):
            raise Unavailable("%s is not installed" % t)


def _config(word):
    """syslinux.cfg / extlinux.conf: the word said on the screen, then the
    kernel at once with the word on its command line and its console on
    COM1."""
    return ("SAY qmsays=%s\nDEFAULT linux\nPROMPT 0\nTIMEOUT 0\n"
            "LABEL linux\n  LINUX /vmlinuz\n  APPEND console=ttyS0 qmword=%s\n" % (word, word))


def _fat_files(image, offset, word, kernel_path):
    target = "%s@@%d" % (image, offset)
    cfg = _config(word)
    with tempfile.NamedTemporaryFile("w", suffix=".cfg", delete=False) as f:
        f.write(cfg)
        cfg_path = f.name
    try:
        # MTOOLS_SKIP_CHECK: no complaints about a geometry mtools doubts.
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        run(["mcopy", "-o", "-i", target, kernel_path, "::/vmlinuz"], env=env)
        run(["mcopy", "-o", "-i", target, cfg_path, "::/syslinux.cfg"], env=env)
    finally:
        os.unlink(cfg_path)


def _make_fat(image, part, fat_bits, label):
    run(["mkfs.fat", "-F", str(fat_bits), "-n", label, "-h", str(part.start_lba),
         "--offset", str(part.start_lba), image, str(part.size // 1024)])


def _syslinux(image, part, word, kernel_path):
    offset = part.start_lba * SECTOR
    _fat_files(image, offset, word, kernel_path)
    run(["syslinux", "--install", "--offset", str(offset), image])


def _extlinux(image, part, word, kernel_path):
    """ext2 with extlinux in the partition, through a loop device.

    extlinux installs its files into the mounted file system and last
    writes its boot sector to the mounted device, which newer kernels refuse
    (EBUSY). So it runs under strace, which keeps the 512 bytes of that
    write, and the sector is written after unmounting: the same bytes on
    every kernel. The file system is made in a partition-sized file of its
    own and copied into the image at the partition's start."""
    work = tempfile.mkdtemp(prefix="ext2-")
    part_img = os.path.join(work, "part.img")
    mnt = os.path.join(work, "mnt")
    trace = os.path.join(work, "trace")
    os.mkdir(mnt)
    try:
        with open(part_img, "wb") as f:
            f.truncate(part.size)
        run(["mkfs.ext2", "-q", "-F", "-L", "QMEXT", part_img])
        run(["mount", "-o", "loop", part_img, mnt])
        try:
            device = run(["findmnt", "-n", "-o", "SOURCE", mnt]).strip()
            shutil.copyfile(kernel_path, os.path.join(mnt, "vmlinuz"))
            with open(os.path.join(mnt, "extlinux.conf"), "w") as f:
                f.write(_config(word))
            cmd = [which("strace"), "-qq", "-e", "trace=openat,pwrite64", "-xx",
                   "-s", "1024", "-o", trace, which("extlinux"), "--install", mnt]
            r = subprocess.run(cmd, timeout=120, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        finally:
            run(["umount", mnt])
        boot = _traced_boot_sector(trace, device)
        if boot is None:
            raise RuntimeError("extlinux wrote no boot sector to %s: %s" % (
                device, r.stderr.decode(errors="replace")))
        with open(part_img, "r+b") as f:
            f.write(boot)
        _copy_into(part_img, image, part.start_lba * SECTOR)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _traced_boot_sector(trace, device):
    """The 512 bytes extlinux wrote (or tried to write) at offset 0 of the
    device, from strace's log; None when it never got there."""
    def unhex(s):                       # strace -xx writes every byte as \xHH
        return bytes.fromhex(s.replace("\\x", ""))
    fds = set()
    sector = None
    with open(trace) as f:
        for line in f:
            m = re.match(r'openat\(\w+, "((?:\\x[0-9a-f]{2})*)", [^)]*\) = (\d+)', line)
            if m and unhex(m.group(1)) == device.encode():
                fds.add(int(m.group(2)))
                continue
            m = re.match(r'pwrite64\((\d+), "((?:\\x[0-9a-f]{2})*)", 512, 0\)', line)
            if m and int(m.group(1)) in fds:
                sector = unhex(m.group(2))
    return sector if sector is not None and len(sector) == 512 else None


def _copy_into(src_path, image, offset):
    """Copies a file into the image at offset, leaving holes for zeros."""
    with open(src_path, "rb") as src, open(image, "r+b") as dst:
        dst.seek(offset)
        while True:
            chunk = src.read(1 << 20)
            if not chunk:
                break
            if chunk.count(0) == len(chunk):
                dst.seek(len(chunk), os.SEEK_CUR)
            else:
                dst.write(chunk)


class RealDisk:
    """The real-code disk image and its partitions by tag.

    path: the image (boot manager not yet installed; the MBR holds sfdisk's
      table and no code). parts: tag -> bootdisk.Partition with .size in
      bytes. systems: tags whose system is on the disk (l6 only with root).
    skipped: tag -> why its system is missing.
    """

    def __init__(self, path, parts, systems, skipped):
        self.path, self.parts, self.systems, self.skipped = path, parts, systems, skipped

    def copy(self, dst):
        bd.copy_image(self.path, dst)
        return dst


def make_real_disk(directory):
    _need("sfdisk", "mkfs.fat", "mcopy", "syslinux")
    kernel_path = kernel()
    path = os.path.join(directory, "real.img")
    bd.make_image(path, CYLINDERS, LAYOUT)
    _, found, _ = bd.walk_tables(path)
    sizes = _partition_sizes(path)
    parts = {}
    for tag, p in zip(TAGS, found):
        p.tag = tag
        p.size = sizes[p.start_lba]
        parts[tag] = p
    _make_fat(path, parts["p1"], 16, "FATPRIM")
    _syslinux(path, parts["p1"], WORDS["p1"], kernel_path)
    _make_fat(path, parts["p2"], 12, "NOSYSTEM")
    _make_fat(path, parts["l5"], 16, "FATLOG")
    _syslinux(path, parts["l5"], WORDS["l5"], kernel_path)
    bd.stamp_probe(path, parts["l7"].start_lba, PROBE_TAG)
    systems, skipped = ["p1", "p2", "l5"], {}
    try:
        if os.geteuid() != 0:
            raise Unavailable("extlinux needs root to mount its ext2 file system")
        _need("mkfs.ext2", "extlinux", "mount", "umount", "findmnt", "strace")
        _extlinux(path, parts["l6"], WORDS["l6"], kernel_path)
        systems.append("l6")
    except Unavailable as e:
        skipped["l6"] = str(e)
    return RealDisk(path, parts, systems, skipped)


def _partition_sizes(path):
    """start LBA -> size in bytes of every data partition (sfdisk's dump)."""
    sizes = {}
    for line in run(["sfdisk", "-d", path]).splitlines():
        if ": start=" not in line:
            continue
        fields = dict(f.strip().split("=", 1) for f in line.split(":", 1)[1].split(",")
                      if "=" in f)
        sizes[int(fields["start"])] = int(fields["size"]) * SECTOR
    return sizes


# -- boot code on the disk ----------------------------------------------------------

NAMES = {"p1": "syslinux, FAT16 primary", "p2": "FAT12 without a system",
         "l5": "syslinux, FAT16 logical", "l6": "extlinux, ext2 logical",
         "l7": "probe, logical"}


def install_menu(L, path, disk, seconds=30, default=0, modify=0):
    """The boot manager on the image at path (a copy of disk.path), its
    menu one entry per partition in TAGS order. Returns the loader image."""
    entries = [bd.MenuEntry.of(disk.parts[t], NAMES[t]) for t in TAGS]
    loader = bd.configure_loader(L, bd.boot_image("loader.bin"), entries,
                                 timeout_ticks=seconds * 18 + 17, default=default,
                                 modify=modify)
    bd.install(L, path, loader)
    return loader


def install_first_stage_only(L, path):
    """The boot manager with its loader switched off: the first stage boots
    the active primary (p1) as a standard master boot record does."""
    loader = bd.configure_loader(L, bd.boot_image("loader.bin"),
                                 [bd.MenuEntry.of(_any_part(path), "x")], timeout_ticks=17)
    bd.install(L, path, loader, enable=0)


def _any_part(path):
    return bd.walk_tables(path)[1][0]


def install_altmbr(path, number):
    """syslinux's altmbr.bin as the master boot record, booting partition
    number (1-4 primary, 5 on logical) whatever the active flags say: its
    code goes into bytes 0-439, the number into byte 439."""
    with open(ALTMBR, "rb") as f:
        code = f.read()
    if len(code) != 439:
        raise RuntimeError("%s is %d bytes, not 439" % (ALTMBR, len(code)))
    bd.write_at(path, 0, code + bytes([number]))


def watched_sectors(path):
    """Every sector boot code could write: track 0 up to the first partition
    (boot manager and its loader included), each partition sector of the
    chain and the first sector of each partition."""
    tables, parts, _ = bd.walk_tables(path)
    lbas = set(range(6)) | {lba for lba, _ in tables} | {p.start_lba for p in parts}
    return bd.sector_bytes(path, sorted(lbas))


def changed_sectors(before, after):
    return sorted(lba for lba in before if before[lba] != after[lba])


def with_flags(sector, slot):
    """The partition sector as the start-id mode writes it: the chosen slot
    active, the three others not, every other byte as it was."""
    s = bytearray(sector)
    for i in range(4):
        s[0x1BE + 16 * i] = 0x80 if i == slot else 0
    return bytes(s)


def keys_for(method, index):
    """The keys that boot menu entry index by method ("digit", "arrows",
    "timeout") from the menu as it comes up, entry 0 selected. Arrows reach
    the lower half by Down, the upper half by Up around the top."""
    last = len(TAGS) - 1
    if method == "digit":
        return [str(index)]
    if method == "arrows":
        if index <= last // 2:
            return ["down"] * index + ["ret"]
        return ["up"] * (last + 1 - index) + ["ret"]
    return []


def menu_for(method, index):
    """install_menu's seconds and default for booting entry index by method:
    the timeout cases count 0 seconds down to that entry."""
    if method == "timeout":
        return {"seconds": 0, "default": index}
    return {"seconds": 30, "default": 0}


class Fixture:
    """One real-code disk per test module: setUpModule calls make(),
    tearDownModule close(). Skips the module where the disk cannot be made."""

    def __init__(self):
        self.work = None
        self.disk = None

    def make(self):
        import unittest
        self.work = tempfile.mkdtemp(prefix="qm-real-")
        try:
            self.disk = make_real_disk(self.work)
        except Unavailable as e:
            self.close()
            raise unittest.SkipTest(str(e))
        except BaseException:
            self.close()
            raise
        return self.disk

    def close(self):
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
