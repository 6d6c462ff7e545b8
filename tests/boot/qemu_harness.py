"""Runs PC boot code under SeaBIOS in QEMU and lets a test watch and drive it.

A Machine starts qemu-system-i386 with the disks it is given (drive 80h
first), no display, QMP on a unix socket (keys, memory reads), the debug
console at port E9h into a file, and isa-debug-exit at port F4h so that a
probe sector can end the run. Every machine has a hard time limit after
which QEMU is killed, whatever the test is doing.

Disks get the logical geometry their partition tables were made with
(scripts/qmdisk.py: 255 heads, 63 sectors, cylinders from the size), because
SeaBIOS would give a small image 16 heads and the tables' CHS values would
then name other sectors.

Python standard library only, so any test (the boot tests here, the
end-to-end test of SETUP) can import it.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import qmdisk  # noqa: E402

QEMU = "qemu-system-i386"
HEADS = qmdisk.HEADS
SECTORS = qmdisk.SECTORS

COLOUR_SCREEN = 0xB8000
MONO_SCREEN = 0xB0000
COLS = 80
ROWS = 25


def qemu_available():
    return shutil.which(QEMU) is not None


class Disk:
    """One hard disk: an image file and how QEMU should present it.

    read_errors / write_errors: sector numbers (LBA) whose reads or writes
    fail with an I/O error on every attempt (QEMU's blkdebug driver).
    read_failures / write_failures: {sector: n}, the first n reads or
    writes of that sector fail.
    geometry: None for the logical geometry the image's table was made with
    (qmdisk.qemu_geometry), "bios" for what QEMU and SeaBIOS make of the
    image on their own (a plain -drive), or (cylinders, heads, sectors).
    """

    def __init__(self, path, read_errors=(), write_errors=(), read_failures=None,
                 write_failures=None, geometry=None):
        self.path = path
        self.geometry = geometry
        self.read_errors = list(read_errors)
        self.write_errors = list(write_errors)
        self.read_failures = dict(read_failures or {})
        self.write_failures = dict(write_failures or {})


class QemuError(Exception):
    pass



class Screen:
    """The 80 x 25 text screen: cells of (character, attribute)."""

    def __init__(self, raw):
        if len(raw) != COLS * ROWS * 2:
            raise ValueError("a text screen is 4000 bytes")
        self.raw = bytes(raw)

    def char(self, row, col):
        return self.raw[(row * COLS + col) * 2]

    def attr(self, row, col):
        return self.raw[(row * COLS + col) * 2 + 1]

    def cell(self, row, col):
        return self.char(row, col), self.attr(row, col)

    def chars(self, row, col=0, width=COLS):
        return bytes(self.char(row, c) for c in range(col, col + width))

    def text(self, row, col=0, width=COLS):
        """Row characters as text (code page 437 as Latin-1, for searching)."""
        return self.chars(row, col, width).decode("latin-1")

    def rows(self):
        return [self.text(r) for r in range(ROWS)]

    def find(self, needle):
        """(row, col) of the first row containing needle, or None."""
        for r, line in enumerate(self.rows()):
            c = line.find(needle)
            if c >= 0:
                return r, c
        return None

    def __str__(self):
        return "\n".join(line.rstrip() for line in self.rows())


class Machine:
    """One QEMU run. Use as a context manager; close() always kills QEMU.

    disks: list of Disk or paths, drive 80h first.
    floppy: path of a floppy image (drive 00h) or None.
    boot: QEMU boot order letters, "c" hard disk, "a" floppy.
    memory: QEMU -m value.
    debug_exit: whether the isa-debug-exit device is present (without it a
      probe halts after its report, so the test can still read the screen).
    time_limit: seconds after which QEMU is killed.
    gdb: whether QEMU offers its GDB stub (Machine.gdb() connects to it).
    resets: whether reset() may restart the machine (else a reset, and a
      triple fault, ends QEMU).
    """

    def __init__(self, disks, floppy=None, boot="c", memory="2M",
                 debug_exit=True, time_limit=60, extra_args=(), gdb=False, resets=False):
        self.disks = [d if isinstance(d, Disk) else Disk(d) for d in disks]
        self.floppy = floppy
        self.boot = boot
        self.memory = memory
        self.debug_exit = debug_exit
        self.time_limit = time_limit
        self.extra_args = list(extra_args)
        self.resets = resets
        self.dir = tempfile.mkdtemp(prefix="qm-qemu-")
        self.e9_path = os.path.join(self.dir, "e9.log")
        self.qmp_path = os.path.join(self.dir, "qmp.sock")
        self.gdb_path = os.path.join(self.dir, "gdb.sock") if gdb else None
        self.gdb_stub = None
        self.proc = None
        self.qmp = None
        self.qmp_file = None
        self.qmp_lock = threading.Lock()
        self.timer = None
        self.timed_out = False

    # -- starting and stopping ------------------------------------------

    def _drive_args(self, index, disk):
        if not os.path.exists(disk.path):
            raise QemuError("no disk image " + disk.path)
        drive_file = disk.path
        if (disk.read_errors or disk.write_errors or disk.read_failures or
                disk.write_failures):
            cfg = os.path.join(self.dir, "blkdebug%d.cfg" % index)
            rules = [("read_aio", s, "off") for s in disk.read_errors]
            rules += [("write_aio", s, "off") for s in disk.write_errors]
            for kind, failures in (("read_aio", disk.read_failures),
                                   ("write_aio", disk.write_failures)):
                for s, n in failures.items():
                    rules += [(kind, s, "on")] * n     # each fires once
            with open(cfg, "w") as f:
                for kind, s, once in rules:
                    f.write('[inject-error]\nevent = "%s"\nerrno = "5"\n'
                            'sector = "%d"\nonce = "%s"\n\n' % (kind, s, once))
            drive_file = "blkdebug:%s:%s" % (cfg, disk.path)
        return [
            "-drive", "if=none,id=d%d,file=%s,format=raw,cache=writethrough"
            % (index, drive_file),
            "-device", "ide-hd,drive=d%d,bus=ide.%d,unit=0%s"
            % (index, index, self._geometry(disk)),
        ]

    @staticmethod
    def _geometry(disk):
        if disk.geometry is None:
            return "," + qmdisk.qemu_geometry(disk.path)
        if disk.geometry == "bios":
            return ""
        return ",lcyls=%d,lheads=%d,lsecs=%d" % tuple(disk.geometry)

    def command(self):
        # setpriv --pdeathsig: the kernel kills QEMU when the thread that
        # started it ends, so a test killed at its ctest time limit leaves
        # no QEMU behind (close() and the time limit cover every other way).
        args = ["setpriv", "--pdeathsig", "KILL", QEMU, "-machine", "pc", "-m", self.memory, "-display", "none",
                "-vga", "std", "-nic", "none", "-serial", "none",
                "-parallel", "none", "-monitor", "none",
                "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
                "-chardev", "file,id=e9,path=%s" % self.e9_path,
                "-device", "isa-debugcon,iobase=0xe9,chardev=e9",
                "-boot", "order=%s,menu=off" % self.boot]
        if not self.resets:
            args += ["-no-reboot"]
        if self.debug_exit:
            args += ["-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
        if self.gdb_path:
            args += ["-chardev", "socket,id=gdb,path=%s,server=on,wait=off" % self.gdb_path,
                     "-gdb", "chardev:gdb"]
        if len(self.disks) > 2:
            raise QemuError("the IDE controller takes two hard disks here")
        for i, d in enumerate(self.disks):
            args += self._drive_args(i, d)
        if self.floppy:
            args += ["-drive", "if=floppy,index=0,format=raw,file=%s"
                     % self.floppy]
        return args + self.extra_args

    def start(self):
        # Output to a file, not a pipe: a pipe nobody reads could stall QEMU.
        self.log_path = os.path.join(self.dir, "qemu.log")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT)
        self.timer = threading.Timer(self.time_limit, self._expire)
        self.timer.daemon = True
        self.timer.start()
        deadline = time.monotonic() + 10
        while True:
            if self.proc.poll() is not None:
                raise QemuError("QEMU did not start: " + self._stderr())
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(10)
                s.connect(self.qmp_path)
                break
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise QemuError("no QMP socket")
                time.sleep(0.02)
        self.qmp = s
        self.qmp_file = s.makefile("rwb")
        self._qmp_read()                           # greeting
        self._qmp("qmp_capabilities")
        return self

    def _expire(self):
        self.timed_out = True
        if self.proc and self.proc.poll() is None:
            self.proc.kill()

    def _stderr(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def close(self):
        if self.timer:
            self.timer.cancel()
        if self.gdb_stub:
            self.gdb_stub.close()
        if self.qmp_file:
            try:
                self.qmp_file.close()
            except OSError:
                pass
        if self.qmp:
            self.qmp.close()
            self.qmp = None
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        if self.proc:
            self.proc.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()

    def reset(self):
        """Presses the reset button: the BIOS starts over and boots again,
        in the same run (E9h output goes on into the same log)."""
        self._qmp("system_reset")

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=30):
        """Waits for QEMU to end (a probe's isa-debug-exit); its exit code."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise QemuError("QEMU still running after %gs" % timeout)

    # -- QMP --------------------------------------------------------------

    def _qmp_read(self):
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise QemuError("QMP closed" +
                                (" (time limit)" if self.timed_out else ""))
            msg = json.loads(line)
            if "event" not in msg:
                return msg

    def _qmp(self, cmd, **args):
        with self.qmp_lock:
            if self.qmp is None:
                raise QemuError("QMP not connected")
            req = {"execute": cmd}
            if args:
                req["arguments"] = args
            self.qmp_file.write(json.dumps(req).encode() + b"\n")
            self.qmp_file.flush()
            reply = self._qmp_read()
        if "error" in reply:
            raise QemuError("%s: %s" % (cmd, reply["error"]))
        return reply.get("return")

    def read_memory(self, address, size):
        """Guest physical memory, as bytes."""
        path = os.path.join(self.dir, "mem-%d.bin" % threading.get_ident())
        self._qmp("pmemsave", val=address, size=size, filename=path)
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        return data

    def screen(self, mono=False):
        return Screen(self.read_memory(MONO_SCREEN if mono else COLOUR_SCREEN,
                                       COLS * ROWS * 2))

    KEY_NAMES = {"\r": "ret", "\n": "ret", "\x1b": "esc", " ": "spc",
                 "\t": "tab", "-": "minus", ".": "dot", "<": "less"}

    def send_key(self, *keys, hold_ms=40, pause=0.08):
        """Types keys: QEMU key names ("esc", "up", "down", "ret", "a",
        "1", ...) or single characters. Waits `pause` after each."""
        for key in keys:
            name = self.KEY_NAMES.get(key, key)
            self._qmp("send-key", keys=[{"type": "qcode", "data": name}],
                      **{"hold-time": hold_ms})
            time.sleep(pause)

    # -- the guest's clock ---------------------------------------------------

    BIOS_TICKS = 0x46C          # dword, timer ticks since midnight (18.2 a second)
    KEYBOARD_HEAD = 0x41A       # word pair: the BIOS keyboard buffer is empty
                                # when head and tail are equal

    def ticks(self):
        """The BIOS tick count: guest time, which passes only while the
        guest runs and takes its timer interrupts."""
        return int.from_bytes(self.read_memory(self.BIOS_TICKS, 4), "little")

    def keys_taken(self):
        """Whether every key typed so far has been read from the BIOS buffer."""
        raw = self.read_memory(self.KEYBOARD_HEAD, 4)
        return raw[0:2] == raw[2:4]

    def wait_ticks(self, count, keys_taken=False, timeout=60):
        """Waits until `count` timer ticks have passed in the guest from now
        (after the keys typed so far have been read, with keys_taken). This
        is how a test shows that nothing happened: the code it watches has
        had that much of its own time to act, however slowly the host runs
        it. Fails when QEMU ends or the guest's clock stands still."""
        deadline = time.monotonic() + timeout
        start = None
        while True:
            if self.proc.poll() is not None:
                raise QemuError("QEMU ended while waiting for guest time; "
                                "E9h: %r" % self.e9())
            if start is None and (not keys_taken or self.keys_taken()):
                start = self.ticks()
            if start is not None and (self.ticks() - start) % 2**32 >= count:
                return
            if time.monotonic() > deadline:
                raise QemuError("the guest's clock did not advance %d ticks "
                                "within %gs" % (count, timeout))
            time.sleep(0.02)

    def gdb(self):
        """The GDB stub, connected (which stops the guest until continued)."""
        if self.gdb_stub is None:
            self.gdb_stub = GdbStub(self.gdb_path)
        return self.gdb_stub

    # -- debug console ------------------------------------------------------

    def e9(self):
        """Everything written to port E9h so far."""
        try:
            with open(self.e9_path, "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def wait_e9(self, pattern, timeout=20, start=0):
        """Waits until the E9h output from offset start on matches the
        regular expression; returns the match. Fails when QEMU ends or time
        runs out first."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            m = rx.search(self.e9(), start)
            if m:
                return m
            if self.proc.poll() is not None:
                m = rx.search(self.e9(), start)
                if m:
                    return m
                raise QemuError("QEMU ended without %r on E9h; got %r%s"
                                % (pattern, self.e9(), " (time limit)"
                                   if self.timed_out else ""))
            if time.monotonic() > deadline:
                raise QemuError("no %r on E9h within %gs; got %r"
                                % (pattern, timeout, self.e9()))
            time.sleep(0.02)

    # -- screen -------------------------------------------------------------

    def wait_screen(self, test, timeout=20, mono=False, interval=0.05):
        """Waits until test(screen) is true (a string: the screen contains
        it); returns that screen."""
        if isinstance(test, str):
            needle = test
            test = lambda s: s.find(needle) is not None   # noqa: E731
        deadline = time.monotonic() + timeout
        last = None
        while True:
            if self.proc.poll() is not None:
                raise QemuError("QEMU ended while waiting for the screen; "
                                "E9h: %r" % self.e9())
            last = self.screen(mono)
            if test(last):
                return last
            if time.monotonic() > deadline:
                raise QemuError("screen condition not met within %gs; "
                                "screen:\n%s" % (timeout, last))
            time.sleep(interval)


class GdbStub:
    """Just enough of the GDB remote protocol to stop the guest at a memory
    write and read memory there: a test that must see every value some code
    writes lets the guest run only from one write to the next, so no value
    can pass unseen however slowly the host runs the test."""

    def __init__(self, path, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                break
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise QemuError("no GDB socket")
                time.sleep(0.02)
        self.sock = s
        self.buf = b""
        # Connecting stops the guest, and the stub may report that stop on
        # its own besides answering "?": read up to the answer of a command
        # whose answer cannot be a stop report, so that every later answer
        # belongs to the command before it.
        self.command("?", reply=False)
        self.command("qAttached", reply=False)
        while self._packet() not in ("0", "1"):
            pass

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    def _byte(self):
        while not self.buf:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("GDB stub closed")
            self.buf = data
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def _packet(self):
        while self._byte() != b"$":
            pass                                # acknowledgements
        data = b""
        while True:
            b = self._byte()
            if b == b"#":
                break
            data += b
        self._byte()
        self._byte()                            # checksum: a socket loses nothing
        self.sock.sendall(b"+")
        return data.decode("latin-1")

    def command(self, data, reply=True):
        self.sock.sendall(b"$%s#%02x" % (data.encode(), sum(data.encode()) & 0xFF))
        return self._packet() if reply else None

    def watch_writes(self, address, size):
        if self.command("Z2,%x,%x" % (address, size)) != "OK":
            raise QemuError("the GDB stub sets no write watchpoint")

    def unwatch(self, address, size):
        self.command("z2,%x,%x" % (address, size))

    def cont(self):
        """Lets the guest run to its next stop; False when QEMU ended first."""
        try:
            self.command("c")
            return True
        except (EOFError, OSError):
            return False

    def resume(self):
        """Lets the guest run on without waiting for its next stop (QEMU
        drops keys typed while the guest stands still); wait_stop() or
        interrupt() takes the stop."""
        self.command("c", reply=False)

    def wait_stop(self):
        """The stop after resume(); False when QEMU ended first."""
        try:
            self._packet()
            return True
        except (EOFError, OSError):
            return False

    def interrupt(self):
        self.sock.sendall(b"\x03")
        self._packet()

    def read(self, address, size):
        return bytes.fromhex(self.command("m%x,%x" % (address, size)))


def read_image(path, offset, size):
    """Bytes of a disk image, e.g. after a run."""
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


# -- probe reports ------------------------------------------------------------

PROBE_RX = r"QMPROBE tag=(....)((?: \w+=[0-9A-F:]+)+)\n"
PRE_RX = r"QMPRE int1c=(\S+) cursor=(\S+) mode=(\S+) mem=(\S+)\n"


def parse_probe(match):
    """A probe report line (a wait_e9 match of PROBE_RX) as a dict: tag, the
    registers and cursor/mode/mem as ints, entry as bytes, flags as a list
    of four ints, int1c as "SSSS:OOOO"."""
    rep = {"tag": match.group(1)}
    for field in match.group(2).split():
        name, value = field.split("=")
        if name == "entry":
            rep[name] = bytes.fromhex(value)
        elif name == "flags":
            rep[name] = list(bytes.fromhex(value))
        elif name == "int1c":
            rep[name] = value
        else:
            rep[name] = int(value, 16)
    return rep


def wait_probe(machine, timeout=20, start=0):
    """The first probe report from E9h offset start on."""
    return parse_probe(machine.wait_e9(PROBE_RX, timeout, start))
