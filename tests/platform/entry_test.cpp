// The program entries as a user meets them: the command line, every problem
// with a DISK told on standard error with exit status 2 before the screen is
// touched, the lock against a second SETUP, read-only images, and the
// scripted program's snapshots and exit status when its script runs out.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/setup_runner.h"

namespace {

const std::string probe = QM_ENTRY_PROBE;

// The whole-SETUP runner drives the probe in SETUP's place.
class EntryRunner : public ::testing::Environment {
 public:
  void SetUp() override { SetScriptedSetupPath(probe); }
};
const auto* const runner = ::testing::AddGlobalTestEnvironment(new EntryRunner);

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Entry, HelpVersionAndUsage) {
  ProcessResult help = RunProcess({probe, "--help"}, "", 10);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: quillmark-setup-scripted [OPTION]... DISK..."));
  EXPECT_TRUE(Contains(help.out, "--geometry HEADS/SECTORS"));
  // A typed backup name that starts with '/' is a host path, beyond drive A:.
  EXPECT_FALSE(Contains(help.out, "(a name never leaves it)")) << help.out;
  EXPECT_TRUE(Contains(help.out, "a name starting with / is the host's path")) << help.out;
  // One word on the exit status, for the screen program and the modes alike.
  size_t exitWords = 0;
  for (const char* word : {"Exit status", "exit with", "Modes exit"})
    for (size_t at = help.out.find(word); at != std::string::npos; at = help.out.find(word, at + 1))
      ++exitWords;
  EXPECT_EQ(exitWords, 1u) << help.out;
  ProcessResult version = RunProcess({probe, "--version"}, "", 10);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(Contains(version.out, "2.0")) << version.out;
  // The short forms say exactly the same.
  for (const auto& [expected, option] : {std::pair{help, "-h"}, std::pair{version, "-V"}}) {
    ProcessResult r = RunProcess({probe, option, "disk.img"}, "", 10);
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out, expected.out) << option;
  }
  ProcessResult unknown = RunProcess({probe, "-x", "disk.img"}, "", 10);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(Contains(unknown.err, "unknown option '-x'")) << unknown.err;
  ProcessResult none = RunProcess({probe}, "", 10);
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(Contains(none.err, "no DISK given")) << none.err;
  EXPECT_TRUE(none.out.empty());
}

// The terminal program: the same command line, and without any terminal
// a message instead of a screen.
TEST(Entry, TerminalProgramCommandLineAndNoTerminal) {
  const std::string terminal = QM_SCREEN_PROBE;
  ProcessResult help = RunProcess({terminal, "--help"}, "", 10);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: quillmark-setup [OPTION]... DISK...")) << help.out;
  EXPECT_FALSE(Contains(help.out, "--script"));
  ProcessResult none = RunProcess({terminal}, "", 10);
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(Contains(none.err, "quillmark-setup: no DISK given")) << none.err;
  ProcessResult missing = RunProcess({terminal, "/nonexistent/disk.img"}, "", 10);
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Contains(missing.err, "cannot open '/nonexistent/disk.img'")) << missing.err;
  EXPECT_TRUE(missing.out.empty());

  TempDir dir;
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  if (::access("/usr/bin/setsid", X_OK) != 0) GTEST_SKIP() << "needs setsid";
  ProcessResult detached = RunProcess({"setsid", "-w", terminal, img}, "", 10);
  EXPECT_EQ(detached.status, 2);
  EXPECT_TRUE(Contains(detached.err, "no terminal")) << detached.err;
}

