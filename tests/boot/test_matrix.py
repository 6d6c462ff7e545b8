"""Every menu entry of random sfdisk layouts boots whatever geometry the BIOS
reports.

Each seed draws a disk (100 MiB to 2 TiB, sparse), 1 MiB or 63-sector
alignment, a table made for 255 heads (sfdisk's) or for 16 (its CHS values
rewritten as an older tool writes them), one to three primaries and an
extended partition of type 05h or 0Fh with one to six logical drives, their
starts drawn around cylinders 0, 1023 and 1024 of every common head count.
`quillmark-setup --install` puts every bootable partition into the menu;
then SeaBIOS in QEMU boots each entry by its digit, in one run per BIOS
geometry (QEMU's own guess, 16, 32, 64, 128 and 255 heads, and the guess
spelt out where it is not one of those), with a reset between boots. The
partition probe reports what it was handed: DL, DS:SI on the entry's copy,
the entry with its absolute start; the disk is compared sector by sector
after every boot (only the start-id write-back may change a partition
sector, and only its boot flags). The same runs boot the first stage with
the loader switched off, and syslinux's altmbr.bin boots every partition as
the peer check: what it reaches, we must reach.

On a BIOS without the extensions (the pre-boot hook floppy) the boot code
reads by the CHS values stored in the tables, call for call, under the
geometry the table was made for: what lies within cylinder 1023 boots, an
entry beyond ends in the load error with nothing read past CHS and nothing
written.

The seeds are printed. QM_MATRIX_SEEDS=N runs N random seeds instead of
the fixed set, QM_MATRIX_SEEDS=@S1,S2,... the seeds given; so does
`python3 test_matrix.py --seeds N | --seed S,...`.
"""

import json
import math
import os
import random
import subprocess
import sys
import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

SETUP = os.environ.get("QM_SETUP", os.path.join(bd.SOURCE_DIR, "build", "quillmark-setup"))
ALTMBR = "/usr/lib/syslinux/mbr/altmbr.bin"

# Seeds of every size class (seed % 4): 146 MiB (05h); 725 MiB with a table
# for 16 heads (0Fh); 2.8 GiB aligned to 63 sectors with six logical drives;
# 197 GiB with logical drives and their partition sectors on cylinder 1023
# and beyond; 1.5 TiB aligned to 63 sectors.
FIXED_SEEDS = (4, 1, 5, 7, 23)

MIB = 2048                              # sectors
HEADS = (16, 32, 64, 128, 255)
SIZE_CLASSES = ((100, 500), (500, 8000), (8040, 65536), (65536, 2 * 1024 * 1024))
DATA_TYPES = (0x83, 0x06, 0x07, 0x0B, 0x0C, 0x0E)
EXTENDED = (0x05, 0x0F, 0x85)
LOAD_OS = "Error loading operating system"
NO_OS = "No operating system"

L = None


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    if not os.path.exists(SETUP):
        raise unittest.SkipTest("quillmark-setup not built: " + SETUP)
    L = bd.Layout()


def matrix_seeds():
    value = os.environ.get("QM_MATRIX_SEEDS", "").strip()
    if not value:
        return list(FIXED_SEEDS)
    if value.startswith("@"):
        return [int(s) for s in value[1:].split(",") if s]
    return [random.SystemRandom().randrange(1, 2**31) for _ in range(int(value))]


# -- the layouts --------------------------------------------------------------

