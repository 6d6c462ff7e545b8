// Enable, Disable, Uninstall and Restore through the whole scripted SETUP:
// what each writes (and nothing else), what every cancel leaves, the files
// refused, and the failed writes.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "boot/images.h"
#include "tests/support/bootmenu_support.h"

namespace {

namespace fs = std::filesystem;

namespace keys {
const char* Enable = "'i' 'e'";
const char* Disable = "'u' 'd'";
const char* Uninstall = "'u' 'm'";
const char* Restore = "'b' 'r'";
}  // namespace keys

// A standard disk whose sector 1 holds another boot program's code: a
// pattern in 000h-1B7h, as another tool would have left it.
std::string DiskWithOtherCode(const TempDir& dir, const std::string& name = "disk.img") {
  std::string disk = MakeStandardDisk(dir, name);
  std::vector<uint8_t> code(BsDiskId);
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + 3);
  WriteBytes(disk, 0, code);
  return disk;
}

// Installs a one-entry menu in a run of its own.
void Install(const std::string& disk) {
  SetupScript s = Started();
  NewMenu(s, {{0, "Primary"}}, 0, 5, 0).Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_TRUE(ReadConfig(disk).Installed());
}

// A directory for drive A:.
std::string Floppy(const TempDir& dir) {
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  return floppy;
}

// A backup under the proposed name, in a run of its own.
void TakeBackup(const char* command, const std::vector<std::string>& disks,
                const std::string& floppy) {
  SetupScript s = Started();
  s.Key(command).Key("Enter").Key(cmd::Quit);
  ASSERT_EQ(RunSetup(s, disks, {"--drive-a", floppy}).status, 0);
}

// Replaces the proposed name with another (empty: keeps it).
SetupScript& Name(SetupScript& s, const std::string& name) {
  if (!name.empty()) {
    for (int i = 0; i < 16; ++i) s.Key("Backspace");
    s.Text(name);
  }
  return s.Key("Enter");
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string BoxLine(const ScreenSnapshot& s, int r) {
  std::string line = s.Row(9 + r, 21, 40);
  return line.erase(line.find_last_not_of(' ') + 1);
}
std::string BoxText(const ScreenSnapshot& s) {
  return BoxLine(s, 0) + "\n" + BoxLine(s, 1) + "\n" + BoxLine(s, 2) + "\n" + BoxLine(s, 3);
}
std::string Question(const ScreenSnapshot& s) {
  std::string line = s.Row(11, 25, 30);
  line.erase(0, line.find_first_not_of(' '));
  return line.erase(line.find_last_not_of(' ') + 1);
}

// Every byte of the image but `skip`.
bool SameExcept(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t skip) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (i != skip && a[i] != b[i]) return false;
  return true;
}

// ---- Enable / Disable ---------------------------------------------------------

TEST(Switch, DisableThenEnableWriteOnlyLoaderEnable) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  Install(disk);
  const std::vector<uint8_t> installed = FileBytes(disk);
  SetupScript s = Started();
  s.Key(keys::Disable).Snap("ask").Key("'y'").Snap("disabled");
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(Question(*r.Find("ask")), "Disable boot menu?");
  EXPECT_EQ(LastMessage(*r.Find("disabled")),
            "Disabling qmark boot menu: done. The disk boots its active partition.");
  const std::vector<uint8_t> disabled = FileBytes(disk);
  EXPECT_EQ(disabled[BsLoaderEnable], 0);
  EXPECT_TRUE(SameExcept(disabled, installed, BsLoaderEnable));

  // A later run still finds the boot manager (the loader stays) and turns it on again.
  s = Started();
  s.Snap("start").Key(keys::Enable).Snap("ask").Key("'y'").Snap("enabled").Key(cmd::Quit);
  r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_NE(LastMessage(*r.Find("start")).find("okay."), std::string::npos);
  EXPECT_EQ(Question(*r.Find("ask")), "Enable boot menu?");
  EXPECT_EQ(LastMessage(*r.Find("enabled")),
            "Enabling qmark boot menu: done. The boot menu starts at boot time.");
  EXPECT_EQ(FileBytes(disk), installed);
}

// In the run that installs, and on a disk whose installed copy is damaged;
// such a copy can still be taken off.
TEST(Switch, AfterAnInstallInTheSameRunAndRefusedOnADamagedCopy) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  NewMenu(s, {{0, "Primary"}}, 0, 5, 0).Key(keys::Disable).Key("'y'").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(ReadSector(disk, 0)[BsLoaderEnable], 0);

  // The loader no longer matches its checksum.
  WriteBytes(disk, 3 * 512, {static_cast<uint8_t>(ReadBytes(disk, 3 * 512, 1)[0] ^ 0xFF)});
  const uint64_t damaged = FileHash(disk);
  s = Started();
  s.Key(keys::Enable).Snap("refused").Key("Enter").Key(cmd::Quit);
  r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(BoxLine(*r.Find("refused"), 0), " You must install qmark first.");
  EXPECT_EQ(FileHash(disk), damaged);

  s = Started();
  s.Key(keys::Uninstall).Key("Down Enter 'y'").Key(cmd::Quit);
  r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_TRUE(std::equal(StandardBootImageData, StandardBootImageData + BsDiskId,
                         ReadSector(disk, 0).begin()));
  EXPECT_EQ(ReadBytes(disk, 512, 4 * 512), std::vector<uint8_t>(4 * 512, 0));
}

