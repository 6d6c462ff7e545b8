// Broken partition sectors and memory that runs out: SETUP ends in its list
// or in a clear fatal box, within a time limit, and writes nothing.
#include <gtest/gtest.h>

#include <random>

#include "boot/layout.h"
#include "tests/support/setup_images.h"

namespace {

// Through the list and out; on a fatal box the second key answers it.
SetupScript ListAndOut() {
  SetupScript s;
  s.Key("Enter").Snap("fatal?").Text("es").Snap("list").Key("Esc Esc").Text("y");
  return s;
}

struct BrokenCase {
  const char* name;
  void (*make)(const std::string& image);
  const char* fatalText;  // below " FATAL ERROR:"; null: SETUP reaches its list
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Boot flags other than 00h and 80h, and no 55 AA: SETUP lists the entries as they are.
void MakeGarbageFlagsDisk(const std::string& d) {
  MakeImage(d, 8, "");
  std::vector<uint8_t> mbr = PartitionSectorBytes(
      {{0x37, 0x83, 63, 100}, {0xFF, 0x12, 200, 100}, {0x80, 0x06, 400, 100}, {0x01, 0, 0, 0}});
  mbr[510] = mbr[511] = 0;
  WriteSector(d, 0, mbr);
}

const BrokenCase BrokenCases[] = {
    {"ExtendedSectorLinksToItself",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}, {0, 0x05, 63, 63}}));
     },
     " Partition table chain leads back\n to a sector already read!"},
    {"ChainLeadsBackToTheMasterBootRecord",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x83, 63, 100}, {0, 0x05, 0, 1}}));
     },
     " Partition table chain leads back\n to a sector already read!"},
    {"LongLoopThroughThreeSectors",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x05, 126, 63}}));
       WriteSector(d, 126, PartitionSectorBytes({{0, 0x05, 189, 63}}));
       WriteSector(d, 189, PartitionSectorBytes({{0, 0x05, 63, 63}}));
     },
     " Partition table chain leads back\n to a sector already read!"},
    {"TwoEntriesShareOneExtendedSector",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}, {0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}}));
     },
     " Partition table chain leads back\n to a sector already read!"},
    {"ChainLeavesTheDisk",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63 * 255 * 200, 63}}));
     },
     " Cannot read partition table(s)!"},
    {"SectorZeroInTheChs",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       std::vector<uint8_t> mbr = PartitionSectorBytes({{0, 0x05, 63, 63}});
       mbr[0x1BE + 2] = 0;  // sector byte 0: there is no sector 0
       WriteSector(d, 0, mbr);
     },
     " Cannot read partition table(s)!"},
    {"NinetyOneSectors", [](const std::string& d) { MakeChainImage(d, 90); },
     " More than 90 partition sectors!"},
    {"NinetySectorsFit", [](const std::string& d) { MakeChainImage(d, 89); }, nullptr},
    {"GarbageFlagsAndNoSignature", MakeGarbageFlagsDisk, nullptr},
    {"BlankDiskWithoutAnyPartition", [](const std::string& d) { MakeImage(d, 8, ""); }, nullptr},
};

class BrokenDisk : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDisk, EndsInTheListOrInAFatalBox) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  std::string disk = dir.File("disk.img");
  c.make(disk);
  uint64_t before = FileHash(disk);
  SetupResult r = RunSetup(ListAndOut(), {disk}, {"--no-mouse", "--geometry", "255/63"}, 20);
  ASSERT_FALSE(r.timedOut) << r.Describe();
  EXPECT_EQ(FileHash(disk), before);
  if (c.fatalText != nullptr) {
    EXPECT_EQ(r.status, 1) << r.Describe();
    EXPECT_EQ(r.out, "Fatal exit!\n");
    const ScreenSnapshot* s = r.Find("fatal?");
    ASSERT_NE(s, nullptr) << r.Describe();
    EXPECT_EQ(BoxLine(*s, 0), " FATAL ERROR:");
    std::string text = BoxLine(*s, 1);
    for (int line = 2; line < 4 && !BoxLine(*s, line).empty(); ++line) text += "\n" + BoxLine(*s, line);
    EXPECT_EQ(text, c.fatalText);
    EXPECT_EQ(MessageLine(*s, 0), "Reading partition table(s): failed");
  } else {
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.out, NormalEnd());
    ASSERT_NE(r.Find("list"), nullptr) << r.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, BrokenDisk, testing::ValuesIn(BrokenCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BrokenDiskRows, GarbageFlagsShowAsActive) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  MakeGarbageFlagsDisk(disk);
  SetupResult r = RunSetup(ListAndOut(), {disk}, {"--no-mouse", "--geometry", "255/63"}, 20);
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* list = r.Find("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListRow(*list, 0), EntryRow(0, 0, "83", "yes", "yes", "Linux (extfs or ext2fs)", 0));
  EXPECT_EQ(ListRow(*list, 1), EntryRow(1, 0, "12", "yes", "yes", "unknown", 0));
  EXPECT_EQ(ListRow(*list, 3), EntryRow(3, 0, "00", "no", "yes", "unused", 0));
}

