"""The boot code under SeaBIOS in QEMU: the time and instructions to the
partition's boot sector against syslinux's mbr.bin and Debian's install-mbr,
the BIOS calls, the loader's countdown, and --test-boot's run."""

import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import time

from common import HERE, L, REPO, SFDISK, fmt_ratio, median, proc_cpu_ticks, run, sbin_tool
# bootdisk is on the path once common is imported.
from bootdisk import checksum  # noqa: E402


QEMU_BASE = ["qemu-system-i386", "-display", "none", "-nic", "none", "-serial", "none",
             "-monitor", "none", "-no-reboot",
             "-device", "isa-debug-exit,iobase=0xf4,iosize=4"]
BOOT_IMG_MB = 16
PART_LBA = 2048
COUNTDOWN_S = 3


def spread_ratio(ours, peer):
    """The ratio of the medians, and the range the quartiles allow (our
    lower quartile over the peer's upper one, and the other way round)."""
    q_ours, q_peer = statistics.quantiles(ours, n=4), statistics.quantiles(peer, n=4)
    ratio = median(ours) / median(peer)
    low, high = q_ours[0] / q_peer[2], q_ours[2] / q_peer[0]
    verdict = "within noise" if low <= 1.0 <= high else ("slower" if low > 1.0 else "faster")
    return f"{ratio:.2f} ({low:.2f}-{high:.2f}, {verdict})"


SYSLINUX_MBR = "/usr/lib/syslinux/mbr/mbr.bin"   # Debian's syslinux-common
INSTALL_MBR = sbin_tool("install-mbr") if shutil.which(sbin_tool("install-mbr")) else None


def nasm(src, out):
    run(["nasm", "-f", "bin", "-o", out, src])
    with open(out, "rb") as f:
        return f.read()


def boot_images(work, bs, ld):
    """Three disks that differ only in sector 1 (and sectors 2-5): the probe
    as the master boot record (the BIOS-only baseline), our boot sector with
    the loader off, and with the loader on and a timeout of 0 seconds."""
    probe = nasm(os.path.join(HERE, "probe.asm"), os.path.join(work, "probe.bin"))
    base = os.path.join(work, "boot-base.img")
    with open(base, "wb") as f:
        f.truncate(BOOT_IMG_MB << 20)
    run([SFDISK, "-q", "--no-reread", "--no-tell-kernel", base],
        input=f"label: dos\nstart={PART_LBA}, size=8192, type=83, bootable\n".encode())
    with open(base, "r+b") as f:
        f.seek(PART_LBA * 512)
        f.write(probe)
        f.seek(0)
        mbr = bytearray(f.read(512))
    out = {}

    def write(name, sector1, loader=None):
        path = os.path.join(work, name)
        shutil.copyfile(base, path)
        with open(path, "r+b") as f:
            f.write(sector1)
            if loader is not None:
                f.write(loader)
        out[name] = path

    code = L.BsDiskId                                # code and messages: all before the disk ID
    peer = bytearray(mbr)
    peer[0:code] = probe[0:code]
    write("boot-peer.img", peer)
    # Other projects' master boot records in the same place, each with the
    # same table: syslinux's mbr.bin and Debian's install-mbr as installed.
    if os.path.exists(SYSLINUX_MBR):
        with open(SYSLINUX_MBR, "rb") as f:
            image = f.read()[:code]
        sector = bytearray(mbr)
        sector[0:len(image)] = image
        write("boot-syslinux.img", sector)
    if INSTALL_MBR:
        path = os.path.join(work, "boot-install-mbr.img")
        shutil.copyfile(base, path)
        run([INSTALL_MBR, path])
        out["boot-install-mbr.img"] = path
    if bs is None:
        return out
    off = bytearray(mbr)
    off[0:code] = bs[0:code]
    off[L.BsLoaderEnable] = 0
    write("boot-off.img", off)
    if ld is None:
        return out
    loader = bytearray(ld)
    struct.pack_into("<H", loader, L.LdTimeoutTicks, 17)  # 0 seconds
    loader[L.LdLastEntry] = 0
    loader[L.LdDefaultEntry] = 0
    loader[L.LdModifyStartId] = 0
    entry = bytearray(L.BmeSize)
    entry[L.BmeDrive:L.BmeSlot + 1] = bytes([0x80, 0, 1, 0, 0])  # the MBR's slot 0
    line = bytearray(b" " * L.BmlTextSize + b"\0")
    line[L.BmlMarker] = L.BmlDefaultMarker
    line[L.BmlName:L.BmlName + 5] = b"Probe"
    line[L.BmlOpen] = ord("<")
    line[L.BmlDigit] = ord("0")
    line[L.BmlClose] = ord(">")
    entry[L.BmeLine:L.BmeLine + L.BmeLineSize] = line
    loader[L.LdEntries:L.LdEntries + L.BmeSize] = entry
    on = bytearray(off)
    struct.pack_into("<H", on, L.BsLoaderChecksum, checksum(loader))
    on[L.BsLoaderLocation:L.BsLoaderLocation + 4] = bytes(
        [L.BootDrive, L.LoaderInstallHead, L.LoaderInstallSector, L.LoaderInstallCylinder])
    on[L.BsLoaderEnable] = L.LoaderEnabled
    write("boot-on.img", on, bytes(loader))
    out["loader-config"] = bytes(loader)
    # The same with a countdown of COUNTDOWN_S seconds, for the host CPU
    # that QEMU spends while the loader waits.
    slow = bytearray(loader)
    struct.pack_into("<H", slow, L.LdTimeoutTicks, COUNTDOWN_S * 18 + 17)
    on_slow = bytearray(on)
    struct.pack_into("<H", on_slow, L.BsLoaderChecksum, checksum(slow))
    write("boot-countdown.img", on_slow, bytes(slow))
    return out


