"""The boot menu loader under SeaBIOS: what it draws, the countdown, and
how it answers the keys."""

import time
import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    L = bd.Layout()


# Ten entries, the last one 81l5.
TEN = bt.STANDARD_MENU + bt.STANDARD_MENU[:3] + ("81l5",)


def tag_of(entry):
    return bt.STANDARD_MENU[entry]


class Screen(bt.BootTestCase):

    def test_menu_over_the_screen_and_restored(self):
        """Cell for cell over a known screen (colour and mode 7), through Down
        and Esc; after the hand-over the screen, cursor shape, video mode and
        INT 1Ch vector are as before the loader started, and so is the base
        memory size."""
        def run(case):
            name, mono, menu, preboot = case
            d = self.case_dir(name.replace(" ", "_"))
            p80, p81, _, loader = bt.menu_disks(L, d, menu=menu)
            if preboot:
                floppy = bt.preboot_floppy(d + "/pre.flp", mode=7 if mono else 3, fill=1,
                                           cursor=0x0304)
                base = bt.pattern_screen()
            else:
                floppy = None
            with qh.Machine([p80, p81], floppy=floppy, boot="ac" if preboot else "c",
                            debug_exit=False, time_limit=40) as m:
                pre = m.wait_e9(qh.PRE_RX) if preboot else None
                s = m.wait_screen(bt.menu_drawn(L, loader, mono), 10, mono=mono)
                if not preboot:
                    # The BIOS's own screen: outside the box it shows as it
                    # was; inside, the hand-over below tells what was there.
                    self.assertIsNotNone(s.find("Booting from Hard Disk"))
                text = bt.attrs_of(L, loader, mono)[L.LdAttrText]
                drawn = bt.menu_drawn(L, loader, mono)
                s = bt.settled(m, lambda s: bt.countdown(s) == "30" and drawn(s), mono=mono)
                self.assertEqual(bt.countdown(s), "30")
                self.assertEqual([s.attr(bt.STATUS_ROW, c) for c in (64, 65)], [text, text])
                banner = s.text(bt.BOX_TOP, 8, 64)
                self.assertEqual(banner.strip(), bt.BANNER_TITLE)
                self.assertLessEqual(abs((len(banner) - len(banner.lstrip()))
                                         - (len(banner) - len(banner.rstrip()))), 1)
                shown = [s]
                for key, status in (("down", bt.TIMER_RUNNING), ("esc", bt.TIMER_STOPPED)):
                    m.send_key(key)
                    if preboot:
                        want = bt.expected_menu(L, loader, base, selected=1, status=status,
                                                mono=mono)
                        s = bt.settled(m, lambda s: not bt.screen_differences(want, s),
                                       mono=mono)
                    else:
                        s = bt.settled(m, lambda s: bt.status_text(s) == status, mono=mono)
                    shown.append(s)
                m.send_key("ret")
                rep = qh.wait_probe(m)
                self.assertEqual(rep["tag"], menu[1])
                after = m.screen(mono)
            if not preboot:
                base = after
                self.assertIsNone(after.find("\xB1\xB1\xB1"), "the box stayed")
            for (selected, status), screen in zip([(0, bt.TIMER_RUNNING), (1, bt.TIMER_RUNNING),
                                                   (1, bt.TIMER_STOPPED)], shown):
                want = bt.expected_menu(L, loader, base, selected=selected, status=status,
                                        mono=mono)
                self.assertEqual(bt.screen_differences(want, screen), [], (selected, status))
            if preboot:
                self.assertEqual(after.raw, base.raw)
                self.assertEqual(rep["int1c"], pre.group(1))
                self.assertEqual(rep["cursor"], int(pre.group(2), 16))
                self.assertEqual(rep["cursor"], 0x0304)
                self.assertEqual(rep["mem"], int(pre.group(4), 16), "base memory changed")
            self.assertEqual(rep["mode"], 7 if mono else 3)
        # (name, mode 7, menu, start from the pre-boot sector's screen)
        self.run_cases(run, [("colour", False, bt.STANDARD_MENU, True),
                             ("mono", True, bt.STANDARD_MENU, True),
                             ("ten entries", False, TEN, True),
                             ("over the BIOS screen", False, bt.STANDARD_MENU, False)])

    def test_last_of_ten_entries(self):
        """Entry 9's line ends at the last byte of the loader: it is drawn
        whole and its digit boots it."""
        p80, p81, _, loader = bt.menu_disks(L, self.tmp, menu=TEN)
        with qh.Machine([p80, p81], time_limit=30) as m:
            s = m.wait_screen(bt.menu_drawn(L, loader), 10)
            self.assertEqual(s.text(16, 64, 3), "<9>")
            m.send_key("9")
            self.assertEqual(qh.wait_probe(m)["tag"], "81l5")


