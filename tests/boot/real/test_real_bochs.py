"""The same real-code disk under a second BIOS: Bochs with its own BIOS,
headless (term display in a pseudo terminal).

A syslinux/extlinux run ends once the boot loader has said its word on
the screen: that line comes from the configuration file of the partition it
was started from, so it names the system as the kernel's command line
does, a minute and a half of Bochs time earlier (the kernel unpacks itself
slowly there). With QM_BOCHS_KERNEL=1 the runs wait for the kernel's
command line instead."""

import os
import shutil
import tempfile
import unittest

import realdisk as rd
import bochs_harness as bh
import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None
DISK = None
WORK = None
KERNEL = os.environ.get("QM_BOCHS_KERNEL") == "1"


def setUpModule():
    global L, DISK, WORK
    why = bh.available()
    if why:
        raise unittest.SkipTest(why)
    bt.require_qemu(boot_images=True)        # the probe sectors and boot images
    L = bd.Layout()
    WORK = tempfile.mkdtemp(prefix="qm-real-bochs-")
    try:
        DISK = rd.make_real_disk(WORK)
    except rd.Unavailable as e:
        shutil.rmtree(WORK, ignore_errors=True)
        raise unittest.SkipTest(str(e))
    except BaseException:
        shutil.rmtree(WORK, ignore_errors=True)
        raise


def tearDownModule():
    if WORK:
        shutil.rmtree(WORK, ignore_errors=True)


MENU_TEXT = "Quillmark Version"


class UnderBochs(bt.BootTestCase):

    def test_entries_boot_under_bochs(self):
        """A primary by the timeout, the logical drives by digit, the FAT
        without a system by arrows and Enter: each starts its own boot code."""
        cases = [(tag, method) for tag, method in
                 (("p1", "timeout"), ("l5", "digit"), ("l6", "digit"), ("p2", "arrows"))
                 if tag in DISK.systems]

        def run(case):
            tag, method = case
            index = rd.TAGS.index(tag)
            path = DISK.copy(os.path.join(self.case_dir(tag), "disk.img"))
            rd.install_menu(L, path, DISK, seconds=0 if method == "timeout" else 30,
                            default=index if method == "timeout" else 0)
            with bh.Machine([path], time_limit=240 if KERNEL else 120) as m:
                if method != "timeout":
                    m.wait_screen(MENU_TEXT, 60)
                    m.send_key(*(["down"] * index + ["ret"] if method == "arrows"
                                 else [str(index)]))
                if tag not in rd.WORDS:
                    m.wait_screen(rd.NO_SYSTEM, 60)
                    return
                if KERNEL:
                    found = m.wait_serial(rd.KERNEL_WORD_RX, 200, rd.LOADER_ERRORS)
                else:
                    found = m.wait_screen_match(rd.LOADER_WORD_RX, 60, rd.LOADER_ERRORS)
                self.assertEqual(found.group(1), rd.WORDS[tag])
        self.run_cases(run, cases)
        for tag, why in DISK.skipped.items():
            with self.subTest(case=tag):
                self.skipTest(why)

    def test_logical_hand_over_under_bochs(self):
        """The probe in a logical drive, started by arrows (Up from the top)
        with ModifyStartId 1: the absolute start at DS:SI+8, and the extended
        partition sector written back with only its boot flags changed."""
        part = DISK.parts["l7"]
        path = DISK.copy(self.path("disk.img"))
        rd.install_menu(L, path, DISK, modify=1)
        before = rd.watched_sectors(path)
        with bh.Machine([path], time_limit=120) as m:
            m.wait_screen(MENU_TEXT, 60)
            m.send_key("up", "ret")                     # wraps to the last entry, l7
            rep = qh.parse_probe(m.wait_e9(qh.PROBE_RX, 60))
            after = rd.watched_sectors(m.disk())
        self.assertEqual(rep["tag"], rd.PROBE_TAG)
        self.assertEqual((rep["si"], rep["dx"]),
                         (0x7BE + 16 * part.slot, 0x80 | part.start_head << 8))
        self.assertEqual(bd.le32(rep["entry"][8:]), part.start_lba)
        self.assertEqual(after[part.table_lba], rd.with_flags(before[part.table_lba], part.slot))
        self.assertEqual([lba for lba in rd.changed_sectors(before, after)
                          if lba != part.table_lba], [])


if __name__ == "__main__":
    unittest.main()
