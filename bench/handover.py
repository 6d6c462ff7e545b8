"""From 0000:7C00 to the hand-over: the instructions the CPU runs and the wall
time they take, for our boot code as it is built and as it was at an earlier
commit, beside syslinux's mbr.bin and altmbr.bin and Debian's install-mbr,
each booting the same partitions of the same disk.

Each figure comes from its own QEMU run, stopped by the GDB stub at the
first instruction at 0000:7C00 (the BIOS has just loaded sector 1): from
there QEMU's exec trace in single-step mode lists every instruction up to
the jump to the partition's boot sector (back at 7C00h after having left
the sector), BIOS services and interrupts included; and in a run without
the trace, the wall time from letting the guest go on at 7C00h to the
partition probe's byte on port E9h. Both under -icount shift=0,sleep=off:
a halted CPU skips to the next timer tick at once, so a loader that waits
for the clock with HLT costs no wall time for the wait, and the counts
repeat from run to run.
"""

import os
import statistics
import subprocess
import time

from common import HERE, REPO, L
import bootdisk as bd  # noqa: E402 (common puts the boot tests on the path)
import qemu_harness as qh  # noqa: E402
BEFORE = "ef7ab73"      # the boot code that read by CHS wherever CHS could name a sector
MBR_BIN = "/usr/lib/syslinux/mbr/mbr.bin"
ALTMBR_BIN = "/usr/lib/syslinux/mbr/altmbr.bin"
ICOUNT = ["-icount", "shift=0,sleep=off"]
DISK_MB = 3072          # QEMU's own guess gives it 128 heads; every run gets the table's 255

# The disk: an active primary, an extended partition with two logical
# drives; the entry booted through the menu is the second logical drive,
# behind two partition sectors.
SCRIPT = ("label: dos\n"
          "start=2048, size=204800, type=83, bootable\n"
          "start=206848, size=2097152, type=5\n"
          "start=208896, size=204800, type=83\n"
          "start=415744, size=204800, type=7\n")
PRIMARY, LOGICAL = 1, 6

METHOD = [
    "7. Hand-over: a 3 GiB sfdisk disk (an active primary; an extended partition with two logical",
    "   drives) with bench/probe.asm in every partition, run with the table's own geometry",
    "   (255 heads) so that the boot code of " + BEFORE + ", which read by CHS, finds its sectors too. Each",
    "   case is stopped by QEMU's GDB stub at the first instruction at 0000:7C00; from there QEMU's",
    "   exec trace in single-step mode counts every instruction, BIOS services and interrupts",
    "   included, to the jump back to 7C00h into the partition's boot sector (\"ours\" are those",
    "   below A0000h, the boot code and its copies; the rest run in the BIOS), the median of",
    "   several runs (the BIOS's share varies with the timer and the disk). The wall time runs",
    "   from letting the guest go on at 7C00h to the probe's byte on port E9h, median of several",
    "   runs. Both under -icount shift=0,sleep=off, so the loader's HLT wait for its one tick of",
    "   timeout costs no wall time and the counts repeat. Before: the images assembled from",
    "   boot/*.asm of " + BEFORE + " (its own layout.h for the menu entry, which names the logical drive's",
    "   partition sector by CHS). Now: build/boot, the menu written by quillmark-setup --install",
    "   and its timeout set to one tick. Peers: syslinux's mbr.bin (active partition), altmbr.bin",
    "   (partition 1, and 6 the logical drive), Debian's install-mbr set to boot at once",
    "   (-i n -t 0: no wait for a key). An interrupt pending at 7C00h (the timer) is not counted.",
]


def assemble_before(work, commit=BEFORE):
    """The boot sector and loader of `commit` and its layout, assembled from
    its boot/ sources into a directory of their own; None when the tree
    has no such commit (an unpacked release, say)."""
    d = os.path.join(work, "boot-" + commit)
    os.makedirs(d, exist_ok=True)
    for name in ("boot_sector.asm", "loader.asm", "fields.inc", "layout.h"):
        got = subprocess.run(["git", "-C", REPO, "show", "%s:boot/%s" % (commit, name)],
                             capture_output=True)
        if got.returncode != 0:
            return None
        with open(os.path.join(d, name), "wb") as f:
            f.write(got.stdout)
    images = {}
    for name in ("boot_sector", "loader"):
        out = os.path.join(d, name + ".bin")
        subprocess.run(["nasm", "-f", "bin", "-I", d + "/", "-DMAP=" + out + ".map", "-o", out,
                        os.path.join(d, name + ".asm")], check=True, capture_output=True)
        with open(out, "rb") as f:
            images[name] = f.read()
    return images["boot_sector"], images["loader"], bd.Layout(os.path.join(d, "layout.h"))


