// A disk the user may only read: SETUP says so at start-up, refuses a save
// or an installation that would write it with a message box, keeps running
// with the edits, and saves what lies on the other disks.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/bootmenu_support.h"

namespace {

std::string BoxLines(const ScreenSnapshot& s) {
  std::string out;
  for (int row = 9; row <= 11; ++row) {
    std::string line = s.Row(row, 21, 40);
    out += line.erase(line.find_last_not_of(' ') + 1) + "\n";
  }
  return out;
}

// Makes `disk` one the test's SETUP may only read. Root may write anything:
// SETUP then runs as nobody (setpriv) with the disk mode 444, or, without
// setpriv, the file is made immutable for the run.
class ReadOnlyDisk {
 public:
  ReadOnlyDisk(const TempDir& dir, const std::string& disk) : disk_(disk) {
    if (::chmod(disk.c_str(), 0444) != 0) return;
    if (::geteuid() != 0) {
      usable_ = true;
    } else if (::access("/usr/bin/setpriv", X_OK) == 0) {
      // Nobody must reach the directory and write the other files in it.
      usable_ = ::chmod(dir.Path().c_str(), 0777) == 0;
      prefix_ = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
      immutable_ = RunProcess({"chattr", "+i", disk}, "", 10).status == 0;
      usable_ = immutable_;
    }
  }
  ~ReadOnlyDisk() {
    if (immutable_) RunProcess({"chattr", "-i", disk_}, "", 10);
  }
  bool Usable() const { return usable_; }
  // Runs the scripted SETUP on the disks; the script and snapshots live
  // in `dir`.
  SetupResult Run(const TempDir& dir, const SetupScript& script,
                  const std::vector<std::string>& disks) const {
    std::string scriptPath = dir.File("script.txt"), snapPath = dir.File("snaps.txt");
    std::ofstream(scriptPath) << script.Text();
    std::vector<std::string> argv = prefix_;
    argv.insert(argv.end(), {ScriptedSetupPath(), "--no-mouse", "--script", scriptPath,
                             "--snapshots", snapPath});
    argv.insert(argv.end(), disks.begin(), disks.end());
    SetupResult r;
    static_cast<ProcessResult&>(r) = RunProcess(argv, "", 60);
    ReadSnapshots(snapPath, &r.snapshots);
    return r;
  }

 private:
  std::string disk_;
  std::vector<std::string> prefix_;
  bool usable_ = false, immutable_ = false;
};

TEST(ReadOnlyDisk, SavesAreRefusedAndSetupKeepsTheEdits) {
  TempDir dir;
  std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(d0, 16, "label: dos\n,,83\n"));
  ASSERT_TRUE(MakeImage(d1, 16, "label: dos\n,,c\n"));
  ASSERT_EQ(::chmod(d1.c_str(), 0666), 0);
  ReadOnlyDisk readOnly(dir, d0);
  if (!readOnly.Usable()) GTEST_SKIP() << "cannot make a disk read-only for SETUP here";
  const uint64_t before = FileHash(d0);

  SetupScript s = Started();
  s.Snap("start");
  // The first entry of the read-only disk 80h: 83h to 82h, saved with yes.
  s.Key("'e' 's'").Text("82").Key("Enter Esc").Text("y").Snap("refused").Key("Enter");
  s.Key("'e' 's'").Snap("kept").Key("Esc").Snap("again").Text("n").Snap("discarded");
  // The entry of disk 81h (the next one in use): 0Ch to 0Bh, saved; disk
  // 80h is left out.
  s.Key("'e' 's' Down").Text("0b").Key("Enter Esc").Text("y").Snap("saved");
  NewMenu(s, {{0, "Linux"}}, 0, 5, 0);
  s.Snap("install").Key("Enter").Snap("running").Key(cmd::Quit);
  SetupResult r = readOnly.Run(dir, s, {d0, d1});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_NE(r.out.find("Goodbye...\n"), std::string::npos) << r.out;

  const ScreenSnapshot *start = r.Find("start"), *refused = r.Find("refused"),
                       *kept = r.Find("kept"), *again = r.Find("again"),
                       *discarded = r.Find("discarded"), *saved = r.Find("saved"),
                       *install = r.Find("install"), *running = r.Find("running");
  ASSERT_TRUE(start && refused && kept && again && discarded && saved && install && running)
      << r.Describe();
  EXPECT_EQ(MessagesText(*start),
            "Reading partition table(s): okay.\nFound 8 partition table entries.\n"
            "Disk 80h can only be read: changes to it cannot be saved.");
  EXPECT_EQ(LastMessage(*refused), "Writing partition table(s): refused.");
  EXPECT_EQ(BoxLines(*refused),
            " ERROR! Disk 80h can only be read:\n nothing was written. The changes stay\n"
            " in the list until you discard them.\n");
  // Still in the list, and still to be saved or discarded.
  EXPECT_EQ(kept->Row(5, 11, 26), "82  no   no   Linux (swap)") << kept->Text();
  EXPECT_NE(again->Text().find("Save changes?"), std::string::npos) << again->Text();
  EXPECT_EQ(LastMessage(*discarded), "Changes discarded.");
  EXPECT_EQ(LastMessage(*saved), "Writing partition table(s): okay.");
  EXPECT_EQ(LastMessage(*install), "Writing qmark loader sectors: refused.");
  EXPECT_EQ(BoxLines(*install), " ERROR! Disk 80h can only be read:\n nothing was written.\n\n");
  EXPECT_EQ(running->Text().find("can only be read:"), std::string::npos) << running->Text();

