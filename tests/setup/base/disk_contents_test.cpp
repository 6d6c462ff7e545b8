// What a disk holds, as the real tools make it: file systems, RAID and LVM
// members, LUKS containers, swap areas, ISO images and GUID partition tables
// on the whole disk, and data nobody knows. Each is listed with a line that
// names what it holds, shows no entries, and nothing writes to it: not the
// command line's install, restore or uninstall, not the screen's install,
// save or restore; its bytes stay as they were. An all-zero disk is a new
// disk: no partition table, but SETUP may give it one. A table whose boot
// flag is neither 00h nor 80h is a table, and the list puts it right.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "setup/base/store.h"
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

// An image of sizeMiB made by mkfs-like `tool ... IMAGE`.
bool Made(const std::string& image, uint64_t sizeMiB, std::vector<std::string> tool) {
  if (!MakeImage(image, sizeMiB, "")) return false;
  tool.push_back(image);
  return RunTool(tool);
}

// pvcreate takes block devices only: the image behind a loop device.
bool PhysicalVolume(const std::string& image) {
  if (!MakeImage(image, 32, "")) return false;
  LoopDevice loop(image);
  if (loop.path.empty()) return false;
  return RunTool({"pvcreate", "-q", "-y", loop.path});
}

bool Root() { return ::geteuid() == 0; }

std::string Collapsed(const std::string& text) {
  std::istringstream words(text);
  std::string out, w;
  while (words >> w) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string BoxText(const ScreenSnapshot& s) {
  std::string text;
  for (int r = 0; r < 4; ++r) text += BoxLine(s, r) + " ";
  return Collapsed(text);
}

// The object of disk `index` in a --list --json document.
std::string DiskObject(const std::string& json, unsigned index) {
  const size_t at = json.find("\"index\": " + std::to_string(index) + ",");
  if (at == std::string::npos) return "";
  return json.substr(at, json.find("\"index\": ", at + 1) - at);
}

ProcessResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {ScriptedSetupPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, input, 60);
}

struct OtherCase {
  const char* name;
  bool (*make)(const std::string& image);
  const char* holds;  // behind "holds" (or "uses"), as the Messages line has it
  const char* kind;   // --list --json
  bool root;          // the tool needs a block device
};
void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.name; }

const OtherCase OtherCases[] = {
    {"Ext4", [](const std::string& d) { return Made(d, 32, {"mkfs.ext4", "-q", "-F"}); },
     "an ext4 file system", "ext4", false},
    {"Xfs", [](const std::string& d) { return Made(d, 320, {"mkfs.xfs", "-q", "-f"}); },
     "an XFS file system", "xfs", false},
    {"Btrfs", [](const std::string& d) { return Made(d, 128, {"mkfs.btrfs", "-q", "-f"}); },
     "a btrfs file system", "btrfs", false},
    {"Swap", [](const std::string& d) { return Made(d, 16, {"mkswap", "-q"}); }, "a swap area",
     "swap", false},
    {"LvmPhysicalVolume", PhysicalVolume, "an LVM physical volume", "LVM2_member", true},
    {"Luks1",
     [](const std::string& d) {
       return Made(d, 32, {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks1",
                           "--pbkdf-force-iterations", "1000", "--key-file", KeyFile(d)});
     },
     "a LUKS1 volume", "luks", false},
    {"Luks2",
     [](const std::string& d) {
       return Made(d, 32, {"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2",
                           "--pbkdf", "pbkdf2", "--pbkdf-force-iterations", "1000",
                           "--key-file", KeyFile(d)});
     },
     "a LUKS2 volume", "luks", false},
    {"WholeDiskVfat", [](const std::string& d) { return Made(d, 32, {"mkfs.vfat"}); },
     "a FAT file system", "fat", false},
    {"FatFloppyWithSyslinux",
     [](const std::string& d) {
       return RunTool({"mkfs.fat", "-C", d, "1440"}) && RunTool({"syslinux", "--install", d});
     },
     "a FAT file system", "fat", false},
    {"WholeDiskExfat", [](const std::string& d) { return Made(d, 32, {"mkfs.exfat"}); },
     "an exFAT file system", "exfat", false},
    {"WholeDiskNtfs",
     [](const std::string& d) { return Made(d, 32, {"mkfs.ntfs", "-F", "-f", "-q"}); },
     "an NTFS file system", "ntfs", false},
    {"IsoImage",
     [](const std::string& d) {
       const std::string tree = d + ".d";
       RunTool({"mkdir", "-p", tree});
       std::ofstream(tree + "/README") << "quillmark\n";
       return RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-o", d, tree});
     },
     "an ISO 9660 image", "iso9660", false},
    {"GptBySfdisk", [](const std::string& d) { return MakeImage(d, 32, "label: gpt\n,8M\n"); },
     "a GUID partition table", "gpt", false},
    {"GptWithBothHeadersWiped",
     [](const std::string& d) {
       if (!MakeImage(d, 32, "label: gpt\n,8M\n")) return false;
       const std::vector<uint8_t> zeros(33 * 512, 0);
       return WriteBytes(d, 512, zeros) && WriteBytes(d, (65536 - 33) * 512, zeros);
     },
     "a GUID partition table", "gpt", false},
    {"HybridBySgdisk",
     [](const std::string& d) {
       return MakeImage(d, 32, "") && RunTool({"sgdisk", "-n", "1:2048:+8M", "-t", "1:0700", "-n",
                                               "2:0:+8M", "-h", "1", d});
     },
     "a GUID partition table", "gpt", false},
    {"RandomBytesWithout55AA",
     [](const std::string& d) {
       RandomSectorOne(d, false);
       return true;
     },
     "data but no partition table", "no table", false},
    {"RandomBytesWith55AA",
     [](const std::string& d) {
       RandomSectorOne(d, true);
       return true;
     },
     "data but no partition table", "no table", false},
};

