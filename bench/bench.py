#!/usr/bin/env python3
"""What SETUP and the boot code cost, measured against peers in the same run.

Every figure is either a ratio against a peer measured in this run on this
machine, or a count that does not depend on the machine. Nothing here passes
or fails: the figures are printed as a table and written to RESULTS.md.

    bench/bench.py --build build [--only terminal,idle,startup,boot,size,testboot]
                   [--results bench/RESULTS.md] [--quick]
"""

import argparse
import datetime
import fcntl
import os
import platform
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
# The boot tests' reader of boot/layout.h: every offset into the boot
# sector and the loader comes from there.
sys.path.insert(0, os.path.join(REPO, "tests", "boot"))
from bootdisk import Layout, checksum  # noqa: E402

L = Layout(os.path.join(REPO, "boot", "layout.h"))

COLS, ROWS = 80, 25
TERM = "xterm-256color"
TERMS = ("xterm-256color", "screen", "linux")   # a modern emulator; tmux's default; the console
KEY_DOWN = b"\x1bOB"     # kcud1 of xterm-256color and screen (keypad mode)
KEY_DOWN_ANSI = b"\x1b[B"  # linux has no keypad mode: its kcud1
KEY_ESC = b"\x1b"
QUIET = 0.25             # seconds without output that end a burst
HARD_LIMIT = 30.0        # no single wait for a program lasts longer


# ---------------------------------------------------------------- helpers

def sbin_tool(name):
    """util-linux's disk tools live in the sbin directories, which a user
    other than root may not have on the PATH."""
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin") or name


SFDISK = sbin_tool("sfdisk")
CFDISK = sbin_tool("cfdisk")


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run(argv, **kw):
    kw.setdefault("timeout", 60)
    return subprocess.run(argv, check=True, capture_output=True, **kw)


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def env_for_terminal(term=TERM):
    env = {k: v for k, v in os.environ.items()
           if k not in ("COLUMNS", "LINES", "TMUX", "STY")}
    env["TERM"] = term
    env["LANG"] = "C.UTF-8"
    env.pop("LC_ALL", None)
    return env


