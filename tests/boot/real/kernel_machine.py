"""A QEMU machine that can run the Debian amd64 kernel a real-code disk
boots: qemu-system-x86_64, memory enough for the kernel to start, and COM1
into a file, so a test can wait for the word on the kernel's command line.
Everything else (SeaBIOS, disks with the tables' geometry, QMP keys and
screen, debug console, time limit, cleanup) is qemu_harness.Machine's."""

import os
import re
import shutil
import time

import realdisk  # noqa: F401  (puts tests/boot on the import path)
import qemu_harness as qh

QEMU64 = "qemu-system-x86_64"


def available():
    return shutil.which(QEMU64) is not None


class KernelMachine(qh.Machine):
    """qemu_harness.Machine for 64-bit systems, its serial console kept.

    snapshot: writes go to a temporary overlay (the image stays as it is);
    for runs that only read, so that cases can share one image."""

    def __init__(self, disks, memory="256M", snapshot=False, **kw):
        super().__init__(disks, memory=memory, **kw)
        self.serial_path = os.path.join(self.dir, "serial.log")
        self.snapshot = snapshot

    def command(self):
        args = super().command()
        args[args.index(qh.QEMU)] = QEMU64
        i = args.index("-serial")
        args[i + 1] = "file:" + self.serial_path
        if self.snapshot:
            args.append("-snapshot")
        return args

    def serial(self):
        try:
            with open(self.serial_path, "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def wait_serial(self, pattern, timeout=60, gives_up=()):
        """Waits until the serial console output matches; the match. Fails
        when QEMU ends or the time runs out first, or as soon as the screen
        shows one of the texts in gives_up (a boot loader's error)."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        next_look = 0
        while True:
            m = rx.search(self.serial())
            if m:
                return m
            gave_up = False
            if gives_up and time.monotonic() > next_look and self.running():
                next_look = time.monotonic() + 0.5
                screen = str(self.screen())
                gave_up = any(t in screen for t in gives_up)
            if gave_up or not self.running() or time.monotonic() > deadline:
                m = rx.search(self.serial())
                if m:
                    return m
                raise qh.QemuError("no %r on the serial console%s; got %r; screen:\n%s"
                                   % (pattern, " (QEMU ended)" if not self.running()
                                      else " within %gs" % timeout,
                                      self.serial()[-2000:], self._screen_or_none()))
            time.sleep(0.05)

    def _screen_or_none(self):
        try:
            return self.screen()
        except (qh.QemuError, OSError):
            return "(screen not readable)"