// The terminal program in a terminal of its own (a pseudo-terminal of 80x25)
// for each kind of terminal it meets: it draws, takes a key and ends with
// status 0. Under TERM=linux ncurses loads the console mouse library, whose
// few bytes kept for the process must not turn a sanitizer build's exit into
// a failure.
ProcessResult RunInTerminal(const std::string& program, const std::string& disk,
                            const std::string& term) {
  ProcessResult r;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return r;
  if (pid == 0) {
    ::setenv("TERM", term.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), disk.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // 20 s at most, in steps of 10 ms: the output until the terminal closes,
  // then the exit.
  bool sent = false;
  bool open = true;
  int status = 0;
  for (int step = 0;; ++step) {
    if (step == 2000) {
      r.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    if (!open) {
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      ::usleep(10000);
      continue;
    }
    struct pollfd p {master, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      char buffer[4096];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) r.out.append(buffer, static_cast<size_t>(n));
      open = n > 0;  // EIO once the program's side is closed
    }
    if (!sent && r.out.find("ready") != std::string::npos) {
      sent = ::write(master, "q", 1) == 1;
    }
  }
  ::close(master);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST(Entry, TerminalProgramEndsWithStatus0OnEveryKindOfTerminal) {
  TempDir dir;
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  for (const char* term : {"linux", "xterm-256color", "screen", "vt100"}) {
    ProcessResult r = RunInTerminal(QM_SCREEN_PROBE, img, term);
    // What the program said last (a sanitizer's report comes at the end).
    std::string last = r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    EXPECT_FALSE(r.timedOut) << term << ": " << last;
    EXPECT_EQ(r.status, 0) << term << ": " << last;
    EXPECT_NE(r.out.find("probe done"), std::string::npos) << term << ": " << last;
  }
}

TEST(Entry, DiskProblemsExitWithStatus2AndAMessage) {
  TempDir dir;
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> disks;
    const char* message;
  } cases[] = {
      {{dir.File("missing.img")}, "No such file or directory"},
      {{dir.File("folder")}, "is a directory"},
      {{"/dev/null"}, "is not a disk image or block device"},
      {{img, dir.File("missing.img")}, "missing.img"},
      {{img, img}, "named twice"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {probe, "--script", "/dev/null"};
    argv.insert(argv.end(), c.disks.begin(), c.disks.end());
    ProcessResult r = RunProcess(argv, "", 10);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(Contains(r.err, "quillmark-setup-scripted: ")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;  // SETUP never started
  }
}

TEST(Entry, ASecondSetupOnALockedImageIsRefused) {
  TempDir dir;
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  int fd = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as a first SETUP holds it
  ProcessResult r = RunProcess({probe, "--script", "/dev/null", img}, "", 10);
  ::close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "locked")) << r.err;
}

TEST(Entry, ScriptedRunReportsDrivesAndEndsWith99WhenTheScriptRunsOut) {
  TempDir dir;
  std::string a = dir.File("a.img"), b = dir.File("b.img");
  ASSERT_TRUE(MakeImage(a, 64, "label: dos\n,,83\n"));
  ASSERT_TRUE(MakeImage(b, 1, ""));
  uint64_t hashA = FileHash(a), hashB = FileHash(b);
  SetupScript script;
  script.Snap("first").Key("Enter");
  SetupResult r = RunSetup(script, {a, b}, {"--geometry", "16/63", "--start-mode", "07"}, 20);
  EXPECT_EQ(r.status, 99) << r.Describe();
  EXPECT_TRUE(Contains(r.err, "script exhausted")) << r.err;
  EXPECT_TRUE(Contains(r.out, "count 2 mode 07\n"));
  EXPECT_TRUE(Contains(r.out, "drive 80 geometry 16/63 readonly 0\n"));
  EXPECT_TRUE(Contains(r.out, "drive 81 geometry 16/63 readonly 0\n"));
  EXPECT_TRUE(Contains(r.out, "read 80: ok\nread 81: ok\n")) << r.out;
  ASSERT_EQ(r.snapshots.size(), 2u);
  EXPECT_EQ(r.snapshots[0].label, "first");
  EXPECT_EQ(r.snapshots[0].Cell(0, 0), 0x1E41);
  EXPECT_EQ(r.snapshots[1].label, "(script exhausted)");
  // Reads only: both images are byte for byte what they were.
  EXPECT_EQ(FileHash(a), hashA);
  EXPECT_EQ(FileHash(b), hashB);

  SetupResult counted = RunSetup(SetupScript().Key("'q'"), {}, {"--disk-count", "0"}, 20);
  EXPECT_EQ(counted.status, 0) << counted.Describe();
  EXPECT_TRUE(Contains(counted.out, "count 0 mode 03\n"));
}

TEST(Entry, InjectedFailuresReachTheProgram) {
  TempDir dir;
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  SetupScript script;
  script.Key("Enter Enter 'w' 'w' 'q'");
  SetupResult r = RunSetup(script, {img}, {"--fail-read", "2", "--fail-writes-after", "0"}, 20);
  EXPECT_EQ(r.status, 0) << r.Describe();
  EXPECT_TRUE(Contains(r.out, "read 80: ok\nread 80: failed\nwrite 80: failed\nwrite 80: failed\n"))
      << r.out;
  SetupResult at = RunSetup(SetupScript().Key("Enter 'q'"), {img}, {"--fail-at", "80:0:0:1"}, 20);
  EXPECT_TRUE(Contains(at.out, "read 80: failed\n")) << at.Describe();
}

// An image the user may only read: SETUP runs, every write fails, the
// image stays as it was. Root may write anything, so it runs as nobody.
TEST(Entry, AReadOnlyImageRefusesEveryWrite) {
  TempDir dir;
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, "label: dos\n,,83\n"));
  ASSERT_EQ(::chmod(img.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  uint64_t hash = FileHash(img);
  std::string script = dir.File("script.txt");
  {
    int fd = ::open(script.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(fd, "key 'w' 'q'\n", 12), 12);
    ::close(fd);
  }
  std::vector<std::string> argv = {probe, "--script", script, img};
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root";
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ProcessResult r = RunProcess(argv, "", 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "readonly 1")) << r.out;
  EXPECT_TRUE(Contains(r.out, "write 80: failed")) << r.out;
  EXPECT_TRUE(Contains(r.err, "can only be read")) << r.err;
  EXPECT_EQ(FileHash(img), hash);
}