def set_winsize(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def proc_cpu_ticks(pid):
    """utime + stime of a running process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def proc_status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


class PtyProgram:
    """A program on a pseudo terminal of 80 x 25 that we type into and whose
    output we count, the way a terminal emulator would see it."""

    def __init__(self, argv, env=None, cols=COLS, rows=ROWS, baud=None):
        self.argv = argv
        self.status = None
        self.total = 0
        self.t_first = None        # when the first byte of output came
        # baud: the terminal says it runs at this speed (termios), and we
        # take its output no faster: a serial line, relayed in bench.
        self.bytes_per_s = baud / 10 if baud else None
        self.line_free = 0.0
        self.t_start = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                set_winsize(0, rows, cols)
                if baud:
                    attrs = termios.tcgetattr(0)
                    attrs[4] = attrs[5] = getattr(termios, f"B{baud}")
                    termios.tcsetattr(0, termios.TCSANOW, attrs)
                os.execvpe(argv[0], argv, env or env_for_terminal())
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd

    def _read_once(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return None
        size = 65536
        if self.bytes_per_s:
            # The line carries a tenth of a second's worth at a time; what
            # the program wrote beyond that waits in the terminal's queue.
            now = time.monotonic()
            if self.line_free > now:
                time.sleep(self.line_free - now)
            size = max(1, int(self.bytes_per_s / 10))
        try:
            data = os.read(self.fd, size)
        except OSError:
            data = b""
        if self.bytes_per_s and data:
            self.line_free = max(time.monotonic(), self.line_free) + len(data) / self.bytes_per_s
        return data

    def burst(self, quiet=QUIET, limit=HARD_LIMIT, first_wait=None):
        """Reads until no output came for `quiet` seconds. Returns the bytes
        and the time of the last byte (None when nothing came)."""
        out = bytearray()
        t_last = None
        deadline = time.monotonic() + limit
        wait = first_wait if first_wait is not None else quiet
        while time.monotonic() < deadline:
            data = self._read_once(wait if t_last is None else quiet)
            if data is None:
                break
            if data == b"":          # the program closed the terminal
                break
            out += data
            t_last = time.monotonic()
            if self.t_first is None:
                self.t_first = t_last
        self.total += len(out)
        return bytes(out), t_last

    def send(self, data):
        os.write(self.fd, data)
        return time.monotonic()

    def resize(self, cols, rows):
        # The kernel sends SIGWINCH to the terminal's foreground group.
        set_winsize(self.fd, rows, cols)

    def wait_exit(self, limit=HARD_LIMIT):
        """Drains the terminal until the program ends; returns the time it
        ended (None if it did not within the limit)."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return time.monotonic()
            data = self._read_once(0.002)
            if data:
                self.total += len(data)
        return None

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        try:
            os.close(self.fd)
        except OSError:
            pass


# ---------------------------------------------------------------- images

def sfdisk_chain_image(path, logicals, active=True):
    """An image whose partition sectors are a master boot record and the
    extended chain of `logicals` logical partitions: 1 + logicals sectors."""
    lines = ["label: dos", "unit: sectors",
             "start=2048, size=2048, type=83" + (", bootable" if active else ""),
             "start=4096, type=5"]
    lines += ["size=2048, type=83"] * logicals
    sectors = 4096 + logicals * 4096 + 2048
    with open(path, "wb") as f:
        f.truncate(sectors * 512)
    run([SFDISK, "-q", "--no-reread", "--no-tell-kernel", path],
        input=("\n".join(lines) + "\n").encode())
    return path


def count_partition_sectors(path):
    """Walks the image's chain the way SETUP's scan does (IDs 05h, 0Fh and
    85h are followed), counting the partition sectors and the entries in use."""
    with open(path, "rb") as f:
        data = f.read(512)
        sectors, used = 0, 0

        def entries(sector):
            return [sector[0x1BE + 16 * i: 0x1CE + 16 * i] for i in range(4)]

        def walk(sector, ext_base, depth):
            nonlocal sectors, used
            sectors += 1
            if depth > 200:
                return
            for e in entries(sector):
                if e[4] != 0:
                    used += 1
                if e[4] in (0x05, 0x0F, 0x85):
                    lba = struct.unpack("<I", e[8:12])[0] + ext_base
                    f.seek(lba * 512)
                    walk(f.read(512), ext_base if ext_base else lba, depth + 1)

        walk(data, 0, 0)
    return sectors, used


class Images:
    def __init__(self, work):
        self.work = work
        os.makedirs(work, exist_ok=True)
        self.list20 = sfdisk_chain_image(os.path.join(work, "chain20.img"), 19)
        self.big_a = sfdisk_chain_image(os.path.join(work, "chain45a.img"), 44)
        self.big_b = sfdisk_chain_image(os.path.join(work, "chain45b.img"), 44, active=False)
        # Four partition sectors whose rows differ from sector to sector (a
        # disk as people have them: primaries of three kinds, an extended
        # chain of three logical drives of three kinds).
        self.list4 = os.path.join(work, "four.img")
        with open(self.list4, "wb") as f:
            f.truncate(1 << 30)
        run([SFDISK, "-q", "--no-reread", "--no-tell-kernel", self.list4],
            input=b"label: dos\n,100M,6,*\n,100M,83\n,100M,82\n,,5\n,100M,6\n,100M,83\n,100M,1\n")
        self.sectors = {p: count_partition_sectors(p) for p in
                        (self.list20, self.big_a, self.big_b, self.list4)}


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


def fmt_ratio(a, b):
    if not b or a is None or b is None:
        return "n/a"
    return f"{a / b:.2f}"


def setup_argv(build, disks):
    return [os.path.join(build, "quillmark-setup")] + list(disks)


def setup_to_partition_list(p):
    """About box -> any key -> Edit -> SysID/Active Flag. Returns the first
    frame, the bytes until the list is up and the time that took (from the
    start and each key to the last byte of its answer, the quiet that ends
    an answer not counted)."""
    first, t_first = p.burst(first_wait=10)
    total, elapsed = len(first), (t_first or p.t_start) - p.t_start
    for key in (b"\r", b"e", b"s"):
        ts = p.send(key)
        data, t = p.burst()
        total += len(data)
        elapsed += (t or ts) - ts
    return first, total, elapsed, (t_first or p.t_start) - p.t_start



ROW_MOVE_RE = re.compile(rb"\x1b\[\d+d|\x1b\[\d+;\d+H|\x1b\[\d*[AB]|\n")
# Rows moved by the terminal: a scroll region, lines deleted or inserted,
# a reverse index.
ROW_SHIFT_RE = re.compile(rb"\x1b\[\d+;\d+r|\x1b\[\d*[LMST]|\x1bM")


def key_answers(p, key, presses):
    """The bytes of each answer to `key`, split into those that leave the
    list where it is (at most three rows addressed: the old and the new
    current line and a status line, and no rows moved) and those that
    scroll it."""
    still, scrolled = [], []
    for _ in range(presses):
        p.send(key)
        data, _ = p.burst()
        moves = len(ROW_MOVE_RE.findall(data))
        (still if moves <= 3 and not ROW_SHIFT_RE.search(data) else scrolled).append(len(data))
    return still, scrolled


CONTROL_RE = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]|[\x00-\x1f]")


def glyph_bytes(data):
    """The bytes of `data` outside control sequences: the characters drawn."""
    return len(CONTROL_RE.sub(b"", data))


def resize_redraw(p):
    p.resize(COLS + 1, ROWS)
    data, _ = p.burst()
    p.resize(COLS, ROWS)
    p.burst()
    return len(data)


def fmt_keys(xs):
    return f"{median(xs):.0f} median, {max(xs)} max of {len(xs)}" if xs else "none"