// "Disk 81h holds an ext4 file system: left unchanged."
std::string Note(const OtherCase& c, unsigned drive) {
  char head[16];
  std::snprintf(head, sizeof head, "Disk %02Xh", drive);
  if (std::string(c.kind) == "gpt") return std::string(head) + " uses a GUID partition table, left unchanged.";
  return std::string(head) + " holds " + c.holds + ": left unchanged.";
}

// The install's refusal on the first disk, in one line.
std::string FirstDiskRefusal(const OtherCase& c) {
  if (std::string(c.kind) == "gpt")
    return "The first disk uses a GUID partition table: the boot manager cannot be installed "
           "there. Nothing was written.";
  return std::string("The first disk holds ") + c.holds +
         ": the boot manager cannot go there. Nothing was written.";
}

class OtherDisk : public testing::TestWithParam<OtherCase> {
 protected:
  void SetUp() override {
    if (GetParam().root && !Root()) GTEST_SKIP() << "needs root for a loop device";
    other = dir.File("other.img");
    table = dir.File("disk.img");
    ASSERT_TRUE(GetParam().make(other));
    ASSERT_TRUE(MakeImage(table, 8, "label: dos\n,4M,83\n"));
    otherHash = FileHash(other);
  }
  TempDir dir;
  std::string other, table;
  uint64_t otherHash = 0;
};

