// The backups through the whole scripted SETUP, with drive A: a scratch
// directory: what the files hold, and that nothing existing is overwritten.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/bootmenu_support.h"

namespace {

namespace fs = std::filesystem;

// Clears the proposed name (10 characters for "A:\MBR.SEC") and types another.
SetupScript& OtherName(SetupScript& s, const std::string& name) {
  for (int i = 0; i < 16; ++i) s.Key("Backspace");
  return s.Text(name).Key("Enter");
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string BoxText(const ScreenSnapshot& s) { return s.Row(9, 21, 40) + s.Row(10, 21, 40); }

// The outcome line of a backup that made a file, followed by the line with
// the file's full name on the host.
std::string Made(const std::string& outcome, const std::string& file) {
  return outcome + "\nFile: " + fs::canonical(fs::path(file).parent_path()).string() + "/" +
         fs::path(file).filename().string();
}
std::string LastTwoMessages(const ScreenSnapshot& s) {
  std::string text = MessagesText(s);
  size_t last = text.rfind('\n');
  return last == std::string::npos || last == 0 ? text : text.substr(text.rfind('\n', last - 1) + 1);
}

// The window's rows joined, without their blanks: a long line goes on in
// the next row, and a blank at a row's end is not seen there.
std::string WithoutBlanks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == ' '; }),
             text.end());
  return text;
}

TEST(Backup, MasterBootRecordAsLastReadOrWritten) {
  TempDir dir;
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  std::string disk = MakeStandardDisk(dir);
  std::vector<uint8_t> original = ReadSector(disk, 0);

  SetupScript s = Started();
  s.Key(cmd::BackupMbr).Snap("path").Key("Enter").Snap("first");
  s.Key(cmd::BackupMbr).Key("Enter").Snap("again").Key("Enter");
  NewMenu(s, {{0, "Primary"}}, 0, 5, 0);
  s.Key(cmd::BackupMbr);
  OtherName(s, "A:\\AFTER.SEC").Snap("after");
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();

  const ScreenSnapshot* path = r.Find("path");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->Row(9, 12, 10), "A:\\MBR.SEC");
  EXPECT_EQ(path->Row(18, 4, 33), " Enter path name for backup file.");
  EXPECT_EQ(LastTwoMessages(*r.Find("first")),
            Made("Writing A:\\MBR.SEC: okay.", floppy + "/MBR.SEC"));
  const ScreenSnapshot* again = r.Find("again");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(LastMessage(*again), "Writing A:\\MBR.SEC: name not unique. Canceled.");
  EXPECT_NE(BoxText(*again).find(" ERROR! There is already a file with"), std::string::npos);
  EXPECT_EQ(LastTwoMessages(*r.Find("after")),
            Made("Writing A:\\AFTER.SEC: okay.", floppy + "/AFTER.SEC"));

  EXPECT_EQ(FileBytes(floppy + "/MBR.SEC"), original);  // kept from the first backup
  std::vector<uint8_t> installed = ReadSector(disk, 0);
  EXPECT_EQ(std::string(installed.begin() + 2, installed.begin() + 6), "QMRK");
  EXPECT_EQ(FileBytes(floppy + "/AFTER.SEC"), installed);
}

// Anything at the name, a dangling symlink included, makes the backup
// refuse; what is there stays as it was.
TEST(Backup, NeverOverwrites) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a file", [](const std::string& p) { WriteFile(p, "keep"); }},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }},
      {"a dangling symlink", [](const std::string& p) { fs::create_symlink(p + ".target", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string floppy = dir.File("a");
    fs::create_directory(floppy);
    std::string target = floppy + "/MBR.SEC";
    c.make(target);
    SetupScript s = Started();
    s.Key(cmd::BackupMbr).Key("Enter").Snap("refused").Key("Enter").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {MakeStandardDisk(dir)}, {"--drive-a", floppy});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* refused = r.Find("refused");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(LastMessage(*refused), "Writing A:\\MBR.SEC: name not unique. Canceled.");
    EXPECT_NE(BoxText(*refused).find(" this name. The file name must be"), std::string::npos);
    EXPECT_FALSE(fs::exists(target + ".target"));
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(FileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    }
  }
}

