// The partition sector store: every master boot record and every sector of
// every extended chain, read at start-up, and the BIOS sector transfers.
#include "setup/base/store.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "boot/layout.h"
#include "platform/memory.h"

uint8_t* PartitionStore = nullptr;
uint16_t SectorCount = 0;
uint8_t* EntryList = nullptr;
uint8_t MbrCopy[512];
uint8_t SectorBuffer[512];
uint8_t DiskCount = 0;

namespace {

constexpr int DiskAttempts = 5;

// Every sector the walk reached, in store order, with a fingerprint of its
// partition table: the storing pass reads them again and must find the same
// tables, or the disk changed in between.
struct Visited {
  uint8_t disk;
  SectorPlace place;
  uint32_t tableSum;
  uint64_t chainStart;  // what a further link in this sector counts from
};
Visited visited[MaxSectorCount];
unsigned visitedCount = 0;

// What the drive offers for reaching a sector.
struct DriveAccess {
  uint8_t drive;
  BiosDriveGeometry geometry;
  bool extensions;
  uint64_t totalSectors;  // known only through the extensions
};

uint32_t TableSum(const uint8_t* sector) {
  uint32_t h = 2166136261u;
  for (unsigned i = 0x1BE; i < 512; ++i) h = (h ^ sector[i]) * 16777619u;
  return h;
}

int DiskTransfer(uint8_t function, void* buffer, uint8_t drive, BiosChs at, uint8_t count) {
  // No reset between attempts: a drive that needs one fails again anyway.
  for (int attempt = 0; attempt < DiskAttempts; ++attempt) {
    if (!BiosDisk(function, count, at, drive, buffer)) return 0;
  }
  return -1;
}

int NumberTransfer(uint8_t function, void* buffer, uint8_t drive, uint64_t sectorNumber) {
  for (int attempt = 0; attempt < DiskAttempts; ++attempt) {
    BiosDiskAddressPacket packet;
    packet.count = 1;
    packet.buffer = buffer;
    packet.firstSector = sectorNumber;
    if (!BiosDiskExtended(function, drive, &packet)) return 0;
  }
  return -1;
}

// The sector number a CHS names under the geometry, or false when the CHS
// lies outside it.
bool ChsNumber(BiosChs at, const BiosDriveGeometry& g, uint64_t* number) {
  if (at.Sector() == 0 || at.Sector() > g.sectors || at.head >= g.heads ||
      at.Cylinder() >= g.cylinders)
    return false;
  *number = (static_cast<uint64_t>(at.Cylinder()) * g.heads + at.head) * g.sectors + at.Sector() - 1;
  return true;
}

bool IsZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The one walk over a disk's extended chains: it finds every partition
// sector in store order (into `visited`, which sizes the store) and says
// where a chain breaks; the storing pass then reads what it found again.
class ChainWalk {
 public:
  ChainWalk(uint8_t disk, const DriveAccess& access, Report* report)
      : disk_(disk), access_(access), report_(report) {}

  // Sector `self` is in SectorBuffer and has been recorded as the last of
  // `visited`; `outer` is the start of the outermost extended partition
  // (unused in the master boot record). False on a read failure.
  bool Walk(uint64_t self, uint64_t outer, bool isMbr) {
    const unsigned record = visitedCount - 1;
    path_[depth_++] = self;
    uint8_t entries[64];
    std::memcpy(entries, SectorBuffer + 0x1BE, sizeof entries);  // deeper reads reuse the buffer
    bool ok = true;
    for (unsigned slot = 0; slot < 4 && ok; ++slot) {
      const uint8_t* e = entries + slot * PeSize;
      const uint8_t id = e[PeSystemId];
      if (id == 0) continue;
      const unsigned number = 4 * record + slot;
      const bool extended = IsExtendedId(id);
      // An entry's start counts from the disk's start in the master boot
      // record; in an extended sector a further link counts from the
      // outermost extended partition, anything else from that sector.
      const uint64_t start = Get32(e + PeFirstSector) + (isMbr ? 0 : extended ? outer : self);
      const uint64_t count = Get32(e + PeSectorCount);
      const bool startsBeyond = access_.extensions && start >= access_.totalSectors;
      const bool endsBeyond =
          access_.extensions && count != 0 && start + count > access_.totalSectors;
      if (!extended) {
        if (startsBeyond || endsBeyond) Note(number, "beyond the end of the disk.");
        continue;
      }
      if (startsBeyond) {
        Note(number, "link outside the disk, chain not followed.");
        continue;
      }
      // Only the sector the entry starts at is read: an extended partition
      // that a tool let run past the end (by a sector, say) still holds its
      // logical drives, and the kernel and sfdisk list them.
      if (endsBeyond) Note(number, "runs past the end of the disk; its chain is read.");
      SectorPlace place;
      place.sectorNumber = start;
      place.chs = ChsFromEntryBytes(e + PeStartHead);
      uint64_t chsNumber = 0;
      if (ChsNumber(place.chs, access_.geometry, &chsNumber) && chsNumber == start) {
        place.bySectorNumber = false;
      } else if (access_.extensions) {
        place.bySectorNumber = true;
        place.chs = BiosChs{};
      } else {
        Note(number, "the logical drives behind it cannot be reached.");
        continue;
      }
      if (Seen(start)) {
        Note(number, OnPath(start) ? "chain leads back to a sector already read."
                                   : "second link to a sector already read.");
        continue;
      }
      if (visitedCount == MaxSectorCount) {
        Note(number, "more than 90 partition sectors, chain ends.");
        continue;
      }
      if (DiskReadPlace(SectorBuffer, access_.drive, place) != 0) return false;
      // A partition sector ends in 55 AA; zeros are an empty one (a new
      // extended partition). Anything else is data where the link points:
      // listing it would offer its bytes as entries, and a save would
      // write them back.
      if (!HasBootSignature(SectorBuffer) && !IsZero(SectorBuffer, 512)) {
        Note(number, "no partition sector there, chain not followed.");
        continue;
      }
      const uint64_t chainStart = isMbr ? start : outer;
      visited[visitedCount++] = {disk_, place, TableSum(SectorBuffer), chainStart};
      ok = Walk(start, chainStart, false);
    }
    --depth_;
    return ok;
  }

