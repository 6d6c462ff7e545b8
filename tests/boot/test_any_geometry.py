"""Boot code that reads by sector number wherever the BIOS has the INT 13h
extensions: every partition of an sfdisk table boots whatever geometry the
BIOS gives the disk (QEMU's own guess for a plain -drive, or one the table
was not made for), by the first stage and by every menu entry, without the
BIOS's geometry ever being asked for; and a partition sector that no longer
holds what the menu names is neither booted from nor written."""

import os
import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None
MIB = 2048                      # sectors


def setUpModule():
    global L
    bt.require_qemu(boot_images=True, hook=True)
    L = bd.Layout()


def logicals(ext_type, start_mib):
    return ("start=%dMiB, type=%x\n" % (start_mib, ext_type) +
            "size=100MiB, type=83\nsize=100MiB, type=7\ntype=83\n")


# (name, size in MiB, sfdisk script, the geometry QEMU gives the disk). The
# tables are sfdisk's, made for 255 heads; QEMU and SeaBIOS give a plain
# image of 1 GiB 64 heads and one of 3 GiB 128. The 9 GiB disk's first
# extended partition sector lies on cylinder 1023 with a valid CHS, the
# further ones beyond (named by their place in the chain).
DISKS = [
    ("1 GiB, QEMU's geometry", 1024,
     "start=1MiB, size=100MiB, type=83\nstart=300MiB, size=100MiB, type=83, bootable\n" +
     logicals(0x05, 500), "bios"),
    ("3 GiB, QEMU's geometry", 3072,
     "start=1MiB, size=100MiB, type=83\nstart=1500MiB, size=100MiB, type=83, bootable\n" +
     logicals(0x0F, 2000), "bios"),
    ("400 MiB, 16 heads", 400,
     "start=1MiB, size=50MiB, type=83\nstart=100MiB, size=50MiB, type=83, bootable\n"
     "start=200MiB, type=5\nsize=50MiB, type=83\nsize=50MiB, type=83\ntype=83\n",
     (812, 16, 63)),
    ("9 GiB, a partition sector on cylinder 1023", 9216,
     "start=1MiB, size=100MiB, type=83\nstart=200MiB, size=100MiB, type=83, bootable\n" +
     logicals(0x05, 8025), None),
]


def make_disk(directory, size_mib, script):
    """An sfdisk image of exactly size_mib with a tagged partition probe in
    every data partition; returns (path, parts in table order)."""
    path = os.path.join(directory, "disk80.img")
    with open(path, "wb") as f:
        f.truncate(size_mib * MIB * bd.SECTOR)
    bd.run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", path],
           stdin=("label: dos\n" + script).encode())
    _, parts, _ = bd.walk_tables(path)
    probe = bd.probe_image("partition_probe")
    for n, p in enumerate(parts):
        p.tag = "80n%d" % n
        bd.stamp_probe(path, p.start_lba, p.tag, probe)
    return path, parts


def entry_of(part):
    """The menu entry SETUP makes: the partition sector by the CHS its link
    stores where that CHS names it (255/63), else by its place in the chain."""
    if bd.lba_of(*part.table_chs) == part.table_lba:
        return bd.MenuEntry.of(part)
    return bd.MenuEntry("Chain " + part.tag, part.drive, 0, L.BmeChainMark,
                        part.chain_position, part.slot)


