// The partition edit: system IDs and active flags of the partition list,
// written back to every disk after "Save changes?".
#pragma once
#include <cstdint>

#include "ui/table.h"

extern uint16_t PartitionsChanged;  // an edit of this run changed a value

// Edit, SysID/Active Flag.
void EditPartitions();
// Puts the list's own key help into the HelpWindow.
void ShowListHelp();
// Key handlers of the list's fields: Enter or a character of the field's set.
uint16_t EditSystemId(TableField* field, int key);
uint16_t EditActiveFlag(TableField* field, int key);
// FieldEdit's callback while a system ID is typed: names the system.
void ShowTypeName(void* value, const char* text);
