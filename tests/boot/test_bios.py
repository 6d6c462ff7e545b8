"""The boot sector and the loader on a BIOS with awkward habits: services
that change BP, SI, DI, ES and the direction flag, every INT 13h call
reported (the retry rule call by call), and a mode 7 set without clearing."""

import sys
import unittest

import bootdisk as bd  # noqa: E402
import boottest as bt  # noqa: E402
import qemu_harness as qh  # noqa: E402

L = None
CORRUPT_MSG = "The qmark loader image is corrupted, trying active partition"
LOADER_MSG = "Error loading qmark, trying active partition"
hook_floppy = bt.hook_floppy
disk_calls = bt.disk_calls


def setUpModule():
    global L
    bt.require_qemu(boot_images=True, hook=True)
    L = bd.Layout()




class AwkwardBios(bt.BootTestCase):
    """BP, SI, DI, ES and the direction flag changed by every BIOS service
    the boot code calls."""

    def test_loader_menu_and_hand_over(self):
        """The menu, keys, a start-id write, an error and its redraw, colour
        and mode 7: drawn where they belong and the right partition started
        with the right registers."""
        # (name, video mode, menu tag to boot, ModifyStartId, error first)
        cases = [("colour, up and down", 3, "80l5", 0, False),
                 ("mode 7", 7, "81p1", 0, False),
                 ("start-id write on 81h", 3, "81l5", 1, False),
                 ("error, redraw", 3, "80l6", 0, True)]

        def run(case):
            name, mode, tag, modify, error = case
            mono = mode == 7
            d = self.case_dir(name.replace(" ", "_").replace(",", ""))
            p80, p81, parts, loader = bt.menu_disks(L, d, modify=modify)
            part = parts[tag]
            index = bt.STANDARD_MENU.index(tag)
            disks = [p80, p81]
            if error:       # entry 0's boot sector cannot be read
                disks[0] = qh.Disk(p80, read_errors=[parts[bt.STANDARD_MENU[0]].start_lba])
            table = bd.read_sector(p81 if part.drive == 0x81 else p80, part.table_lba)
            floppy = hook_floppy(d + "/hook.flp", trash=True, mode=mode)
            with qh.Machine(disks, floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=40) as m:
                menu = m.wait_screen(bt.menu_drawn(L, loader, mono), 10, mono=mono)
                if error:
                    m.send_key("ret")
                    s = m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 10,
                                      mono=mono)
                    err = bt.attrs_of(L, loader, mono)[L.LdAttrError]
                    self.assertEqual({s.attr(bt.STATUS_ROW, c) for c in range(13, 67)}, {err})
                    m.send_key("spc")
                    menu = bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED,
                                      mono=mono)
                    status = bt.TIMER_STOPPED
                else:
                    status = bt.TIMER_RUNNING
                m.send_key(*(["down"] * (index + 1) + ["up"]))
                moved = bt.settled(m, lambda s: bt.highlighted_rows(L, loader, s, mono)
                                   == [7 + index], mono=mono)
                m.send_key("ret")
                rep = qh.wait_probe(m)
                after = m.screen(mono)
            bt.assert_hand_over(self, rep, part)
            self.assertEqual(rep["ax"] & 0xFF, part.drive)
            for selected, screen in ((0, menu), (index, moved)):
                want = bt.expected_menu(L, loader, after, selected=selected, status=status,
                                        mono=mono)
                self.assertEqual(bt.screen_differences(want, screen), [], selected)
            written = bd.read_sector(p81 if part.drive == 0x81 else p80, part.table_lba)
            want = bytearray(table)
            if modify:
                for i in range(4):
                    want[0x1BE + 16 * i] = 0x80 if i == part.slot else 0
            self.assertEqual(written, bytes(want))
        self.run_cases(run, cases)

    def test_first_stage(self):
        """The active partition started with DS:SI at its entry, the loader's
        messages printed whole, and five failed reads of the loader shown."""
        def run(case):
            name, enable, prepare, message = case
            d = self.case_dir(name.replace(" ", "_"))
            p80, p81, parts = bd.make_standard_disks(d)
            bd.set_boot_flags(p80, [0, 0x80, 0, 0])
            loader = bd.configure_loader(L, bd.boot_image("loader.bin"),
                                         [bd.MenuEntry.of(parts["80p1"])], timeout_ticks=377)
            bd.install(L, p80, loader, enable=enable)
            disk = prepare(p80)
            floppy = hook_floppy(d + "/hook.flp", trash=True)
            with qh.Machine([disk, p81], floppy=floppy, boot="ac", time_limit=40) as m:
                if message:
                    s = m.wait_screen(message, 10)
                    row = s.find(message)[0]
                    self.assertEqual(s.text(row + 1, 0, 2), "> ")
                    m.send_key("spc")
                rep = qh.wait_probe(m)
            bt.assert_hand_over(self, rep, parts["80p2"])

        def corrupt(p80):
            bd.write_at(p80, 512 + L.LdDefaultEntry, b"\x01")
            return p80

        cases = [("loader off", 0, lambda p: p, None),
                 ("loader corrupted", 1, corrupt, CORRUPT_MSG),
                 ("loader read fails 5 times", 1,
                  lambda p: qh.Disk(p, read_failures={1: 5}), LOADER_MSG)]
        self.run_cases(run, cases)


