// Installation and detection round trips through the whole scripted SETUP:
// what lands on track 0, what a later run finds there, and the failures.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "boot/images.h"
#include "tests/support/bootmenu_support.h"

namespace {

std::string Hex4(unsigned v) {
  char text[8];
  snprintf(text, sizeof text, "%04x", v);
  return text;
}

// Primary and Logical, Logical the default.
SetupScript& TwoEntryMenu(SetupScript& s) {
  return NewMenu(s, {{0, "Primary"}, {2, "Logical"}}, 1, 20, 0);
}

// A new disk with the boot manager installed by SETUP.
std::string Installed(const TempDir& dir, const std::string& name = "disk.img") {
  std::string disk = MakeStandardDisk(dir, name);
  SetupScript s = Started();
  TwoEntryMenu(s).Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  EXPECT_EQ(r.status, 0) << r.Describe();
  return disk;
}

bool SameBytes(const std::vector<uint8_t>& a, const uint8_t* b, unsigned from, unsigned to) {
  return std::equal(a.begin() + from, a.begin() + to, b + from);
}

TEST(Install, TrackZeroKeepsTheDiskAndDetectionFindsIt) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  std::vector<uint8_t> mbr = ReadSector(disk, 0);
  ASSERT_NE(Get32(&mbr[BsDiskId]), 0u);  // sfdisk gave the disk an identifier
  SetupScript first = Started();
  TwoEntryMenu(first).Key(cmd::Quit);
  SetupResult r = RunSetup(first, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();

  DiskConfig c = ReadConfig(disk);
  // Sector 1: the boot sector's code and texts, the install's fields, and
  // the disk's own identifier and partition table.
  EXPECT_TRUE(SameBytes(c.boot, BootSectorImageData, 0, BsLoaderChecksum));
  EXPECT_EQ(Get16(&c.boot[BsLoaderChecksum]), LoaderChecksum(c.loader.data()));
  EXPECT_EQ(std::vector<uint8_t>(&c.boot[BsLoaderLocation], &c.boot[BsLoaderEnable + 1]),
            (std::vector<uint8_t>{0x80, 0, 2, 0, 1}));
  EXPECT_TRUE(SameBytes(c.boot, BootSectorImageData, BsMessages, BsDiskId));
  EXPECT_EQ(std::vector<uint8_t>(c.boot.begin() + BsDiskId, c.boot.begin() + BsBootSignature),
            std::vector<uint8_t>(mbr.begin() + BsDiskId, mbr.begin() + BsBootSignature));
  EXPECT_EQ(Get16(&c.boot[BsBootSignature]), BootSignatureWord);
  // Sectors 2-5: the loader image with the configuration.
  EXPECT_TRUE(SameBytes(c.loader, LoaderImageData, 0, LdTimeoutTicks));
  EXPECT_TRUE(SameBytes(c.loader, LoaderImageData, LdProgram2, LdEntries));
  EXPECT_EQ(c.LastEntry(), 1u);
  EXPECT_EQ(c.Name(1), "Logical");
  const std::string sum = Hex4(Get16(&c.boot[BsLoaderChecksum]));
  EXPECT_EQ(r.Ending(), "Chksum = " + sum + "\nGoodbye...\n");

  // The next run takes the installed menu over and starts from it.
  std::vector<uint8_t> installed = Track0(disk);
  SetupScript second = Started();
  second.Snap("start").Key(cmd::BootMenu).Snap("step").Key("Esc").Key(cmd::Quit);
  r = RunSetup(second, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(LastMessage(*r.Find("start")), "Found qmark on disk: " + sum + "(M), " + sum + "(L), okay.");
  const ScreenSnapshot* step = r.Find("step");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Row(18, 4, 20), " Creating boot menu.");  // no partition choice first
  EXPECT_EQ(step->Row(kPreviewFirstRow + 1, kPreviewLineCol, 9), "►Logical ");
  EXPECT_EQ(Track0(disk), installed);
  EXPECT_EQ(r.Ending(), "Chksum = " + sum + "\nGoodbye...\n");
}

// Changes one configuration byte of the installed loader and stores the
// matching checksum, so that only the value itself is wrong.
void SetWithChecksum(const std::string& disk, unsigned offset, uint8_t value) {
  std::vector<uint8_t> loader = ReadBytes(disk, 512, 2048);
  loader[offset] = value;
  WriteBytes(disk, 512, loader);
  const uint16_t sum = LoaderChecksum(loader.data());
  WriteBytes(disk, BsLoaderChecksum, {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)});
}

