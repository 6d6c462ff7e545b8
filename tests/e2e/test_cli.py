"""The command-line modes of quillmark-setup on sfdisk-made images: --list
agrees with sfdisk, --install writes what the interactive Install/Boot menu
writes for the same answers and the disks then boot the chosen partitions
under SeaBIOS, MENUFILE mistakes are named by line and write nothing,
--no-act writes nothing and names the sectors, --check finds what the BIOS
will trip over, the backups never replace a file, and a command line that
makes no sense is refused."""

import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "boot"))

import bootdisk as bd      # noqa: E402
import boottest as bt      # noqa: E402
import qemu_harness as qh  # noqa: E402
from test_setup_boot import MENU, new_menu_script, read_loader, run_setup  # noqa: E402

SETUP = os.environ.get("QM_SETUP", os.path.join(SOURCE_DIR, "build", "quillmark-setup"))
MAKE_DEMO_IMAGE = os.path.join(SOURCE_DIR, "scripts", "make-demo-image")
PROGRAM = "quillmark-setup"


L = bd.Layout()


def setUpModule():
    if not os.path.exists(SETUP):
        raise unittest.SkipTest("quillmark-setup not built: " + SETUP)
    if not bd.tool_available("sfdisk"):
        raise unittest.SkipTest("sfdisk is not installed")


