// The menu bar. While MenuRun is active it paints the bar highlight and the
// pull-down boxes straight onto the screen (PutScreenCell) and keeps what a
// box covers in its bar entry's save buffer; window arrays are not touched,
// since nothing else draws while the menu runs.
#include "ui/menu_bar.h"

#include "platform/dos.h"
#include "platform/memory.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

inline uint16_t U16(unsigned v) { return static_cast<uint16_t>(v); }

inline int Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// A pull-down can only be shown when its save buffer exists: without one
// the screen under the box could not be put back.
inline bool CanOpen(const MenuBarItem* e) { return e->Pulldown != nullptr && e->SaveBuffer != nullptr; }

// The last row of the top margin, directly above the inner area. TopMargin must be at least 1, or
// the result wraps to 65535.
inline uint16_t BarRow(const Window* w) { return U16(w->TopMargin - 1); }

// Testing the upper bounds is enough: a position left of or above the screen has wrapped to a
// large unsigned value.
inline bool OnScreen(uint16_t x, uint16_t y) { return x < ScreenCols && y < ScreenRows; }

// A window's outer positions straight on the screen, over whatever covers
// them and without touching the window's cells; a pull-down crossing the
// screen edge must not reach past video memory.
void PutScreenCell(Window* w, uint16_t column, uint16_t row, uint16_t cell) {
  uint16_t x = U16(w->Col + column), y = U16(w->Row + row);
  if (OnScreen(x, y)) w->PutCellProc(x, y, U16(cell & 0x7FFF));
}

// Off the screen this yields 0. MenuOpen may store that as it is, because PutScreenCell drops the
// same position when the cells are put back.
uint16_t GetScreenCell(Window* w, uint16_t column, uint16_t row) {
  uint16_t x = U16(w->Col + column), y = U16(w->Row + row);
  return OnScreen(x, y) ? w->GetCellProc(x, y) : 0;
}

// An entry covers Length + 2 cells, a blank on either side of the text. MenuLayout's caller spaces
// the entries by that width and MenuRun tests clicks against it, so all three must agree.
void DrawBarEntry(Window* w, MenuBarItem* e, uint16_t attr) {
  uint16_t row = BarRow(w);
  PutScreenCell(w, e->Column, row, U16(attr | ' '));
  MenuDrawText(w, U16(e->Column + 1), row, e->Length, e->Text, attr, PutScreenCell);
  PutScreenCell(w, U16(e->Column + e->Length + 1), row, U16(attr | ' '));
}

}  // namespace

// ---- the bar row ---------------------------------------------------------------

uint16_t MenuTextLength(const char* text) {
  // Counts visible characters only: "~F~ile" gives 4.
  uint16_t n = 0;
  for (; *text != '\0'; ++text)
    if (*text != '~') ++n;
  return n;
}

// Each '~' switches between attr and the hot colour and takes no cell, so count is in visible
// characters, as MenuTextLength returns it. The put argument decides where the cells land.
void MenuDrawText(Window* w, uint16_t column, uint16_t row, uint16_t count, const char* text,
                  uint16_t attr, WinCellWriter put) {
  // Foreground from HotAttr, background from attr, so a hot letter stays on the highlight bar:
  // HotAttr 0x0400 with attr 0x7000 gives 0x7400.
  uint16_t hot = U16((w->HotAttr & 0x0F00) | (attr & 0xF000));
  uint16_t current = attr;
  for (uint16_t k = 0; k < count; ++k) {
    while (*text == '~') {
      ++text;
      current = current == attr ? hot : attr;
    }
    if (*text == '\0') break;
    put(w, column, row, U16((current & 0xFF00) + static_cast<uint8_t>(*text)));
    ++column;
    ++text;
  }
}

