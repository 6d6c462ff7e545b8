// What the whole-SETUP tests of the boot menu, the installation and the
// backup share: the standard disk, the key sequences of the menu commands,
// and readers for the screen regions and the installed configuration.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "tests/support/setup_runner.h"

// 64 MiB: a primary Linux partition (slot 0) and an extended partition
// (slot 1) with a Linux and a FAT16 logical drive. The store holds three
// sectors; the partition choice offers rows 0 (primary), 1 (extended),
// 4 (first logical), 5 (its link) and 8 (second logical).
constexpr const char* kStandardTable = "label: dos\n,16M,83\n,,5\n,8M,83\n,8M,6\n";

std::string MakeStandardDisk(const TempDir& dir, const std::string& name = "disk.img");

// Key sequences of the menu bar commands (hot letters).
namespace cmd {
inline const char* BootMenu = "'i' 'b'";
inline const char* EditDefault = "'e' 'd'";
inline const char* EditTimeout = "'e' 't'";
inline const char* EditStartId = "'e' 'm'";
inline const char* BackupMbr = "'b' 'm'";
inline const char* BackupAll = "'b' 'a'";
inline const char* Quit = "'q' 'y'";
}  // namespace cmd

// A script that has passed the about box.
SetupScript Started();
// Keys that pick partition choice row `downs` Downs below the first row
// and name the entry.
SetupScript& ChooseAndName(SetupScript& s, int downs, const std::string& name);
// The whole new-menu dialogue: entries as (downs, name), default entry
// index, timeout seconds, start-id line (0 or 1), saved with yes.
SetupScript& NewMenu(SetupScript& s, const std::vector<std::pair<int, std::string>>& entries,
                     int defaultEntry, int seconds, int startId);

// The Messages window's three inner rows, joined by '\n', trailing blanks cut.
std::string MessagesText(const ScreenSnapshot& s);
// The last non-empty line of the Messages window.
std::string LastMessage(const ScreenSnapshot& s);

// The boot menu preview: entry line i (54 cells from screen column 7 of
// row 6 + i) and the countdown line (screen row 17).
constexpr int kPreviewLineCol = 7, kPreviewFirstRow = 6, kPreviewCountdownRow = 17;
std::string PreviewLine(const ScreenSnapshot& s, int i);

// The installed configuration as it is on the disk.
struct DiskConfig {
  std::vector<uint8_t> boot;    // sector 1
  std::vector<uint8_t> loader;  // sectors 2-5
  unsigned LastEntry() const { return loader[LdLastEntry]; }
  unsigned DefaultEntry() const { return loader[LdDefaultEntry]; }
  unsigned ModifyStartId() const { return loader[LdModifyStartId]; }
  unsigned TimeoutTicks() const { return Get16(&loader[LdTimeoutTicks]); }
  const uint8_t* Entry(unsigned i) const { return &loader[EntryOffset(i)]; }
  std::string Name(unsigned i) const;  // line bytes 1-50, trailing blanks cut
  uint8_t Marker(unsigned i) const { return Entry(i)[BmeLine + BmlMarker]; }
  uint8_t Digit(unsigned i) const { return Entry(i)[BmeLine + BmlDigit]; }
  bool Installed() const { return std::string(boot.begin() + 2, boot.begin() + 6) == "QMRK"; }
};
DiskConfig ReadConfig(const std::string& disk);

// A fresh copy of `disk` in `dir` for one case of a table: case0.img, case1.img, ...
std::string CopyForCase(const TempDir& dir, const std::string& disk);

// A disk image's sectors 0-5 (what an install may change).
std::vector<uint8_t> Track0(const std::string& disk);
