#include "setup/partitions/partition_list.h"

#include <cstring>

#include "boot/layout.h"
#include "platform/memory.h"
#include "setup/base/store.h"
#include "setup/base/windows.h"
#include "setup/partitions/partition_edit.h"
#include "setup/partitions/system_types.h"

TableView PartitionListTable = {nullptr, PartitionListWidth, 1, 0x7000, nullptr, nullptr,
                                nullptr, 0, 0, 4};
TableField* FieldArray = nullptr;

namespace {

constexpr uint16_t UsedAttr = 0x7000;
constexpr uint16_t UnusedAttr = 0x7800;
constexpr uint8_t NoFlag = 0x00;
constexpr uint8_t YesFlag = PeActive;

uint8_t* EntryOf(unsigned record, unsigned slot) { return EntryList + record * 64 + slot * PeSize; }

uint16_t RowAttr(const uint8_t* entry) { return entry[PeSystemId] != 0 ? UsedAttr : UnusedAttr; }

// Megabytes of 512-byte sectors, over the whole 32-bit count, so that
// partitions of 64 GiB and more show their true size.
unsigned long SizeInMb(const uint8_t* entry) { return Get32(entry + PeSectorCount) >> 11; }

// A field of the list at (col, row): attributes are the same for both kinds.
TableField ListField(uint16_t type, uint16_t col, uint16_t row, uint16_t width, uint16_t flags,
                     uint8_t* value, TableFieldHandler handler, uint16_t tag) {
  TableField f{};
  f.Type = type;
  f.Col = col;
  f.Row = row;
  f.Width = width;
  f.NormalAttr = 0x7F00;
  f.CurrentAttr = 0x1900;
  f.FixedAttr = 0x7800;
  f.Flags = flags;
  f.Value = value;
  f.Handler = handler;
  f.Tag = tag;
  return f;
}

const char* BootColumn(const uint8_t* entry) {
  return SystemTypeTable[entry[PeSystemId]]->Bootable != 0 ? "yes" : "no";
}

}  // namespace

int AllocatePartitionList() {
  PartitionListTable.Rows = static_cast<uint16_t>(5 * SectorCount + 1);
  uint32_t cells = static_cast<uint32_t>(PartitionListTable.Rows) * PartitionListWidth;
  PartitionListTable.Cells = static_cast<uint16_t*>(FarAlloc(cells * 2));
  if (PartitionListTable.Cells == nullptr) return 0;
  FarFillWords(PartitionListTable.Cells, cells, PartitionListTable.FillAttr);
  FieldArray = static_cast<TableField*>(
      FarAlloc(static_cast<uint32_t>(sizeof(TableField)) * FieldsPerSector * SectorCount));
  if (FieldArray == nullptr) return 0;
  PartitionListTable.First = &FieldArray[0];
  PartitionListTable.Current = &FieldArray[0];
  return 1;
}

void ReleasePartitionList() {
  if (FieldArray != nullptr) FarFree(FieldArray);
  FieldArray = nullptr;
  if (PartitionListTable.Cells != nullptr) FarFree(PartitionListTable.Cells);
  PartitionListTable.Cells = nullptr;
}

void BuildPartitionList() {
  TableView* t = &PartitionListTable;
  for (unsigned i = 0; i < SectorCount; ++i) {
    // A disk without a dos table holds no entries: its sector 1 is shown
    // as four unused rows, whatever its bytes there (a GUID partition
    // table's protective entry included).
    if (DiskWritable(StoreRecord(i)[RecDisk]))
      std::memcpy(EntryList + i * 64, StoreRecord(i) + RecTable, 64);
    else
      std::memset(EntryList + i * 64, 0, 64);
  }
  TableField* previous = nullptr;
  for (unsigned i = 0; i < SectorCount; ++i) {
    uint8_t disk = StoreRecord(i)[RecDisk];
    for (unsigned j = 0; j < 4; ++j) {
      uint8_t* entry = EntryOf(i, j);
      uint16_t row = static_cast<uint16_t>(5 * i + j);
      const SystemType* type = SystemTypeTable[entry[PeSystemId]];
      // "ff" and the blanks hold the places of the two fields.
      TblPrintAt(t, 0, row, RowAttr(entry), "%3d %2d %02x  %-3s  %-3s  %-41s%9lu",
                 static_cast<int>(4 * i + j), disk, 0xFF, BootColumn(entry), "   ", type->Name,
                 SizeInMb(entry));
      // Unused entries, and every entry of a disk SETUP does not change.
      uint16_t unused =
          entry[PeSystemId] == 0 || !DiskWritable(disk) ? FieldNotSelectable : 0;
      TableField* id = &FieldArray[FieldsPerSector * i + 2 * j];
      *id = ListField(FieldNumber, 7, row, 2, static_cast<uint16_t>(0x24 | unused),
                      entry + PeSystemId, EditSystemId, SystemIdTag);
      TableField* active = id + 1;
      *active = ListField(FieldYesNo, 16, row, 3, static_cast<uint16_t>(0x06 | unused),
                          entry + PeBootFlag, EditActiveFlag,
                          static_cast<uint16_t>(ActiveTagBase + i));
      active->NoValue = &NoFlag;
      active->YesValue = &YesFlag;
      // System ID field, active field, entry by entry over all sectors.
      id->Prev = previous;
      if (previous != nullptr) previous->Next = id;
      id->Next = active;
      active->Prev = id;
      previous = active;
    }
    // The arrow joins a sector to the next one; the last sector has none.
    TblPrintAt(t, 1, static_cast<uint16_t>(5 * i + 4), UnusedAttr, "%c",
               i + 1 < SectorCount ? 0x12 : ' ');
  }
  if (previous != nullptr) previous->Next = nullptr;
  t->Last = previous;
}

void RefreshPartitionRows() {
  TableView* t = &PartitionListTable;
  for (unsigned i = 0; i < SectorCount; ++i) {
    uint8_t disk = StoreRecord(i)[RecDisk];
    for (unsigned j = 0; j < 4; ++j) {
      const uint8_t* entry = EntryOf(i, j);
      uint16_t row = static_cast<uint16_t>(5 * i + j);
      uint16_t attr = RowAttr(entry);
      TblPrintAt(t, 0, row, attr, "%3d %2d ", static_cast<int>(4 * i + j), disk);
      TblPrintAt(t, 11, row, attr, "%-3s  ", BootColumn(entry));
      TblPrintAt(t, 21, row, attr, "%-41s%9lu", SystemTypeTable[entry[PeSystemId]]->Name,
                 SizeInMb(entry));
    }
  }
  TblShow(t, PartitionsWindow);
}