// A boot menu switched off stays off through every saved change of the
// menu, in the run that switched it off and in a later one (found
// disabled); only Enable switches it on again, and then a change keeps it on.
TEST(Switch, ASavedMenuChangeKeepsTheBootMenuAsItWasSwitched) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  Install(disk);
  const std::string offNote = "The boot menu stays disabled: Install, Enable qmark switches it on.";
  SetupScript s = Started();
  s.Key(keys::Disable).Key("'y'");
  s.Key(cmd::EditTimeout).Text("7").Key("Enter 'y'").Snap("timeout-saved");
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  DiskConfig c = ReadConfig(disk);
  EXPECT_EQ(c.boot[BsLoaderEnable], 0);
  EXPECT_EQ(c.TimeoutTicks(), 7u * 18 + 17);
  EXPECT_EQ(LastMessage(*r.Find("timeout-saved")), offNote);
  EXPECT_EQ(Get16(&c.boot[BsLoaderChecksum]), LoaderChecksum(c.loader.data()));

  // Found disabled at start-up: a new menu of two entries stays off too.
  s = Started();
  s.Key(cmd::BootMenu).Key("Ins");
  ChooseAndName(s, 2, "Logical").Key("Esc Enter").Text("9").Key("Enter Enter 'y'").Snap("menu-saved");
  s.Key(cmd::Quit);
  r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  c = ReadConfig(disk);
  EXPECT_EQ(c.boot[BsLoaderEnable], 0);
  EXPECT_EQ(c.LastEntry(), 1u);
  EXPECT_NE(MessagesText(*r.Find("menu-saved")).find(offNote), std::string::npos)
      << MessagesText(*r.Find("menu-saved"));

  s = Started();
  s.Key(keys::Enable).Key("'y'");
  s.Key(cmd::EditStartId).Key("Down Enter 'y'").Snap("on-saved").Key(cmd::Quit);
  r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  c = ReadConfig(disk);
  EXPECT_EQ(c.boot[BsLoaderEnable], LoaderEnabled);
  EXPECT_EQ(c.ModifyStartId(), 1u);
  EXPECT_EQ(LastMessage(*r.Find("on-saved")), "Writing qmark loader sectors: done.");
}

// Enable on an enabled menu and Disable on a disabled one say so before
// they ask, and write nothing: one write is allowed, the Disable between.
TEST(Switch, AlreadyOnOrOffSaysSoAndWritesNothing) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  Install(disk);
  SetupScript s = Started();
  s.Key(keys::Enable).Snap("on").Key("Enter");
  s.Key(keys::Disable).Key("'y'");
  s.Key(keys::Disable).Snap("off").Key("Enter").Snap("after").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--fail-writes-after", "1"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(BoxText(*r.Find("on")), " The boot menu is already enabled:\n nothing was written.\n\n");
  EXPECT_EQ(BoxText(*r.Find("off")), " The boot menu is already disabled:\n nothing was written.\n\n");
  EXPECT_EQ(LastMessage(*r.Find("after")),
            "Disabling qmark boot menu: done. The disk boots its active partition.");
  EXPECT_EQ(ReadSector(disk, 0)[BsLoaderEnable], 0);
}

TEST(Switch, FailedWriteEndsSetupWithTheDiskAsItWas) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  Install(disk);
  const uint64_t before = FileHash(disk);
  SetupScript s = Started();
  s.Key(keys::Disable).Key("'y'").Snap("fatal").Key("Enter");
  SetupResult r = RunSetup(s, {disk}, {"--fail-writes-after", "0"});
  EXPECT_EQ(r.status, 1) << r.Describe();
  EXPECT_EQ(r.Ending(), "Fatal exit!\n");
  const ScreenSnapshot* fatal = r.Find("fatal");
  ASSERT_NE(fatal, nullptr);
  EXPECT_EQ(BoxText(*fatal), " FATAL ERROR:\n Cannot write to disk!\n\n");
  EXPECT_EQ(LastMessage(*fatal), "Disabling qmark boot menu: failed!");
  EXPECT_EQ(FileHash(disk), before);
}

// ---- Uninstall ------------------------------------------------------------------

