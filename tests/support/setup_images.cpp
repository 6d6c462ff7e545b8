/*
 * Gives tests both sides of a comparison: screen regions cut to trimmed text, and the list row or
 * closing text expected there. It also builds partition sectors byte by byte, so a test can lay
 * out tables and chains of extended partitions entry by entry.
 */
#include "tests/support/setup_images.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "boot/layout.h"

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ListRow(const ScreenSnapshot& s, int r) { return TrimRight(s.Row(ListScreenRow(r), 4, 72)); }
// Rows count from 0 inside the window: r = 2 reads screen row 20, 72 cells from column 4.
std::string MessageLine(const ScreenSnapshot& s, int r) { return TrimRight(s.Row(18 + r, 4, 72)); }
std::string BoxLine(const ScreenSnapshot& s, int r) { return TrimRight(s.Row(9 + r, 21, 40)); }
std::string ConfirmLine(const ScreenSnapshot& s, int r) { return TrimRight(s.Row(11 + r, 25, 30)); }
std::string AboutLine(const ScreenSnapshot& s, int r) { return TrimRight(s.Row(8 + r, 22, 36)); }
std::string SysIdLine(const ScreenSnapshot& s) { return TrimRight(s.Row(10, 10, 60)); }

std::string EntryRow(int number, int disk, const char* id, const char* boot, const char* active,
                     const char* name, unsigned long megabytes) {
  char row[128];
  // With a two-digit ID the row is 71 characters long, which fits the 72 cells ListRow reads.
  std::snprintf(row, sizeof row, "%3d %2d %s  %-3s  %-3s  %-41s%9lu", number, disk, id, boot,
                active, name, megabytes);
  return TrimRight(row);
}

std::vector<uint8_t> PartitionSectorBytes(const std::vector<HandEntry>& entries, uint64_t at,
                                          uint64_t outer) {
  std::vector<uint8_t> s(512, 0);
  for (size_t i = 0; i < entries.size() && i < 4; ++i) {
    const HandEntry& e = entries[i];
    uint8_t* p = s.data() + 0x1BE + 16 * i;
    // The end is the last sector, inclusive; a count of 0 would give lba - 1, so the start is used
    // instead.
    ChsBytes start = LbaToChs(e.lba), end = LbaToChs(e.lba + (e.count ? e.count - 1 : 0));
    p[0] = e.flag;
    p[1] = start.head;
    p[2] = start.sector;
    p[3] = start.cylinder;
    p[4] = e.id;
    p[5] = end.head;
    p[6] = end.sector;
    p[7] = end.cylinder;
    const bool extended = IsExtendedId(e.id);
    // Start fields are relative: in the MBR to sector 0, for a link to the outermost extended
    // partition, for a logical drive to its own table sector. With at = 126 and outer = 63, a
    // drive at 20008 is stored as 19882 and a link to 189 as 126.
    const uint64_t base = at == 0 ? 0 : extended ? outer : at;
    Put32(p + 8, static_cast<uint32_t>(e.lba - base));
    Put32(p + 12, e.count);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

void WriteSector(const std::string& image, uint64_t lba, const std::vector<uint8_t>& bytes) {
  WriteBytes(image, lba * 512, bytes);
}

std::vector<uint64_t> MakeChainImage(const std::string& image, unsigned links) {
  MakeImage(image, 64, "");
  std::vector<uint64_t> chain;
  for (unsigned k = 0; k < links; ++k) chain.push_back(63 * (k + 1));
  WriteSector(image, 0, PartitionSectorBytes({{0, 0x05, chain.empty() ? 0 : chain[0], 63 * 100}}));
  for (unsigned k = 0; k < links; ++k) {
    std::vector<HandEntry> e = {{0, 0x83, 20000 + 8 * k, 8}};
    // The last link gets no 05h entry, which ends the chain: three links sit at 63, 126 and 189.
    if (k + 1 < links) e.push_back({0, 0x05, chain[k + 1], 63});
    WriteSector(image, chain[k], PartitionSectorBytes(e, chain[k], chain[0]));
  }
  return chain;
}

std::string LoaderChecksumText() {
  std::ifstream f(QM_LOADER_BIN, std::ios::binary);
  std::vector<uint8_t> loader((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and also ends here, before the checksum could run
  // past the buffer.
  if (loader.size() < LdSize) return "(no loader image)";
  char text[8];
  std::snprintf(text, sizeof text, "%04x", LoaderChecksum(loader.data()));
  return text;
}

std::string NormalEnd() { return "Chksum = " + LoaderChecksumText() + "\nGoodbye...\n"; }
