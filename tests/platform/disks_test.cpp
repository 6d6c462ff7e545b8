// The BIOS drives on real sfdisk images: CHS addressing against sfdisk's
// LBAs, geometry, every failed call, injected failures and the lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/disks.h"
#include "tests/support/setup_runner.h"

namespace {

std::vector<uint8_t> Tag(const std::string& text) {
  std::vector<uint8_t> bytes(512, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

bool Read(uint8_t drive, uint8_t head, uint8_t cylByte, uint8_t secByte, uint8_t* buf,
          uint8_t count = 1) {
  return !BiosDisk(BiosDiskReadSectors, count, BiosChs{head, secByte, cylByte}, drive, buf);
}

class Disks : public ::testing::Test {
 protected:
  void TearDown() override {
    DisksClose();
    DisksClearFailures();
    DisksSetExtensions(true);
  }
  TempDir dir;
};

// Follows the partition tables by their own CHS bytes, as SETUP does, and
// finds on every partition's first sector the tag written at sfdisk's LBA.
TEST_F(Disks, ChsOfEveryPartitionReadsTheSectorAtSfdisksLba) {
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 200, "label: dos\n,20M,83\n,20M,6\n,,5\n,30M,83\n,30M,7\n,,83\n"));
  std::vector<SfdiskPartition> parts = SfdiskDump(img);
  ASSERT_EQ(parts.size(), 6u);
  std::vector<uint64_t> starts = PartitionStarts(img);
  ASSERT_EQ(starts.size(), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(starts[i], parts[i].start);
  // The runner's FAT formatting lands inside its partition.
  ASSERT_TRUE(FormatFat(img, parts[1].start, parts[1].size));
  std::vector<uint8_t> boot = ReadSector(img, parts[1].start);
  EXPECT_EQ(boot[510], 0x55);
  EXPECT_EQ(std::string(boot.begin() + 3, boot.begin() + 8), "mkfs.");
  EXPECT_EQ(ReadSector(img, parts[1].start - 1), std::vector<uint8_t>(512, 0));
  for (const SfdiskPartition& p : parts) {
    if (p.type == "5") continue;
    ASSERT_TRUE(WriteBytes(img, p.start * 512, Tag("tag " + p.node)));
  }

  std::string error;
  ASSERT_TRUE(DisksOpen({img}, 0, 0, &error)) << error;
  ASSERT_EQ(DiskAt(0)->heads, 255u);
  ASSERT_EQ(DiskAt(0)->sectors, 63u);

  std::vector<std::string> found;
  uint8_t sector[512];
  ASSERT_TRUE(Read(0x80, 0, 0, 1, sector));
  std::vector<uint8_t> mbr(sector, sector + 512);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = &mbr[0x1BE + 16 * i];
    if (e[4] == 0) continue;
    if (e[4] != 0x05) {
      ASSERT_TRUE(Read(0x80, e[1], e[3], e[2], sector));
      found.emplace_back(reinterpret_cast<char*>(sector));
      continue;
    }
    // The chain of extended sectors: slot 0 the logical drive (relative to
    // this sector), slot 1 the link to the next one.
    uint8_t head = e[1], cyl = e[3], sec = e[2];
    for (int guard = 0; guard < 8; ++guard) {
      uint8_t ebr[512];
      ASSERT_TRUE(Read(0x80, head, cyl, sec, ebr));
      const uint8_t* logical = &ebr[0x1BE];
      ASSERT_TRUE(Read(0x80, logical[1], logical[3], logical[2], sector));
      found.emplace_back(reinterpret_cast<char*>(sector));
      const uint8_t* link = &ebr[0x1CE];
      if (link[4] != 0x05) break;
      head = link[1];
      cyl = link[3];
      sec = link[2];
    }
  }
  std::vector<std::string> expected;
  for (const SfdiskPartition& p : parts)
    if (p.type != "5") expected.push_back("tag " + p.node);
  EXPECT_EQ(found, expected);

  // And LBA-derived CHS agrees too, for a multi-sector transfer.
  ChsBytes c = LbaToChs(parts[4].start - 1);
  uint8_t two[1024];
  ASSERT_TRUE(Read(0x80, c.head, c.cylinder, c.sector, two, 2));
  EXPECT_STREQ(reinterpret_cast<char*>(two + 512), ("tag " + parts[4].node).c_str());
}

TEST_F(Disks, WriteLandsAtTheLbaAndIsReadBack) {
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 16, ""));
  std::string error;
  ASSERT_TRUE(DisksOpen({img}, 0, 0, &error)) << error;
  std::vector<uint8_t> data = Tag("written at c1 h2 s3");
  ChsBytes c = LbaToChs((1 * 255 + 2) * 63 + 2);
  ASSERT_EQ(c.cylinder, 1);
  uint64_t writes = DiskWriteCalls();
  ASSERT_FALSE(BiosDisk(BiosDiskWriteSectors, 1, BiosChs{2, 3, 1}, 0x80, data.data()));
  EXPECT_EQ(ReadSector(img, (1 * 255 + 2) * 63 + 2), data);
  EXPECT_EQ(DiskWriteCalls(), writes + 1);
}

