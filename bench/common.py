"""What the benchmarks share: the repository's places and the boot layout,
the peers' tools, a program on a pseudo terminal, the disk images, and
small helpers for figures."""

import fcntl
import os
import pty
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
from bootdisk import Layout  # noqa: E402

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


def fmt_ratio(a, b):
    if not b or a is None or b is None:
        return "n/a"
    return f"{a / b:.2f}"