def fig_terminal(res, build, images):
    fig = "1 terminal"
    img = images.list20
    nsec, used = images.sectors[img]
    setup = os.path.join(build, "quillmark-setup")
    # cfdisk lists every partition (the extended one included) once; SETUP
    # lists every entry in use, extended links included. Each goes from the
    # first line of its list to the last.
    cf_moves = (2 + (nsec - 1)) - 1         # the primary, the extended, the logicals
    qm_moves = used - 1
    targets = {"redraw": 3000, "first": 7500, "still": 45}
    least = fig_limit(res, build, images)
    for term in TERMS:
        env = env_for_terminal(term)
        down = KEY_DOWN_ANSI if term == "linux" else KEY_DOWN
        cf = PtyProgram([CFDISK, img], env=env)
        try:
            cf_first, _ = cf.burst(first_wait=10)
            cf_still, cf_scroll = key_answers(cf, down, cf_moves)
            cf_redraw = resize_redraw(cf)
            cf.send(b"q")
            cf.wait_exit(5)
        finally:
            cf.close()
        if not os.access(setup, os.X_OK):
            res.missing(fig, f"TERM={term}: SETUP's bytes", "build/quillmark-setup not built")
            continue
        qm = PtyProgram(setup_argv(build, [img]), env=env)
        try:
            qm_first, qm_list, _, _ = setup_to_partition_list(qm)
            qm_still, qm_scroll = key_answers(qm, down, qm_moves)
            qm_redraw = resize_redraw(qm)
        finally:
            qm.close()
        four_sectors, four_used = images.sectors[images.list4]
        qm = PtyProgram(setup_argv(build, [images.list4]), env=env)
        try:
            setup_to_partition_list(qm)
            _, qm_scroll4 = key_answers(qm, down, four_used - 1)
        finally:
            qm.close()
        t = f"TERM={term}: "
        floor = {k: v[0] for k, v in least.get(term, {}).items()}
        def against(key):
            return f"; the reference at its least: {floor[key]}" if key in floor else ""
        res.add(fig, t + f"bytes per Down key that leaves the list in place ({nsec} partition sectors)",
                fmt_keys(qm_still), "cfdisk " + fmt_keys(cf_still),
                fmt_ratio(median(qm_still), median(cf_still)) if qm_still and cf_still else "n/a",
                f"goal: at most {targets['still']}" + against("still"))
        res.add(fig, t + "bytes per Down key that scrolls the list",
                fmt_keys(qm_scroll), "cfdisk " + fmt_keys(cf_scroll),
                fmt_ratio(median(qm_scroll), median(cf_scroll)) if qm_scroll and cf_scroll else "n/a",
                f"whole walk {sum(qm_still) + sum(qm_scroll)} bytes, cfdisk {sum(cf_still) + sum(cf_scroll)}")
        res.add(fig, t + f"bytes per Down key that scrolls a list of {four_sectors} partition sectors "
                "whose rows differ from sector to sector",
                fmt_keys(qm_scroll4), "cfdisk " + fmt_keys(cf_scroll) + " (its list of 20 sectors: it "
                "shows this disk's 7 partitions without scrolling)",
                fmt_ratio(median(qm_scroll4), median(cf_scroll)) if qm_scroll4 and cf_scroll else "n/a",
                "SETUP scrolls a whole partition sector's rows at once, cfdisk one line")
        res.add(fig, t + "bytes for a full redraw (resize 80x25 -> 81x25)",
                str(qm_redraw), f"cfdisk {cf_redraw}", fmt_ratio(qm_redraw, cf_redraw),
                f"goal: at most about {targets['redraw']} on xterm-256color" + against("redraw"))
        glyphs = glyph_bytes(qm_first)
        res.add(fig, t + "bytes of the first frame (about box with its opening animation / cfdisk's list)",
                str(len(qm_first)), f"cfdisk {len(cf_first)}", fmt_ratio(len(qm_first), len(cf_first)),
                f"goal: at most {targets['first']}; glyph bytes in it {glyphs}"
                f"; until SETUP's partition list is up {qm_list}"
                + (f"; the reference at its least for the about box at once: {floor['first']}"
                   if "first" in floor else ""))
        verdicts = []
        if qm_still:
            verdicts.append(f"Down in place {median(qm_still):.0f} (<= {targets['still']}: "
                            f"{'met' if median(qm_still) <= targets['still'] else 'NOT met'})")
        if qm_scroll and cf_scroll:
            limit = median(cf_scroll)
            verdicts.append(f"scrolling Down {median(qm_scroll):.0f} median, {max(qm_scroll)} max "
                            f"(<= cfdisk's {limit:.0f}: {'met' if max(qm_scroll) <= limit else 'NOT met'})"
                            + (f", on {four_sectors} sectors {median(qm_scroll4):.0f} median, "
                               f"{max(qm_scroll4)} max" if qm_scroll4 else ""))
        verdicts.append(f"full redraw {qm_redraw}" + (
            f" (<= {targets['redraw']}: {'met' if qm_redraw <= targets['redraw'] else 'NOT met'})"
            if term == "xterm-256color" else ""))
        verdicts.append(f"first frame {len(qm_first)} (<= {targets['first']}: "
                        f"{'met' if len(qm_first) <= targets['first'] else 'NOT met'}"
                        + (f"; its glyphs alone {glyphs}"
                           if len(qm_first) > targets['first'] else "") + ")")
        res.goals.append(f"TERM={term}, bytes: " + "; ".join(verdicts) +
                         f"; cfdisk: Down in place {median(cf_still) if cf_still else 0:.0f}, "
                         f"redraw {cf_redraw}, first frame {len(cf_first)}" +
                         (f"; the reference (bench/limit.c) at its least for the same changes: Down in place "
                          f"{floor['still']}, redraw {floor['redraw']}, the about box at once "
                          f"{floor['first']}" if all(k in floor for k in ("still", "redraw", "first")) else ""))
    fig_serial(res, build, images, least=least)