def qemu_disk_args(path):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
    import qmdisk
    return ["-drive", f"if=none,id=d0,format=raw,file={path}",
            "-device", f"ide-hd,drive=d0,{qmdisk.qemu_geometry(path)}", "-boot", "c"]


def qemu_time_to_probe(path, limit=20.0, cpu=False):
    """Wall time from starting QEMU to the probe's byte on port E9h (with
    cpu: the host CPU time QEMU has used by then, in seconds)."""
    t0 = time.monotonic()
    p = subprocess.Popen(QEMU_BASE + ["-debugcon", "stdio"] + qemu_disk_args(path),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    got = None
    try:
        deadline = t0 + limit
        while time.monotonic() < deadline:
            r, _, _ = select.select([p.stdout], [], [], 0.05)
            if r:
                data = os.read(p.stdout.fileno(), 4096)
                if b"P" in data:
                    got = time.monotonic() - t0
                    if cpu:
                        got = proc_cpu_ticks(p.pid) / os.sysconf("SC_CLK_TCK")
                    break
                if not data:
                    break
    finally:
        p.kill()
        p.wait(5)
    return got


def qemu_trace(path, work, name, dfilter, cpu=False, limit=240):
    logf = os.path.join(work, f"{name}.log")
    items = "exec,cpu,nochain" if cpu else "exec,nochain"
    argv = QEMU_BASE + ["-debugcon", "file:/dev/null", "-singlestep",
                        "-icount", "shift=10,sleep=off",
                        "-d", items, "-dfilter", dfilter, "-D", logf] + qemu_disk_args(path)
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=limit, check=False)
    return logf


OUR_RANGES = "0x600+0x200,0x7c00+0x200,0x80000+0x20000"
TRACE_RE = re.compile(r"^Trace \d+: \S+ \[([0-9a-f]+)/([0-9a-f]+)/")


def trace_pcs(logf):
    pcs = []
    with open(logf, errors="replace") as f:
        for line in f:
            m = TRACE_RE.match(line)
            if m:
                pcs.append(int(m.group(2), 16))
    return pcs


def our_instructions(pcs):
    """The instructions of our code from 0000:7C00 to the hand-over: the
    trace ends where execution comes back to 7C00h after having left the
    7C00h-7DFFh sector (the partition's boot sector starts there)."""
    left = False
    for i, pc in enumerate(pcs):
        if not (0x7C00 <= pc < 0x7E00):
            left = True
        elif left and pc == 0x7C00:
            return pcs[:i]
    return pcs


def byte_at(pc, bs, ld, ld_base):
    if 0x7C00 <= pc < 0x7E00:
        return bs[pc - 0x7C00: pc - 0x7C00 + 2]
    if 0x600 <= pc < 0x800:
        return bs[pc - 0x600: pc - 0x600 + 2]
    if ld is not None and ld_base is not None and ld_base <= pc < ld_base + len(ld):
        return ld[pc - ld_base: pc - ld_base + 2]
    return b""


