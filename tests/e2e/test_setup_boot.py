"""SETUP makes disks that boot: the scripted SETUP builds a boot menu on
the two standard disks and installs it, then SeaBIOS in QEMU boots those
images. The menu on the screen is the one SETUP built, cell for cell, and
every entry starts its own partition with the hand-over the partition's
boot sector expects, chosen by digit, by the arrows and Enter, and by the
countdown running out. In the start-id mode the chosen partition's sector
is written back and the master boot record keeps the boot manager."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "boot"))

import bootdisk as bd      # noqa: E402
import boottest as bt      # noqa: E402
import qemu_harness as qh  # noqa: E402

SETUP = os.environ.get("QM_SETUP_SCRIPTED",
                       os.path.join(SOURCE_DIR, "build", "quillmark-setup-scripted"))
L = None

# Rows of the partition choice on the standard disks, counted in Downs from
# the first row (empty slots cannot be reached): 80p1, 80p2, the extended
# partition, 80l5, its link, 80l6, 81p1, ...
MENU = (("Primary 80p1", "80p1", 0), ("Logical 80l5", "80l5", 3), ("Second disk 81p1", "81p1", 6))


def setUpModule():
    global L
    bt.require_qemu(boot_images=True)
    if not os.path.exists(SETUP):
        raise unittest.SkipTest("scripted SETUP not built: " + SETUP)
    L = bd.Layout()


def run_setup(workdir, lines, disks, name):
    """Runs the scripted SETUP; returns (exit status, stdout, snapshots)."""
    script = os.path.join(workdir, name + ".script")
    snaps = os.path.join(workdir, name + ".snaps")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.run([SETUP, "--script", script, "--snapshots", snaps] + disks,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(errors="replace"), read_snapshots(snaps)


def read_snapshots(path):
    """label -> list of rows, each a list of (char, attr)."""
    shots = {}
    if not os.path.exists(path):
        return shots
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("snapshot "):
            parts = lines[i].split(" ", 6)
            rows = int(parts[2])
            cells = []
            for r in lines[i + 1:i + 1 + rows]:
                words = [int(r[k:k + 4], 16) for k in range(0, len(r), 4)]
                cells.append([(w & 0xFF, w >> 8) for w in words])
            shots[parts[-1]] = cells
            i += 1 + rows
        else:
            i += 1
    return shots


def read_loader(path):
    return b"".join(bd.read_sector(path, s) for s in range(1, 5))


def table_sectors(paths):
    """Track 0's first sectors and every partition table sector of the disks."""
    out = []
    for p in paths:
        lbas = set(range(0, 6)) | {lba for lba, _ in bd.walk_tables(p)[0]}
        out.append({lba: bd.read_sector(p, lba) for lba in sorted(lbas)})
    return out


def new_menu_script(default=0, seconds=30, start_id=0, menu=MENU):
    """The Install/Boot menu dialogue on a fresh disk: the entries in order
    (Ins after the first), the default, the timeout, the start-id line,
    "Save boot menu?" yes, then Quit."""
    lines = ["key Enter", "key 'i' 'b'"]
    for i, (name, _, downs) in enumerate(menu):
        if i:
            lines.append("key Ins")
        lines += ["key Down"] * downs + ["key Enter", "text " + name, "key Enter"]
    lines += ["key Esc"] + ["key Down"] * default + ["key Enter"]
    lines += ["text %d" % seconds, "key Enter"] + ["key Down"] * start_id
    lines += ["key Enter", "snap save", "key 'y'", "key 'q' 'y'"]
    return lines


