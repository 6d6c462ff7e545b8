// The partition sectors of every disk, read once at start-up, and the BIOS
// sector transfers everything else uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"

constexpr unsigned PartitionSectorSize = 516;  // location (4 bytes) + sector
constexpr unsigned MaxSectorCount = 90;
constexpr unsigned MaxDisks = 0x7F;
// Offsets inside a PartitionSector record. A record reached by CHS holds its
// head, cylinder byte and sector byte; one reached by sector number holds
// zeros there (sector byte 0 addresses nothing) and its place is in
// StorePlace.
constexpr unsigned RecDisk = 0, RecHead = 1, RecCylinder = 2, RecSector = 3, RecData = 4;
constexpr unsigned RecTable = RecData + 0x1BE;  // 1C2h: the four entries

extern uint8_t* PartitionStore;  // SectorCount records of 516 bytes, in store order
extern uint16_t SectorCount;
extern uint8_t* EntryList;       // SectorCount blocks of 64 bytes
extern uint8_t MbrCopy[512];     // the first disk's sector 1 as last read or written
extern uint8_t SectorBuffer[512];
extern uint8_t DiskCount;

inline uint8_t* StoreRecord(unsigned index) { return PartitionStore + index * PartitionSectorSize; }

// Where a partition sector was read, and so where it is written back: by
// cylinder, head and sector whenever the entry pointing to it said so
// consistently, else by sector number through the INT 13h extensions.
struct SectorPlace {
  bool bySectorNumber = false;
  BiosChs chs;                 // when reached by CHS
  uint64_t sectorNumber = 0;   // the sector's number on its disk (both ways)
};
const SectorPlace& StorePlace(unsigned index);

// What sector 1 of a disk holds. Only a master boot record and an empty disk
// (all zeros) are ever written; every other kind is listed and left alone.
enum class DiskKind {
  MasterBootRecord,
  Empty,            // all zeros: a new disk, a table of four unused entries
  NoTable,          // no 55 AA, or nothing else recognisable
  FatFileSystem,    // a FAT boot sector with its BPB on the whole disk
  NtfsFileSystem,
  ExfatFileSystem,
  Luks,             // "LUKS" BAh BEh
  Gpt,              // an entry of type EEh: protective or hybrid
};
DiskKind ClassifySectorOne(const uint8_t sector[512]);
DiskKind DiskKindOf(unsigned disk);  // as the scan found it
// Whether SETUP may change the disk's partition sectors (the list edits them,
// a save writes them).
bool DiskWritable(unsigned disk);
// Null when the boot manager may be installed on the first disk, else the
// text of the box that refuses it (nothing has been written).
const char* FirstDiskInstallRefusal();

// INT 13h read / write with up to five attempts: 0 on success, -1 after the fifth failure.
int DiskRead(void* buffer, uint8_t drive, BiosChs at, uint8_t count);
int DiskWrite(const void* buffer, uint8_t drive, BiosChs at, uint8_t count);
// One sector at a place as the scan recorded it: by CHS, or by sector number
// through the extensions.
int DiskReadPlace(void* buffer, uint8_t drive, const SectorPlace& place);
int DiskWritePlace(const void* buffer, uint8_t drive, const SectorPlace& place);

// What the scan did, for the caller to put into the MessagesWindow (each
// text as it is, in order) and, when fatalText is set, to end SETUP with.
struct ScanReport {
  std::vector<std::string> messages;
  const char* fatalText = nullptr;  // " FATAL ERROR:\n ..." or null
};
// Reads every partition sector into the store; on a fatal outcome the store
// is released again. Draws nothing.
ScanReport ScanDisks();
int WriteAllSectors();   // 1 all written, 0 at the first failure
void ApplyEntryList();
// The bytes of a backup of all partition sectors: every record in store
// order; one reached by CHS as its 516 bytes, one reached by sector number
// as 524: disk index with bit 7 set, three zero bytes, the sector number
// (64 bits, little-endian), the 512 bytes of the sector.
std::vector<uint8_t> AllSectorsBackupBytes();
// Frees the store and the EntryList, whichever exists (shutdown and the fatal path).
void ReleaseStore();
