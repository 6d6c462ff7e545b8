#include "setup/partitions/partition_places.h"

#include <vector>

#include "boot/layout.h"
#include "setup/base/store.h"

namespace {

constexpr uint8_t ExtendedId = 0x05;  // the ID the scan follows

const uint8_t* EntryOf(unsigned record, unsigned slot) {
  return StoreRecord(record) + RecTable + slot * PeSize;
}

// Sector number and outermost extended start of every record, found by
// walking the store in the scan's own order (depth first, slot order).
struct Place {
  uint64_t sector = 0;
  uint64_t outer = 0;  // start of the outermost extended partition (0 for an MBR)
};

void Walk(unsigned record, std::vector<Place>& places, unsigned& next) {
  for (unsigned slot = 0; slot < 4 && next < SectorCount; ++slot) {
    const uint8_t* e = EntryOf(record, slot);
    if (!IsChainEntry(e)) continue;
    const bool fromMbr = places[record].sector == 0 && places[record].outer == 0;
    const uint64_t base = fromMbr ? 0 : places[record].outer;
    const unsigned child = next++;
    places[child].sector = base + Get32(e + PeFirstSector);
    places[child].outer = fromMbr ? places[child].sector : base;
    Walk(child, places, next);
  }
}

std::vector<Place> Places() {
  std::vector<Place> places(SectorCount);
  unsigned next = 0;
  while (next < SectorCount) {
    const unsigned mbr = next++;
    Walk(mbr, places, next);
  }
  return places;
}

}  // namespace

bool IsChainEntry(const uint8_t* entry) { return entry[PeSystemId] == ExtendedId; }

uint64_t RecordSectorNumber(unsigned record) { return Places()[record].sector; }

uint64_t EntryStartSector(unsigned record, unsigned slot) {
  const Place p = Places()[record];
  const uint8_t* e = EntryOf(record, slot);
  const uint64_t first = Get32(e + PeFirstSector);
  if (p.sector == 0 && p.outer == 0) return first;
  return (IsChainEntry(e) ? p.outer : p.sector) + first;
}

unsigned LinuxPartitionNumber(unsigned record, unsigned slot) {
  const uint8_t* e = EntryOf(record, slot);
  if (e[PeSystemId] == 0) return 0;
  const unsigned disk = StoreRecord(record)[RecDisk];
  unsigned mbr = record;
  while (mbr > 0 && StoreRecord(mbr - 1)[RecDisk] == disk) --mbr;
  if (record == mbr) return slot + 1;
  if (IsChainEntry(e) || Get32(e + PeSectorCount) == 0) return 0;
  unsigned number = 4;
  for (unsigned r = mbr + 1; r <= record; ++r) {
    for (unsigned j = 0; j < 4; ++j) {
      const uint8_t* x = EntryOf(r, j);
      if (x[PeSystemId] == 0 || IsChainEntry(x) || Get32(x + PeSectorCount) == 0) continue;
      ++number;
      if (r == record && j == slot) return number;
    }
  }
  return 0;
}

bool FindLinuxPartition(unsigned disk, unsigned number, unsigned* record, unsigned* slot) {
  if (number == 0) return false;
  for (unsigned r = 0; r < SectorCount; ++r) {
    if (StoreRecord(r)[RecDisk] != disk) continue;
    for (unsigned j = 0; j < 4; ++j) {
      if (LinuxPartitionNumber(r, j) == number) {
        *record = r;
        *slot = j;
        return true;
      }
    }
  }
  return false;
}

int RecordAtLocation(uint8_t drive, uint8_t head, uint8_t sectorByte, uint8_t cylinderByte) {
  for (unsigned r = 0; r < SectorCount; ++r) {
    const uint8_t* rec = StoreRecord(r);
    if (rec[RecDisk] + 0x80 == drive && rec[RecHead] == head && rec[RecSector] == sectorByte &&
        rec[RecCylinder] == cylinderByte)
      return static_cast<int>(r);
  }
  return -1;
}