def base_disk(work):
    path = os.path.join(work, "handover-base.img")
    with open(path, "wb") as f:
        f.truncate(DISK_MB << 20)
    subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", path],
                   input=SCRIPT.encode(), check=True, capture_output=True)
    probe = subprocess.run(["nasm", "-f", "bin", "-o", "/dev/stdout",
                            os.path.join(HERE, "probe.asm")], check=True,
                           capture_output=True).stdout
    _, parts, _ = bd.walk_tables(path)
    for p in parts:
        bd.write_sector(path, p.start_lba, probe)
    return path, parts


def numbered(parts):
    result, logical = {}, 4
    for p in parts:
        if p.logical:
            logical += 1
            result[logical] = p
        else:
            result[p.slot + 1] = p
    return result


def images(work, build):
    """{case name: image path} for every case that can be made here, and
    notes on those that cannot."""
    base, parts = base_disk(work)
    by_number = numbered(parts)
    out, notes = {}, []

    def copy(name):
        path = os.path.join(work, "handover-%s.img" % name)
        bd.copy_image(base, path)
        return path

    def code_into(path, code):
        bd.write_at(path, 0, code[:L.BsDiskId])

    before = assemble_before(work)
    if before is None:
        notes.append("no commit %s in this tree: the before figures are left out" % BEFORE)
    else:
        bs, ld, old = before
        path = copy("before-off")
        bd.put_boot_code(old, path, bs)
        bd.write_at(path, old.BsLoaderEnable, b"\0")
        out["%s, loader off: active primary" % BEFORE] = path
        path = copy("before-menu")
        loader = bd.configure_loader(old, ld, [bd.MenuEntry.of(by_number[LOGICAL], "Logical")],
                                     timeout_ticks=1)
        bd.install(old, path, loader, boot_sector=bs)
        out["%s, menu: logical drive %d" % (BEFORE, LOGICAL)] = path

    bs_path = os.path.join(build, "boot", "boot_sector.bin")
    setup = os.path.join(build, "quillmark-setup")
    if os.path.exists(bs_path) and os.path.exists(setup):
        with open(bs_path, "rb") as f:
            bs = f.read()
        path = copy("now-off")
        bd.put_boot_code(L, path, bs)
        bd.write_at(path, L.BsLoaderEnable, b"\0")
        out["now, loader off: active primary"] = path
        path = copy("now-menu")
        done = subprocess.run([setup, "--install", "-", path],
                              input=("timeout 0\nentry 0:%d Logical\n" % LOGICAL).encode(),
                              capture_output=True)
        if done.returncode == 0 and one_tick(L, path):
            out["now, menu: logical drive %d" % LOGICAL] = path
        else:
            notes.append("now, menu: not measured (%s)" % (
                done.stderr.decode().strip() or "its checksum is not the one bench computes"))
    else:
        notes.append("build/boot/boot_sector.bin or quillmark-setup not built")

    for name, code, number in (("mbr.bin", MBR_BIN, None), ("altmbr.bin", ALTMBR_BIN, PRIMARY),
                               ("altmbr.bin", ALTMBR_BIN, LOGICAL)):
        if not os.path.exists(code):
            notes.append("%s not found (syslinux-common)" % code)
            continue
        with open(code, "rb") as f:
            data = f.read()
        path = copy("%s-%s" % (name, number))
        if number is None:
            code_into(path, data)
            out["syslinux %s: active primary" % name] = path
        else:
            bd.write_at(path, 0, data[:439] + bytes([number]))
            out["syslinux %s: partition %d" % (name, number)] = path
    install_mbr = next((p for p in ("/sbin/install-mbr", "/usr/sbin/install-mbr")
                        if os.path.exists(p)), None)
    if install_mbr:
        path = copy("install-mbr")
        # Without its wait for a key, so that it boots at once as the others do.
        subprocess.run([install_mbr, "-i", "n", "-t", "0", path], check=True, capture_output=True)
        out["Debian install-mbr (-i n -t 0): active primary"] = path
    else:
        notes.append("install-mbr not found (package mbr)")
    return out, notes