// Backup of the other program's sector 1, install, then uninstall from that
// file in the same run: the program's code is back with the disk's table,
// the loader sectors are zero, and SETUP counts the disk as a fresh one.
TEST(Uninstall, FromTheBackupFileOfTheSectorFoundBefore) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = DiskWithOtherCode(dir);
  const std::vector<uint8_t> before = FileBytes(disk);
  SetupScript s = Started();
  s.Key(cmd::BackupMbr).Key("Enter");
  NewMenu(s, {{0, "Primary"}}, 0, 5, 0);
  s.Key(keys::Uninstall).Snap("choice").Key("Enter").Snap("path").Key("Enter").Snap("ask");
  s.Key("'y'").Snap("done");
  // Nothing is installed any more: the settings dialogues refuse, a new
  // boot menu starts with the partition choice.
  s.Key(cmd::EditDefault).Snap("refused").Key("Enter");
  s.Key(keys::Disable).Snap("switch").Key("Enter");
  s.Key(cmd::BootMenu).Snap("new").Key("Esc").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();

  const ScreenSnapshot* choice = r.Find("choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_NE(choice->Row(8, 20, 42).find(" Replace qmark by... "), std::string::npos);
  EXPECT_EQ(choice->Row(9, 22, 18), "from a backup file");
  EXPECT_EQ(choice->Row(10, 22, 18), "standard boot code");
  EXPECT_EQ(choice->Attr(22, 9), 0x07);  // the current choice
  EXPECT_EQ(r.Find("path")->Row(9, 12, 10), "A:\\MBR.SEC");
  EXPECT_EQ(Question(*r.Find("ask")), "Uninstall qmark?");
  EXPECT_EQ(MessagesText(*r.Find("done")),
            "Reading A:\\MBR.SEC: okay.\n"
            "Writing sector 1 of drive 80h: done.\n"
            "Clearing qmark loader sectors 2 to 5: done.");
  EXPECT_EQ(BoxLine(*r.Find("refused"), 0), " You must install qmark first.");
  EXPECT_EQ(BoxLine(*r.Find("switch"), 0), " You must install qmark first.");
  EXPECT_NE(r.Find("new")->Row(3, 24, 51).find("Select partition"), std::string::npos);

  const std::vector<uint8_t> after = FileBytes(disk);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 512, before.begin()));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512, after.begin() + 6 * 512),
            std::vector<uint8_t>(5 * 512, 0));
  EXPECT_TRUE(std::equal(after.begin() + 6 * 512, after.end(), before.begin() + 6 * 512));

  // A new run finds no boot manager.
  s = Started();
  s.Snap("start").Key(cmd::Quit);
  r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(LastMessage(*r.Find("start")), "Found 12 partition table entries.");
}

// A backup whose table is not the disk's gives its code only; the standard
// boot code comes with the disk's identifier and table.
TEST(Uninstall, KeepsTheDisksIdentifierAndTable) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::vector<uint8_t> other(512);
  for (size_t i = 0; i < 512; ++i) other[i] = static_cast<uint8_t>(i * 13 + 1);
  Put16(&other[BsBootSignature], BootSignatureWord);
  WriteFile(floppy + "/OTHER.SEC", other);
  struct Case {
    const char* name;
    std::function<void(SetupScript&)> choose;
    const uint8_t* code;
    std::string message;
  } cases[] = {
      {"a file with another table",
       [](SetupScript& s) { Name(s.Key("Enter"), "A:\\OTHER.SEC"); }, other.data(),
       "Its partition table differs from the disk's: the disk's table is kept."},
      {"the standard boot code", [](SetupScript& s) { s.Key("Down Enter"); },
       StandardBootImageData, "Standard boot code: it boots the active partition."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string disk = MakeStandardDisk(dir, std::string(c.name) + ".img");
    Install(disk);
    const std::vector<uint8_t> installed = ReadSector(disk, 0);
    SetupScript s = Started();
    s.Key(keys::Uninstall);
    c.choose(s);
    s.Snap("ask").Key("'y'").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(LastMessage(*r.Find("ask")), c.message);
    const std::vector<uint8_t> sector = ReadSector(disk, 0);
    EXPECT_TRUE(std::equal(sector.begin(), sector.begin() + BsDiskId, c.code));
    EXPECT_TRUE(std::equal(sector.begin() + BsDiskId, sector.end(), installed.begin() + BsDiskId));
    EXPECT_NE(std::string(sector.begin() + 2, sector.begin() + 6), "QMRK");
    EXPECT_EQ(ReadBytes(disk, 512, 4 * 512), std::vector<uint8_t>(4 * 512, 0));
  }
}

// Partitioning tools keep a master boot record's code: a partition sector
// or a GPT header written into sectors 2-5 after the install leaves "QMRK"
// in sector 1 over sectors that are no loader any more. On a disk that
// keeps its MBR table, Uninstall replaces the code and leaves those sectors
// as they are; a GPT disk SETUP never writes.
TEST(Uninstall, KeepsPartitionSectorsWrittenOverTheLoader) {
  struct Case {
    const char* name;
    std::vector<std::string> tool;  // the image's path is appended
    const char* refusal;            // the box, or nullptr: uninstalled
  } cases[] = {
      {"a logical drive's partition sector in sector 3",
       {"sfdisk", "-q", "--append", "--no-reread"}, nullptr},
      {"a GPT header in sector 2", {"sgdisk", "-g"},
       " ERROR! The first disk uses a GUID\n partition table, which SETUP does\n"
       " not write. Nothing was written.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = dir.File("disk.img");
    std::string error;
    ASSERT_TRUE(MakeImage(disk, 64, "label: dos\nstart=2048,size=16M,type=83\n", &error)) << error;
    Install(disk);
    std::vector<std::string> argv = c.tool;
    argv.push_back(disk);
    ASSERT_EQ(RunProcess(argv, "start=2,size=2046,type=5\nstart=4,size=2044,type=83\n").status, 0);
    ASSERT_TRUE(ReadConfig(disk).Installed());
    const std::vector<uint8_t> before = FileBytes(disk);
    SetupScript s = Started();
    if (c.refusal != nullptr) {
      s.Key(keys::Uninstall).Snap("refused").Key("Enter").Key(cmd::Quit);
      SetupResult r = RunSetup(s, {disk});
      ASSERT_EQ(r.status, 0) << r.Describe();
      EXPECT_EQ(BoxText(*r.Find("refused")), c.refusal);
      EXPECT_EQ(FileBytes(disk), before);
      continue;
    }
    s.Key(keys::Uninstall).Key("Down Enter").Snap("ask").Key("'y'").Snap("done").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(LastMessage(*r.Find("ask")), "Sectors 2 to 5 hold partition data: they stay.");
    EXPECT_EQ(LastMessage(*r.Find("done")),
              "Sectors 2 to 5 hold partition data: left as they are.");
    const std::vector<uint8_t> after = FileBytes(disk);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + BsDiskId, StandardBootImageData));
    EXPECT_TRUE(std::equal(after.begin() + BsDiskId, after.end(), before.begin() + BsDiskId));
  }
}

