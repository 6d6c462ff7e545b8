"""SETUP in a terminal: the bytes it sends against cfdisk and against the least
ncursesw can send, the time on a slow line, the CPU it takes while it
waits, how long it takes to start and what it reads from the disks."""

import os
import re
import shutil
import subprocess
import time

from common import (CFDISK, COLS, HARD_LIMIT, HERE, KEY_DOWN, KEY_DOWN_ANSI, KEY_ESC, PtyProgram,
                    QUIET, ROWS, TERM, TERMS, count_partition_sectors, env_for_terminal,
                    fmt_ratio, median, proc_cpu_ticks, proc_status_kb, run)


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