// The command line on the disk as drive 80h and as drive 81h: --list
// --json names it and gives it no partition sectors, --check says what it
// is once and reads none of its bytes as entries, --install (with
// --overwrite) and a menu entry on it are refused, and so are --restore
// and --uninstall. Nothing of it changes.
TEST_P(OtherDisk, CommandLineNamesItAndNeverWritesIt) {
  const OtherCase& c = GetParam();
  for (unsigned at : {0u, 1u}) {
    SCOPED_TRACE(at == 0 ? "first disk" : "second disk");
    const std::vector<std::string> disks =
        at == 0 ? std::vector<std::string>{other, table} : std::vector<std::string>{table, other};
    std::vector<std::string> args = {"--list", "--json"};
    args.insert(args.end(), disks.begin(), disks.end());
    ProcessResult list = Cli(args);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string object = DiskObject(list.out, at);
    EXPECT_NE(object.find(std::string("\"kind\": \"") + c.kind + "\""), std::string::npos)
        << object;
    EXPECT_NE(object.find(std::string("\"holds\": \"") + c.holds + "\""), std::string::npos)
        << object;
    EXPECT_NE(object.find("\"partition_sectors\": []"), std::string::npos) << object;
    EXPECT_NE(DiskObject(list.out, 1 - at).find("\"kind\": \"mbr\""), std::string::npos);
    args.erase(args.begin() + 1);  // the text list: rows of the other disk only
    list = Cli(args);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.err.find(other + ": " + Note(c, 0x80 + at).substr(9)), std::string::npos)
        << list.err;
    std::istringstream rows(list.out);
    std::string row;
    std::getline(rows, row);  // the heading
    unsigned count = 0;
    for (; std::getline(rows, row); ++count)
      EXPECT_EQ(row.substr(4, 2), " " + std::to_string(1 - at)) << row;
    EXPECT_EQ(count, 4u);

    args = {"--check"};
    args.insert(args.end(), disks.begin(), disks.end());
    ProcessResult check = Cli(args);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    std::string about;  // every finding about the disk
    std::istringstream lines(check.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find(": " + other + ": ") != std::string::npos && line.find("geometry") == std::string::npos &&
          line.find("boot manager installed") == std::string::npos)
        about += line + "\n";
    const std::string note = Note(c, 0x80 + at);
    EXPECT_EQ(about, "warning: " + other + ": " + note.substr(note.find(' ', 5) + 1) + "\n")
        << check.out;

    args = {"--install", "-", "--overwrite"};
    args.insert(args.end(), disks.begin(), disks.end());
    ProcessResult install = Cli(args, "entry " + std::to_string(1 - at) + ":1 Linux\nentry " +
                                          std::to_string(at) + ":1 Other\n");
    EXPECT_EQ(install.status, 1) << install.out << install.err;
    EXPECT_EQ(install.out, "");
    if (at == 0) {
      EXPECT_NE(install.err.find(other + ": " + FirstDiskRefusal(c)), std::string::npos)
          << install.err;
    } else {
      EXPECT_NE(install.err.find("entry 1:1: " + other + " holds " + c.holds +
                                 ", no partition table: none of it can be a menu entry"),
                std::string::npos)
          << install.err;
    }

    if (at == 0) {
      const std::string mbr = dir.File("mbr.sec");
      const std::vector<uint8_t> sector = PartitionSectorBytes({{0x80, 0x83, 2048, 8192}});
      std::ofstream(mbr, std::ios::binary)
          .write(reinterpret_cast<const char*>(sector.data()), 512);
      args = {"--restore", mbr};
      args.insert(args.end(), disks.begin(), disks.end());
      EXPECT_EQ(Cli(args).status, 1);
      args = {"--uninstall", "--standard"};
      args.insert(args.end(), disks.begin(), disks.end());
      EXPECT_EQ(Cli(args).status, 1);
    }
    EXPECT_EQ(FileHash(other), otherHash);
  }
}

