// One boot of the disks in QEMU (qemu-system-i386 with its SeaBIOS), watched
// through QEMU's GDB stub: no network, no display, every disk a snapshot, so
// nothing the guest does reaches a disk. The guest stops each time it comes
// to 0000:7C00: the first time the BIOS starts sector 1's code, the second
// time that code hands over to a partition's boot sector. Knows nothing of
// partitions or menus: it reports what it saw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The PC emulator's path on PATH, or "" when neither is installed: the
// 64-bit one where it is (a 64-bit system on the disks gets past its CPU
// check there; 16-bit boot code runs the same on both), else the 32-bit one.
std::string FindQemu();
constexpr const char* QemuPrograms[] = {"qemu-system-x86_64", "qemu-system-i386"};

struct QemuDisk {
  std::string path;
  bool blockDevice = false;
};

struct QemuBootRequest {
  std::string qemu;               // the program's path
  std::vector<QemuDisk> disks;    // drive 80h first; at most four
  // A key typed once sector 1's code runs, into the BIOS's keyboard buffer
  // where INT 16h finds it (scan code * 256 + character); 0 types nothing.
  uint16_t key = 0;
  unsigned seconds = 3;           // how long the partition's code runs
  // Texts whose appearance on the screen means the boot code has stopped
  // without handing over (it waits for a key after its message).
  std::vector<std::string> stopTexts;
};

constexpr unsigned ScreenBytes = 80 * 25 * 2;

struct QemuBootResult {
  std::string trouble;            // QEMU could not be run or watched: what went wrong
  bool biosStarted = false;       // the BIOS came to 0000:7C00
  bool handedOver = false;        // ... and then sector 1's code did
  // The guest's state at the hand-over.
  uint16_t dx = 0, si = 0, ds = 0, cs = 0, ip = 0;
  uint8_t entry[16] = {};         // the 16 bytes at DS:SI
  uint8_t bootSector[512] = {};   // the 512 bytes at 0000:7C00
  // Text screens (80 x 25 cells of character and attribute): as the BIOS
  // started sector 1's code, at the hand-over (or where the boot code
  // stopped), and after the partition's code has run.
  std::vector<uint8_t> firstScreen, handOverScreen, finalScreen;
  bool stoppedWithText = false;   // one of the stop texts showed
  bool halted = false;            // sector 1's code loops where it stands
  bool ended = false;             // the guest shut down or reset while it ran
  std::string serial;             // what came out on the first serial port
};

// Boots once. Waits at most a few seconds of guest time for the hand-over,
// then lets the partition's code run `seconds`. Never writes a disk.
QemuBootResult QemuBoot(const QemuBootRequest& request);