// Files that are no boot code to go back to: a clear box each, nothing written.
TEST(Uninstall, RefusedFiles) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::vector<uint8_t> sector(512, 0x33);
  Put16(&sector[BsBootSignature], BootSignatureWord);
  WriteFile(floppy + "/LONG.SEC", std::vector<uint8_t>(513, 0x33));
  std::vector<uint8_t> unsigned_ = sector;
  unsigned_[BsBootSignature] = 0;
  WriteFile(floppy + "/NOSIG.SEC", unsigned_);
  std::vector<uint8_t> qmark(BootSectorImageData, BootSectorImageData + 512);
  WriteFile(floppy + "/QMARK.SEC", qmark);
  fs::create_directory(floppy + "/DIR.SEC");
  struct Case {
    const char* file;
    std::string box;
  } cases[] = {
      {"A:\\LONG.SEC", " ERROR! A master boot record backup\n has 512 bytes; this file has 513.\n\n"},
      {"A:\\NOSIG.SEC", " ERROR! The file does not end in 55 AA:\n it is no master boot record.\n\n"},
      {"A:\\QMARK.SEC",
       " ERROR! The file holds a qmark boot\n sector, not the boot code to go\n back to.\n"},
      {"A:\\MISSING.SEC", " ERROR! There is no file with this\n name.\n\n"},
      {"A:\\DIR.SEC", " ERROR! This name is a directory or a\n device, not a backup file.\n\n"},
  };
  std::string disk = MakeStandardDisk(dir);
  Install(disk);
  const uint64_t before = FileHash(disk);
  SetupScript s = Started();
  for (const Case& c : cases) {
    s.Key(keys::Uninstall).Key("Enter");
    Name(s, c.file).Snap(c.file).Key("Enter");
  }
  s.Key(cmd::EditDefault).Snap("still installed").Key("Esc").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ScreenSnapshot* shot = r.Find(c.file);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(BoxText(*shot), c.box);
    EXPECT_TRUE(LastMessage(*shot).ends_with("failed.") || LastMessage(*shot).ends_with("refused."))
        << LastMessage(*shot);
  }
  EXPECT_EQ(r.Find("still installed")->Row(18, 4, 20), " Choose the default ");
  EXPECT_EQ(FileHash(disk), before);
}

// Esc or "no" at every question of the three commands: nothing on the disk changes.
TEST(Commands, EveryCancelLeavesTheDisk) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = MakeStandardDisk(dir);
  // Backups of both kinds: of sector 1 before the install, of all
  // partition sectors after it.
  TakeBackup(cmd::BackupMbr, {disk}, floppy);
  Install(disk);
  TakeBackup(cmd::BackupAll, {disk}, floppy);
  struct Case {
    const char* name;
    const char* keys;
    std::string message;
  } cases[] = {
      {"disable: no", "'u' 'd' 'n'", "Nothing changed."},
      {"disable: Esc", "'u' 'd' Esc", "Nothing changed."},
      {"uninstall: Esc at the choice", "'u' 'm' Esc", "Nothing changed."},
      {"uninstall: Esc at the name", "'u' 'm' Enter Esc", "Canceled."},
      {"uninstall from the file: no", "'u' 'm' Enter Enter 'n'", "Nothing changed."},
      {"uninstall from the file: Esc", "'u' 'm' Enter Enter Esc", "Nothing changed."},
      {"uninstall standard: no", "'u' 'm' Down Enter 'n'", "Nothing changed."},
      {"uninstall standard: Esc", "'u' 'm' Down Enter Esc", "Nothing changed."},
      {"restore: Esc at the name", "'b' 'r' Esc", "Canceled."},
      {"restore the master boot record: no", "'b' 'r' Enter 'n'", "Nothing changed."},
      {"restore the master boot record: Esc", "'b' 'r' Enter Esc", "Nothing changed."},
  };
  const uint64_t before = FileHash(disk);
  SetupScript s = Started();
  for (const Case& c : cases) s.Key(c.keys).Snap(c.name);
  // The partition sectors backup, answered no and Esc.
  for (const char* answer : {"'n'", "Esc"}) {
    s.Key(keys::Restore);
    Name(s, "A:\\PART_SEC.ALL").Snap(std::string("sectors ") + answer).Key(answer);
  }
  s.Snap("sectors").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(r.Find(c.name), nullptr);
    EXPECT_EQ(LastMessage(*r.Find(c.name)), c.message);
  }
  EXPECT_EQ(Question(*r.Find("sectors 'n'")), "Write 3 partition sector(s)?");
  EXPECT_EQ(LastMessage(*r.Find("sectors")), "Nothing changed.");
  EXPECT_EQ(FileHash(disk), before);

  // Enable asks only when the boot menu is off.
  std::string off = CopyForCase(dir, disk);
  ASSERT_TRUE(WriteBytes(off, BsLoaderEnable, {0}));
  const uint64_t offBefore = FileHash(off);
  s = Started();
  for (const char* answer : {"'n'", "Esc"})
    s.Key(keys::Enable).Snap(std::string("ask ") + answer).Key(answer).Snap(answer);
  s.Key(cmd::Quit);
  r = RunSetup(s, {off});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const char* answer : {"'n'", "Esc"}) {
    SCOPED_TRACE(answer);
    ASSERT_NE(r.Find(answer), nullptr);
    EXPECT_EQ(Question(*r.Find(std::string("ask ") + answer)), "Enable boot menu?");
    EXPECT_EQ(LastMessage(*r.Find(answer)), "Nothing changed.");
  }
  EXPECT_EQ(FileHash(off), offBefore);
}

