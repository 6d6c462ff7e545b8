/*
 * Ties a boot menu entry to the partition sector that holds its partition, addressed either by
 * drive and CHS or by position in the extended chain. NameEntryPartition writes that address,
 * EntryNeedsExtensions resolves it again through the sector store, and ExtensionsNote runs this
 * test over a loader image's entries.
 */
#include "setup/bootmenu/menu_entries.h"

#include "boot/layout.h"
#include "setup/base/store.h"
#include "setup/partitions/partition_places.h"

namespace {

// The mask drops the two high cylinder bits that share the CHS sector byte.
bool NamesChainPosition(const uint8_t* entry) {
  return (entry[BmeSector] & 0x3F) == BmeChainMark;
}

}  // namespace

bool NameEntryPartition(uint8_t* entry, unsigned record, unsigned slot) {
  const SectorPlace& place = StorePlace(record);
  uint8_t head = place.chs.head, sector = place.chs.sectorByte, cylinder = place.chs.cylinderByte;
  if (place.bySectorNumber) {
    const int position = ChainPosition(record);
    if (position < 0) return false;
    head = 0;
    sector = BmeChainMark;
    cylinder = static_cast<uint8_t>(position);
  }
  entry[BmeDrive] = static_cast<uint8_t>(StoreRecord(record)[RecDisk] + 0x80);
  entry[BmeHead] = head;
  entry[BmeSector] = sector;
  entry[BmeCylinder] = cylinder;
  entry[BmeSlot] = static_cast<uint8_t>(slot);
  return true;
}

bool EntryNeedsExtensions(const uint8_t* entry) {
  if (NamesChainPosition(entry)) return true;
  const int s = RecordAtLocation(entry[BmeDrive], entry[BmeHead], entry[BmeSector],
                                 entry[BmeCylinder]);
  // Without a stored record, or with a slot outside the four-entry table, there is no start
  // address to judge.
  if (s < 0 || entry[BmeSlot] >= 4) return false;
  const uint8_t* e = StoreRecord(static_cast<unsigned>(s)) + RecTable + entry[BmeSlot] * PeSize;
  return ChsFromEntryBytes(e + PeStartHead).Cylinder() == ChsLastCylinder;
}

std::string ExtensionsNote(const uint8_t* loaderImage) {
  std::string numbers;
  unsigned count = 0;
  // LdLastEntry is inclusive: 2 means entries 0 to 2. The second bound stops an oversized value
  // from running past the entry table.
  for (unsigned i = 0; i <= loaderImage[LdLastEntry] && i < LdMaxEntries; ++i) {
    if (!EntryNeedsExtensions(loaderImage + EntryOffset(i))) continue;
    numbers += (count++ ? ", " : "") + std::to_string(i);
  }
  if (count == 0) return "";
  return (count == 1 ? "\nEntry " : "\nEntries ") + numbers + (count == 1 ? " needs" : " need") +
         " the BIOS's INT 13h extensions.";
}