struct GeometryCase {
  const char* name;
  unsigned heads, sectors;  // the geometry the table is made for; 0 = none
  bool signature;
  unsigned expectHeads, expectSectors;  // 0 = the table does not tell
};

// A table whose entries end on cylinder boundaries of the given geometry.
std::vector<uint8_t> TableFor(unsigned heads, unsigned sectors, bool signature) {
  std::vector<uint8_t> mbr(512, 0);
  if (signature) {
    mbr[0x1FE] = 0x55;
    mbr[0x1FF] = 0xAA;
  }
  if (heads == 0) return mbr;
  uint64_t start = sectors, end = uint64_t{heads} * sectors * 40 - 1;
  uint8_t* e = &mbr[0x1BE];
  ChsBytes s = LbaToChs(start, heads, sectors), t = LbaToChs(end, heads, sectors);
  e[1] = s.head, e[2] = s.sector, e[3] = s.cylinder, e[4] = 0x06;
  e[5] = t.head, e[6] = t.sector, e[7] = t.cylinder;
  uint32_t lba = static_cast<uint32_t>(start), size = static_cast<uint32_t>(end - start + 1);
  for (int i = 0; i < 4; ++i) {
    e[8 + i] = static_cast<uint8_t>(lba >> (8 * i));
    e[12 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return mbr;
}

TEST_F(Disks, GeometryComesFromTheTableElseDefaultElseOption) {
  const GeometryCase cases[] = {
      {"16/63 table", 16, 63, true, 16, 63},
      {"64/32 table", 64, 32, true, 64, 32},
      {"255/63 table", 255, 63, true, 255, 63},
      {"no signature", 16, 63, false, 0, 0},
      {"no entries", 0, 0, true, 0, 0},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> mbr = TableFor(c.heads, c.sectors, c.signature);
    unsigned h = 0, s = 0;
    bool told = GeometryFromTable(mbr.data(), 1 << 20, &h, &s);
    EXPECT_EQ(told, c.expectHeads != 0);
    if (told) {
      EXPECT_EQ(h, c.expectHeads);
      EXPECT_EQ(s, c.expectSectors);
    }
    // The drive uses it; without one 255/63.
    std::string img = dir.File("geo.img");
    ASSERT_TRUE(MakeImage(img, 64, ""));
    ASSERT_TRUE(WriteBytes(img, 0, mbr));
    std::string error;
    ASSERT_TRUE(DisksOpen({img}, 0, 0, &error)) << error;
    EXPECT_EQ(DiskAt(0)->heads, told ? c.expectHeads : 255u);
    EXPECT_EQ(DiskAt(0)->sectors, told ? c.expectSectors : 63u);
    DisksClose();
  }
  // An end CHS that does not fit its LBA is not believed.
  std::vector<uint8_t> mbr = TableFor(16, 63, true);
  mbr[0x1BE + 7] ^= 0x01;  // end cylinder off by one
  unsigned h = 0, s = 0;
  EXPECT_FALSE(GeometryFromTable(mbr.data(), 1 << 20, &h, &s));

  // sfdisk's table of an 8 GiB disk whose first partition was deleted:
  // 1 GiB and more into the disk, ending mid-cylinder. The extended entry's
  // end (457/5/60) suggests 6 heads of 60 sectors, under which every entry
  // lies beyond cylinder 1023; the stored cylinders (65 to 457) are not
  // what a table made for it would hold, so only 255/63 is believed.
  std::vector<uint8_t> late(512, 0);
  late[0x1FE] = 0x55;
  late[0x1FF] = 0xAA;
  const uint8_t entries[48] = {
      0x00, 0x65, 0x25, 0x41, 0x83, 0xef, 0x2c, 0xc3, 0x00, 0x08, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00,
      0x00, 0xef, 0x2d, 0xc3, 0x82, 0x35, 0x70, 0x05, 0x00, 0x08, 0x30, 0x00, 0x00, 0x00, 0x10, 0x00,
      0x00, 0x35, 0x71, 0x05, 0x05, 0x05, 0x7c, 0xc9, 0x00, 0x08, 0x40, 0x00, 0x00, 0x00, 0x30, 0x00};
  std::copy(entries, entries + 48, late.begin() + 0x1CE);
  ASSERT_TRUE(GeometryFromTable(late.data(), 16u << 20, &h, &s));
  EXPECT_EQ(h, 255u);
  EXPECT_EQ(s, 63u);

  // The option overrides the table, and addressing follows it: head 1 of
  // cylinder 0 is LBA 63 with 16/63 and also 32 heads, LBA 32 with 64/32.
  std::string img = dir.File("opt.img");
  ASSERT_TRUE(MakeImage(img, 64, ""));
  ASSERT_TRUE(WriteBytes(img, 0, TableFor(64, 32, true)));
  ASSERT_TRUE(WriteBytes(img, 32 * 512, Tag("lba 32")));
  ASSERT_TRUE(WriteBytes(img, 63 * 512, Tag("lba 63")));
  std::string error;
  uint8_t sector[512];
  ASSERT_TRUE(DisksOpen({img}, 0, 0, &error)) << error;
  EXPECT_EQ(DiskAt(0)->geometrySource, DiskInfo::FromTable);
  ASSERT_TRUE(Read(0x80, 1, 0, 1, sector));
  EXPECT_STREQ(reinterpret_cast<char*>(sector), "lba 32");
  ASSERT_TRUE(DisksOpen({img}, 16, 63, &error)) << error;
  EXPECT_EQ(DiskAt(0)->geometrySource, DiskInfo::FromOption);
  ASSERT_TRUE(Read(0x80, 1, 0, 1, sector));
  EXPECT_STREQ(reinterpret_cast<char*>(sector), "lba 63");
}

struct FailCase {
  const char* name;
  uint8_t function, count, ch, cl, dh, dl;
  bool carry;
};

TEST_F(Disks, EveryOutOfRangeCallFailsAndTheBoundariesSucceed) {
  // 16 heads x 32 sectors = 256 KiB cylinders; 1 MiB is cylinders 0-3.
  std::string a = dir.File("a.img"), b = dir.File("b.img");
  ASSERT_TRUE(MakeImage(a, 1, ""));
  ASSERT_TRUE(MakeImage(b, 1, ""));
  std::string error;
  ASSERT_TRUE(DisksOpen({a, b}, 16, 32, &error)) << error;
  const FailCase cases[] = {
      {"first sector", 2, 1, 0, 1, 0, 0x80, false},
      {"second drive", 2, 1, 0, 1, 0, 0x81, false},
      {"no such drive", 2, 1, 0, 1, 0, 0x82, true},
      {"floppy drive", 2, 1, 0, 1, 0, 0x00, true},
      {"sector 0", 2, 1, 0, 0, 0, 0x80, true},
      {"last sector of a track", 2, 1, 0, 32, 0, 0x80, false},
      {"sector above the track", 2, 1, 0, 33, 0, 0x80, true},
      {"last head", 2, 1, 0, 1, 15, 0x80, false},
      {"head beyond", 2, 1, 0, 1, 16, 0x80, true},
      {"last cylinder", 2, 1, 3, 1, 0, 0x80, false},
      {"cylinder beyond", 2, 1, 4, 1, 0, 0x80, true},
      {"cylinder bits 8-9", 2, 1, 0, 0x41, 0, 0x80, true},
      {"last sector of the disk", 2, 1, 3, 32, 15, 0x80, false},
      {"transfer past the end", 2, 2, 3, 32, 15, 0x80, true},
      {"count 0", 2, 0, 0, 1, 0, 0x80, true},
      {"write past the end", 3, 2, 3, 32, 15, 0x80, true},
      {"reset", 0, 0, 0, 0, 0, 0x80, false},
      {"reset of no drive", 0, 0, 0, 0, 0, 0x85, true},
      {"unknown function", 0x08, 1, 0, 1, 0, 0x80, true},
  };
  uint8_t buf[2 * 512] = {};
  uint64_t before = FileHash(a);
  for (const FailCase& c : cases) {
    EXPECT_EQ(BiosDisk(c.function, c.count, BiosChs{c.dh, c.cl, c.ch}, c.dl, buf), c.carry) << c.name;
  }
  EXPECT_EQ(FileHash(a), before);  // the failed writes left nothing
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1 << 20);  // and never made the image grow
}

// The medium itself failing: an image cut short by another program after it
// was opened (the read finds its end), and a write the kernel refuses (a
// file size limit stands in for a full or failing medium).
TEST_F(Disks, IoErrorsAreFailedCalls) {
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 2, ""));
  std::string error;
  ASSERT_TRUE(DisksOpen({img}, 16, 32, &error)) << error;
  uint8_t buf[512] = {};
  // Cylinder 6 of 16 x 32 sectors starts at 1.5 MiB.
  EXPECT_FALSE(BiosDisk(BiosDiskReadSectors, 1, BiosChs{0, 1, 6}, 0x80, buf));
  ASSERT_EQ(::truncate(img.c_str(), 1 << 20), 0);
  EXPECT_TRUE(BiosDisk(BiosDiskReadSectors, 1, BiosChs{0, 1, 6}, 0x80, buf));
  EXPECT_FALSE(BiosDisk(BiosDiskReadSectors, 1, BiosChs{0, 1, 0}, 0x80, buf));

  ASSERT_EQ(::truncate(img.c_str(), 2 << 20), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1 << 20;
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::memset(buf, 0xA5, sizeof buf);
  bool beyond = BiosDisk(BiosDiskWriteSectors, 1, BiosChs{0, 1, 6}, 0x80, buf);
  bool within = BiosDisk(BiosDiskWriteSectors, 1, BiosChs{0, 2, 0}, 0x80, buf);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(beyond);
  EXPECT_FALSE(within);
  EXPECT_EQ(ReadSector(img, 6 * 16 * 32), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(ReadSector(img, 1), std::vector<uint8_t>(512, 0xA5));
}

TEST_F(Disks, InjectedFailuresHitExactlyTheirCalls) {
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 16, ""));
  std::string error;
  ASSERT_TRUE(DisksOpen({img}, 0, 0, &error)) << error;
  uint8_t buf[4 * 512] = {};

  unsigned base = static_cast<unsigned>(DiskReadCalls());  // counted from the start
  DisksFailReads(base + 2, base + 3);
  std::vector<bool> carries;
  for (int i = 0; i < 5; ++i) carries.push_back(BiosDisk(2, 1, BiosChs{0, 1, 0}, 0x80, buf));
  EXPECT_EQ(carries, (std::vector<bool>{false, true, true, false, false}));
  DisksClearFailures();

  DiskFailPoint p;
  ASSERT_TRUE(ParseFailPoint("80:0:1:1", &p));
  DisksFailAt(p);
  EXPECT_TRUE(BiosDisk(2, 1, BiosChs{1, 1, 0}, 0x80, buf));    // the sector itself
  EXPECT_TRUE(BiosDisk(3, 1, BiosChs{1, 1, 0}, 0x80, buf));    // written too
  EXPECT_TRUE(BiosDisk(2, 4, BiosChs{0, 62, 0}, 0x80, buf));   // a transfer across it
  EXPECT_FALSE(BiosDisk(2, 1, BiosChs{0, 63, 0}, 0x80, buf));  // the sector before
  EXPECT_FALSE(BiosDisk(2, 1, BiosChs{1, 2, 0}, 0x80, buf));   // and after
  DisksClearFailures();

  DisksFailWritesAfter(static_cast<long>(DiskWriteCalls()) + 2);  // counted from the start
  carries.clear();
  for (int i = 0; i < 4; ++i) carries.push_back(BiosDisk(3, 1, BiosChs{0, 5, 0}, 0x80, buf));
  EXPECT_EQ(carries, (std::vector<bool>{false, false, true, true}));
  EXPECT_FALSE(BiosDisk(2, 1, BiosChs{0, 5, 0}, 0x80, buf));  // reads go on
}