 private:
  bool Seen(uint64_t number) const {
    for (unsigned i = 0; i < visitedCount; ++i)
      if (visited[i].disk == disk_ && visited[i].place.sectorNumber == number) return true;
    return false;
  }
  bool OnPath(uint64_t number) const {
    for (unsigned i = 0; i < depth_; ++i)
      if (path_[i] == number) return true;
    return false;
  }
  void Note(unsigned entry, const char* what) {
    report_->notes.push_back(DiskNote(NoteLevel::Warning, disk_, ", ",
                                      "entry " + std::to_string(entry) + ": " + what));
  }

  uint8_t disk_;
  DriveAccess access_;
  Report* report_;
  uint64_t path_[MaxSectorCount];
  unsigned depth_ = 0;
};

DriveAccess AccessOf(uint8_t drive) {
  DriveAccess a{drive, {}, false, 0};
  if (BiosDiskGeometry(drive, &a.geometry)) a.geometry = BiosDriveGeometry{};
  uint16_t bx = 0x55AA, cx = 0;
  a.extensions = !BiosDiskExtensionsCheck(drive, &bx, &cx) && bx == 0xAA55 && (cx & 1) != 0 &&
                 !BiosDiskTotalSectors(drive, &a.totalSectors);
  return a;
}

// The scan ends: `screen` is the fatal box's text, `line` the same for a
// command line, about disk `disk`.
std::optional<Note> Failed(Report& report, int disk, const char* screen, const char* line) {
  report.Say("failed");
  ReleaseStore();
  return Note{NoteLevel::Error, disk, screen, line};
}

std::optional<Note> CannotRead(Report& report, unsigned disk) {
  return Failed(report, static_cast<int>(disk), " FATAL ERROR:\n Cannot read partition table(s)!",
                "Cannot read partition table(s)!");
}

std::optional<Note> OutOfMemory(Report& report) {
  return Failed(report, NoDisk, " FATAL ERROR:\n Not enough memory!", "Not enough memory!");
}

}  // namespace

const SectorPlace& StorePlace(unsigned index) { return visited[index].place; }
uint64_t StoreChainStart(unsigned index) { return visited[index].chainStart; }

int ChainPosition(unsigned index) {
  if (index >= SectorCount) return -1;
  const uint8_t disk = StoreRecord(index)[RecDisk];
  // A disk's master boot record comes first among its records.
  unsigned at = 0;
  while (StoreRecord(at)[RecDisk] != disk) ++at;
  const unsigned mbr = at;
  uint64_t outer = 0;
  for (int position = 0; position <= static_cast<int>(BmeMaxChainPosition); ++position) {
    const uint8_t* table = StoreRecord(at) + RecTable;
    const uint8_t* link = nullptr;
    for (unsigned slot = 0; slot < 4 && link == nullptr; ++slot)
      if (IsExtendedId(table[slot * PeSize + PeSystemId])) link = table + slot * PeSize;
    if (link == nullptr) return -1;
    // The master boot record's entry is absolute; a link counts from the
    // start of the extended partition.
    const uint64_t target = Get32(link + PeFirstSector) + outer;
    if (position == 0) outer = target;
    unsigned next = SectorCount;
    for (unsigned i = mbr + 1; i < SectorCount && StoreRecord(i)[RecDisk] == disk; ++i)
      if (visited[i].place.sectorNumber == target) next = i;
    if (next == SectorCount) return -1;
    if (next == index) return position;
    at = next;
  }
  return -1;
}

