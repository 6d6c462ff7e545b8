// The one-line field editor: edits the value of one TableField in place,
// converting the text into the value after every key.
#pragma once
#include <cstdint>

#include "ui/table.h"

struct Window;

constexpr unsigned EditBufferSize = 129;  // 128 characters and the NUL
extern char EditBuffer[EditBufferSize];   // keeps the last text after a call

// Called after every key with the field's value and the current text.
using FieldEditCallback = void (*)(void* value, const char* text);

// Edits `field` in `window` (already on the screen) at inner position
// (col, row), drawing in attribute word attr. Returns 1 when accepted with
// Enter, 0 when cancelled (Esc, or Enter on an empty text or number).
int FieldEdit(Window* window, uint16_t col, uint16_t row, uint16_t attr, TableField* field,
              const char* initialText, FieldEditCallback callback);