# ---------------------------------------------------------------- the limit

# DEC special graphics as tmux's capture shows them (between SO and SI).
DEC_GRAPHICS = {"q": 0x2500, "x": 0x2502, "l": 0x250C, "k": 0x2510, "m": 0x2514, "j": 0x2518,
                "t": 0x251C, "u": 0x2524, "w": 0x252C, "v": 0x2534, "n": 0x253C, "a": 0x2592,
                "h": 0x2591, "0": 0x2588, "-": 0x2191, ".": 0x2193, ",": 0x2190, "+": 0x2192,
                "`": 0x25C6, "f": 0x00B0, "g": 0x00B1, "y": 0x2264, "z": 0x2265, "{": 0x03C0,
                "|": 0x2260, "}": 0x00A3, "~": 0x00B7}
SGR_RE = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text, cols=COLS, rows=ROWS):
    """Cells (Unicode, fg, bg) of `tmux capture-pane -e -p -N`. A blank
    that tmux shows in the default foreground was erased in the colour of
    the cell before it (ech, el): it takes that cell's foreground. Each
    line goes on in the attributes the line before ended in."""
    cells = []
    fg, bg, bold, dec = -1, -1, False, False
    for line in text.split("\n")[:rows]:
        row = []
        i = 0
        while i < len(line):
            m = SGR_RE.match(line, i)
            if m:
                ps = [int(x) if x else 0 for x in m.group(1).split(";")]
                j = 0
                while j < len(ps):
                    v = ps[j]
                    if v == 0:
                        fg, bg, bold = -1, -1, False
                    elif v == 1:
                        bold = True
                    elif v == 22:
                        bold = False
                    elif 30 <= v <= 37:
                        fg = v - 30
                    elif v == 39:
                        fg = -1
                    elif 40 <= v <= 47:
                        bg = v - 40
                    elif v == 49:
                        bg = -1
                    elif 90 <= v <= 97:
                        fg = v - 90 + 8
                    elif 100 <= v <= 107:
                        bg = v - 100 + 8
                    elif v in (38, 48) and j + 2 < len(ps) and ps[j + 1] == 5:
                        if v == 38:
                            fg = ps[j + 2]
                        else:
                            bg = ps[j + 2]
                        j += 2
                    j += 1
                i = m.end()
                continue
            ch = line[i]
            i += 1
            if ch == "\x0e":
                dec = True
                continue
            if ch == "\x0f":
                dec = False
                continue
            uni = DEC_GRAPHICS.get(ch, ord(ch)) if dec else ord(ch)
            f, b, before = fg, bg, (row or cells or [(0x20, 7, 0)])[-1]
            if f < 0:
                f = before[1]
            elif bold and f < 8:
                f += 8
            if b < 0:
                b = before[2]
            row.append((uni, f, b))
        while len(row) < cols:
            row.append((0x20, row[-1][1] if row else 7, row[-1][2] if row else 0))
        cells += row[:cols]
    while len(cells) < cols * rows:
        cells.append((0x20, 7, 0))
    return cells


def write_screen(path, cells):
    with open(path, "w") as f:
        f.write(f"{COLS} {ROWS}\n")
        for uni, fg, bg in cells:
            f.write(f"{uni:x} {fg} {bg}\n")


class TmuxScreen:
    """A program in tmux, a real terminal emulator, for the cells of its
    screens; every server it starts is ended."""

    def __init__(self, argv, term="xterm-256color"):
        self.sock = f"qmbench{os.getpid()}"
        env = env_for_terminal(term)
        cmd = " ".join(f"{k}={v}" for k, v in (("TERM", env["TERM"]), ("LANG", env["LANG"])))
        subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(COLS), "-y", str(ROWS), f"env {cmd} " + " ".join(argv)],
                       check=True, env=env)

    def capture(self):
        return subprocess.run(["tmux", "-L", self.sock, "capture-pane", "-e", "-p", "-N"],
                              capture_output=True, text=True).stdout

    def settled(self, changed_from=None, limit=HARD_LIMIT, blank=False):
        """The screen once it differs from `changed_from` and then stays
        as it is for a quarter of a second (a blank one too if `blank`)."""
        deadline = time.monotonic() + limit
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            now = self.capture()
            if now != last:
                last, since = now, time.monotonic()
            elif ((blank or now.strip()) and now != changed_from
                  and time.monotonic() - since >= QUIET):
                return now
            time.sleep(0.02)
        return last

    def keys(self, *keys):
        subprocess.run(["tmux", "-L", self.sock, "send-keys"] + list(keys), check=True)

    def close(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], capture_output=True)