bool HasBootSignature(const uint8_t* sector) {
  return Get16(sector + BsBootSignature) == BootSignatureWord;
}

int DiskRead(void* buffer, uint8_t drive, BiosChs at, uint8_t count) {
  return DiskTransfer(BiosDiskReadSectors, buffer, drive, at, count);
}

int DiskWrite(const void* buffer, uint8_t drive, BiosChs at, uint8_t count) {
  // The BIOS takes ES:BX for both directions; a write only reads the buffer.
  return DiskTransfer(BiosDiskWriteSectors, const_cast<void*>(buffer), drive, at, count);
}

int DiskReadPlace(void* buffer, uint8_t drive, const SectorPlace& place) {
  if (place.bySectorNumber)
    return NumberTransfer(BiosDiskExtendedRead, buffer, drive, place.sectorNumber);
  return DiskRead(buffer, drive, place.chs, 1);
}

int DiskWritePlace(const void* buffer, uint8_t drive, const SectorPlace& place) {
  if (place.bySectorNumber)
    return NumberTransfer(BiosDiskExtendedWrite, const_cast<void*>(buffer), drive,
                          place.sectorNumber);
  return DiskWrite(buffer, drive, place.chs, 1);
}

std::optional<Note> ScanDisks(Report& report) {
  report.Say("Reading partition table(s): ");
  SectorCount = 0;
  visitedCount = 0;
  Report walkNotes;  // what the walk found, after the count of entries
  // Counting pass: the store is allocated in one block of the exact size.
  for (unsigned d = 0; d < DiskCount && d < MaxDisks; ++d) {
    const uint8_t drive = static_cast<uint8_t>(0x80 + d);
    SectorPlace mbr;
    mbr.chs = FirstSectorChs;
    if (DiskRead(SectorBuffer, drive, mbr.chs, 1) != 0) return CannotRead(report, d);
    if (d == 0) std::memcpy(MbrCopy, SectorBuffer, 512);
    const DiskKind kind = RememberDiskKind(d, ExamineDrive(d), SectorBuffer);
    if (kind == DiskKind::MasterBootRecord) {
      // The kernel takes a table with another boot flag for no table and
      // says nothing; here is where it is put right.
      for (unsigned slot = 0; slot < 4; ++slot) {
        const uint8_t flag = SectorBuffer[BsPartitionTable + slot * PeSize + PeBootFlag];
        if (flag == 0 || flag == PeActive) continue;
        char line[128];
        std::snprintf(line, sizeof line,
                      "entry %u: boot flag %02Xh; the system ignores this table until the flag "
                      "is 00h or 80h.",
                      4 * visitedCount + slot, flag);
        walkNotes.notes.push_back(DiskNote(NoteLevel::Warning, d, ", ", line));
      }
    } else {
      walkNotes.notes.push_back(DiskKindNote(d));
    }
    if (visitedCount == MaxSectorCount) {
      // Too many sectors on the disks before: this disk is left out whole.
      walkNotes.notes.push_back(
          DiskNote(NoteLevel::Warning, d, ": ", "more than 90 partition sectors, not read."));
      continue;
    }
    visited[visitedCount++] = {static_cast<uint8_t>(d), mbr, TableSum(SectorBuffer), 0};
    // Only a master boot record leads anywhere: the rest is no partition
    // table, or one of a kind SETUP does not change.
    if (kind != DiskKind::MasterBootRecord) continue;
    ChainWalk walk(static_cast<uint8_t>(d), AccessOf(drive), &walkNotes);
    if (!walk.Walk(0, 0, true)) return CannotRead(report, d);
  }
  SectorCount = static_cast<uint16_t>(visitedCount);

  EntryList = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(SectorCount) * 64));
  if (EntryList == nullptr) return OutOfMemory(report);
  PartitionStore =
      static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(SectorCount) * PartitionSectorSize));
  if (PartitionStore == nullptr) return OutOfMemory(report);

  // Storing pass: the same sectors in the same order, each from where the
  // walk found it.
  for (unsigned i = 0; i < SectorCount; ++i) {
    const Visited& v = visited[i];
    if (DiskReadPlace(SectorBuffer, static_cast<uint8_t>(0x80 + v.disk), v.place) != 0)
      return CannotRead(report, v.disk);
    if (TableSum(SectorBuffer) != v.tableSum)
      return Failed(report, v.disk, " FATAL ERROR:\n Partition tables changed while\n reading!",
                    "Partition tables changed while reading!");
    uint8_t* record = StoreRecord(i);
    record[RecDisk] = v.disk;
    record[RecHead] = v.place.bySectorNumber ? 0 : v.place.chs.head;
    record[RecCylinder] = v.place.bySectorNumber ? 0 : v.place.chs.cylinderByte;
    record[RecSector] = v.place.bySectorNumber ? 0 : v.place.chs.sectorByte;
    std::memcpy(record + RecData, SectorBuffer, 512);
  }

  report.Say("okay.");
  report.Say("\nFound %u partition table entries.", 4u * SectorCount);
  for (Note& n : walkNotes.notes) report.notes.push_back(std::move(n));
  return std::nullopt;
}

