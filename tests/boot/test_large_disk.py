"""Boot code on disks larger than CHS can reach (40 GiB, cylinder 1023 ends
at 8 GiB): the first stage and the loader read what lies beyond it through
the BIOS's extensions and every other sector by CHS as before; a BIOS
without the extensions gets the load error for what lies beyond. Under
SeaBIOS in QEMU, and the loader's entries beyond 8 GiB under Bochs too."""

import os
import sys
import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "real"))
import bochs_harness as bh  # noqa: E402

L = None
LOAD_OS = "Error loading operating system"
NO_OS = "No operating system"


def setUpModule():
    global L
    bt.require_qemu(boot_images=True, hook=True)
    L = bd.Layout()




class FirstStage(bt.BootTestCase):

    def test_active_partition(self):
        """Loader off (and the standard boot code): the active partition, at
        10 GiB or below 8 GiB, by a 41h check and a 42h read with five
        attempts (also on a BIOS that changes SI, DI, BP, ES and the
        direction flag); without extensions by one CHS read of its start
        CHS, as a standard master boot record reads it, which for the one
        beyond 8 GiB is 1023/254/63, where no boot sector lies."""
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
             NO_OS),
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
                head, cl, ch = part.entry[1:4]
                if want in (LOAD_OS, NO_OS):
                    m.wait_screen(want, 10)
                    self.assertNotIn("QMPROBE", m.e9())
                    calls = bt.disk_calls(m)
                    if want == LOAD_OS:
                        self.assertNotIn(0x02, [c[0] for c in calls], "read by CHS anyway")
                    else:
                        self.assertEqual(calls[1:], [(0x02, 1, cl | ch << 8, 0x80, head, False)])
                    return
                rep = qh.wait_probe(m)
                calls = bt.disk_calls(m)
            bt.assert_hand_over(self, rep, part)
            if hook.get("no_extensions"):
                self.assertEqual(calls[0][:1] + calls[0][3:], (0x41, 0x80, head, True))
                self.assertEqual(calls[1:], [(0x02, 1, cl | ch << 8, 0x80, head, False)])
                return
            self.assertEqual(calls[0][:1] + calls[0][3:], (0x41, 0x80, head, False))
            reads = [c for c in calls[1:] if c[0] == 0x42]
            self.assertEqual([c[5] for c in reads], [True] * failures.get("read_failures", 0)
                             + [False])
            self.assertEqual(len(calls), 1 + 2 * len(reads) - 1)   # a reset after each failure
        self.run_cases(run, cases)




def chain_entry(part):
    """A menu entry naming the partition's extended partition sector by its
    position in the disk's chain, as SETUP names one that CHS cannot."""
    return bd.MenuEntry("Chain " + part.tag, part.drive, 0, L.BmeChainMark,
                        part.chain_position, part.slot)


# Every partition of the two 40 GiB disks (drive 80h with an extended
# partition of type 05h, drive 81h of type 0Fh): below 8 GiB by CHS, the
# primary at 10 GiB by CHS of the master boot record, the logical drives
# by their place in the chain.
MENU = ("80p1", "80p2", "80l5", "80l6", "80l7", "81p1", "81p2", "81l5", "81l6", "81l7")


def menu_of(parts):
    return [chain_entry(parts[t]) if parts[t].logical else bd.MenuEntry.of(parts[t], t)
            for t in MENU]


def expected_calls(part, extensions=True):
    """The INT 13h functions the loader calls to boot the partition with
    ModifyStartId 1 (disk resets only after failures): everything by
    number, the logical drive's partition sector along the chain from the
    master boot record; without the extensions by CHS after the failed
    41h check."""
    if not extensions:
        return [0x41, 0x02, 0x03, 0x02]
    if part.logical:
        return [0x41] + [0x42] * (part.chain_position + 2) + [0x43, 0x42]
    return [0x41, 0x42, 0x43, 0x42]