def line_set_works(term):
    """False where the terminal's description says a UTF-8 locale breaks its
    line-drawing set (U8#1): ncurses then sends Unicode for it anyway."""
    out = subprocess.run(["infocmp", "-1x", term], capture_output=True, text=True).stdout
    return re.search(r"^\s*U8#[1-9]", out, re.M) is None


def reference_bytes(limit, before, after, term, redraw=False):
    """The least the reference sends for before -> after on `term`, over
    the ways of drawing it tries, and the way that sent it."""
    cells = [tuple(x.split()) for x in open(after).read().split("\n")[1:] if x]
    combos = {}
    for _, fg, bg in cells:
        combos[(fg, bg)] = combos.get((fg, bg), 0) + 1
    commonest = max(combos, key=combos.get)
    old = [tuple(x.split()) for x in open(before).read().split("\n")[1:] if x] if before != "-" else []
    changed = [c for i, c in enumerate(cells) if redraw or not old or old[i] != c]
    last = (changed[-1][1], changed[-1][2]) if changed else commonest
    best = None
    for pair0 in ["default", ",".join(commonest), ",".join(last)]:
        ways = [[]] + ([["--line-runs", str(n)] + e for n in (2, 4, 8, 16)
                        for e in ([], ["--to-the-end"])] if line_set_works(term) else [])
        for way in ways:
            argv = [limit, before, after, "--pair0", pair0] + way + (["--redraw"] if redraw else [])
            p = PtyProgram(argv, env=env_for_terminal(term))
            try:
                p.burst(first_wait=10)
                p.send(b"x")
                data, _ = p.burst()
                p.send(b"x")
                p.wait_exit(5)
            finally:
                p.close()
            if best is None or len(data) < best[0]:
                best = (len(data), ["--pair0", pair0] + way + (["--redraw"] if redraw else []))
    return best


def reference_shows(limit, before, after, way, term):
    """True when the reference's change, drawn in tmux, leaves exactly the
    cells of `after` on the screen."""
    t = TmuxScreen([limit, before, after] + way, term)
    try:
        first = t.settled(blank=before == "-")
        t.keys("x")
        shown = t.settled(first, limit=5)
    finally:
        t.close()
    want = [tuple(int(v, 16) if i == 0 else int(v) for i, v in enumerate(x.split()))
            for x in open(after).read().split("\n")[1:] if x]
    # A blank's foreground cannot be seen: ncurses erases runs of blanks
    # (ech), where the capture cannot tell which foreground they had.
    def seen(cells):
        return [(g, -2 if g == 0x20 else fg, bg) for g, fg, bg in cells]
    return seen(parse_capture(shown)) == seen(want)


def build_reference(work):
    src = os.path.join(HERE, "limit.c")
    out = os.path.join(work, "limit")
    run(["cc", "-O2", "-o", out, src, "-lncursesw", "-ltinfo"])
    return out


def fig_limit(res, build, images):
    """The reference's least bytes for SETUP's own screen changes: the
    about box drawn at once, the Down key in the partition list, the full
    redraw; the screens taken from SETUP in tmux."""
    fig = "1 terminal"
    work = os.path.join(images.work, "limit")
    os.makedirs(work, exist_ok=True)
    if shutil.which("tmux") is None or shutil.which("cc") is None:
        res.missing(fig, "the reference (bench/limit.c)", "tmux or cc not installed")
        return {}
    limit = build_reference(work)
    t = TmuxScreen(setup_argv(build, [images.list20]))
    try:
        about = t.settled()
        t.keys("Enter")
        desk = t.settled(about)
        t.keys("e")
        menu = t.settled(desk)
        t.keys("s")
        lst = t.settled(menu)
        t.keys("Down")
        down = t.settled(lst)
    finally:
        t.close()
    paths = {}
    for name, text in (("about", about), ("desk", desk), ("menu", menu), ("list", lst),
                       ("down", down)):
        paths[name] = os.path.join(work, name + ".screen")
        write_screen(paths[name], parse_capture(text))
    found = {}
    for term in TERMS:
        found[term] = {
            "first": reference_bytes(limit, "-", paths["about"], term),
            "still": reference_bytes(limit, paths["list"], paths["down"], term),
            "redraw": reference_bytes(limit, "-", paths["list"], term, redraw=True),
        }
        for key, what, before, after in (
                ("first", "the about box drawn at once on a cleared screen", "-", "about"),
                ("still", "the first Down key in the partition list (in place)", "list", "down"),
                ("redraw", "the partition list drawn in full over a forgotten screen", "-", "list")):
            n, way = found[term][key]
            same = reference_shows(limit, paths.get(before, "-"), paths[after], way, term)
            res.add(fig, f"TERM={term}: the reference (bench/limit.c) at its least for {what}", str(n), "", "",
                    f"bench/limit.c {' '.join(way)}; replayed in tmux: "
                    + ("the same cells as SETUP's" if same else "NOT the same cells as SETUP's"))
    # The way to the partition list, step by step, as the 9600-baud figure
    # takes it (the about box at once; the key of each step).
    path = [reference_bytes(limit, "-", paths["about"], TERM)[0]]
    for a, b in (("about", "desk"), ("desk", "menu"), ("menu", "list")):
        path.append(reference_bytes(limit, paths[a], paths[b], TERM)[0])
    found[TERM]["path"] = (sum(path), path)
    res.add(fig, f"TERM={TERM}: the reference (bench/limit.c) at its least until the partition list is up",
            f"{sum(path)} ({' + '.join(map(str, path))})", "", "",
            "the about box at once, Enter, e, s; at 9600 baud that is "
            f"{sum(path) / 960:.1f} s of line time")
    return found