TEST(BrokenDiskRows, NinetySectorsAreAllListed) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  MakeChainImage(disk, 89);
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Key("End").Snap("end").Key("Esc Esc").Text("y");
  SetupResult r = RunSetup(s, {disk}, {"--no-mouse", "--geometry", "255/63"}, 20);
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(MessageLine(*r.Find("main"), 1), "Found 360 partition table entries.");
  // 451 rows; End shows rows 441 to 449, down to the last sector's blank separator.
  const ScreenSnapshot* end = r.Find("end");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(ListRow(*end, 0), EntryRow(353, 0, "05", "no", "no", "Extended partition", 0));
  EXPECT_EQ(ListRow(*end, 3), " \u2195");
  EXPECT_EQ(ListRow(*end, 4), EntryRow(356, 0, "83", "yes", "no", "Linux (extfs or ext2fs)", 0));
  EXPECT_EQ(ListRow(*end, 7), EntryRow(359, 0, "00", "no", "no", "unused", 0));
  EXPECT_EQ(ListRow(*end, 8), "");
}

// Random partition sectors: IDs often 05h, CHS values mostly inside a small
// disk, so chains branch, loop, leave the disk and run long.
TEST(BrokenDiskRandom, SeededSectorsNeverCrashOrHang) {
  constexpr unsigned Heads = 4, Sectors = 16, Cylinders = 64;  // 2 MiB
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(disk, 2, ""));
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    for (unsigned lba = 0; lba < Heads * Sectors * Cylinders; lba += 1 + pick(40)) {
      std::vector<uint8_t> s(512);
      for (auto& b : s) b = static_cast<uint8_t>(rng());
      for (unsigned slot = 0; slot < 4; ++slot) {
        uint8_t* e = s.data() + 0x1BE + 16 * slot;
        if (pick(10) < 4) e[4] = 0x05;
        else if (pick(3) == 0) e[4] = 0;
        unsigned cyl = pick(Cylinders + 8);
        e[1] = static_cast<uint8_t>(pick(Heads + 1));
        e[2] = static_cast<uint8_t>((pick(Sectors + 1)) | ((cyl >> 2) & 0xC0));
        e[3] = static_cast<uint8_t>(cyl);
      }
      if (pick(4) != 0) s[510] = 0x55, s[511] = 0xAA;
      WriteSector(disk, lba, s);
    }
    uint64_t before = FileHash(disk);
    SetupResult r = RunSetup(ListAndOut(), {disk}, {"--no-mouse", "--geometry", "4/16"}, 20);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(FileHash(disk), before);
    if (r.status == 1) {
      EXPECT_EQ(r.out, "Fatal exit!\n");
      const ScreenSnapshot* s = r.Find("fatal?");
      ASSERT_NE(s, nullptr) << r.Describe();
      EXPECT_EQ(BoxLine(*s, 0), " FATAL ERROR:") << r.Describe();
    } else {
      EXPECT_EQ(r.status, 0) << r.Describe();
      EXPECT_EQ(r.out, NormalEnd());
      EXPECT_NE(r.Find("list"), nullptr);
    }
  }
}

// Every allocation in turn fails: SETUP ends with a clear word, the screen
// given back, or (past the last allocation) runs normally.
TEST(OutOfMemory, EveryAllocationFailureEndsCleanly) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,8M,6,*\n,,5\n,4M,83\n"));
  uint64_t before = FileHash(disk);
  bool ranThrough = false;
  for (unsigned n = 1; n <= 60 && !ranThrough; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    SetupScript s;
    s.Snap("1").Key("Enter").Snap("2").Key("Enter").Snap("3").Key("Esc").Text("y");
    SetupResult r = RunSetup(s, {disk}, {"--no-mouse", "--fail-alloc", std::to_string(n)}, 20);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    if (r.status == 0) {
      EXPECT_EQ(r.out, NormalEnd());
      ranThrough = true;
      continue;
    }
    ASSERT_EQ(r.status, 1) << r.Describe();
    bool boxed = false;
    for (const ScreenSnapshot& snap : r.snapshots)
      boxed = boxed || (BoxLine(snap, 0) == " FATAL ERROR:" && BoxLine(snap, 1) == " Not enough memory!");
    if (boxed) {
      EXPECT_EQ(r.out, "Fatal exit!\n");
    } else {
      // Too early for the box: the words go to standard output.
      EXPECT_EQ(r.out, "FATAL ERROR: Not enough memory!\nFatal exit!\n") << r.Describe();
    }
  }
  EXPECT_TRUE(ranThrough) << "SETUP never got through";
  EXPECT_EQ(FileHash(disk), before);
}

}  // namespace
