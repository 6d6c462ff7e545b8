"""The CHS values of an sfdisk table name, under SeaBIOS with the geometry
our QEMU runs pass, exactly the sectors that the table's LBA fields give:
so boot code that reads by CHS (as the boot manager does) finds every
partition and every extended partition sector."""

import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh


def setUpModule():
    bt.require_qemu()


# 320 cylinders: the later logical drives start above cylinder 255, so the
# cylinder's bits 8-9 in CL take part.
SCRIPT = ("start=2048, size=1024000, type=83, bootable\n"
          "size=1024000, type=7\n"
          "type=5\n"
          "size=700000, type=83\n"
          "size=700000, type=b\n"
          "size=700000, type=83\n"
          "size=700000, type=82\n"
          "type=83\n")
CYLINDERS = 320
LIST = 0x150


def tag(lba):
    return b"T%07X" % lba


class Geometry(bt.BootTestCase):

    def test_table_chs_reads_the_lba_sector(self):
        img = self.path("chs.img")
        bd.make_image(img, CYLINDERS, SCRIPT)
        _, _, pointers = bd.walk_tables(img)
        self.assertGreater(max(bd.lba_of(*chs) for chs, _ in pointers), 256 * bd.CYL_SECTORS)
        for chs, lba in pointers:
            # What the table's own CHS value says, read the 255/63 way.
            self.assertEqual(bd.lba_of(*chs), lba, "sfdisk wrote CHS %r for %d" % (chs, lba))
            bd.write_at(img, lba * 512 + 0x1B0, tag(lba))

        probe = bytearray(bd.probe_image("chs_probe"))
        probe[LIST] = len(pointers)
        for i, (chs, _) in enumerate(pointers):
            probe[LIST + 1 + 4 * i:LIST + 5 + 4 * i] = bytes([0x80, *chs])
        bd.write_at(img, 0, bytes(probe[:0x1B8]))

        with qh.Machine([img], time_limit=30) as m:
            m.wait_e9(r"QMCHS end\n")
            lines = m.e9().splitlines()[:-1]
        self.assertEqual(len(lines), len(pointers), lines)
        for (chs, lba), line in zip(pointers, lines):
            want = "QMCHS 80%02X%02X%02X ok %s" % (*chs, tag(lba).decode())
            self.assertEqual(line, want)


if __name__ == "__main__":
    unittest.main()
