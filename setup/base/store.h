// The partition sectors of every disk, read once at start-up, and the BIOS
// sector transfers everything else uses.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/disk_contents.h"
#include "setup/base/disk_kinds.h"
#include "setup/base/report.h"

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
// The start of the outermost extended partition whose chain the scan
// followed to reach the record (0 for a master boot record): the sector
// number a further link in that sector counts from.
uint64_t StoreChainStart(unsigned index);
// The position of record `index` in its disk's extended chain as the boot
// loader walks it by sector number: from the master boot record's first
// extended entry (position 0, the sector at the start of the extended
// partition) through the first link of each sector. -1 for a master boot
// record and for a sector off that path (behind a second extended entry or
// a second link), which the loader cannot find.
int ChainPosition(unsigned index);

// Whether 512 bytes end in the boot signature 55 AA.
bool HasBootSignature(const uint8_t* sector);

// Where SETUP installs the loader: sectors 2 to 5 of cylinder 0, head 0.
constexpr BiosChs LoaderInstallChs{LoaderInstallHead, LoaderInstallSector, LoaderInstallCylinder};

// INT 13h read / write with up to five attempts: 0 on success, -1 after the fifth failure.
int DiskRead(void* buffer, uint8_t drive, BiosChs at, uint8_t count);
int DiskWrite(const void* buffer, uint8_t drive, BiosChs at, uint8_t count);
// One sector at a place as the scan recorded it: by CHS, or by sector number
// through the extensions.
int DiskReadPlace(void* buffer, uint8_t drive, const SectorPlace& place);
int DiskWritePlace(const void* buffer, uint8_t drive, const SectorPlace& place);

// Reads every partition sector into the store and says in `report` what it
// found. Draws nothing: none when SETUP can go on, else the fatal note to
// end it with, naming the disk that failed (the store is released again).
std::optional<Note> ScanDisks(Report& report);
// Whether the EntryList changes an entry of disk index `disk` (0 = 80h).
bool EntryListChangesDisk(unsigned disk);
// The first drive (80h ...) that the EntryList changes and that can only be
// read; 0 when every change can be saved.
uint8_t WriteProtectedDriveOfEdits();
// 1 all written, 0 at the first failure; each sector goes back where it was
// read. Sectors of disks that can only be read (they must hold no change)
// and of disks without a table SETUP changes are left out.
int WriteAllSectors();

// One record of a backup of all partition sectors (AllSectorsBackupBytes).
struct BackupRecord {
  uint8_t disk = 0;
  SectorPlace place;  // sectorNumber only when bySectorNumber
  const uint8_t* data = nullptr;  // the 512 bytes
};
constexpr unsigned NumberedRecordSize = 524;  // a record of a sector reached by number
enum class BackupParse { Records, BadLength, TooMany };
// Splits a backup file into its records; TooMany beyond MaxSectorCount.
BackupParse ParseAllSectorsBackup(const uint8_t* bytes, size_t length,
                                  std::vector<BackupRecord>* records);
// Whether two places name the same sector reached the same way.
bool SamePlace(const SectorPlace& a, const SectorPlace& b);
// The index of the store record of that sector of disk index `disk`, or -1
// when the scan of this run did not read it.
int FindStoreRecord(uint8_t disk, const SectorPlace& place);
// Writes the record's 512 bytes to the sector it names: 0 on success, -1
// after the fifth failed attempt.
int WriteRecordSector(const BackupRecord& record);
void ApplyEntryList();
// The bytes of a backup of all partition sectors: every record of the disks
// SETUP may change, in store order; one reached by CHS as its 516 bytes, one
// reached by sector number as 524: disk index with bit 7 set, three zero
// bytes, the sector number (64 bits, little-endian), the 512 bytes.
// `records`, when given, takes how many records the bytes hold.
std::vector<uint8_t> AllSectorsBackupBytes(unsigned* records = nullptr);
// Frees the store and the EntryList, whichever exists (shutdown and the fatal path).
void ReleaseStore();
