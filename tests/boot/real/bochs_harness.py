"""Runs PC boot code under Bochs with its own BIOS, headless, for a second
BIOS beside SeaBIOS.

Bochs shows the guest's text screen with its term display: it opens a
pseudo terminal of its own, draws the screen there with curses and takes
the keys typed into it. A Machine starts bochs-bin with its console on a
pseudo terminal of ours (Debian's build has the debugger, which waits at a
prompt first; the harness answers "c"), finds the display's terminal in
the console output, and reads and types there. COM1 goes into a file
(serial console), port E9h onto the console (probe reports). Every
machine has a hard time limit; close() ends Bochs and its process group
also when a test fails.

Bochs gives an ATA disk at most 16 heads and translates larger disks for
the BIOS: above 4 GiB with 255 heads and 63 sectors, the geometry of
sfdisk's tables. Disks for Bochs are therefore sparse images of more than
4 GiB. Each run works on its own copy (Bochs locks and writes its images).
"""

import errno
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty

BOCHS = "bochs-bin"
BIOS = "/usr/share/bochs/BIOS-bochs-latest"
VGABIOS = "/usr/share/bochs/VGABIOS-lgpl-latest"
TERM_PLUGIN_GLOB = "libbx_term_gui.so"
MIN_SECTORS = 128 * 1024 * 63 + 1       # below this Bochs's BIOS gives fewer heads


def available():
    """None when Bochs with its BIOS and the term display is here, else why not."""
    if shutil.which(BOCHS) is None:
        return "bochs is not installed"
    for f in (BIOS, VGABIOS):
        if not os.path.exists(f):
            return "no " + f
    for d in ("/usr/lib/x86_64-linux-gnu/bochs/plugins", "/usr/lib/bochs/plugins",
              "/usr/lib64/bochs/plugins"):
        if os.path.exists(os.path.join(d, TERM_PLUGIN_GLOB)):
            return None
    return "Bochs's term display (bochs-term) is not installed"


class BochsError(Exception):
    pass


# Escape sequences of the term display's output, removed for searching.
_ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78MDEc]|[\x00-\x08\x0e\x0f]")

KEYS = {"ret": b"\r", "down": b"\x1bOB", "up": b"\x1bOA", "esc": b"\x1b"}


