// Text in a window: the cursor, formatted output and scrolling, all through
// the window's cells (ui/window.h), so covered windows take text too.
#include "ui/window.h"

#include <cstdarg>
#include <cstdio>

#include "ui/screen.h"

namespace {

inline uint16_t U16(unsigned v) { return static_cast<uint16_t>(v); }

WinTextHook textHook = nullptr;

// One line up, the cursor row stays the last one.
void ScrollUpOne(Window* w) {
  WinScroll(w, 0, 0, U16(w->Width - 1), U16(w->Height - 1), 0, -1, U16(w->TextAttr | w->FillChar));
}

void NewLine(Window* w) {
  if (w->CursorRow + 1 < w->Height)
    ++w->CursorRow;
  else
    ScrollUpOne(w);
  w->CursorCol = 0;
}

}  // namespace

void WinClear(Window* w) {
  MouseHide();
  w->CursorCol = 0;
  w->CursorRow = 0;
  uint16_t v = U16(w->TextAttr + w->FillChar);
  for (int r = w->Height - 1; r >= 0; --r)
    for (int c = w->Width - 1; c >= 0; --c)
      WinPutCell(w, U16(w->LeftMargin + c), U16(w->TopMargin + r), v);
  MouseShow();
}

void WinSetTextHook(WinTextHook hook) { textHook = hook; }

void WinPutc(Window* w, int ch) {
  if (textHook != nullptr) textHook(w, static_cast<uint8_t>(ch));
  if (w->CursorCol >= w->Width || w->CursorRow >= w->Height) return;
  MouseHide();
  uint8_t b = static_cast<uint8_t>(ch);
  switch (b) {
    case 0x07:
      break;
    case 0x08:
      if (w->CursorCol > 0) {
        --w->CursorCol;
        WinPutChar(w, U16(w->LeftMargin + w->CursorCol), U16(w->TopMargin + w->CursorRow), w->FillChar);
      }
      break;
    case 0x0D:
      w->CursorCol = 0;
      break;
    case 0x0A:
      NewLine(w);
      break;
    default:
      WinPutChar(w, U16(w->LeftMargin + w->CursorCol), U16(w->TopMargin + w->CursorRow), b);
      if (++w->CursorCol >= w->Width) NewLine(w);
      break;
  }
  MouseShow();
}

void WinPrintf(Window* w, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  MouseHide();
  for (const char* p = buffer; *p != '\0'; ++p) WinPutc(w, static_cast<uint8_t>(*p));
  MouseShow();
}

void WinPrintAt(Window* w, uint16_t column, uint16_t row, uint16_t attr, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  MouseHide();
  for (uint16_t k = 0; buffer[k] != '\0'; ++k)
    WinPutCell(w, U16(column + k), row, U16(attr | static_cast<uint8_t>(buffer[k])));
  MouseShow();
}

void WinScroll(Window* w, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, int dx, int dy,
               uint16_t fill) {
  MouseHide();
  if (dy == 0) {
    dy = y2 - y1 + 1;
    fill = U16(w->TextAttr | (fill & 0x00FF));
    w->CursorCol = 0;
    w->CursorRow = 0;
  }
  const int top = y1 + w->TopMargin, bottom = y2 + w->TopMargin;
  const int left = x1 + w->LeftMargin, right = x2 + w->LeftMargin;
  // Source ranges; walking away from the destination keeps overlapping
  // moves from overwriting cells before they are copied.
  const int colFirst = dx < 0 ? left - dx : left, colLast = dx < 0 ? right : right - dx;
  auto copyRow = [&](int row) {
    auto copy = [&](int col) {
      uint16_t v = WinGetCell(w, U16(col), U16(row));
      WinPutCell(w, U16(col + dx), U16(row + dy), v);
    };
    if (dx < 0)
      for (int col = colFirst; col <= colLast; ++col) copy(col);
    else
      for (int col = colLast; col >= colFirst; --col) copy(col);
  };
  if (dy < 0)
    for (int row = top - dy; row <= bottom; ++row) copyRow(row);
  else
    for (int row = bottom - dy; row >= top; --row) copyRow(row);
  // The uncovered rows are filled inside the same pointer bracket: writing
  // under a visible pointer would be undone when the driver redraws it.
  int fillFirst = dy < 0 ? bottom + dy + 1 : top;
  int fillLast = dy < 0 ? bottom : top + dy - 1;
  for (int row = fillFirst; row <= fillLast; ++row)
    for (int col = colFirst; col <= colLast; ++col) WinPutCell(w, U16(col), U16(row), fill);
  MouseShow();
}