  EXPECT_EQ(FileHash(d0), before);
  std::vector<SfdiskPartition> parts = SfdiskDump(d1);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].type, "b");
}

// A disk without a partition table that can only be read holds no change
// of the list (its rows are shown as unused, not taken from its bytes):
// a save of the other disk goes through.
TEST(ReadOnlyDisk, DiskWithoutATableDoesNotStopASave) {
  TempDir dir;
  std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(d0, 16, "label: dos\n,,83\n"));
  ASSERT_TRUE(MakeImage(d1, 16, ""));
  ASSERT_TRUE(WriteBytes(d1, 0, std::vector<uint8_t>(512, 0x5A)));
  ASSERT_EQ(::chmod(d0.c_str(), 0666), 0);
  ReadOnlyDisk readOnly(dir, d1);
  if (!readOnly.Usable()) GTEST_SKIP() << "cannot make a disk read-only for SETUP here";
  const uint64_t before = FileHash(d1);
  SetupScript s = Started();
  s.Key("'e' 's'").Text("82").Key("Enter Esc").Text("y").Snap("saved").Key(cmd::Quit);
  SetupResult r = readOnly.Run(dir, s, {d0, d1});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("saved"), nullptr) << r.Describe();
  EXPECT_EQ(LastMessage(*r.Find("saved")), "Writing partition table(s): okay.");
  EXPECT_EQ(SfdiskDump(d0).at(0).type, "82");
  EXPECT_EQ(FileHash(d1), before);
}

// Switching, uninstalling and restoring on a first disk that can only be
// read: each refuses before it asks, and nothing is written.
TEST(ReadOnlyDisk, SwitchUninstallAndRestoreRefuseFirst) {
  TempDir dir;
  std::string floppy = dir.File("a");
  std::filesystem::create_directory(floppy);
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  NewMenu(s, {{0, "Linux"}}, 0, 5, 0).Key(cmd::BackupAll).Key("Enter").Key(cmd::Quit);
  ASSERT_EQ(RunSetup(s, {disk}, {"--drive-a", floppy}).status, 0);
  ReadOnlyDisk readOnly(dir, disk);
  if (!readOnly.Usable()) GTEST_SKIP() << "cannot make a disk read-only for SETUP here";
  const uint64_t before = FileHash(disk);
  const char* commands[] = {"'u' 'd'", "'i' 'e'", "'u' 'm'"};
  s = Started();
  for (const char* keys : commands) s.Key(keys).Snap(keys).Key("Enter");
  s.Key("'b' 'r'");
  for (int i = 0; i < 16; ++i) s.Key("Backspace");
  s.Text("A:\\PART_SEC.ALL").Key("Enter").Snap("restore").Key("Enter").Key(cmd::Quit);
  SetupResult r = readOnly.Run(dir, s, {"--drive-a", floppy, disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const char* keys : {"'u' 'd'", "'u' 'm'", "restore"}) {
    SCOPED_TRACE(keys);
    const ScreenSnapshot* shot = r.Find(keys);
    ASSERT_NE(shot, nullptr) << r.Describe();
    EXPECT_EQ(BoxLines(*shot), " ERROR! Disk 80h can only be read:\n nothing was written.\n\n");
  }
  // The boot menu is on already: there is nothing to write in any case.
  EXPECT_EQ(BoxLines(*r.Find("'i' 'e'")),
            " The boot menu is already enabled:\n nothing was written.\n\n");
  EXPECT_EQ(LastMessage(*r.Find("restore")), "Reading A:\\PART_SEC.ALL: refused.");
  EXPECT_EQ(FileHash(disk), before);
}

// A second disk that the kernel keeps read-only (losetup -r): root may
// open it for writing, only the write would fail. SETUP knows it from the
// start, and a save touching both disks is refused whole: the first disk
// is not written before the second fails.
TEST(ReadOnlyDisk, AKernelReadOnlySecondDiskRefusesTheWholeSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  TempDir dir;
  std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(d0, 16, "label: dos\n,,83\n"));
  ASSERT_TRUE(MakeImage(d1, 16, "label: dos\n,,c\n"));
  LoopDevice loop(d1, false, 0, true);
  if (loop.path.empty()) GTEST_SKIP() << "no loop device";
  const uint64_t before0 = FileHash(d0), before1 = FileHash(d1);
  SetupScript s = Started();
  s.Snap("start");
  // 83h to 82h on disk 80h, then 0Ch to 0Bh on disk 81h, one save.
  s.Key("'e' 's'").Text("82").Key("Enter Down").Text("0b").Key("Enter Esc").Text("y");
  s.Snap("refused").Key("Enter").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {d0, loop.path}, {"--no-mouse"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_TRUE(r.Find("start") && r.Find("refused")) << r.Describe();
  EXPECT_EQ(MessagesText(*r.Find("start")),
            "Reading partition table(s): okay.\nFound 8 partition table entries.\n"
            "Disk 81h can only be read: changes to it cannot be saved.");
  EXPECT_EQ(LastMessage(*r.Find("refused")), "Writing partition table(s): refused.");
  EXPECT_EQ(BoxLines(*r.Find("refused")),
            " ERROR! Disk 81h can only be read:\n nothing was written. The changes stay\n"
            " in the list until you discard them.\n");
  EXPECT_EQ(FileHash(d0), before0);
  EXPECT_EQ(FileHash(d1), before1);
}

}  // namespace
