// Disks whose sector 1 is no master boot record SETUP may change: GUID
// partition tables (protective and hybrid), LUKS containers, file systems on
// the whole disk, random bytes. Each is listed with a line that says what it
// is, none of its entries can be edited, nothing on it is written, and the
// boot manager is not installed on it; the disk behind it stays usable. An
// all-zero disk is a new disk: no partition table, but SETUP may give it one.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/support/setup_images.h"

namespace {

bool RunTool(const std::vector<std::string>& argv) {
  ProcessResult r = RunProcess(argv, "", 60);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err << r.out;
  return r.status == 0;
}

std::string KeyFile(const std::string& image) {
  std::string key = image + ".key";
  std::ofstream(key, std::ios::binary) << "qm";
  return key;
}

void RandomSectorOne(const std::string& image, bool signature) {
  MakeImage(image, 8, "");
  std::mt19937 rng(signature ? 11 : 12);
  std::vector<uint8_t> s(512);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  s[0x1BE] = 0x37;  // a boot flag no table has
  s[510] = signature ? 0x55 : 0x12;
  s[511] = signature ? 0xAA : 0x34;
  WriteSector(image, 0, s);
}

struct OtherCase {
  const char* name;
  void (*make)(const std::string& image);
  const char* note;
  // Row 0 of the list: ID, name and size of the entry shown there.
  const char* id;
  const char* typeName;
  unsigned long megabytes;
  bool luks;
};
void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.name; }

const OtherCase OtherCases[] = {
    {"GptBySfdisk", [](const std::string& d) { MakeImage(d, 32, "label: gpt\n,8M\n"); },
     "Disk 80h uses a GUID partition table, left unchanged.", "EE", "GPT protective", 31, false},
    {"HybridBySgdisk",
     [](const std::string& d) {
       MakeImage(d, 32, "");
       RunTool({"sgdisk", "-n", "1:2048:+8M", "-t", "1:0700", "-n", "2:0:+8M", "-h", "1", d});
     },
     "Disk 80h uses a GUID partition table, left unchanged.", "EE", "GPT protective", 0, false},
    {"Luks2",
     [](const std::string& d) {
       MakeImage(d, 32, "");
       RunTool({"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2",
            "--pbkdf-force-iterations", "1000", "--key-file", KeyFile(d), d});
     },
     "Disk 80h: LUKS encrypted, left unchanged.", "00", "unused", 0, true},
    {"Luks1",
     [](const std::string& d) {
       MakeImage(d, 32, "");
       RunTool({"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks1",
            "--pbkdf-force-iterations", "1000", "--key-file", KeyFile(d), d});
     },
     "Disk 80h: LUKS encrypted, left unchanged.", "00", "unused", 0, true},
    {"FatFloppyWithSyslinux",
     [](const std::string& d) {
       RunTool({"mkfs.fat", "-C", d, "1440"});
       RunTool({"syslinux", "--install", d});
     },
     "Disk 80h: a FAT file system on the whole disk, left unchanged.", "00", "unused", 0, false},
    {"WholeDiskExfat",
     [](const std::string& d) {
       MakeImage(d, 32, "");
       RunTool({"mkfs.exfat", d});
     },
     "Disk 80h: an exFAT file system on the whole disk, left unchanged.", "00", "unused", 0, false},
    {"WholeDiskNtfs",
     [](const std::string& d) {
       MakeImage(d, 32, "");
       RunTool({"mkfs.ntfs", "-F", "-f", "-q", d});
     },
     "Disk 80h: an NTFS file system on the whole disk, left unchanged.", "00", "unused", 0, false},
    {"RandomBytesWithout55AA", [](const std::string& d) { RandomSectorOne(d, false); },
     "Disk 80h: no partition table, left unchanged.", "00", "unused", 0, false},
    {"RandomBytesWith55AA", [](const std::string& d) { RandomSectorOne(d, true); },
     "Disk 80h: no partition table, left unchanged.", "00", "unused", 0, false},
};