TEST_F(Disks, AnOpenImageIsLockedAndNamingItTwiceIsRefused) {
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  std::string error;
  ASSERT_TRUE(DisksOpen({img}, 0, 0, &error)) << error;
  int fd = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  DisksClose();
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // closing gives it back
  ::close(fd);

  ASSERT_EQ(::symlink(img.c_str(), dir.File("alias.img").c_str()), 0);
  EXPECT_FALSE(DisksOpen({img, dir.File("alias.img")}, 0, 0, &error));
  EXPECT_NE(error.find("named twice"), std::string::npos) << error;
  EXPECT_EQ(DiskCountOpen(), 0u);
}

// Opened for reading, a disk is shared with other readers and never
// claimed; opened for writing it is the run's own.
TEST_F(Disks, ReadersShareADiskAWriterHasItAlone) {
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  int fd = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string error;
  ASSERT_TRUE(DisksOpen({img}, 0, 0, &error, DisksForReading)) << error;
  EXPECT_TRUE(DiskAt(0)->readOnly);
  EXPECT_TRUE(BiosDiskWriteProtected(0x80));
  EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);  // another reader
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);  // no writer
  ::flock(fd, LOCK_UN);
  DisksClose();
  ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);  // a reader holds it
  EXPECT_FALSE(DisksOpen({img}, 0, 0, &error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  ::close(fd);
}

// A block device the kernel keeps read-only (losetup -r; blockdev --setro
// later) is write-protected for the BIOS: from the start, and from the
// moment it is set while the drive is open. Root could open it for writing.
TEST_F(Disks, TheKernelsReadOnlyFlagWriteProtectsTheDrive) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  std::string img = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(img, 1, ""));
  std::string error;
  {
    LoopDevice readOnly(img, false, 0, true);
    if (readOnly.path.empty()) GTEST_SKIP() << "no loop device";
    ASSERT_TRUE(DisksOpen({readOnly.path}, 0, 0, &error)) << error;
    EXPECT_TRUE(DiskAt(0)->readOnly);
    EXPECT_TRUE(BiosDiskWriteProtected(0x80));
    DisksClose();
  }
  LoopDevice loop(img);
  ASSERT_FALSE(loop.path.empty());
  ASSERT_TRUE(DisksOpen({loop.path}, 0, 0, &error)) << error;
  EXPECT_FALSE(BiosDiskWriteProtected(0x80));
  ASSERT_EQ(RunProcess({"blockdev", "--setro", loop.path}, "", 10).status, 0);
  EXPECT_TRUE(BiosDiskWriteProtected(0x80));
  uint8_t sector[512] = {};
  EXPECT_TRUE(BiosDisk(BiosDiskWriteSectors, 1, BiosChs{0, 1, 0}, 0x80, sector));  // carry
  DisksClose();
  RunProcess({"blockdev", "--setrw", loop.path}, "", 10);
}