class Layout:
    """What a seed draws: the disk's size in sectors, the alignment, the
    heads the table is made for, the sfdisk script and whether the menu
    rewrites the boot flags (start-id)."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.seed = seed
        lo, hi = SIZE_CLASSES[seed % len(SIZE_CLASSES)]
        mib = int(math.exp(rng.uniform(math.log(lo), math.log(hi))))
        self.sectors = min(mib * MIB, 2**32)
        self.align = rng.choice((MIB, 63))
        self.table_heads = 16 if rng.random() < 0.3 else 255
        self.start_id = rng.random() < 0.5
        primaries = rng.randint(1, 3)
        logicals = rng.randint(1, 6)
        ext_type = rng.choice((0x05, 0x0F))
        order = ["p"] * primaries + ["e"]
        rng.shuffle(order)
        units = []
        for kind in order:
            units += ["e"] + ["l"] * logicals if kind == "e" else ["p"]

        # Starts: most next to a cylinder boundary that matters to some
        # BIOS (0, 1023, 1024 under each head count), some anywhere.
        anchors = [0] + [c * h * 63 for h in HEADS for c in (1023, 1024)]
        anchors = [a for a in anchors if a < self.sectors * 0.9]
        targets = []
        for _ in units:
            if rng.random() < 0.75:
                jitter = rng.choice((-1, 1)) * rng.choice((0, 1, 62, 63, 64, 2048, 16065))
                targets.append(max(0, rng.choice(anchors) + jitter))
            else:
                targets.append(rng.randrange(self.sectors))
        targets.sort()
        unit = 4 * MIB                  # room each unit needs at least
        starts, cur = [], self.align
        for i, t in enumerate(targets):
            room = self.sectors - (len(units) - i) * unit
            start = -(-min(max(t, cur), room) // self.align) * self.align
            starts.append(start)
            cur = start + unit
        starts.append(self.sectors)

        lines = []
        active = rng.randrange(primaries)
        p = 0
        ext_end = None
        for i, kind in enumerate(units):
            start, nxt = starts[i], starts[i + 1]
            if kind == "p":
                size = rng.randint(MIB, nxt - start)
                lines.append("start=%d, size=%d, type=%x%s" % (
                    start, size, rng.choice(DATA_TYPES), ", bootable" if p == active else ""))
                p += 1
            elif kind == "e":
                end = starts[i + 1 + logicals]
                ext_end = rng.randint(starts[i + logicals] + unit, end)
                lines.append("start=%d, size=%d, type=%x" % (start, ext_end - start, ext_type))
            else:
                # The partition begins one alignment step after its
                # partition sector's place (sfdisk puts that sector there
                # or just before the partition).
                first = start + self.align
                last = min(nxt, ext_end) - 1
                size = rng.randint(MIB // 2, last - first + 1)
                lines.append("start=%d, size=%d, type=%x" % (first, size, rng.choice(DATA_TYPES)))
        self.script = "label: dos\n" + "\n".join(lines) + "\n"

    def describe(self):
        return "seed %d: %d MiB, alignment %d, table for %d heads, start-id %s" % (
            self.seed, self.sectors // MIB, self.align, self.table_heads,
            "yes" if self.start_id else "no")

    def chs_limit(self):
        """The first sector CHS cannot name under the table's geometry."""
        return 1024 * self.table_heads * 63


def put_chs(entry, at, lba, heads):
    cyl, rest = divmod(lba, heads * 63)
    head, sector = divmod(rest, 63)
    if cyl > 1023:
        cyl, head, sector = 1023, heads - 1, 62
    entry[at:at + 3] = bytes([head, (sector + 1) | (cyl >> 2 & 0xC0), cyl & 0xFF])


def rewrite_chs(path, heads):
    """Every CHS value of every table for `heads` heads and 63 sectors, as
    a partitioning tool of a BIOS with that geometry writes them."""
    tables, _, _ = bd.walk_tables(path)
    ext_base = None
    for lba, _ in tables:
        sec = bytearray(bd.read_sector(path, lba))
        for slot in range(4):
            at = bd.TABLE + bd.ENTRY * slot
            e = sec[at:at + bd.ENTRY]
            if e[4] == 0:
                continue
            rel, count = bd.le32(e[8:]), bd.le32(e[12:])
            if lba == 0:
                start = rel
                if e[4] in EXTENDED:
                    ext_base = rel
            else:
                start = (ext_base if e[4] in EXTENDED else lba) + rel
            put_chs(sec, at + 1, start, heads)
            put_chs(sec, at + 5, start + count - 1, heads)
        bd.write_sector(path, lba, bytes(sec))


def make_disk(path, layout):
    """The layout's image with a probe in every data partition's first
    sector, tagged pNNN by its partition number. Returns the partitions as
    the tables give them, by start sector."""
    with open(path, "wb") as f:
        f.truncate(layout.sectors * bd.SECTOR)
    bd.run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", path],
           stdin=layout.script.encode())
    if layout.table_heads != 255:
        rewrite_chs(path, layout.table_heads)
    parts = partitions(path)
    probe = bd.probe_image("partition_probe")
    for p in parts.values():
        bd.stamp_probe(path, p.start_lba, p.tag, probe)
    return parts


def partitions(path):
    """The data partitions of the image as they stand, by start sector,
    tagged by partition number (primaries 1-4 by slot, logical drives
    from 5 in chain order)."""
    _, parts, _ = bd.walk_tables(path)
    number = 4
    for p in parts:
        if p.logical:
            number += 1
            p.number = number
        else:
            p.number = p.slot + 1
        p.tag = "p%03d" % p.number
    return {p.start_lba: p for p in parts}