// Closes the entry list into a ring, which MenuOpen and MenuRun walk without null checks, and
// measures the box in the same pass. The height is the entries plus two frame rows, the width the
// longest text plus two frame columns.
void MenuLayout(MenuBarItem* e) {
  e->BoxWidth = 0;
  e->BoxHeight = 0;
  if (e->Pulldown == nullptr) return;
  e->BoxHeight = 2;
  MenuItem* first = e->Pulldown;
  first->Prev = nullptr;
  MenuItem* q = first;
  do {
    if (q->Next == nullptr) q->Next = first;
    q->Next->Prev = q;
    q->Length = MenuTextLength(q->Text);
    if (q->Length + 2 > e->BoxWidth) e->BoxWidth = U16(q->Length + 2);
    ++e->BoxHeight;
    q = q->Next;
  } while (q != first);
  // Two columns and one row more than the box, for its shadow: a 10 by 5 box needs 12 * 6 * 2 =
  // 144 bytes. If the allocation fails the pointer stays null and CanOpen keeps the pull-down
  // shut.
  e->SaveBuffer = static_cast<uint16_t*>(
      FarAlloc(static_cast<uint32_t>(e->BoxWidth + 2) * (e->BoxHeight + 1) * 2));
}

// Needs at least one entry. Records that were attached before must go through MenuDetach first,
// since their SaveBuffer pointers are overwritten here.
void MenuAttach(Window* w, MenuBarItem* first) {
  uint16_t row = U16(w->TopMargin - 1);
  for (uint16_t k = 0; k < w->Width; ++k) WinPutCell(w, U16(w->LeftMargin + k), row, U16(w->BarAttr + ' '));
  w->MenuBar = first;
  first->Prev = nullptr;
  uint16_t c = 1;
  MenuBarItem* e = first;
  do {
    if (e->Next == nullptr) e->Next = first;
    e->Next->Prev = e;
    e->Column = c;
    e->Length = MenuTextLength(e->Text);
    // MenuLayout returns early for an entry without pull-down, so the pointer is cleared here for
    // MenuDetach to test.
    e->SaveBuffer = nullptr;
    MenuDrawText(w, U16(w->LeftMargin + c + 1), row, e->Length, e->Text, w->BarAttr);
    // A 4-letter entry at column 1 covers columns 1 to 6, and the next one starts at 7.
    c = U16(c + e->Length + 2);
    MenuLayout(e);
    e = e->Next;
  } while (e != first);
}

void MenuDetach(Window* w) {
  MenuBarItem* first = w->MenuBar;
  if (first == nullptr) return;
  MenuBarItem* e = first;
  do {
    if (e->SaveBuffer != nullptr) {
      FarFree(e->SaveBuffer);
      e->SaveBuffer = nullptr;  // the records outlive the window
    }
    e = e->Next;
  } while (e != nullptr && e != first);
}

// ---- the pull-downs --------------------------------------------------------------

int MenuHotMatch(const char* text, int key) {
  const char* p = text;
  while (*p != '\0' && *p != '~') ++p;
  if (*p == '\0') return -1;
  // Only the character after the first '~' counts.
  int hot = Upper(static_cast<uint8_t>(p[1]));
  uint8_t k = static_cast<uint8_t>(key & 0xFF);
  if (k == 0) return 1;  // extended keys never match
  // The difference can itself be -1, as for hot letter 'F' and key 'g' (70 - 71), so callers can
  // rely only on the test for 0.
  return hot - Upper(k);
}

