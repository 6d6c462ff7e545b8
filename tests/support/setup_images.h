// What the whole-SETUP tests share: where SETUP's windows lie on the screen,
// hand-made partition sectors, and the scripts that lead through a run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/setup_runner.h"

// ---- the screen ---------------------------------------------------------

std::string TrimRight(std::string s);
// Visible row r of the partition list (inner area of the PartitionsWindow).
std::string ListRow(const ScreenSnapshot& s, int r);
// Screen column of list column c, screen row of visible list row r.
constexpr int ListCol(int c) { return 4 + c; }
constexpr int ListScreenRow(int r) { return 5 + r; }
std::string MessageLine(const ScreenSnapshot& s, int r);   // MessagesWindow
std::string BoxLine(const ScreenSnapshot& s, int r);       // MessageBoxWindow
std::string ConfirmLine(const ScreenSnapshot& s, int r);   // the confirmation box
std::string AboutLine(const ScreenSnapshot& s, int r);     // AboutBox
std::string SysIdLine(const ScreenSnapshot& s);            // the entry row of the SysIdWindow
// A list row as SETUP shows it: number, disk, ID, boot, active, name, size.
std::string EntryRow(int number, int disk, const char* id, const char* boot, const char* active,
                     const char* name, unsigned long megabytes);

// ---- disks --------------------------------------------------------------

struct HandEntry {
  uint8_t flag = 0;
  uint8_t id = 0;
  uint64_t lba = 0;     // where the entry starts: its CHS (255/63) points here
  uint32_t count = 0;   // number of sectors
};
// A partition sector with up to four entries and the 55 AA signature. For a
// sector of an extended chain (at > 0), the LBA fields count as in such a
// sector: a further extended entry from `outer`, the start of the outermost
// extended partition, anything else from the sector itself.
std::vector<uint8_t> PartitionSectorBytes(const std::vector<HandEntry>& entries, uint64_t at = 0,
                                          uint64_t outer = 0);
void WriteSector(const std::string& image, uint64_t lba, const std::vector<uint8_t>& bytes);
// A blank sparse image with a master boot record pointing (slot 0, 05h) to
// a chain of `links` extended sectors, one per track from LBA 63; each holds
// a logical drive and the link to the next. Returns the LBAs in chain order.
std::vector<uint64_t> MakeChainImage(const std::string& image, unsigned links);

// ---- runs ---------------------------------------------------------------

// Hex digits as SETUP prints the checksum of the loader it carries.
std::string LoaderChecksumText();
std::string NormalEnd();  // "Chksum = xxxx\nGoodbye...\n"
