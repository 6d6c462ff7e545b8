// Test boot: the disks as they are on disk, booted in QEMU once for each
// entry of the installed boot menu (its digit typed), and said entry by
// entry whether the boot manager handed over to that entry's partition: the
// partition's own boot sector at 0000:7C00, DL its drive, DS:SI at a table
// entry whose start is the partition's. Where the menu is off, damaged or
// not installed, the one boot the BIOS makes is tested instead (sector 1's
// code and the active partition). Nothing is written to any disk. Draws and
// prints nothing: the program shows the lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestBootOutcome {
  int index = -1;                  // the menu entry (its digit); -1 for the plain boot
  std::string name;                // the entry's name (UTF-8)
  std::string target;              // "DISK:N" of the partition it should start, "" none
  uint8_t targetDrive = 0;         // 80h ...
  uint64_t targetStart = 0;
  bool started = false;            // handed over exactly to the target
  std::string reason;              // why not
  bool handedOver = false;         // what the guest was handed, when it was
  uint8_t drive = 0;               // DL
  uint64_t start = 0;              // the start of the table entry at DS:SI
  uint8_t systemId = 0;            // its system ID
  std::string handedTo;            // "81h partition 5 (sector 139264)" or "81h sector 139264"
  std::string message;             // new text of sector 1's code before the hand-over
  std::vector<std::string> screen; // the screen's non-blank lines at the end (UTF-8)
  std::string summary;             // what the partition's code showed first
  std::string serial;              // what came out on the first serial port
  std::string line;                // the one line for people
};

struct TestBootReport {
  std::string trouble;             // QEMU could not be run: nothing was tested
  std::string state;               // "okay", "not installed", ... (as --menu names them)
  bool installed = false, enabled = false;
  unsigned seconds = 3;
  std::vector<TestBootOutcome> entries;  // one per menu entry; empty when the menu is off
  bool plainBoot = false;          // the BIOS's one boot was tested instead
  TestBootOutcome plain;
  std::string stateLine;           // the loader's own state, for people
  bool AllStarted() const;
};

// Why the disks cannot be test-booted (QEMU missing, too many disks), or "".
std::string TestBootRefusal();

// Boots the disks of the scan; `seconds` the partition's code runs. Up to
// `parallel` QEMUs run at once.
TestBootReport TestBoot(unsigned seconds, unsigned parallel);