class SetupThenBoot(bt.BootTestCase):

    def setUp(self):
        super().setUp()
        self.p80, self.p81, self.parts = bd.make_standard_disks(self.tmp)
        status, out, self.snaps = run_setup(self.tmp, new_menu_script(), [self.p80, self.p81],
                                            "install")
        self.assertEqual(status, 0, out)
        self.assertIn("Goodbye...", out)

    def images(self, name, edit=()):
        """Copies of the installed disks, changed by a further SETUP run."""
        d = self.case_dir(name)
        p80, p81 = os.path.join(d, "disk80.img"), os.path.join(d, "disk81.img")
        bd.copy_image(self.p80, p80)
        bd.copy_image(self.p81, p81)
        if edit:
            status, out, _ = run_setup(d, ["key Enter"] + list(edit) + ["key 'q' 'y'"],
                                       [p80, p81], "edit")
            self.assertEqual(status, 0, out)
        return p80, p81

    def assert_handover(self, rep, tag):
        part = self.parts[tag]
        self.assertEqual(rep["tag"], tag)
        self.assertEqual(rep["dx"] & 0xFF, part.drive)
        self.assertEqual(rep["dx"] >> 8, part.start_head)
        self.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
        self.assertEqual((rep["ds"], rep["cs"]), (0, 0))
        self.assertEqual(rep["entry"], part.handed_over)
        self.assertEqual(rep["flags"], [0x80 if i == part.slot else 0 for i in range(4)])

    def test_installed_menu_on_screen(self):
        """The loader shows the menu SETUP built and previewed."""
        loader = read_loader(self.p80)
        self.assertEqual(loader[L.LdLastEntry], len(MENU) - 1)
        preview = self.snaps["save"]
        with qh.Machine([self.p80, self.p81]) as m:
            screen = m.wait_screen(bt.menu_drawn(L, loader))
            expected = bt.expected_menu(L, loader, screen)
            self.assertEqual(bt.screen_differences(expected, screen), [])
            for i, (name, _, _) in enumerate(MENU):
                line = bytes([0x10 if i == 0 else 0x20]) + name.encode().ljust(50) + \
                    b"<%d>" % i
                self.assertEqual(screen.chars(7 + i, 13, 54), line)
                # SETUP's preview row 6 + i from column 7 shows the same line.
                self.assertEqual(bytes(c for c, _ in preview[6 + i][7:61]), line)

    def test_each_entry_starts_its_partition(self):
        """Every entry by its digit, by the arrows and Enter, and as the
        default when the countdown runs out; the start-id mode off leaves
        both disks as they were."""
        cases = []
        for i, (_, tag, _) in enumerate(MENU):
            expiry = ("key 'e' 'd'", "key " + " ".join(["Down"] * i + ["Enter", "'y'"]),
                      "key 'e' 't'", "text 1", "key Enter 'y'")
            cases += [("digit %d" % i, (), [str(i)], tag, 0),
                      ("arrows %d" % i, (), ["down"] * i + ["ret"], tag, 0),
                      ("expiry %d" % i, expiry, [], tag, i)]
        cases.append(("up from the first", (), ["up", "ret"], MENU[-1][1], 0))

        def run(case):
            name, edit, keys, tag, default = case
            p80, p81 = self.images(name, edit)
            loader = read_loader(p80)
            self.assertEqual(loader[L.LdDefaultEntry], default)
            if edit:
                self.assertEqual(loader[L.LdTimeoutTicks], 1 * 18 + 17)
            before = table_sectors((p80, p81))
            with qh.Machine([p80, p81]) as m:
                m.wait_screen(bt.menu_shown)
                m.send_key(*keys)
                self.assert_handover(qh.wait_probe(m, timeout=30), tag)
            self.assertTrue(table_sectors((p80, p81)) == before,
                            "start-id mode off wrote to a disk")
        self.run_cases(run, cases)

    def test_start_id_mode_writes_the_partition_sector(self):
        """The primary partition's master boot record (the boot manager's own
        sector), the logical drive's extended sector and the second disk's
        master boot record get the boot flag; drive 80h keeps the boot
        manager's code and fields."""
        start_id = ("key 'e' 'm'", "key Down Enter 'y'")

        def run(case):
            name, key, tag = case
            p80, p81 = self.images(name, start_id)
            self.assertEqual(read_loader(p80)[L.LdModifyStartId], 1)
            part = self.parts[tag]
            image = p80 if part.drive == 0x80 else p81
            if tag == "80p1":
                # Not active at first, so that the loader has a change to
                # write into the sector that holds the boot manager itself.
                with open(p80, "r+b") as f:
                    f.seek(0x1BE + 16 * part.slot)
                    f.write(b"\x00")
            mbr80 = bd.read_sector(p80, 0)
            table_before = bd.read_sector(image, part.table_lba)
            with qh.Machine([p80, p81]) as m:
                m.wait_screen(bt.menu_shown)
                m.send_key(key)
                self.assert_handover(qh.wait_probe(m, timeout=30), tag)
            table = bd.read_sector(image, part.table_lba)
            flags = [e[0] for e in bd.entries_of(table)]
            self.assertEqual(flags, [0x80 if i == part.slot else 0 for i in range(4)])
            self.assertNotEqual(table, table_before)
            self.assertEqual(table[:0x1BE], table_before[:0x1BE])
            if part.drive != 0x80 or part.table_lba != 0:
                self.assertEqual(bd.read_sector(p80, 0), mbr80)
            self.assertEqual(bd.read_sector(p80, 0)[2:6], b"QMRK")
        self.run_cases(run, [("primary", "0", "80p1"), ("logical", "1", "80l5"),
                             ("second disk", "2", "81p1")])


if __name__ == "__main__":
    unittest.main()