// Each call with sel != 0 must be matched by a MenuClose before the next one; otherwise the save
// buffer would take in the box itself instead of what it covers.
void MenuOpen(Window* w, MenuBarItem* e, uint16_t frameStyle, uint16_t sel, uint16_t hiAttr) {
  if (e == nullptr) return;
  MouseHide();
  DrawBarEntry(w, e, hiAttr);
  if (sel != 0 && CanOpen(e)) {
    const uint16_t top = w->TopMargin, stride = U16(e->BoxWidth + 2);
    for (uint16_t r = 0; r <= e->BoxHeight; ++r) {
      for (uint16_t k = 0; k < stride; ++k) {
        uint16_t col = U16(e->Column + k), row = U16(top + r);
        uint16_t v = GetScreenCell(w, col, row);
        e->SaveBuffer[r * stride + k] = v;
        // The shadow is offset from the box: the two columns to its right from the second row
        // down, and the row below it from the third column on. The character stays and only its
        // attribute changes, after the original cell has been saved.
        bool shaded = (k >= e->BoxWidth && r > 0) || (r == e->BoxHeight && k > 1);
        if (shaded) PutScreenCell(w, col, row, U16(ShadowAttr | (v & 0x00FF)));
      }
    }
    WinDrawFrame(w, e->Column, top, e->BoxWidth, e->BoxHeight, U16(frameStyle >> 1), w->BarAttr,
                 PutScreenCell);
    MenuItem* q = e->Pulldown;
    // Written as i + 2 so that nothing is subtracted from an unsigned height; a height of 5 gives
    // entries 1 to 3.
    for (uint16_t i = 1; i + 2 <= e->BoxHeight; ++i, q = q->Next) {
      uint16_t row = U16(top + i);
      MenuDrawText(w, U16(e->Column + 1), row, q->Length, q->Text, i == sel ? hiAttr : w->BarAttr,
                   PutScreenCell);
      // Blanks the rest of the row up to the right frame column, so the highlight and background
      // fill the box.
      for (uint16_t k = q->Length; k + 3 <= e->BoxWidth; ++k)
        PutScreenCell(w, U16(e->Column + 1 + k), row, U16(w->BarAttr + ' '));
    }
  }
  MouseShow();
}

// Here sel matters only as zero or nonzero, and must match the MenuOpen being undone: it tells
// whether the save buffer holds the screen.
void MenuClose(Window* w, MenuBarItem* e, uint16_t sel) {
  if (e == nullptr) return;
  MouseHide();
  DrawBarEntry(w, e, w->BarAttr);
  if (sel != 0 && CanOpen(e)) {
    const uint16_t stride = U16(e->BoxWidth + 2);
    for (uint16_t r = 0; r <= e->BoxHeight; ++r)
      for (uint16_t k = 0; k < stride; ++k)
        PutScreenCell(w, U16(e->Column + k), U16(w->TopMargin + r), e->SaveBuffer[r * stride + k]);
  }
  MouseShow();
}

