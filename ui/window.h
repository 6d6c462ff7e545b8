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
// A definition names what it sets (designated initialisers); every other
// field is zero, and WinCreate computes the rest.
struct Window {
  Window* Above = nullptr;              // next window higher up, null for the top
  Window* Below = nullptr;              // next window lower down, null for the bottom
  const char* Title = nullptr;          // zero-terminated, or null
  const char* BottomLine = nullptr;     // text of the line under the inner area, or null
  uint16_t Col = 0;                     // screen column of the outer top-left corner
  uint16_t Row = 0;                     // screen row of the outer top-left corner
  uint16_t Width = 0;                   // inner width
  uint16_t Height = 0;                  // inner height
  uint16_t CursorCol = 0;               // text cursor, inner coordinates
  uint16_t CursorRow = 0;
  uint16_t TextAttr = 0;                // attribute words: attribute in the high byte
  uint16_t TitleAttr = 0;
  uint16_t BarAttr = 0;                 // menu bar, pull-downs and bottom line
  uint16_t HotAttr = 0;                 // bits 8-11: colour of hot letters
  uint16_t FrameAttr = 0;
  uint16_t GadgetAttr = 0;
  uint8_t FillChar = 0;
  uint16_t Gadgets = 0;                 // WinGadget... bits; nonzero: a title row
  uint16_t Style = 0;                   // WinStyle... bits
  uint8_t Shadow = 0;                   // nonzero: casts a shadow
  uint16_t OuterWidth = 0;              // computed
  uint16_t OuterHeight = 0;             // computed
  WinPutCellProc PutCellProc = nullptr; // null: ScrPutCell/ScrPutChar/ScrGetCell
  WinPutCharProc PutCharProc = nullptr;
  WinGetCellProc GetCellProc = nullptr;
  uint16_t LeftMargin = 0;              // computed: 1 if framed
  uint16_t TopMargin = 0;               // computed: rows above the inner area, 0-2
  MenuBarItem* MenuBar = nullptr;       // first bar entry (ui/menu_bar.h), or null
  uint16_t* Cells = nullptr;            // computed: OuterWidth x OuterHeight cells
};
using WindowDef = Window;

// The rows of FrameSet, the frame styles WinDrawFrame takes.
constexpr uint16_t FrameSingle = 0;
constexpr uint16_t FrameDouble = 1;
constexpr uint16_t FrameBlock = 2;
constexpr uint16_t FrameBlank = 3;

// Style: whether the window has a frame and which, whether it starts
// hidden (outside the stacking order until its first WinToFront), whether
// its frame explodes open. A Style of 0 is an unframed window shown at once.
constexpr uint16_t WinStyleFramed = 0x0001;
constexpr uint16_t WinStyleSingle = FrameSingle << 1;  // bits 1-2: the frame's FrameSet row
constexpr uint16_t WinStyleDouble = FrameDouble << 1;
constexpr uint16_t WinStyleBlock = FrameBlock << 1;
constexpr uint16_t WinStyleBlank = FrameBlank << 1;
constexpr uint16_t WinStyleHidden = 0x0008;
constexpr uint16_t WinStyleExplode = 0x0010;
constexpr uint16_t WinFrameOf(uint16_t style) { return (style >> 1) & 3; }

// Gadgets of the title row, in GadgetAttr.
constexpr uint16_t WinGadgetArrows = 0x0001;   // blank, 1Fh, 1Eh, blank at its right end
constexpr uint16_t WinGadgetMenuBox = 0x0002;  // blank, F0h, blank at its left end

constexpr uint16_t WinCellVisible = 0xFFFF;
constexpr uint16_t WinCellShadowed = 0x8000;

extern Window* TopWindow;
extern Window* BottomWindow;
extern uint16_t ShadowAttr;      // attribute word of shaded cells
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

// ---- text (inner coordinates for the cursor; window_text.cpp) ------------
void WinClear(Window* w);
void WinPutc(Window* w, int ch);
void WinPrintf(Window* w, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Called with every character WinPutc is given (after it, WinPrintf's
// text), before it is placed: the program's own record of what a window
// was told, which outlives what the window still shows.
using WinTextHook = void (*)(Window* w, uint8_t ch);
void WinSetTextHook(WinTextHook hook);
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
using WinCellWriter = void (*)(Window* w, uint16_t column, uint16_t row, uint16_t cell);
void WinDrawFrame(Window* w, uint16_t column, uint16_t row, uint16_t width,
                  uint16_t height, uint16_t style, uint16_t attr,
                  WinCellWriter put = WinPutCell);
void WinExplode(Window* w, uint16_t column, uint16_t row, uint16_t width,
                uint16_t height, uint16_t style, uint16_t attr);
void WinDrawShadow(Window* w);

// ---- internal ---------------------------------------------------------------
void WinLayout(Window* w);
void WinShow(Window* w, Window* formerBelow);
void WinHide(Window* w);
void WinUnlink(Window* w);