def cli(*args, stdin=None):
    """Runs quillmark-setup; returns (status, stdout, stderr)."""
    p = subprocess.run([SETUP] + list(args), input=stdin, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def digest(*paths):
    h = hashlib.sha256()
    for p in paths:
        with open(p, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def sfdisk_image(path, mib, script):
    """A sparse image of mib MiB partitioned by sfdisk's script."""
    with open(path, "wb") as f:
        f.truncate(mib * 1024 * 1024)
    subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", path],
                   input=script.encode(), check=True, capture_output=True)
    return path


def write(path, text):
    # "\udcXX" in text is the byte XX, no UTF-8.
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    return path


class CliCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qm-cli-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def standard_disks(self):
        """disk80.img (two primaries, an extended partition with two logical
        drives) and disk81.img (a primary and a logical drive), each data
        partition's first sector a tagged probe."""
        if not os.path.exists(os.path.join(bd.PROBE_DIR, "partition_probe.bin")):
            self.skipTest("probe sectors not built in " + bd.PROBE_DIR)
        return bd.make_standard_disks(self.tmp)


class ListAgreesWithSfdisk(CliCase):

    def test_json_entries_are_sfdisks_partitions(self):
        p80, p81, _ = self.standard_disks()
        bd.set_boot_flags(p81, [0, 0x80, 0, 0])
        third = self.path("disk82.img")
        bd.make_image(third, 4, "start=63, size=8000, type=4, bootable\n"
                                "start=8064, size=8064, type=83\n"
                                "start=16128, size=16128, type=b\n")
        # An extended partition of type 0Fh (sfdisk's "type=f") and one of 85h.
        fourth = self.path("disk83.img")
        bd.make_image(fourth, 4, "start=2048, size=4096, type=83\n"
                                 "type=f\n"
                                 "size=8192, type=6\n"
                                 "size=8192, type=b, bootable\n"
                                 "size=8192, type=83\n")
        fifth = self.path("disk84.img")
        bd.make_image(fifth, 2, "type=85\n"
                                "size=4096, type=83\n"
                                "size=4096, type=82\n")
        disks = [p80, p81, third, fourth, fifth]
        status, out, err = cli("--list", "--json", *disks)
        self.assertEqual(status, 0, err)
        doc = json.loads(out)
        self.assertEqual([d["file"] for d in doc["disks"]], disks)
        self.assertEqual([d["drive"] for d in doc["disks"]], ["80h", "81h", "82h", "83h", "84h"])
        self.assertEqual({d["kind"] for d in doc["disks"]}, {"mbr"})
        for disk, path in zip(doc["disks"], disks):
            self.assertEqual(disk["size"], os.path.getsize(path))
            self.assertEqual((disk["geometry"]["heads"], disk["geometry"]["sectors"],
                              disk["geometry"]["source"]), (255, 63, "table"))
            sf = json.loads(subprocess.run(["sfdisk", "--json", path], capture_output=True,
                                           check=True).stdout)["partitiontable"]["partitions"]
            expected = {int(p["node"][len(path):]): (int(p["type"], 16), p["start"], p["size"],
                                                     p.get("bootable", False)) for p in sf}
            ours = {}
            for sector in disk["partition_sectors"]:
                self.assertEqual([e["slot"] for e in sector["entries"]], [0, 1, 2, 3])
                for e in sector["entries"]:
                    if e["partition"] is not None:
                        ours[e["partition"]] = (int(e["id"], 16), e["start"], e["sectors"],
                                                e["active"])
            self.assertEqual(ours, expected, path)
        # Entry numbers run on across the disks in the list's order.
        numbers = [e["entry"] for d in doc["disks"] for s in d["partition_sectors"]
                   for e in s["entries"]]
        self.assertEqual(numbers, list(range(len(numbers))))

    def test_json_of_any_file_name(self):
        # A file name is bytes: quotes, backslashes, control characters and
        # bytes that are no UTF-8 still give documents json reads, naming
        # the file as Python's file functions name it.
        p80, _, _ = self.standard_disks()
        odd = os.fsencode(self.tmp) + b'/a "b" \\c\x01\n\x7f\xff\xc3.img'
        shutil.copy(p80, odd)
        for mode in ("--list", "--menu", "--check"):
            with self.subTest(mode):
                p = subprocess.run([SETUP, mode, "--json", odd], capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                doc = json.loads(p.stdout)
                if mode == "--list":
                    self.assertEqual(os.fsencode(doc["disks"][0]["file"]), odd)
                if mode == "--check":
                    self.assertEqual({os.fsencode(f["file"]) for f in doc["findings"]}, {odd})

    def test_text_lines_have_the_list_columns(self):
        p80, p81, parts = self.standard_disks()
        status, out, err = cli("--list", p80, p81)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertTrue(lines[0].lstrip().startswith("# HD ID  boot act  system"), lines[0])
        rows = [l.split() for l in lines[1:]]
        self.assertEqual(len(rows) % 4, 0)
        by_tag = {}
        for r in rows:
            if r[-3] != "-":
                by_tag["%02x%s%s" % (0x80 + int(r[1]), "l" if int(r[-3]) > 4 else "p", r[-3])] = r
        for tag, part in parts.items():
            r = by_tag[tag]
            self.assertEqual(int(r[-2]), part.start_lba, tag)
            self.assertEqual(int(r[2], 16), part.entry[4], tag)
        # The extended partition's link in the first chain sector has no number.
        links = [r for r in rows if r[2] == "05" and r[-3] == "-"]
        self.assertEqual(len(links), 1)

    def test_last_partial_cylinder_is_reached_by_chs(self):
        """sfdisk lets the last logical drive of a 100 MiB image start in
        the last, partial cylinder: its partition sector is read by CHS
        there, also by a BIOS without the extensions, and the boot menu
        takes it."""
        img = sfdisk_image(self.path("disk.img"), 100,
                           "label: dos\n,50M,83\n,,5\n,44M,83\n,,83\n")
        status, out, err = cli("--list", "--json", img)
        self.assertEqual((status, err), (0, ""))
        sectors = json.loads(out)["disks"][0]["partition_sectors"]
        self.assertGreater(sectors[-1]["sector"], (100 << 11) // (255 * 63) * 255 * 63)
        self.assertNotIn(None, [s["chs"] for s in sectors])
        scripted = os.environ.get("QM_SETUP_SCRIPTED")
        if scripted and os.path.exists(scripted):
            p = subprocess.run([scripted, "--no-extensions", "--list", "--json", img],
                               capture_output=True, timeout=60)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            plain = json.loads(p.stdout)["disks"][0]["partition_sectors"]
            self.assertEqual([s["sector"] for s in plain], [s["sector"] for s in sectors])
        status, out, err = cli("--install", "-", "--no-act", img, stdin=b"entry 0:6 Six\n")
        self.assertEqual(status, 0, err)

    def test_extended_entry_one_sector_past_the_end(self):
        # A tool that let the extended partition run one sector beyond the
        # disk: its logical drives are still there for sfdisk and the kernel,
        # and for the list, which says what is wrong with the entry.
        path = sfdisk_image(self.path("long.img"), 64, "label: dos\n,8M,83\n,,5\n"
                            ",8M,83\n,8M,83\n,,83\n")
        with open(path, "r+b") as f:
            f.seek(0x1BE + 16 + 12)
            size = int.from_bytes(f.read(4), "little")
            f.seek(0x1BE + 16 + 12)
            f.write((size + 1).to_bytes(4, "little"))
        status, out, err = cli("--list", "--json", path)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "%s: %s: entry 1: runs past the end of the disk; its chain is read.\n"
                         % (PROGRAM, path))
        sf = json.loads(subprocess.run(["sfdisk", "--json", path], capture_output=True,
                                       check=True).stdout)["partitiontable"]["partitions"]
        expected = {int(p["node"][len(path):]): (p["start"], p["size"]) for p in sf}
        self.assertEqual(sorted(expected), [1, 2, 5, 6, 7])
        self.assertEqual(expected[2][1], size + 1)
        ours = {e["partition"]: (e["start"], e["sectors"])
                for s in json.loads(out)["disks"][0]["partition_sectors"]
                for e in s["entries"] if e["partition"] is not None}
        self.assertEqual(ours, expected)
        # sfdisk -l's table: the same starts and sizes, line by line.
        listing = subprocess.run(["sfdisk", "-l", "-o", "Device,Start,Sectors", path],
                                 capture_output=True, check=True, text=True).stdout
        rows = [l.split() for l in listing.splitlines() if l.startswith(path)]
        self.assertEqual({int(r[0][len(path):]): (int(r[1]), int(r[2])) for r in rows}, ours)

    def test_each_link_starts_where_its_sector_was_read(self):
        """A further link counts from the outermost extended partition, also
        when a link leads outside it: the start --list gives a link is the
        sector the scan read behind it."""
        def entry(kind, start, count, base):
            first, last = bd.chs_of(base + start), bd.chs_of(base + start + count - 1)
            return bytes([0, *first, kind, *last]) + start.to_bytes(4, "little") + \
                count.to_bytes(4, "little")

        def sector(*entries):
            table = b"".join(entries).ljust(64, b"\0")
            return bytes(0x1BE) + table + b"\x55\xaa"

        damaged = self.path("damaged.img")
        bd.make_image(damaged, 8, "start=2048, size=20000, type=5\n")
        # The second link leaves the extended partition; the third one counts
        # from its start all the same.
        for at, link in ((2048, 60000), (62048, 70000), (72048, None)):
            entries = [entry(0x83, 100, 1000, at)]
            if link is not None:
                entries.append(entry(0x05, link, 10000, 2048))
            bd.write_sector(damaged, at, sector(*entries))
        sane = self.path("sane.img")
        bd.make_image(sane, 8, "start=2048, size=4096, type=83\ntype=f\n"
                               "size=8192, type=6\nsize=8192, type=83\nsize=8192, type=83\n")
        status, out, err = cli("--list", "--json", damaged, sane)
        self.assertEqual(status, 0, err)
        for disk in json.loads(out)["disks"]:
            sectors = disk["partition_sectors"]
            links = [e["start"] for s in sectors for e in s["entries"]
                     if int(e["id"], 16) in (0x05, 0x0F, 0x85)]
            self.assertEqual(links, [s["sector"] for s in sectors[1:]], disk["file"])
            self.assertEqual(len(sectors), 4, disk["file"])


def menu_file(menu, default, seconds, start_id):
    lines = ["# made by the test", "timeout %d" % seconds, "default %d   # entry" % default,
             "start-id " + ("yes" if start_id else "no")]
    number = {"80p1": "0:1", "80l5": "0:5", "81p1": "1:1"}
    lines += ["entry %s %s" % (number[tag], name) for name, tag, _ in menu]
    return "\n".join(lines) + "\n"


class InstallFromMenuFile(CliCase, bt.BootTestCase):

    def setUp(self):
        CliCase.setUp(self)
        self.p80, self.p81, self.parts = self.standard_disks()

    def copies(self, name):
        d = os.path.join(self.tmp, name)
        os.makedirs(d)
        out = []
        for p in (self.p80, self.p81):
            out.append(os.path.join(d, os.path.basename(p)))
            bd.copy_image(p, out[-1])
        return out

    def test_same_bytes_as_the_dialogue(self):
        for default, seconds, start_id in ((1, 5, 0), (2, 0, 1), (0, 99, 0)):
            with self.subTest(default=default, seconds=seconds, start_id=start_id):
                name = "d%d-s%d-i%d" % (default, seconds, start_id)
                screen = self.copies(name + "-screen")
                status, out, _ = run_setup(self.tmp, new_menu_script(default, seconds, start_id),
                                           screen, name)
                self.assertEqual(status, 0, out)
                script = self.copies(name + "-cli")
                mf = write(self.path(name + ".menu"), menu_file(MENU, default, seconds,
                                                                start_id))
                status, out, err = cli("--install", mf, *script)
                self.assertEqual(status, 0, err)
                for a, b in zip(screen, script):
                    self.assertEqual(digest(a), digest(b), os.path.basename(a))
                # One line per sector written: sector 1 and the loader's four.
                self.assertEqual([l.split(":")[1].split("(")[0].strip()
                                  for l in out.splitlines()],
                                 ["sector %d" % s for s in range(5)])

    def test_the_menu_goes_back_in_as_it_came_out(self):
        mf = write(self.path("m.menu"), menu_file(MENU, 2, 12, True))
        first = self.copies("first")
        self.assertEqual(cli("--install", mf, *first)[0], 0)
        status, shown, err = cli("--menu", *first)
        self.assertEqual(status, 0, err)
        second = self.copies("second")
        status, _, err = cli("--install", "-", *second, stdin=shown.encode())
        self.assertEqual(status, 0, err)
        self.assertEqual(digest(*first), digest(*second))
        doc = json.loads(cli("--menu", "--json", *second)[1])
        self.assertEqual((doc["state"], doc["enabled"], doc["timeout"], doc["default"],
                          doc["start_id"]), ("okay", True, 12, 2, True))
        self.assertEqual(doc["checksum"]["stored"], doc["checksum"]["computed"])
        self.assertEqual([(e["target"], e["name"]) for e in doc["entries"]],
                         [("0:1", "Primary 80p1"), ("0:5", "Logical 80l5"),
                          ("1:1", "Second disk 81p1")])

    def test_names_with_hashes_blanks_and_backslashes_go_back_in(self):
        # Names given in the screen, where '#', a leading blank and a
        # backslash are characters like any other; --menu's lines, saved by
        # an editor with a byte order mark and CR LF line ends, install the
        # very same bytes.
        names = ("  #1 DOS", "Logical # C\\# D:\\ x", " \\ Two ##")
        menu = [(n, tag, downs) for n, (_, tag, downs) in zip(names, MENU)]
        screen = self.copies("screen")
        status, out, _ = run_setup(self.tmp, new_menu_script(menu=menu), screen, "hash")
        self.assertEqual(status, 0, out)
        status, shown, err = cli("--menu", *screen)
        self.assertEqual(status, 0, err)
        again = self.copies("again")
        status, _, err = cli("--install", "-", *again,
                             stdin=("\ufeff" + shown.replace("\n", "\r\n")).encode())
        self.assertEqual(status, 0, err)
        for a, b in zip(screen, again):
            self.assertEqual(digest(a), digest(b), os.path.basename(a))
        doc = json.loads(cli("--menu", "--json", *again)[1])
        self.assertEqual([e["name"] for e in doc["entries"]], list(names))

    def test_names_in_the_pcs_characters(self):
        p80, p81 = self.copies("names")
        name = "Caf\u00e9 \u00f7 \u03a9 \u2591"
        status, _, err = cli("--install", "-", p80, p81,
                             stdin=("entry 0:2 %s\n" % name).encode())
        self.assertEqual(status, 0, err)
        line = read_loader(p80)[L.LdEntries + 5:L.LdEntries + 5 + 55]
        self.assertEqual(line[1:1 + 9], bytes([0x43, 0x61, 0x66, 0x82, 0x20, 0xF6, 0x20, 0xEA,
                                               0x20]))
        self.assertEqual(json.loads(cli("--menu", "--json", p80)[1])["entries"][0]["name"], name)

    def test_a_first_disk_the_boot_manager_cannot_go_on(self):
        gpt = sfdisk_image(self.path("gpt.img"), 16, "label: gpt\nstart=2048, size=8192\n")
        kept = digest(gpt)
        status, out, err = cli("--install", "-", gpt, self.p81, stdin=b"entry 1:1 Two\n")
        self.assertEqual((status, out), (1, ""))
        self.assertIn("%s: %s: The first disk uses a GUID partition table" % (PROGRAM, gpt), err)
        self.assertEqual(digest(gpt), kept)
        doc = json.loads(cli("--list", "--json", gpt, self.p81)[1])
        self.assertEqual([d["kind"] for d in doc["disks"]], ["gpt", "mbr"])

    def test_from_standard_input_boots_each_entry(self):
        bt.require_qemu(boot_images=True)
        status, out, err = cli("--install", "-", self.p80, self.p81,
                               stdin=menu_file(MENU, 0, 30, False).encode())
        self.assertEqual(status, 0, err)
        status, out, err = cli("--menu", self.p80, self.p81)
        self.assertEqual(status, 0, err)
        self.assertIn("entry 0:5 Logical 80l5\n", out)

        def run(case):
            digit, tag = case
            # A machine of its own on disks of its own: QEMU locks its images.
            p80, p81 = self.copies("boot" + digit)
            with qh.Machine([p80, p81]) as m:
                m.wait_screen(bt.menu_shown)
                m.send_key(digit)
                rep = qh.wait_probe(m, timeout=30)
            part = self.parts[tag]
            self.assertEqual(rep["tag"], tag)
            self.assertEqual(rep["dx"] & 0xFF, part.drive)
            self.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
        self.run_cases(run, [(str(i), tag) for i, (_, tag, _) in enumerate(MENU)])


class MenuLeavesNothingOutUnsaid(CliCase):

    def test_entries_install_cannot_take_are_comments_and_said(self):
        # A menu written before extended partitions were refused: entry 1
        # names the extended partition, entry 2 the link in logical drive
        # 5's sector, entry 3 (the default) logical drive 5 itself.
        p80, p81, parts = self.standard_disks()
        l5 = bd.MenuEntry.of(parts["80l5"], "Logical")
        link = bd.MenuEntry("Link", l5.drive, l5.head, l5.cl, l5.ch, 1)
        menu = [bd.MenuEntry.of(parts["80p1"], "One"), bd.MenuEntry("Ext", 0x80, 0, 1, 0, 2),
                link, l5]
        bd.install(L, p80, bd.configure_loader(L, bd.boot_image("loader.bin"), menu, 5 * 18 + 17,
                                               default=3))
        status, shown, err = cli("--menu", p80, p81)
        self.assertEqual(status, 0, err)
        lines = [l for l in shown.splitlines() if not l.startswith("# ") or "entry" in l]
        self.assertEqual(lines, [
            "timeout 5", "default 1", "start-id no", "entry 0:1 One",
            "# entry 1: it names an extended partition or a link of its chain, which cannot be "
            "booted: Ext",
            "# entry 2: it names an extended partition or a link of its chain, which cannot be "
            "booted: Link",
            "entry 0:5 Logical"])
        self.assertEqual(err.splitlines(), [
            "%s: %s: menu entry %d (%s): it names an extended partition or a link of its chain, "
            "which cannot be booted: written as a comment, not as an entry" % (PROGRAM, p80, i, n)
            for i, n in ((1, "Ext"), (2, "Link"))])
        status, _, err = cli("--install", "-", p80, p81, stdin=shown.encode())
        self.assertEqual(status, 0, err)
        doc = json.loads(cli("--menu", "--json", p80, p81)[1])
        self.assertEqual(([(e["target"], e["name"]) for e in doc["entries"]], doc["default"]),
                         ([("0:1", "One"), ("0:5", "Logical")], 1))


class SectorsInUse(CliCase):

    def test_other_data_in_sectors_2_to_5_needs_overwrite(self):
        p80, p81, _ = self.standard_disks()
        bd.write_sector(p80, 2, b"another loader".ljust(512, b"\x5a"))
        kept = digest(p80, p81)
        menu = b"entry 0:1 One\n"
        status, out, err = cli("--install", "-", p80, p81, stdin=menu)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("sectors 2 to 5 hold data that is no loader of ours", err)
        self.assertEqual(digest(p80, p81), kept)
        status, out, err = cli("--install", "-", "--overwrite", p80, p81, stdin=menu)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(out.splitlines()), 5)
        self.assertIn("entry 0:1 One\n", cli("--menu", p80, p81)[1])


class MenuFileMistakes(CliCase):
    """Each mistake alone, on the line where it stands: reported there, exit
    status 1, nothing written."""

    CASES = (
        ("unknown statement", "colour blue", "unknown statement 'colour'"),
        ("timeout too long", "timeout 100", "timeout '100'"),
        ("second default", "default 0", "a second default statement (the first is on line 2)"),
        ("timeout not a number", "timeout five", "timeout 'five'"),
        ("start-id", "start-id maybe", "start-id 'maybe'"),
        ("no such partition", "entry 0:9 Nine", "has no partition 9"),
        ("no such disk", "entry 2:1 Third", "there is no disk 2"),
        ("not DISK:N", "entry 1 One", "expected DISK:N"),
        ("DISK:N with a leading zero", "entry 0:02 Two", "expected DISK:N"),
        ("a tab in the name", "entry 0:2 A\tB", "a control character"),
        ("a name in no UTF-8", "entry 0:2 Caf\udce9", "not UTF-8"),
        # Forms a lax decoder takes for '/', '#' and a character beyond the PC's.
        ("an overlong '/'", "entry 0:2 A\udcc0\udcafB", "not UTF-8 text (byte C0h at column 12)"),
        ("an overlong '#'", "entry 0:2 A \udce0\udc80\udca3", "not UTF-8"),
        ("a surrogate", "entry 0:2 A\udced\udca0\udc80", "not UTF-8"),
        ("a statement in no UTF-8", "timeout 5\udcff", "not UTF-8"),
        ("cannot be booted", "entry 0:3 Extended", "cannot be booted"),
        ("no name", "entry 0:2", "no name"),
        ("name too long", "entry 0:2 " + "N" * 51, "51 characters"),
        ("name not in the PC's characters", "entry 0:2 \u65e5\u672c", "character set"),
        ("duplicate partition", "entry 0:1 Again", "already entry 0"),
    )

    def test_each_mistake_on_its_line(self):
        p80, p81, _ = self.standard_disks()
        before = digest(p80, p81)
        for name, line, message in self.CASES:
            with self.subTest(name):
                head = ["# a comment", "default 0  # the first", "entry 0:1 First", ""]
                lines = head + [line, "entry 1:1 Second"]
                mf = write(self.path("m.menu"), "\n".join(lines) + "\n")
                status, out, err = cli("--install", mf, p80, p81)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertEqual(err.splitlines(), [err.splitlines()[0]], err)
                self.assertTrue(err.startswith("%s:%d: " % (mf, len(head) + 1)), err)
                self.assertIn(message, err)
                self.assertEqual(digest(p80, p81), before)

    def test_every_mistake_is_reported(self):
        p80, p81, _ = self.standard_disks()
        before = digest(p80, p81)
        lines = ["entry 0:1 A", "entry 0:9 Nine", "entry 0:2 B"] + ["entry 0:1 Again"] * 8
        status, _, err = cli("--install", "-", p80, p81,
                             stdin=("\n".join(lines) + "\ndefault 12\n").encode())
        self.assertEqual(status, 1)
        numbers = [int(l.split(":")[1]) for l in err.splitlines()]
        # 2: no partition 9; 4-10: the partition again; 11: an eleventh
        # entry; 12: a default beyond any menu.
        self.assertEqual(numbers, [2] + list(range(4, 11)) + [11, 12], err)
        self.assertTrue(err.startswith("-:2: "), err)
        self.assertEqual(digest(p80, p81), before)

    def test_mistakes_of_the_whole_file(self):
        p80, p81, _ = self.standard_disks()
        status, _, err = cli("--install", "-", p80, stdin=b"timeout 5\n")
        self.assertEqual((status, err), (1, "-:1: no entry: a boot menu needs at least one\n"))
        status, _, err = cli("--install", "-", p80, stdin=b"entry 0:1 A\ndefault 2\nentry 0:2 B\n")
        self.assertEqual((status, err), (1, "-:2: default 2 is beyond the last entry (1)\n"))
        status, _, err = cli("--install", self.path("none.menu"), p80)
        self.assertEqual(status, 1)
        self.assertIn("none.menu", err)


class NoAct(CliCase):

    def test_names_the_sectors_and_writes_nothing(self):
        p80, p81, _ = self.standard_disks()
        before = {p: bd.sector_bytes(p, range(6)) for p in (p80, p81)}
        hashes = digest(p80, p81)
        mf = write(self.path("m.menu"), menu_file(MENU, 0, 7, True))
        status, dry, err = cli("--install", mf, "--no-act", p80, p81)
        self.assertEqual(status, 0, err)
        self.assertEqual(digest(p80, p81), hashes)
        status, real, err = cli("--install", mf, p80, p81)
        self.assertEqual(status, 0, err)
        self.assertEqual(dry.replace("would be written", "written")
                            .replace("would change", "changed"), real)
        for line in real.splitlines():
            path, rest = line.split(": sector ")
            lba = int(rest.split()[0])
            changed = sum(a != b for a, b in zip(before[path][lba], bd.read_sector(path, lba)))
            self.assertIn(", %d bytes changed" % changed, line)
        self.assertEqual({l.split(":")[0] for l in real.splitlines()}, {p80})


class Check(CliCase, bt.BootTestCase):

    def demo_disk(self, menu, name="demo"):
        img = self.path(name + ".img")
        subprocess.run([MAKE_DEMO_IMAGE, img], check=True, capture_output=True, timeout=60)
        status, _, err = cli("--install", "-", img, stdin=menu.encode())
        self.assertEqual(status, 0, err)
        return img

    def test_a_healthy_installed_disk(self):
        img = self.demo_disk("entry 0:1 DOS\nentry 0:5 Logical DOS\nentry 0:7 FAT12\n")
        status, out, err = cli("--check", img)
        self.assertEqual(status, 0, out + err)
        self.assertEqual([l.split(":")[0] for l in out.splitlines()],
                         ["ok"] * len(out.splitlines()), out)
        for text in ("geometry 255 heads, 63 sectors per track", "checksum",
                     "boot menu enabled", "menu entry 2 \"FAT12\"", "reached by CHS",
                     "ends in 55 AA", "hidden sectors field equals"):
            self.assertIn(text, out)
        doc = json.loads(cli("--check", "--json", img)[1])
        self.assertEqual((doc["errors"], doc["warnings"]), (0, 0))
        self.assertEqual(len(doc["findings"]), len(out.splitlines()))

    def test_one_finding_each(self):
        def moved(img):
            # sfdisk moves the FAT12 drive's data 2048 sectors on; its boot
            # sector still counts the old start.
            subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel",
                            "--move-data=" + img + ".log", "-N", "7", img], input=b"+2048,\n",
                           check=True, capture_output=True)

        def deleted(img):
            subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", "--delete",
                            img, "1"], check=True, capture_output=True)

        def two_active(img):
            bd.set_boot_flags(img, [0x80, 0x80, 0, 0])

        def odd_flag(img):
            bd.set_boot_flags(img, [0x80, 0, 0, 0x01])

        def chs_for_128_heads(img):
            # Partition 2's start and end CHS as a BIOS with 128 heads gives them.
            mbr = bytearray(bd.read_sector(img, 0))
            e = 0x1BE + 16
            for at, lba in ((e + 1, START2), (e + 5, END2)):
                cyl, rest = divmod(lba, 128 * 63)
                mbr[at:at + 3] = bytes([rest // 63, (rest % 63 + 1) | (cyl >> 2 & 0xC0),
                                        cyl & 0xFF])
            bd.write_sector(img, 0, bytes(mbr))

        START2, END2 = 1050624, 1050624 + 2097152 - 1
        chs128 = "%d/%d/%d-%d/%d/%d" % tuple(
            v for lba in (START2, END2)
            for v in (lba // (128 * 63), lba % (128 * 63) // 63, lba % 63 + 1))

        cases = (
            ("FAT moved", "entry 0:7 FAT12\n", moved, 1,
             "error", "hidden sectors field is 5775360, the partition starts at 5777408"),
            ("partition deleted", "entry 0:1 DOS\nentry 0:5 Logical\n", deleted, 1,
             "error", "menu entry 0 \"DOS\": its partition was deleted"),
            ("no 55 AA", "entry 0:2 Linux\n", None, 1,
             "error", "entry 1 (partition 0:2): its first sector does not end in 55 AA"),
            ("two active", "entry 0:1 DOS\n", two_active, 1,
             "error", "partition sector 0 has 2 active entries: the first stage stops with "
                      "\"Invalid partition table\""),
            ("CHS for 128 heads", "entry 0:1 DOS\n", chs_for_128_heads, 0,
             "warning", "entry 1 (partition 0:2): CHS %s do not agree with sectors "
                        "%d-%d under 255 heads, 63 sectors per track; they fit 128 heads, "
                        "63 sectors per track" % (chs128, START2, END2)),
        )
        for name, menu, damage, status, level, text in cases:
            with self.subTest(name):
                img = self.demo_disk(menu, name.replace(" ", "-"))
                if damage:
                    damage(img)
                got, out, err = cli("--check", img)
                self.assertEqual(got, status, out + err)
                bad = [l for l in out.splitlines() if not l.startswith("ok:")]
                self.assertEqual(len(bad), 1, out)
                self.assertTrue(bad[0].startswith("%s: %s: " % (level, img)), bad[0])
                self.assertIn(text, bad[0])
                os.remove(img)
        # A boot flag of neither kind: the scan takes the sector for no
        # table; --check says why the first stage will refuse it.
        img = self.demo_disk("entry 0:1 DOS\n", "odd-flag")
        odd_flag(img)
        got, out, err = cli("--check", img)
        self.assertEqual(got, 1, out + err)
        self.assertEqual([l for l in out.splitlines() if l.startswith("error:")],
                         ["error: %s: entry 3: boot flag 01h, neither 00h nor 80h: the first "
                          "stage stops with \"Invalid partition table\"" % img])

    def test_small_image_made_for_255_heads(self):
        img = sfdisk_image(self.path("small.img"), 300,
                           "label: dos\nstart=2048, type=6, bootable\n")
        status, out, err = cli("--check", img)
        self.assertEqual(status, 0, out + err)
        warnings = [l for l in out.splitlines() if l.startswith("warning:")]
        self.assertEqual(len(warnings), 1, out)
        self.assertIn("a BIOS without the INT 13h extensions reads the stored CHS: under the 16 "
                      "heads, 63 sectors per track QEMU's BIOS would give this image (for its "
                      "size) the start CHS of entry 0 (partition 0:1) name other sectors",
                      warnings[0])
        options = ("-drive if=none,id=disk0,file=%s,format=raw -device "
                   "ide-hd,drive=disk0,bus=ide.0,unit=0,lcyls=39,lheads=255,lsecs=63" % img)
        self.assertTrue(warnings[0].endswith(" " + options), warnings[0])
        # Started with those options, SeaBIOS reads the image's last sector
        # (in the last, partial cylinder: sfdisk's partition ends there) at
        # its CHS under the table's geometry.
        bt.require_qemu()
        last = os.path.getsize(img) // 512 - 1
        cyl, head, sector = last // (255 * 63), last // 63 % 255, last % 63 + 1
        # xor ax,ax; mov ds,ax; mov es,ax; mov bx,8000h; mov ax,0201h;
        # mov cx,...; mov dx,...; int 13h; out 'R' then AH to port E9h; hlt.
        probe = (bytes.fromhex("31c08ed88ec0bb0080b80102b9") +
                 bytes([sector | (cyl >> 2 & 0xC0), cyl & 0xFF, 0xBA, 0x80, head]) +
                 bytes.fromhex("cd13b052e6e988e0e6e9faf4ebfd"))
        bd.write_at(img, 0, probe)

        class Advised(qh.Machine):
            def _drive_args(self, index, disk):
                return options.split()

        with Advised([img]) as m:
            self.assertEqual(m.wait_e9(r"R([\s\S])").group(1), "\0")

    def test_the_geometry_qemus_bios_gives(self):
        """What --check says QEMU's BIOS makes of an image is what SeaBIOS
        answers to INT 13h function 08h when QEMU starts the image without
        a geometry: for sfdisk's tables (made for 255 heads) by the image's
        size, for a table made for 16 heads by what QEMU guesses from the
        partitions' end CHS (4 heads and 19 sectors for partitions ending
        on a MiB); no warning where the stored CHS name the right sectors
        under it."""
        bt.require_qemu()

        class PlainDrives(qh.Machine):
            def _drive_args(self, index, disk):
                return ["-drive", "if=none,id=d%d,file=%s,format=raw" % (index, disk.path),
                        "-device", "ide-hd,drive=d%d,bus=ide.%d,unit=0" % (index, index)]

        # xor ax,ax; mov ds,ax; mov es,ax; mov ah,8; mov dl,80h; int 13h;
        # out 'H', DH (the last head), CL (sectors, high cylinder bits) to
        # port E9h; cli; hlt.
        probe = bytes.fromhex("31c08ed88ec0b408b280cd13b048e6e988f0e6e988c8e6e9faf4ebfd")

        # (MiB, table made for heads, sfdisk script, how QEMU comes to its
        # geometry)
        one = "label: dos\nstart=2048, size=8192, type=6, bootable\n"
        two = ("label: dos\nstart=2048, size=204800, type=6, bootable\n"
               "start=206848, size=204800, type=83\n")
        # Both partitions end on the last sector of a 16-head cylinder.
        whole = ("label: dos\nstart=63, size=201537, type=6, bootable\n"
                 "start=201600, size=201600, type=83\n")
        size, guessed = "for its size", "guessed from the table's end CHS"
        cases = [(mib, 255, one, size) for mib in (300, 504, 520, 2048, 4000, 4100, 7168)]
        # 4 heads, 19 sectors from the first end; 16 heads; no guess on
        # 2 GiB (too many cylinders), so for its size.
        cases += [(400, 16, two, guessed), (400, 16, whole, guessed), (2048, 16, two, size)]

        def run(case):
            mib, table_heads, script, how = case
            img = sfdisk_image(self.path("%d-%d-%d.img" % (mib, table_heads, len(script))),
                               mib, script)
            if table_heads != 255:
                chs_for(img, table_heads)
            status, out, err = cli("--check", img)
            self.assertEqual(status, 0, out + err)
            self.assertIn("geometry %d heads, 63 sectors per track (taken from the partition "
                          "table's CHS values)" % table_heads, out)
            mbr = bd.read_sector(img, 0)
            bd.write_at(img, 0, probe)
            with PlainDrives([img]) as m:
                got = m.wait_e9(r"H([\s\S])([\s\S])")
                heads, sectors = ord(got.group(1)) + 1, ord(got.group(2)) & 0x3F
            os.remove(img)
            warnings = [l for l in out.splitlines() if l.startswith("warning:")]
            missed = misnamed(mbr, heads, sectors)
            if not missed:
                self.assertEqual(warnings, [], case)
                self.assertIn("name the right sectors under the %d heads, %d sectors per track "
                              "QEMU's BIOS would give this image (%s)" % (heads, sectors, how),
                              out)
            else:
                self.assertEqual(len(warnings), 1, out)
                self.assertIn("under the %d heads, %d sectors per track QEMU's BIOS would give "
                              "this image (%s) the start CHS of %s name other sectors"
                              % (heads, sectors, how, ", ".join(missed)), warnings[0])
                self.assertIn("lheads=%d,lsecs=63" % table_heads, warnings[0])
        self.run_cases(run, cases)


def misnamed(mbr, heads, sectors):
    """The entries of a master boot record whose start CHS a BIOS of this
    geometry reads at another sector than their start."""
    names = []
    for slot in range(4):
        e = mbr[0x1BE + 16 * slot:0x1BE + 16 * (slot + 1)]
        if e[4] == 0:
            continue
        head, sector, cyl = e[1], e[2] & 0x3F, e[3] | (e[2] & 0xC0) << 2
        if head >= heads or not 1 <= sector <= sectors or \
                (cyl * heads + head) * sectors + sector - 1 != bd.le32(e[8:]):
            names.append("entry %d (partition 0:%d)" % (slot, slot + 1))
    return names


def chs_for(img, heads):
    """The master boot record's CHS values as a tool writes them for a BIOS
    with `heads` heads and 63 sectors."""
    mbr = bytearray(bd.read_sector(img, 0))
    for slot in range(4):
        e = 0x1BE + 16 * slot
        start, count = bd.le32(mbr[e + 8:]), bd.le32(mbr[e + 12:])
        if count == 0:
            continue
        for at, lba in ((e + 1, start), (e + 5, start + count - 1)):
            cyl, rest = divmod(lba, heads * 63)
            head, sector = divmod(rest, 63)
            if cyl > 1023:
                cyl, head, sector = 1023, heads - 1, 62
            mbr[at:at + 3] = bytes([head, (sector + 1) | (cyl >> 2 & 0xC0), cyl & 0xFF])
    bd.write_sector(img, 0, bytes(mbr))


class Backups(CliCase):

    def test_files_of_the_backup_commands_never_replaced(self):
        p80, p81, _ = self.standard_disks()
        mbr, allsec = self.path("mbr.sec"), self.path("part_sec.all")
        status, out, err = cli("--backup-mbr", mbr, p80, p81)
        self.assertEqual(status, 0, err)
        with open(mbr, "rb") as f:
            self.assertEqual(f.read(), bd.read_sector(p80, 0))
        status, out, err = cli("--backup-all", allsec, p80, p81)
        self.assertEqual(status, 0, err)
        tables = bd.walk_tables(p80)[0] + bd.walk_tables(p81, 0x81)[0]
        with open(allsec, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 516 * len(tables))
        # Each record: disk index, head, cylinder byte, sector byte, the sector.
        self.assertEqual(data[:4], b"\x00\x00\x00\x01")
        self.assertEqual(data[4:516], bd.read_sector(p80, 0))
        dangling = self.path("dangling.sec")
        os.symlink(self.path("nowhere"), dangling)
        folder = self.path("folder")
        os.mkdir(folder)
        for path, option in ((mbr, "--backup-mbr"), (allsec, "--backup-all"),
                             (dangling, "--backup-mbr"), (folder, "--backup-all")):
            with self.subTest(path=path, option=option):
                kept = digest(path) if os.path.isfile(path) else None
                status, out, err = cli(option, path, p80)
                self.assertEqual(status, 1)
                self.assertEqual(err, "%s: '%s' exists: a backup never replaces a file\n"
                                 % (PROGRAM, path))
                if kept:
                    self.assertEqual(digest(path), kept)
        self.assertFalse(os.path.lexists(self.path("nowhere")))
        self.assertEqual(os.listdir(folder), [])
        status, _, err = cli("--backup-mbr", self.path("no/such/dir/mbr.sec"), p80)
        self.assertEqual(status, 1)
        self.assertEqual(err, "%s: cannot create '%s': No such file or directory\n"
                         % (PROGRAM, self.path("no/such/dir/mbr.sec")))

    def test_a_lone_dash_is_standard_output(self):
        p80, p81, _ = self.standard_disks()
        made = {}
        for option in ("--backup-mbr", "--backup-all"):
            path = self.path(option.lstrip("-"))
            self.assertEqual(cli(option, path, p80, p81)[0], 0)
            with open(path, "rb") as f:
                made[option] = f.read()
        for option in ("--backup-mbr", "--backup-all"):
            with self.subTest(option):
                p = subprocess.run([SETUP, option, "-", p80, p81], capture_output=True,
                                   timeout=60, cwd=self.tmp)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertEqual(p.stdout, made[option])
                self.assertFalse(os.path.lexists(os.path.join(self.tmp, "-")))
        # A terminal would show the bytes as garbage: refused.
        leader, follower = os.openpty()
        self.addCleanup(os.close, leader)
        with os.fdopen(follower, "wb") as tty:
            p = subprocess.run([SETUP, "--backup-mbr", "-", p80], stdout=tty,
                               stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"standard output is a terminal", p.stderr)

    def test_a_backup_that_cannot_be_written_leaves_no_file(self):
        p80, p81, _ = self.standard_disks()
        path = self.path("short.all")
        # The file size limit lies below the partition sectors' records.
        p = subprocess.run(["bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "bash",
                            SETUP, "--backup-all", path, p80, p81], capture_output=True,
                           timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr.decode(), "%s: cannot write '%s': File too large; the "
                         "unfinished file was removed\n" % (PROGRAM, path))
        self.assertFalse(os.path.lexists(path))
        self.assertEqual(cli("--backup-all", path, p80, p81)[0], 0)


    def test_backup_of_all_sectors_is_the_commands_file(self):
        """Sectors reached by number have records of their own, a disk SETUP
        leaves alone has none, and --restore takes the file back."""
        p80, p81 = self.path("disk80.img"), self.path("disk81.img")
        bd.make_image(p80, bd.LARGE_CYLINDERS, bd.large_disk(0x0F))
        bd.make_image(p81, bd.LARGE_CYLINDERS, bd.large_disk(0x05))
        other = self.path("other.img")
        with open(other, "wb") as f:
            f.write(bytes(range(256)) * 2 + bytes(1 << 20))
        disks = [p80, p81, other]
        status, out, err = cli("--list", "--json", *disks)
        self.assertEqual(status, 0, err)
        doc = json.loads(out)
        self.assertEqual(doc["disks"][2]["kind"], "no table")
        read = [(d["file"], s["sector"]) for d in doc["disks"] for s in d["partition_sectors"]]
        places = [s["chs"] for d in doc["disks"][:2] for s in d["partition_sectors"]]
        self.assertIn(None, places)
        allsec = self.path("part_sec.all")
        status, out, err = cli("--backup-all", allsec, *disks)
        self.assertEqual(status, 0, err)
        self.assertIn("(%d partition sectors)" % len(places), out)
        with open(allsec, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), sum(516 if p else 524 for p in places))
        kept = [bd.read_sector(path, lba) for path, lba in read]
        status, out, err = cli("--restore", allsec, "--no-act", *disks)
        self.assertEqual(status, 0, err)
        self.assertEqual([bd.read_sector(path, lba) for path, lba in read], kept)

class Commands(CliCase):
    """--enable, --disable, --uninstall and --restore: each with its success
    and a refusal that writes nothing."""

    def installed(self):
        p80, p81, _ = self.standard_disks()
        self.before = tempfile.mktemp(suffix=".sec", dir=self.tmp)
        self.assertEqual(cli("--backup-mbr", self.before, p80, p81)[0], 0)
        status, _, err = cli("--install", "-", p80, p81, stdin=b"entry 0:1 One\nentry 1:1 Two\n")
        self.assertEqual(status, 0, err)
        return p80, p81

    def test_disable_and_enable_change_one_byte(self):
        p80, p81 = self.installed()
        with open(p80, "rb") as f:
            on = f.read()
        status, out, err = cli("--disable", "--no-act", p80, p81)
        self.assertEqual((status, out), (0, "%s: sector 0 (C/H/S 0/0/1) would be written, "
                                             "1 byte would change\n" % p80), err)
        status, out, err = cli("--disable", p80, p81)
        self.assertEqual((status, out), (0, "%s: sector 0 (C/H/S 0/0/1) written, 1 byte changed\n"
                                         % p80), err)
        with open(p80, "rb") as f:
            off = f.read()
        self.assertEqual([i for i in range(len(on)) if on[i] != off[i]], [0xFA])
        self.assertIn("# enabled: no\n", cli("--menu", p80)[1])
        self.assertEqual(cli("--enable", p80, p81)[0], 0)
        with open(p80, "rb") as f:
            self.assertEqual(f.read(), on)

    def test_a_switched_menu_stays_so_and_switching_it_again_writes_nothing(self):
        p80, p81 = self.installed()
        self.assertEqual(cli("--disable", p80, p81)[0], 0)
        kept = digest(p80, p81)
        status, out, err = cli("--disable", p80, p81)
        self.assertEqual((status, out, err), (0, "", "%s: %s: the boot menu is already disabled: "
                                                     "nothing was written\n" % (PROGRAM, p80)))
        self.assertEqual(digest(p80, p81), kept)
        # A new menu on the disabled boot manager: written, and still off.
        status, out, err = cli("--install", "-", p80, p81, stdin=b"entry 1:1 Two\ntimeout 3\n")
        self.assertEqual((status, len(out.splitlines())), (0, 5), err)
        self.assertEqual(err, "%s: %s: the boot menu stays disabled: --enable switches it on\n"
                         % (PROGRAM, p80))
        self.assertEqual(bd.read_sector(p80, 0)[0xFA], 0)
        shown = cli("--menu", p80, p81)[1]
        self.assertIn("# enabled: no\n", shown)
        self.assertIn("timeout 3\n", shown)
        self.assertEqual(cli("--enable", p80, p81)[0], 0)
        kept = digest(p80, p81)
        status, out, err = cli("--enable", p80, p81)
        self.assertEqual((status, out), (0, ""))
        self.assertIn("the boot menu is already enabled: nothing was written", err)
        self.assertEqual(digest(p80, p81), kept)

    def test_uninstall_from_the_backup_and_by_the_standard_code(self):
        p80, p81 = self.installed()
        with open(self.before, "rb") as f:
            before = f.read()
        # A backup of the installed boot sector is no boot code to go back to.
        after = self.path("after.sec")
        self.assertEqual(cli("--backup-mbr", after, p80)[0], 0)
        kept = digest(p80)
        status, out, err = cli("--uninstall", "--from", after, p80)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("'%s': " % after, err)
        self.assertEqual(digest(p80), kept)

        status, out, err = cli("--uninstall", "--from", self.before, p80, p81)
        self.assertEqual(status, 0, err)
        self.assertEqual([l.split(" (")[0] for l in out.splitlines()],
                         ["%s: sector %d" % (p80, s) for s in range(5)])
        # The backup's code; the disk's identifier and table.
        self.assertEqual(bd.read_sector(p80, 0), before)
        self.assertEqual(b"".join(bd.read_sector(p80, s) for s in range(1, 5)), bytes(2048))
        self.assertEqual(cli("--menu", p80)[1], "# boot manager: not installed\n")
        # Nothing is left to take off.
        status, _, err = cli("--uninstall", "--standard", p80)
        self.assertEqual(status, 1)
        self.assertIn("nothing to uninstall", err)

        p80, p81 = self.installed()
        status, out, err = cli("--uninstall", "--standard", p80, p81)
        self.assertEqual(status, 0, err)
        self.assertNotIn(b"QMRK", bd.read_sector(p80, 0))
        with open(self.before, "rb") as f:
            self.assertEqual(bd.read_sector(p80, 0)[0x1B8:], f.read()[0x1B8:])

    def test_restore_puts_the_disks_back(self):
        p80, p81, _ = self.standard_disks()
        backup = self.path("part_sec.all")
        self.assertEqual(cli("--backup-all", backup, p80, p81)[0], 0)
        moment = digest(p80, p81)
        for path, part in ((p80, "5"), (p81, "1")):
            subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", "--part-type",
                            path, part, "b"], check=True, capture_output=True)
        bd.set_boot_flags(p80, [0, 0x80, 0, 0])
        edited = digest(p80, p81)
        self.assertNotEqual(edited, moment)
        # A file one byte longer than a master boot record backup is neither kind.
        bad = write(self.path("bad.sec"), "x" * 513)
        status, out, err = cli("--restore", bad, p80, p81)
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(digest(p80, p81), edited)
        status, out, err = cli("--restore", backup, "--no-act", p80, p81)
        self.assertEqual(status, 0, err)
        self.assertEqual(digest(p80, p81), edited)
        status, out, err = cli("--restore", backup, p80, p81)
        self.assertEqual(status, 0, err)
        self.assertEqual(digest(p80, p81), moment)
        self.assertTrue(out.startswith("%s: a backup of 5 partition sectors" % backup), out)

    def test_uninstall_refused_before_writing_when_sectors_2_to_5_fail(self):
        scripted = os.environ.get("QM_SETUP_SCRIPTED")
        if not scripted or not os.path.exists(scripted):
            self.skipTest("scripted SETUP not built")
        p80, p81 = self.installed()
        kept = digest(p80, p81)
        for fail in ("80:1", "80:0:0:2"):
            with self.subTest(fail):
                p = subprocess.run([scripted, "--fail-at", fail, "--uninstall", "--standard",
                                    p80, p81], capture_output=True, timeout=60)
                self.assertEqual((p.returncode, p.stdout), (1, b""))
                self.assertIn("Sectors 2 to 5 of the first disk cannot be read: they could not "
                              "be cleared. Nothing was written.", p.stderr.decode())
                self.assertEqual(digest(p80, p81), kept)

    def test_refused_without_an_installed_boot_manager(self):
        p80, p81, _ = self.standard_disks()
        kept = digest(p80, p81)
        for option, message in (("--enable", "nothing to enable"),
                                ("--disable", "nothing to disable")):
            with self.subTest(option):
                status, out, err = cli(option, p80, p81)
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(err, "%s: %s: no intact boot manager of this version is "
                                      "installed: %s\n" % (PROGRAM, p80, message))
        self.assertEqual(digest(p80, p81), kept)

    def test_a_failed_write_names_what_was_written(self):
        scripted = os.environ.get("QM_SETUP_SCRIPTED")
        if not scripted or not os.path.exists(scripted):
            self.skipTest("scripted SETUP not built")
        p80, p81, _ = self.standard_disks()
        p = subprocess.run([scripted, "--fail-writes-after", "1", "--install", "-", p80, p81],
                           input=b"entry 0:1 One\n", capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout.decode().splitlines()[0].split(" (")[0], p80 + ": sector 0")
        self.assertEqual(len(p.stdout.decode().splitlines()), 1)
        self.assertIn("writing the boot manager failed", p.stderr.decode())