// The state is cur with its number index, and sel, where 0 means that no pull-down is open. The
// bar must be the ring that MenuAttach builds.
uint16_t MenuRun(Window* w, uint16_t frameStyle, uint16_t hiAttr) {
  MenuBarItem* first = w->MenuBar;
  if (first == nullptr) return 0;
  MenuBarItem* cur = first;
  uint16_t index = 1, sel = 0;
  uint16_t n = 0;
  for (MenuBarItem* e = first;;) {
    ++n;
    e = e->Next;
    if (e == first) break;
  }
  // Once set, Left and Right open the neighbour's pull-down instead of only highlighting its bar
  // entry.
  bool pulldownMode = false;
  MenuOpen(w, cur, frameStyle, 0, hiAttr);
  MouseClick.Pending = 0;

  // Closes with the old cur and sel before replacing them, because MenuClose has to restore
  // exactly what was opened.
  auto redraw = [&](MenuBarItem* next, uint16_t nextIndex, uint16_t nextSel) {
    MenuClose(w, cur, sel);
    cur = next;
    index = nextIndex;
    sel = nextSel;
    MenuOpen(w, cur, frameStyle, sel, hiAttr);
  };
  // Valid only for an entry with a pull-down; a BoxHeight of 0 would wrap to 65534.
  auto entries = [&]() -> uint16_t { return U16(cur->BoxHeight - 2); };

  for (;;) {
    int key = KbdPollKey();
    if (key == KeyClick) {
      const uint16_t row = MouseClick.Row, col = MouseClick.Column;
      const uint16_t barRow = U16(w->Row + BarRow(w));
      if (row == barRow) {
        MenuBarItem* e = first;
        for (uint16_t i = 1; i <= n; ++i, e = e->Next) {
          uint16_t left = U16(w->Col + e->Column);
          if (col >= left && col < left + e->Length + 2) {
            redraw(e, i, CanOpen(e) ? 1 : 0);
            MouseClick.Pending = 0;
            if (e->Pulldown == nullptr) {
              // Leaves the highlight visible briefly, as the menu disappears on return.
              DosDelay(200);
              MenuClose(w, cur, sel);
              return U16(index << 8);
            }
            pulldownMode = true;
            break;
          }
        }
        MouseClick.Pending = 0;
        continue;
      }
      const uint16_t top = U16(w->Row + w->TopMargin);
      const uint16_t left = U16(w->Col + cur->Column);
      if (sel != 0 && row >= top + 1 && row + 2 <= top + cur->BoxHeight && col > left &&
          col <= left + cur->BoxWidth - 1) {
        // Row top is the upper frame line, so the distance from it is the entry number, counted
        // from 1.
        uint16_t chosen = U16(row - top);
        MenuClose(w, cur, sel);
        if (chosen != sel) {
          // Show the entry that was clicked before the menu goes away.
          MenuOpen(w, cur, frameStyle, chosen, hiAttr);
          DosDelay(200);
          MenuClose(w, cur, chosen);
        }
        MouseClick.Pending = 0;
        // Bar entry 2 with pull-down entry 3 returns 0x0203.
        return U16((index << 8) | chosen);
      }
      MouseClick.Pending = 0;
      continue;
    }
    switch (key) {
      case KeyEsc:
        MenuClose(w, cur, sel);
        return 0;
      case KeyRight:
        redraw(cur->Next, index == n ? 1 : U16(index + 1),
               pulldownMode && CanOpen(cur->Next) ? 1 : 0);
        continue;
      case KeyLeft:
        redraw(cur->Prev, index == 1 ? n : U16(index - 1),
               pulldownMode && CanOpen(cur->Prev) ? 1 : 0);
        continue;
      case KeyDown:
        if (!CanOpen(cur)) {
          pulldownMode = false;
          continue;
        }
        pulldownMode = true;
        // With sel at 0 this opens the pull-down on entry 1; from the last entry it wraps back to
        // 1.
        redraw(cur, index, sel >= entries() ? 1 : U16(sel + 1));
        continue;
      case KeyUp:
        if (sel == 0) continue;
        pulldownMode = true;
        redraw(cur, index, sel == 1 ? entries() : U16(sel - 1));
        continue;
      default:
        break;
    }
    if (key != KeyEnter) {
      // A hot letter: of the bar while no pull-down is open, else only of
      // the open pull-down's entries.
      bool found = false;
      if (sel == 0) {
        MenuBarItem* e = first;
        for (uint16_t i = 1; i <= n && !found; ++i, e = e->Next) {
          if (MenuHotMatch(e->Text, key) == 0) {
            // Only moves the highlight; the Enter code below then opens the pull-down or returns.
            redraw(e, i, 0);
            found = true;
          }
        }
      } else {
        MenuItem* q = cur->Pulldown;
        for (uint16_t i = 1; i <= entries() && !found; ++i, q = q->Next) {
          if (MenuHotMatch(q->Text, key) == 0) {
            redraw(cur, index, i);
            found = true;
          }
        }
      }
      if (!found) continue;
    }
    // Enter, or a hot letter acting as Enter.
    if (cur->Pulldown != nullptr && sel == 0) {
      // The first Enter on a bar entry opens its pull-down at entry 1 and the loop goes on; a
      // choice is returned only once sel is nonzero or the entry has no pull-down.
      if (CanOpen(cur)) redraw(cur, index, 1);
      continue;
    }
    MenuClose(w, cur, sel);
    return U16((index << 8) | sel);
  }
}
