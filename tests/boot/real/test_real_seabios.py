"""The boot manager starts real third-party boot code under SeaBIOS:
syslinux on a FAT16 primary and on a FAT16 logical drive, extlinux on an
ext2 logical drive (each booting the Debian kernel with a word of its own
on the command line), mkfs.fat's boot sector of a FAT without a system,
and a probe in a logical drive that reports the hand-over."""

import os
import unittest

import realdisk as rd
import kernel_machine as km
import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None
DISK = None
FIXTURE = rd.Fixture()


def setUpModule():
    global L, DISK
    bt.require_qemu(boot_images=True)
    if not km.available():
        raise unittest.SkipTest(km.QEMU64 + " is not installed")
    L = bd.Layout()
    DISK = FIXTURE.make()


def tearDownModule():
    FIXTURE.close()


class RealBootCode(bt.BootTestCase):

    def boot(self, d, tag, method, modify=0):
        """Installs a menu on a copy of the disk, boots entry tag by method
        and returns (the copy's path, its watched sectors before, what
        started: the word on the kernel's command line, or the screen)."""
        index = rd.TAGS.index(tag)
        path = DISK.copy(os.path.join(d, "disk.img"))
        loader = rd.install_menu(L, path, DISK, modify=modify, **rd.menu_for(method, index))
        before = rd.watched_sectors(path)
        with km.KernelMachine([path], time_limit=300) as m:
            if method != "timeout":
                m.wait_screen(bt.menu_drawn(L, loader), 60)
                m.send_key(*rd.keys_for(method, index))
            if tag in rd.WORDS:
                found = m.wait_serial(rd.KERNEL_WORD_RX, 240, rd.LOADER_ERRORS).group(1)
            else:
                found = str(m.wait_screen(rd.NO_SYSTEM, 60))
        return path, before, found

    def test_every_entry_boots_its_own_system(self):
        """By digit (with the start-id mode on), by arrows and Enter, and by
        the timeout: each syslinux/extlinux partition starts the kernel
        with its own word; mkfs.fat's sector says it holds no system. With
        ModifyStartId 1 only the chosen entry's partition sector changes,
        and only in its boot flags."""
        cases = [(tag, method) for tag in ("p1", "p2", "l5", "l6")
                 for method in ("digit", "arrows", "timeout")
                 if tag in DISK.systems]

        def run(case):
            tag, method = case
            modify = 1 if method == "digit" else 0
            path, before, found = self.boot(self.case_dir("%s-%s" % case), tag, method, modify)
            if tag in rd.WORDS:
                self.assertEqual(found, rd.WORDS[tag])
            after = rd.watched_sectors(path)
            part = DISK.parts[tag]
            if modify:
                want = rd.with_flags(before[part.table_lba], part.slot)
                self.assertEqual(after[part.table_lba], want)
                others = [lba for lba in rd.changed_sectors(before, after)
                          if lba != part.table_lba]
                self.assertEqual(others, [])
            else:
                self.assertEqual(rd.changed_sectors(before, after), [])
        self.run_cases(run, cases)
        for tag, why in DISK.skipped.items():
            with self.subTest(case=tag):
                self.skipTest(why)

    def test_logical_hand_over(self):
        """The probe in a logical drive gets DS:SI at its entry in the copy of
        its extended partition sector, the entry's start counted from the
        start of the disk and every other byte as stored; DL/DH as the entry
        says. The extended partition sector stays as it is on disk, and with
        ModifyStartId 1 only its boot flags change (its start stays the
        relative one)."""
        part = DISK.parts["l7"]

        def run(modify):
            path = DISK.copy(os.path.join(self.case_dir("m%d" % modify), "disk.img"))
            loader = rd.install_menu(L, path, DISK, modify=modify)
            before = rd.watched_sectors(path)
            with km.KernelMachine([path], time_limit=300) as m:
                m.wait_screen(bt.menu_drawn(L, loader), 60)
                m.send_key(str(rd.TAGS.index("l7")))
                rep = qh.wait_probe(m)
            self.assertEqual(rep["tag"], rd.PROBE_TAG)
            self.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
            self.assertEqual(rep["ds"], 0)
            self.assertEqual(rep["dx"], 0x80 | part.start_head << 8)
            self.assertEqual(bd.le32(rep["entry"][8:]), part.start_lba)
            self.assertEqual(rep["entry"][:8] + rep["entry"][12:],
                             bytes([0x80]) + part.entry[1:8] + part.entry[12:])
            self.assertEqual(rep["flags"], [0x80 if i == part.slot else 0 for i in range(4)])
            after = rd.watched_sectors(path)
            if modify:
                self.assertEqual(after[part.table_lba],
                                 rd.with_flags(before[part.table_lba], part.slot))
                self.assertEqual(bd.le32(after[part.table_lba][0x1C6:]),
                                 part.start_lba - part.table_lba)
            self.assertEqual([lba for lba in rd.changed_sectors(before, after)
                              if lba != part.table_lba or not modify], [])
        self.run_cases(run, [0, 1])

    def test_first_stage_boots_the_active_primary(self):
        """With the loader off the first stage starts syslinux of the active
        primary, as a standard master boot record would."""
        path = DISK.copy(self.path("disk.img"))
        rd.install_first_stage_only(L, path)
        with km.KernelMachine([path], time_limit=300, snapshot=True) as m:
            self.assertEqual(m.wait_serial(rd.KERNEL_WORD_RX, 240, rd.LOADER_ERRORS).group(1), rd.WORDS["p1"])


class PeerMasterBootRecord(bt.BootTestCase):

    def test_altmbr_boots_the_logical_drives(self):
        """syslinux's altmbr.bin boots the same logical drives with the
        absolute start: the fixture's systems are sound, whatever the boot
        manager does with them."""
        if not os.path.exists(rd.ALTMBR):
            self.skipTest(rd.ALTMBR + " is not installed (syslinux-common)")
        cases = [(tag, number) for tag, number in (("l5", 5), ("l6", 6))
                 if tag in DISK.systems]

        def run(case):
            tag, number = case
            path = DISK.copy(os.path.join(self.case_dir(tag), "disk.img"))
            rd.install_altmbr(path, number)
            with km.KernelMachine([path], time_limit=300, snapshot=True) as m:
                self.assertEqual(m.wait_serial(rd.KERNEL_WORD_RX, 240, rd.LOADER_ERRORS).group(1),
                                 rd.WORDS[tag])
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