class Installation(CliCase):

    def test_make_install_puts_program_manual_and_completion_under_destdir(self):
        build = os.environ.get("QM_BUILD_DIR")
        if not build or not shutil.which("make"):
            self.skipTest("no build directory given")
        dest = self.path("dest")
        subprocess.run(["make", "-s", "-C", SOURCE_DIR, "install", "BUILD=" + build,
                        "DESTDIR=" + dest, "PREFIX=/opt/qm"], check=True, capture_output=True,
                       timeout=240)
        program = os.path.join(dest, "opt/qm/bin/quillmark-setup")
        manual = os.path.join(dest, "opt/qm/share/man/man1/quillmark-setup.1")
        self.assertTrue(os.access(program, os.X_OK))
        p = subprocess.run([program, "--version"], capture_output=True, timeout=10)
        self.assertEqual(p.returncode, 0)
        completion = os.path.join(dest, "opt/qm/share/bash-completion/completions/quillmark-setup")
        with open(completion) as f:
            self.assertIn("complete -F _quillmark_setup quillmark-setup", f.read())
        with open(manual) as f:
            roff = f.read()
        if shutil.which("groff"):
            lint = subprocess.run(["groff", "-man", "-ww", "-z", manual], capture_output=True)
            self.assertEqual(lint.stderr, b"")
            text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", manual],
                                  capture_output=True).stdout.decode()
            text = text.replace("\u2010", "-").replace("\u2212", "-")
            for words in ("--list", "--menu", "--install", "--enable", "--disable",
                          "--uninstall", "--backup-mbr", "--backup-all", "--restore",
                          "--check", "--no-act", "--json", "MENUFILE", "timeout SECONDS",
                          "default INDEX", "start-id yes | no", "entry DISK:N NAME",
                          "EXIT STATUS", "EXAMPLES"):
                self.assertIn(words, text)