def install(path, layout):
    """Every bootable partition SETUP lists goes into the menu, in the
    order of their numbers. Returns the menu's partition numbers and the
    loader image as installed."""
    listing = subprocess.run([SETUP, "--list", "--json", path], capture_output=True,
                             timeout=60)
    if listing.returncode != 0:
        raise AssertionError("--list: " + listing.stderr.decode())
    numbers = sorted(e["partition"] for s in json.loads(listing.stdout)["disks"][0]
                     ["partition_sectors"] for e in s["entries"]
                     if e["bootable"] and e["partition"] is not None)[:10]
    menu = "timeout 30\nstart-id %s\n" % ("yes" if layout.start_id else "no")
    menu += "".join("entry 0:%d Partition %d\n" % (n, n) for n in numbers)
    done = subprocess.run([SETUP, "--install", "-", path], input=menu.encode(),
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("--install failed for %s:\n%s%s" % (
            layout.describe(), menu, done.stderr.decode()))
    return numbers, qh.read_image(path, bd.SECTOR, 4 * bd.SECTOR)


def qemu_guess(path, sectors):
    """The heads and sectors QEMU takes from a table's partition ends
    (the first entry ending beyond head 0 whose geometry leaves 1 to 16383
    cylinders), or None."""
    for e in bd.entries_of(bd.read_sector(path, 0)):
        if bd.le32(e[12:]) and e[5]:
            heads, secs = e[5] + 1, e[6] & 0x3F
            if secs and 1 <= sectors // (heads * secs) <= 16383:
                return heads, secs
    return None


def geometry(sectors, heads, secs=63):
    """The BIOS geometry (cylinders, heads, sectors) of that shape for a
    disk of `sectors`, its cylinders rounded up, at most 1024."""
    return min(1024, max(1, -(-sectors // (heads * secs)))), heads, secs


def bios_geometries(path, layout):
    """(name, qh.Disk geometry) of the BIOS geometries to boot under."""
    result = [("QEMU's guess", "bios")] + [("%d heads" % h, geometry(layout.sectors, h))
                                           for h in HEADS]
    guess = qemu_guess(path, layout.sectors)
    if guess and guess[0] <= 16 and guess not in [(h, 63) for h in HEADS]:
        # Up to 16 heads QEMU gives the BIOS what it guessed as it is.
        result.append(("%d/%d guessed" % guess, geometry(layout.sectors, *guess)))
    return result


# -- what each boot must show -------------------------------------------------

def stored_chs(path):
    """(CX, DH) of every place the tables name by CHS: each entry's start,
    the master boot record and the loader's first sector."""
    tables, _, _ = bd.walk_tables(path)
    places = {(0x0001, 0), (0x0002, 0)}
    for lba, _ in tables:
        for e in bd.entries_of(bd.read_sector(path, lba)):
            if e[4]:
                places.add((e[2] | e[3] << 8, e[1]))
    return places


def wait_boot(m, seen, what):
    """The probe's report of this boot; a failure names the boot and shows
    the screen (the boot code's message, or whatever the sector it read
    instead printed)."""
    try:
        return qh.wait_probe(m, 30, start=seen)
    except qh.QemuError as e:
        screen = m.screen()
        shown = ("the menu says %r" % bt.status_text(screen).strip() if bt.menu_shown(screen)
                 else "screen:\n" + "\n".join(l.rstrip() for l in screen.rows() if l.strip()))
        raise AssertionError("%s: did not boot (%s); %s" % (what, str(e)[:60], shown))


class Run:
    """One QEMU machine over one image, booting one thing after another
    with a reset in between (the machine starts at the first boot, so the
    disk may be changed before each); checks what each boot wrote."""

    def __init__(self, path, layout, what, **machine):
        self.path, self.layout, self.what = path, layout, what
        self.options = machine
        self.machine = None

    def context(self, text):
        return "%s, %s: %s" % (self.layout.describe(), self.what, text)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.machine:
            self.machine.close()

    def begin(self):
        """Starts or resets the machine; the E9h offset from which this
        boot's output counts and the disk before it."""
        before = bt.watched_sectors([self.path])[self.path]
        if self.machine is None:
            self.machine = qh.Machine(debug_exit=False, time_limit=300, resets=True,
                                      **self.options)
            self.machine.start()
            return 0, before
        seen = len(self.machine.e9())
        self.machine.reset()
        return seen, before

    def changed(self, before):
        after = bt.watched_sectors([self.path])[self.path]
        return {lba for lba in before if before[lba] != after[lba]}, after


def boot_entries(test, run, loader, numbers, expect_boot, calls_check=None):
    """Each menu entry by its digit: it boots (the probe's report, the
    hand-over state, only the start-id write) or, where expect_boot says
    not, shows the load error and changes nothing."""
    for index, number in enumerate(numbers):
        parts = {p.number: p for p in partitions(run.path).values()}
        part = parts[number]
        what = run.context("entry %d (partition %d at %d, its table at %d)" % (
            index, number, part.start_lba, part.table_lba))
        seen, before = run.begin()
        m = run.machine
        m.wait_screen(bt.menu_drawn(L, loader), 30)
        m.send_key(str(index))
        if expect_boot(part):
            rep = wait_boot(m, seen, what)
            try:
                bt.assert_hand_over(test, rep, part)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (what, e))
            changed, after = run.changed(before)
            if run.layout.start_id:
                test.assertLessEqual(changed, {part.table_lba}, what)
                test.assertEqual(after[part.table_lba],
                                 bt.written_as(before[part.table_lba], part.slot), what)
            else:
                test.assertEqual(changed, set(), what + ": written without start-id")
        else:
            try:
                m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 20)
            except qh.QemuError as e:
                raise AssertionError("%s: no load error: %s" % (what, e))
            test.assertNotIn("QMPROBE", m.e9()[seen:], what)
            test.assertEqual(run.changed(before)[0], set(), what + ": written")
        if calls_check:
            calls_check(what, bt.calls_in(m.e9()[seen:]))


def boot_first_stage(test, run, number, expect_boot):
    """The loader switched off and partition `number` (a primary) the
    only active one: the first stage boots it like a standard master boot
    record, and writes nothing. Where expect_boot says it cannot (its start
    beyond what CHS names, on a BIOS without the extensions) the first
    stage reads what its start CHS names, as such a boot record does: the
    sector at the cylinder 1023 those hold, which is no partition's boot
    sector but another's at most."""
    mbr = bytearray(bd.read_sector(run.path, 0))
    mbr[L.BsLoaderEnable] = 0
    for i in range(4):
        mbr[bd.TABLE + bd.ENTRY * i] = 0x80 if i == number - 1 else 0
    bd.write_sector(run.path, 0, bytes(mbr))
    parts = partitions(run.path)
    part = {p.number: p for p in parts.values()}[number]
    what = run.context("first stage, active partition %d at %d" % (number, part.start_lba))
    seen, before = run.begin()
    m = run.machine
    if expect_boot(part):
        rep = wait_boot(m, seen, what)
        try:
            bt.assert_hand_over(test, rep, part)
        except AssertionError as e:
            raise AssertionError("%s: %s" % (what, e))
    else:
        # The screen of the boot before can still be there for a moment.
        m.wait_e9(r"Q13 ", 20, start=seen)
        named = chs_lba(part.entry[1:4], run.layout.table_heads)

        def ended(s):
            return not bt.menu_shown(s) and (s.find(LOAD_OS) or s.find(NO_OS)) is not None
        try:
            m.wait_screen(lambda s: ended(s) or "QMPROBE" in m.e9()[seen:], 20)
        except qh.QemuError as e:
            raise AssertionError("%s: neither an error nor a boot: %s" % (what, e))
        if "QMPROBE" in m.e9()[seen:]:
            rep = wait_boot(m, seen, what)
            test.assertIn(named, parts, what + ": booted " + rep["tag"])
            test.assertEqual(rep["tag"], parts[named].tag, what)
    test.assertEqual(run.changed(before)[0], set(), what + ": written")
    return what, bt.calls_in(m.e9()[seen:])


def chs_lba(chs, heads):
    """The sector stored CHS bytes (head, sector byte, cylinder byte) name
    under `heads` heads and 63 sectors."""
    head, sector, cylinder = chs[0], chs[1] & 0x3F, chs[2] | (chs[1] & 0xC0) << 2
    return (cylinder * heads + head) * 63 + sector - 1


def boot_altmbr(test, run, numbers):
    """syslinux's altmbr.bin in sector 1 (the table kept) boots each
    partition by the number in its last code byte."""
    with open(ALTMBR, "rb") as f:
        code = f.read()
    installed = bd.read_sector(run.path, 0)
    for number in numbers:
        bd.write_at(run.path, 0, code + bytes([number]))
        part = {p.number: p for p in partitions(run.path).values()}[number]
        what = run.context("altmbr.bin, partition %d at %d" % (number, part.start_lba))
        seen, before = run.begin()
        rep = wait_boot(run.machine, seen, what + " (the peer)")
        test.assertEqual((rep["tag"], rep["dx"] & 0xFF), (part.tag, 0x80), what)
        test.assertEqual(run.changed(before)[0], set(), what + ": written")
    bd.write_sector(run.path, 0, installed)


class Matrix(bt.BootTestCase):

    @classmethod
    def setUpClass(cls):
        cls.seeds = matrix_seeds()
        print("\nboot matrix seeds: %s (QM_MATRIX_SEEDS=@%s repeats them)"
              % (" ".join(map(str, cls.seeds)), ",".join(map(str, cls.seeds))), flush=True)

    def prepared(self, seed, name):
        """A fresh image of the seed's layout with the boot manager
        installed: (layout, path, menu numbers, loader)."""
        layout = Layout(seed)
        path = os.path.join(self.case_dir("%d-%s" % (seed, name.replace(" ", "_")
                                                     .replace("/", "_").replace("'", ""))),
                            "disk.img")
        make_disk(path, layout)
        numbers, loader = install(path, layout)
        return layout, path, numbers, loader

    def test_every_entry_under_every_geometry(self):
        """With the extensions: every entry, the first stage and the peer
        boot under each BIOS geometry."""
        cases = []
        for seed in self.seeds:
            d = self.case_dir("probe-%d" % seed)
            layout = Layout(seed)
            make_disk(os.path.join(d, "disk.img"), layout)
            for i, (name, props) in enumerate(bios_geometries(os.path.join(d, "disk.img"),
                                                             layout)):
                cases.append(("seed %d, %s" % (seed, name), seed, name, props, i))

        def run_case(case):
            _, seed, name, props, i = case
            layout, path, numbers, loader = self.prepared(seed, name)
            primaries = [n for n in numbers if n <= 4]
            with Run(path, layout, "BIOS with extensions, " + name,
                     disks=[qh.Disk(path, geometry=props)]) as run:
                # The peer first: what it boots is there to be booted.
                if os.path.exists(ALTMBR):
                    boot_altmbr(self, run, numbers)
                boot_entries(self, run, loader, numbers, lambda part: True)
                boot_first_stage(self, run, primaries[i % len(primaries)], lambda part: True)
        self.run_cases(run_case, cases)

    def test_without_extensions(self):
        """A BIOS without the extensions, the table's own geometry: reads
        by the stored CHS only; what lies beyond cylinder 1023 ends in the
        load error with nothing written; every primary through the first
        stage the same way."""
        def run_case(seed):
            layout, path, numbers, loader = self.prepared(seed, "noext")
            limit = layout.chs_limit()
            places = stored_chs(path)

            def reachable(part):
                return part.table_lba < limit and part.start_lba < limit

            def by_stored_chs(what, calls):
                for c in calls:
                    self.assertNotIn(c[0], (0x42, 0x43), what + ": a packet call")
                    if c[0] in (0x02, 0x03):
                        self.assertIn((c[2], c[4]), places,
                                      "%s: %02Xh at CX=%04X DH=%02X, a CHS no table stores"
                                      % (what, c[0], c[2], c[4]))
            floppy = bt.hook_floppy(os.path.join(os.path.dirname(path), "hook.flp"), log=True,
                                    no_extensions=True)
            props = geometry(layout.sectors, layout.table_heads)
            with Run(path, layout, "BIOS without extensions, %d heads" % layout.table_heads,
                     disks=[qh.Disk(path, geometry=props)], floppy=floppy, boot="ac") as run:
                boot_entries(self, run, loader, numbers, reachable, by_stored_chs)
                for number in (n for n in numbers if n <= 4):
                    by_stored_chs(*boot_first_stage(self, run, number, reachable))
        self.run_cases(run_case, self.seeds)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] in ("--seeds", "--seed"):
        os.environ["QM_MATRIX_SEEDS"] = args[1] if args[0] == "--seeds" else "@" + args[1]
        del sys.argv[1:]
    elif args:
        sys.exit("usage: test_matrix.py [--seeds N | --seed S,...]")
    unittest.main()


if __name__ == "__main__":
    main()