// The screen, the disk first: its line in the Messages window, four unused
// rows in the list; an edit saved goes to the other disk alone; install and
// the restore of a master boot record are refused before any question.
TEST_P(OtherDisk, ScreenAsFirstDiskRefusesInstallAndRestore) {
  const OtherCase& c = GetParam();
  const std::vector<uint8_t> mbr1 = ReadSector(table, 0);
  const std::vector<uint8_t> sector = PartitionSectorBytes({{0x80, 0x83, 2048, 8192}});
  std::ofstream(dir.File("MBR.SEC"), std::ios::binary)
      .write(reinterpret_cast<const char*>(sector.data()), 512);
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Snap("list").Text("6").Key("Enter Esc").Snap("question");
  s.Text("y").Snap("saved").Text("ib").Snap("install").Key("Enter").Text("br");
  for (int i = 0; i < 16; ++i) s.Key("Backspace");
  s.Text("A:\\MBR.SEC").Key("Enter").Snap("restore").Key("Enter").Text("qy");
  SetupResult r = RunSetup(s, {other, table}, {"--no-mouse", "--disk-stats", "--drive-a", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* main = r.Find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(MessageLine(*main, 1), "Found 8 partition table entries.");
  EXPECT_EQ(MessageLine(*main, 2), Note(c, 0x80));
  EXPECT_EQ(ListRow(*r.Find("list"), 0), EntryRow(0, 0, "00", "no", "no", "unused", 0));
  EXPECT_EQ(ListRow(*r.Find("list"), 5), EntryRow(4, 1, "83", "yes", "no", "Linux (extfs or ext2fs)", 4));
  EXPECT_EQ(MessageLine(*r.Find("saved"), 2), "Writing partition table(s): okay.");
  EXPECT_NE(r.err.find("writes 1\n"), std::string::npos) << r.err;
  std::vector<uint8_t> want = mbr1;
  want[0x1BE + 4] = 0x06;
  EXPECT_EQ(ReadSector(table, 0), want);
  ASSERT_NE(r.Find("install"), nullptr);
  EXPECT_EQ(BoxText(*r.Find("install")), "ERROR! " + FirstDiskRefusal(c));
  ASSERT_NE(r.Find("restore"), nullptr);
  EXPECT_EQ(BoxLine(*r.Find("restore"), 0).rfind(" ERROR! Drive 80h", 0), 0u)
      << r.Find("restore")->Text();
  EXPECT_EQ(FileHash(other), otherHash);
  if (std::string(c.kind) == "luks") {
    EXPECT_EQ(RunProcess({"cryptsetup", "luksDump", other}).status, 0);
  }
}

// The disk second: its line names drive 81h; the menu's partition choice
// offers nothing of it; a backup of all partition sectors with a record for
// it is refused.
TEST_P(OtherDisk, ScreenAsSecondDiskOffersNothingOfIt) {
  const OtherCase& c = GetParam();
  std::vector<uint8_t> record = {1, 0, 0, 1};
  const std::vector<uint8_t> sector = PartitionSectorBytes({{0x80, 0x83, 2048, 8192}});
  record.insert(record.end(), sector.begin(), sector.end());
  std::ofstream(dir.File("PART_SEC.ALL"), std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  SetupScript s;
  s.Key("Enter").Snap("main").Text("ib").Key("Enter").Snap("choice").Key("Esc Esc Esc").Text("br");
  for (int i = 0; i < 16; ++i) s.Key("Backspace");
  s.Text("A:\\PART_SEC.ALL").Key("Enter").Snap("restore").Key("Enter").Text("qy");
  SetupResult r = RunSetup(s, {table, other}, {"--no-mouse", "--drive-a", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(MessageLine(*r.Find("main"), 2), Note(c, 0x81));
  const ScreenSnapshot* choice = r.Find("choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_NE(choice->Text().find("Select partition"), std::string::npos) << choice->Text();
  // The second disk's rows in view (entries 5 to 7) are unused, whatever
  // its sector 1 holds.
  for (int e = 5; e < 8; ++e)
    EXPECT_NE(choice->Text().find(std::to_string(e) + "  1 00  unused"), std::string::npos)
        << choice->Text();
  ASSERT_NE(r.Find("restore"), nullptr);
  EXPECT_EQ(BoxLine(*r.Find("restore"), 0), " ERROR! Record 1 of the file is for")
      << r.Find("restore")->Text();
  EXPECT_EQ(FileHash(other), otherHash);
}

INSTANTIATE_TEST_SUITE_P(Disks, OtherDisk, testing::ValuesIn(OtherCases),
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
// a real table, and it leaves an ext4 superblock at byte 1024 (libblkid
// then finds both). That table is the disk's (sfdisk and the kernel read
// it): no note, its entries edited and saved like any other.
TEST(FileSystemBootCodeBeforeTable, IsAMasterBootRecord) {
  const std::vector<std::vector<std::string>> formats = {{"mkfs.fat", "-I"},
                                                         {"mkfs.exfat"},
                                                         {"mkfs.ntfs", "-F", "-f", "-q"},
                                                         {"mkfs.ext4", "-q", "-F"}};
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
    if (mkfs[0] != "mkfs.ext4") {
      ASSERT_EQ(want[0], 0xEB) << "the file system's jump is still there";
    }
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
            "Disk 80h holds a FAT file system: left unchanged.");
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

// Empty means nothing found and no data in the first 64 sectors, sectors 2
// to 5 aside (the loader's, which the install asks about itself). Data
// there that no tool names is no empty disk, and it is not written.
TEST(EmptyDisk, OnlyZerosInTheFirstSectors) {
  struct Case {
    const char* name;
    uint64_t lba;  // where a sector of data goes, 0: none
    const char* kind;
  } cases[] = {
      {"zeros", 0, "empty"},
      {"a loader left in sector 2", 1, "empty"},
      {"data in sector 6", 5, "no table"},
      {"data in sector 64", 63, "no table"},
      {"data behind the first 64 sectors", 64, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(disk, 8, ""));
    if (c.lba != 0) WriteSector(disk, c.lba, std::vector<uint8_t>(512, 0x5A));
    ProcessResult list = Cli({"--list", "--json", disk});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(std::string("\"kind\": \"") + c.kind + "\""), std::string::npos)
        << list.out;
    const uint64_t before = FileHash(disk);
    ProcessResult install = Cli({"--install", "-", "--overwrite", disk}, "entry 0:1 X\n");
    EXPECT_EQ(install.status, 1) << "no partition 1 on either";
    EXPECT_EQ(FileHash(disk), before);
  }
  // A GUID partition table whose protective MBR was wiped is still one.
  TempDir dir;
  const std::string gpt = dir.File("gpt.img");
  ASSERT_TRUE(MakeImage(gpt, 32, "label: gpt\n,8M\n"));
  WriteSector(gpt, 0, std::vector<uint8_t>(512, 0));
  ProcessResult list = Cli({"--list", "--json", gpt});
  EXPECT_NE(list.out.find("\"kind\": \"gpt\""), std::string::npos) << list.out;
}

// A table whose boot flag is 81h: libblkid and the kernel take it for no
// table; it is listed with a line for the flag, --check says what the first
// stage does with it, and the list puts the flag right. sfdisk then lists
// the table as it was made.
TEST(BootFlagTable, ListedAndRepairedThroughTheList) {
  TempDir dir;
  const std::string disk = dir.File("disk.img"), second = dir.File("second.img");
  ASSERT_TRUE(MakeImage(disk, 32, "label: dos\n,8M,83,*\n,8M,6\n"));
  ASSERT_TRUE(MakeImage(second, 8, "label: dos\n,4M,83\n"));
  const std::vector<uint8_t> made = FileBytes(disk);
  const std::vector<SfdiskPartition> table = SfdiskDump(disk);
  ASSERT_EQ(table.size(), 2u);
  ASSERT_TRUE(table[0].bootable);
  ASSERT_TRUE(WriteBytes(disk, 0x1BE, {0x81}));
  ASSERT_TRUE(WriteBytes(second, 0x1BE + 16, {0x81}));  // an unused entry's flag

  ProcessResult list = Cli({"--list", "--json", disk, second});
  EXPECT_NE(DiskObject(list.out, 0).find("\"kind\": \"mbr\""), std::string::npos) << list.out;
  EXPECT_NE(DiskObject(list.out, 0).find("\"id\": \"83\""), std::string::npos) << list.out;
  EXPECT_NE(list.err.find(disk + ": entry 0: boot flag 81h; the system ignores this table until "
                                 "the flag is 00h or 80h."),
            std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find(second + ": entry 5: boot flag 81h;"), std::string::npos) << list.err;
  ProcessResult check = Cli({"--check", disk, second});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("error: " + disk + ": entry 0: boot flag 81h, neither 00h nor 80h"),
            std::string::npos)
      << check.out;

  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Snap("list").Key("Tab").Text("y").Key("Enter Esc");
  s.Snap("question").Text("y").Snap("saved").Text("qy");
  SetupResult r = RunSetup(s, {disk}, {"--no-mouse"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  std::string messages;  // the window breaks the line where it is full
  for (int line = 0; line < 3; ++line) messages += MessageLine(*r.Find("main"), line) + "|";
  EXPECT_EQ(messages,
            "Found 4 partition table entries.|Disk 80h, entry 0: boot flag 81h; the system "
            "ignores this table until th|e flag is 00h or 80h.|");
  EXPECT_EQ(ListRow(*r.Find("list"), 0),
            EntryRow(0, 0, "83", "yes", "yes", "Linux (extfs or ext2fs)", 8));
  EXPECT_EQ(ConfirmLine(*r.Find("question"), 0), "        Save changes?");
  EXPECT_EQ(MessageLine(*r.Find("saved"), 2), "Writing partition table(s): okay.");
  EXPECT_TRUE(FileBytes(disk) == made) << "exactly the flag changed back";
  const std::vector<SfdiskPartition> after = SfdiskDump(disk);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].bootable);
  EXPECT_EQ(after[0].start, table[0].start);
  EXPECT_EQ(after[1].type, table[1].type);
  EXPECT_EQ(Cli({"--check", disk}).status, 0);
}

// A boot menu whose entry lay on the second disk before that disk became a
// LUKS container: --menu finds no partition at the entry's place and
// --check says what the disk holds, instead of reading the LUKS header's
// bytes there as entries.
TEST(OtherDiskMenu, EntryOnADiskThatNowHoldsLuks) {
  TempDir dir;
  const std::string d0 = dir.File("disk0.img"), d1 = dir.File("disk1.img");
  ASSERT_TRUE(MakeImage(d0, 8, "label: dos\n,4M,83\n"));
  ASSERT_TRUE(MakeImage(d1, 32, "label: dos\n,4M,83\n"));
  ProcessResult install = Cli({"--install", "-", d0, d1}, "entry 0:1 First\nentry 1:1 Second\n");
  ASSERT_EQ(install.status, 0) << install.err;
  ASSERT_TRUE(RunTool({"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf",
                       "pbkdf2", "--pbkdf-force-iterations", "1000", "--key-file", KeyFile(d1),
                       d1}));
  ProcessResult menu = Cli({"--menu", d0, d1});
  EXPECT_EQ(menu.status, 0) << menu.err;
  EXPECT_NE(menu.out.find("entry 0:1 First\n"), std::string::npos) << menu.out;
  EXPECT_NE(menu.out.find("# entry 1: no partition of the disks is at its place: Second\n"),
            std::string::npos)
      << menu.out;
  ProcessResult check = Cli({"--check", d0, d1});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("error: " + d1 + ": menu entry 1 \"Second\": points to drive 81h, "
                           "which holds a LUKS2 volume, no partition table\n"),
            std::string::npos)
      << check.out;
}

// What an install on a "new" disk left on a whole-disk btrfs before SETUP
// knew better: our boot sector and loader in sectors 1 to 5, the file
// system's superblock at 64 KiB intact. The boot manager is found, but
// neither switched nor taken off: the disk is the file system's.
TEST(OtherDiskMenu, OurSectorsOnAFileSystemAreNotChanged) {
  TempDir dir;
  const std::string zero = dir.File("zero.img"), fs = dir.File("btrfs.img");
  ASSERT_TRUE(MakeImage(zero, 8, ""));
  ASSERT_EQ(Cli({"--install", "-", zero}, "entry 0:1 X\n").status, 1) << "an empty disk has none";
  ASSERT_TRUE(MakeImage(zero, 8, "label: dos\n,4M,83\n"));
  ASSERT_EQ(Cli({"--install", "-", zero}, "entry 0:1 X\n").status, 0);
  std::vector<uint8_t> ours = ReadBytes(zero, 0, 5 * 512);
  std::fill(ours.begin() + 0x1BE, ours.begin() + 0x1FE, 0);  // the empty table it had
  ASSERT_TRUE(Made(fs, 128, {"mkfs.btrfs", "-q", "-f"}));
  ASSERT_TRUE(WriteBytes(fs, 0, ours));
  const uint64_t before = FileHash(fs);
  ProcessResult menu = Cli({"--menu", fs});
  EXPECT_NE(menu.out.find("# boot manager: okay"), std::string::npos) << menu.out << menu.err;
  for (const char* mode : {"--disable", "--enable"}) {
    ProcessResult r = Cli({mode, fs});
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_NE(r.err.find(fs + ": The first disk holds no MBR partition table"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Cli({"--uninstall", "--standard", fs}).status, 1);
  SetupScript s;
  s.Key("Enter").Text("ud").Snap("disable").Key("Enter").Text("qy");
  SetupResult r = RunSetup(s, {fs}, {"--no-mouse"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("disable"), nullptr);
  EXPECT_EQ(BoxLine(*r.Find("disable"), 0), " ERROR! The first disk holds no MBR")
      << r.Find("disable")->Text();
  EXPECT_EQ(FileHash(fs), before);
}

// The decision itself, for what the real tools seldom make: more than one
// volume signature, a disk libblkid could not read, another kind of table,
// a table's entries beyond the disk.
TEST(ClassifyDisk, WhereTheToolsDoNotReach) {
  const std::vector<uint8_t> table = PartitionSectorBytes({{0x80, 0x83, 2048, 8192}});
  std::vector<uint8_t> badFlag = table;
  badFlag[0x1BE] = 0x81;
  const std::vector<uint8_t> protective = PartitionSectorBytes({{0, 0xEE, 1, 16383}});
  const std::vector<uint8_t> zeros(512, 0);
  struct Case {
    const char* name;
    DriveContents::Result result;
    const char* tableType;
    const char* type;
    const std::vector<uint8_t>* sector;
    uint64_t totalSectors;
    uint64_t usedSectors;
    DiskKind kind;
  } cases[] = {
      {"two volumes", DriveContents::Ambivalent, "", "", &zeros, 16384, 0, DiskKind::Ambivalent},
      {"unreadable", DriveContents::Unknown, "", "", &zeros, 16384, 0, DiskKind::NoTable},
      {"atari", DriveContents::Found, "atari", "", &table, 16384, 1, DiskKind::OtherTable},
      {"dos", DriveContents::Found, "dos", "", &table, 16384, 1, DiskKind::MasterBootRecord},
      {"a protective entry, no GPT header found", DriveContents::Nothing, "", "", &protective,
       16384, 1, DiskKind::Gpt},
      {"dos beside ext4", DriveContents::Found, "dos", "ext4", &table, 16384, 3,
       DiskKind::MasterBootRecord},
      {"exFAT's empty table", DriveContents::Found, "dos", "exfat", &zeros, 16384, 1,
       DiskKind::Volume},
      {"FAT boot code before a table", DriveContents::Found, "", "vfat", &table, 16384, 1,
       DiskKind::MasterBootRecord},
      {"ext4 before a table libblkid refused", DriveContents::Found, "", "ext4", &table, 16384, 3,
       DiskKind::Volume},
      {"flag 81h", DriveContents::Nothing, "", "", &badFlag, 16384, 1,
       DiskKind::MasterBootRecord},
      {"flag 81h, entry beyond the disk", DriveContents::Nothing, "", "", &badFlag, 8192, 1,
       DiskKind::NoTable},
      {"flag 81h beside a FAT boot sector", DriveContents::Found, "", "vfat", &badFlag, 16384, 1,
       DiskKind::Volume},
      {"zeros", DriveContents::Nothing, "", "", &zeros, 16384, 0, DiskKind::Empty},
      // md's metadata 0.90 and 1.0 and the firmware RAIDs keep theirs at the
      // end: the table in front is the array's, written only through it.
      {"dos on a Linux RAID member", DriveContents::Found, "dos", "linux_raid_member", &table,
       16384, 1, DiskKind::Volume},
      {"dos on a firmware RAID member", DriveContents::Found, "dos", "isw_raid_member", &table,
       16384, 1, DiskKind::Volume},
      {"zeros, loader sectors used", DriveContents::Nothing, "", "", &zeros, 16384, 0x1E,
       DiskKind::Empty},
      {"zeros, sector 6 used", DriveContents::Nothing, "", "", &zeros, 16384, 0x20,
       DiskKind::NoTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveContents contents;
    contents.result = c.result;
    contents.tableType = c.tableType;
    contents.type = c.type;
    if (std::string(c.type).ends_with("_raid_member")) contents.usage = "raid";
    contents.totalSectors = c.totalSectors;
    contents.usedSectors = c.usedSectors;
    EXPECT_EQ(ClassifyDisk(contents, c.sector->data()), c.kind);
  }
}

}  // namespace
