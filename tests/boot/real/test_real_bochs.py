"""The same real-code disk under a second BIOS: Bochs with its own BIOS,
headless (term display in a pseudo terminal).

A syslinux/extlinux run ends once the boot loader has said its word on
the screen: that line comes from the configuration file of the partition it
was started from, so it names the system as the kernel's command line
does, a minute and a half of Bochs time earlier (the kernel unpacks itself
slowly there). With QM_BOCHS_KERNEL=1 the runs wait for the kernel's
command line instead."""

import os
import unittest

import realdisk as rd
import bochs_harness as bh
import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None
DISK = None
FIXTURE = rd.Fixture()
KERNEL = os.environ.get("QM_BOCHS_KERNEL") == "1"


def setUpModule():
    global L, DISK
    why = bh.available()
    if why:
        raise unittest.SkipTest(why)
    bt.require_qemu(boot_images=True)        # the probe sectors and boot images
    L = bd.Layout()
    DISK = FIXTURE.make()


def tearDownModule():
    FIXTURE.close()


MENU_TEXT = "Quillmark Version"


def started(m):
    """The word of the system that started: its boot loader's, or with
    QM_BOCHS_KERNEL=1 the kernel's."""
    if KERNEL:
        return m.wait_serial(rd.KERNEL_WORD_RX, 200, rd.LOADER_ERRORS).group(1)
    return m.wait_screen_match(rd.LOADER_WORD_RX, 180, rd.LOADER_ERRORS).group(1)


class UnderBochs(bt.BootTestCase):

    def test_every_entry_boots_its_own_system(self):
        """By digit, by arrows and Enter, and by the timeout: each
        syslinux/extlinux partition starts its own boot loader (its word),
        mkfs.fat's sector says it holds no system."""
        cases = [(tag, method) for tag in ("p1", "p2", "l5", "l6")
                 for method in ("digit", "arrows", "timeout")
                 if tag in DISK.systems]

        def run(case):
            tag, method = case
            index = rd.TAGS.index(tag)
            path = DISK.copy(os.path.join(self.case_dir("%s-%s" % case), "disk.img"))
            rd.install_menu(L, path, DISK, **rd.menu_for(method, index))
            with bh.Machine([path], time_limit=600 if KERNEL else 300) as m:
                if method != "timeout":
                    m.wait_screen(MENU_TEXT, 180)
                    m.send_key(*rd.keys_for(method, index))
                if tag not in rd.WORDS:
                    m.wait_screen(rd.NO_SYSTEM, 180)
                    return
                self.assertEqual(started(m), rd.WORDS[tag])
        self.run_cases(run, cases)
        for tag, why in DISK.skipped.items():
            with self.subTest(case=tag):
                self.skipTest(why)

    def test_logical_hand_over(self):
        """The probe in a logical drive, ModifyStartId 0 and 1, under
        Bochs's LBA translation (the table's 255 heads) and without one
        (16 heads): the absolute start at DS:SI+8, DL/DH as the entry says;
        the extended partition sector unchanged, or written back with only
        its boot flags changed."""
        part = DISK.parts["l7"]

        def run(case):
            _, modify, translation = case
            path = DISK.copy(os.path.join(self.case_dir("m%d-%s" % (modify, translation)),
                                          "disk.img"))
            rd.install_menu(L, path, DISK, modify=modify)
            before = rd.watched_sectors(path)
            with bh.Machine([path], time_limit=300, translation=translation) as m:
                m.wait_screen(MENU_TEXT, 180)
                m.send_key(str(rd.TAGS.index("l7")))
                rep = qh.parse_probe(m.wait_e9(qh.PROBE_RX, 180))
                after = rd.watched_sectors(m.disk())
            self.assertEqual(rep["tag"], rd.PROBE_TAG)
            self.assertEqual((rep["si"], rep["dx"]),
                             (0x7BE + 16 * part.slot, 0x80 | part.start_head << 8))
            self.assertEqual(bd.le32(rep["entry"][8:]), part.start_lba)
            self.assertEqual(rep["flags"], [0x80 if i == part.slot else 0 for i in range(4)])
            want = rd.with_flags(before[part.table_lba], part.slot) if modify \
                else before[part.table_lba]
            self.assertEqual(after[part.table_lba], want)
            self.assertEqual([lba for lba in rd.changed_sectors(before, after)
                              if lba != part.table_lba], [])
        self.run_cases(run, [("ModifyStartId %d, translation %s" % (modify, translation),
                              modify, translation)
                             for translation in ("lba", "none") for modify in (0, 1)])

    def test_first_stage_boots_the_active_primary(self):
        """With the loader off the first stage starts the active primary."""
        path = DISK.copy(self.path("disk.img"))
        rd.install_first_stage_only(L, path)
        with bh.Machine([path], time_limit=600 if KERNEL else 300) as m:
            self.assertEqual(started(m), rd.WORDS["p1"])


if __name__ == "__main__":
    unittest.main()
