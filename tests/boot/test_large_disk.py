"""Boot code on disks larger than CHS can reach (40 GiB, cylinder 1023 ends
at 8 GiB): the first stage reads an active partition beyond it through the
BIOS's extensions and every other one by CHS as before; a BIOS without the
extensions gets the CHS error message. The loader boots what lies below
8 GiB and refuses, before writing anything, what it cannot name."""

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
        10 GiB by a 41h check and a 42h read with five attempts (also on a
        BIOS that changes SI, DI, BP, ES and the direction flag), the one
        below 8 GiB by one CHS read and nothing else; without extensions the
        partition beyond cannot be reached."""
        # (name, boot code, active partition, disk failures, hook options, result)
        beyond = "80p2"
        cases = [
            ("beyond", "boot_sector.bin", beyond, {}, {}, beyond),
            ("beyond, standard boot code", "standard_mbr.bin", beyond, {}, {}, beyond),
            ("beyond, fails 4 times", "boot_sector.bin", beyond, {"read_failures": 4}, {}, beyond),
            ("beyond, awkward BIOS", "boot_sector.bin", beyond, {"read_failures": 2},
             {"trash": True}, beyond),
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


def watched(paths):
    """Track 0, every partition sector and partition boot sector, and the
    sectors their CHS values name (1023/254/63 for all beyond 8 GiB)."""
    result = {}
    for path in paths:
        tables, parts, pointers = bd.walk_tables(path)
        lbas = set(range(6)) | {lba for lba, _ in tables} | {p.start_lba for p in parts}
        lbas |= {bd.lba_of(*chs) for chs, _ in pointers}
        result[path] = bd.sector_bytes(path, sorted(lbas))
    return result


class Loader(bt.BootTestCase):

    def test_menu_entries(self):
        """Below 8 GiB on either disk: boots with the hand-over state. A
        primary at 10 GiB, a logical drive in an extended partition sector
        beyond 8 GiB (named by its saturated CHS, or by its chain position):
        the load error with the timer stopped, and no disk byte changes,
        with ModifyStartId 1, on a BIOS with and without the extensions."""
        def chain(tag):
            def entry(parts):
                p = parts[tag]
                return bd.MenuEntry("Chain " + tag, p.drive, 0, L.BmeChainMark,
                                    p.chain_position, p.slot)
            return entry
        menu = ("80p1", "81p1", "80p2", "80l5", chain("80l6"), "81l5")
        # (menu index, BIOS without the extensions, boots)
        cases = [(0, True, True), (1, False, True), (2, False, False), (3, True, False),
                 (4, False, False), (5, False, False)]

        def run(case):
            index, no_ext, boots = case
            d = self.case_dir("entry%d%s" % (index, "-noext" if no_ext else ""))
            p80, p81, parts = bd.make_large_disks(d)
            entries = [bd.MenuEntry.of(parts[m], m) if isinstance(m, str) else m(parts)
                       for m in menu]
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), entries,
                                         timeout_ticks=30 * 18 + 17, modify=1)
            bd.install(L, p80, loader)
            before = watched([p80, p81])
            floppy = bt.hook_floppy(d + "/hook.flp", no_extensions=no_ext)
            with qh.Machine([p80, p81], floppy=floppy, boot="ac", time_limit=40) as m:
                m.wait_screen(bt.menu_shown, 10)
                m.send_key(str(index))
                if boots:
                    rep = qh.wait_probe(m)
                    m.wait_exit()
                else:
                    s = m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 10)
                    err = bt.attrs_of(L, loader, False)[L.LdAttrError]
                    self.assertEqual(s.attr(bt.STATUS_ROW, 13), err)
                    m.send_key("spc")
                    s = bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED)
                    self.assertEqual(bt.status_text(s), bt.TIMER_STOPPED)
                    self.assertNotIn("QMPROBE", m.e9())
            after = watched([p80, p81])
            changed = [(p, lba) for p in before for lba in before[p]
                       if before[p][lba] != after[p][lba]]
            if not boots:
                self.assertEqual(changed, [])
                return
            part = parts[menu[index]]
            handed_over(self, rep, part)
            self.assertEqual(rep["ax"] & 0xFF, part.drive)
            # ModifyStartId 1: the master boot record of its disk, nothing else
            # (partition 2 was the active one on both).
            self.assertEqual(changed, [(p80 if part.drive == 0x80 else p81, 0)])
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
