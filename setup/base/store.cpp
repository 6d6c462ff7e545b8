// The partition sector store: every master boot record and every sector of
// every extended chain, read at start-up, and the BIOS sector transfers.
#include "setup/base/store.h"

#include <cstring>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/memory.h"
#include "setup/base/windows.h"

uint8_t* PartitionStore = nullptr;
uint16_t SectorCount = 0;
uint8_t* EntryList = nullptr;
uint8_t MbrCopy[512];
uint8_t SectorBuffer[512];
uint8_t DiskCount = 0;

namespace {

constexpr int DiskAttempts = 5;
constexpr uint8_t ExtendedId = 0x05;

// How a pass over the partition sectors ended.
enum ScanResult { ScanOkay, ScanReadFailed, ScanLoops, ScanTooMany, ScanChanged };

// Every sector the counting pass has reached, so that a chain leading back to
// one of them ends the walk instead of running on, and no sector is stored
// twice (two copies written back would each undo the other's edits); its size
// is the limit of the store.
struct Location {
  uint8_t disk, head, cylinder, sector;
};
Location visited[MaxSectorCount];
unsigned visitedCount = 0;

ScanResult Visit(uint8_t disk, uint8_t head, uint8_t cylinder, uint8_t sector) {
  for (unsigned i = 0; i < visitedCount; ++i) {
    const Location& l = visited[i];
    if (l.disk == disk && l.head == head && l.cylinder == cylinder && l.sector == sector) {
      return ScanLoops;
    }
  }
  if (visitedCount == MaxSectorCount) return ScanTooMany;
  visited[visitedCount++] = {disk, head, cylinder, sector};
  return ScanOkay;
}

int DiskTransfer(uint8_t function, void* buffer, uint8_t drive, uint8_t head, uint8_t cylinder,
                 uint8_t sector, uint8_t count) {
  // No reset between attempts: a drive that needs one fails again anyway.
  for (int attempt = 0; attempt < DiskAttempts; ++attempt) {
    if (!BiosDisk(function, count, cylinder, sector, head, drive, buffer)) return 0;
  }
  return -1;
}

// The sector an extended entry points to, into SectorBuffer.
int ReadEntrySector(uint8_t drive, const uint8_t* entry) {
  return DiskRead(SectorBuffer, drive, entry[PeStartHead], entry[PeStartCylinder],
                  entry[PeStartSector], 1);
}

// Counting pass, with the sector just read in SectorBuffer.
ScanResult CountChain(uint8_t drive) {
  uint8_t entries[64];
  std::memcpy(entries, SectorBuffer + 0x1BE, sizeof entries);  // deeper reads reuse the buffer
  for (unsigned slot = 0; slot < 4; ++slot) {
    const uint8_t* e = entries + slot * PeSize;
    if (e[PeSystemId] != ExtendedId) continue;
    ScanResult r = Visit(static_cast<uint8_t>(drive - 0x80), e[PeStartHead], e[PeStartCylinder],
                         e[PeStartSector]);
    if (r != ScanOkay) return r;
    ++SectorCount;
    if (ReadEntrySector(drive, e) != 0) return ScanReadFailed;
    r = CountChain(drive);
    if (r != ScanOkay) return r;
  }
  return ScanOkay;
}

unsigned storedCount = 0;  // records appended by the storing pass

// Storing pass, with the sector at (head, cylinder, sector) in SectorBuffer.
ScanResult ReadChain(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector) {
  // The disk gave more sectors than it did a moment ago: the store is full.
  if (storedCount == SectorCount) return ScanChanged;
  uint8_t* record = StoreRecord(storedCount++);
  record[RecDisk] = static_cast<uint8_t>(drive - 0x80);
  record[RecHead] = head;
  record[RecCylinder] = cylinder;
  record[RecSector] = sector;
  std::memcpy(record + RecData, SectorBuffer, 512);
  for (unsigned slot = 0; slot < 4; ++slot) {
    // Always this call's own record, also after deeper calls appended theirs.
    const uint8_t* e = record + RecTable + slot * PeSize;
    if (e[PeSystemId] != ExtendedId) continue;
    if (ReadEntrySector(drive, e) != 0) return ScanReadFailed;
    ScanResult r = ReadChain(drive, e[PeStartHead], e[PeStartCylinder], e[PeStartSector]);
    if (r != ScanOkay) return r;
  }
  return ScanOkay;
}

[[noreturn]] void ScanFailed(ScanResult r) {
  WinPrintf(MessagesWindow, "failed");
  switch (r) {
    case ScanLoops:
      FatalExit(" FATAL ERROR:\n Partition table chain leads back\n to a sector already read!");
    case ScanTooMany: FatalExit(" FATAL ERROR:\n More than 90 partition sectors!");
    case ScanChanged: FatalExit(" FATAL ERROR:\n Partition tables changed while\n reading!");
    default: FatalExit(" FATAL ERROR:\n Cannot read partition table(s)!");
  }
}

}  // namespace

