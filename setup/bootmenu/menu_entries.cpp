#include "setup/bootmenu/menu_entries.h"

#include "boot/layout.h"
#include "setup/base/store.h"
#include "setup/partitions/partition_places.h"

namespace {

// The mask drops the two high cylinder bits that share the CHS sector byte.
bool NamesChainPosition(const uint8_t* entry) {
  return (entry[BmeSector] & 0x3F) == BmeChainMark;
}

bool Names(const BiosChs& at, uint64_t number, unsigned heads, unsigned sectors) {
  return at.head < heads && at.Sector() >= 1 && at.Sector() <= sectors &&
         (uint64_t{at.Cylinder()} * heads + at.head) * sectors + at.Sector() - 1 == number;
}

// Whether some geometry a BIOS may give a disk (1 to 256 heads, 1 to 63
// sectors a track) lets both locations name their sectors.
bool NamedUnderSomeGeometry(const BiosChs& table, uint64_t tableNumber, const BiosChs& start,
                            uint64_t startNumber) {
  for (unsigned heads = 1; heads <= 256; ++heads)
    for (unsigned sectors = 1; sectors <= 63; ++sectors)
      if (Names(table, tableNumber, heads, sectors) && Names(start, startNumber, heads, sectors))
        return true;
  return false;
}

}  // namespace

bool NameEntryPartition(uint8_t* entry, unsigned record, unsigned slot) {
  const SectorPlace& place = StorePlace(record);
  uint8_t head = place.chs.head, sector = place.chs.sectorByte, cylinder = place.chs.cylinderByte;
  // The loader finds every partition sector but the master boot record
  // along the disk's first chain, by CHS too, where the BIOS has the
  // extensions: it compares the CHS with the links it follows.
  const int position = place.sectorNumber == 0 ? 0 : ChainPosition(record);
  if (position < 0) return false;
  if (place.bySectorNumber) {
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
  if (s < 0 || entry[BmeSlot] >= 4) return false;
  // Without the extensions the loader reads both sectors by the CHS the
  // tables store; it boots the entry where they name them in the BIOS's
  // geometry, whichever that is. A start beyond cylinder 1023 (stored as
  // 1023/254/63) they name in none.
  const uint64_t table = StorePlace(static_cast<unsigned>(s)).sectorNumber;
  const uint8_t* e = StoreRecord(static_cast<unsigned>(s)) + RecTable + entry[BmeSlot] * PeSize;
  return !NamedUnderSomeGeometry(BiosChs{entry[BmeHead], entry[BmeSector], entry[BmeCylinder]},
                                 table, ChsFromEntryBytes(e + PeStartHead),
                                 table + Get32(e + PeFirstSector));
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
