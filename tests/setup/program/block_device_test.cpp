// SETUP on a block device (a loop device over an sfdisk image, as root):
// after a save the kernel reads the new partition table, and where a
// partition of the disk is in use the Messages window says that the kernel
// keeps the old one; a disk with a mounted partition is only ever read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/setup_images.h"

namespace {

// 1 Linux, 2 extended holding 5 Linux.
const char* const Table = "label: dos\n,8M,83\n,,5\n,4M,83\n";

TEST(BlockDevice, TheKernelTakesTheSavedTableUnlessAPartitionIsInUse) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  struct Case {
    const char* name;
    bool holdPartition;        // a partition of the disk open while SETUP saves
    std::vector<std::string> keys;  // in the list; "text:..." types text
    const char* lastMessage;
    bool logicalAfter;         // the kernel's view of partition 5 after the save
    const char* type1, *type2;  // the table on the disk after the save
  } cases[] = {
      // The extended partition becomes a Linux one: its logical drive is
      // gone once the kernel has read the new table.
      {"kernel reads the new table", false, {"Down", "text:8", "Enter", "text:3", "Enter"},
       "Writing partition table(s): okay.", false, "83", "83"},
      {"partition in use", true, {"text:82", "Enter"},
       "Disk 80h is in use: saved, but the system keeps the old table.", true, "82", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string image = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(image, 32, Table));
    LoopDevice loop(image, true);
    if (loop.path.empty()) GTEST_SKIP() << "no loop device";
    ASSERT_TRUE(loop.HasPartition(1) && loop.HasPartition(5)) << loop.path;
    int held = c.holdPartition ? ::open((loop.path + "p1").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.holdPartition) {
      ASSERT_GE(held, 0);
    }

    SetupScript script;
    script.Key("Enter").Text("es");
    for (const std::string& k : c.keys) {
      if (k.rfind("text:", 0) == 0) script.Text(k.substr(5));
      else script.Key(k);
    }
    script.Key("Esc").Text("y").Snap("saved").Text("qy");
    SetupResult r = RunSetup(script, {loop.path}, {"--no-mouse"});
    if (held >= 0) ::close(held);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* saved = r.Find("saved");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(MessageLine(*saved, 2), c.lastMessage) << saved->Text();
    if (c.holdPartition) {
      EXPECT_EQ(MessageLine(*saved, 1), "Writing partition table(s): okay.");
    }
    EXPECT_EQ(loop.HasPartition(5), c.logicalAfter);
    std::vector<SfdiskPartition> parts = SfdiskDump(image);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0].type, c.type1);
    EXPECT_EQ(parts[1].type, c.type2);
  }
}

// A restore writes partition tables as a save does, so the kernel is asked
// to take them too; with a partition in use it keeps the old one, and the
// Messages window says so.
TEST(BlockDevice, ARestoreTellsTheKernel) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  struct Case {
    const char* backupKeys;
    const char* file;
  } cases[] = {
      {"bm", "A:\\MBR.SEC"},
      {"ba", "A:\\PART_SEC.ALL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::string floppy = dir.File("a");
    ASSERT_EQ(::mkdir(floppy.c_str(), 0755), 0);
    std::string image = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(image, 32, Table));
    LoopDevice loop(image, true);
    if (loop.path.empty()) GTEST_SKIP() << "no loop device";
    ASSERT_TRUE(loop.HasPartition(1)) << loop.path;
    SetupScript backup;
    backup.Key("Enter").Text(c.backupKeys).Key("Enter").Text("qy");
    ASSERT_EQ(RunSetup(backup, {loop.path}, {"--no-mouse", "--drive-a", floppy}).status, 0);

    int held = ::open((loop.path + "p1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    SetupScript script;
    script.Key("Enter").Text("br");
    for (int i = 0; i < 16; ++i) script.Key("Backspace");
    script.Text(c.file).Key("Enter").Text("y").Snap("restored").Key("Enter");
    SetupResult r = RunSetup(script, {loop.path}, {"--no-mouse", "--drive-a", floppy});
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* restored = r.Find("restored");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(MessageLine(*restored, 2),
              "Disk 80h is in use: saved, but the system keeps the old table.")
        << restored->Text();
  }
}

// A disk with a mounted partition is read by the modes that only read it,
// as sfdisk -l reads it: they list, show, check and back it up. Everything
// that can write it, the screen included, refuses it, and nothing is
// written.
TEST(BlockDevice, AMountedDiskIsListedButNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  TempDir dir;
  std::string image = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(image, 32, Table));
  LoopDevice loop(image, true);
  if (loop.path.empty()) GTEST_SKIP() << "no loop device";
  ASSERT_TRUE(loop.HasPartition(1)) << loop.path;
  if (RunProcess({"mkfs.ext2", "-q", "-F", loop.path + "p1"}, "", 30).status != 0)
    GTEST_SKIP() << "no mkfs.ext2";
  std::string mnt = dir.File("mnt");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
  ASSERT_EQ(RunProcess({"mount", loop.path + "p1", mnt}, "", 10).status, 0);
  struct Unmount {
    std::string at;
    ~Unmount() { RunProcess({"umount", at}, "", 10); }
  } unmount{mnt};
  const uint64_t before = FileHash(image);
  const std::string program = ScriptedSetupPath();

  ProcessResult list = RunProcess({program, "--list", loop.path}, "", 30);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  // The list's partitions are sfdisk's: the last three columns of a row
  // are the partition number, its start and its sectors.
  std::set<std::vector<std::string>> listed, expected;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> row{std::istream_iterator<std::string>(words), {}};
    if (row.size() >= 3 && row[row.size() - 3] != "-" && row[row.size() - 3] != "part")
      listed.insert({row.end() - 3, row.end()});
  }
  for (const SfdiskPartition& p : SfdiskDump(image))
    expected.insert({p.node.substr(p.node.rfind(".img") + 4), std::to_string(p.start),
                     std::to_string(p.size)});
  EXPECT_EQ(listed, expected) << list.out;
  for (const char* mode : {"--menu", "--check"}) {
    ProcessResult r = RunProcess({program, mode, loop.path}, "", 30);
    EXPECT_NE(r.status, 2) << mode << ": " << r.err;
    EXPECT_EQ(r.err.find("mounted"), std::string::npos) << r.err;
  }
  ProcessResult backup = RunProcess({program, "--backup-mbr", "-", loop.path}, "", 30);
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(std::vector<uint8_t>(backup.out.begin(), backup.out.end()), ReadSector(image, 0));

  const std::vector<std::vector<std::string>> writers = {
      {"--enable"}, {"--install", "-"}, {"--uninstall", "--standard"}, {"--restore", image}};
  for (const auto& mode : writers) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.push_back(loop.path);
    ProcessResult r = RunProcess(argv, "entry 0:1 Linux\n", 30);
    EXPECT_EQ(r.status, 2) << mode[0] << ": " << r.err;
    EXPECT_NE(r.err.find("is mounted on " + mnt), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  SetupResult screen = RunSetup(SetupScript().Key("Enter"), {loop.path}, {"--no-mouse"});
  EXPECT_EQ(screen.status, 2) << screen.Describe();
  EXPECT_NE(screen.err.find("is mounted on " + mnt), std::string::npos) << screen.err;
  EXPECT_EQ(FileHash(image), before);
}

}  // namespace