std::string LastThreeMessages(const ScreenSnapshot& s) {
  std::string text = MessagesText(s);
  size_t at = text.size();
  for (int i = 0; i < 3 && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Every refusal says why on the line after it.
TEST(Backup, CancelledAndFailedCreation) {
  struct Case {
    const char* name;
    std::function<void(SetupScript&)> keys;
    std::string messages;  // the last two lines of the Messages window
    std::string box;
  } cases[] = {
      {"Esc", [](SetupScript& s) { s.Key("Esc"); }, "Canceled.", ""},
      {"an emptied name", [](SetupScript& s) { OtherName(s, ""); }, "Canceled.", ""},
      // Like a drive without a diskette: nothing can be created there.
      {"a folder that does not exist",
       [](SetupScript& s) { OtherName(s, "A:\\NODIR\\MBR.SEC"); },
       "Writing A:\\NODIR\\MBR.SEC: failed.\nReason: no such folder on A:",
       " ERROR! Cannot create backup file."},
      {"a drive that does not exist", [](SetupScript& s) { OtherName(s, "B:\\MBR.SEC"); },
       "Writing B:\\MBR.SEC: failed.\nReason: no drive B:", " ERROR! Cannot create backup file."},
      // Names that climb out of the drive.
      {"A: then up", [](SetupScript& s) { OtherName(s, "A:\\..\\UP.SEC"); },
       "Writing A:\\..\\UP.SEC: failed.\nReason: outside drive A:",
       " ERROR! Cannot create backup file."},
      {"up from the current drive", [](SetupScript& s) { OtherName(s, "..\\UP.SEC"); },
       "Writing ..\\UP.SEC: failed.\nReason: outside drive A:",
       " ERROR! Cannot create backup file."},
      {"a host folder that does not exist",
       [](SetupScript& s) { OtherName(s, "/nonexistent-qm/MBR.SEC"); },
       "Writing /nonexistent-qm/MBR.SEC: failed.\nReason: No such file or directory",
       " ERROR! Cannot create backup file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string floppy = dir.File("a");
    fs::create_directory(floppy);
    SetupScript s = Started();
    s.Key(cmd::BackupMbr);
    c.keys(s);
    s.Snap("end");
    if (!c.box.empty()) s.Key("Enter");
    s.Key(cmd::Quit);
    SetupResult r = RunSetup(s, {MakeStandardDisk(dir)}, {"--drive-a", floppy});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* end = r.Find("end");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(c.box.empty() ? LastMessage(*end) : LastTwoMessages(*end), c.messages);
    if (!c.box.empty()) {
      EXPECT_EQ(end->Row(9, 21, static_cast<int>(c.box.size())), c.box);
    }
    EXPECT_TRUE(fs::is_empty(floppy));
    EXPECT_FALSE(fs::exists(dir.File("UP.SEC")));
  }
}

// A typed name that starts with '/' is a path of the host, outside drive
// A:; it is never followed where a symlink stands at it.
TEST(Backup, AHostPathIsTheHostsOwn) {
  // Right below /tmp: the typed name must fit the backup dialogue's field,
  // however deep the run's TMPDIR lies.
  TempDir dir("/tmp");
  std::string floppy = dir.File("a"), elsewhere = dir.File("elsewhere");
  fs::create_directory(floppy);
  fs::create_directory(elsewhere);
  fs::create_symlink(dir.File("nowhere"), elsewhere + "/LINK.SEC");
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  s.Key(cmd::BackupMbr);
  OtherName(s, elsewhere + "/MBR.SEC").Snap("made");
  s.Key(cmd::BackupMbr);
  OtherName(s, elsewhere + "/LINK.SEC").Snap("link").Key("Enter").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_TRUE(r.Find("made") && r.Find("link")) << r.Describe();
  EXPECT_EQ(LastTwoMessages(*r.Find("made")),
            Made("Writing " + elsewhere + "/MBR.SEC: okay.", elsewhere + "/MBR.SEC"));
  EXPECT_EQ(FileBytes(elsewhere + "/MBR.SEC"), ReadSector(disk, 0));
  // The line is longer than the window is wide: it goes on in the next row,
  // and a blank that falls at the end of a row is not seen there (how long
  // the line is depends on the test's temporary folder), so rows are joined
  // and compared without their blanks.
  const std::string shown = WithoutBlanks(MessagesText(*r.Find("link")));
  const std::string refused =
      WithoutBlanks("Writing " + elsewhere + "/LINK.SEC: name not unique. Canceled.");
  EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), refused.size())), refused);
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
  EXPECT_TRUE(fs::is_empty(floppy));
}