// Sector 1 fails: nothing written. The loader sectors fail: sector 1 is
// written already and says so. Both end SETUP.
TEST(Uninstall, FailedWrites) {
  struct Case {
    const char* writesBefore;
    std::string message;
    bool sectorOneWritten;
  } cases[] = {
      {"0", "Writing sector 1 of drive 80h: failed! Sectors 1 to 5 were not written.", false},
      {"1", "Clearing qmark loader sectors 2 to 5: failed! Sector 1 is written.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writesBefore);
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    Install(disk);
    const std::vector<uint8_t> before = Track0(disk);
    SetupScript s = Started();
    s.Key(keys::Uninstall).Key("Down Enter 'y'").Snap("fatal").Key("Enter");
    SetupResult r = RunSetup(s, {disk}, {"--fail-writes-after", c.writesBefore});
    EXPECT_EQ(r.status, 1) << r.Describe();
    const ScreenSnapshot* fatal = r.Find("fatal");
    ASSERT_NE(fatal, nullptr);
    EXPECT_EQ(BoxText(*fatal), " FATAL ERROR:\n Cannot write to disk!\n\n");
    EXPECT_EQ(LastMessage(*fatal), c.message);
    const std::vector<uint8_t> after = Track0(disk);
    EXPECT_EQ(std::equal(after.begin(), after.begin() + 512, before.begin()), !c.sectorOneWritten);
    EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), before.begin() + 512));
  }
}

// Sectors 2 to 5 that cannot even be read would not take the zeros: the
// uninstall is refused with a box before it asks, and nothing is written,
// whichever boot code was chosen.
TEST(Uninstall, RefusedBeforeWritingWhenSectors2To5CannotBeRead) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = MakeStandardDisk(dir);
  TakeBackup(cmd::BackupMbr, {disk}, floppy);
  Install(disk);
  const uint64_t before = FileHash(disk);
  SetupScript s = Started();
  s.Key("Enter");  // the warning: the installed loader's sectors cannot be read
  s.Key(keys::Uninstall).Key("Down Enter").Snap("standard").Key("Enter");
  s.Key(keys::Uninstall).Key("Enter Enter").Snap("file").Key("Enter").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy, "--fail-at", "80:0:0:2"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const char* label : {"standard", "file"}) {
    SCOPED_TRACE(label);
    const ScreenSnapshot* shot = r.Find(label);
    ASSERT_NE(shot, nullptr) << r.Describe();
    EXPECT_EQ(BoxText(*shot),
              " ERROR! Sectors 2 to 5 of the first\n disk cannot be read: they could\n"
              " not be cleared.\n Nothing was written.");
    EXPECT_EQ(LastMessage(*shot), "Sectors 2 to 5 cannot be read: refused.");
  }
  EXPECT_EQ(FileHash(disk), before);
}

// A partition save later in the run writes sector 1 from SETUP's copy: the
// copy must be what the command wrote, not the boot manager's sector.
TEST(Commands, ALaterPartitionSaveKeepsWhatTheCommandWrote) {
  struct Case {
    const char* name;
    const char* keys;
    std::function<void(const std::vector<uint8_t>&)> check;
  } cases[] = {
      {"disable", "'u' 'd' 'y'",
       [](const std::vector<uint8_t>& mbr) {
         EXPECT_EQ(std::string(mbr.begin() + 2, mbr.begin() + 6), "QMRK");
         EXPECT_EQ(mbr[BsLoaderEnable], 0);
       }},
      {"uninstall", "'u' 'm' Down Enter 'y'",
       [](const std::vector<uint8_t>& mbr) {
         EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + BsDiskId, StandardBootImageData));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    Install(disk);
    SetupScript s = Started();
    s.Key(c.keys).Key("'e' 's' 'b' Enter Esc 'y'").Snap("saved").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(LastMessage(*r.Find("saved")), "Writing partition table(s): okay.");
    const std::vector<uint8_t> mbr = ReadSector(disk, 0);
    EXPECT_EQ(mbr[BsPartitionTable + PeSystemId], 0x0B);
    c.check(mbr);
  }
}

// ---- Restore ---------------------------------------------------------------------

