// The confirmation box: a yes/no question with the choices "no" and "yes".
#pragma once
#include <cstdint>

#include "ui/table.h"

struct Window;

extern Window* ConfirmWindow;   // null until ConfirmBoxCreate
extern TableView ConfirmTable;  // Current persists from one question to the next

// Creates the window (hidden) and the table buffer. Returns 1 on success,
// 0 when memory runs out; nothing is left allocated then.
int ConfirmBoxCreate();
// Frees the buffer and closes the window; does nothing for what was never
// created, so the fatal path may call it at any time.
void ConfirmBoxClose();
// Asks `question` (at most 30 characters): 1 for yes, 0 for no or Esc.
int ConfirmBox(const char* question);
// Key handler of both fields: a key other than Enter sets the field's word
// to 1 for 'Y'/'y' and 0 otherwise; always TblLeave.
uint16_t ConfirmKey(TableField* field, int key);