// Not even one sector: no disk, refused at the start, naming the file.
TEST_F(Disks, AFileShorterThanOneSectorIsNoDisk) {
  std::string good = dir.File("good.img"), tiny = dir.File("tiny.img");
  ASSERT_TRUE(MakeImage(good, 1, ""));
  for (size_t size : {size_t{0}, size_t{100}, size_t{511}}) {
    SCOPED_TRACE(size);
    std::ofstream(tiny, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    for (DiskUse use : {DisksForWriting, DisksForReading}) {
      std::string error;
      EXPECT_FALSE(DisksOpen({good, tiny}, 0, 0, &error, use));
      EXPECT_EQ(error, "'" + tiny + "' holds " + std::to_string(size) +
                           " bytes, less than one sector of 512: not a disk image");
      EXPECT_EQ(DiskCountOpen(), 0u);
    }
  }
  ASSERT_EQ(::truncate(tiny.c_str(), 512), 0);
  std::string error;
  EXPECT_TRUE(DisksOpen({good, tiny}, 0, 0, &error)) << error;
}

}  // namespace

namespace {

bool ExtendedCall(uint8_t function, uint8_t drive, uint64_t first, uint16_t count, void* buf,
                  uint8_t size = 0x10) {
  BiosDiskAddressPacket p;
  p.size = size;
  p.count = count;
  p.buffer = buf;
  p.firstSector = first;
  return BiosDiskExtended(function, drive, &p);
}

// The extensions by sector number: the installation check, reads and writes
// at any sector of a disk far beyond cylinder 1023, total sectors, and the
// same failures as the CHS functions; without them every one fails.
TEST_F(Disks, ExtensionsReachEverySectorByNumber) {
  // The transfers share the CHS functions' checks of the medium (read-only
  // drives, I/O errors): these are the checks of the packet.
  std::string big = dir.File("big.img");
  ASSERT_TRUE(MakeImage(big, 20 << 10, ""));  // 20 GiB
  std::string error;
  ASSERT_TRUE(DisksOpen({big}, 0, 0, &error)) << error;
  const uint64_t total = (20ull << 30) / 512, far = total - 7;
  ASSERT_TRUE(WriteBytes(big, far * 512, Tag("far beyond cylinder 1023")));

  uint16_t bx = 0x55AA, cx = 0;
  EXPECT_FALSE(BiosDiskExtensionsCheck(0x80, &bx, &cx));
  EXPECT_EQ(bx, 0xAA55);
  EXPECT_EQ(cx & 1, 1);
  bx = 0x1234;
  EXPECT_TRUE(BiosDiskExtensionsCheck(0x80, &bx, &cx)) << "BX must be 55AAh";
  bx = 0x55AA;
  EXPECT_TRUE(BiosDiskExtensionsCheck(0x81, &bx, &cx)) << "no such drive";
  uint64_t sectors = 0;
  EXPECT_FALSE(BiosDiskTotalSectors(0x80, &sectors));
  EXPECT_EQ(sectors, total);
  BiosDriveGeometry g;
  EXPECT_FALSE(BiosDiskGeometry(0x80, &g));
  EXPECT_EQ(g.cylinders, 1024u) << "CHS ends at cylinder 1023";
  EXPECT_EQ(g.heads, 255u);
  EXPECT_EQ(g.sectors, 63u);

  uint8_t buf[2 * 512] = {};
  EXPECT_FALSE(ExtendedCall(BiosDiskExtendedRead, 0x80, far, 1, buf));
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "far beyond cylinder 1023");
  std::vector<uint8_t> data = Tag("written by number");
  const uint64_t writes = DiskWriteCalls();
  EXPECT_FALSE(ExtendedCall(BiosDiskExtendedWrite, 0x80, far + 1, 1, data.data()));
  EXPECT_EQ(ReadSector(big, far + 1), data);
  EXPECT_EQ(DiskWriteCalls(), writes + 1);

