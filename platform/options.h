// The command line of both program entries. The arguments configure the
// stand-in PC (its drives, drive A:, and for tests the script and the
// failures to inject); SETUP itself never sees them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/command_line.h"

// One sector that every transfer covering it fails on, given by cylinder
// (the whole 10-bit number), head and sector under the drive's geometry, or
// by its sector number.
struct DiskFailPoint {
  uint8_t drive = 0x80;
  uint16_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 1;
  bool bySectorNumber = false;
  uint64_t sectorNumber = 0;  // when bySectorNumber: 0 = the first sector of the disk
};

struct PlatformOptions {
  std::vector<std::string> disks;  // drive 80h, 81h, ... in this order
  int heads = 0, sectors = 0;      // --geometry; 0 = take it from the disk
  std::string driveA;              // --drive-a; empty = the current directory
  bool onlyReads = false;          // set by the program: it will not write the disks

  // Scripted entry only.
  std::string script;
  std::string snapshots;
  bool noMouse = false;
  int diskCount = -1;              // -1 = the number of DISKs
  std::vector<std::pair<unsigned, unsigned>> failReads;  // read call ranges, 1-based
  std::vector<DiskFailPoint> failAt;
  long failWritesAfter = -1;       // -1 = never
  unsigned failAlloc = 0;          // 0 = never
  uint8_t startMode = 0x03;
  bool diskStats = false;
  bool noExtensions = false;       // the BIOS answers INT 13h function 41h with carry
};

// The stand-in PC's rows of the command line (its options and the test
// options), taking their values into `options`.
OptionTable PlatformOptionTable(PlatformOptions* options);
// After the whole command line: a DISK is needed (the scripted program may
// do without, with --disk-count).
OptionsResult PlatformOptionsFinish(const PlatformOptions& options, bool scripted,
                                    const char* program);
// The stand-in PC's options alone through the command-line parser;
// `scripted` admits the test options.
OptionsResult ParseOptions(int argc, char** argv, bool scripted, const char* program,
                           PlatformOptions* options);

// "80:0:1:1" (drive in hex, cylinder, head, sector in decimal) or "80:N"
// (drive in hex, sector number N in decimal, 0 for the first sector).
bool ParseFailPoint(const std::string& text, DiskFailPoint* point);

// Sets up the stand-in PC from the options: opens the drives, sets the BIOS
// hard disk count and drive A:. Returns 0, or prints a message (naming
// `program`) on standard error and returns the exit status 2.
int PlatformConfigure(const PlatformOptions& options, const char* program);