class RetryRule(bt.BootTestCase):
    """Every failed disk access is followed by a reset of the same drive,
    the fifth included, and a fifth failure ends the attempts."""

    def test_calls(self):
        # (name, menu entry, ModifyStartId, failing disk access)
        cases = [("first stage: loader", None, 0, "loader"),
                 ("loader: partition sector of 81l5", "81l5", 0, "table"),
                 ("loader: start-id write of 81l5", "81l5", 1, "write"),
                 ("loader: boot sector of 80l6", "80l6", 0, "boot")]

        def run(case):
            name, tag, modify, what = case
            d = self.case_dir(name.replace(" ", "_").replace(":", ""))
            p80, p81, parts, _ = bt.menu_disks(L, d, modify=modify)
            part = parts[tag] if tag else None
            paths = {0x80: p80, 0x81: p81}
            # The first stage reads the loader by CHS; the loader reaches
            # every sector by number (SeaBIOS has the extensions).
            if what == "loader":
                drive, func, lba, count = 0x80, 0x02, 1, 4
            else:
                drive = part.drive
                func = 0x43 if what == "write" else 0x42
                lba, count = (part.start_lba if what == "boot" else part.table_lba), 1
            kind = "write_failures" if what == "write" else "read_failures"
            disks = [qh.Disk(p80), qh.Disk(p81)]
            disks[drive - 0x80] = qh.Disk(paths[drive], **{kind: {lba: 5}})
            floppy = hook_floppy(d + "/hook.flp", log=True)
            with qh.Machine(disks, floppy=floppy, boot="ac", time_limit=40) as m:
                if what == "loader":
                    m.wait_screen(LOADER_MSG, 10)
                else:
                    m.wait_screen(bt.menu_shown, 10)
                    m.send_key(str(bt.STANDARD_MENU.index(tag)))
                    m.wait_screen(lambda s: bt.status_text(s) in (bt.LOAD_ERROR,
                                                                  bt.WRITE_ERROR), 10)
                m.wait_ticks(5)
                calls = disk_calls(m)
            head, cl, ch = bd.chs_of(lba)
            if func == 0x02:
                access = (func, count, cl | ch << 8, drive, head)
                key = lambda c: c[:5]
            else:       # the packet, not the registers, says which sector
                access = (func, drive)
                key = lambda c: (c[0], c[3])
            first = [i for i, c in enumerate(calls) if key(c) == access and c[5]][0]
            tried = calls[first:]
            want = [access + (True,), (0x00, drive, False)] * 5
            got = [key(c) + (c[5],) if c[0] != 0 else (0x00, c[3], c[5]) for c in tried]
            self.assertEqual(got, want)
        self.run_cases(run, cases)


class NoExtensions(bt.BootTestCase):

    def test_only_a_full_answer_of_41h_counts(self):
        """A BIOS without the extensions whose function 41h answers with
        carry but leaves the signature or garbage in BX and CX, or answers
        without carry with garbage in them: the extensions count as there
        only with carry clear, BX = AA55h and bit 0 of CX. Here they are
        not, so the first stage and the loader boot by CHS, without any
        packet call, as on a BIOS that says no plainly."""
        answers = [("signature with carry", bt.NO_EXT_SIGNATURE_WITH_CARRY),
                   ("garbage with carry", bt.NO_EXT_GARBAGE_WITH_CARRY),
                   ("garbage without carry", bt.NO_EXT_GARBAGE)]
        cases = [(name + ", " + program, answer, program)
                 for name, answer in answers for program in ("first stage", "loader")]
        menu = ("80p1", "80l5")

        def run(case):
            name, answer, program = case
            d = self.case_dir(name.replace(" ", "_").replace(",", ""))
            p80, p81, parts, loader = bt.menu_disks(L, d, menu=menu, modify=1)
            if program == "first stage":
                bd.install(L, p80, loader, enable=0)
            floppy = hook_floppy(d + "/hook.flp", log=True, no_extensions=answer)
            targets = [p for p in parts.values() if p.entry[0] == 0x80 and not p.logical]
            if program == "loader":
                targets = [parts[tag] for tag in menu]
            with qh.Machine([p80, p81], floppy=floppy, boot="ac", debug_exit=False,
                            time_limit=60, resets=True) as m:
                for index, part in enumerate(targets):
                    if index:
                        m.reset()
                    seen = len(m.e9())
                    if program == "loader":
                        m.wait_screen(bt.menu_drawn(L, loader), 15)
                        seen = len(m.e9())
                        m.send_key(str(index))
                    rep = qh.wait_probe(m, 20, start=seen)
                    bt.assert_hand_over(self, rep, part)
                    calls = bt.calls_in(m.e9()[seen:])
                    self.assertEqual([c for c in calls if c[0] in (0x42, 0x43)], [], part.tag)
                    self.assertIn(0x41, [c[0] for c in calls], part.tag)
        self.run_cases(run, cases)


class VideoMode(bt.BootTestCase):

    def test_mode_7_set_without_clearing(self):
        """Mode 7 selected with bit 7 (keep the screen) is still mode 7: the
        menu goes to B000h in the monochrome attributes."""
        p80, p81, _, loader = bt.menu_disks(L, self.tmp)
        floppy = bt.preboot_floppy(self.path("pre.flp"), mode=0x87)
        with qh.Machine([p80, p81], floppy=floppy, boot="ac", debug_exit=False,
                        time_limit=30) as m:
            m.wait_e9(qh.PRE_RX)
            s = m.wait_screen(bt.menu_shown, 10, mono=True)
            s = bt.settled(m, lambda s: bt.countdown(s) == "30", mono=True)
            m.send_key("ret")
            rep = qh.wait_probe(m)
            after = m.screen(mono=True)
        self.assertEqual(rep["tag"], bt.STANDARD_MENU[0])
        want = bt.expected_menu(L, loader, after, mono=True)
        self.assertEqual(bt.screen_differences(want, s), [])


if __name__ == "__main__":
    unittest.main()
