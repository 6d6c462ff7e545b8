"""What the boot test modules share: skipping without QEMU, a scratch
directory per test, running table cases on parallel QEMU machines, and the
boot manager's screen as it should look."""

import concurrent.futures
import os
import re
import shutil
import tempfile
import traceback
import unittest

import bootdisk as bd
import qemu_harness as qh

WORKERS = max(2, min(8, len(os.sched_getaffinity(0))))


def require_qemu(boot_images=False, hook=False):
    """For setUpModule: skip the module cleanly where it cannot run; with
    hook, the BIOS hook sector must have been built as well."""
    if not qh.qemu_available():
        raise unittest.SkipTest("qemu-system-i386 is not installed")
    if not bd.tool_available("sfdisk"):
        raise unittest.SkipTest("sfdisk is not installed")
    if not os.path.exists(os.path.join(bd.PROBE_DIR, "partition_probe.bin")):
        raise unittest.SkipTest("probe sectors not built in " + bd.PROBE_DIR)
    if boot_images and not os.path.exists(os.path.join(bd.BOOT_DIR, "loader.bin")):
        raise RuntimeError("boot images missing in " + bd.BOOT_DIR +
                           ": build the qm_boot_images target first")
    if hook and not os.path.exists(os.path.join(HOOK_DIR, "bioshook.bin")):
        raise RuntimeError("bioshook.bin missing in " + HOOK_DIR)


def written_as(sector, slot):
    """The partition sector as ModifyStartId 1 writes it: the chosen entry
    the only active one, every other byte as stored."""
    s = bytearray(sector)
    for i in range(4):
        s[bd.TABLE + bd.ENTRY * i] = 0x80 if i == slot else 0
    return bytes(s)


class BootTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qm-boottest-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def case_dir(self, name):
        d = os.path.join(self.tmp, name)
        os.makedirs(d, exist_ok=True)
        return d

    def run_cases(self, fn, cases):
        """Runs fn(case) for every case on parallel threads (each one its own
        QEMU machine), then reports each case as a subtest."""
        def guarded(case):
            try:
                fn(case)
                return None
            except Exception as e:          # reported below, per case
                return e, traceback.format_exc()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(guarded, cases))
        for case, res in zip(cases, results):
            with self.subTest(case=case[0] if isinstance(case, tuple) else case):
                if res is not None:
                    exc, tb = res
                    if isinstance(exc, AssertionError):
                        raise AssertionError("%s\n%s" % (exc, tb))
                    raise RuntimeError(tb)


# -- the boot menu on the screen ------------------------------------------------

TIMER_RUNNING = " Press <Esc> to stop timer                  wait...   "
TIMER_STOPPED = " Press <Esc> to restart timer                         "
LOAD_ERROR = " Error loading operating system, press any key...     "
NO_SYSTEM = " No operating system, press any key...                "
WRITE_ERROR = " Error writing partition sector, press any key...     "
BANNER_TITLE = "Quillmark Version 2.0 Beta8"

BOX_TOP, BOX_BOTTOM, BOX_LEFT, BOX_RIGHT = 4, 21, 7, 72
STATUS_ROW, COUNT_COL = 18, 64


def attrs_of(L, loader, mono):
    # The values the layout defines, not the image's bytes: a wrong byte in
    # the image shows as a wrong colour on the screen.
    return list(L.MonoAttributes if mono else L.ColourAttributes)


def cstr(loader, offset, size):
    return loader[offset:offset + size - 1]


def expected_menu(L, loader, base, selected=0, status=TIMER_RUNNING,
                  status_attr=None, mono=False):
    """The 4000 screen bytes the loader should show over the base screen:
    list of (char, attr) per cell. Cells whose content moves with the clock
    (the countdown at row 18, columns 64-65 while the timer runs) are None."""
    a = attrs_of(L, loader, mono)
    frame, banner, fill, notice, text, high, err = a
    cells = [base.cell(r, c) for r in range(qh.ROWS) for c in range(qh.COLS)]

    def put(row, col, data, attr):
        for i, ch in enumerate(data):
            cells[row * qh.COLS + col + i] = (ch, attr)

    last = loader[L.LdLastEntry]
    title = (64 - len(BANNER_TITLE)) // 2
    put(BOX_TOP, BOX_LEFT + 1, b" " * title + BANNER_TITLE.encode() +
        b" " * (64 - len(BANNER_TITLE) - title), banner)
    for r in range(BOX_TOP, BOX_BOTTOM):
        put(r, BOX_LEFT, b"\xBA", frame)
        put(r, BOX_RIGHT, b"\xBA", frame)
        if BOX_TOP < r < BOX_BOTTOM - 1:
            put(r, BOX_LEFT + 1, b"\xB1" * 64, fill)
    put(BOX_BOTTOM - 1, BOX_LEFT + 1, cstr(loader, L.LdNoticeLine, L.LdBoxLineSize), notice)
    put(BOX_BOTTOM, BOX_LEFT, b"\xC8" + b"\xCD" * 64 + b"\xBC", frame)
    for i in range(last + 1):
        off = L.LdEntries + L.BmeSize * i + L.BmeLine
        put(7 + i, 13, loader[off:off + L.BmlTextSize], high if i == selected else text)
    put(STATUS_ROW, 13, status.encode("latin-1"),
        text if status_attr is None else status_attr)
    if status == TIMER_RUNNING:
        cells[STATUS_ROW * qh.COLS + COUNT_COL] = None
        cells[STATUS_ROW * qh.COLS + COUNT_COL + 1] = None
    return cells


