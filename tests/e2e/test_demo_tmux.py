"""The demo as a user runs it, in a real terminal: tmux runs the terminal
SETUP on a fresh demo disk, a two-entry boot menu is built and installed
with the keyboard, SETUP is left; then `make boot-demo` boots that disk
under SeaBIOS in QEMU's curses display in the same kind of terminal, the
menu shows with both entries, and choosing the FAT entry by its digit
starts that partition's own boot sector (mkfs.fat's "not a bootable disk"
text)."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
SETUP = os.environ.get("QM_SETUP_TERMINAL", os.path.join(SOURCE_DIR, "build", "quillmark-setup"))


class Tmux:
    """One tmux server of its own, its socket in the test's directory; every
    session on it ends with it. Should this process be killed before kill()
    (a ctest time limit), a watchdog session ends the server within a
    second of the process's end."""

    def __init__(self, workdir):
        self.socket = os.path.join(workdir, "tmux.sock")
        self.watched = False

    def run(self, *args):
        return subprocess.run(["tmux", "-f", "/dev/null", "-S", self.socket] + list(args), capture_output=True,
                              text=True, timeout=10)

    def start(self, name, command):
        if not self.watched:
            watch = ("while kill -0 %d 2>/dev/null; do sleep 1; done; tmux -S '%s' kill-server"
                     % (os.getpid(), self.socket))
            if self.run("new-session", "-d", "-s", "qm-watchdog", "sh", "-c", watch).returncode:
                raise AssertionError("no tmux server")
            self.watched = True
        p = self.run("new-session", "-d", "-s", name, "-x", "80", "-y", "25", "sh", "-c",
                     command + '; echo "[exit $?]"; sleep 600')
        if p.returncode != 0:
            raise AssertionError(p.stderr)

    def pane(self, name):
        return self.run("capture-pane", "-p", "-t", name).stdout

    def wait_for(self, name, *texts, timeout=20):
        """The pane once it shows every text; fails with the pane after timeout."""
        end = time.monotonic() + timeout
        while True:
            pane = self.pane(name)
            if all(t in pane for t in texts):
                return pane
            if time.monotonic() > end:
                raise AssertionError("no %r in the pane:\n%s" % (texts, pane))
            time.sleep(0.1)

    def keys(self, name, *keys, literal=False):
        for k in keys:
            self.run("send-keys", "-t", name, *(["-l", k] if literal else [k]))
            time.sleep(0.15)

    def kill(self):
        self.run("kill-server")


class DemoInTmux(unittest.TestCase):

    def setUp(self):
        for tool in ("tmux", "qemu-system-i386", "make", "sfdisk", "mkfs.fat"):
            # sfdisk and mkfs.fat live in the sbin directories, missing from a normal user's PATH.
            if shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/local/sbin:/usr/sbin:/sbin") is None:
                self.skipTest(tool + " is not installed")
        if not os.path.exists(SETUP):
            self.skipTest("terminal SETUP not built: " + SETUP)
        self.tmp = tempfile.mkdtemp(prefix="qm-demo-tmux-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.disk = os.path.join(self.tmp, "disk.img")
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "make-demo-image"), self.disk],
                       check=True, capture_output=True, timeout=120)
        self.tmux = Tmux(self.tmp)
        self.addCleanup(self.tmux.kill)

    def build_menu(self):
        t, s = self.tmux, "setup"
        t.start(s, "'%s' '%s'" % (SETUP, self.disk))
        t.wait_for(s, "Version 2.0  Beta8")
        t.keys(s, "Enter")
        t.wait_for(s, "Found 16 partition table entries.")
        t.keys(s, "i", "b")
        t.wait_for(s, "Select partition for the menu entry", "  0  0 06  DOS FAT16")
        t.keys(s, "Enter")
        t.wait_for(s, "Enter O/S name for menu entry")
        t.keys(s, "DOS demo", literal=True)
        t.keys(s, "Enter", "Insert", "Down", "Enter")
        t.wait_for(s, "Enter O/S name for menu entry")
        t.keys(s, "Linux demo", literal=True)
        t.keys(s, "Enter")
        pane = t.wait_for(s, " Linux demo ", "<1>")
        self.assertIn(" DOS demo ", pane)
        t.keys(s, "Escape")
        t.wait_for(s, "Choose the default boot operating system.")
        t.keys(s, "Enter")
        t.wait_for(s, "Enter boot timeout (sec)...")
        t.keys(s, "3", "0", "Enter")
        t.wait_for(s, "WARNING! If you choose the second item")
        t.keys(s, "Enter")
        t.wait_for(s, "Save boot menu?")
        t.keys(s, "y")
        t.wait_for(s, "Writing qmark loader sectors: done.")
        t.keys(s, "q")
        t.wait_for(s, "Exit Setup?")
        t.keys(s, "y")
        pane = t.wait_for(s, "[exit 0]")
        self.assertIn("Goodbye...", pane)

    def test_installed_menu_boots_in_the_terminal(self):
        self.build_menu()
        with open(self.disk, "rb") as f:
            self.assertEqual(f.read(6)[2:], b"QMRK")

        t, b = self.tmux, "boot"
        # A hard time limit beside the tmux server's end. With exec, timeout
        # is the pane's session leader and stays in the terminal's foreground
        # group (QEMU's curses display is stopped in a background group); on
        # expiry it signals that whole group, QEMU included.
        t.start(b, "cd '%s' && exec timeout 120 make --no-print-directory boot-demo "
                   "DEMO_IMAGE='%s'" % (SOURCE_DIR, self.disk))
        pane = t.wait_for(b, "Quillmark Version 2.0 Beta8", "<1>", timeout=60)
        # Before QEMU's display took the terminal, make said how to leave it;
        # the text waits on the terminal's normal screen.
        normal = t.run("capture-pane", "-p", "-a", "-t", b).stdout
        self.assertIn("press Alt-2 (its monitor), then type quit and Enter", normal)
        lines = pane.split("\n")
        dos = [l for l in lines if "DOS demo" in l]
        linux = [l for l in lines if "Linux demo" in l]
        self.assertEqual(len(dos), 1, pane)
        self.assertEqual(len(linux), 1, pane)
        self.assertIn("\u25ba" + "DOS demo".ljust(50) + "<0>", dos[0])  # the default
        self.assertIn(" " + "Linux demo".ljust(50) + "<1>", linux[0])
        self.assertIn("wait...", pane)
        t.keys(b, "0")
        t.wait_for(b, "This is not a bootable disk", timeout=30)


if __name__ == "__main__":
    unittest.main()