// Both checksums agree, yet the configuration is refused.
bool IntactButCorrupted(const std::string& m) {
  return m.find("(L), but seems to be corrupted!") != std::string::npos &&
         m.substr(21, 4) == m.substr(30, 4);
}

// What the start-up detection makes of track 0; every case but the intact
// one leaves SETUP on its own configuration (a new menu).
TEST(Install, DetectionOutcomes) {
  TempDir dir;
  std::string good = Installed(dir, "good.img");
  const DiskConfig installed = ReadConfig(good);
  const std::string sum = Hex4(Get16(&installed.boot[BsLoaderChecksum]));
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::vector<std::string> options;
    std::function<bool(const std::string&)> message;
    bool warning;
  } cases[] = {
      {"a loader sector changed",
       [](const std::string& d) {
         std::vector<uint8_t> b = ReadBytes(d, 3 * 512 + 17, 1);
         WriteBytes(d, 3 * 512 + 17, {static_cast<uint8_t>(b[0] ^ 0x5A)});
       },
       {},
       [&](const std::string& m) {
         return m.rfind("Found qmark on disk: " + sum + "(M), ", 0) == 0 &&
                m.find("(L), but seems to be corrupted!") != std::string::npos &&
                m.find(sum + "(L)") == std::string::npos;
       },
       false},
      {"another layout version",
       [](const std::string& d) { WriteBytes(d, BsLayoutVersion, {0x97, 0x01}); }, {},
       [](const std::string& m) { return m == "Found qmark on disk: but different version."; },
       false},
      {"more than ten entries", [](const std::string& d) { SetWithChecksum(d, LdLastEntry, 10); },
       {}, IntactButCorrupted, false},
      {"a default beyond the last entry",
       [](const std::string& d) { SetWithChecksum(d, LdDefaultEntry, 2); }, {},
       IntactButCorrupted, false},
      {"unreadable loader sectors", nullptr, {"--fail-at", "80:0:0:3"},
       [](const std::string& m) { return m == "Found qmark on disk: cannot read sectors!"; }, true},
      {"no boot manager", [](const std::string& d) { WriteBytes(d, BsSignature, {'Q', 'M', 'R', 'X'}); },
       {}, [](const std::string& m) { return m == "Found 12 partition table entries."; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = CopyForCase(dir, good);
    if (c.change) c.change(disk);
    std::vector<uint8_t> before = Track0(disk);
    SetupScript s = Started();
    s.Snap("start");
    if (c.warning) s.Key("Enter");
    s.Snap("messages").Key(cmd::BootMenu).Snap("menu").Key("Esc").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk}, c.options);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* start = r.Find("start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->Text().find(" WARNING! Cannot read sectors of in-") != std::string::npos,
              c.warning);
    if (c.warning) {
      EXPECT_NE(start->Text().find(" stalled qmark boot loader."), std::string::npos);
    }
    std::string message = LastMessage(*r.Find("messages"));
    EXPECT_TRUE(c.message(message)) << message;
    EXPECT_NE(r.Find("menu")->Row(3, 24, 51).find("Select partition"), std::string::npos);
    EXPECT_EQ(Track0(disk), before);
  }
}

// Copies of the layouts before this one (0198h, 0199h) keep their
// configuration where this one does: the menu is taken over as installed,
// and the next write puts this layout's images on the disk.
TEST(Install, CopyOfTheLayoutBeforeIsTakenOverAndRewritten) {
  for (const uint16_t version : {LayoutVersion0198, LayoutVersion0199}) {
    SCOPED_TRACE(Hex4(version));
    TempDir dir;
    std::string disk = Installed(dir);
    ASSERT_TRUE(WriteBytes(disk, BsLayoutVersion,
                           {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)}));
    const std::string sum = Hex4(Get16(&ReadConfig(disk).boot[BsLoaderChecksum]));
    SetupScript s = Started();
    s.Snap("start").Key(cmd::EditTimeout).Text("7").Key("Enter").Key("'y'").Snap("saved");
    s.Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(LastMessage(*r.Find("start")), "Found qmark on disk: " + sum + "(M), " + sum + "(L), okay.");
    EXPECT_EQ(LastMessage(*r.Find("saved")), "Writing qmark loader sectors: done.");
    const DiskConfig c = ReadConfig(disk);
    EXPECT_EQ(Get16(&c.boot[BsLayoutVersion]), LayoutVersion);
    EXPECT_EQ(c.TimeoutTicks(), 7u * 18 + 17);
    EXPECT_EQ(c.LastEntry(), 1u);
    EXPECT_EQ(c.Name(1), "Logical");
    EXPECT_EQ(Get16(&c.boot[BsLoaderChecksum]), LoaderChecksum(c.loader.data()));
    EXPECT_TRUE(SameBytes(c.loader, LoaderImageData, 0, LdTimeoutTicks));
  }
}