LABEL_RE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*):")
LIST_RE = re.compile(r"^\s*\d+ ([0-9A-F]{8}) ")


def routine_map(name, work):
    """(offset, label) of every top-level label of boot/<name>.asm, from
    NASM's listing: where each routine of the image begins."""
    src = os.path.join(REPO, "boot", f"{name}.asm")
    if not os.path.exists(src):
        return []
    lst = os.path.join(work, f"{name}.lst")
    subprocess.run(["nasm", "-f", "bin", "-I", os.path.join(REPO, "boot") + "/", "-l", lst,
                    "-o", os.path.join(work, f"{name}.lst.bin"), src],
                   capture_output=True, timeout=60)
    if not os.path.exists(lst):
        return []
    labels, pending = [], []
    for line in open(lst, errors="replace"):
        source = line[40:] if len(line) > 40 else ""
        m = LABEL_RE.match(source)
        if m:
            pending.append(m.group(1))
        a = LIST_RE.match(line)
        if a and pending and len(line[15:40].strip()) > 0:
            off = int(a.group(1), 16)
            labels += [(off, lbl) for lbl in pending]
            pending = []
    return sorted(labels)


def routine_of(offset, labels):
    best = None
    for off, lbl in labels:
        if off <= offset:
            best = lbl
        else:
            break
    return best or "(before the first label)"


def top_routines(c, count=3):
    """The routines that run most outside the key-poll loop (its turns are
    taken out of the routines they pass through)."""
    counts = dict(c["routines"])
    poll = c["poll"]
    if poll:
        for r, per_turn in poll["turn"].items():
            counts[r] = counts.get(r, 0) - (poll["polls"] - 1) * per_turn
    return sorted(counts.items(), key=lambda kv: -kv[1])[:count]


def bios_calls(path, work, name, bs, ld):
    """Counts our instructions and our BIOS calls (INT n, by function AH)."""
    pcs = our_instructions(trace_pcs(qemu_trace(path, work, name, OUR_RANGES)))
    if not pcs:
        return None
    high = [pc for pc in pcs if pc >= 0x80000]
    ld_base = min(high) if high else None
    int_pcs = sorted({pc for pc in pcs if byte_at(pc, bs, ld, ld_base)[:1] == b"\xcd"})
    calls = {}
    if int_pcs:
        filt = ",".join(f"0x{pc:x}+1" for pc in int_pcs)
        logf = qemu_trace(path, work, name + "-int", filt, cpu=True)
        cur_pc, seen_left = None, False
        with open(logf, errors="replace") as f:
            for line in f:
                m = TRACE_RE.match(line)
                if m:
                    cur_pc = int(m.group(2), 16)
                    continue
                if line.startswith("EAX=") and cur_pc is not None:
                    eax = int(line[4:12], 16)
                    n = byte_at(cur_pc, bs, ld, ld_base)[1]
                    key = f"INT {n:02X}h/{(eax >> 8) & 0xFF:02X}h"
                    calls[key] = calls.get(key, 0) + 1
                    cur_pc = None
        # The probe's own code issues no INT, so every call counted is ours.
    # In single-step mode every iteration of a REP string instruction is a
    # step of its own; an instruction is counted once per execution here.
    insns = [pc for i, pc in enumerate(pcs) if i == 0 or pcs[i - 1] != pc]
    in_ranges = {"boot sector at 7C00h": sum(1 for pc in insns if 0x7C00 <= pc < 0x7E00),
                 "boot sector at 0600h": sum(1 for pc in insns if 0x600 <= pc < 0x800),
                 "loader": sum(1 for pc in insns if pc >= 0x80000)}
    # The loader's main loop asks INT 16h for a key until the count runs out:
    # its length in instructions is the usual gap between two of those calls.
    poll = None
    polls16 = [pc for pc in insns if byte_at(pc, bs, ld, ld_base) == b"\xcd\x16"]
    if polls16:
        poll_pc = max(set(polls16), key=polls16.count)
        where = [i for i, pc in enumerate(insns) if pc == poll_pc]
        if len(where) > 2:
            gap = int(median([b - a for a, b in zip(where, where[1:])]))
            poll = {"polls": len(where), "length": gap, "pc": poll_pc,
                    "outside": len(insns) - (len(where) - 1) * gap}
    bs_labels, ld_labels = routine_map("boot_sector", work), routine_map("loader", work)

    def routine(pc):
        if 0x7C00 <= pc < 0x7E00:
            return "boot sector " + routine_of(pc - 0x7C00, bs_labels)
        if 0x600 <= pc < 0x800:
            return "boot sector " + routine_of(pc - 0x600, bs_labels)
        if ld_base is not None and pc >= ld_base:
            return "loader " + routine_of(pc - ld_base, ld_labels)
        return "?"

    by_routine = {}
    for pc in insns:
        r = routine(pc)
        by_routine[r] = by_routine.get(r, 0) + 1
    if poll:
        # One turn of the usual length, split by routine: the loop may run
        # through a helper as well as the main loop itself.
        where = [i for i, pc in enumerate(insns) if pc == poll["pc"]]
        turn = {}
        for a, b in zip(where, where[1:]):
            if b - a == poll["length"]:
                for pc in insns[a:b]:
                    turn[routine(pc)] = turn.get(routine(pc), 0) + 1
                break
        poll["turn"] = turn
    return {"instructions": len(insns), "steps": len(pcs), "ranges": in_ranges,
            "routines": by_routine,
            "calls": calls, "ld_base": ld_base, "poll": poll}


