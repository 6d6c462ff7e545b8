// Overlapping text windows. Each window owns a cell array the size of its
// outer rectangle; the state bit of each cell tells whether its content is on
// the screen (FFFFh), on the screen shaded by a window above (content|8000h)
// or only in the array (content).
#pragma once
#include <cstdint>

struct MenuBarItem;

using WinPutCellProc = void (*)(uint16_t column, uint16_t row, uint16_t cell);
using WinPutCharProc = void (*)(uint16_t column, uint16_t row, uint8_t ch);
using WinGetCellProc = uint16_t (*)(uint16_t column, uint16_t row);

// A window definition and the header of a live window are the same record.
// A live window is one FarAlloc block: this header followed by its cells.
struct Window {
  Window* Above;            // next window higher up, null for the top
  Window* Below;            // next window lower down, null for the bottom
  const char* Title;        // zero-terminated, or null
  const char* BottomLine;   // text of the line under the inner area, or null
  uint16_t Col;             // screen column of the outer top-left corner
  uint16_t Row;             // screen row of the outer top-left corner
  uint16_t Width;           // inner width
  uint16_t Height;          // inner height
  uint16_t CursorCol;       // text cursor, inner coordinates
  uint16_t CursorRow;
  uint16_t TextAttr;        // attribute words: attribute in the high byte
  uint16_t TitleAttr;
  uint16_t BarAttr;         // menu bar, pull-downs and bottom line
  uint16_t HotAttr;         // bits 8-11: colour of hot letters
  uint16_t FrameAttr;
  uint16_t GadgetAttr;
  uint8_t FillChar;
  uint16_t Gadgets;         // bit 0 arrows, bit 1 menu box; nonzero: title row
  uint16_t Style;           // bit 0 framed, bits 1-2 frame style, bit 3 start
                            // hidden, bit 4 explode
  uint8_t Shadow;           // nonzero: casts a shadow
  uint16_t OuterWidth;      // computed
  uint16_t OuterHeight;     // computed
  WinPutCellProc PutCellProc;  // null: ScrPutCell/ScrPutChar/ScrGetCell
  WinPutCharProc PutCharProc;
  WinGetCellProc GetCellProc;
  uint16_t LeftMargin;      // computed: 1 if framed
  uint16_t TopMargin;       // computed: rows above the inner area, 0-2
  MenuBarItem* MenuBar;     // first bar entry, or null
  uint16_t* Cells;          // computed: OuterWidth x OuterHeight cells
};
using WindowDef = Window;

constexpr uint16_t WinStyleFramed = 0x0001;
constexpr uint16_t WinStyleHidden = 0x0008;
constexpr uint16_t WinStyleExplode = 0x0010;
constexpr uint16_t WinCellVisible = 0xFFFF;
constexpr uint16_t WinCellShadowed = 0x8000;

extern Window* TopWindow;
extern Window* BottomWindow;
extern uint16_t ShadowAttr;      // attribute word of shaded cells
extern uint16_t DirectToScreen;  // set while the menu bar paints
// [style][k]: top-left, top-right, bottom-left, bottom-right, left, top,
// right, bottom.
extern const uint8_t FrameSet[4][8];

// ---- window life ------------------------------------------------------------
// Null when memory runs out (nothing else changes then).
Window* WinCreate(const WindowDef* def);
void WinClose(Window* w);
void WinToFront(Window* w);
void WinToBack(Window* w);
void WinMove(Window* w, int dx, int dy);

// ---- text (inner coordinates for the cursor) -------------------------------
void WinClear(Window* w);
void WinPutc(Window* w, int ch);
void WinPrintf(Window* w, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Outer position; the cursor does not move and nothing wraps.
void WinPrintAt(Window* w, uint16_t column, uint16_t row, uint16_t attr,
                const char* format, ...) __attribute__((format(printf, 5, 6)));
// Moves the inner rectangle x1..x2 x y1..y2 by (dx, dy) and fills the rows
// left uncovered; dy = 0 clears the rectangle.
void WinScroll(Window* w, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
               int dx, int dy, uint16_t fill);

// ---- cells (outer positions) -----------------------------------------------
void WinPutCell(Window* w, uint16_t column, uint16_t row, uint16_t cell);
void WinPutChar(Window* w, uint16_t column, uint16_t row, uint8_t ch);
uint16_t WinGetCell(Window* w, uint16_t column, uint16_t row);
void WinDrawFrame(Window* w, uint16_t column, uint16_t row, uint16_t width,
                  uint16_t height, uint16_t style, uint16_t attr);
void WinExplode(Window* w, uint16_t column, uint16_t row, uint16_t width,
                uint16_t height, uint16_t style, uint16_t attr);
void WinDrawShadow(Window* w);

// ---- internal ---------------------------------------------------------------
void WinLayout(Window* w);
void WinShow(Window* w, Window* formerBelow);
void WinHide(Window* w);
void WinUnlink(Window* w);