// The third entry of the Backup pull-down; the box grows by one row.
TEST(Restore, BackupPulldownHasTheThirdEntry) {
  TempDir dir;
  SetupScript s = Started();
  s.Key("'b'").Snap("open").Key("Esc").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {MakeStandardDisk(dir)});
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* open = r.Find("open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Row(3, 28, 23), " Master Boot Record    ");
  EXPECT_EQ(open->Row(4, 28, 23), " All partition sectors ");
  EXPECT_EQ(open->Row(5, 28, 23), " Restore from file     ");
  EXPECT_EQ(open->Row(6, 27, 25), "└───────────────────────┘");
}

// sfdisk changes types and flags of a primary and a logical partition on
// both disks; the restore makes every byte of both images what it was.
TEST(Restore, PartitionSectorsMakeTheDisksWhatTheyWere) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk0 = MakeStandardDisk(dir, "d0.img");
  std::string disk1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(disk1, 32, "label: dos\n,8M,c\n,,5\n,4M,83\n"));
  TakeBackup(cmd::BackupAll, {disk0, disk1}, floppy);
  const std::vector<uint8_t> original0 = FileBytes(disk0), original1 = FileBytes(disk1);
  for (const auto& [image, part, type] :
       {std::tuple{disk0, "1", "7"}, {disk0, "6", "b"}, {disk1, "5", "82"}}) {
    ASSERT_EQ(RunProcess({"sfdisk", "-q", "--part-type", image, part, type}).status, 0);
  }
  ASSERT_EQ(RunProcess({"sfdisk", "-q", "-A", disk1, "1"}).status, 0);
  ASSERT_NE(FileBytes(disk0), original0);
  ASSERT_NE(FileBytes(disk1), original1);

  SetupScript s = Started();
  s.Key(keys::Restore);
  Name(s, "A:\\PART_SEC.ALL").Snap("ask").Key("'y'").Snap("done").Key("Enter");
  SetupResult r = RunSetup(s, {disk0, disk1}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_TRUE(r.out.ends_with("Goodbye...\n")) << r.out;
  const ScreenSnapshot* ask = r.Find("ask");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(Question(*ask), "Write 5 partition sector(s)?");
  EXPECT_EQ(MessagesText(*ask),
            "Found 20 partition table entries.\n"
            "Reading A:\\PART_SEC.ALL: 5 partition sector(s) of 2 disk(s).\n"
            "Every one was read by this run; they are written in the file's order.");
  const ScreenSnapshot* done = r.Find("done");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(LastMessage(*done), "Writing 5 partition sector(s): done.");
  EXPECT_EQ(BoxText(*done),
            " Restored. SETUP ends now: start it\n again to work on the disks as they\n are now.\n");
  EXPECT_TRUE(FileBytes(disk0) == original0);
  EXPECT_TRUE(FileBytes(disk1) == original1);
}

// The location check cannot tell two disks of the same layout apart: with
// the disks named in the other order, each record names a sector this run
// read, on the wrong disk. The disk identifiers tell, before the question.
TEST(Restore, TheDiskIdentifierOfAnotherDiskIsToldBeforeTheQuestion) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk0 = MakeStandardDisk(dir, "d0.img"), disk1 = MakeStandardDisk(dir, "d1.img");
  TakeBackup(cmd::BackupMbr, {disk0, disk1}, floppy);
  TakeBackup(cmd::BackupAll, {disk0, disk1}, floppy);
  auto id = [](const std::string& disk) {
    char text[9];
    snprintf(text, sizeof text, "%08x", Get32(&ReadSector(disk, 0)[BsDiskId]));
    return std::string(text);
  };
  const std::string id0 = id(disk0), id1 = id(disk1);
  ASSERT_NE(id0, id1);
  const uint64_t before0 = FileHash(disk0), before1 = FileHash(disk1);
  SetupScript s = Started();
  s.Key(keys::Restore).Key("Enter").Snap("mbr").Key("'n'");
  s.Key(keys::Restore);
  Name(s, "A:\\PART_SEC.ALL").Snap("sectors").Key("'n'").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk1, disk0}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(LastMessage(*r.Find("mbr")),
            "Disk identifier " + id0 + " in the file, " + id1 + " on drive 80h.");
  EXPECT_EQ(Question(*r.Find("mbr")), "Table equal. Restore sector 1?");
  const std::string messages = MessagesText(*r.Find("sectors"));
  EXPECT_NE(messages.find("Disk identifier " + id0 + " in the file, " + id1 + " on drive 80h."),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("Disk identifier " + id1 + " in the file, " + id0 + " on drive 81h."),
            std::string::npos)
      << messages;
  EXPECT_EQ(FileHash(disk0), before0);
  EXPECT_EQ(FileHash(disk1), before1);
}