TEST(Entry, ABlockDeviceIsUsedUnlessItIsMounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  TempDir dir;
  std::string img = dir.File("fs.img");
  ASSERT_TRUE(MakeImage(img, 16, ""));
  if (RunProcess({"mkfs.ext2", "-q", "-F", img}, "", 30).status != 0) GTEST_SKIP() << "no mkfs.ext2";
  LoopDevice loop(img);
  if (loop.path.empty()) GTEST_SKIP() << "no loop device";
  ProcessResult free = RunProcess({probe, "--script", "/dev/null", loop.path}, "", 10);
  EXPECT_EQ(free.status, 99) << free.err;
  EXPECT_TRUE(Contains(free.out, "drive 80 geometry ")) << free.out;

  std::string mnt = dir.File("mnt");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
  if (RunProcess({"mount", loop.path, mnt}, "", 10).status != 0) GTEST_SKIP() << "cannot mount";
  ProcessResult mounted = RunProcess({probe, "--script", "/dev/null", loop.path}, "", 10);
  RunProcess({"umount", mnt}, "", 10);
  EXPECT_EQ(mounted.status, 2);
  EXPECT_TRUE(Contains(mounted.err, "is mounted on " + mnt)) << mounted.err;
  EXPECT_TRUE(mounted.out.empty());

  // A disk one of whose partitions is mounted is refused as a whole.
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 32, "label: dos\n,16M,83\n,,83\n"));
  LoopDevice parted(disk, true);
  if (parted.path.empty()) GTEST_SKIP() << "no loop device";
  std::string first = parted.path + "p1";
  // losetup -P scans the partitions before it returns, and devtmpfs makes
  // their nodes as the kernel adds them; some kernels leave the scan to be
  // asked for, which partx does before it returns. Either way the node is
  // there at once or never: nothing to wait for.
  if (::access(first.c_str(), F_OK) != 0) RunProcess({"partx", "-a", parted.path}, "", 10);
  if (::access(first.c_str(), F_OK) != 0) GTEST_SKIP() << "no device node " << first << " (no devtmpfs?)";
  ASSERT_EQ(RunProcess({"mkfs.ext2", "-q", "-F", first}, "", 30).status, 0);
  std::string mnt2 = dir.File("mnt2");
  ASSERT_EQ(::mkdir(mnt2.c_str(), 0755), 0);
  ASSERT_EQ(RunProcess({"mount", "-o", "ro", first, mnt2}, "", 10).status, 0);
  ProcessResult busy = RunProcess({probe, "--script", "/dev/null", parted.path}, "", 10);
  RunProcess({"umount", mnt2}, "", 10);
  EXPECT_EQ(busy.status, 2);
  EXPECT_TRUE(Contains(busy.err, "is mounted on " + mnt2)) << busy.err;
  EXPECT_TRUE(busy.out.empty());
}

// An image that a loop device reads is that device's disk: refused while
// the device, or one of its partitions, is mounted, whatever name the image
// is given; free again once unmounted.
TEST(Entry, AnImageBehindAMountedLoopDeviceIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  TempDir dir;
  std::string disk = dir.File("disk.img"), other = dir.File("other-name.img");
  ASSERT_TRUE(MakeImage(disk, 32, "label: dos\n,16M,83\n,,83\n"));
  ASSERT_EQ(::link(disk.c_str(), other.c_str()), 0);
  LoopDevice parted(disk, true);
  if (parted.path.empty()) GTEST_SKIP() << "no loop device";
  std::string first = parted.path + "p1";
  ASSERT_EQ(::access(first.c_str(), F_OK), 0) << first;
  if (RunProcess({"mkfs.ext2", "-q", "-F", first}, "", 30).status != 0) GTEST_SKIP() << "no mkfs.ext2";
  std::string mnt = dir.File("mnt");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);

  // A partition of the image's loop device mounted; then the partition's
  // file system through a loop device of its own at its offset.
  struct Case {
    const char* name;
    std::string device;
  } cases[] = {{"partition of the whole image", first}, {"loop device at an offset", ""}};
  LoopDevice offset(disk, false, 2048 * 512);
  ASSERT_FALSE(offset.path.empty());
  cases[1].device = offset.path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunProcess({"mount", "-o", "ro", c.device, mnt}, "", 10).status, 0);
    ProcessResult byName = RunProcess({probe, "--script", "/dev/null", disk}, "", 10);
    ProcessResult byLink = RunProcess({probe, "--script", "/dev/null", other}, "", 10);
    RunProcess({"umount", mnt}, "", 10);
    for (const ProcessResult* r : {&byName, &byLink}) {
      EXPECT_EQ(r->status, 2) << r->err;
      EXPECT_TRUE(Contains(r->err, "is mounted on " + mnt)) << r->err;
      EXPECT_TRUE(Contains(r->err, "loop device /dev/loop")) << r->err;
      EXPECT_TRUE(r->out.empty());
    }
  }
  ProcessResult unmounted = RunProcess({probe, "--script", "/dev/null", disk}, "", 10);
  EXPECT_EQ(unmounted.status, 99) << unmounted.err;
}

}  // namespace