// A partition that starts inside sectors 1 to 5 (an odd table) would be
// overwritten: the install refuses and writes nothing; a partition right
// behind them is fine. (A GPT disk is refused before the dialogue: see the
// tests of disks that are no partition table.)
TEST(Install, RefusedWhileAPartitionStartsInItsSectors) {
  struct Case {
    const char* name;
    const char* table;
    bool refused;
  } cases[] = {
      {"at sector 3", "label: dos\nunit: sectors\nstart=2, size=20000, type=83\n", true},
      {"at sector 6", "label: dos\nunit: sectors\nstart=5, size=20000, type=83\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(disk, 16, c.table));
    const std::vector<uint8_t> before = ReadBytes(disk, 0, 34 * 512);
    SetupScript s = Started();
    NewMenu(s, {{0, "First"}}, 0, 5, 0).Snap("end");
    if (c.refused) s.Key("Enter");
    s.Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* end = r.Find("end");
    ASSERT_NE(end, nullptr);
    if (c.refused) {
      EXPECT_EQ(LastMessage(*end), "Writing qmark loader sectors: refused.");
      EXPECT_EQ(end->Row(9, 21, 34), " ERROR! A partition starts in sec-");
      EXPECT_EQ(ReadBytes(disk, 0, 34 * 512), before);
    } else {
      EXPECT_EQ(LastMessage(*end), "Writing qmark loader sectors: done.");
      EXPECT_TRUE(ReadConfig(disk).Installed());
      EXPECT_EQ(ReadBytes(disk, 5 * 512, 29 * 512),
                std::vector<uint8_t>(before.begin() + 5 * 512, before.end()));
    }
  }
}

// Two 40 GiB disks, five times what CHS reaches: on drive 80h a primary
// below and one beyond 8 GiB and a chain of type 05h beyond 8 GiB with two
// logical drives; on drive 81h a chain of type 0Fh that starts at 4 GiB
// (its first sector reached by CHS) and goes on beyond 8 GiB. The partition
// choice rows: 80h 0 p1, 1 p2, 2 extended, 3 l5, 4 link, 5 l6; 81h 6 p1,
// 7 extended, 8 l5, 9 link, 10 l6.
constexpr uint64_t kLargeMiB = 40 << 10;
constexpr const char* kLargeTable80 =
    "label: dos\nstart=2048, size=1048576, type=83\nstart=20971520, size=1048576, type=83\n"
    "start=25165824, size=4194304, type=5\nstart=25167872, size=1048576, type=83\n"
    "start=26218496, size=1048576, type=7\n";
constexpr const char* kLargeTable81 =
    "label: dos\nstart=2048, size=1048576, type=c\nstart=8388608, size=33554432, type=f\n"
    "start=8390656, size=1048576, type=83\nstart=25167872, size=1048576, type=83\n";

// The text of the partition choice's current row (number, disk, ID).
std::string CurrentChoice(const ScreenSnapshot& s) {
  for (int row = 4; row <= 12; ++row)
    if (s.Attr(25, row) == 0x07) return s.Row(row, 25, 10);
  return "(none)";
}

// Every listed partition can be put in the menu. An entry whose partition
// sector CHS can name is written as before (the master boot record as
// 0/0/1 also for a primary beyond 8 GiB, an extended sector below 8 GiB by
// its CHS); one beyond is named by its position in the disk's chain, the
// way the loader follows it. The Messages window names the entries that
// need the extensions, once; a later run takes the entries over and finds
// each one's partition again.
TEST(Install, EveryPartitionOfALargeDiskGoesIntoTheMenu) {
  TempDir dir;
  const std::string d80 = dir.File("d80.img"), d81 = dir.File("d81.img");
  std::string error;
  ASSERT_TRUE(MakeImage(d80, kLargeMiB, kLargeTable80, &error)) << error;
  ASSERT_TRUE(MakeImage(d81, kLargeMiB, kLargeTable81, &error)) << error;
  const std::vector<uint8_t> mbr81 = ReadSector(d81, 0);
  const uint8_t* ext81 = &mbr81[BsPartitionTable + PeSize];  // its start CHS names the first sector
  struct Case {
    int downs;
    const char* name;
    std::vector<uint8_t> entry;  // bytes +0 to +4
  } cases[] = {
      {0, "Low", {0x80, 0, 1, 0, 0}},
      {1, "High", {0x80, 0, 1, 0, 1}},
      {3, "Chain first", {0x80, 0, BmeChainMark, 0, 0}},
      {5, "Chain second", {0x80, 0, BmeChainMark, 1, 0}},
      {6, "Disk2", {0x81, 0, 1, 0, 0}},
      {8, "Disk2 low", {0x81, ext81[PeStartHead], ext81[PeStartSector], ext81[PeStartCylinder], 0}},
      {10, "Disk2 high", {0x81, 0, BmeChainMark, 1, 0}},
  };
  std::vector<std::pair<int, std::string>> menu;
  for (const Case& c : cases) menu.emplace_back(c.downs, c.name);
  SetupScript s = Started();
  NewMenu(s, menu, 0, 5, 0).Snap("end").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {d80, d81});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(MessagesText(*r.Find("end")),
            "Found 24 partition table entries.\nWriting qmark loader sectors: done.\n"
            "Entries 1, 2, 3, 6 need the BIOS's INT 13h extensions.")
      << MessagesText(*r.Find("end"));
  const DiskConfig c = ReadConfig(d80);
  ASSERT_TRUE(c.Installed());
  ASSERT_EQ(c.LastEntry(), std::size(cases) - 1);
  for (unsigned i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(std::vector<uint8_t>(c.Entry(i), c.Entry(i) + BmeLine), cases[i].entry);
    EXPECT_EQ(c.Name(i), cases[i].name);
  }
  EXPECT_EQ(ReadSector(d81, 0), mbr81);

  // Detection takes the entries over; Enter on one preselects its row.
  const std::vector<uint8_t> installed = Track0(d80);
  SetupScript again = Started();
  again.Key(cmd::BootMenu).Key("Down Down Down Enter").Snap("3").Key("Esc");
  again.Key("Down Down Enter").Snap("5").Key("Esc Down Enter").Snap("6").Key("Esc Esc");
  again.Snap("after").Key(cmd::Quit);
  r = RunSetup(again, {d80, d81});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(CurrentChoice(*r.Find("3")), "  8  0 07 ");
  EXPECT_EQ(CurrentChoice(*r.Find("5")), " 16  1 83 ");
  EXPECT_EQ(CurrentChoice(*r.Find("6")), " 20  1 83 ");
  EXPECT_EQ(LastMessage(*r.Find("after")), "Nothing changed.");
  EXPECT_EQ(Track0(d80), installed);
}