def fig_serial(res, build, images, baud=9600, least=None):
    """SETUP and cfdisk on a terminal at 9600 baud: a pty that says so in
    its termios, read no faster than the line would carry."""
    fig = "1 terminal"
    img = images.list20
    env = env_for_terminal(TERM)
    cf = PtyProgram([CFDISK, img], env=env, baud=baud)
    try:
        _, t = cf.burst(first_wait=30)
        cf_time = (t or cf.t_start) - cf.t_start
        cf_bytes = cf.total
    finally:
        cf.close()
    setup = os.path.join(build, "quillmark-setup")
    if not os.access(setup, os.X_OK):
        res.missing(fig, f"{baud} baud: SETUP", "build/quillmark-setup not built")
        return
    qm = PtyProgram(setup_argv(build, [img]), env=env, baud=baud)
    try:
        first, total, elapsed, t_first = setup_to_partition_list(qm)
    finally:
        qm.close()
    res.add(fig, f"TERM={TERM} at {baud} baud: first frame (about box) / until the partition list is up",
            f"{t_first:.1f} s / {elapsed:.1f} s ({len(first)} / {total} bytes)",
            f"cfdisk's list {cf_time:.1f} s ({cf_bytes} bytes)", fmt_ratio(elapsed, cf_time),
            "goal: the list within 3 x cfdisk's time; keys answered at once, the quiet that ends "
            "an answer not counted")
    res.goals.append(f"at {baud} baud the partition list is up within 3 x cfdisk's time: "
                     f"{'met' if elapsed <= 3 * cf_time else 'NOT met'} ({elapsed:.1f} s against "
                     f"{cf_time:.1f} s; the about box {t_first:.1f} s"
                     + (f"; the reference at its least on the way, {least[TERM]['path'][0]} bytes, "
                        f"takes {least[TERM]['path'][0] * 10 / baud:.1f} s"
                        if least and "path" in least.get(TERM, {}) else "") + ")")