class AnyGeometry(bt.BootTestCase):

    def test_every_entry_boots(self):
        """Every partition by its digit (one QEMU run, a reset between
        boots), ModifyStartId 1: the hand-over state with the absolute start,
        exactly its partition sector written, every sector reached by number
        (41h, 42h, 43h only: no CHS transfer, no 08h)."""
        def run(case):
            name, size, script, geometry = case
            d = self.case_dir(name.split(",")[0].replace(" ", "_"))
            path, parts = make_disk(d, size, script)
            self.assertLessEqual(len(parts), L.LdMaxEntries)
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"),
                                         [entry_of(p) for p in parts], 30 * 18 + 17, modify=1)
            bd.install(L, path, loader)
            floppy = bt.hook_floppy(d + "/hook.flp", log=True)
            before = bt.watched_sectors([path])[path]
            disk = qh.Disk(path, geometry=geometry)
            with qh.Machine([disk], floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=120, resets=True) as m:
                for index, part in enumerate(parts):
                    if index:
                        m.reset()
                    m.wait_screen(bt.menu_drawn(L, loader), 15)
                    seen = len(m.e9())
                    m.send_key(str(index))
                    rep = qh.wait_probe(m, 20, start=seen)
                    bt.assert_hand_over(self, rep, part)
                    calls = bt.calls_in(m.e9()[seen:])
                    self.assertEqual({c[0] for c in calls}, {0x41, 0x42, 0x43}, part.tag)
                    after = bt.watched_sectors([path])[path]
                    changed = {lba for lba in before if before[lba] != after[lba]}
                    self.assertLessEqual(changed, {part.table_lba}, part.tag)
                    self.assertEqual(after[part.table_lba],
                                     bt.written_as(before[part.table_lba], part.slot), part.tag)
                    before = after
        self.run_cases(run, DISKS)

    def test_first_stage(self):
        """The loader switched off: the active primary boots by its start
        (41h, then one 42h read), like the standard boot code; without the
        extensions by its start CHS, one on cylinder 1023 too."""
        on1023 = ("9 GiB, active on cylinder 1023", 9216,
                  "start=1MiB, size=100MiB, type=83\n"
                  "start=8025MiB, size=100MiB, type=83, bootable\n", None)
        cases = [(disk[0] + ", " + image, disk, image, False) for disk in DISKS
                 for image in ("boot_sector.bin", "standard_mbr.bin")]
        cases += [(on1023[0] + ", " + image + ", no extensions", on1023, image, True)
                  for image in ("boot_sector.bin", "standard_mbr.bin")]

        def run(case):
            _, (name, size, script, geometry), image, noext = case
            d = self.case_dir(name.split(",")[0].replace(" ", "_") + image[:4] + "n" * noext)
            path, parts = make_disk(d, size, script)
            active = [p for p in parts if p.entry[0] == 0x80][0]
            if image == "boot_sector.bin":
                loader = bd.configure_loader(L, bd.boot_image("loader.bin"),
                                             [entry_of(parts[0])], 377)
                bd.install(L, path, loader, enable=0)
            else:
                bd.put_boot_code(L, path, bd.boot_image(image))
            floppy = bt.hook_floppy(d + "/hook.flp", log=True, no_extensions=noext)
            with qh.Machine([qh.Disk(path, geometry=geometry)], floppy=floppy, boot="ac",
                            time_limit=40) as m:
                rep = qh.wait_probe(m)
                calls = bt.disk_calls(m)
            bt.assert_hand_over(self, rep, active)
            if noext:
                head, cl, ch = active.entry[1:4]
                self.assertEqual(ch | (cl & 0xC0) << 2, 1023)
                self.assertEqual(calls[1:], [(0x02, 1, cl | ch << 8, 0x80, head, False)])
            else:
                self.assertEqual([c[0] for c in calls], [0x41, 0x42])
        self.run_cases(run, cases)


def names(chs, lba, heads, sectors):
    """Whether a CHS location (head, CL, CH) names sector lba in a geometry."""
    head, cl, ch = chs
    sector, cylinder = cl & 0x3F, ch | (cl & 0xC0) << 2
    return (head < heads and 1 <= sector <= sectors and
            (cylinder * heads + head) * sectors + sector - 1 == lba)


