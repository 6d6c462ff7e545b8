// The partition sectors of every disk, read once at start-up, and the BIOS
// sector transfers everything else uses.
#pragma once
#include <cstdint>

constexpr unsigned PartitionSectorSize = 516;  // location (4 bytes) + sector
constexpr unsigned MaxSectorCount = 90;
// Offsets inside a PartitionSector record.
constexpr unsigned RecDisk = 0, RecHead = 1, RecCylinder = 2, RecSector = 3, RecData = 4;
constexpr unsigned RecTable = RecData + 0x1BE;  // 1C2h: the four entries

extern uint8_t* PartitionStore;  // SectorCount records of 516 bytes, in store order
extern uint16_t SectorCount;
extern uint8_t* EntryList;       // SectorCount blocks of 64 bytes
extern uint8_t MbrCopy[512];     // the first disk's sector 1 as last read or written
extern uint8_t SectorBuffer[512];
extern uint8_t DiskCount;

inline uint8_t* StoreRecord(unsigned index) { return PartitionStore + index * PartitionSectorSize; }

// INT 13h read / write with up to five attempts: 0 on success, -1 after the fifth failure.
int DiskRead(void* buffer, uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count);
int DiskWrite(const void* buffer, uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
              uint8_t count);

void ScanDisks();        // ends SETUP through FatalExit on failure
// Whether the EntryList changes an entry of disk index `disk` (0 = 80h).
bool EntryListChangesDisk(unsigned disk);
// The first drive (80h ...) that the EntryList changes and that can only be
// read; 0 when every change can be saved.
uint8_t WriteProtectedDriveOfEdits();
// 1 all written, 0 at the first failure; sectors of disks that can only be
// read are left out (they must hold no change).
int WriteAllSectors();
// Whether two PartitionSector records (of the store, or of a file written
// from it) name the same sector of the same disk, reached the same way.
bool SameSectorLocation(const uint8_t* a, const uint8_t* b);
// The index of the store record at the location that `record` names, or -1
// when the scan of this run did not read that sector.
int FindStoreRecord(const uint8_t* record);
// Writes the 512 data bytes of `record` to the sector its location names:
// 0 on success, -1 after the fifth failed attempt.
int WriteRecordSector(const uint8_t* record);
void ApplyEntryList();
// Frees the store and the EntryList, whichever exists (shutdown and the fatal path).
void ReleaseStore();
