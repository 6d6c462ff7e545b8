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
// The same positions straight on the screen, over whatever covers them and
// without touching the window's cells (what the menu bar paints while it
// runs); nothing is drawn or read past the screen's edge.
void WinPutScreenCell(Window* w, uint16_t column, uint16_t row, uint16_t cell);
uint16_t WinGetScreenCell(Window* w, uint16_t column, uint16_t row);
using WinCellWriter = void (*)(Window* w, uint16_t column, uint16_t row, uint16_t cell);
void WinDrawFrame(Window* w, uint16_t column, uint16_t row, uint16_t width,
                  uint16_t height, uint16_t style, uint16_t attr,
                  WinCellWriter put = WinPutCell);
void WinExplode(Window* w, uint16_t column, uint16_t row, uint16_t width,
                uint16_t height, uint16_t style, uint16_t attr);
void WinDrawShadow(Window* w);

// ---- the menu bar row ---------------------------------------------------------
// A window with a MenuBar draws the bar in the row above its inner area; the
// pull-down menus that run on it are in ui/menu.h.

// One pull-down entry. Next/Prev form a ring once the bar is laid out.
struct MenuItem {
  MenuItem* Next;    // null at the end of the list in a definition
  MenuItem* Prev;    // filled in by the layout
  const char* Text;  // '~' toggles the hot-letter colour; the character after
                     // the first '~' is the hot letter
  uint16_t Length;   // computed: characters of Text other than '~'
};

// One bar entry: the four MenuItem fields, then the pull-down's geometry.
struct MenuBarItem {
  MenuBarItem* Next;
  MenuBarItem* Prev;
  const char* Text;
  uint16_t Length;
  uint16_t Column;       // computed: outer column of the entry's highlight
  uint16_t BoxWidth;     // computed: longest entry Length + 2; 0 without pull-down
  uint16_t BoxHeight;    // computed: entries + 2; 0 without pull-down
  MenuItem* Pulldown;    // first pull-down entry, or null
  uint16_t* SaveBuffer;  // computed: (BoxWidth + 2) x (BoxHeight + 1) cells
};

// Links, lays out and draws the bar `first` in w's bar row and stores it in
// w->MenuBar. Called by WinCreate.
void MenuAttach(Window* w, MenuBarItem* first);
// Links one entry's pull-down into a ring, sizes its box and allocates its
// save buffer (null when memory runs out: that pull-down is then never drawn).
void MenuLayout(MenuBarItem* e);
uint16_t MenuTextLength(const char* text);
void MenuDrawText(Window* w, uint16_t column, uint16_t row, uint16_t count,
                  const char* text, uint16_t attr, WinCellWriter put = WinPutCell);
// ---- internal ---------------------------------------------------------------
void WinLayout(Window* w);
void WinShow(Window* w, Window* formerBelow);
void WinHide(Window* w);
void WinUnlink(Window* w);