class Countdown(bt.BootTestCase):

    def test_digits_and_expiry(self):
        """20 s: 20, 19, ..., 10, .9, ..., .1, .0, then DefaultEntry boots
        though another entry is highlighted; 0 s: ".0" from the first tick.
        The guest stops at every value the tick writes, so every value is
        read, whatever the host's speed."""
        def run(case):
            seconds, default = case
            d = self.case_dir("t%d" % seconds)
            p80, p81, _, _ = bt.menu_disks(L, d, seconds=seconds, default=default)
            with qh.Machine([p80, p81], time_limit=seconds + 60, gdb=True) as m:
                bt.watch_countdown(m)
                seen, moved, resumed = [], not seconds, False
                while True:
                    value = bt.next_countdown(m, resumed)
                    if value is None:
                        break                   # the default entry booted
                    if not seen or seen[-1] != value:
                        seen.append(value)
                    resumed = not moved and bt.menu_shown(m.screen())
                    if resumed:
                        m.gdb().resume()
                        m.send_key("down", pause=0)     # the highlight leaves the default
                        moved = True
                self.assertTrue(moved)
                return seen, qh.wait_probe(m)
        cases = [(20, 2), (0, 4)]
        results = {}

        def collect(case):
            results[case] = run(case)
        self.run_cases(collect, cases)
        seen, rep = results[(20, 2)]
        self.assertEqual(seen, ["%2d" % s for s in range(20, 9, -1)] +
                         [".%d" % s for s in range(9, -1, -1)])
        self.assertEqual(rep["tag"], tag_of(2))
        seen, rep = results[(0, 4)]
        self.assertEqual(seen, [".0"])
        self.assertEqual(rep["tag"], tag_of(4))

    def test_esc_stops_and_restarts_from_full_timeout(self):
        p80, p81, _, _ = bt.menu_disks(L, self.tmp, seconds=9)
        with qh.Machine([p80, p81], time_limit=60, gdb=True) as m:
            bt.watch_countdown(m)
            while True:
                value = bt.next_countdown(m)
                self.assertIsNotNone(value, "booted before the countdown showed .7")
                if value == ".7":
                    break
            bt.unwatch_countdown(m)
            m.send_key("esc", pause=0)
            m.wait_screen(lambda s: bt.status_text(s) == bt.TIMER_STOPPED, 15)
            m.wait_ticks(27)
            s = m.screen()
            self.assertEqual(bt.status_text(s), bt.TIMER_STOPPED, "the tick wrote digits")
            m.gdb().interrupt()
            bt.watch_countdown(m).resume()
            m.send_key("esc", pause=0)
            self.assertEqual(bt.next_countdown(m, resumed=True), ".9")
            self.assertEqual(bt.status_text(m.screen())[:44], bt.TIMER_RUNNING[:44])
            bt.unwatch_countdown(m)
            m.send_key("1")
            self.assertEqual(qh.wait_probe(m)["tag"], tag_of(1))


class Keys(bt.BootTestCase):

    def test_keys(self):
        """Enter, Up and Down with wrap-around, digits; a digit above the
        last entry, letters and blanks are ignored and the timer runs on."""
        last = len(bt.STANDARD_MENU) - 1
        # (name, keys before the check, highlighted entry then or None,
        #  ignored keys (nothing may boot), final keys, entry that boots)
        cases = [
            ("enter", [], 0, [], ["ret"], 0),
            ("down down enter", ["down", "down"], 2, [], ["ret"], 2),
            ("up wraps to the last", ["up"], last, [], ["ret"], last),
            ("down wraps to the first", ["down"] * (last + 1), 0, [], ["ret"], 0),
            ("down up", ["down", "down", "up"], 1, [], ["ret"], 1),
            ("digit", [], None, [], ["3"], 3),
            ("digit 0 over the highlight", ["down", "down"], 2, [], ["0"], 0),
            ("last digit", [], None, [], [str(last)], last),
            ("ignored", ["down"], 1, [str(last + 1), "9", "a", "spc", "minus"], ["ret"], 1),
            ("one entry: up and down stay", ["up", "down", "down"], 0, ["1"], ["ret"], 0,
             ("80l5",)),
        ]

        def run(case):
            name, keys, high, ignored, final, boots = case[:6]
            menu = case[6] if len(case) > 6 else bt.STANDARD_MENU
            d = self.case_dir(name.replace(" ", "_").replace(":", ""))
            p80, p81, _, loader = bt.menu_disks(L, d, menu=menu)
            with qh.Machine([p80, p81], time_limit=40) as m:
                m.wait_screen(bt.menu_shown, 10)
                m.send_key(*keys)
                if high is not None:
                    s = bt.settled(m, lambda s: bt.highlighted_rows(L, loader, s) == [7 + high])
                    self.assertEqual(bt.highlighted_rows(L, loader, s), [7 + high])
                if ignored:
                    before = bt.countdown(m.screen())
                    m.send_key(*ignored)
                    m.wait_ticks(22, keys_taken=True)
                    self.assertNotIn("QMPROBE", m.e9())
                    s = m.screen()
                    self.assertEqual(bt.highlighted_rows(L, loader, s), [7 + high])
                    self.assertEqual(bt.status_text(s)[:44], bt.TIMER_RUNNING[:44])
                    self.assertNotEqual(bt.countdown(s), before, "the countdown stopped")
                m.send_key(*final)
                self.assertEqual(qh.wait_probe(m)["tag"], menu[boots])
        self.run_cases(run, cases)


if __name__ == "__main__":
    unittest.main()