// A name typed with a character beyond ASCII (É is 90h in the PC's set)
// shows in the Messages window, and the lines printed at the end are the
// terminal's UTF-8, as on the screen, not the PC's bytes.
TEST(Backup, MessagesAtTheEndAreUtf8) {
  TempDir dir;
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  s.Key(cmd::BackupMbr);
  OtherName(s, "A:\\CAF\x90.SEC").Snap("made").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("made"), nullptr) << r.Describe();
  EXPECT_NE(MessagesText(*r.Find("made")).find("Writing A:\\CAF\u00c9.SEC: okay."),
            std::string::npos);
  EXPECT_NE(r.out.find("\nWriting A:\\CAF\u00c9.SEC: okay.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x90'), std::string::npos) << r.out;
  // On the host the file is named in UTF-8, as the user's other programs
  // spell it, not with the PC's byte.
  EXPECT_TRUE(fs::exists(floppy + "/CAF\u00c9.SEC"));
  EXPECT_FALSE(fs::exists(floppy + "/CAF\x90.SEC"));
  EXPECT_NE(MessagesText(*r.Find("made")).find("/CAF\u00c9.SEC"), std::string::npos);
}

// A host path typed with a character beyond ASCII (é is 82h in the PC's
// set) names the host's UTF-8 folder, for a backup as for a restore; the
// command line's names are the host's own bytes already and are taken as
// they are, not encoded twice.
TEST(Backup, AHostFolderTypedWithAnAccent) {
  // Right below /tmp, so that the typed path fits the dialogue's field.
  TempDir dir("/tmp");
  std::string floppy = dir.File("a"), folder = dir.File("jos\u00e9");
  fs::create_directory(floppy);
  fs::create_directory(folder);
  std::string disk = MakeStandardDisk(dir);
  const std::string typed = dir.Path() + "/jos\x82/MBR.SEC";
  SetupScript s = Started();
  s.Key(cmd::BackupMbr);
  OtherName(s, typed).Snap("made").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("made"), nullptr) << r.Describe();
  EXPECT_EQ(FileBytes(folder + "/MBR.SEC"), ReadSector(disk, 0));
  // Shown in the PC's characters; the long line breaks into rows, which
  // are joined and compared without their blanks.
  const std::string shown = WithoutBlanks(MessagesText(*r.Find("made")));
  EXPECT_NE(shown.find("okay.File:" + fs::canonical(folder).string() + "/MBR.SEC"),
            std::string::npos) << shown;

  const std::string named = folder + "/jos\u00e9.sec";
  ProcessResult p = RunProcess({ScriptedSetupPath(), "--backup-mbr", named, disk}, "", 30);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(FileBytes(named), ReadSector(disk, 0));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// Drive A: in a folder whose name has a character beyond ASCII, as a
// home directory may: the host's UTF-8 name shows as the same glyphs in
// the Messages window and at the end, not as its bytes read as the PC's.
TEST(Backup, AFolderNamedInUtf8ShowsAsItsGlyphs) {
  TempDir dir;
  std::string floppy = dir.File("jos\u00e9");
  fs::create_directory(floppy);
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  s.Key(cmd::BackupMbr).Key("Enter").Snap("made").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("made"), nullptr) << r.Describe();
  const std::string line = "\nFile: " + fs::canonical(floppy).string() + "/MBR.SEC";
  std::string shown = MessagesText(*r.Find("made"));
  shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
  EXPECT_NE(shown.find(line.substr(1)), std::string::npos) << shown;
  EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(floppy + "/MBR.SEC"));
}