bool EntryListChangesDisk(unsigned disk) {
  // The list shows no entries of such a disk, and they are never saved.
  if (!DiskWritable(disk)) return false;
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
    // would only fail. A disk without a table SETUP changes is never written.
    if (BiosDiskWriteProtected(drive) || !DiskWritable(record[RecDisk])) continue;
    std::memcpy(SectorBuffer, record + RecData, 512);
    if (DiskWritePlace(SectorBuffer, drive, StorePlace(i)) != 0) {
      return 0;
    }
  }
  return 1;
}

BackupParse ParseAllSectorsBackup(const uint8_t* bytes, size_t length,
                                  std::vector<BackupRecord>* records) {
  records->clear();
  size_t at = 0;
  while (at < length) {
    if (records->size() == MaxSectorCount) return BackupParse::TooMany;
    BackupRecord r;
    r.disk = bytes[at] & 0x7F;
    if ((bytes[at] & 0x80) == 0) {
      if (length - at < PartitionSectorSize) return BackupParse::BadLength;
      r.place.chs = BiosChs{bytes[at + RecHead], bytes[at + RecSector], bytes[at + RecCylinder]};
      r.data = bytes + at + RecData;
      at += PartitionSectorSize;
    } else {
      if (length - at < NumberedRecordSize) return BackupParse::BadLength;
      r.place.bySectorNumber = true;
      r.place.sectorNumber = Get32(bytes + at + 4) | static_cast<uint64_t>(Get32(bytes + at + 8)) << 32;
      r.data = bytes + at + 12;
      at += NumberedRecordSize;
    }
    records->push_back(r);
  }
  return records->empty() ? BackupParse::BadLength : BackupParse::Records;
}

bool SamePlace(const SectorPlace& a, const SectorPlace& b) {
  if (a.bySectorNumber != b.bySectorNumber) return false;
  return a.bySectorNumber ? a.sectorNumber == b.sectorNumber : a.chs == b.chs;
}

int FindStoreRecord(uint8_t disk, const SectorPlace& place) {
  for (unsigned i = 0; i < SectorCount; ++i) {
    if (StoreRecord(i)[RecDisk] == disk && SamePlace(StorePlace(i), place))
      return static_cast<int>(i);
  }
  return -1;
}

int WriteRecordSector(const BackupRecord& record) {
  std::memcpy(SectorBuffer, record.data, 512);
  return DiskWritePlace(SectorBuffer, static_cast<uint8_t>(0x80 + record.disk), record.place);
}

void ApplyEntryList() {
  for (unsigned i = 0; i < SectorCount; ++i) {
    if (!DiskWritable(StoreRecord(i)[RecDisk])) continue;
    std::memcpy(StoreRecord(i) + RecTable, EntryList + i * 64, 64);
  }
}

std::vector<uint8_t> AllSectorsBackupBytes(unsigned* records) {
  std::vector<uint8_t> bytes;
  if (records != nullptr) *records = 0;
  for (unsigned i = 0; i < SectorCount; ++i) {
    const uint8_t* record = StoreRecord(i);
    // Sector 1 of a disk without a table SETUP changes is no partition
    // sector: it is not SETUP's to put back.
    if (!DiskWritable(record[RecDisk])) continue;
    if (records != nullptr) ++*records;
    const SectorPlace& place = StorePlace(i);
    if (!place.bySectorNumber) {
      bytes.insert(bytes.end(), record, record + PartitionSectorSize);
      continue;
    }
    uint8_t head[12] = {static_cast<uint8_t>(0x80 | record[RecDisk]), 0, 0, 0};
    Put32(head + 4, static_cast<uint32_t>(place.sectorNumber));
    Put32(head + 8, static_cast<uint32_t>(place.sectorNumber >> 32));
    bytes.insert(bytes.end(), head, head + sizeof head);
    bytes.insert(bytes.end(), record + RecData, record + PartitionSectorSize);
  }
  return bytes;
}

void ReleaseStore() {
  if (PartitionStore != nullptr) FarFree(PartitionStore);
  PartitionStore = nullptr;
  if (EntryList != nullptr) FarFree(EntryList);
  EntryList = nullptr;
}
