// Broken partition sectors and memory that runs out: a broken chain ends
// with a message and leaves the rest usable; random sectors and memory that
// runs out end in the list or in a clear fatal box, within a time limit,
// and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The bytes in which two equally long files differ, as offsets.
std::vector<uint64_t> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint64_t> at;
  const size_t n = std::min(a.size(), b.size());
  for (size_t block = 0; block < n; block += 4096) {
    const size_t end = std::min(n, block + 4096);
    if (std::memcmp(a.data() + block, b.data() + block, end - block) == 0) continue;
    for (size_t i = block; i < end; ++i)
      if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

struct BrokenCase {
  const char* name;
  void (*make)(const std::string& image);
  const char* note;  // the Messages line below the count of entries; null: none
  unsigned sectors;  // partition sectors of both disks in the store
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// The second disk of every case: a master boot record and one extended sector.
constexpr const char* SoundDisk = "label: dos\n,,5\n,4M,83\n";

const BrokenCase BrokenCases[] = {
    {"ExtendedSectorLinksToItself",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}, {0, 0x05, 63, 63}}, 63, 63));
     },
     "Disk 80h, entry 5: chain leads back to a sector already read.", 4},
    {"ChainLeadsBackToTheMasterBootRecord",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x83, 63, 100}, {0, 0x05, 0, 1}}));
     },
     "Disk 80h, entry 1: chain leads back to a sector already read.", 3},
    {"LongLoopThroughThreeSectors",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x05, 126, 63}}, 63, 63));
       WriteSector(d, 126, PartitionSectorBytes({{0, 0x05, 189, 63}}, 126, 63));
       WriteSector(d, 189, PartitionSectorBytes({{0, 0x83, 300, 10}, {0, 0x05, 63, 63}}, 189, 63));
     },
     "Disk 80h, entry 13: chain leads back to a sector already read.", 6},
    {"TwoEntriesShareOneExtendedSector",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}, {0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}}, 63, 63));
     },
     "Disk 80h, entry 1: second link to a sector already read.", 4},
    {"ChainLeavesTheDisk",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63 * 255 * 200, 63}, {0, 0x83, 63, 100}}));
     },
     "Disk 80h, entry 0: link outside the disk, chain not followed.", 3},
    {"LinkFurtherDownLeavesTheDisk",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}, {0, 0x85, 63 * 255 * 200, 63}}, 63, 63));
     },
     "Disk 80h, entry 5: link outside the disk, chain not followed.", 4},
    // An extended partition one sector longer than the disk (8 MiB, 16384
    // sectors): its chain starts inside and is read, the entry named.
    {"ExtendedRunsPastTheEnd",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 16384 - 63 + 1}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}}, 63, 63));
     },
     "Disk 80h, entry 0: runs past the end of the disk; its chain is read.", 4},
    // Not a chain, but the same kind of damage: listed, named, not followed.
    {"PartitionBeyondTheEnd",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x83, 63 * 255 * 200, 63}, {0, 0x83, 63, 100}}));
     },
     "Disk 80h, entry 0: beyond the end of the disk.", 3},
    {"NinetyOneSectors", [](const std::string& d) { MakeChainImage(d, 90); },
     "Disk 80h, entry 357: more than 90 partition sectors, chain ends.", 90},
    {"NinetySectorsFit", [](const std::string& d) { MakeChainImage(d, 87); }, nullptr, 90},
    // A link to a sector of other data (here bytes a FAT leaves in unused
    // space): no partition sector, so neither listed nor written back.
    {"LinkToDataWithout55AA",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 300, 100}, {0, 0x05, 126, 63}}, 63, 63));
       WriteSector(d, 126, std::vector<uint8_t>(512, 0xF6));
     },
     "Disk 80h, entry 5: no partition sector there, chain not followed.", 4},
    // A sector of zeros is an empty one, as on a new disk: four unused entries.
    {"LinkToZeros",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 300, 100}, {0, 0x05, 126, 63}}, 63, 63));
     },
     nullptr, 5},
    // A CHS that addresses nothing (sector 0, as tools that only write LBAs
    // leave it): the LBA says where the sector is.
    {"SectorZeroInTheChs",
     [](const std::string& d) {
       MakeImage(d, 8, "");
       std::vector<uint8_t> mbr = PartitionSectorBytes({{0, 0x05, 63, 63}});
       mbr[0x1BE + 2] = 0;
       WriteSector(d, 0, mbr);
       WriteSector(d, 63, PartitionSectorBytes({{0, 0x83, 126, 100}}, 63, 63));
     },
     nullptr, 4},
};