class Machine:
    """One Bochs run. Use as a context manager.

    disks: image paths, drive 80h first (at most two); each is copied.
    memory: MB of RAM. time_limit: seconds after which Bochs is killed.
    translation: how Bochs's BIOS presents the disks: "lba" (255 heads
    above 4 GiB) or "none" (the drive's own 16 heads and 63 sectors).
    """

    def __init__(self, disks, memory=256, time_limit=120, translation="lba"):
        if not 1 <= len(disks) <= 2:
            raise BochsError("one or two disks")
        self.dir = tempfile.mkdtemp(prefix="qm-bochs-")
        self.sources = list(disks)
        self.memory = memory
        self.time_limit = time_limit
        self.translation = translation
        self.serial_path = os.path.join(self.dir, "serial.log")
        self.log_path = os.path.join(self.dir, "bochs.log")
        self.disks = []
        self.proc = None
        self.console_fd = None
        self.screen_fd = None
        self.console = b""
        self.display = b""
        self.lock = threading.Lock()
        self.reader = None
        self.timer = None
        self.timed_out = False
        self.stopping = False

    # -- starting and stopping ---------------------------------------------

    def _config(self):
        lines = ["megs: %d" % self.memory,
                 "cpu: model=corei7_sandy_bridge_2600k, ips=200000000",
                 "romimage: file=" + BIOS,
                 "vgaromimage: file=" + VGABIOS,
                 "boot: disk",
                 "com1: enabled=1, mode=file, dev=" + self.serial_path,
                 "display_library: term",
                 "log: " + self.log_path,
                 "panic: action=fatal", "error: action=report", "info: action=ignore",
                 "clock: sync=none, time0=local",
                 "mouse: enabled=0", "speaker: enabled=0",
                 "plugin_ctrl: speaker=0, sb16=0, es1370=0",
                 "port_e9_hack: enabled=1",
                 "ata1: enabled=0", "ata2: enabled=0", "ata3: enabled=0",
                 "vga: extension=vbe, update_freq=20"]
        for i, path in enumerate(self.disks):
            lines.append("ata0-%s: type=disk, path=%s, mode=flat, translation=%s"
                         % ("master" if i == 0 else "slave", path, self.translation))
        return "\n".join(lines) + "\n"

    def start(self):
        for i, src in enumerate(self.sources):
            if self.translation == "lba" and os.path.getsize(src) < MIN_SECTORS * 512:
                raise BochsError("%s is below 4 GiB: Bochs's BIOS would give it "
                                 "fewer than 255 heads" % src)
            dst = os.path.join(self.dir, "disk%d.img" % i)
            subprocess.run(["cp", "--sparse=always", src, dst], check=True, timeout=120)
            self.disks.append(dst)
        rc = os.path.join(self.dir, "bochsrc")
        with open(rc, "w") as f:
            f.write(self._config())
        master, slave = os.openpty()
        tty.setraw(slave)               # probe lines end in \n, as on QEMU's E9h file
        self.console_fd = master
        try:
            self.proc = subprocess.Popen(
                [BOCHS, "-q", "-f", rc, "-unlock"], stdin=slave, stdout=slave,
                stderr=slave, cwd=self.dir, start_new_session=True,
                env=dict(os.environ, TERM="xterm", LANG="C"))
        finally:
            os.close(slave)
        self.timer = threading.Timer(self.time_limit, self._expire)
        self.timer.daemon = True
        self.timer.start()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self._wait(lambda: self.screen_fd is not None, 20, "Bochs's term display")
        return self

    def _expire(self):
        self.timed_out = True
        self._kill()

    def _kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def close(self):
        self.stopping = True
        if self.timer:
            self.timer.cancel()
        self._kill()
        if self.proc:
            self.proc.wait(timeout=10)
        if self.reader:
            self.reader.join(timeout=5)
        for fd in (self.screen_fd, self.console_fd):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.screen_fd = self.console_fd = None
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    # -- the two terminals ----------------------------------------------------

    def _read(self):
        """Collects the console and the display output; answers the
        debugger's first prompt and opens the display's terminal once Bochs
        names it."""
        continued = False
        while not self.stopping:
            fds = [fd for fd in (self.console_fd, self.screen_fd) if fd is not None]
            try:
                ready, _, _ = select.select(fds, [], [], 0.1)
            except (OSError, ValueError):
                return
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError as e:
                    if e.errno == errno.EIO:          # Bochs has ended
                        if fd == self.console_fd and not self.running():
                            return
                        continue
                    return
                with self.lock:
                    if fd == self.console_fd:
                        self.console += data
                    else:
                        self.display += data
            with self.lock:
                console = self.console
            if self.screen_fd is None:
                m = re.search(rb'connected to screen "([^"]+)"', console)
                if m:
                    fd = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
                    tty.setraw(fd)
                    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                    self.screen_fd = fd
            if not continued and b"<bochs:1>" in console:
                os.write(self.console_fd, b"c\n")
                continued = True
            if not self.running() and not ready:
                return

    def _wait(self, test, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            if test():
                return
            if not self.running():
                if test():
                    return
                raise BochsError("Bochs ended before %s%s; console:\n%s\nlog:\n%s" % (
                    what, " (time limit)" if self.timed_out else "",
                    self.console_text()[-1500:], self._log()[-1500:]))
            if time.monotonic() > deadline:
                raise BochsError("no %s within %gs; screen output:\n%s\nserial:\n%s" % (
                    what, timeout, self.screen_text()[-1500:], self.serial()[-1500:]))
            time.sleep(0.05)

    def _log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def console_text(self):
        with self.lock:
            return self.console.decode("latin-1")

    def screen_text(self):
        """Everything the display has drawn, escape sequences taken out:
        for finding texts, not for their places."""
        with self.lock:
            raw = self.display
        return _ESCAPES.sub(b" ", raw).decode("latin-1")

    def wait_screen(self, needle, timeout=30):
        self._wait(lambda: needle in self.screen_text(), timeout, repr(needle) + " on the screen")

    def wait_screen_match(self, pattern, timeout=30, gives_up=()):
        """Waits until the screen output matches the regular expression; the
        match. Fails at once when the screen shows one of the texts in
        gives_up (a boot loader's error)."""
        return self._wait_match(pattern, self.screen_text, timeout, "on the screen", gives_up)

    def send_key(self, *keys, pause=0.3):
        """Types keys into the display: single characters or "ret", "up",
        "down", "esc"."""
        for key in keys:
            os.write(self.screen_fd, KEYS.get(key, key.encode()))
            time.sleep(pause)

    # -- serial console and port E9h ----------------------------------------------

    def serial(self):
        try:
            with open(self.serial_path, "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def _wait_match(self, pattern, text, timeout, where, gives_up=()):
        rx = re.compile(pattern)
        found = []

        def test():
            m = rx.search(text())
            if m:
                found.append(m)
                return True
            screen = self.screen_text() if gives_up else ""
            for t in gives_up:
                if t in screen:
                    raise BochsError("the screen shows %r, not %r; screen output:\n%s"
                                     % (t, pattern, screen[-1500:]))
            return False
        self._wait(test, timeout, "%r %s" % (pattern, where))
        return found[-1]

    def wait_serial(self, pattern, timeout=60, gives_up=()):
        return self._wait_match(pattern, self.serial, timeout, "on the serial console",
                                gives_up)

    def wait_e9(self, pattern, timeout=30):
        """The port E9h output is on the console, between Bochs's own lines."""
        return self._wait_match(pattern, self.console_text, timeout, "on port E9h")

    def disk(self, index=0):
        """Path of this run's copy of disk index (what the guest wrote)."""
        return self.disks[index]