// The notice names only the entries that CHS reaches under no geometry: a
// start on cylinder 1023 that its CHS names, in the master boot record or
// in an extended partition sector there, boots by CHS where the BIOS has no
// extensions; one beyond, stored as 1023/254/63, does not.
TEST(Install, ExtensionsNoticeNamesWhatNoGeometryReaches) {
  TempDir dir;
  const std::string disk = dir.File("d80.img");
  std::string error;
  ASSERT_TRUE(MakeImage(disk, 10240,
                        "label: dos\nstart=2048, size=204800, type=83\n"
                        "start=16435200, size=2048, type=83\n"      // cylinder 1023
                        "start=18874368, size=2048, type=83\n"      // 9 GiB
                        "start=16439296, size=20480, type=5\n"      // cylinder 1023
                        "start=16441344, size=2048, type=83\n",
                        &error))
      << error;
  SetupScript s = Started();
  NewMenu(s, {{0, "Low"}, {1, "On 1023"}, {2, "Beyond"}, {4, "Logical on 1023"}}, 0, 5, 0)
      .Snap("end")
      .Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(LastMessage(*r.Find("end")), "Entry 2 needs the BIOS's INT 13h extensions.")
      << MessagesText(*r.Find("end"));
  const DiskConfig c = ReadConfig(disk);
  ASSERT_EQ(c.LastEntry(), 3u);
  EXPECT_EQ(c.Name(3), "Logical on 1023");
  EXPECT_NE(c.Entry(3)[BmeSector] & 0x3F, BmeChainMark);  // named by its CHS
}