class CommandLine(CliCase):

    def test_nonsense_is_refused(self):
        p80, _, _ = self.standard_disks()
        cases = (
            (["--list", "--menu"], "cannot be combined"),
            (["--list", "--list"], "given twice"),
            (["--install"], "needs a FILE"),
            (["--json"], "needs a mode"),
            (["--no-act"], "needs a mode"),
            (["--install", "m", "--json"], "'--json' goes with"),
            (["--check", "--no-act"], "'--no-act' goes with"),
            (["--backup-mbr", "f", "--no-act"], "'--no-act' goes with"),
            (["--uninstall"], "needs either"),
            (["--uninstall", "--standard", "--from", "f"], "needs either"),
            (["--list", "--standard"], "go with --uninstall only"),
            (["--enable", "--overwrite"], "'--overwrite' goes with --install only"),
            (["--list", "--drive-a", "."], "'--drive-a' is for the screen program"),
            (["--list=yes"], "takes no value"),
            (["--list"], "no DISK given"),
        )
        for args, message in cases:
            with self.subTest(args=args):
                disks = [] if args == ["--list"] else [p80]
                status, out, err = cli(*(disks + args))
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertEqual(out, "")

    def test_help_lists_the_modes(self):
        status, out, _ = cli("--help")
        self.assertEqual(status, 0)
        for mode in ("--list [--json]", "--menu [--json]", "--install MENUFILE",
                     "--enable | --disable", "--uninstall (--from FILE | --standard)",
                     "--backup-mbr FILE", "--backup-all FILE", "--restore FILE",
                     "--check [--json]", "--no-act"):
            self.assertIn(mode, out)

    def test_a_disk_that_cannot_be_opened_or_read(self):
        p80, _, _ = self.standard_disks()
        kept = digest(p80)
        # Missing, a directory, and an image another SETUP (or anything that
        # locks it as SETUP does) has open: exit 2, one line naming it, and
        # even a mode that writes has written nothing.
        locked = self.path("locked.img")
        shutil.copy(p80, locked)
        holder = open(locked, "rb")
        self.addCleanup(holder.close)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        for bad in (self.path("missing.img"), self.tmp, locked):
            with self.subTest(bad):
                status, out, err = cli("--install", "-", p80, bad, stdin=b"entry 0:1 One\n")
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(bad, err)
                self.assertEqual(digest(p80), kept)
        # A chain that leads back to its own sector is listed up to there
        # and named; a disk whose first sector cannot be read ends the run.
        loop = self.path("loop.img")
        bd.make_image(loop, 2, "start=2048, size=4096, type=5\n")
        ebr = bytearray(512)
        ebr[0x1BE:0x1CE] = bytes([0, *bd.chs_of(2048), 5, 0, 0, 0]) + \
            (0).to_bytes(4, "little") + (4096).to_bytes(4, "little")
        ebr[510:512] = b"\x55\xaa"
        bd.write_sector(loop, 2048, bytes(ebr))
        status, out, err = cli("--list", p80, loop)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "%s: %s: entry %d: chain leads back to a sector already read.\n"
                         % (PROGRAM, loop, 4 * 4))
        self.assertEqual(len(out.splitlines()), 1 + 4 * 5)

    def test_a_file_shorter_than_a_sector_is_refused_in_every_mode(self):
        # Refused before anything is read, as a missing file is: exit 2, the
        # file named, and the healthy disk beside it untouched.
        p80, _, _ = self.standard_disks()
        tiny = write(self.path("tiny.img"), "x" * 100)
        backup = self.path("mbr.sec")
        self.assertEqual(cli("--backup-mbr", backup, p80)[0], 0)
        kept = digest(p80)
        modes = ([], ["--list"], ["--list", "--json"], ["--menu"], ["--check"],
                 ["--install", "-"], ["--enable"], ["--disable"], ["--uninstall", "--standard"],
                 ["--uninstall", "--from", backup], ["--backup-mbr", self.path("new.sec")],
                 ["--backup-all", "-"], ["--restore", backup], ["--restore", backup, "--no-act"])
        for mode in modes:
            for disks in ([p80, tiny], [tiny, p80]):
                with self.subTest(mode=mode, first=disks[0]):
                    status, out, err = cli(*(mode + disks), stdin=b"entry 0:1 One\n")
                    self.assertEqual((status, out), (2, ""))
                    self.assertEqual(err, "%s: '%s' holds 100 bytes, less than one sector of "
                                     "512: not a disk image\n" % (PROGRAM, tiny))
                    self.assertEqual(digest(p80), kept)
        self.assertFalse(os.path.exists(self.path("new.sec")))


if __name__ == "__main__":
    unittest.main()