class Loader(bt.BootTestCase):

    def check_boot(self, m, rep, part, before, paths, calls=None, extensions=True):
        """The hand-over state, exactly one sector written (the entry's
        partition sector, by the function that read it, with one active
        entry), and the INT 13h calls; returns the disks as they are now."""
        bt.assert_hand_over(self, rep, part)
        self.assertEqual(rep["ax"] & 0xFF, part.drive)
        after = bt.watched_sectors(paths)
        disk = paths[0] if part.drive == 0x80 else paths[1]
        changed = {(p, lba) for p in before for lba in before[p]
                   if before[p][lba] != after[p][lba]}
        self.assertLessEqual(changed, {(disk, part.table_lba)}, part.tag)
        self.assertEqual(after[disk][part.table_lba],
                         bt.written_as(before[disk][part.table_lba], part.slot), part.tag)
        if calls is not None:
            self.assertEqual([c[0] for c in calls if c[0] != 0x08],
                             expected_calls(part, extensions), part.tag)
            self.assertTrue(all(c[3] == part.drive for c in calls), part.tag)
        return after

    def test_every_partition_boots(self):
        """Each partition of two 40 GiB disks boots by its digit (one QEMU
        run, a reset between boots), one by Up and Enter and one by the
        timeout, with the hand-over state (the absolute start at DS:SI+8);
        ModifyStartId 1 writes exactly its partition sector, by 43h when
        it was reached by sector number."""
        # (name, timeout seconds, default entry, boots: keys -> menu index)
        cases = [
            ("digits", 30, 0, [(str(i), i) for i in range(len(MENU))] + [(("up", "ret"), 9)]),
            ("timeout", 0, 8, [((), 8), ((), 8)]),
        ]

        def run(case):
            name, seconds, default, boots = case
            d = self.case_dir(name)
            p80, p81, parts = bd.make_large_disks(d)
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), menu_of(parts),
                                         timeout_ticks=seconds * 18 + 17, default=default,
                                         modify=1)
            bd.install(L, p80, loader)
            floppy = bt.hook_floppy(d + "/hook.flp", log=True)
            before = bt.watched_sectors([p80, p81])
            with qh.Machine([p80, p81], floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=120, resets=True) as m:
                for n, (keys, index) in enumerate(boots):
                    if n:
                        m.reset()
                    m.wait_screen(bt.menu_drawn(L, loader), 15)
                    seen = len(m.e9())
                    m.send_key(*((keys,) if isinstance(keys, str) else keys))
                    rep = qh.wait_probe(m, 20, start=seen)
                    calls = bt.calls_in(m.e9()[seen:])
                    before = self.check_boot(m, rep, parts[MENU[index]], before, [p80, p81],
                                             calls)
        self.run_cases(run, cases)

    def test_upper_halves_changed_by_int13(self):
        """INT 13h keeps only the lower halves of the 32-bit registers, as
        16-bit BIOS code may: every logical drive still boots along its
        chain, whose start (12 GiB) does not fit into 16 bits, and exactly
        its partition sector is written."""
        tags = [t for t in MENU if t[2] == "l"]
        d = self.case_dir("wide")
        p80, p81, parts = bd.make_large_disks(d)
        loader = bd.configure_loader(L, bd.boot_image("loader.bin"), menu_of(parts),
                                     timeout_ticks=30 * 18 + 17, modify=1)
        bd.install(L, p80, loader)
        floppy = bt.hook_floppy(d + "/hook.flp", wide=True)
        before = bt.watched_sectors([p80, p81])
        with qh.Machine([p80, p81], floppy=floppy, boot="ac", debug_exit=False,
                        time_limit=120, resets=True) as m:
            for n, tag in enumerate(tags):
                if n:
                    m.reset()
                m.wait_screen(bt.menu_drawn(L, loader), 15)
                seen = len(m.e9())
                m.send_key(str(MENU.index(tag)))
                rep = qh.wait_probe(m, 20, start=seen)
                before = self.check_boot(m, rep, parts[tag], before, [p80, p81])

    def test_failures_by_number(self):
        """Reads and writes by sector number under the retry rule: five
        attempts with a disk reset after each failed one (a read that fails
        four times still boots its partition), then the load or write error
        with the timer stopped, and a failed write changes nothing."""
        # (name, partition, failing sector: (kind, its tag, times), status)
        cases = [
            ("chain read fails 4 times", "80l6", ("read_failures", "table", 4), None),
            ("boot sector read fails 5 times", "80p2", ("read_failures", "boot", 5),
             bt.LOAD_ERROR),
            ("chain write fails", "81l5", ("write_errors", "table", None), bt.WRITE_ERROR),
        ]

        def run(case):
            name, tag, (kind, which, times), status = case
            d = self.case_dir(name.replace(" ", "_"))
            p80, p81, parts = bd.make_large_disks(d)
            part = parts[tag]
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), menu_of(parts),
                                         timeout_ticks=30 * 18 + 17, modify=1)
            bd.install(L, p80, loader)
            lba = part.table_lba if which == "table" else part.start_lba
            failing = {kind: [lba] if times is None else {lba: times}}
            disks = [qh.Disk(p80, **failing) if part.drive == 0x80 else p80,
                     qh.Disk(p81, **failing) if part.drive == 0x81 else p81]
            floppy = bt.hook_floppy(d + "/hook.flp", log=True)
            before = bt.watched_sectors([p80, p81])
            with qh.Machine(disks, floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=60) as m:
                m.wait_screen(bt.menu_drawn(L, loader), 15)
                seen = len(m.e9())
                m.send_key(str(MENU.index(tag)))
                if status is None:
                    rep = qh.wait_probe(m, 20, start=seen)
                    calls = bt.calls_in(m.e9()[seen:])
                    failed = [c for c in calls if c[5]]
                    self.assertEqual([c[0] for c in failed], [0x42] * times)
                    self.check_boot(m, rep, part, before, [p80, p81],
                                    [c for c in calls if not c[5] and c[0] != 0x00])
                    self.assertEqual(len([c for c in calls if c[0] == 0x00]), times)
                    return
                s = m.wait_screen(lambda s: bt.status_text(s) == status, 15)
                self.assertEqual(s.attr(bt.STATUS_ROW, 13),
                                 bt.attrs_of(L, loader, False)[L.LdAttrError])
                calls = bt.calls_in(m.e9()[seen:])
                function = 0x43 if kind == "write_errors" else 0x42
                self.assertEqual([c[0] for c in calls if c[5]], [function] * 5)
                self.assertEqual(calls[-1][:1], (0x00,))     # a reset after the fifth
                m.send_key("spc")
                s = bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED)
                self.assertEqual(bt.status_text(s), bt.TIMER_STOPPED)
            if kind == "write_errors":
                self.assertEqual(bt.watched_sectors([p80, p81]), before)
        self.run_cases(run, cases)

    def test_without_extensions(self):
        """A BIOS without the extensions: every entry beyond 8 GiB ends in
        the load error with the timer stopped, nothing read beyond CHS and
        no disk byte changed; the entries below still boot."""
        def run(case):
            d = self.case_dir("noext")
            p80, p81, parts = bd.make_large_disks(d)
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), menu_of(parts),
                                         timeout_ticks=30 * 18 + 17, modify=1)
            bd.install(L, p80, loader)
            floppy = bt.hook_floppy(d + "/hook.flp", log=True, no_extensions=True)
            before = bt.watched_sectors([p80, p81])
            err = bt.attrs_of(L, loader, False)[L.LdAttrError]
            with qh.Machine([p80, p81], floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=120, resets=True) as m:
                m.wait_screen(bt.menu_drawn(L, loader), 15)
                for index in (1, 2, 3, 4, 6, 7, 8, 9):
                    m.send_key(str(index))
                    s = m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 10)
                    self.assertEqual(s.attr(bt.STATUS_ROW, 13), err)
                    m.send_key("spc")
                    s = bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED)
                    self.assertEqual(bt.status_text(s), bt.TIMER_STOPPED)
                self.assertNotIn("QMPROBE", m.e9())
                calls = bt.calls_in(m.e9())
                self.assertFalse([c for c in calls if c[0] in (0x03, 0x42, 0x43)], calls)
                self.assertFalse([c for c in calls if c[0] == 0x02 and bt.beyond_chs(c[2])],
                                 calls)
                self.assertEqual(bt.watched_sectors([p80, p81]), before)
                for n, index in enumerate((0, 5)):
                    if n:
                        m.reset()
                        m.wait_screen(bt.menu_drawn(L, loader), 15)
                    seen = len(m.e9())
                    m.send_key(str(index))
                    rep = qh.wait_probe(m, 20, start=seen)
                    before = self.check_boot(m, rep, parts[MENU[index]], before, [p80, p81],
                                             bt.calls_in(m.e9()[seen:]), extensions=False)
        self.run_cases(run, ["noext"])


