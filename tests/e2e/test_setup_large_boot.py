"""SETUP's boot menu on disks beyond what CHS reaches: two 40 GiB sparse
images made by sfdisk, drive 80h with an extended partition of type 05h and
drive 81h with one of type 0Fh, each with a primary below and one beyond
8 GiB and three logical drives beyond 8 GiB. The scripted SETUP puts every
one of the ten partitions into the menu and installs it; SeaBIOS in QEMU
then boots each of them by digit, some by the arrows and Enter and as
the default when the countdown runs out, with the hand-over a partition
boot sector expects (the absolute start at DS:SI + 8 for logical drives).
With the start-id mode on exactly the partition's own sector is written,
with one active entry; a BIOS without the INT 13h extensions boots what
lies below 8 GiB and stops at the others with the load error, writing
nothing. The command line's --install names them as the dialogue does."""

import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "boot"))

import bootdisk as bd      # noqa: E402
import boottest as bt      # noqa: E402
import qemu_harness as qh  # noqa: E402
from test_setup_boot import SETUP, read_loader, run_setup  # noqa: E402

CLI = os.environ.get("QM_SETUP", os.path.join(SOURCE_DIR, "build", "quillmark-setup"))
L = None

# (name, tag, Downs from the first row of the partition choice). The rows
# of each disk (empty slots cannot be reached): p1, p2, the extended
# partition, l5, its link, l6, its link, l7.
MENU = (("Low 80p1", "80p1", 0), ("High 80p2", "80p2", 1), ("Chain 80l5", "80l5", 3),
        ("Chain 80l6", "80l6", 5), ("Chain 80l7", "80l7", 7), ("Low 81p1", "81p1", 8),
        ("High 81p2", "81p2", 9), ("Chain 81l5", "81l5", 11), ("Chain 81l6", "81l6", 13),
        ("Chain 81l7", "81l7", 15))

def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    if not os.path.exists(SETUP):
        raise unittest.SkipTest("scripted SETUP not built: " + SETUP)
    if not os.path.exists(os.path.join(bt.HOOK_DIR, "bioshook.bin")):
        raise RuntimeError("bioshook.bin missing in " + bt.HOOK_DIR)
    L = bd.Layout()


def menu_script():
    lines = ["key Enter", "key 'i' 'b'"]
    for i, (name, _, downs) in enumerate(MENU):
        if i:
            lines.append("key Ins")
        lines += ["key Down"] * downs + ["key Enter", "text " + name, "key Enter"]
    return lines + ["key Esc", "key Enter", "text 30", "key Enter", "key Enter", "key 'y'",
                    "snap end", "key 'q' 'y'"]




def boot_report(m, start=0, timeout=30):
    """The probe's report (from E9h offset start on) once the chosen
    system's boot sector runs; fails as soon as the loader shows one of its
    error messages instead."""
    errors = (bt.LOAD_ERROR, bt.NO_SYSTEM, bt.WRITE_ERROR)
    deadline = time.monotonic() + timeout
    while True:
        if re.search(qh.PROBE_RX, m.e9()[start:]) or not m.running():
            return qh.wait_probe(m, 1, start=start)
        status = bt.status_text(m.screen())
        if status in errors:
            raise AssertionError("the loader shows %r" % status)
        if time.monotonic() > deadline:
            raise AssertionError("no probe report within %gs; E9h %r, screen:\n%s"
                                 % (timeout, m.e9()[start:], m.screen()))
        time.sleep(0.05)


def machine(disks, **args):
    """One QEMU run that boots entry after entry, reset in between; the
    probe halts after its report."""
    return qh.Machine(disks, debug_exit=False, resets=True, time_limit=120, **args)


def changed_sectors(before, after):
    return [(p, lba) for p in before for lba in before[p] if before[p][lba] != after[p][lba]]


