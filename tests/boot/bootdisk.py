"""Disk images for the boot tests: made with sfdisk, probes stamped into
partition boot sectors, the boot manager's fields filled in from the
offsets in boot/layout.h (parsed by scripts/qmdisk.py, so the tests and
the images cannot drift apart), and helpers to read partition tables back.
"""

import os
import re
import shutil
import subprocess

import qemu_harness as qh
import qmdisk

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
LAYOUT_H = os.environ.get("QM_LAYOUT", os.path.join(SOURCE_DIR, "boot", "layout.h"))
BOOT_DIR = os.environ.get("QM_BOOT_DIR", os.path.join(SOURCE_DIR, "build", "boot"))
PROBE_DIR = os.environ.get("QM_PROBE_DIR", os.path.join(SOURCE_DIR, "build", "tests", "boot"))

SECTOR = 512
CYL_SECTORS = qh.HEADS * qh.SECTORS


# -- the layout constants ------------------------------------------------------

def parse_layout(path=LAYOUT_H):
    return qmdisk.parse_layout(path)


class Layout(qmdisk.Layout):
    def __init__(self, path=LAYOUT_H):
        super().__init__(path)


LAYOUT = Layout()
TABLE = LAYOUT.BsPartitionTable
ENTRY = LAYOUT.PeSize


def checksum(loader):
    """LoaderChecksum: XOR of the first 1016 little-endian words."""
    s = 0
    for i in range(0, 2 * 1016, 2):
        s ^= loader[i] | loader[i + 1] << 8
    return s


# -- files ---------------------------------------------------------------------

def boot_image(name):
    path = os.path.join(BOOT_DIR, name)
    with open(path, "rb") as f:
        return f.read()


def probe_image(name):
    with open(os.path.join(PROBE_DIR, name + ".bin"), "rb") as f:
        return f.read()


def run(cmd, stdin=None):
    r = subprocess.run(cmd, input=stdin, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))


def make_image(path, cylinders, script):
    """A sparse image of whole 255/63 cylinders, partitioned by sfdisk."""
    with open(path, "wb") as f:
        f.truncate(cylinders * CYL_SECTORS * SECTOR)
    run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", path],
        stdin=("label: dos\n" + script).encode())


def copy_image(src, dst):
    run(["cp", "--sparse=always", src, dst])


def read_sector(path, lba):
    with open(path, "rb") as f:
        f.seek(lba * SECTOR)
        return f.read(SECTOR)


