"""The first-stage boot sector under SeaBIOS: starting the loader, falling
back to the active partition, and the partition table checks."""

import unittest

import bootdisk as bd
import boottest as bt
import qemu_harness as qh

L = None


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    L = bd.Layout()


LOADER_MSG = "Error loading qmark, trying active partition"
CORRUPT_MSG = "The qmark loader image is corrupted, trying active partition"
INVALID = "Invalid partition table"
LOAD_OS = "Error loading operating system"
NO_OS = "No operating system"
QUIET = 18      # guest timer ticks (1 s) a stopped machine must stay without a probe report


def prompt_follows(screen, message):
    """The message, and "> " at the start of the next row."""
    at = screen.find(message)
    return at is not None and screen.text(at[0] + 1).startswith("> ")


class FirstStage(bt.BootTestCase):

    def disk(self, d, on81=False, **install):
        """Drive 80h with the boot manager installed; the loader's one menu
        entry is 80p2, so a boot through the loader and one of the active
        partition (80p1) are told apart."""
        p80, p81, parts = bd.make_standard_disks(d)
        loader = bd.configure_loader(L, bd.boot_image("loader.bin"),
                                     [bd.MenuEntry.of(parts["80p2"])], timeout_ticks=bd_ticks(20))
        bd.install(L, p80, loader, loader_path=p81 if on81 else None, **install)
        return p80, p81, parts, loader

    def test_loader_and_fallback(self):
        """Loader started when intact; unreadable or corrupted loader: the
        message, "> ", a key, and the active partition boots."""
        def unreadable(p80, p81, loader):
            return [qh.Disk(p80, read_errors=range(1, 5))]

        def outside(p80, p81, loader):
            bd.write_at(p80, L.BsLoaderLocation, bytes([0x80, 0, 0xC1, 0xFF]))
            return [p80]

        def corrupt_config(p80, p81, loader):
            bd.write_at(p80, 512 + L.LdDefaultEntry, b"\x01")
            return [p80]

        def corrupt_last_covered(p80, p81, loader):
            bd.write_at(p80, 512 + L.LdChecksumEnd - 1, bytes([loader[L.LdChecksumEnd - 1] ^ 1]))
            return [p80]

        def uncovered_byte(p80, p81, loader):
            bd.write_at(p80, 512 + L.LdChecksumEnd, bytes([loader[L.LdChecksumEnd] ^ 0xFF]))
            return [p80]

        def intact(p80, p81, loader):
            return [p80]

        def failing(n):
            def prepare(p80, p81, loader):
                return [qh.Disk(p80, read_failures={1: n})]
            return prepare

        def two_disks(p80, p81, loader):
            return [p80, p81]

        # (name, prepare, message, install options)
        cases = [
            ("intact", intact, None),
            ("loader on track 1", intact, None, dict(location=(0x80, 1, 5, 0))),
            ("loader on drive 81h", two_disks, None, dict(location=(0x81, 0, 9, 0), on81=True)),
            ("byte 7F0h is not covered", uncovered_byte, None),
            ("read fails 4 times", failing(4), None),
            ("read fails 5 times", failing(5), LOADER_MSG),
            ("location outside the disk", outside, LOADER_MSG),
            ("loader sectors unreadable", unreadable, LOADER_MSG),
            ("configuration byte changed", corrupt_config, CORRUPT_MSG),
            ("last covered byte changed", corrupt_last_covered, CORRUPT_MSG),
        ]

        def run(case):
            name, prepare, message = case[:3]
            p80, p81, parts, loader = self.disk(self.case_dir(name), **(case[3:] or [{}])[0])
            with qh.Machine(prepare(p80, p81, loader), time_limit=40) as m:
                if message is None:
                    m.wait_screen(bt.menu_shown, 10)
                    m.send_key("ret")
                    self.assertEqual(qh.wait_probe(m)["tag"], "80p2")
                    return
                m.wait_screen(lambda s: prompt_follows(s, message), 10)
                m.wait_ticks(QUIET)
                self.assertNotIn("QMPROBE", m.e9(), "booted without a key")
                m.send_key("spc")
                rep = qh.wait_probe(m)
                self.assertEqual(rep["tag"], "80p1")
                self.assertEqual((rep["ds"], rep["si"], rep["dx"] & 0xFF), (0, 0x7BE, 0x80))
        self.run_cases(run, cases)

    def test_loader_disabled(self):
        """LoaderEnable other than 1: the active partition boots at once,
        without a message, though the loader sectors cannot even be read."""
        def run(value):
            p80, _, parts, _ = self.disk(self.case_dir("enable%d" % value), enable=value)
            with qh.Machine([qh.Disk(p80, read_errors=range(1, 5))], debug_exit=False,
                            time_limit=30) as m:
                rep = qh.wait_probe(m, 10)
                self.assertEqual(rep["tag"], "80p1")
                self.assertIsNone(m.screen().find("qmark"))
        self.run_cases(run, [0, 2, 0xFF])

    def test_active_partition(self):
        """The boot flags, an unreadable active partition and a boot sector
        without 55 AA, with the loader switched off, and the same with the
        standard boot code in sector 1."""
        def flags(values):
            def prepare(p80, parts, d):
                bd.set_boot_flags(p80, values)
                return [p80]
            return prepare

        def unreadable(p80, parts, d):
            return [qh.Disk(p80, read_errors=[parts["80p1"].start_lba])]

        def failing(n):
            def prepare(p80, parts, d):
                return [qh.Disk(p80, read_failures={parts["80p1"].start_lba: n})]
            return prepare

        def no_signature(p80, parts, d):
            bd.write_at(p80, parts["80p1"].start_lba * 512 + 510, b"\0\0")
            return [p80]

        # (name, prepare, the probe's tag that boots or the final message)
        cases = [
            ("80 00 00 00", flags([0x80, 0, 0, 0]), "80p1"),
            ("00 80 00 00", flags([0, 0x80, 0, 0]), "80p2"),
            ("00 00 00 00", flags([0, 0, 0, 0]), "FLPY"),
            ("80 00 80 00", flags([0x80, 0, 0x80, 0]), INVALID),
            ("00 81 00 00", flags([0, 0x81, 0, 0]), INVALID),
            ("80 00 00 7F", flags([0x80, 0, 0, 0x7F]), INVALID),
            ("unreadable", unreadable, LOAD_OS),
            ("read fails 4 times", failing(4), "80p1"),
            ("read fails 5 times", failing(5), LOAD_OS),
            ("no 55 AA", no_signature, NO_OS),
        ]
        standard = ("00 80 00 00", "00 00 00 00", "80 00 80 00", "00 81 00 00",
                    "unreadable", "read fails 4 times", "read fails 5 times", "no 55 AA")
        cases += [("standard, " + c[0],) + c[1:] for c in cases if c[0] in standard]

        def run(case):
            name, prepare, want = case
            d = self.case_dir(name.replace(" ", "_").replace(",", ""))
            p80, _, parts, _ = self.disk(d, enable=0)
            if name.startswith("standard"):
                bd.put_boot_code(L, p80, bd.boot_image("standard_mbr.bin"))
            disks = prepare(p80, parts, d)
            # The floppy is the BIOS's next boot device: INT 18h shows there.
            floppy = bt.probe_floppy(d + ".flp")
            with qh.Machine(disks, floppy=floppy, boot="ca", time_limit=30) as m:
                if want in ("80p1", "80p2", "FLPY"):
                    rep = qh.wait_probe(m, 10)
                    self.assertEqual(rep["tag"], want)
                    if want == "FLPY":
                        self.assertEqual(rep["dx"] & 0xFF, 0x00)
                        return
                    slot = int(want[-1]) - 1
                    entry = bd.read_sector(p80, 0)[0x1BE + 16 * slot:0x1CE + 16 * slot]
                    self.assertEqual((rep["cs"], rep["ds"], rep["es"], rep["ss"], rep["sp"]),
                                     (0, 0, 0, 0, 0x7C00))
                    self.assertEqual(rep["si"], 0x7BE + 16 * slot)
                    self.assertEqual(rep["entry"], entry)
                    self.assertEqual(rep["dx"], 0x80 | entry[1] << 8)
                    return
                m.wait_screen(want, 10)
                m.send_key("spc")
                m.wait_ticks(QUIET)
                self.assertTrue(m.running(), "the machine rebooted or ended")
                self.assertNotIn("QMPROBE", m.e9())
        self.run_cases(run, cases)

    def test_final_message_follows_prompt(self):
        """A corrupted loader and then an invalid table: the final message
        stands right behind the "> " prompt."""
        p80, _, _, _ = self.disk(self.tmp)
        bd.write_at(p80, 512 + L.LdDefaultEntry, b"\x01")
        bd.set_boot_flags(p80, [0x80, 0x80, 0, 0])
        with qh.Machine([p80], time_limit=30) as m:
            m.wait_screen(CORRUPT_MSG, 10)
            m.send_key("spc")
            s = m.wait_screen(INVALID, 10)
            row = s.find(CORRUPT_MSG)[0]
            self.assertEqual(s.text(row + 1).rstrip(), "> " + INVALID)

    def test_loader_segment_follows_base_memory(self):
        """The loader sits at (K - 16) x 64:0000 for the K of INT 12h: the
        BIOS's own and one lowered by 7 KB before the boot sector runs."""
        def run(reserve):
            d = self.case_dir("k%d" % reserve)
            p80, _, _, loader = self.disk(d)
            floppy = bt.preboot_floppy(d + "/pre.flp", reserve_kb=reserve)
            with qh.Machine([p80], floppy=floppy, boot="ac", time_limit=30) as m:
                m.wait_screen(bt.menu_shown, 10)
                k = int.from_bytes(m.read_memory(0x413, 2), "little")
                self.assertEqual(k, int(m.wait_e9(qh.PRE_RX).group(4), 16))
                at = m.read_memory((k - 16) * 1024, L.LdSize)
                self.assertEqual(at[:L.LdCodeSize], loader[:L.LdCodeSize])
                self.assertEqual(at[L.LdEntries:L.LdOwnEnd], loader[L.LdEntries:L.LdOwnEnd])
                return k
        self.run_cases(run, [0, 7])


def bd_ticks(seconds):
    return seconds * 18 + 17


if __name__ == "__main__":
    unittest.main()