def fig_boot(res, build, work, quick):
    fig = "4 boot"
    reps = 4 if quick else 30
    bs_path = os.path.join(build, "boot", "boot_sector.bin")
    ld_path = os.path.join(build, "boot", "loader.bin")
    bs = open(bs_path, "rb").read() if os.path.exists(bs_path) else None
    ld = open(ld_path, "rb").read() if os.path.exists(ld_path) else None
    if bs is not None and len(bs) != 512:
        res.notes.append(f"boot_sector.bin is {len(bs)} bytes, not 512: not used")
        bs = None
    if ld is not None and len(ld) != 2048:
        res.notes.append(f"loader.bin is {len(ld)} bytes, not 2048: not used")
        ld = None
    imgs = boot_images(work, bs, ld)
    labels = {"boot-peer.img": "the probe as sector 1 (BIOS only)",
              "boot-syslinux.img": "syslinux's mbr.bin as sector 1",
              "boot-install-mbr.img": "Debian's install-mbr as sector 1 (its defaults)",
              "boot-off.img": "our boot sector, loader off",
              "boot-on.img": "our boot sector, loader on, timeout 0 s"}
    order = [k for k in labels if k in imgs]
    times = {k: [] for k in order}
    for rep in range(reps):
        # Interleaved, and each round starts with another image, so that
        # drift and the first run after a pause hit all alike.
        for k in order[rep % len(order):] + order[:rep % len(order)]:
            if k == "boot-on.img" and rep % 3:
                continue                      # a second each: a third of the runs
            t = qemu_time_to_probe(imgs[k])
            if t is not None:
                times[k].append(t)
    med = {k: median(v) * 1000 for k, v in times.items() if v}

    def spread(k):
        v = times[k]
        if len(v) < 2:
            return f"{len(v)} run"
        q = statistics.quantiles(v, n=4)
        return f"median of {len(v)}, quartiles {q[0] * 1000:.0f}-{q[2] * 1000:.0f} ms"

    peers = [k for k in ("boot-peer.img", "boot-syslinux.img", "boot-install-mbr.img")
             if len(times.get(k, [])) > 1]
    if not os.path.exists(SYSLINUX_MBR):
        res.missing(fig, labels["boot-syslinux.img"], f"{SYSLINUX_MBR} not found (syslinux-common)")
    if not INSTALL_MBR:
        res.missing(fig, labels["boot-install-mbr.img"], "install-mbr not found (package mbr)")
    for k in order:
        what = "QEMU start to the probe's byte on E9h, " + labels[k]
        if k not in med:
            res.missing(fig, what, "the probe was never reached")
            continue
        if k == "boot-peer.img":
            res.add(fig, what, f"{med[k]:.0f} ms", "", "", "the baseline; " + spread(k))
            continue
        ratios = "; ".join(f"against {labels[p].split(' as ')[0]}: {spread_ratio(times[k], times[p])}"
                           for p in peers if p != k)
        note = spread(k)
        if k == "boot-on.img" and "boot-off.img" in med:
            note = (f"{med[k] - med['boot-off.img']:.0f} ms more than loader off; 17 ticks are "
                    f"{17 / 18.2065 * 1000:.0f} ms; " + note)
        res.add(fig, what, f"{med[k]:.0f} ms",
                f"{med['boot-peer.img']:.0f} ms" if "boot-peer.img" in med else "",
                ratios, note)
    if "boot-off.img" not in imgs:
        res.missing(fig, "our boot sector, loader off", "build/boot/boot_sector.bin not built")
    elif "boot-on.img" not in imgs:
        res.missing(fig, "our boot sector, loader on, timeout 0", "build/boot/loader.bin not built")
    if "boot-on.img" in med and "boot-off.img" in med:
        extra = med["boot-on.img"] - med["boot-off.img"]
        res.goals.append("loader on with a timeout of 0 s costs about one second of "
                         f"countdown more and nothing else: {extra:.0f} ms more "
                         f"(17 ticks are {17 / 18.2065 * 1000:.0f} ms)")
    if "boot-countdown.img" in imgs and "boot-off.img" in imgs:
        fig_boot_cpu(res, fig, imgs, 2 if quick else 5)
    counted = {}
    for k, label in (("boot-off.img", "loader off"), ("boot-on.img", "loader on, timeout 0")):
        if k not in imgs:
            continue
        ldimg = imgs.get("loader-config") if k == "boot-on.img" else None
        sector1 = open(imgs[k], "rb").read(512)
        c = bios_calls(imgs[k], work, k.replace(".img", ""), sector1, ldimg)
        if c is None:
            res.missing(fig, f"instructions and BIOS calls, {label}", "no trace of our code")
            continue
        calls = ", ".join(f"{key} x{n}" for key, n in sorted(c["calls"].items()))
        ranges = ", ".join(f"{key} {n}" for key, n in c["ranges"].items() if n)
        counted[k] = c
        note = ranges + f"; {c['steps']} steps with every REP iteration"
        poll = c["poll"] if c["poll"] and c["poll"]["polls"] > 10 else None
        if poll:
            # How often the loop turns while 17 ticks go by depends on how
            # fast guest time runs; what the code does besides does not.
            res.add(fig, f"instructions of our code from 0000:7C00 to the hand-over, {label}, "
                    "outside the key-poll loop", str(poll["outside"]), "", "",
                    f"all: {c['instructions']} ({note}); the loop: {poll['polls']} turns "
                    f"of {poll['length']} instructions in this run")
            polls = c["calls"].get("INT 16h/01h", 0)
            rest = {k: n for k, n in c["calls"].items() if k != "INT 16h/01h"}
            res.add(fig, f"BIOS calls of our code, {label}, besides the key polls",
                    str(sum(rest.values())), "", "",
                    ", ".join(f"{k} x{n}" for k, n in sorted(rest.items()))
                    + f"; key polls INT 16h/01h x{polls} in this run")
        else:
            res.add(fig, f"instructions of our code from 0000:7C00 to the hand-over, {label}",
                    str(c["instructions"]), "", "", note)
            res.add(fig, f"BIOS calls of our code, {label}",
                    str(sum(c["calls"].values())), "", "", calls or "none")
        top = sorted(c["routines"].items(), key=lambda kv: -kv[1])
        res.add(fig, f"our instructions by routine (from the NASM listing's labels), {label}",
                "", "", "", ", ".join(f"{r} {n}" for r, n in top))
    on, off = counted.get("boot-on.img"), counted.get("boot-off.img")
    if on and off and on["poll"]:
        rest = sum(n for key, n in on["calls"].items() if key != "INT 16h/01h")
        res.goals.append(
            f"besides the wait, the loader path runs {on['poll']['outside']} instructions of our "
            f"code and {rest} BIOS calls, the plain path {off['instructions']} and "
            f"{sum(off['calls'].values())}; where the loader path's instructions go, outside "
            "the loop: " + ", ".join(f"{r} {n}" for r, n in top_routines(on)))