class LargeDisksBoot(bt.BootTestCase):

    def setUp(self):
        super().setUp()
        self.p80, self.p81, self.parts = bd.make_large_disks(self.tmp, (0x05, 0x0F))
        self.pristine = []
        for p in (self.p80, self.p81):
            self.pristine.append(os.path.join(self.case_dir("pristine"), os.path.basename(p)))
            bd.copy_image(p, self.pristine[-1])
        status, out, snaps = run_setup(self.tmp, menu_script(), [self.p80, self.p81], "install")
        self.assertEqual(status, 0, out)
        self.assertIn("Goodbye...", out)

    def images(self, name, edit=(), boot_flags=None):
        """Copies of the installed disks, changed by a further SETUP run and
        with the master boot records' boot flags set as given."""
        d = self.case_dir(name)
        p80, p81 = os.path.join(d, "disk80.img"), os.path.join(d, "disk81.img")
        bd.copy_image(self.p80, p80)
        bd.copy_image(self.p81, p81)
        if edit:
            status, out, _ = run_setup(d, ["key Enter"] + list(edit) + ["key 'q' 'y'"],
                                       [p80, p81], "edit")
            self.assertEqual(status, 0, out)
        if boot_flags is not None:
            bd.set_boot_flags(p80, boot_flags)
            bd.set_boot_flags(p81, boot_flags)
        return p80, p81

    def assert_handover(self, rep, tag):
        part = self.parts[tag]
        self.assertEqual(rep["tag"], tag)
        self.assertEqual((rep["cs"], rep["ds"], rep["es"], rep["ss"], rep["sp"]),
                         (0, 0, 0, 0, 0x7C00))
        self.assertEqual(rep["dx"], part.drive | part.start_head << 8)
        self.assertEqual(rep["ax"] & 0xFF, part.drive)
        self.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
        self.assertEqual(rep["entry"], part.handed_over)      # absolute start at +8
        self.assertEqual(rep["flags"], [0x80 if i == part.slot else 0 for i in range(4)])

    def test_menu_names_every_partition(self):
        """The loader's menu holds the ten entries SETUP built, each
        naming its partition sector as the loader reads it: by CHS where CHS
        can name it (a master boot record is 0/0/1 wherever its partitions
        lie), by its place in the chain beyond."""
        loader = read_loader(self.p80)
        self.assertEqual(loader[L.LdLastEntry], len(MENU) - 1)
        for i, (name, tag, _) in enumerate(MENU):
            part = self.parts[tag]
            entry = loader[L.LdEntries + L.BmeSize * i:L.LdEntries + L.BmeSize * i + L.BmeLine]
            where = (0, 1, 0) if not part.logical else (0, L.BmeChainMark, part.chain_position)
            self.assertEqual(entry, bytes((part.drive,) + where + (part.slot,)), tag)

    def test_command_line_names_them_alike(self):
        """--install with a menu file of the same partitions (Linux numbers)
        writes the very bytes of the dialogue, and --menu gives them back."""
        numbers = {tag: "%d:%s" % (int(tag[1]), tag[3]) for _, tag, _ in MENU}
        menu = "timeout 30\ndefault 0\nstart-id no\n" + "".join(
            "entry %s %s\n" % (numbers[tag], name) for name, tag, _ in MENU)
        p = subprocess.run([CLI, "--install", "-"] + self.pristine, input=menu.encode(),
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        dialogue, cli = bt.watched_sectors((self.p80, self.p81)), bt.watched_sectors(self.pristine)
        self.assertEqual(list(cli.values()), list(dialogue.values()))
        p = subprocess.run([CLI, "--menu"] + self.pristine, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertEqual([l for l in p.stdout.decode().splitlines() if l.startswith("entry")],
                         ["entry %s %s" % (numbers[tag], name) for name, tag, _ in MENU])

    def test_each_entry_starts_its_partition(self):
        """Every entry by its digit; a primary beyond 8 GiB and chain
        entries of both types by the arrows and Enter (Up from the first
        reaches the last) and as the default when the countdown runs out.
        The start-id mode off leaves every watched sector as it was."""
        def expiry(default):
            return ("key 'e' 'd'", "key " + " ".join(["Down"] * default + ["Enter", "'y'"]),
                    "key 'e' 't'", "text 0", "key Enter 'y'")
        # (name, SETUP's further edit, boots: (keys or None for the countdown, index))
        cases = [("digits", (), [(str(i), i) for i in range(len(MENU))]),
                 ("arrows", (), [(["down"] * i + ["ret"], i) for i in (1, 3, 7)] +
                  [(["up", "ret"], len(MENU) - 1)])]
        cases += [("expiry %d" % i, expiry(i), [(None, i)]) for i in (1, 7)]

        def run(case):
            name, edit, boots = case
            p80, p81 = self.images(name.replace(" ", "_"), edit)
            loader = read_loader(p80)
            before = bt.watched_sectors((p80, p81))
            with machine([p80, p81]) as m:
                for n, (keys, index) in enumerate(boots):
                    if n:
                        m.reset()
                    seen = len(m.e9())
                    if keys is None:
                        self.assertEqual(loader[L.LdDefaultEntry], index)
                        self.assertEqual(loader[L.LdTimeoutTicks], 17)
                    else:
                        m.wait_screen(bt.menu_drawn(L, loader), 15)
                        m.send_key(*keys)
                    self.assert_handover(boot_report(m, seen), MENU[index][1])
            self.assertEqual(changed_sectors(before, bt.watched_sectors((p80, p81))), [])
        self.run_cases(run, cases)

    def test_start_id_mode_writes_the_partition_sector(self):
        """With no active entry anywhere at first, each boot writes exactly
        the partition sector of the chosen entry, which then has it as its
        one active entry and is otherwise the sector as stored (a logical
        drive's start relative to its sector); drive 80h keeps the boot
        manager."""
        start_id = ("key 'e' 'm'", "key Down Enter 'y'")
        p80, p81 = self.images("start-id", start_id, boot_flags=[0, 0, 0, 0])
        loader = read_loader(p80)
        self.assertEqual(loader[L.LdModifyStartId], 1)
        before = bt.watched_sectors((p80, p81))
        with machine([p80, p81]) as m:
            # A primary beyond 8 GiB, chain sectors of each type and disk,
            # the third one's link counted from the start of the extended
            # partition.
            for n, index in enumerate((1, 4, 7)):
                tag = MENU[index][1]
                part = self.parts[tag]
                image = p80 if part.drive == 0x80 else p81
                if n:
                    m.reset()
                m.wait_screen(bt.menu_drawn(L, loader), 15)
                seen = len(m.e9())
                m.send_key(str(index))
                self.assert_handover(boot_report(m, seen), tag)
                after = bt.watched_sectors((p80, p81))
                self.assertEqual(changed_sectors(before, after), [(image, part.table_lba)], tag)
                old, new = before[image][part.table_lba], after[image][part.table_lba]
                self.assertEqual([e[0] for e in bd.entries_of(new)],
                                 [0x80 if i == part.slot else 0 for i in range(4)])
                unflagged = [bytearray(sector) for sector in (old, new)]
                for sector in unflagged:
                    for i in range(4):
                        sector[0x1BE + 16 * i] = 0
                self.assertEqual(unflagged[0], unflagged[1])
                self.assertEqual(bd.read_sector(p80, 0)[2:6], b"QMRK")
                before = after

    def test_bios_without_extensions(self):
        """A primary beyond 8 GiB and chain entries end in the load error with
        the timer stopped, and no sector is written although the start-id
        mode is on; then a primary below 8 GiB boots as before."""
        p80, p81 = self.images("noext", ("key 'e' 'm'", "key Down Enter 'y'"))
        loader = read_loader(p80)
        floppy = bt.hook_floppy(os.path.join(self.tmp, "noext.flp"), no_extensions=True)
        before = bt.watched_sectors((p80, p81))
        with machine([p80, p81], floppy=floppy, boot="ac") as m:
            m.wait_screen(bt.menu_drawn(L, loader), 15)
            for index in (1, 3, 9):
                m.send_key(str(index))
                s = m.wait_screen(lambda s: bt.status_text(s) == bt.LOAD_ERROR, 15)
                self.assertEqual(s.attr(bt.STATUS_ROW, 13),
                                 bt.attrs_of(L, loader, False)[L.LdAttrError])
                m.send_key("spc")
                s = bt.settled(m, lambda s: bt.status_text(s) == bt.TIMER_STOPPED)
                self.assertEqual(bt.status_text(s), bt.TIMER_STOPPED)
            self.assertNotIn("QMPROBE", m.e9())
            self.assertEqual(changed_sectors(before, bt.watched_sectors((p80, p81))), [])
            m.send_key("0")
            self.assert_handover(boot_report(m), MENU[0][1])
        self.assertEqual(changed_sectors(before, bt.watched_sectors((p80, p81))), [(p80, 0)])


if __name__ == "__main__":
    unittest.main()