// A second extended partition in the master boot record starts a chain the
// loader does not follow (it takes the first, by CHS as well as by number):
// a partition there cannot be named, beyond 8 GiB or below, choosing it says
// so and adds nothing, the dialogue goes on.
TEST(Install, PartitionOffTheLoadersChainIsNotAddedToTheMenu) {
  struct Case {
    const char* name;
    uint64_t second;                 // where the second extended partition starts
    std::vector<uint8_t> startChs;   // its start CHS as the table stores it
  } cases[] = {
      // CHS saturated, as partitioning tools write it beyond 8 GiB.
      {"at 16 GiB", 33554432, {0xFE, 0xFF, 0xFF}},
      // A CHS that names it (255/63): cylinder 522, head 42, sector 33.
      {"at 4 GiB", 8388608, {42, 0x80 | 33, 522 & 0xFF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const std::string disk = dir.File("two-chains.img");
    std::string error;
    ASSERT_TRUE(MakeImage(disk, 20 << 10,
                          "label: dos\nstart=2048, size=2097152, type=83\n"
                          "start=20971520, size=2097152, type=5\n"
                          "start=20973568, size=1048576, type=83\n", &error)) << error;
    // Slot 2: the second extended partition with one logical drive.
    std::vector<uint8_t> entry = {0, k.startChs[0], k.startChs[1], k.startChs[2], 0x05,
                                  0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    Put32(&entry[PeFirstSector], static_cast<uint32_t>(k.second));
    Put32(&entry[PeSectorCount], 2097152);
    ASSERT_TRUE(WriteBytes(disk, BsPartitionTable + 2 * PeSize, entry));
    std::vector<uint8_t> ebr(512, 0);
    entry[PeSystemId] = 0x83;
    Put32(&entry[PeFirstSector], 2048);
    Put32(&entry[PeSectorCount], 1048576);
    std::copy(entry.begin(), entry.end(), ebr.begin() + BsPartitionTable);
    ebr[510] = 0x55;
    ebr[511] = 0xAA;
    ASSERT_TRUE(WriteBytes(disk, k.second * 512, ebr));
    // Rows: 0 primary, 1 and 2 the extended entries, 3 the first chain's
    // logical drive, 4 the second chain's.
    SetupScript s = Started();
    s.Key(cmd::BootMenu);
    ChooseAndName(s, 3, "First chain");
    s.Key("Ins Down Down Down Down Enter").Snap("box").Key("Enter");
    s.Key("Esc Enter").Text("5").Key("Enter Enter 'y'").Snap("end").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* box = r.Find("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Row(9, 21, 33), " ERROR! The boot menu cannot find") << box->Text();
    EXPECT_EQ(LastMessage(*r.Find("end")), "Entry 0 needs the BIOS's INT 13h extensions.");
    DiskConfig c = ReadConfig(disk);
    ASSERT_TRUE(c.Installed());
    EXPECT_EQ(c.LastEntry(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(c.Entry(0), c.Entry(0) + BmeLine),
              (std::vector<uint8_t>{0x80, 0, BmeChainMark, 0, 0}));
  }
}

// The first disk's partition sectors as the scan finds them, moved or
// pointed into sectors 2 to 5 by their CHS addresses: the installation
// refuses, names the cause, and the image stays as it was, every byte.
TEST(Install, RefusedWhileAPartitionSectorOrLogicalDriveLiesInItsSectors) {
  // Entry `slot` of the first extended partition sector starts at CHS 0/0/sector.
  auto pointInto = [](const std::string& disk, unsigned slot, uint8_t sector) {
    const std::vector<uint8_t> mbr = ReadSector(disk, 0);
    const uint64_t ebr1 = Get32(&mbr[BsPartitionTable + PeSize + PeFirstSector]);
    const uint64_t at = ebr1 * 512 + BsPartitionTable + slot * PeSize + PeStartHead;
    ASSERT_TRUE(WriteBytes(disk, at, {0, sector, 0}));
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    const char* box;  // first line of the refusal
  } cases[] = {
      {"first extended partition sector in sector 3",
       [&](const std::string& disk) {
         // The extended entry now leads to sector 3, by its CHS and its LBA
         // alike (a CHS that disagrees with the LBA is not followed), and
         // sector 3 holds a copy of the first extended partition sector.
         const std::vector<uint8_t> mbr = ReadSector(disk, 0);
         const uint64_t ext = Get32(&mbr[BsPartitionTable + PeSize + PeFirstSector]);
         ASSERT_TRUE(WriteBytes(disk, 2 * 512, ReadSector(disk, ext)));
         ASSERT_TRUE(WriteBytes(disk, BsPartitionTable + PeSize + PeStartHead, {0, 3, 0}));
         std::vector<uint8_t> lba(4);
         Put32(lba.data(), 2);
         ASSERT_TRUE(WriteBytes(disk, BsPartitionTable + PeSize + PeFirstSector, lba));
       },
       " ERROR! A partition table lies in"},
      {"logical drive starting in sector 4", [&](const std::string& disk) { pointInto(disk, 0, 4); },
       " ERROR! A partition starts in sec-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    c.prepare(disk);
    const uint64_t before = FileHash(disk);
    SetupScript s = Started();
    NewMenu(s, {{0, "First"}}, 0, 5, 0).Snap("end").Key("Enter").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* end = r.Find("end");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(LastMessage(*end), "Writing qmark loader sectors: refused.");
    EXPECT_EQ(end->Row(9, 21, static_cast<int>(std::strlen(c.box))), c.box);
    EXPECT_EQ(end->Row(11, 21, 20), " Nothing was written");
    EXPECT_EQ(FileHash(disk), before);
  }
}

// Sectors 2 to 5 that hold anything but zeros or a loader of ours (another
// boot program's second stage) are overwritten only when the user agrees.
TEST(Install, AsksBeforeOverwritingSectorsInUse) {
  const std::vector<uint8_t> marker = {'S', 'T', 'A', 'G', 'E', '2', 0xEB, 0xFE};
  struct Case {
    const char* name;
    std::function<void(const TempDir&, std::string&)> prepare;
    const char* answer;  // null: no question
    bool installed;
  } cases[] = {
      {"all zero", [](const TempDir& dir, std::string& disk) { disk = MakeStandardDisk(dir); },
       nullptr, true},
      {"marker, no",
       [&](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         ASSERT_TRUE(WriteBytes(disk, 3 * 512 + 100, marker));
       },
       "'n'", false},
      {"marker, yes",
       [&](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         ASSERT_TRUE(WriteBytes(disk, 3 * 512 + 100, marker));
       },
       "'y'", true},
      {"our loader behind a replaced boot sector",
       [](const TempDir& dir, std::string& disk) {
         disk = Installed(dir);
         ASSERT_TRUE(WriteBytes(disk, 0, std::vector<uint8_t>(BsDiskId, 0)));
       },
       nullptr, true},
      {"a loader of layout 0199h behind a replaced boot sector",
       [](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         std::vector<uint8_t> loader(LdSize, 0x5A);  // its code, another than ours
         std::memcpy(&loader[LdProgram2], &LoaderImageData[LdProgram2],
                     std::strlen(reinterpret_cast<const char*>(&LoaderImageData[LdProgram2])) + 1);
         std::memcpy(&loader[LdNoticeLine], &LoaderImageData[LdNoticeLine], LdBoxLineSize);
         ASSERT_TRUE(WriteBytes(disk, 512, loader));
       },
       nullptr, true},
      {"layout 0199h's notice line with one byte changed",
       [](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         std::vector<uint8_t> loader(LdSize, 0);
         std::memcpy(&loader[LdProgram2], &LoaderImageData[LdProgram2], 40);
         std::memcpy(&loader[LdNoticeLine], &LoaderImageData[LdNoticeLine], LdBoxLineSize);
         loader[LdNoticeLine + 10] ^= 1;
         ASSERT_TRUE(WriteBytes(disk, 512, loader));
       },
       "'y'", true},
      {"a loader of layout 0198h behind a replaced boot sector",
       [](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         std::vector<uint8_t> loader(LdSize, 0x5A);  // its code, whatever it was
         std::memcpy(&loader[Ld0198Digits], "0123456789", 10);
         std::fill_n(&loader[Ld0198FillLine], 64, 0xB1);
         loader[Ld0198FillLine + 64] = 0;
         loader[Ld0198BottomLine] = 0xC8;
         std::fill_n(&loader[Ld0198BottomLine + 1], 64, 0xCD);
         loader[Ld0198BottomLine + 65] = 0xBC;
         loader[Ld0198BottomLine + 66] = 0;
         ASSERT_TRUE(WriteBytes(disk, 512, loader));
       },
       nullptr, true},
      {"layout 0198h's texts with one byte changed",
       [](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         std::vector<uint8_t> loader(LdSize, 0);
         std::memcpy(&loader[Ld0198Digits], "0123456789", 10);
         std::fill_n(&loader[Ld0198FillLine], 64, 0xB1);
         loader[Ld0198BottomLine] = 0xC8;
         std::fill_n(&loader[Ld0198BottomLine + 1], 64, 0xCD);
         loader[Ld0198BottomLine + 40] = 0xCC;
         loader[Ld0198BottomLine + 65] = 0xBC;
         ASSERT_TRUE(WriteBytes(disk, 512, loader));
       },
       "'y'", true},
      {"our boot sector of another layout version",
       [](const TempDir& dir, std::string& disk) {
         disk = MakeStandardDisk(dir);
         ASSERT_TRUE(WriteBytes(disk, BsSignature, {'Q', 'M', 'R', 'K', 0x97, 0x01}));
         ASSERT_TRUE(WriteBytes(disk, 2 * 512, std::vector<uint8_t>(2048, 0x5A)));
       },
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk;
    c.prepare(dir, disk);
    const uint64_t before = FileHash(disk);
    const std::vector<uint8_t> beyond = ReadBytes(disk, 5 * 512, 1 << 20);
    SetupScript s = Started();
    NewMenu(s, {{0, "First"}}, 0, 5, 0).Snap("question");
    if (c.answer != nullptr) s.Key(c.answer).Snap("end");
    s.Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* question = r.Find("question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Text().find("Overwrite sectors 2-5?") != std::string::npos,
              c.answer != nullptr)
        << question->Text();
    const ScreenSnapshot* end = r.Find(c.answer != nullptr ? "end" : "question");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(LastMessage(*end), c.installed ? "Writing qmark loader sectors: done."
                                             : "Writing qmark loader sectors: cancelled.");
    if (c.installed) {
      const DiskConfig config = ReadConfig(disk);
      EXPECT_TRUE(config.Installed());
      EXPECT_EQ(Get16(&config.boot[BsLoaderChecksum]), LoaderChecksum(config.loader.data()));
      EXPECT_EQ(ReadBytes(disk, 5 * 512, 1 << 20), beyond);
    } else {
      EXPECT_EQ(FileHash(disk), before);
    }
  }
}

// An installation declined at "Overwrite sectors 2-5?" or refused leaves
// the editor with the menu that is on the disk, so the next dialogue starts
// from there: a new menu from nothing on a fresh disk, the installed one on
// an installed disk.
TEST(Install, DeclinedOrRefusedLeavesTheEditorWithTheDisksMenu) {
  {
    SCOPED_TRACE("declined on a fresh disk");
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    ASSERT_TRUE(WriteBytes(disk, 3 * 512, {'S', 'T', 'A', 'G', 'E', '2'}));
    SetupScript s = Started();
    NewMenu(s, {{0, "First"}, {2, "Second"}}, 1, 5, 0).Key("'n'");
    s.Key(cmd::BootMenu);
    ChooseAndName(s, 4, "Only").Snap("again");
    s.Key("Esc Enter").Text("3").Key("Enter Enter 'y' 'y'").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* again = r.Find("again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PreviewLine(*again, 0).substr(0, 6), " Only ");
    std::string shade;
    for (int i = 0; i < 54; ++i) shade += "▒";
    EXPECT_EQ(PreviewLine(*again, 1), shade);  // no "Second" left from the declined menu
    const DiskConfig c = ReadConfig(disk);
    EXPECT_EQ(c.LastEntry(), 0u);
    EXPECT_EQ(c.Name(0), "Only");
    EXPECT_EQ(c.DefaultEntry(), 0u);
    EXPECT_EQ(c.Marker(0), BmlDefaultMarker);
  }
  {
    SCOPED_TRACE("refused on an installed disk");
    TempDir dir;
    std::string disk = Installed(dir);
    // Partitioned again behind the boot manager's back: the first partition
    // now starts in sector 3 (LBA 2).
    ASSERT_TRUE(WriteBytes(disk, BsPartitionTable + PeStartHead, {0, 3, 0}));
    ASSERT_TRUE(WriteBytes(disk, BsPartitionTable + PeFirstSector, {2, 0, 0, 0}));
    const uint64_t before = FileHash(disk);
    SetupScript s = Started();
    s.Key(cmd::EditTimeout).Text("7").Key("Enter 'y'").Snap("refused").Key("Enter");
    s.Key(cmd::EditTimeout).Snap("timeout").Key("Esc");
    s.Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* refused = r.Find("refused");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Row(9, 21, 34), " ERROR! A partition starts in sec-");
    // The installed 20 seconds, not the 7 that were not written.
    const ScreenSnapshot* timeout = r.Find("timeout");
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->Row(kPreviewCountdownRow, 58, 4), "..20");
    EXPECT_EQ(FileHash(disk), before);
    // What SETUP prints at the end is the checksum of the menu on the disk.
    char chksum[32];
    snprintf(chksum, sizeof chksum, "Chksum = %04x\n", Get16(&ReadConfig(disk).boot[BsLoaderChecksum]));
    EXPECT_EQ(r.Ending().substr(0, 14), chksum);
  }
}

// A failed write ends SETUP through the fatal box; a failed sector 1 keeps
// the loader sectors from being written at all.
TEST(Install, FailedWriteEndsSetup) {
  struct Case {
    const char* name;
    const char* writesBefore;
    bool bootSectorWritten;
  } cases[] = {{"sector 1", "0", false}, {"the loader", "1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    std::vector<uint8_t> before = Track0(disk);
    SetupScript s = Started();
    TwoEntryMenu(s).Snap("fatal").Key("Enter");
    SetupResult r = RunSetup(s, {disk}, {"--fail-writes-after", c.writesBefore});
    EXPECT_EQ(r.status, 1) << r.Describe();
    EXPECT_EQ(r.Ending(), "Fatal exit!\n");
    const ScreenSnapshot* fatal = r.Find("fatal");
    ASSERT_NE(fatal, nullptr);
    EXPECT_EQ(fatal->Row(9, 21, 13), " FATAL ERROR:");
    EXPECT_EQ(fatal->Row(10, 21, 22), " Cannot write to disk!");
    EXPECT_EQ(LastMessage(*fatal), "Writing qmark loader sectors: failed!");
    std::vector<uint8_t> after = Track0(disk);
    EXPECT_EQ(std::equal(after.begin(), after.begin() + 512, before.begin()), !c.bootSectorWritten);
    EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), before.begin() + 512));
  }
}

// Whichever allocation of start-up fails, SETUP ends through the fatal box
// or goes on; when it is the read-back buffer of the detection, the
// installed loader counts as unreadable and the user is warned.
TEST(Install, AllocationFailuresAtStartUp) {
  TempDir dir;
  std::string disk = Installed(dir);
  std::vector<uint8_t> before = Track0(disk);
  SetupScript s = Started();
  s.Snap("after").Key("Esc 'q' 'y'");  // answers a box, then quits
  bool warned = false, fatal = false;
  for (int n = 1; n <= 60; ++n) {
    SCOPED_TRACE(n);
    SetupResult r = RunSetup(s, {disk}, {"--fail-alloc", std::to_string(n)});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.Describe();
    const ScreenSnapshot* after = r.Find("after");
    if (r.status == 1) {
      // Before the window set exists the text goes to standard output.
      EXPECT_TRUE(r.out.ends_with("Fatal exit!\n")) << r.out;
      fatal = true;
    } else {
      ASSERT_NE(after, nullptr) << r.Describe();
      if (after->Text().find(" WARNING! Cannot read sectors of in-") != std::string::npos) {
        EXPECT_EQ(LastMessage(*after), "Found qmark on disk: cannot read sectors!");
        warned = true;
      }
    }
    EXPECT_EQ(Track0(disk), before);
  }
  EXPECT_TRUE(fatal);
  EXPECT_TRUE(warned);
}

}  // namespace