// A drive A: the user may not write to. Root may write anywhere, so SETUP
// runs as nobody here; its disk, script and snapshots are open to it.
TEST(Backup, UnwritableDirectory) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  ASSERT_EQ(chmod(floppy.c_str(), 0555), 0);
  std::string disk = MakeStandardDisk(dir);
  ASSERT_EQ(chmod(disk.c_str(), 0666), 0);
  SetupScript s = Started();
  s.Key(cmd::BackupMbr).Key("Enter").Snap("end").Key("Enter").Key(cmd::Quit);
  std::string scriptPath = dir.File("script.txt"), snapPath = dir.File("snaps.txt");
  WriteFile(scriptPath, s.Text());
  std::vector<std::string> argv = {ScriptedSetupPath(), "--script", scriptPath, "--snapshots",
                                   snapPath, "--drive-a", floppy, disk};
  if (geteuid() == 0)
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ProcessResult p = RunProcess(argv, "", 60);
  ASSERT_EQ(p.status, 0) << p.err;
  std::vector<ScreenSnapshot> snaps;
  ASSERT_TRUE(ReadSnapshots(snapPath, &snaps));
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(LastTwoMessages(snaps[0]), "Writing A:\\MBR.SEC: failed.\nReason: Permission denied");
  EXPECT_EQ(snaps[0].Row(9, 21, 34), " ERROR! Cannot create backup file.");
  EXPECT_TRUE(fs::is_empty(floppy));
}

// All partition sectors, in store order, each behind its location; two
// disks, so the second disk's records come last with disk index 1.
TEST(Backup, AllPartitionSectors) {
  TempDir dir;
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  std::string disk0 = MakeStandardDisk(dir, "d0.img");
  std::string disk1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(disk1, 16, "label: dos\n,,c\n"));
  SetupScript s = Started();
  s.Key(cmd::BackupAll).Snap("path").Key("Enter").Snap("done").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk0, disk1}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Find("path")->Row(9, 12, 15), "A:\\PART_SEC.ALL");
  EXPECT_EQ(LastTwoMessages(*r.Find("done")),
            Made("Writing A:\\PART_SEC.ALL: okay.", floppy + "/PART_SEC.ALL"));

  std::vector<uint8_t> file = FileBytes(floppy + "/PART_SEC.ALL");
  ASSERT_EQ(file.size(), 4u * 516);
  // MBR of d0, its two extended sectors (the chain's links give their
  // places), MBR of d1. Location bytes: disk index, head, CH, CL.
  std::vector<uint8_t> mbr = ReadSector(disk0, 0);
  const uint8_t* ext = &mbr[BsPartitionTable + PeSize];
  const uint32_t extStart = Get32(ext + PeFirstSector);
  std::vector<uint8_t> firstExt = ReadSector(disk0, extStart);
  const uint8_t* link = &firstExt[BsPartitionTable + PeSize];
  struct Record {
    uint8_t disk;
    std::vector<uint8_t> location;
    std::vector<uint8_t> sector;
  } records[] = {
      {0, {0, 0, 1}, mbr},
      {0, {ext[PeStartHead], ext[PeStartCylinder], ext[PeStartSector]}, firstExt},
      {0, {link[PeStartHead], link[PeStartCylinder], link[PeStartSector]},
       ReadSector(disk0, extStart + Get32(link + PeFirstSector))},
      {1, {0, 0, 1}, ReadSector(disk1, 0)},
  };
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* rec = &file[i * 516];
    EXPECT_EQ(rec[0], records[i].disk);
    EXPECT_EQ(std::vector<uint8_t>(rec + 1, rec + 4), records[i].location);
    EXPECT_EQ(std::vector<uint8_t>(rec + 4, rec + 516), records[i].sector);
  }
}

