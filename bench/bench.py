#!/usr/bin/env python3
"""What SETUP and the boot code cost, measured against peers in the same run.

Every figure is either a ratio against a peer measured in this run on this
machine, or a count that does not depend on the machine. Nothing here passes
or fails: the figures are printed as a table and written to RESULTS.md.
The figures live by subject in terminal.py, boot.py and size.py; common.py
holds what they share.

    bench/bench.py --build build [--only terminal,idle,startup,boot,size,testboot]
                   [--results bench/RESULTS.md] [--quick]
"""

import argparse
import datetime
import os
import platform
import subprocess
import sys
import time

from common import CFDISK, Images, REPO, log
from terminal import fig_idle, fig_startup, fig_terminal
from boot import fig_boot, fig_testboot
from size import fig_size
from handover import METHOD as HANDOVER_METHOD, fig_handover


# ---------------------------------------------------------------- machine

def machine_facts():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    def version(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True,
                                  timeout=10).stdout.splitlines()[0].strip()
        except Exception:
            return "unknown"
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "nproc": str(os.cpu_count()),
        "cpu": cpu,
        "kernel": platform.release(),
        "qemu": version(["qemu-system-i386", "--version"]),
        "cfdisk": version([CFDISK, "--version"]),
        "commit": subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"],
                                 capture_output=True, text=True).stdout.strip() or "unknown",
    }


# ---------------------------------------------------------------- figures

class Results:
    def __init__(self):
        self.rows = []      # (figure, what, value, peer, ratio, note)
        self.notes = []
        self.goals = []     # each goal of the benchmarks, as this run found it

    def add(self, fig, what, value, peer="", ratio="", note=""):
        self.rows.append((fig, what, value, peer, ratio, note))
        log(f"  [{fig}] {what}: {value}" + (f"  peer {peer}" if peer else "")
            + (f"  ratio {ratio}" if ratio else "") + (f"  ({note})" if note else ""))

    def missing(self, fig, what, why):
        self.add(fig, what, f"not measured: {why}")


# ---------------------------------------------------------------- report

