// The BIOS hard disks: each DISK of the command line (an image file or a
// block device) is one drive, 80h for the first. BiosDisk (bios.h) reads and
// writes them by cylinder, head and sector with each drive's geometry, and
// the INT 13h extensions by sector number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/options.h"

struct DiskInfo {
  std::string path;
  bool blockDevice = false;
  bool readOnly = false;     // cannot be written (opened for reading only, or the
                             // kernel says so): every write fails
  uint64_t size = 0;         // bytes
  unsigned heads = 255, sectors = 63;
  enum GeometrySource { FromDefault, FromTable, FromKernel, FromOption } geometrySource = FromDefault;
};

// What the program will do with the drives. One that only reads them (a
// listing) opens them for reading only and may read a disk the system has
// in use, as partitioning tools list a mounted disk; one that may write
// refuses such a disk.
enum DiskUse { DisksForWriting, DisksForReading };

// Opens every path as the next drive, locked against a second SETUP.
// heads/sectors > 0 override every drive's geometry. On any problem returns
// false with a message for standard error (naming the path) and leaves no
// drive open.
bool DisksOpen(const std::vector<std::string>& paths, unsigned heads, unsigned sectors,
               std::string* error, DiskUse use = DisksForWriting);
void DisksClose();
unsigned DiskCountOpen();
const DiskInfo* DiskAt(unsigned index);  // null beyond the last drive
// The open descriptor of a drive, for reading what it holds; -1 beyond the
// last drive. It stays the drive's: the caller never closes it.
int DiskDescriptor(unsigned index);

// The geometry a partition sector's table implies: heads and sectors per
// track from the end CHS of its used entries, when every used entry agrees
// with them; false when the table does not tell (no signature, no entry, or
// values that do not fit).
bool GeometryFromTable(const uint8_t sector[512], uint64_t diskSectors, unsigned* heads,
                       unsigned* sectors);

// Which sectors were written, for a program that reports them; and, for a
// run that only shows what it would write, writes held back: each then
// succeeds without reaching its disk, and later reads see it. Setting a
// mode starts a new log.
enum DiskWriteMode {
  DiskWritesPass,    // written, not logged
  DiskWritesLogged,  // written and logged
  DiskWritesHeld,    // logged, never written
};
void DisksSetWriteMode(DiskWriteMode mode);
struct WrittenSector {
  uint8_t drive = 0x80;
  uint64_t sectorNumber = 0;             // 0 for the first sector of the disk
  unsigned cylinder = 0, head = 0, sector = 1;  // the same under the drive's geometry
  uint8_t before[512];                   // what the disk held before the first write
  uint8_t after[512];                    // what the last write put (or would put) there
};
// Every sector written since the mode was set, in the order of the first
// write to each.
std::vector<WrittenSector> DisksWrittenSectors();

// A BIOS of before 1998 has no INT 13h extensions: function 41h answers
// with carry and 42h, 43h, 48h fail. On by default.
void DisksSetExtensions(bool present);

// Failure injection for tests. Read calls and write calls are counted from
// the start (function 02h/42h and 03h/43h calls, failed ones included).
void DisksFailReads(unsigned first, unsigned last);  // read calls first..last (1-based)
void DisksFailAt(const DiskFailPoint& point);        // every transfer covering it
void DisksFailWritesAfter(long k);                   // write calls after the k-th; -1 never
void DisksClearFailures();
uint64_t DiskReadCalls();
uint64_t DiskWriteCalls();