def idle_ticks(p, seconds):
    t0 = proc_cpu_ticks(p.pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        p._read_once(end - time.monotonic())
    return proc_cpu_ticks(p.pid) - t0


def fig_idle(res, build, images, quick):
    fig = "2 idle"
    seconds = 3 if quick else 10
    hz = os.sysconf("SC_CLK_TCK")
    setup = os.path.join(build, "quillmark-setup")
    cf = PtyProgram([CFDISK, images.list20])
    try:
        cf.burst(first_wait=10)
        cf_ticks = idle_ticks(cf, seconds)
    finally:
        cf.close()
    cf_hwm = []
    for img in (images.big_a, images.big_b):
        c = PtyProgram([CFDISK, img])
        try:
            c.burst(first_wait=10)
            cf_hwm.append(proc_status_kb(c.pid, "VmHWM"))
        finally:
            c.close()
    if not os.access(setup, os.X_OK):
        res.missing(fig, f"CPU time in {seconds} s waiting for a key", "build/quillmark-setup not built")
        res.add(fig, f"cfdisk CPU time in {seconds} s waiting for a key",
                f"{cf_ticks * 1000 // hz} ms")
        res.add(fig, "cfdisk peak resident memory (VmHWM), the two 45-sector disks",
                " / ".join(f"{k} KiB" for k in cf_hwm))
        return

    qm = PtyProgram(setup_argv(build, [images.list20]))
    try:
        qm.burst(first_wait=10)
        about = idle_ticks(qm, seconds)
        qm.send(b"\r")
        qm.burst()
        menu = idle_ticks(qm, seconds)
        qm.send(b"e")
        qm.burst()
        qm.send(b"s")
        qm.burst()
        table = idle_ticks(qm, seconds)
    finally:
        qm.close()
    res.goals.append(f"no CPU time measurable while SETUP waits for a key: "
                     f"{'met' if about + menu + table == 0 else 'NOT met'} "
                     f"({(about + menu + table) * 1000 // hz} ms in 3 x {seconds} s, "
                     f"resolution {1000 // hz} ms)")
    res.add(fig, f"CPU time in {seconds} s waiting: about box / menu bar / partition list",
            f"{about * 1000 // hz} / {menu * 1000 // hz} / {table * 1000 // hz} ms",
            f"cfdisk {cf_ticks * 1000 // hz} ms", "",
            f"resolution {1000 // hz} ms; goal: 0")

    hwm = {}
    for name, disks in (("two disks, 45 + 45 sectors", [images.big_a, images.big_b]),
                        ("one disk, 45 sectors", [images.big_a])):
        q = PtyProgram(setup_argv(build, disks))
        try:
            setup_to_partition_list(q)
            hwm[name] = proc_status_kb(q.pid, "VmHWM")
        finally:
            q.close()
    peer2 = max(cf_hwm[0], cf_hwm[1])
    res.add(fig, "peak resident memory (VmHWM), 90 sectors on two disks, in the partition list",
            f"{hwm['two disks, 45 + 45 sectors']} KiB",
            f"cfdisk {peer2} KiB (larger of the two disks)",
            fmt_ratio(hwm["two disks, 45 + 45 sectors"], peer2))
    res.add(fig, "peak resident memory (VmHWM), the first disk alone (45 sectors)",
            f"{hwm['one disk, 45 sectors']} KiB", f"cfdisk {cf_hwm[0]} KiB",
            fmt_ratio(hwm["one disk, 45 sectors"], cf_hwm[0]))


def time_exit(argv, reps):
    times = []
    for _ in range(reps):
        t0 = time.monotonic()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30, check=False)
        times.append(time.monotonic() - t0)
    return times


def setup_run_timed(build, disks):
    """One full run: start, about box, any key, Esc, y. Returns the response
    times of each step (from the key to the last byte of its answer, or to
    the end of the process), so the waits that detect quiet are not counted."""
    p = PtyProgram(setup_argv(build, disks))
    try:
        first, t_frame = p.burst(first_wait=10)
        if t_frame is None:
            return None
        start = t_frame - p.t_start
        first_byte = p.t_first - p.t_start
        ts = p.send(b"\r")
        _, t = p.burst()
        scan = (t or ts) - ts
        ts = p.send(KEY_ESC)
        _, t = p.burst()
        esc = (t or ts) - ts
        ts = p.send(b"y")
        t_end = p.wait_exit(10)
        if t_end is None:
            return None
        return {"start": start, "first_byte": first_byte, "scan": scan, "esc": esc, "exit": t_end - ts,
                "status": p.status, "first": first}
    finally:
        p.close()


def cfdisk_first_frame(disk):
    """cfdisk's start to its first frame (its partition list) fully drawn."""
    p = PtyProgram([CFDISK, disk])
    try:
        _, t = p.burst(first_wait=10)
        return None if t is None else t - p.t_start
    finally:
        p.close()


def fig_startup(res, build, images, quick):
    fig = "3 start-up"
    reps = 3 if quick else 10
    disks = [images.big_a, images.big_b]
    setup = os.path.join(build, "quillmark-setup")
    have_setup = os.access(setup, os.X_OK)
    peer, runs = [], []
    for _ in range(reps):
        # The peer and SETUP take turns, so that the load of the machine
        # at any moment weighs on both. cfdisk shows one disk: the first.
        t = cfdisk_first_frame(images.big_a)
        if t is not None:
            peer.append(t)
        if have_setup:
            r = setup_run_timed(build, disks)
            if r:
                runs.append(r)
    peer_ms = median(peer) * 1000
    peer_text = f"cfdisk's first frame {peer_ms:.1f} ms"
    if not have_setup:
        res.missing(fig, "time to the first complete frame", "build/quillmark-setup not built")
        res.add(fig, "cfdisk, start to its first frame (45 sectors)", f"{peer_ms:.1f} ms")
        return
    if not runs:
        res.missing(fig, "time to the first complete frame", "SETUP did not come up on the pty")
        return
    first = runs[0]["first"]
    if b"Quillmark" not in first:
        res.notes.append("start-up: the first burst did not contain \"Quillmark\"; "
                         "the frame may have been drawn in pieces")
    start = median([r["start"] for r in runs]) * 1000
    first_byte = median([r["first_byte"] for r in runs]) * 1000
    scan = median([r["scan"] for r in runs]) * 1000
    esc = median([r["esc"] for r in runs]) * 1000
    ext = median([r["exit"] for r in runs]) * 1000
    total = start + scan + esc + ext
    res.add(fig, "start to the about box fully drawn, its opening animation included (90 sectors, two disks)",
            f"{start:.1f} ms", peer_text, fmt_ratio(start, peer_ms),
            f"median of {len(runs)}; cfdisk on the first disk, median of {len(peer)}")
    res.add(fig, "start to the first byte on the terminal", f"{first_byte:.1f} ms",
            peer_text, fmt_ratio(first_byte, peer_ms))
    res.add(fig, "any key -> scan of both disks, partition list, desktop drawn",
            f"{scan:.1f} ms", peer_text, fmt_ratio(scan, peer_ms))
    res.add(fig, "start to the scanned desktop (about box + key + scan)",
            f"{start + scan:.1f} ms", peer_text, fmt_ratio(start + scan, peer_ms),
            "cfdisk's first frame is its scanned list")
    res.add(fig, "Esc -> \"Exit Setup?\" drawn / y -> process ended",
            f"{esc:.1f} / {ext:.1f} ms")
    res.add(fig, "start to clean exit, sum of the responses",
            f"{total:.1f} ms", "", "",
            "exit status " + ",".join(sorted({str(os.waitstatus_to_exitcode(r['status']))
                                              for r in runs if r['status'] is not None})))
    fig_disk_reads(res, build, disks)