// A master boot record backup taken before an install goes back whole:
// sector 1 as it was, table included; the loader sectors stay.
TEST(Restore, MasterBootRecordGoesBackWhole) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = DiskWithOtherCode(dir);
  const std::vector<uint8_t> original = FileBytes(disk);
  SetupScript s = Started();
  s.Key(cmd::BackupMbr).Key("Enter");
  NewMenu(s, {{0, "Primary"}}, 0, 5, 0).Key(cmd::Quit);
  ASSERT_EQ(RunSetup(s, {disk}, {"--drive-a", floppy}).status, 0);
  const std::vector<uint8_t> loader = ReadBytes(disk, 512, 4 * 512);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> edit;
    std::string question, message;
  } cases[] = {
      {"the same table", nullptr, "Table equal. Restore sector 1?",
       "It replaces sector 1 of drive 80h; the partition table is the same."},
      {"another table",
       [](const std::string& d) {
         ASSERT_EQ(RunProcess({"sfdisk", "-q", "--part-type", d, "1", "7"}).status, 0);
       },
       "Replace boot sector and table?",
       "It replaces sector 1 of drive 80h and the partition table there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string copy = CopyForCase(dir, disk);
    if (c.edit) c.edit(copy);
    s = Started();
    s.Key(keys::Restore).Key("Enter").Snap("ask").Key("'y'").Key("Enter");
    SetupResult r = RunSetup(s, {copy}, {"--drive-a", floppy});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(Question(*r.Find("ask")), c.question);
    EXPECT_EQ(LastMessage(*r.Find("ask")), c.message);
    std::vector<uint8_t> expected = original;
    std::copy(loader.begin(), loader.end(), expected.begin() + 512);
    EXPECT_TRUE(FileBytes(copy) == expected);
  }
}

// Files no backup of this run's disks: a clear box each, nothing written.
TEST(Restore, RefusedFiles) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = MakeStandardDisk(dir);
  TakeBackup(cmd::BackupAll, {disk}, floppy);
  const std::vector<uint8_t> all = FileBytes(floppy + "/PART_SEC.ALL");
  ASSERT_EQ(all.size(), 3u * 516);
  std::vector<uint8_t> unread = all;
  unread[2 * 516 + 1] ^= 1;  // record 3: another head
  WriteFile(floppy + "/UNREAD.ALL", unread);
  std::vector<uint8_t> otherDisk = all;
  otherDisk[516] = 1;  // record 2 on a second disk this run does not have
  WriteFile(floppy + "/DISK1.ALL", otherDisk);
  std::vector<uint8_t> twice = all;  // two backups in one file
  twice.insert(twice.end(), all.begin(), all.end());
  WriteFile(floppy + "/TWICE.ALL", twice);
  WriteFile(floppy + "/CUT.ALL", std::vector<uint8_t>(all.begin(), all.end() - 100));
  WriteFile(floppy + "/LONG.SEC", std::vector<uint8_t>(513, 0x33));
  std::vector<uint8_t> noSignature(all.begin() + 4, all.begin() + 516);
  noSignature[BsBootSignature] = 0;
  WriteFile(floppy + "/NOSIG.SEC", noSignature);
  WriteFile(floppy + "/EMPTY", {});
  WriteFile(floppy + "/HUGE", std::vector<uint8_t>(91 * 516, 0));
  fs::create_directory(floppy + "/DIR");
  ASSERT_EQ(mkfifo((floppy + "/FIFO").c_str(), 0644), 0);  // must not wait for a writer
  struct Case {
    const char* file;
    std::string box;
  } cases[] = {
      {"A:\\UNREAD.ALL", ""},  // the location is checked below
      {"A:\\DISK1.ALL", ""},
      {"A:\\TWICE.ALL",
       " ERROR! Records 1 and 4 of the file\n name the same sector: the file is\n"
       " damaged. Nothing was written.\n"},
      {"A:\\CUT.ALL",
       " ERROR! The file has 1448 bytes; a\n backup has 512 (master boot record)\n"
       " or records of 516 or 524 bytes\n (partition sectors)."},
      {"A:\\LONG.SEC",
       " ERROR! The file has 513 bytes; a\n backup has 512 (master boot record)\n"
       " or records of 516 or 524 bytes\n (partition sectors)."},
      {"A:\\EMPTY",
       " ERROR! The file has 0 bytes; a\n backup has 512 (master boot record)\n"
       " or records of 516 or 524 bytes\n (partition sectors)."},
      {"A:\\HUGE", " ERROR! The file is larger than any\n backup SETUP writes.\n\n"},
      {"A:\\NOSIG.SEC", " ERROR! The file does not end in 55 AA:\n it is no master boot record.\n\n"},
      {"A:\\MISSING", " ERROR! There is no file with this\n name.\n\n"},
      {"A:\\DIR", " ERROR! This name is a directory or a\n device, not a backup file.\n\n"},
      {"A:\\FIFO", " ERROR! This name is a directory or a\n device, not a backup file.\n\n"},
  };
  const uint64_t before = FileHash(disk);
  SetupScript s = Started();
  for (const Case& c : cases) {
    s.Key(keys::Restore);
    Name(s, c.file).Snap(c.file).Key("Enter");
  }
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ScreenSnapshot* shot = r.Find(c.file);
    ASSERT_NE(shot, nullptr);
    if (!c.box.empty()) {
      EXPECT_EQ(BoxText(*shot), c.box);
    }
  }
  // Record 3 names the second extended sector with its head changed.
  const uint8_t* rec = &unread[2 * 516];
  char expected[200];
  snprintf(expected, sizeof expected,
           " ERROR! Record 3 of the file names\n drive 80h, cylinder %u, head %u,\n"
           " sector %u, which SETUP has not read.\n Nothing was written.",
           rec[2] | (rec[3] & 0xC0u) << 2, rec[1], rec[3] & 0x3Fu);
  EXPECT_EQ(BoxText(*r.Find("A:\\UNREAD.ALL")), expected);
  rec = &otherDisk[516];
  snprintf(expected, sizeof expected,
           " ERROR! Record 2 of the file names\n drive 81h, cylinder %u, head %u,\n"
           " sector %u, which SETUP has not read.\n Nothing was written.",
           rec[2] | (rec[3] & 0xC0u) << 2, rec[1], rec[3] & 0x3Fu);
  EXPECT_EQ(BoxText(*r.Find("A:\\DISK1.ALL")), expected);
  EXPECT_EQ(FileHash(disk), before);
}