class BrokenDisk : public testing::TestWithParam<BrokenCase> {};

// The chain ends where it breaks, with one line that names the disk and why;
// everything before the break and the other disk stay usable: the last entry
// of the list is edited and saved, and exactly its one byte changes.
TEST_P(BrokenDisk, ChainEndsWithAMessageAndTheRestIsUsable) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  c.make(d0);
  ASSERT_TRUE(MakeImage(d1, 8, SoundDisk));
  const std::vector<uint8_t> before0 = FileBytes(d0), before1 = FileBytes(d1);
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es").Key("End Left").Text("82").Key("Enter Esc");
  s.Snap("question").Text("y").Snap("saved").Text("qy");
  SetupResult r = RunSetup(s, {d0, d1}, {"--no-mouse", "--geometry", "255/63", "--disk-stats"}, 20);
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  const ScreenSnapshot* main = r.Find("main");
  ASSERT_NE(main, nullptr);
  // The Messages window shows its last three lines.
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(MessageLine(*main, i));
  std::string found = "Found " + std::to_string(4 * c.sectors) + " partition table entries.";
  if (c.note == nullptr) {
    EXPECT_EQ(lines, (std::vector<std::string>{"Reading partition table(s): okay.", found, ""}));
  } else {
    EXPECT_NE(std::find(lines.begin(), lines.end(), found), lines.end()) << main->Text();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.note), lines.end()) << main->Text();
  }
  EXPECT_EQ(ConfirmLine(*r.Find("question"), 0), "        Save changes?");
  // Every sector read is written once, back where it was read.
  EXPECT_NE(r.err.find("writes " + std::to_string(c.sectors) + "\n"), std::string::npos) << r.err;
  std::vector<uint64_t> changed0 = Differences(before0, FileBytes(d0));
  std::vector<uint64_t> changed1 = Differences(before1, FileBytes(d1));
  ASSERT_EQ(changed0.size() + changed1.size(), 1u) << r.Describe();
  const bool onFirst = !changed0.empty();
  const uint64_t at = onFirst ? changed0[0] : changed1[0];
  EXPECT_TRUE(at % 512 >= 0x1BE && (at % 512 - 0x1BE) % 16 == 4) << "a system ID, at " << at;
  // The second disk is left out only when the store is full before it.
  const bool full = c.note != nullptr && std::string(c.note).find("more than 90") != std::string::npos;
  EXPECT_EQ(onFirst, full) << "the last entry is on the second disk when it was read";
}

