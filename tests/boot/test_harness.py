"""The QEMU harness and the probe sectors on their own, with a minimal
standard master boot record as the boot code: what later tests rely on."""

import time
import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh


def setUpModule():
    bt.require_qemu()


class Harness(bt.BootTestCase):

    def disk(self):
        p80, _, parts = bd.make_standard_disks(self.tmp)
        bd.write_at(p80, 0, bd.probe_image("plain_mbr")[:0x1B8])
        bd.set_boot_flags(p80, [0, 0x80, 0, 0])
        return p80, parts

    def test_probe_reports_hand_over(self):
        p80, parts = self.disk()
        with qh.Machine([p80], time_limit=20) as m:
            rep = qh.wait_probe(m)
            self.assertEqual(m.wait_exit(), 1)       # isa-debug-exit with 0
        entry = bd.read_sector(p80, 0)[0x1CE:0x1DE]
        self.assertEqual(rep["tag"], "80p2")
        self.assertEqual((rep["cs"], rep["ds"], rep["si"], rep["ss"], rep["sp"]),
                         (0, 0, 0x7CE, 0, 0x7C00))
        self.assertEqual(rep["entry"], entry)
        self.assertEqual(rep["dx"], 0x80 | entry[1] << 8)
        self.assertEqual(rep["flags"], [0, 0x80, 0, 0])
        self.assertEqual(rep["mode"], 3)

    def test_preboot_screen_and_memory(self):
        """Mode 7 with the pattern at B000h, a cursor shape and 5 KB less
        base memory reach the boot code, and the screen reads back."""
        p80, _ = self.disk()
        floppy = bt.preboot_floppy(self.path("pre.flp"), mode=7, fill=1, cursor=0x0506,
                                   reserve_kb=5)
        with qh.Machine([p80], floppy=floppy, boot="ac", debug_exit=False,
                        time_limit=20) as m:
            pre = m.wait_e9(qh.PRE_RX)
            rep = qh.wait_probe(m)
            self.assertEqual(m.screen(mono=True).raw, bt.pattern_screen().raw)
        self.assertEqual((rep["mode"], rep["cursor"]), (7, 0x0506))
        self.assertEqual(rep["mem"], int(pre.group(4), 16))
        self.assertEqual(pre.group(3), "07")

    def test_time_limit(self):
        """A run that never reports is killed at its time limit."""
        p80, _ = self.disk()
        bd.write_at(p80, 0, b"\xEB\xFE")            # jmp $
        start = time.monotonic()
        with qh.Machine([p80], time_limit=2) as m:
            with self.assertRaises(qh.QemuError):
                m.wait_e9("QMPROBE", timeout=15)
        self.assertLess(time.monotonic() - start, 10)


if __name__ == "__main__":
    unittest.main()