def screen_differences(expected, screen, limit=12):
    """Texts naming the cells where the screen differs from expected."""
    diffs = []
    for i, want in enumerate(expected):
        if want is None:
            continue
        got = screen.cell(i // qh.COLS, i % qh.COLS)
        if got != tuple(want):
            diffs.append("row %d col %d: want %02X/%02X got %02X/%02X"
                         % (i // qh.COLS, i % qh.COLS, want[0], want[1], got[0], got[1]))
    if len(diffs) > limit:
        diffs = diffs[:limit] + ["... %d cells in all" % len(diffs)]
    return diffs


def countdown(screen):
    return screen.text(STATUS_ROW, COUNT_COL, 2)


COUNT_CELL = qh.COLOUR_SCREEN + (STATUS_ROW * qh.COLS + COUNT_COL) * 2


def watch_countdown(machine):
    """Stops the guest (colour screen) at every write to the countdown's
    second cell: the tick handler writes the first, then the second."""
    gdb = machine.gdb()
    gdb.watch_writes(COUNT_CELL + 2, 2)
    return gdb


def unwatch_countdown(machine):
    """Lets the guest run on freely after watch_countdown."""
    gdb = machine.gdb()
    gdb.unwatch(COUNT_CELL + 2, 2)
    gdb.resume()


def next_countdown(machine, resumed=False):
    """Runs the watched guest to the next value the tick handler writes
    (resumed: the guest already runs, after gdb.resume()); None when QEMU
    ended first. Only the tick writes digits there: the menu's own drawing
    passes the cell on its way down the screen."""
    gdb = machine.gdb()
    while gdb.wait_stop() if resumed else gdb.cont():
        resumed = False
        value = gdb.read(COUNT_CELL, 4)[0::2].decode("latin-1")
        if re.fullmatch(r"[.0-9][0-9]", value):
            return value
    return None


def status_text(screen):
    return screen.text(STATUS_ROW, 13, 54)


def highlighted_rows(L, loader, screen, mono=False):
    high = attrs_of(L, loader, mono)[L.LdAttrHighlight]
    return [r for r in range(7, 7 + loader[L.LdLastEntry] + 1)
            if screen.attr(r, 13) == high]


def menu_shown(screen):
    """The loader has begun drawing its menu (the banner is its first row)."""
    return screen.text(BOX_TOP).find(BANNER_TITLE) >= 0


def menu_drawn(L, loader, mono=False):
    """For wait_screen: the whole menu is drawn, entry 0 highlighted last;
    a screen taken at menu_shown can still be half drawn."""
    return lambda s: (menu_shown(s) and
                      screen_differences(expected_menu(L, loader, s, mono=mono), s) == [])


def pattern_cell(i):
    """The pre-boot sector's test pattern."""
    return (i * 37 + 11) & 0xFF, (i * 11 + 3) & 0xFF


def pattern_screen():
    raw = bytearray()
    for i in range(qh.ROWS * qh.COLS):
        raw += bytes(pattern_cell(i))
    return qh.Screen(raw)


def preboot_floppy(path, mode=0, fill=0, cursor=0, reserve_kb=0):
    """A floppy image whose boot sector prepares the machine and then
    starts sector 1 of drive 80h."""
    sec = bytearray(bd.probe_image("preboot"))
    sec[2] = mode
    sec[3] = fill
    sec[4:6] = cursor.to_bytes(2, "little")
    sec[6] = reserve_kb
    with open(path, "wb") as f:
        f.truncate(1474560)
        f.write(sec)
    return path


HOOK_DIR = bd.PROBE_DIR
CALL_RX = re.compile(r"Q13 ax=(....) cx=(....) dx=(....) cf=(\d)\n")


# How a BIOS without the extensions answers function 41h (bioshook.asm):
# carry with BX and CX as given; carry with BX = AA55h, CX = 1; carry with
# BX = CX = FFFFh; no carry with BX = CX = FFFFh.
NO_EXT_PLAIN, NO_EXT_SIGNATURE_WITH_CARRY, NO_EXT_GARBAGE_WITH_CARRY, NO_EXT_GARBAGE = 1, 2, 3, 4


def hook_floppy(path, trash=False, log=False, mode=0, no_extensions=False, wide=False):
    """A floppy whose boot sectors hook the BIOS (tests/boot/probe/
    bioshook.asm) and then start sector 1 of drive 80h: registers and the
    direction flag changed by its services (trash), every INT 13h call on
    the debug console (log), a video mode set first, a BIOS without the
    extensions (True, or one of the NO_EXT answers of function 41h), or
    the upper halves of the 32-bit registers changed by INT 13h (wide)."""
    with open(os.path.join(HOOK_DIR, "bioshook.bin"), "rb") as f:
        sec = bytearray(f.read())
    sec[2], sec[3], sec[4], sec[5] = int(trash), int(log), mode, int(no_extensions)
    sec[6] = int(wide)
    with open(path, "wb") as f:
        f.truncate(1474560)
        f.write(sec)
    return path


def disk_calls(machine):
    """Every INT 13h call a log hook saw so far: (AH, AL, CX, DL, DH, failed)."""
    return calls_in(machine.e9())


def calls_in(log):
    """The INT 13h calls of a log hook in a piece of the E9h output."""
    return [(int(a[:2], 16), int(a[2:], 16), int(c, 16), int(d[2:], 16), int(d[:2], 16),
             f == "1") for a, c, d, f in CALL_RX.findall(log)]


def beyond_chs(cx):
    """Whether INT 13h's CX names cylinder 1023, where CHS saturates."""
    return (cx & 0xFFC0) == 0xFFC0


def probe_floppy(path, tag="FLPY"):
    with open(path, "wb") as f:
        f.truncate(1474560)
    bd.stamp_probe(path, 0, tag)
    return path


# -- a boot menu over the two standard disks ----------------------------------

STANDARD_MENU = ("80p1", "80p2", "80l5", "81p1", "81l5", "80l6")


def menu_disks(L, directory, menu=STANDARD_MENU, seconds=30, default=0, modify=0):
    """The two standard disks with the boot manager installed on drive 80h
    and a menu whose entries are the partitions named in menu (tags, or
    functions of the partitions that make a MenuEntry). Returns (path80,
    path81, parts, loader)."""
    p80, p81, parts = bd.make_standard_disks(directory)
    entries = [bd.MenuEntry.of(parts[m], "Partition %s" % m) if isinstance(m, str) else m(parts)
               for m in menu]
    loader = bd.configure_loader(L, bd.boot_image("loader.bin"), entries,
                                 timeout_ticks=seconds * 18 + 17, default=default,
                                 modify=modify)
    bd.install(L, p80, loader)
    return p80, p81, parts, loader


def settled(machine, ok, timeout=15, mono=False):
    """The screen once ok(screen) holds, or the last one read when it still
    does not after timeout seconds (the caller's assertion then shows why):
    a loaded machine can take a moment to act on a key."""
    try:
        return machine.wait_screen(ok, timeout, mono=mono)
    except qh.QemuError:
        return machine.screen(mono)


# -- what a boot changes and what it hands over ---------------------------------

def watched_sectors(paths):
    """Track 0, every partition sector and partition boot sector, and the
    sectors their CHS values name (1023/254/63 for all beyond 8 GiB), by
    image path and sector number."""
    result = {}
    for path in paths:
        tables, parts, pointers = bd.walk_tables(path)
        lbas = set(range(6)) | {lba for lba, _ in tables} | {p.start_lba for p in parts}
        lbas |= {bd.lba_of(*chs) for chs, _ in pointers}
        result[path] = bd.sector_bytes(path, sorted(lbas))
    return result


def assert_hand_over(test, rep, part):
    """The probe's report of the hand-over to `part`: segments and stack,
    DS:SI at its entry in the copy at 0000:0600 (absolute start), only its
    boot flag set, DL its drive and DH its start head."""
    test.assertEqual(rep["tag"], part.tag)
    test.assertEqual((rep["cs"], rep["ds"], rep["es"], rep["ss"], rep["sp"]),
                     (0, 0, 0, 0, 0x7C00))
    test.assertEqual(rep["si"], 0x7BE + 16 * part.slot)
    test.assertEqual(rep["entry"], part.handed_over)
    test.assertEqual(rep["flags"], [0x80 if i == part.slot else 0 for i in range(4)])
    test.assertEqual(rep["dx"], part.drive | part.start_head << 8)