def fig_boot_cpu(res, fig, imgs, reps):
    """Host CPU time of QEMU from its start to the probe, with the loader
    counting down COUNTDOWN_S seconds and with the loader off: what the
    difference costs per second of countdown shows whether the loader's
    wait keeps a host core busy."""
    cpu = {"boot-off.img": [], "boot-countdown.img": []}
    for _ in range(reps):
        for k in cpu:
            t = qemu_time_to_probe(imgs[k], cpu=True)
            if t is not None:
                cpu[k].append(t)
    if not cpu["boot-off.img"] or not cpu["boot-countdown.img"]:
        res.missing(fig, "host CPU of QEMU while the loader counts down", "the probe was never reached")
        return
    off = median(cpu["boot-off.img"]) * 1000
    on = median(cpu["boot-countdown.img"]) * 1000
    countdown_ms = (COUNTDOWN_S * 18 + 17) / 18.2065 * 1000
    per_s = (on - off) / countdown_ms * 1000
    res.add(fig, f"host CPU time of QEMU, start to the probe, loader counting down {COUNTDOWN_S} s",
            f"{on:.0f} ms", f"loader off {off:.0f} ms", fmt_ratio(on, off),
            f"{per_s:.0f} ms of host CPU per second of countdown ({per_s / 10:.0f} % of a core); "
            f"median of {len(cpu['boot-countdown.img'])}, clock ticks of "
            f"{1000 // os.sysconf('SC_CLK_TCK')} ms")
    res.goals.append(f"the loader's countdown costs the host {per_s:.0f} ms of CPU per second "
                     f"({per_s / 10:.0f} % of a core; a guest that halts between ticks costs near 0)")