int DiskRead(void* buffer, uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
             uint8_t count) {
  return DiskTransfer(BiosDiskReadSectors, buffer, drive, head, cylinder, sector, count);
}

int DiskWrite(const void* buffer, uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
              uint8_t count) {
  // The BIOS takes ES:BX for both directions; a write only reads the buffer.
  return DiskTransfer(BiosDiskWriteSectors, const_cast<void*>(buffer), drive, head, cylinder,
                      sector, count);
}

void ScanDisks() {
  WinPrintf(MessagesWindow, "Reading partition table(s): ");
  SectorCount = 0;
  visitedCount = 0;
  // Counting pass: the store is allocated in one block of the exact size.
  for (unsigned d = 0; d < DiskCount; ++d) {
    uint8_t drive = static_cast<uint8_t>(0x80 + d);
    if (DiskRead(SectorBuffer, drive, 0, 0, 1, 1) != 0) ScanFailed(ScanReadFailed);
    if (d == 0) std::memcpy(MbrCopy, SectorBuffer, 512);
    ScanResult r = Visit(static_cast<uint8_t>(d), 0, 0, 1);
    if (r == ScanOkay) r = CountChain(drive);
    if (r != ScanOkay) ScanFailed(r);
    ++SectorCount;
  }

  EntryList = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(SectorCount) * 64));
  if (EntryList == nullptr) {
    WinPrintf(MessagesWindow, "failed");
    FatalExit(" FATAL ERROR:\n Not enough memory!");
  }
  PartitionStore =
      static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(SectorCount) * PartitionSectorSize));
  if (PartitionStore == nullptr) {
    WinPrintf(MessagesWindow, "failed");
    FatalExit(" FATAL ERROR:\n Not enough memory!");
  }

  // Storing pass: the same sectors in the same order.
  storedCount = 0;
  for (unsigned d = 0; d < DiskCount; ++d) {
    uint8_t drive = static_cast<uint8_t>(0x80 + d);
    if (DiskRead(SectorBuffer, drive, 0, 0, 1, 1) != 0) ScanFailed(ScanReadFailed);
    ScanResult r = ReadChain(drive, 0, 0, 1);
    if (r != ScanOkay) ScanFailed(r);
  }
  if (storedCount != SectorCount) ScanFailed(ScanChanged);

  WinPrintf(MessagesWindow, "okay.");
  WinPrintf(MessagesWindow, "\nFound %d partition table entries.", 4 * SectorCount);
}

bool EntryListChangesDisk(unsigned disk) {
  for (unsigned i = 0; i < SectorCount; ++i) {
    const uint8_t* record = StoreRecord(i);
    if (record[RecDisk] == disk && std::memcmp(EntryList + i * 64, record + RecTable, 64) != 0)
      return true;
  }
  return false;
}

uint8_t WriteProtectedDriveOfEdits() {
  for (unsigned d = 0; d < DiskCount; ++d) {
    const uint8_t drive = static_cast<uint8_t>(0x80 + d);
    if (EntryListChangesDisk(d) && BiosDiskWriteProtected(drive)) return drive;
  }
  return 0;
}

int WriteAllSectors() {
  for (unsigned i = 0; i < SectorCount; ++i) {
    const uint8_t* record = StoreRecord(i);
    const uint8_t drive = static_cast<uint8_t>(0x80 + record[RecDisk]);
    // A disk that can only be read holds no change (a save is refused
    // before it gets here otherwise): writing its sectors back as they are
    // would only fail.
    if (BiosDiskWriteProtected(drive)) continue;
    std::memcpy(SectorBuffer, record + RecData, 512);
    if (DiskWrite(SectorBuffer, drive, record[RecHead], record[RecCylinder], record[RecSector],
                  1) != 0) {
      return 0;
    }
  }
  return 1;
}

bool SameSectorLocation(const uint8_t* a, const uint8_t* b) {
  return a[RecDisk] == b[RecDisk] && a[RecHead] == b[RecHead] &&
         a[RecCylinder] == b[RecCylinder] && a[RecSector] == b[RecSector];
}

int FindStoreRecord(const uint8_t* record) {
  for (unsigned i = 0; i < SectorCount; ++i) {
    if (SameSectorLocation(StoreRecord(i), record)) return static_cast<int>(i);
  }
  return -1;
}

int WriteRecordSector(const uint8_t* record) {
  std::memcpy(SectorBuffer, record + RecData, 512);
  return DiskWrite(SectorBuffer, static_cast<uint8_t>(0x80 + record[RecDisk]), record[RecHead],
                   record[RecCylinder], record[RecSector], 1);
}

void ApplyEntryList() {
  for (unsigned i = 0; i < SectorCount; ++i) {
    std::memcpy(StoreRecord(i) + RecTable, EntryList + i * 64, 64);
  }
}

void ReleaseStore() {
  if (PartitionStore != nullptr) FarFree(PartitionStore);
  PartitionStore = nullptr;
  if (EntryList != nullptr) FarFree(EntryList);
  EntryList = nullptr;
}
