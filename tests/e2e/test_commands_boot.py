"""Switching the boot menu off and on, and taking the boot manager off the
disk, as SeaBIOS then boots it: the scripted SETUP installs a menu whose
only entry is a logical drive (so the menu's choice and the active primary
partition tell apart who booted), then Disable, Enable or Uninstall; the
disk boots the way each promises, and each writes only what it says."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "boot"))

import bootdisk as bd      # noqa: E402
import boottest as bt      # noqa: E402
import qemu_harness as qh  # noqa: E402
import test_setup_boot as tsb  # noqa: E402

L = None
SYSLINUX_MBR = "/usr/lib/syslinux/mbr/mbr.bin"

# The menu: "Logical" (partition choice row 3 Downs down: 80l5), 30 s, saved.
INSTALL = ["key 'i' 'b'", "key Down Down Down Enter", "text Logical", "key Enter", "key Esc",
           "key Enter", "text 30", "key Enter", "key Enter", "key 'y'"]
QUIT = ["key 'q' 'y'"]


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    if not os.path.exists(tsb.SETUP):
        raise unittest.SkipTest("scripted SETUP not built: " + tsb.SETUP)
    L = bd.Layout()


def image(path):
    with open(path, "rb") as f:
        return f.read()


def differences(a, b):
    return [i for i in range(len(a)) if a[i] != b[i]]


class CommandsThenBoot(bt.BootTestCase):

    def setUp(self):
        super().setUp()
        self.p80, self.p81, self.parts = bd.make_standard_disks(self.tmp)
        self.floppy = self.case_dir("a")

    def setup(self, name, lines):
        status, out, snaps = tsb.run_setup(self.tmp, ["key Enter"] + lines,
                                           ["--drive-a", self.floppy, self.p80, self.p81], name)
        self.assertEqual(status, 0, out)
        return snaps

    def boot(self, keys=()):
        """The probe report of the partition that started."""
        with qh.Machine([self.p80, self.p81]) as m:
            if keys:
                m.wait_screen(bt.menu_shown)
                m.send_key(*keys)
            rep = qh.wait_probe(m, timeout=20)
        return rep

    def test_disable_boots_the_active_partition_and_enable_brings_the_menu_back(self):
        self.setup("install", INSTALL + QUIT)
        installed = image(self.p80)
        self.assertEqual(self.boot(["0"])["tag"], "80l5")

        self.setup("disable", ["key 'u' 'd'", "key 'y'"] + QUIT)
        disabled = image(self.p80)
        self.assertEqual(differences(installed, disabled), [L.BsLoaderEnable])
        self.assertEqual(disabled[L.BsLoaderEnable], 0)
        # At once: the menu would wait 30 s for its entry, the logical drive.
        self.assertEqual(self.boot()["tag"], "80p1")

        self.setup("enable", ["key 'i' 'e'", "key 'y'"] + QUIT)
        self.assertEqual(image(self.p80), installed)
        self.assertEqual(self.boot(["0"])["tag"], "80l5")

    def test_uninstall_from_the_backup_of_another_boot_program(self):
        if not os.path.exists(SYSLINUX_MBR):
            self.skipTest("syslinux-common is not installed")
        code = image(SYSLINUX_MBR)
        bd.put_boot_code(L, self.p80, code.ljust(510, b"\0") + b"\x55\xAA")
        before = image(self.p80)
        by_syslinux = self.boot()
        self.assertEqual(by_syslinux["tag"], "80p1")

        self.setup("install", ["key 'b' 'm'", "key Enter"] + INSTALL + QUIT)
        self.assertEqual(bd.read_sector(self.p80, 0)[2:6], b"QMRK")
        backup = image(os.path.join(self.floppy, "MBR.SEC"))
        self.assertEqual(backup, before[:512])

        snaps = self.setup("uninstall", ["key 'u' 'm'", "key Enter", "key Enter", "key 'y'",
                                         "snap done"] + QUIT)
        messages = "".join(chr(c) for row in snaps["done"][18:21] for c, _ in row[4:76])
        self.assertIn("Clearing qmark loader sectors 2 to 5: done.", messages)
        after = image(self.p80)
        mbr = after[:512]
        self.assertEqual(mbr[:L.BsDiskId], backup[:L.BsDiskId])
        self.assertEqual(mbr[L.BsDiskId:L.BsBootSignature], before[L.BsDiskId:L.BsBootSignature])
        self.assertEqual(after[512:6 * 512], bytes(5 * 512))
        self.assertEqual(after, before)
        self.assertEqual(self.boot(), by_syslinux)

        snaps = self.setup("again", ["snap start"] + QUIT)
        messages = "".join(chr(c) for row in snaps["start"][18:21] for c, _ in row[4:76])
        self.assertNotIn("Found qmark", messages)
        self.assertIn("Found 20 partition table entries.", messages)

    def test_uninstall_with_the_standard_boot_code(self):
        self.setup("install", INSTALL + QUIT)
        self.setup("uninstall", ["key 'u' 'm'", "key Down Enter", "key 'y'"] + QUIT)
        mbr = bd.read_sector(self.p80, 0)
        self.assertNotIn(b"QMRK", mbr)
        self.assertEqual(mbr[:L.StdCodeEnd], bd.boot_image("standard_mbr.bin")[:L.StdCodeEnd])
        self.assertEqual(image(self.p80)[512:6 * 512], bytes(5 * 512))
        rep = self.boot()
        self.assertEqual(rep["tag"], "80p1")
        self.assertEqual(rep["dx"] & 0xFF, 0x80)
        self.assertEqual(rep["entry"], self.parts["80p1"].entry)


if __name__ == "__main__":
    unittest.main()