def one_tick(L, path):
    """The installed loader's timeout set to one tick (SETUP writes whole
    seconds), its checksum mended; False when the checksum SETUP wrote is
    not the one computed here."""
    sector = bytearray(bd.read_sector(path, 0))
    loader = bytearray(qh.read_image(path, bd.SECTOR, 4 * bd.SECTOR))
    at = L.BsLoaderChecksum
    if int.from_bytes(sector[at:at + 2], "little") != bd.checksum(loader):
        return False
    loader[L.LdTimeoutTicks:L.LdTimeoutTicks + 2] = (1).to_bytes(2, "little")
    sector[at:at + 2] = bd.checksum(loader).to_bytes(2, "little")
    bd.write_sector(path, 0, bytes(sector))
    bd.write_at(path, bd.SECTOR, bytes(loader))
    return True


def stopped_at_7c00(path, work, log=None):
    """A machine stopped at its first instruction at 0000:7C00."""
    extra = list(ICOUNT) + (["-D", log] if log else [])
    m = qh.Machine([path], gdb=True, time_limit=120, extra_args=extra)
    m.start()
    gdb = m.gdb()
    if gdb.command("Z0,7c00,1") != "OK" or not gdb.cont():
        m.close()
        raise qh.QemuError("no stop at 7C00h")
    gdb.command("z0,7c00,1")
    return m, gdb


def instructions(path, work, name):
    """(all, ours) instructions from 7C00h to the hand-over."""
    log = os.path.join(work, "handover-%s.log" % name.replace(" ", "_").replace("/", "_")
                       .replace(",", "").replace(":", ""))
    m, gdb = stopped_at_7c00(path, work, log)
    try:
        m._qmp("human-monitor-command", **{"command-line": "singlestep on"})
        m._qmp("human-monitor-command", **{"command-line": "log exec,nochain"})
        gdb.cont()                          # to the probe's isa-debug-exit
        m.wait_exit(60)
    finally:
        m.close()
    pcs = []
    with open(log, errors="replace") as f:
        for line in f:
            if line.startswith("Trace "):
                pcs.append(int(line.split("[", 1)[1].split("/")[1], 16))
    os.unlink(log)
    # An interrupt pending when the guest went on at 7C00h runs first.
    if 0x7C00 not in pcs:
        return None
    pcs = pcs[pcs.index(0x7C00):]
    left = False
    for i, pc in enumerate(pcs):
        if not 0x7C00 <= pc < 0x7E00:
            left = True
        elif left and pc == 0x7C00:
            pcs = pcs[:i]
            break
    else:
        return None
    return len(pcs), sum(1 for pc in pcs if pc < 0xA0000)


def wall_time(path, work):
    """Seconds from going on at 7C00h to the probe's byte on E9h."""
    m, gdb = stopped_at_7c00(path, work)
    try:
        t0 = time.monotonic()
        gdb.resume()
        while "P" not in m.e9():
            if not m.running() and "P" not in m.e9():
                return None
            time.sleep(0.0005)
        return time.monotonic() - t0
    finally:
        m.close()


def fig_handover(res, build, work, quick):
    fig = "7 hand-over"
    if not qh.qemu_available():
        res.missing(fig, "this figure", "qemu-system-i386 not installed")
        return
    cases, notes = images(work, build)
    res.notes.extend(notes)
    reps = 3 if quick else 9
    figures = {}
    for name, path in cases.items():
        # The BIOS's share differs from run to run (when the timer ticks,
        # how long the disk takes), the boot code's does not.
        counted = [c for c in (instructions(path, work, name) for _ in range(max(3, reps // 2)))
                   if c is not None]
        times = [t for t in (wall_time(path, work) for _ in range(reps)) if t is not None]
        if not counted or not times:
            res.missing(fig, name, "the probe was never reached")
            continue
        every = statistics.median_low([c[0] for c in counted])
        ours = statistics.median_low([c[1] for c in counted])
        wall = statistics.median(times)
        figures[name] = every, wall
        res.add(fig, "instructions 7C00h to the hand-over, " + name, str(every), "", "",
                "%d in the boot code, the rest in the BIOS (%d-%d in %d runs); wall time "
                "%.2f ms (median of %d)" % (ours, min(c[0] for c in counted),
                                            max(c[0] for c in counted), len(counted),
                                            wall * 1000, len(times)))
    for now, before in (("now, loader off: active primary",
                         "%s, loader off: active primary" % BEFORE),
                        ("now, menu: logical drive %d" % LOGICAL,
                         "%s, menu: logical drive %d" % (BEFORE, LOGICAL))):
        if now in figures and before in figures:
            a, ta = figures[now]
            b, tb = figures[before]
            res.goals.append("%s: %d instructions and %.2f ms from 7C00h to the hand-over, "
                             "%s %d and %.2f ms" % (now, a, ta * 1000, BEFORE, b, tb * 1000))
