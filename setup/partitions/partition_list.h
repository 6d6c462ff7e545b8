// The list of every partition table entry of every disk: a table view whose
// rows show the EntryList and whose fields edit its system IDs and flags.
#pragma once
#include <cstdint>

#include "ui/table.h"

constexpr uint16_t PartitionListWidth = 72;
constexpr unsigned FieldsPerSector = 8;  // system ID field and active field per entry
constexpr uint16_t ActiveTagBase = 1000;  // Tag of an active field: 1000 + record index
constexpr uint16_t SystemIdTag = 0xFFFF;

extern TableView PartitionListTable;
extern TableField* FieldArray;  // FieldsPerSector x SectorCount fields

// Start-up: sizes the table from SectorCount, allocates and fills its cells
// and the FieldArray. 1 on success, 0 when memory runs out.
int AllocatePartitionList();
// Frees the FieldArray and the cells, whichever exists.
void ReleasePartitionList();

// Copies every partition table from the store into the EntryList and writes
// every row and field.
void BuildPartitionList();
// Rewrites the text of every entry row from the EntryList (not the fields)
// and shows the visible part in the PartitionsWindow.
void RefreshPartitionRows();