class WithoutExtensions(bt.BootTestCase):

    def test_chs_only_where_it_names_the_sectors(self):
        """A BIOS without the extensions: an entry boots by CHS where its
        partition sector's CHS and its partition's start CHS name those
        sectors in the BIOS's geometry (a start on cylinder 1023 too); every
        other one (a start stored as 1023/254/63, a table made for 255 heads
        under 16, a place in the chain, which is not even read) gets the
        load error with nothing written, where reading by its CHS would read
        some other sector."""
        cases = [
            ("9 GiB", DISKS[3][1], DISKS[3][2], (1024, 255, 63)),
            ("400 MiB, 255 heads", DISKS[2][1], DISKS[2][2], (51, 255, 63)),
            ("400 MiB, 16 heads", DISKS[2][1], DISKS[2][2], (812, 16, 63)),
        ]

        def run(case):
            name, size, script, geometry = case
            _, heads, sectors = geometry
            d = self.case_dir(name.replace(" ", "_").replace(",", ""))
            path, parts = make_disk(d, size, script)
            entries = [entry_of(p) for p in parts]
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), entries,
                                         30 * 18 + 17, modify=1)
            bd.install(L, path, loader)
            boots = [e.cl != L.BmeChainMark and names(p.table_chs, p.table_lba, heads, sectors)
                     and names(p.entry[1:4], p.start_lba, heads, sectors)
                     for p, e in zip(parts, entries)]
            if name == "9 GiB":     # the logical drive on cylinder 1023 among them
                self.assertIn(True, [b and p.entry[3] == 0xFF for p, b in zip(parts, boots)])
            self.assertEqual(any(boots), name != "400 MiB, 16 heads")
            floppy = bt.hook_floppy(d + "/hook.flp", log=True, no_extensions=True)
            before = bt.watched_sectors([path])[path]
            with qh.Machine([qh.Disk(path, geometry=geometry)], floppy=floppy, boot="ac",
                            debug_exit=False, time_limit=120, resets=True) as m:
                m.wait_screen(bt.menu_drawn(L, loader), 15)
                for index, (part, boot) in enumerate(zip(parts, boots)):
                    seen = len(m.e9())
                    m.send_key(str(index))
                    if not boot:
                        m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 10)
                        calls = bt.calls_in(m.e9()[seen:])
                        # A place in the chain has no CHS: not even read.
                        chain = entries[index].cl == L.BmeChainMark
                        self.assertFalse([c for c in calls if c[0] in (0x03, 0x42, 0x43) or
                                          (chain and c[0] == 0x02)], part.tag)
                        self.assertEqual(bt.watched_sectors([path])[path], before, part.tag)
                        m.send_key("spc")
                        bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED)
                        continue
                    rep = qh.wait_probe(m, 20, start=seen)
                    bt.assert_hand_over(self, rep, part)
                    calls = bt.calls_in(m.e9()[seen:])
                    self.assertFalse([c for c in calls if c[0] in (0x42, 0x43)], part.tag)
                    after = bt.watched_sectors([path])[path]
                    changed = {lba for lba in before if before[lba] != after[lba]}
                    self.assertLessEqual(changed, {part.table_lba}, part.tag)
                    self.assertEqual(after[part.table_lba],
                                     bt.written_as(before[part.table_lba], part.slot), part.tag)
                    before = after
                    m.reset()
                    m.wait_screen(bt.menu_drawn(L, loader), 15)
        self.run_cases(run, cases)


class MovedTable(bt.BootTestCase):

    def test_nothing_booted_nor_written(self):
        """A partition sector without 55 AA where the menu names one, or an
        unused slot: the load error, and no sector written (ModifyStartId 1),
        with the extensions and without."""
        def no_signature(p80, parts):
            bd.write_at(p80, parts["80l5"].table_lba * bd.SECTOR + 0x1FE, b"\0\0")
            return bd.MenuEntry.of(parts["80l5"])

        def unused_slot(p80, parts):
            return bd.MenuEntry("Slot 3", 0x80, 0, 1, 0, 3)

        cases = [(fn.__name__ + (", no extensions" if noext else ""), fn, noext)
                 for fn in (no_signature, unused_slot) for noext in (False, True)]

        def run(case):
            _, fn, noext = case
            d = self.case_dir(fn.__name__ + ("_noext" if noext else ""))
            p80, p81, parts = bd.make_standard_disks(d)
            entry = fn(p80, parts)
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), [entry],
                                         30 * 18 + 17, modify=1)
            bd.install(L, p80, loader)
            floppy = bt.hook_floppy(d + "/hook.flp", log=True, no_extensions=noext)
            before = bt.watched_sectors([p80, p81])
            with qh.Machine([p80, p81], floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=60) as m:
                m.wait_screen(bt.menu_drawn(L, loader), 15)
                m.send_key("0")
                m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 10)
                calls = bt.disk_calls(m)
                self.assertNotIn("QMPROBE", m.e9())
            self.assertFalse([c for c in calls if c[0] in (0x03, 0x43)], calls)
            self.assertEqual(bt.watched_sectors([p80, p81]), before)
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