def fig_disk_reads(res, build, disks):
    fig = "3 start-up"
    if not shutil.which("strace"):
        res.missing(fig, "disk reads", "strace is not installed")
        return
    trace = os.path.join(os.path.dirname(disks[0]), "setup.strace")
    argv = ["strace", "-f", "-y", "-qq", "-o", trace,
            "-e", "trace=read,pread64,readv,preadv,preadv2,write,pwrite64,pwritev,pwritev2"] \
        + setup_argv(build, disks)
    p = PtyProgram(argv)
    try:
        p.burst(first_wait=10)
        p.send(b"\r")
        p.burst(quiet=0.5)
        p.send(KEY_ESC)
        p.burst(quiet=0.5)
        p.send(b"y")
        p.wait_exit(10)
    finally:
        p.close()
    reads, read_bytes, writes = {}, {}, {}
    before_frame = 0         # reads before SETUP's first output to the terminal
    drew = False
    pat = re.compile(r"^\d+\s+(\w+)\((\d+)<([^>]*)>.*=\s+(-?\d+)")
    with open(trace) as f:
        for line in f:
            m = pat.match(line)
            if not m:
                continue
            call, path, rv = m.group(1), m.group(3), int(m.group(4))
            if "write" in call and path.startswith("/dev/pts/"):
                drew = True
            if path not in disks:
                continue
            name = os.path.basename(path)
            if "write" in call:
                writes[name] = writes.get(name, 0) + 1
            elif "read" in call:
                reads[name] = reads.get(name, 0) + 1
                read_bytes[name] = read_bytes.get(name, 0) + max(rv, 0)
                if not drew:
                    before_frame += 1
    total = sum(reads.values())
    sectors = sum(count_partition_sectors(d)[0] for d in disks)
    per = ", ".join(f"{k}: {v} ({read_bytes[k] // 512} sectors)" for k, v in sorted(reads.items()))
    res.add(fig, f"disk read calls in a whole run, {sectors} partition sectors on {len(disks)} disks",
            f"{total}", f"{2 * sectors} + {len(disks)}", "",
            f"{per}; {before_frame} before the first frame (the drives opened: the geometry "
            f"comes from each master boot record), {total - before_frame} after the about box "
            f"(the scan reads every partition sector twice: {2 * sectors}); "
            f"disk write calls {sum(writes.values())}")


# ---- boot path under SeaBIOS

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


# ---- sizes

def fig_size(res, build, work):
    """The boot build reports, for every region of an image, the bytes it has
    left; the same step is run here on the sources into the work directory."""
    fig = "5 size"
    for name, size in (("boot_sector", 512), ("loader", 2048)):
        src = os.path.join(REPO, "boot", f"{name}.asm")
        step = os.path.join(REPO, "boot", "assemble.cmake")
        if not (os.path.exists(src) and os.path.exists(step)):
            res.missing(fig, f"{name}: bytes left", f"boot/{name}.asm is not there yet")
            continue
        out = subprocess.run(["cmake", "-DNASM=nasm", f"-DSOURCE={src}",
                              f"-DOUTPUT={os.path.join(work, name + '.bin')}",
                              f"-DSIZE={size}", "-P", step],
                             capture_output=True, text=True, timeout=120)
        rows = re.findall(r"region (.*?): (\d+) bytes left", out.stdout + out.stderr)
        if out.returncode != 0 or not rows:
            res.missing(fig, f"{name}: bytes left", "the boot build reported no region sizes")
            continue
        for region, left in rows:
            res.add(fig, f"{name}.bin ({size} bytes): region {region}, bytes left", left)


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
]


# ---------------------------------------------------------------- main

FIGURES = ("terminal", "idle", "startup", "boot", "size", "testboot")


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
             ("testboot", lambda: fig_testboot(res, build, work, args.quick))]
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