INSTANTIATE_TEST_SUITE_P(Disks, BrokenDisk, testing::ValuesIn(BrokenCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Boot flags other than 00h and 80h in an extended sector: listed as they are.
TEST(BrokenDiskRows, GarbageFlagsShowAsActive) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  MakeImage(disk, 8, "");
  WriteSector(disk, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
  WriteSector(disk, 63,
              PartitionSectorBytes({{0x37, 0x83, 126, 100}, {0xFF, 0x12, 300, 100}, {0x01, 0, 0, 0}},
                                   63, 63));
  SetupResult r = RunSetup(ListAndOut(), {disk}, {"--no-mouse", "--geometry", "255/63"}, 20);
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* list = r.Find("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListRow(*list, 5), EntryRow(4, 0, "83", "yes", "yes", "Linux (extfs or ext2fs)", 0));
  EXPECT_EQ(ListRow(*list, 6), EntryRow(5, 0, "12", "yes", "yes", "Vendor recovery partition", 0));
  EXPECT_EQ(ListRow(*list, 7), EntryRow(6, 0, "00", "no", "yes", "unused", 0));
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
  EXPECT_EQ(MessageLine(*r.Find("main"), 2), "");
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
      EXPECT_EQ(r.Ending(), "Fatal exit!\n");
      const ScreenSnapshot* s = r.Find("fatal?");
      ASSERT_NE(s, nullptr) << r.Describe();
      EXPECT_EQ(BoxLine(*s, 0), " FATAL ERROR:") << r.Describe();
    } else {
      EXPECT_EQ(r.status, 0) << r.Describe();
      EXPECT_EQ(r.Ending(), NormalEnd());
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
      EXPECT_EQ(r.Ending(), NormalEnd());
      ranThrough = true;
      continue;
    }
    ASSERT_EQ(r.status, 1) << r.Describe();
    bool boxed = false;
    for (const ScreenSnapshot& snap : r.snapshots)
      boxed = boxed || (BoxLine(snap, 0) == " FATAL ERROR:" && BoxLine(snap, 1) == " Not enough memory!");
    if (boxed) {
      EXPECT_EQ(r.Ending(), "Fatal exit!\n");
    } else {
      // Too early for the box: the words go to standard output.
      EXPECT_EQ(r.Ending(), "FATAL ERROR: Not enough memory!\nFatal exit!\n") << r.Describe();
    }
  }
  EXPECT_TRUE(ranThrough) << "SETUP never got through";
  EXPECT_EQ(FileHash(disk), before);
}

}  // namespace

// The command line names the disk the scan failed on from the scan's own
// word, whichever disk it is and wherever on it the read failed (the first
// sector or a link of a chain), as the screen names nothing but the fault.
TEST(FatalScan, TheCommandLineNamesTheFailingDisk) {
  TempDir dir;
  const std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(d0, 8, SoundDisk));
  ASSERT_TRUE(MakeImage(d1, 8, ""));
  WriteSector(d1, 0, PartitionSectorBytes({{0, 0x05, 63, 4000}}));
  WriteSector(d1, 63, PartitionSectorBytes({{0, 0x83, 126, 100}}, 63, 63));
  const struct {
    const char* failAt;
    std::string disk;
  } cases[] = {{"80:0", d0}, {"81:0", d1}, {"81:63", d1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    for (const char* mode : {"--list", "--check"}) {
      const ProcessResult r = RunProcess(
          {ScriptedSetupPath(), "--fail-at", c.failAt, "--geometry", "255/63", mode, d0, d1}, "", 30);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err, "quillmark-setup-scripted: " + c.disk + ": Cannot read partition table(s)!\n");
    }
  }
}

// A restore writes the records of both disks in the file's order; where one
// fails, the command line names the disk whose sector failed.
TEST(FatalWrite, RestoreNamesTheDiskOfTheFailedRecord) {
  TempDir dir;
  const std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img"), backup = dir.File("all.bak");
  ASSERT_TRUE(MakeImage(d0, 8, SoundDisk));
  ASSERT_TRUE(MakeImage(d1, 8, SoundDisk));
  const ProcessResult made = RunProcess(
      {ScriptedSetupPath(), "--geometry", "255/63", "--backup-all", backup, d0, d1}, "", 30);
  ASSERT_EQ(made.status, 0) << made.err;
  // Two partition sectors a disk: the first two writes go to 80h, the next two to 81h.
  const struct {
    const char* writesBefore;
    std::string disk;
  } cases[] = {{"0", d0}, {"1", d0}, {"2", d1}, {"3", d1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writesBefore);
    const ProcessResult r =
        RunProcess({ScriptedSetupPath(), "--fail-writes-after", c.writesBefore, "--geometry",
                    "255/63", "--restore", backup, d0, d1},
                   "", 30);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "quillmark-setup-scripted: " + c.disk +
                         ": a write failed: the sectors listed above were written, no others\n");
  }
}