// A write fails in the middle: the records before it are on the disk, the
// Messages window says which; SETUP ends through the fatal box.
TEST(Restore, FailedWriteSaysWhatWasWritten) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = MakeStandardDisk(dir);
  TakeBackup(cmd::BackupAll, {disk}, floppy);
  const std::vector<uint8_t> file = FileBytes(floppy + "/PART_SEC.ALL");
  // Changes on the disk that the restore undoes as far as it gets.
  for (const char* part : {"1", "5", "6"})
    ASSERT_EQ(RunProcess({"sfdisk", "-q", "--part-type", disk, part, "7"}).status, 0);
  const std::vector<uint8_t> mbr = ReadSector(disk, 0);
  const std::vector<uint8_t> changedMbr = mbr;
  const uint32_t ext = Get32(&mbr[BsPartitionTable + PeSize + PeFirstSector]);
  const std::vector<uint8_t> changedExt = ReadSector(disk, ext);
  SetupScript s = Started();
  s.Key(keys::Restore);
  Name(s, "A:\\PART_SEC.ALL").Key("'y'").Snap("fatal").Key("Enter");
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy, "--fail-writes-after", "1"});
  EXPECT_EQ(r.status, 1) << r.Describe();
  const ScreenSnapshot* fatal = r.Find("fatal");
  ASSERT_NE(fatal, nullptr);
  EXPECT_EQ(BoxText(*fatal), " FATAL ERROR:\n Cannot write partition table(s)!\n\n");
  // The last lines name the sectors, in the file's order, and the summary.
  char sectors[160];
  std::snprintf(sectors, sizeof sectors,
                "Record 1, drive 80h C/H/S 0/0/1: written.\n"
                "Record 2, drive 80h C/H/S %u/%u/%u: failed.\n",
                ext / (255 * 63), ext / 63 % 255, ext % 63 + 1);
  const std::string tail =
      std::string(sectors) + "Record 1 was written; record 2 failed, later ones not tried.";
  const std::string messages = MessagesText(*fatal);
  ASSERT_GE(messages.size(), tail.size()) << messages;
  EXPECT_EQ(messages.substr(messages.size() - tail.size()), tail);
  EXPECT_EQ(ReadSector(disk, 0), std::vector<uint8_t>(file.begin() + 4, file.begin() + 516));
  EXPECT_NE(ReadSector(disk, 0), changedMbr);
  EXPECT_EQ(ReadSector(disk, ext), changedExt);
}

// The master boot record's one write fails: the fatal box, the disk as it was.
TEST(Restore, FailedWriteOfTheMasterBootRecord) {
  TempDir dir;
  std::string floppy = Floppy(dir);
  std::string disk = MakeStandardDisk(dir);
  TakeBackup(cmd::BackupMbr, {disk}, floppy);
  ASSERT_EQ(RunProcess({"sfdisk", "-q", "--part-type", disk, "1", "7"}).status, 0);
  const uint64_t before = FileHash(disk);
  SetupScript s = Started();
  s.Key(keys::Restore).Key("Enter 'y'").Snap("fatal").Key("Enter");
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy, "--fail-writes-after", "0"});
  EXPECT_EQ(r.status, 1) << r.Describe();
  const ScreenSnapshot* fatal = r.Find("fatal");
  ASSERT_NE(fatal, nullptr);
  EXPECT_EQ(BoxText(*fatal), " FATAL ERROR:\n Cannot write to disk!\n\n");
  EXPECT_EQ(LastMessage(*fatal), "Writing sector 1 of drive 80h: failed!");
  EXPECT_EQ(FileHash(disk), before);
}

}  // namespace

// A copy of the layout before this one is ours as well: it comes off the
// disk like one of this layout.
TEST(Uninstall, ACopyOfTheLayoutBefore) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  std::string error;
  ASSERT_TRUE(MakeImage(disk, 64, "label: dos\nstart=2048,size=16M,type=83\n", &error)) << error;
  Install(disk);
  ASSERT_TRUE(WriteBytes(disk, BsLayoutVersion, {0x98, 0x01}));
  const std::vector<uint8_t> before = FileBytes(disk);
  SetupScript s = Started();
  s.Key(keys::Uninstall).Key("Down Enter").Snap("ask").Key("'y'").Snap("done").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(Question(*r.Find("ask")), "Uninstall qmark?");
  EXPECT_EQ(LastMessage(*r.Find("done")), "Clearing qmark loader sectors 2 to 5: done.");
  const std::vector<uint8_t> after = FileBytes(disk);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + BsDiskId, StandardBootImageData));
  EXPECT_TRUE(std::equal(after.begin() + BsDiskId, after.begin() + 512, before.begin() + BsDiskId));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512, after.begin() + 5 * 512),
            std::vector<uint8_t>(4 * 512, 0));
}
