"""Boot code on disks larger than CHS can reach (40 GiB, cylinder 1023 ends
at 8 GiB): the first stage reads an active partition beyond it through the
BIOS's extensions and every other one by CHS as before; a BIOS without the
extensions gets the CHS error message."""

import os
import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None
LOAD_OS = "Error loading operating system"


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    if not os.path.exists(os.path.join(bt.HOOK_DIR, "bioshook.bin")):
        raise RuntimeError("bioshook.bin missing in " + bt.HOOK_DIR)
    L = bd.Layout()


def handed_over(test, rep, part):
    test.assertEqual(rep["tag"], part.tag)
    test.assertEqual((rep["cs"], rep["ds"], rep["es"], rep["ss"], rep["sp"]),
                     (0, 0, 0, 0, 0x7C00))
    test.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
    test.assertEqual(rep["entry"], part.handed_over)
    test.assertEqual(rep["flags"], [0x80 if i == part.slot else 0 for i in range(4)])
    test.assertEqual(rep["dx"], part.drive | part.start_head << 8)


class FirstStage(bt.BootTestCase):

    def test_active_partition(self):
        """Loader off (and the standard boot code): the active partition at
        10 GiB by a 41h check and a 42h read with five attempts, the one below
        8 GiB by one CHS read and nothing else; without extensions the
        partition beyond cannot be reached."""
        # (name, boot code, active partition, disk failures, hook options, result)
        beyond = "80p2"
        cases = [
            ("beyond", "boot_sector.bin", beyond, {}, {}, beyond),
            ("beyond, standard boot code", "standard_mbr.bin", beyond, {}, {}, beyond),
            ("beyond, fails 4 times", "boot_sector.bin", beyond, {"read_failures": 4}, {}, beyond),
            ("beyond, fails 5 times", "boot_sector.bin", beyond, {"read_failures": 5}, {},
             LOAD_OS),
            ("beyond, no extensions", "boot_sector.bin", beyond, {}, {"no_extensions": True},
             LOAD_OS),
            ("below, no extensions", "boot_sector.bin", "80p1", {}, {"no_extensions": True},
             "80p1"),
            ("below", "standard_mbr.bin", "80p1", {}, {}, "80p1"),
        ]

        def run(case):
            name, image, active, failures, hook, want = case
            d = self.case_dir(name.replace(" ", "_").replace(",", ""))
            p80, p81, parts = bd.make_large_disks(d)
            part = parts[active]
            bd.set_boot_flags(p80, [0x80 if i == part.slot else 0 for i in range(4)])
            if image == "boot_sector.bin":
                loader = bd.configure_loader(L, bd.boot_image("loader.bin"),
                                             [bd.MenuEntry.of(parts["80p1"])], 377)
                bd.install(L, p80, loader, enable=0)
            else:
                bd.put_boot_code(L, p80, bd.boot_image(image))
            disk = qh.Disk(p80, **{k: {part.start_lba: n} for k, n in failures.items()})
            floppy = bt.hook_floppy(d + "/hook.flp", log=True, **hook)
            with qh.Machine([disk, p81], floppy=floppy, boot="ac", debug_exit=want != LOAD_OS,
                            time_limit=40) as m:
                if want == LOAD_OS:
                    m.wait_screen(LOAD_OS, 10)
                    self.assertNotIn("QMPROBE", m.e9())
                    calls = bt.disk_calls(m)
                    self.assertNotIn(0x02, [c[0] for c in calls], "read by CHS anyway")
                    return
                rep = qh.wait_probe(m)
                calls = bt.disk_calls(m)
            handed_over(self, rep, part)
            head, cl, ch = part.entry[1:4]
            if want == "80p1":
                self.assertEqual(calls, [(0x02, 1, cl | ch << 8, 0x80, head, False)])
                return
            self.assertEqual((cl & 0xC0) << 2 | ch, 1023)      # beyond what CHS names
            self.assertEqual(calls[0][:1] + calls[0][3:], (0x41, 0x80, head, False))
            reads = [c for c in calls[1:] if c[0] == 0x42]
            self.assertEqual([c[5] for c in reads], [True] * failures.get("read_failures", 0)
                             + [False])
            self.assertEqual(len(calls), 1 + 2 * len(reads) - 1)   # a reset after each failure
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