def fig_testboot(res, build, work, quick):
    """--test-boot on two disks with a six-entry menu (each partition's first
    sector the probe), --seconds 0: the whole run and its share per entry,
    against one QEMU run of the same disk to the probe with the menu off
    (QEMU's own start and the BIOS, the floor of any boot)."""
    import bootdisk as bd
    fig = "6 test boot"
    setup = os.path.join(build, "quillmark-setup")
    bd.PROBE_DIR = os.path.join(build, "tests", "boot")
    if not os.access(setup, os.X_OK) or not os.path.exists(
            os.path.join(bd.PROBE_DIR, "partition_probe.bin")):
        res.missing(fig, "--test-boot", "quillmark-setup or the probe sector not built")
        return
    d = os.path.join(work, "testboot")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    p80, p81, _ = bd.make_standard_disks(d)
    menu = os.path.join(d, "menu.txt")
    entries = ("0:1", "0:2", "0:5", "0:6", "1:1", "1:5")
    with open(menu, "w") as f:
        f.write("timeout 5\n" + "".join(f"entry {e} System {e}\n" for e in entries))
    run([setup, "--install", menu, p80, p81])
    off = os.path.join(d, "off.img")
    shutil.copyfile(p80, off)
    run([setup, "--disable", off])
    reps = 2 if quick else 7
    runs, cpu, peer = [], [], []
    for _ in range(reps):
        before = os.times()
        t0 = time.monotonic()
        p = subprocess.run([setup, "--test-boot", "--seconds", "0", p80, p81],
                           capture_output=True, timeout=300)
        runs.append(time.monotonic() - t0)
        after = os.times()
        cpu.append(after.children_user + after.children_system -
                   before.children_user - before.children_system)
        if p.returncode != 0:
            res.notes.append("test boot: exit status %d: %s" % (p.returncode, p.stdout.decode()))
        t = qemu_time_to_probe(off)
        if t is not None:
            peer.append(t)
    whole = median(runs) * 1000
    per = whole / len(entries)
    peer_ms = median(peer) * 1000 if peer else None
    peer_text = f"one QEMU to the probe {peer_ms:.0f} ms" if peer_ms else ""
    res.add(fig, f"--test-boot --seconds 0, {len(entries)} entries on two disks, whole run",
            f"{whole:.0f} ms", peer_text, fmt_ratio(whole, peer_ms) if peer_ms else "",
            f"median of {len(runs)}; {os.cpu_count()} processors, up to half of them in use")
    res.add(fig, "the same, per entry", f"{per:.0f} ms", peer_text,
            fmt_ratio(per, peer_ms) if peer_ms else "")
    res.add(fig, "host CPU time of the QEMUs and SETUP, whole run",
            f"{median(cpu) * 1000:.0f} ms", "", "", f"{median(cpu) * 1000 / len(entries):.0f} ms an entry")
