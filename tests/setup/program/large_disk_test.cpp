// Disks of today on sparse images made by sfdisk: 20 GiB and 2 TiB, chains
// of type 05h and 0Fh that start below and beyond cylinder 1023, where
// sfdisk can only write 1023/254/63 into the CHS fields. The list shows what
// sfdisk says, entry for entry; no sector is read or written where a CHS
// that disagrees with its LBA points.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>

#include "boot/layout.h"
#include "setup/partitions/system_types.h"
#include "tests/support/setup_images.h"

namespace {

constexpr uint64_t GiB = 1024;  // in MiB, for MakeImage
// The sector that 1023/254/63 names under 255/63: where a literal reading
// of a saturated CHS lands.
constexpr uint64_t SaturatedLba = (1023ull * 255 + 254) * 63 + 62;

// The data of a sparse image: its data extents (offset -> bytes); holes read
// as zeros. Small, however large the image.
using Extents = std::map<uint64_t, std::vector<uint8_t>>;

Extents DataOf(const std::string& path) {
  Extents data;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  off_t end = ::lseek(fd, 0, SEEK_END), at = 0, total = 0;
  while (at < end) {
    off_t from = ::lseek(fd, at, SEEK_DATA);
    if (from < 0) break;
    off_t to = ::lseek(fd, from, SEEK_HOLE);
    total += to - from;
    if (total > (64 << 20)) {
      ADD_FAILURE() << path << ": the file system does not report holes";
      break;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
    if (::pread(fd, bytes.data(), bytes.size(), from) != static_cast<ssize_t>(bytes.size())) break;
    data[static_cast<uint64_t>(from)] = std::move(bytes);
    at = to;
  }
  ::close(fd);
  return data;
}

uint8_t ByteAt(const Extents& data, uint64_t offset) {
  auto it = data.upper_bound(offset);
  if (it == data.begin()) return 0;
  --it;
  return offset - it->first < it->second.size() ? it->second[offset - it->first] : 0;
}

// Every offset where the two states of an image differ.
std::vector<uint64_t> Changed(const Extents& before, const Extents& after) {
  std::vector<uint64_t> at;
  for (const Extents* side : {&before, &after})
    for (const auto& [from, bytes] : *side)
      for (uint64_t o = from; o < from + bytes.size(); ++o)
        if (ByteAt(before, o) != ByteAt(after, o) && (at.empty() || at.back() < o)) at.push_back(o);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// Random bytes ending in 55 AA whose table is full of 05h entries: where a
// CHS read literally lands, a scan that looked would list and follow it.
void PlantAtSaturatedChs(const std::string& image) {
  std::mt19937 rng(7);
  std::vector<uint8_t> junk(512);
  for (auto& b : junk) b = static_cast<uint8_t>(rng());
  for (unsigned slot = 0; slot < 4; ++slot) junk[0x1BE + 16 * slot + 4] = 0x05;
  junk[510] = 0x55;
  junk[511] = 0xAA;
  WriteSector(image, SaturatedLba, junk);
}

// A system ID as the list's field shows it: two digits, upper case.
std::string Hex2(const std::string& sfdiskType) {
  std::string hex = sfdiskType.size() == 1 ? "0" + sfdiskType : sfdiskType;
  for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return hex;
}

// The rows the list must show for the disks, entry number -> text; link
// entries of extended sectors (which sfdisk does not dump) map to the start
// of their row only: number, disk, an extended ID.
std::map<int, std::string> ExpectedRows(const std::vector<std::string>& disks) {
  std::map<int, std::string> rows;
  int record = 0;
  for (size_t d = 0; d < disks.size(); ++d) {
    std::map<int, SfdiskPartition> byNumber;
    for (const SfdiskPartition& p : SfdiskDump(disks[d]))
      byNumber[std::stoi(p.node.substr(disks[d].size()))] = p;
    auto row = [&](int number, const SfdiskPartition* p) {
      if (p == nullptr) {
        rows[number] = EntryRow(number, static_cast<int>(d), "00", "no", "no", "unused", 0);
        return;
      }
      const uint8_t id = static_cast<uint8_t>(std::stoul(p->type, nullptr, 16));
      const SystemType* t = SystemTypeTable[id];
      rows[number] = EntryRow(number, static_cast<int>(d), Hex2(p->type).c_str(),
                              t->Bootable ? "yes" : "no", p->bootable ? "yes" : "no", t->Name,
                              static_cast<unsigned long>(p->size >> 11));
    };
    for (int slot = 0; slot < 4; ++slot)
      row(4 * record + slot, byNumber.count(slot + 1) ? &byNumber[slot + 1] : nullptr);
    ++record;
    for (int n = 5; byNumber.count(n); ++n, ++record) {
      row(4 * record, &byNumber[n]);
      char link[32];
      std::snprintf(link, sizeof link, "%3d %2d 05", 4 * record + 1, static_cast<int>(d));
      if (byNumber.count(n + 1)) rows[4 * record + 1] = link;
      else row(4 * record + 1, nullptr);
      row(4 * record + 2, nullptr);
      row(4 * record + 3, nullptr);
    }
  }
  return rows;
}

// Every entry row the list showed while the cursor went down through it.
std::map<int, std::string> ShownRows(const SetupResult& r) {
  std::map<int, std::string> rows;
  static const std::regex entry(R"(^ *(\d+) +\d+ [0-9A-F]{2} .*)");
  for (const ScreenSnapshot& s : r.snapshots) {
    if (s.label.rfind("row", 0) != 0) continue;
    for (int i = 0; i < 11; ++i) {
      std::string text = ListRow(s, i);
      std::smatch m;
      if (std::regex_match(text, m, entry)) rows[std::stoi(m[1])] = text;
    }
  }
  return rows;
}

// Into the list, down through every row, and out without a change.
SetupScript WalkTheList(unsigned downs) {
  SetupScript s;
  s.Key("Enter").Snap("main").Text("es");
  for (unsigned i = 0; i < downs; ++i) s.Snap("row" + std::to_string(i)).Key("Down");
  s.Snap("row-end").Key("Esc").Snap("left").Text("qy");
  return s;
}

void ExpectRowsAsSfdiskSays(const SetupResult& r, const std::vector<std::string>& disks) {
  std::map<int, std::string> shown = ShownRows(r), expected = ExpectedRows(disks);
  for (const auto& [number, text] : expected) {
    SCOPED_TRACE("entry " + std::to_string(number));
    ASSERT_TRUE(shown.count(number)) << r.Describe();
    EXPECT_EQ(shown[number].substr(0, text.size()), text);
    if (text.size() == 9) {  // a link: shown as an extended partition
      EXPECT_EQ(shown[number].substr(21, 18), "Extended partition");
    }
  }
  EXPECT_EQ(shown.size(), expected.size()) << "the list shows entries sfdisk does not know";
}

struct LargeCase {
  const char* name;
  uint64_t sizeMiB;
  const char* table;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

const LargeCase LargeCases[] = {
    // Extended partitions from 1 GiB: logical drives below, across and
    // beyond the boundary.
    {"Chain05From1GiBOn20GiB", 20 * GiB, "label: dos\n,1G,6,*\n,,5\n,2G,83\n,6G,83\n,3G,82\n,,83\n"},
    {"Chain0FFrom1GiBOn20GiB", 20 * GiB, "label: dos\n,1G,c,*\n,,f\n,2G,7\n,6G,83\n,3G,82\n,,83\n"},
    // The measured case: a FAT16 primary, the extended partition at 10 GiB.
    {"Chain05From10GiBOn20GiB", 20 * GiB, "label: dos\n,10G,6,*\n,,5\n,4G,83\n,,8e\n"},
    {"Chain0FFrom100GiBOn2TiB", 2048 * GiB,
     "label: dos\n,4G,c,*\n,96G,7\n,,f\n,500G,83\n,1T,8e\n,,83\n"},
    {"Chain05From4GiBOn2TiB", 2048 * GiB, "label: dos\n,4G,83,*\n,,5\n,2G,83\n,100G,83\n,,7\n"},
};

class LargeDisk : public testing::TestWithParam<LargeCase> {};

// With a second, small disk behind it: the list equals sfdisk's dump, the
// planted sector is neither read nor written, and a run without a change
// leaves every byte.
TEST_P(LargeDisk, ListedAsSfdiskDumpsIt) {
  const LargeCase& c = GetParam();
  TempDir dir;
  std::string d0 = dir.File("large.img"), d1 = dir.File("small.img");
  ASSERT_TRUE(MakeImage(d0, c.sizeMiB, c.table));
  ASSERT_TRUE(MakeImage(d1, 64, "label: dos\n,8M,83\n,,5\n,4M,83\n,4M,82\n"));
  PlantAtSaturatedChs(d0);
  const Extents before0 = DataOf(d0);
  const uint64_t before1 = FileHash(d1);
  SetupResult r = RunSetup(WalkTheList(30), {d0, d1}, {"--no-mouse"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  const ScreenSnapshot* main = r.Find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(MessageLine(*main, 0), "Reading partition table(s): okay.");
  EXPECT_EQ(MessageLine(*main, 2), "") << "no disk or chain to report";
  ExpectRowsAsSfdiskSays(r, {d0, d1});
  EXPECT_TRUE(Changed(before0, DataOf(d0)).empty());
  EXPECT_EQ(FileHash(d1), before1);

  // Reading the planted sector at all fails the scan: it is never touched.
  r = RunSetup(WalkTheList(0), {d0, d1},
               {"--no-mouse", "--fail-at", "80:" + std::to_string(SaturatedLba)});
  ASSERT_EQ(r.status, 0) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Sfdisk, LargeDisk, testing::ValuesIn(LargeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The last logical drive lies at 18 GiB: a confirmed change of its ID
// changes that one byte of its extended sector; an unconfirmed one nothing.
TEST(LargeDiskSave, EditBeyondEightGiBChangesOneByte) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "saved" : "not saved");
    TempDir dir;
    std::string disk = dir.File("large.img");
    ASSERT_TRUE(MakeImage(disk, 20 * GiB, "label: dos\n,1G,6,*\n,,f\n,2G,83\n,12G,83\n,,83\n"));
    PlantAtSaturatedChs(disk);
    const Extents before = DataOf(disk);
    std::vector<SfdiskPartition> dumpBefore = SfdiskDump(disk);
    ASSERT_EQ(dumpBefore.size(), 5u);
    ASSERT_GT(dumpBefore[4].start, SaturatedLba);
    SetupScript s;
    s.Key("Enter").Text("es").Key("End Left").Text("82").Key("Enter Esc").Snap("question");
    s.Text(confirm ? "y" : "n").Snap("after").Text("qy");
    SetupResult r = RunSetup(s, {disk}, {"--no-mouse", "--disk-stats"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(ConfirmLine(*r.Find("question"), 0), "        Save changes?");
    std::vector<uint64_t> changed = Changed(before, DataOf(disk));
    std::vector<SfdiskPartition> dumpAfter = SfdiskDump(disk);
    ASSERT_EQ(dumpAfter.size(), 5u);
    if (!confirm) {
      EXPECT_TRUE(changed.empty());
      EXPECT_EQ(dumpAfter[4].type, "83");
      continue;
    }
    EXPECT_EQ(MessageLine(*r.Find("after"), 2), "Writing partition table(s): okay.");
    // Master boot record and three extended sectors, each written once.
    EXPECT_NE(r.err.find("writes 4\n"), std::string::npos) << r.err;
    ASSERT_EQ(changed.size(), 1u);
    // The ID byte of the first entry of the sector in front of the drive.
    EXPECT_EQ(changed[0], (dumpBefore[4].start - 2048) * 512 + 0x1BE + 4);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(dumpAfter[i].start, dumpBefore[i].start);
      EXPECT_EQ(dumpAfter[i].size, dumpBefore[i].size);
      EXPECT_EQ(dumpAfter[i].type, i == 4 ? "82" : dumpBefore[i].type);
    }
  }
}

// A BIOS without the extensions: the chain is followed while its CHS values
// hold, and where they cannot (beyond cylinder 1023) it ends with one line;
// a save writes only what was read.
TEST(LargeDiskNoExtensions, ChainEndsAtTheBoundaryWithAMessage) {
  struct Case {
    const char* name;
    const char* table;
    unsigned sectors;  // read and listed
    const char* note;
  } cases[] = {
      {"extended partition beyond", "label: dos\n,10G,6,*\n,,5\n,4G,83\n,,8e\n", 1,
       "Disk 80h, entry 1: the logical drives behind it cannot be reached."},
      {"link beyond", "label: dos\n,1G,6,*\n,,5\n,2G,83\n,6G,83\n,3G,82\n,,83\n", 3,
       "Disk 80h, entry 9: the logical drives behind it cannot be reached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = dir.File("large.img");
    ASSERT_TRUE(MakeImage(disk, 20 * GiB, c.table));
    PlantAtSaturatedChs(disk);
    const Extents before = DataOf(disk);
    SetupScript s;
    s.Key("Enter").Snap("main").Text("es").Key("Tab").Text("n").Key("Enter Esc").Text("y");
    s.Snap("saved").Text("qy");
    SetupResult r = RunSetup(s, {disk}, {"--no-mouse", "--no-extensions", "--disk-stats"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* main = r.Find("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(MessageLine(*main, 1),
              "Found " + std::to_string(4 * c.sectors) + " partition table entries.");
    EXPECT_EQ(MessageLine(*main, 2), c.note);
    // The first entry's active flag cleared and saved: that one byte, and
    // each sector read written back once.
    EXPECT_EQ(MessageLine(*r.Find("saved"), 2), "Writing partition table(s): okay.");
    EXPECT_EQ(Changed(before, DataOf(disk)), std::vector<uint64_t>{0x1BE});
    EXPECT_NE(r.err.find("writes " + std::to_string(c.sectors) + "\n"), std::string::npos) << r.err;
  }
}

// The store's record of a sector reached by sector number: a backup of all
// partition sectors names it by that number, and Restore writes it there.
TEST(LargeDiskBackup, SectorsBeyondTheBoundaryAreNamedByNumber) {
  TempDir dir;
  std::string disk = dir.File("large.img");
  ASSERT_TRUE(MakeImage(disk, 20 * GiB, "label: dos\n,1G,6,*\n,,5\n,9G,83\n,2G,83\n"));
  SetupScript s;
  s.Key("Enter").Text("ba").Key("Enter").Text("qy");
  SetupResult r = RunSetup(s, {disk}, {"--no-mouse", "--drive-a", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.Describe();
  std::vector<uint8_t> file = FileBytes(dir.File("PART_SEC.ALL"));
  std::vector<SfdiskPartition> dump = SfdiskDump(disk);
  ASSERT_EQ(dump.size(), 4u);
  const uint64_t second = dump[3].start - 2048;  // the extended sector beyond 8 GiB
  ASSERT_GT(second, SaturatedLba);
  // Master boot record and first extended sector by CHS (516 bytes each),
  // the second by number (524 bytes).
  ASSERT_EQ(file.size(), 516u + 516u + 524u);
  ChsBytes first = LbaToChs(dump[1].start);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 516, file.begin() + 520),
            (std::vector<uint8_t>{0, first.head, first.cylinder, first.sector}));
  const uint8_t* rec = file.data() + 1032;
  EXPECT_EQ(rec[0], 0x80);
  EXPECT_EQ(std::vector<uint8_t>(rec + 1, rec + 4), std::vector<uint8_t>(3, 0));
  EXPECT_EQ(Get32(rec + 4) | static_cast<uint64_t>(Get32(rec + 8)) << 32, second);
  EXPECT_EQ(std::vector<uint8_t>(rec + 12, rec + 524), ReadSector(disk, second));

  // The disk changed behind SETUP's back (a new type for the drive beyond
  // 8 GiB); Restore puts every sector back where the backup says.
  const Extents backedUp = DataOf(disk);
  ASSERT_EQ(RunProcess({"sfdisk", "-q", "--part-type", disk, "6", "82"}).status, 0);
  ASSERT_EQ(Changed(backedUp, DataOf(disk)).size(), 1u);
  s = SetupScript();
  s.Key("Enter").Text("br");
  for (int i = 0; i < 16; ++i) s.Key("Backspace");
  s.Text("A:\\PART_SEC.ALL").Key("Enter").Snap("ask").Text("y").Key("Enter");
  r = RunSetup(s, {disk}, {"--no-mouse", "--drive-a", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("ask"), nullptr);
  EXPECT_NE(r.Find("ask")->Text().find("Write 3 partition sector(s)?"), std::string::npos)
      << r.Find("ask")->Text();
  EXPECT_TRUE(Changed(backedUp, DataOf(disk)).empty());
}

}  // namespace