class OtherSectorOne : public testing::TestWithParam<OtherCase> {};

// The disk first, a partitioned disk second: an edit (the first editable
// entry is the second disk's) is saved there alone; the installation is
// refused before its dialogue; the first disk keeps every byte.
TEST_P(OtherSectorOne, ListedNotEditableNeverWrittenNoInstall) {
  const OtherCase& c = GetParam();
  TempDir dir;
  std::string d0 = dir.File("other.img"), d1 = dir.File("disk.img");
  c.make(d0);
  ASSERT_TRUE(MakeImage(d1, 8, "label: dos\n,4M,83\n"));
  const uint64_t before0 = FileHash(d0);
  const std::vector<uint8_t> mbr1 = ReadSector(d1, 0);
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Snap("list").Text("6").Key("Enter Esc").Snap("question");
  s.Text("y").Snap("saved").Text("ib").Snap("install").Key("Enter").Snap("back").Text("qy");
  SetupResult r = RunSetup(s, {d0, d1}, {"--no-mouse", "--disk-stats"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  const ScreenSnapshot* main = r.Find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(MessageLine(*main, 1), "Found 8 partition table entries.");
  EXPECT_EQ(MessageLine(*main, 2), c.note);
  EXPECT_EQ(ListRow(*r.Find("list"), 0), EntryRow(0, 0, c.id, "no", "no", c.typeName, c.megabytes));
  // The first editable entry was the second disk's: only its byte changed.
  EXPECT_EQ(ConfirmLine(*r.Find("question"), 0), "        Save changes?");
  EXPECT_EQ(MessageLine(*r.Find("saved"), 2), "Writing partition table(s): okay.");
  EXPECT_NE(r.err.find("writes 1\n"), std::string::npos) << r.err;
  std::vector<uint8_t> want = mbr1;
  want[0x1BE + 4] = 0x06;
  EXPECT_EQ(ReadSector(d1, 0), want);
  const ScreenSnapshot* install = r.Find("install");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(BoxLine(*install, 0), std::string(c.note).find("GUID") != std::string::npos ? " ERROR! The first disk uses a GUID"
                                                   : " ERROR! The first disk has no par-")
      << install->Text();
  EXPECT_EQ(BoxLine(*install, 3), " Nothing was written.");
  EXPECT_EQ(FileHash(d0), before0);
  if (c.luks) {
    EXPECT_EQ(RunProcess({"cryptsetup", "luksDump", d0}).status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, OtherSectorOne, testing::ValuesIn(OtherCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Restore of a master boot record backup does not replace another format's
// start either; the file is refused before any question.
TEST(OtherSectorOneRestore, MasterBootRecordBackupIsRefused) {
  struct Case {
    const char* name;
    void (*make)(const std::string& image);
    const char* box;
  } cases[] = {
      {"GPT", [](const std::string& d) { MakeImage(d, 32, "label: gpt\n,8M\n"); },
       " ERROR! Drive 80h uses a GUID parti-"},
      {"exFAT",
       [](const std::string& d) {
         MakeImage(d, 32, "");
         RunTool({"mkfs.exfat", d});
       },
       " ERROR! Drive 80h holds no partition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = dir.File("other.img");
    c.make(disk);
    const std::vector<uint8_t> mbr = PartitionSectorBytes({{0x80, 0x83, 2048, 8192}});
    std::ofstream(dir.File("MBR.SEC"), std::ios::binary)
        .write(reinterpret_cast<const char*>(mbr.data()), static_cast<std::streamsize>(mbr.size()));
    const uint64_t before = FileHash(disk);
    SetupScript s;
    s.Key("Enter").Text("br");
    for (int i = 0; i < 16; ++i) s.Key("Backspace");
    s.Text("A:\\MBR.SEC").Key("Enter").Snap("box").Key("Enter").Text("qy");
    SetupResult r = RunSetup(s, {disk}, {"--no-mouse", "--drive-a", dir.Path()});
    ASSERT_EQ(r.status, 0) << r.Describe();
    ASSERT_NE(r.Find("box"), nullptr);
    EXPECT_EQ(BoxLine(*r.Find("box"), 0), c.box) << r.Find("box")->Text();
    EXPECT_EQ(FileHash(disk), before);
  }
}

// A table made over a disk that held a file system of its own: sfdisk keeps
// the first 440 bytes, so the old jump and parameter block stand in front of
// a real table. That table is the disk's (sfdisk and the kernel read it):
// no note, its entries edited and saved like any other.
TEST(FileSystemBootCodeBeforeTable, IsAMasterBootRecord) {
  const std::vector<std::vector<std::string>> formats = {
      {"mkfs.fat", "-I"}, {"mkfs.exfat"}, {"mkfs.ntfs", "-F", "-f", "-q"}};
  for (std::vector<std::string> mkfs : formats) {
    SCOPED_TRACE(mkfs[0]);
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(disk, 32, ""));
    mkfs.push_back(disk);
    ASSERT_TRUE(RunTool(mkfs));
    ProcessResult made = RunProcess({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", disk},
                                    "label: dos\n,8M,7\n", 30);
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<uint8_t> want = FileBytes(disk);
    ASSERT_EQ(want[0], 0xEB) << "the file system's jump is still there";
    SetupScript s;
    s.Key("Enter").Snap("main").Text("es").Snap("list").Text("c").Key("Enter Esc").Text("y");
    s.Snap("saved").Text("qy");
    SetupResult r = RunSetup(s, {disk}, {"--no-mouse"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(MessageLine(*r.Find("main"), 2), "");
    EXPECT_EQ(ListRow(*r.Find("list"), 0),
              EntryRow(0, 0, "07", "yes", "no", "NTFS, exFAT, HPFS or QNX", 8));
    EXPECT_EQ(MessageLine(*r.Find("saved"), 2), "Writing partition table(s): okay.");
    want[0x1BE + 4] = 0x0C;
    EXPECT_TRUE(FileBytes(disk) == want) << "exactly the system ID changed";
  }
}

// mkfs.fat --mbr puts a table into the file system's boot sector, whose one
// partition starts at sector 0 and spans the disk: still a file system on
// the whole disk, and left alone.
TEST(FileSystemBootCodeBeforeTable, OwnTableOfMkfsFatIsNoPartitionTable) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 32, ""));
  ASSERT_TRUE(RunTool({"mkfs.fat", "--mbr=y", "-I", disk}));
  const uint64_t before = FileHash(disk);
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Snap("list").Key("Esc").Text("qy");
  SetupResult r = RunSetup(s, {disk}, {"--no-mouse"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(MessageLine(*r.Find("main"), 2),
            "Disk 80h: a FAT file system on the whole disk, left unchanged.");
  EXPECT_EQ(FileHash(disk), before);
}

// A new disk of zeros: named, four unused entries, and the boot menu
// dialogue starts as on any disk with a table.
TEST(ZeroSectorOne, NoTableButInstallable) {
  TempDir dir;
  std::string d0 = dir.File("zero.img"), d1 = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(d0, 8, ""));
  ASSERT_TRUE(MakeImage(d1, 8, "label: dos\n,4M,83\n"));
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Snap("list").Key("Esc").Text("ib").Snap("install");
  s.Key("Esc").Snap("back").Text("qy");
  SetupResult r = RunSetup(s, {d0, d1}, {"--no-mouse"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(MessageLine(*r.Find("main"), 2), "Disk 80h: no partition table (empty disk).");
  EXPECT_EQ(ListRow(*r.Find("list"), 0), EntryRow(0, 0, "00", "no", "no", "unused", 0));
  const ScreenSnapshot* install = r.Find("install");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(BoxLine(*install, 0).find("ERROR"), std::string::npos) << install->Text();
  EXPECT_NE(install->Text().find("Select partition"), std::string::npos) << install->Text();
}

}  // namespace