  struct Case {
    const char* name;
    uint8_t function, drive;
    uint64_t first;
    uint16_t count;
    uint8_t size;
    bool carry;
  } cases[] = {
      {"last sector", BiosDiskExtendedRead, 0x80, total - 1, 1, 0x10, false},
      {"past the end", BiosDiskExtendedRead, 0x80, total, 1, 0x10, true},
      {"across the end", BiosDiskExtendedRead, 0x80, total - 1, 2, 0x10, true},
      {"write past the end", BiosDiskExtendedWrite, 0x80, total, 1, 0x10, true},
      {"count 0", BiosDiskExtendedRead, 0x80, 0, 0, 0x10, true},
      {"short packet", BiosDiskExtendedRead, 0x80, 0, 1, 0x08, true},
      {"no such drive", BiosDiskExtendedRead, 0x81, 0, 1, 0x10, true},
      {"not a transfer", BiosDiskCheckExtensions, 0x80, 0, 1, 0x10, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtendedCall(c.function, c.drive, c.first, c.count, buf, c.size), c.carry) << c.name;

  // A sector given by number fails every transfer covering it, either way.
  DiskFailPoint p;
  ASSERT_TRUE(ParseFailPoint("80:" + std::to_string(far), &p));
  DisksFailAt(p);
  EXPECT_TRUE(ExtendedCall(BiosDiskExtendedRead, 0x80, far, 1, buf));
  EXPECT_FALSE(ExtendedCall(BiosDiskExtendedRead, 0x80, far + 1, 1, buf));
  ASSERT_TRUE(ParseFailPoint("80:63", &p));
  DisksFailAt(p);
  EXPECT_FALSE(Read(0x80, 1, 0, 1, buf)) << "sector 63 is head 1 of cylinder 0";
  EXPECT_FALSE(ParseFailPoint("80:-1", &p));
  EXPECT_FALSE(ParseFailPoint("80:", &p));
  DisksClearFailures();

  // A BIOS without them.
  DisksSetExtensions(false);
  bx = 0x55AA;
  EXPECT_TRUE(BiosDiskExtensionsCheck(0x80, &bx, &cx));
  EXPECT_TRUE(BiosDiskTotalSectors(0x80, &sectors));
  EXPECT_TRUE(ExtendedCall(BiosDiskExtendedRead, 0x80, 0, 1, buf));
  EXPECT_TRUE(Read(0x80, 0, 0, 1, buf)) << "CHS stays";
}

}  // namespace