def write_at(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def write_sector(path, lba, data):
    assert len(data) == SECTOR
    write_at(path, lba * SECTOR, data)


def sector_bytes(path, lbas):
    return {lba: read_sector(path, lba) for lba in lbas}


# -- CHS -----------------------------------------------------------------------

def chs_of(lba):
    """(head, CL, CH) of a sector number in the 255/63 geometry."""
    cyl, rest = divmod(lba, CYL_SECTORS)
    head, sec = divmod(rest, qh.SECTORS)
    return head, (sec + 1) | ((cyl >> 2) & 0xC0), cyl & 0xFF


def lba_of(head, cl, ch):
    cyl = ch | (cl & 0xC0) << 2
    return (cyl * qh.HEADS + head) * qh.SECTORS + (cl & 0x3F) - 1


# -- partition tables ----------------------------------------------------------

class Partition:
    """One data partition as a boot menu entry sees it: the partition
    sector holding its entry (drive, LBA, CHS of that sector as the tables
    give it) and its slot there."""

    def __init__(self, drive, table_lba, table_chs, slot, entry, start_lba):
        self.drive = drive
        self.table_lba = table_lba
        self.table_chs = table_chs      # (head, CL, CH) of the partition sector
        self.slot = slot
        self.entry = entry              # its 16 table bytes
        self.start_lba = start_lba
        self.tag = None
        self.chain_position = None      # of its extended partition sector, 0 = the first

    @property
    def start_head(self):
        return self.entry[1]

    @property
    def logical(self):
        return self.table_lba != 0

    @property
    def handed_over(self):
        """The 16 bytes a boot manager hands over at DS:SI: the entry marked
        active, its starting sector counted from the start of the disk (for
        a logical partition the stored start counts from its partition
        sector)."""
        return (b"\x80" + self.entry[1:8] + self.start_lba.to_bytes(4, "little") +
                self.entry[12:])


def entries_of(sector):
    return [sector[TABLE + ENTRY * i:TABLE + ENTRY * (i + 1)] for i in range(4)]


def le32(b):
    return int.from_bytes(b[:4], "little")


def walk_tables(path, drive=0x80):
    """(table sectors, data partitions, every CHS pointer in the tables).

    table sectors: list of (lba, (head, CL, CH)) for the MBR and each
    extended partition sector. pointers: list of ((head, CL, CH), lba that
    the tables' LBA fields give for it)."""
    mbr = read_sector(path, 0)
    tables = [(0, (0, 1, 0))]
    parts, pointers = [], []
    ext_base = None
    for slot, e in enumerate(entries_of(mbr)):
        if e[4] == 0:
            continue
        pointers.append(((e[1], e[2], e[3]), le32(e[8:])))
        if e[4] in (0x05, 0x0F, 0x85):
            ext_base = le32(e[8:])
            link = (ext_base, (e[1], e[2], e[3]))
        else:
            parts.append(Partition(drive, 0, (0, 1, 0), slot, e, le32(e[8:])))
    while ext_base is not None and link is not None:
        lba, chs = link
        tables.append(link)
        sec = read_sector(path, lba)
        link = None
        for slot, e in enumerate(entries_of(sec)):
            if e[4] == 0:
                continue
            if e[4] in (0x05, 0x0F, 0x85):
                target = ext_base + le32(e[8:])
                link = (target, (e[1], e[2], e[3]))
            else:
                target = lba + le32(e[8:])
                parts.append(Partition(drive, lba, chs, slot, e, target))
                parts[-1].chain_position = len(tables) - 2
            pointers.append(((e[1], e[2], e[3]), target))
    return tables, parts, pointers


# -- the two standard disks -------------------------------------------------------

# Drive 80h: two primaries, an extended partition with two logical drives.
DISK80 = ("start=2048, size=40960, type=83, bootable\n"
          "size=40960, type=6\n"
          "type=5\n"
          "size=20480, type=83\n"
          "size=20480, type=7\n")
DISK80_CYLINDERS = 16
# Drive 81h: one primary and one logical drive.
DISK81 = ("start=2048, size=32768, type=c\n"
          "type=5\n"
          "size=20480, type=83\n")
DISK81_CYLINDERS = 8


# A disk of 40 GiB, five times what CHS can reach (cylinder 1023 ends at
# 8 GiB with 255 heads and 63 sectors): a primary below 8 GiB, the active
# one at 10 GiB, and an extended partition at 12 GiB (type ext_type) with
# three logical drives (the third one's link shows that links count from the
# start of the extended partition). Sparse: the image takes a few KB.
LARGE_CYLINDERS = 5222


def large_disk(ext_type):
    return ("start=2048, size=1048576, type=83\n"
            "start=20971520, size=1048576, type=83, bootable\n"
            "start=25165824, size=4194304, type=%x\n"
            "start=25167872, size=1048576, type=83\n"
            "start=26218496, size=1048576, type=7\n"
            "start=27269120, size=1048576, type=c\n" % ext_type)


def make_standard_disks(directory):
    """Makes disk80.img and disk81.img with a tagged partition probe in the
    first sector of every data partition. Returns (path80, path81, parts),
    parts a dict tag -> Partition, tags "80p1", "80p2", "80l5", "80l6",
    "81p1", "81l5" (drive, primary or logical, partition number)."""
    return make_disks(directory, ((DISK80, DISK80_CYLINDERS), (DISK81, DISK81_CYLINDERS)))


def make_large_disks(directory, ext_types=(0x05, 0x0F)):
    """Two 40 GiB disks (large_disk) with the extended types given, probes
    stamped as by make_standard_disks: tags "80p1", "80p2", "80l5", "80l6",
    "80l7", "81p1", "81p2", "81l5", "81l6", "81l7"."""
    return make_disks(directory, [(large_disk(t), LARGE_CYLINDERS) for t in ext_types])


def make_disks(directory, disks):
    """disk80.img and disk81.img made from (sfdisk script, cylinders) each."""
    probe = probe_image("partition_probe")
    result = {}
    paths = []
    for drive, (script, cyls) in zip((0x80, 0x81), disks):
        path = os.path.join(directory, "disk%02x.img" % drive)
        make_image(path, cyls, script)
        _, parts, _ = walk_tables(path, drive)
        primary, logical = 0, 4
        for p in parts:
            if p.logical:
                logical += 1
                p.tag = "%02xl%d" % (drive, logical)
            else:
                primary = p.slot + 1
                p.tag = "%02xp%d" % (drive, primary)
            stamp_probe(path, p.start_lba, p.tag, probe)
            result[p.tag] = p
        paths.append(path)
    return paths[0], paths[1], result


def stamp_probe(path, lba, tag, probe=None):
    probe = bytearray(probe or probe_image("partition_probe"))
    probe[2:6] = tag.encode()
    write_sector(path, lba, bytes(probe))


def set_boot_flags(path, flags):
    """Writes the four boot flag bytes of the MBR (a deliberately broken
    table where a test asks for one)."""
    for i, f in enumerate(flags):
        write_at(path, TABLE + ENTRY * i + LAYOUT.PeBootFlag, bytes([f]))


# -- the boot manager, filled in as an install would ------------------------------

class MenuEntry:
    def __init__(self, name, drive, head, cl, ch, slot):
        self.name, self.drive, self.head, self.cl, self.ch, self.slot = \
            name, drive, head, cl, ch, slot

    @classmethod
    def of(cls, part, name=None):
        h, cl, ch = part.table_chs
        return cls(name or "System " + part.tag, part.drive, h, cl, ch, part.slot)


def display_line(L, index, name, default):
    line = bytearray(b" " + name.encode("latin-1").ljust(L.BmlNameSize)[:L.BmlNameSize] + b"< >\0")
    line[L.BmlMarker] = L.BmlDefaultMarker if default else L.BmlPlainMarker
    line[L.BmlDigit] = ord("0") + index
    assert len(line) == L.BmeLineSize
    return bytes(line)


def configure_loader(L, loader, entries, timeout_ticks, default=0, modify=0):
    """A copy of the loader image with this boot menu."""
    img = bytearray(loader)
    assert 1 <= len(entries) <= L.LdMaxEntries
    img[L.LdTimeoutTicks:L.LdTimeoutTicks + 2] = timeout_ticks.to_bytes(2, "little")
    img[L.LdLastEntry] = len(entries) - 1
    img[L.LdDefaultEntry] = default
    img[L.LdModifyStartId] = modify
    for i in range(L.LdMaxEntries):
        off = L.LdEntries + L.BmeSize * i
        if i < len(entries):
            e = entries[i]
            img[off:off + 5] = bytes([e.drive, e.head, e.cl, e.ch, e.slot])
            img[off + L.BmeLine:off + L.BmeSize] = display_line(L, i, e.name, i == default)
        else:
            img[off + L.BmeLine:off + L.BmeSize - 1] = b"\xB1" * L.BmlTextSize
            img[off + L.BmeSize - 1] = 0
    return bytes(img)


def put_boot_code(L, path, image):
    """Sector 1 becomes image with this disk's own identifier and table, as
    SETUP puts a master boot record's code back."""
    sec = bytearray(image)
    sec[L.BsDiskId:L.BsBootSignature] = read_sector(path, 0)[L.BsDiskId:L.BsBootSignature]
    write_sector(path, 0, bytes(sec))


def install(L, path, loader_image, enable=1, location=(0x80, 0, 2, 0),
            boot_sector=None, checksum_value=None, loader_path=None):
    """Puts the boot sector (with this disk's own disk id and partition
    table) into sector 1 and the loader where location says (on the disk
    at loader_path when that is not this one)."""
    bs = bytearray(boot_sector or boot_image("boot_sector.bin"))
    mbr = read_sector(path, 0)
    bs[L.BsDiskId:L.BsBootSignature] = mbr[L.BsDiskId:L.BsBootSignature]
    value = checksum(loader_image) if checksum_value is None else checksum_value
    bs[L.BsLoaderChecksum:L.BsLoaderChecksum + 2] = value.to_bytes(2, "little")
    bs[L.BsLoaderLocation:L.BsLoaderLocation + 4] = bytes(location)
    bs[L.BsLoaderEnable] = enable
    write_sector(path, 0, bytes(bs))
    write_at(loader_path or path, lba_of(*location[1:]) * SECTOR, loader_image)


def tool_available(name):
    return shutil.which(name) is not None
