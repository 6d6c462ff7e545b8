"""SETUP in rxvt-unicode, with its own TERM, on an X server of the test's
own (Xvfb): what urxvt shows is read from urxvt itself, by a small perl
extension that writes the text of its screen to a file every tenth of a
second and types what the test puts into a file of keys. urxvt's
line-drawing set gives capitals glyphs of its own (arrows on A-D, a block
on E): text beside box lines must read as text there. Skipped where urxvt
or Xvfb is missing."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
SETUP = os.environ.get("QM_SETUP_TERMINAL", os.path.join(SOURCE_DIR, "build", "quillmark-setup"))

DUMP_EXTENSION = r"""#! perl
sub on_start {
   my ($self) = @_;
   $self->{dir} = $ENV{QM_URXVT_DIR};
   $self->{timer} = urxvt::timer->new->interval(0.1)->cb(sub { $self->tick });
   ()
}
sub tick {
   my ($self) = @_;
   my $dir = $self->{dir};
   if (open my $k, "<", "$dir/keys") {
      local $/;
      my $keys = <$k>;
      close $k;
      unlink "$dir/keys";
      $self->tt_write($keys);
   }
   my $text = join "\n", map { $self->ROW_t($_) } 0 .. $self->nrow - 1;
   if (open my $o, ">:utf8", "$dir/screen.tmp") {
      print $o $text, "\n";
      close $o;
      rename "$dir/screen.tmp", "$dir/screen";
   }
}
"""


@unittest.skipUnless(shutil.which("urxvt") and shutil.which("Xvfb"), "urxvt or Xvfb is not installed")
class Urxvt(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qm-urxvt-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, "qmdump"), "w") as f:
            f.write(DUMP_EXTENSION)
        # The X server picks a free display and says which.
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(self.end, self.xvfb)
        with os.fdopen(read) as r:
            display = r.readline().strip()
        if not display:
            self.skipTest("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, QM_URXVT_DIR=self.dir)

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def start(self, command):
        self.urxvt = subprocess.Popen(["urxvt", "-tn", "rxvt-unicode", "-geometry", "80x25",
                                       "-perl-lib", self.dir, "-pe", "qmdump",
                                       "-e", "sh", "-c", command + '; echo "[exit $?]"; sleep 600'],
                                      env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, self.urxvt)

    def screen(self):
        try:
            with open(os.path.join(self.dir, "screen"), encoding="utf-8") as f:
                return "\n".join(line.rstrip(" ") for line in f.read().split("\n"))
        except FileNotFoundError:
            return ""

    def wait_for(self, *texts, timeout=20):
        end = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if all(t in screen for t in texts):
                return screen
            if time.monotonic() > end:
                raise AssertionError("no %r on urxvt's screen:\n%s" % (texts, screen))
            time.sleep(0.1)

    def type(self, keys):
        """Types the keys once the ones before have been taken."""
        path = os.path.join(self.dir, "keys")
        end = time.monotonic() + 10
        while os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.05)
        with open(path + ".tmp", "w") as f:
            f.write(keys)
        os.rename(path + ".tmp", path)
        time.sleep(0.3)

    def test_text_beside_box_lines_reads_as_text(self):
        disk = os.path.join(self.dir, "disk.img")
        floppy = os.path.join(self.dir, "a")
        os.mkdir(floppy)
        with open(disk, "wb") as f:
            f.truncate(64 << 20)
        subprocess.run(["sfdisk", "-q", disk], input=b"label: dos\n,16M,83,*\n,,5\n,8M,83\n",
                       check=True, capture_output=True)
        self.start("'%s' --drive-a '%s' '%s'" % (SETUP, floppy, disk))
        self.wait_for("Version 2.0  Beta8", "\u2554\u2550\u2550")
        self.type("\r")
        self.wait_for("Found 8 partition table entries.")
        self.type("e")
        self.type("s")
        self.wait_for("# HD ID  boot act  system")
        for key in ("\033[B", "\033[B", "\033[A"):  # the current field over the IDs and back
            self.type(key)
        self.wait_for("\u2551  1  0 05  no   no   Extended partition",
                      "\u2551  4  0 83  yes  no   Linux")
        self.type("\033")
        self.type("b")
        self.type("m")
        self.wait_for("A:\\MBR.SEC", "Enter path name for backup file")
        self.type("\r")
        self.wait_for("Writing A:\\MBR.SEC: okay.")
        self.type("q")
        self.wait_for("Exit Setup?")
        self.type("y")
        screen = self.wait_for("[exit 0]")
        self.assertIn("Reading partition table(s): okay.\nFound 8 partition table entries.", screen)


if __name__ == "__main__":
    unittest.main()
