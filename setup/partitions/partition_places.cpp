/*
 * Turns positions in the store into sectors on the disk and Linux partition numbers, and finds the
 * record that belongs to a number or to a boot menu location. It reads the store and changes
 * nothing in it. The records of one disk must stand next to each other, master boot record first
 * and the chain's sectors after it in order, because start sectors and numbers are both derived
 * from that order.
 */
#include "setup/partitions/partition_places.h"

#include "boot/layout.h"
#include "setup/base/store.h"

namespace {

const uint8_t* EntryOf(unsigned record, unsigned slot) {
  return StoreRecord(record) + RecTable + slot * PeSize;
}

// The disk's master boot record: the first record of the disk in the store.
unsigned MbrOf(unsigned record) {
  const unsigned disk = StoreRecord(record)[RecDisk];
  while (record > 0 && StoreRecord(record - 1)[RecDisk] == disk) --record;
  return record;
}

}  // namespace

bool IsChainEntry(const uint8_t* entry) { return IsExtendedId(entry[PeSystemId]); }

uint64_t RecordSectorNumber(unsigned record) { return StorePlace(record).sectorNumber; }

uint64_t EntryStartSector(unsigned record, unsigned slot) {
  const uint8_t* e = EntryOf(record, slot);
  const uint64_t first = Get32(e + PeFirstSector);
  if (MbrOf(record) == record) return first;
  // With a chain start of 2048, a link whose first sector is 8000 leads to 10048; a logical drive
  // in the sector at 10048 whose first sector is 63 starts at 10111.
  return (IsChainEntry(e) ? StoreChainStart(record) : StorePlace(record).sectorNumber) + first;
}

unsigned LinuxPartitionNumber(unsigned record, unsigned slot) {
  const uint8_t* e = EntryOf(record, slot);
  // Sector 1 of a disk without a dos table holds no entries, whatever its bytes.
  if (e[PeSystemId] == 0 || !DiskWritable(StoreRecord(record)[RecDisk])) return 0;
  const unsigned mbr = MbrOf(record);
  if (record == mbr) return slot + 1;
  if (IsChainEntry(e) || Get32(e + PeSectorCount) == 0) return 0;
  // Numbers 1 to 4 stay reserved for the master boot record's slots even when these are unused, so
  // the first logical drive gets 5. Links, unused entries and entries of no sectors are passed
  // over without using up a number.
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
  // LinuxPartitionNumber gives 0 to entries that have no number, so a search for 0 would stop at
  // the first of those.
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
  const BiosChs at{head, sectorByte, cylinderByte};
  // Sector number 0, which no CHS location has, names a sector beyond CHS
  // by its position in the disk's chain.
  const bool byPosition = sectorByte == BmeChainMark;
  for (unsigned r = 0; r < SectorCount; ++r) {
    if (StoreRecord(r)[RecDisk] + 0x80 != drive) continue;
    const SectorPlace& place = StorePlace(r);
    // By position, the cylinder byte is compared with the record's place in the chain and the head
    // must be 0. Each way of naming a sector matches only records of its own kind.
    const bool here = byPosition ? place.bySectorNumber && head == 0 &&
                                       ChainPosition(r) == cylinderByte
                                 : !place.bySectorNumber && place.chs == at;
    if (here) return static_cast<int>(r);
  }
  return -1;
}