// A backup of all partition sectors of a disk with 40 logical drives:
// 41 records of 516 bytes.
std::string ManySectorsDisk(const TempDir& dir) {
  std::string disk = dir.File("many.img");
  std::string table = "label: dos\n,,5\n";
  for (int i = 0; i < 40; ++i) table += ",1M,83\n";
  EXPECT_TRUE(MakeImage(disk, 128, table));
  return disk;
}

// The second backup under the name of the first: the master boot record.
SetupScript FullThenAgain() {
  SetupScript s = Started();
  s.Key(cmd::BackupAll).Key("Enter").Snap("short").Key("Enter");
  s.Key(cmd::BackupMbr);
  OtherName(s, "A:\\PART_SEC.ALL").Snap("again").Key(cmd::Quit);
  return s;
}

// A file that comes out short is no backup: it is removed, and the same
// name takes the next backup. Here the file size limit (RLIMIT_FSIZE,
// SIGXFSZ ignored) of 20 KiB lies below the 41 records.
TEST(Backup, AShortWriteRemovesTheUnfinishedFile) {
  TempDir dir;
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  std::string disk = ManySectorsDisk(dir);
  std::string scriptPath = dir.File("script.txt"), snapPath = dir.File("snaps.txt");
  WriteFile(scriptPath, FullThenAgain().Text());
  ProcessResult p = RunProcess({"bash", "-c", "trap '' XFSZ; ulimit -f 20; exec \"$@\"", "bash",
                                ScriptedSetupPath(), "--script", scriptPath, "--snapshots",
                                snapPath, "--drive-a", floppy, disk});
  ASSERT_EQ(p.status, 0) << p.err;
  std::vector<ScreenSnapshot> snaps;
  ASSERT_TRUE(ReadSnapshots(snapPath, &snaps));
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(LastThreeMessages(snaps[0]),
            "Writing A:\\PART_SEC.ALL: failed.\nReason: File too large\n"
            "The unfinished file was removed.");
  EXPECT_EQ(snaps[0].Row(9, 21, 36), " ERROR! Cannot write to backup file.");
  EXPECT_EQ(LastTwoMessages(snaps[1]),
            Made("Writing A:\\PART_SEC.ALL: okay.", floppy + "/PART_SEC.ALL"));
  EXPECT_EQ(FileBytes(floppy + "/PART_SEC.ALL"), ReadSector(disk, 0));
}

// The same on a medium that is full: a tmpfs of 16 KiB as drive A: (root).
TEST(Backup, AFullMediumGetsItsRoomBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir dir;
  std::string floppy = dir.File("a");
  fs::create_directory(floppy);
  if (RunProcess({"mount", "-t", "tmpfs", "-o", "size=16k", "qm-floppy", floppy}).status != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string at;
    ~Unmount() { RunProcess({"umount", at}); }
  } unmount{floppy};
  std::string disk = ManySectorsDisk(dir);
  SetupResult r = RunSetup(FullThenAgain(), {disk}, {"--drive-a", floppy});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_TRUE(r.Find("short") && r.Find("again")) << r.Describe();
  EXPECT_EQ(LastThreeMessages(*r.Find("short")),
            "Writing A:\\PART_SEC.ALL: failed.\nReason: No space left on device\n"
            "The unfinished file was removed.");
  EXPECT_EQ(LastTwoMessages(*r.Find("again")),
            Made("Writing A:\\PART_SEC.ALL: okay.", floppy + "/PART_SEC.ALL"));
  EXPECT_EQ(FileBytes(floppy + "/PART_SEC.ALL"), ReadSector(disk, 0));
}

}  // namespace