def table(res):
    head = ("figure", "what", "ours", "peer", "ratio", "note")
    rows = [head] + [tuple(str(c) for c in r) for r in res.rows]
    widths = [min(60, max(len(r[i]) for r in rows)) for i in range(len(head))]
    lines = []
    for j, r in enumerate(rows):
        lines.append("  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
        if j == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def markdown(res, facts, args):
    out = ["# Benchmark results", "",
           "Written by `make bench` (bench/bench.py); the latest run's figures.",
           "Each figure is a ratio against a peer measured in the same run, or a count that",
           "does not depend on the machine. Nothing here is a pass/fail test.", "",
           "## Machine", "",
           f"- date: {facts['date']}",
           f"- nproc: {facts['nproc']}",
           f"- CPU: {facts['cpu']}",
           f"- kernel: {facts['kernel']}",
           f"- {facts['qemu']}; {facts['cfdisk']}",
           f"- commit: {facts['commit']}" + (" (quick run)" if args.quick else ""), "",
           "## Against the goals", ""] + [f"- {g}" for g in res.goals] + [
           ] + ([] if res.goals else ["- no goal could be measured in this run"]) + ["",
           "## Figures", "",
           "| figure | what | ours | peer | ratio | note |",
           "|---|---|---|---|---|---|"]
    for r in res.rows:
        out.append("| " + " | ".join(str(c).replace("|", "/") for c in r) + " |")
    out += ["", "## How each figure is taken", ""]
    out += METHOD
    if res.notes:
        out += ["", "## Notes from this run", ""] + [f"- {n}" for n in res.notes]
    return "\n".join(out) + "\n"


METHOD = [
    "1. Terminal traffic: SETUP and cfdisk run on a pseudo terminal of 80 x 25 (TERM=xterm-256color,",
    "   TERM=screen and TERM=linux, LANG=C.UTF-8) on the same image of 20 partition sectors (sfdisk:",
    "   a primary partition and an extended chain of 19 logical partitions). The bytes each program",
    "   writes between a key and 250 ms of quiet are counted. SETUP is taken to Edit, SysID/Active",
    "   Flag and moved with Down from the first to the last entry in use; cfdisk is moved from its",
    "   first to its last partition. A Down key whose answer addresses at most three rows (the old",
    "   and the new current line, a status line) and moves none left the list in place; the others",
    "   scrolled it. SETUP's scrolling is measured once more on a disk of four partition sectors",
    "   whose rows differ (three primaries, an extended chain of three logical drives), from its",
    "   first to its last entry in use.",
    "   A full redraw is what each writes after the terminal is resized to 81 x 25. SETUP's",
    "   desktop fills every cell (the shade B1h, colours on every run of cells), while cfdisk's",
    "   screen is mostly blank, so whole frames differ by design. At 9600 baud: the pty is set to",
    "   9600 baud in its termios (as a serial line says it) and bench reads it no faster than such",
    "   a line carries (960 bytes a second, a tenth of a second's worth at a time), so a program",
    "   that writes more waits for the line as it would on a serial console; the time of an answer",
    "   runs to its last byte, the keys of the way to the list sent as soon as the answer before",
    "   is through. The least ncursesw sends for the same screen change is found by the reference,",
    "   bench/limit.c, a small ncursesw program: SETUP's screens (the about box, the desktop, the",
    "   menu, the partition list before and after its first Down key) are read from tmux",
    "   (capture-pane -e), and the program draws the one and then the other, only the cells that",
    "   differ, every way it knows: colour pair 0 left at the terminal's colours or made the",
    "   commonest colours of the screen or those of the last cell drawn (so that no reset follows",
    "   the change), runs of 2, 4, 8, 16 cells or none in the line-drawing set, their last cell",
    "   before a movement in UTF-8 or not. The least of them is the figure; its screen, replayed in",
    "   tmux, is checked to be SETUP's cell for cell (a blank's foreground, which cannot be seen,",
    "   aside). ncurses itself ends every change in the normal attribute (op and sgr0), sends both",
    "   colours of a pair, re-sends them with every switch of the line-drawing set (sgr), leaves",
    "   that set before every movement, and uses rep in no UTF-8 locale: no way of calling it goes",
    "   below these. SETUP does not draw through ncurses (platform/term_output.cpp): it keeps what",
    "   the terminal shows and sends each change itself, with the shortest cursor movement the",
    "   terminal's description offers, only the colours that change (in one SGR sequence), rep for",
    "   a single-byte character repeated, the line-drawing set wherever it saves bytes over the",
    "   whole change, and no reset at the end, so it comes below the reference. The glyph bytes of",
    "   an answer are the bytes outside control sequences; on a terminal without rep and without a",
    "   line-drawing set that works in UTF-8 (screen and linux: U8#1) they are each changed cell's",
    "   character once in UTF-8, which no way of drawing the same frames can leave out.",
    "2. Idle: utime + stime from /proc/PID/stat over 10 s of waiting for a key, in SETUP's about box,",
    "   menu bar and partition list; peak resident memory is VmHWM from /proc/PID/status once the",
    "   partition list is up (cfdisk: once its list is drawn) on the largest images SETUP accepts.",
    "3. Start-up: response times on the pty, each from the key sent to the last byte of the answer",
    "   (250 ms of quiet afterwards end the answer and are not counted), the last step to the end of",
    "   the process; the peer is cfdisk's start to its first frame (its scanned partition list) on",
    "   the first of the two disks, run in turn with SETUP. SETUP's about box opens with its",
    "   exploding animation, which the first complete frame includes; Esc's answer includes the",
    "   delay ncurses waits to tell a lone Esc from the start of a key sequence. Disk reads",
    "   are the read system calls on the image files seen by `strace -f -y` during one whole run.",
    "4. Boot: QEMU (qemu-system-i386, SeaBIOS, no display, no network) started on a 16 MiB disk",
    "   with one active partition whose boot sector is bench/probe.asm, a probe that writes one byte",
    "   to port E9h and leaves through isa-debug-exit. The wall time runs from starting QEMU to that",
    "   byte. The disks differ only in sector 1 (and our loader in sectors 2-5): the probe itself",
    "   (the BIOS-only baseline), syslinux's mbr.bin (Debian's syslinux-common), Debian's",
    "   install-mbr with its default settings (it waits about a second for Shift before booting),",
    "   and ours. All run interleaved; a ratio is of the medians, with the range from our lower",
    "   quartile over the peer's upper one to our upper over the peer's lower: \"within noise\"",
    "   where that range holds 1. The host CPU figure is utime + stime of the QEMU process from",
    "   its start to the probe's byte, with the loader counting down 3 s against the loader off;",
    "   the difference per second of countdown is what the loader's wait costs the host.",
    "   Instructions are",
    "   counted with QEMU's exec trace in single-step mode filtered to our code's addresses",
    "   (0600h-07FFh, 7C00h-7DFFh, the loader in the top of conventional memory), from 0000:7C00 to",
    "   the jump to the partition's boot sector (a REP string instruction counts once), under",
    "   -icount shift=10; BIOS calls are the INT instructions among them, by AH as the CPU log shows",
    "   it. With the loader on, the main loop polls INT 16h until the count runs out: how often it",
    "   turns depends on how fast guest time runs in that run, so the figure is the instructions",
    "   and calls outside that loop, which are the same in every run.",
    "5. Size: the bytes each region of the two images has left, as the boot build reports them.",
] + HANDOVER_METHOD


# ---------------------------------------------------------------- main

FIGURES = ("terminal", "idle", "startup", "boot", "size", "testboot", "handover")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--work", default=None, help="where the images go (default BUILD/bench)")
    ap.add_argument("--only", default=",".join(FIGURES))
    ap.add_argument("--results", default=None, help="write the figures to this Markdown file")
    ap.add_argument("--quick", action="store_true", help="fewer repetitions")
    ap.add_argument("--commit", default=None,
                    help="the commit the build was made from, when the tree is not a checkout")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench"))
    os.makedirs(work, exist_ok=True)
    only = set(args.only.split(","))
    res = Results()
    facts = machine_facts()
    if args.commit:
        facts["commit"] = args.commit
    log(f"bench: {facts['cpu']}, nproc {facts['nproc']}, kernel {facts['kernel']}")
    images = Images(work) if only & {"terminal", "idle", "startup"} else None
    steps = [("terminal", lambda: fig_terminal(res, build, images)),
             ("idle", lambda: fig_idle(res, build, images, args.quick)),
             ("startup", lambda: fig_startup(res, build, images, args.quick)),
             ("boot", lambda: fig_boot(res, build, work, args.quick)),
             ("size", lambda: fig_size(res, build, work)),
             ("testboot", lambda: fig_testboot(res, build, work, args.quick)),
             ("handover", lambda: fig_handover(res, build, work, args.quick))]
    for name, step in steps:
        if name not in only:
            continue
        log(f"bench: {name}")
        t0 = time.monotonic()
        try:
            step()
        except Exception as e:    # one broken figure must not hide the others
            res.missing(name, "this figure", f"{type(e).__name__}: {e}")
        log(f"bench: {name} took {time.monotonic() - t0:.0f} s")
    print(table(res))
    if args.results:
        with open(args.results, "w") as f:
            f.write(markdown(res, facts, args))
        log(f"bench: figures written to {args.results}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