class UnderBochs(bt.BootTestCase):
    """The second BIOS: Bochs with its own BIOS, under both of its
    geometry translations: LBA (255/63, the tables' geometry) and none
    (the drive's own 16 heads, under which the tables' CHS values name
    other sectors)."""

    def test_entries_beyond_cylinder_1023(self):
        """A chain entry three links deep, a chain entry and a primary at
        10 GiB of the second disk, the primary at 10 GiB of the first and
        the primary below 8 GiB: each boots by its digit with the hand-over
        state, and ModifyStartId 1 writes exactly its partition sector."""
        why = bh.available()
        if why:
            self.skipTest(why)
        cases = [("%s, translation %s" % (tag, translation), tag, translation)
                 for translation in ("lba", "none")
                 for tag in ("80l7", "81l6", "81p2", "80p2", "80p1")]

        def run(case):
            _, tag, translation = case
            d = self.case_dir("%s-%s" % (tag, translation))
            p80, p81, parts = bd.make_large_disks(d)
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"), menu_of(parts),
                                         timeout_ticks=30 * 18 + 17, modify=1)
            bd.install(L, p80, loader)
            before = bt.watched_sectors([p80, p81])
            with bh.Machine([p80, p81], time_limit=120, translation=translation) as m:
                m.wait_screen(bt.BANNER_TITLE, 60)
                m.send_key(str(MENU.index(tag)))
                rep = qh.parse_probe(m.wait_e9(qh.PROBE_RX, 60))
                copies = [m.disk(0), m.disk(1)]     # what the guest wrote
                after = bt.watched_sectors(copies)
            part = parts[tag]
            bt.assert_hand_over(self, rep, part)
            disk = 0 if part.drive == 0x80 else 1
            changed = {(i, lba) for i, (p, c) in enumerate(zip((p80, p81), copies))
                       for lba in before[p] if before[p][lba] != after[c][lba]}
            self.assertLessEqual(changed, {(disk, part.table_lba)})
            self.assertEqual(after[copies[disk]][part.table_lba],
                             bt.written_as(before[(p80, p81)[disk]][part.table_lba], part.slot))
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
