"""The loader's hand-over to a partition on drive 80h and 81h, the start-id
mode's disk writes, and its error messages."""

import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    L = bd.Layout()


def watched_sectors(p80, p81):
    """Every sector the boot code could write: track 0 and all partition
    sectors and partition boot sectors of both disks."""
    result = {}
    for path in (p80, p81):
        tables, parts, _ = bd.walk_tables(path)
        lbas = set(range(6)) | {lba for lba, _ in tables} | {p.start_lba for p in parts}
        result[path] = bd.sector_bytes(path, sorted(lbas))
    return result


class HandOver(bt.BootTestCase):

    def test_hand_over_and_start_id(self):
        """Primary and logical, drive 80h and 81h, ModifyStartId 0 and 1:
        registers and the sector copy at 0000:0600 the boot sector gets, and
        which disk bytes change."""
        cases = [(tag, modify) for modify in (0, 1)
                 for tag in ("80p1", "80p2", "80l5", "80l6", "81p1", "81l5")]

        def run(case):
            tag, modify = case
            d = self.case_dir("%s-%d" % case)
            p80, p81, parts, _ = bt.menu_disks(L, d, modify=modify)
            part = parts[tag]
            path = p80 if part.drive == 0x80 else p81
            before = watched_sectors(p80, p81)
            table = bd.read_sector(path, part.table_lba)
            with qh.Machine([p80, p81], time_limit=40) as m:
                m.wait_screen(bt.menu_shown, 10)
                m.send_key(str(bt.STANDARD_MENU.index(tag)))
                rep = qh.wait_probe(m)
                m.wait_exit()
            self.assertEqual(rep["tag"], tag)
            self.assertEqual((rep["cs"], rep["ds"], rep["es"], rep["ss"], rep["sp"]),
                             (0, 0, 0, 0, 0x7C00))
            self.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
            flags = [0x80 if i == part.slot else 0 for i in range(4)]
            self.assertEqual(rep["flags"], flags)
            self.assertEqual(rep["entry"], part.handed_over)
            self.assertEqual(rep["dx"], part.drive | part.start_head << 8)
            self.assertEqual(rep["ax"] & 0xFF, part.drive)

            after = watched_sectors(p80, p81)
            changed = [(p, lba) for p in before for lba in before[p]
                       if before[p][lba] != after[p][lba]]
            if modify == 0:
                self.assertEqual(changed, [])
                return
            self.assertEqual(changed, [(path, part.table_lba)]
                             if table[0x1BE + 16 * part.slot] != 0x80 or
                             any(table[0x1BE + 16 * i] for i in range(4) if i != part.slot)
                             else [])
            want = bytearray(table)
            for i in range(4):
                want[0x1BE + 16 * i] = flags[i]
            self.assertEqual(bd.read_sector(path, part.table_lba), bytes(want))
        self.run_cases(run, cases)


class Errors(bt.BootTestCase):

    def test_five_attempts(self):
        """Every disk access has five attempts: four failures still boot,
        five show the error."""
        # (name, which sector of 80l5 fails, reads or writes, failures, message or None)
        cases = [(kind + " " + what + " x%d" % n, what, kind, n, msg)
                 for what, kind in (("table", "read"), ("boot", "read"), ("table", "write"))
                 for n, msg in ((4, None), (5, bt.WRITE_ERROR if kind == "write"
                                            else bt.LOAD_ERROR))]

        def run(case):
            name, what, kind, n, message = case
            d = self.case_dir(name.replace(" ", "_"))
            p80, p81, parts, _ = bt.menu_disks(L, d, modify=1 if kind == "write" else 0)
            p = parts["80l5"]
            sector = p.table_lba if what == "table" else p.start_lba
            disk = qh.Disk(p80, **{kind + "_failures": {sector: n}})
            with qh.Machine([disk, p81], time_limit=40) as m:
                m.wait_screen(bt.menu_shown, 10)
                m.send_key(str(bt.STANDARD_MENU.index("80l5")))
                if message is None:
                    self.assertEqual(qh.wait_probe(m)["tag"], "80l5")
                else:
                    m.wait_screen(lambda s: bt.status_text(s) == message, 10)
        self.run_cases(run, cases)

    def test_errors_wait_and_redraw(self):
        """Each error: its message with the error attribute until a key, then
        the menu again with the timer stopped and entry 0 selected."""
        def beyond_disk(parts):
            return bd.MenuEntry("Nowhere", 0x80, 0, 0xC1, 0xFF, 0)

        def read_error(which):
            def change(p80, p81, parts):
                p = parts["80l5"]
                return [qh.Disk(p80, read_errors=[p.table_lba if which == "table"
                                                  else p.start_lba]), p81]
            return change

        def no_signature(p80, p81, parts):
            bd.write_at(p80, parts["80l5"].start_lba * 512 + 510, b"\x55\x00")
            return [p80, p81]

        def write_error(p80, p81, parts):
            # 80p1 is already the only active entry of the MBR: the sector is
            # written all the same, and that write fails.
            return [qh.Disk(p80, write_errors=[0]), p81]

        def unchanged(p80, p81, parts):
            return [p80, p81]

        # (name, menu entry 2, ModifyStartId, disk changes, message)
        cases = [
            ("partition sector unreadable", "80l5", 0, read_error("table"), bt.LOAD_ERROR),
            ("partition sector beyond the disk", beyond_disk, 0, unchanged, bt.LOAD_ERROR),
            ("boot sector unreadable", "80l5", 0, read_error("boot"), bt.LOAD_ERROR),
            ("no 55 AA", "80l5", 0, no_signature, bt.NO_SYSTEM),
            ("write fails", "80p1", 1, write_error, bt.WRITE_ERROR),
        ]

        def run(case):
            name, third, modify, change, message = case
            d = self.case_dir(name.replace(" ", "_"))
            p80, p81, parts, loader = bt.menu_disks(L, d, menu=["81p1", "81l5", third],
                                                    modify=modify)
            disks = change(p80, p81, parts)
            before = watched_sectors(p80, p81)
            with qh.Machine(disks, time_limit=40) as m:
                m.wait_screen(bt.menu_shown, 10)
                m.send_key("down", "down", "ret")
                s = m.wait_screen(lambda s: bt.status_text(s) == message, 10)
                err = bt.attrs_of(L, loader, False)[L.LdAttrError]
                self.assertEqual({s.attr(bt.STATUS_ROW, c) for c in range(13, 67)}, {err})
                m.wait_ticks(22)
                s = m.screen()
                self.assertEqual(bt.status_text(s), message, "the error did not wait")
                self.assertNotIn("QMPROBE", m.e9())
                m.send_key("spc")
                s = bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED)
                self.assertEqual(bt.screen_differences(
                    bt.expected_menu(L, loader, s, status=bt.TIMER_STOPPED), s), [])
                self.assertEqual(bt.highlighted_rows(L, loader, s), [7])
                m.wait_ticks(22)
                self.assertEqual(bt.status_text(m.screen()), bt.TIMER_STOPPED,
                                 "the timer runs after the error")
                m.send_key("ret")
                self.assertEqual(qh.wait_probe(m)["tag"], "81p1")
                m.wait_exit()
            if modify == 0:
                self.assertEqual(watched_sectors(p80, p81)[p80], before[p80])
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
