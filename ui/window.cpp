// Overlapping text windows. There is no save-under buffer and no redraw of
// the whole screen: every cell of every window knows whether its content is
// on the screen, on the screen shaded by a shadow above, or in its own array.
#include "ui/window.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/memory.h"
#include "ui/menu_bar.h"
#include "ui/screen.h"

Window* TopWindow = nullptr;
Window* BottomWindow = nullptr;
uint16_t ShadowAttr = 0;

const uint8_t FrameSet[4][8] = {
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4, 0xB3, 0xC4},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD, 0xBA, 0xCD},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDD, 0xDF, 0xDE, 0xDC},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

namespace {

constexpr uint16_t Visible = WinCellVisible;
constexpr uint16_t StateBit = WinCellShadowed;

inline uint16_t U16(unsigned v) { return static_cast<uint16_t>(v); }

inline uint16_t& CellAt(Window* w, uint16_t c, uint16_t r) {
  return w->Cells[static_cast<unsigned>(r) * w->OuterWidth + c];
}

inline uint16_t Shade(uint16_t v) { return U16(ShadowAttr | (v & 0x00FF)); }

// Positions left of or above the window wrap to large unsigned differences.
inline bool Contains(const Window* w, uint16_t x, uint16_t y) {
  return U16(x - w->Col) < w->OuterWidth && U16(y - w->Row) < w->OuterHeight;
}

// The first window at screen position (x, y), starting with `w` itself and
// following Below (down) or Above (up) links.
Window* FindDown(Window* w, uint16_t x, uint16_t y) {
  for (; w != nullptr; w = w->Below)
    if (Contains(w, x, y)) return w;
  return nullptr;
}
Window* FindUp(Window* w, uint16_t x, uint16_t y) {
  for (; w != nullptr; w = w->Above)
    if (Contains(w, x, y)) return w;
  return nullptr;
}

inline uint16_t RelX(const Window* w, uint16_t x) { return U16(x - w->Col); }
inline uint16_t RelY(const Window* w, uint16_t y) { return U16(y - w->Row); }

inline bool InShadowBand(const Window* w, uint16_t c, uint16_t r) {
  return w->Shadow != 0 && (c + 2 >= w->OuterWidth || r + 1 == w->OuterHeight);
}

// The shadow is offset one row down and two columns right: the two top cells
// of the right strip and the two left cells of the bottom strip are unshaded.
inline uint16_t ShadeForBand(uint16_t c, uint16_t r, uint16_t v) {
  return (c >= 2 && r != 0) ? Shade(v) : v;
}

inline bool OnScreen(uint16_t x, uint16_t y) { return x < ScreenCols && y < ScreenRows; }

// A position past the window's own rectangle has no cell in its array; a
// write there would land in another row or past the block.
inline bool Inside(const Window* w, uint16_t c, uint16_t r) { return c < w->OuterWidth && r < w->OuterHeight; }

// Writes v into the first window at (x, y) from `from` upwards, as the
// shadow band of that window shows it: shaded except in the band's two
// unshaded corner cells of each strip.
void PutIntoShadow(Window* from, uint16_t x, uint16_t y, uint16_t v) {
  Window* r = FindUp(from, x, y);
  if (r == nullptr) return;
  uint16_t rx = RelX(r, x), ry = RelY(r, y);
  WinPutCell(r, rx, ry, ShadeForBand(rx, ry, v));
}

void LinkOnTop(Window* w) {
  w->Below = TopWindow;
  if (TopWindow != nullptr) TopWindow->Above = w;
  w->Above = nullptr;
  TopWindow = w;
  if (BottomWindow == nullptr) BottomWindow = w;
}

// For a cell of W with no window below it: visible when no window lies
// above either; shadowed, with the shadow above showing W's content, where
// the window directly above casts its shadow; else hidden.
void StateFromAbove(Window* w, uint16_t j, uint16_t i) {
  uint16_t x = U16(w->Col + j), y = U16(w->Row + i);
  uint16_t& s = CellAt(w, j, i);
  if (s == Visible) return;
  uint16_t v = U16(s & 0x7FFF);
  Window* r = FindUp(w->Above, x, y);
  if (r == nullptr) {
    if (!OnScreen(x, y)) return;
    s = Visible;
    w->PutCellProc(x, y, v);
    return;
  }
  uint16_t rx = RelX(r, x), ry = RelY(r, y);
  if (InShadowBand(r, rx, ry)) {
    s = U16(v | StateBit);
    WinPutCell(r, rx, ry, ShadeForBand(rx, ry, v));
  } else {
    s = v;
  }
}

}  // namespace

// ---- cells --------------------------------------------------------------------

void WinPutCell(Window* w, uint16_t column, uint16_t row, uint16_t cell) {
  uint16_t v = U16(cell & 0x7FFF);
  uint16_t x = U16(w->Col + column), y = U16(w->Row + row);
  if (!Inside(w, column, row)) return;
  uint16_t& s = CellAt(w, column, row);
  if (s == Visible) {
    w->PutCellProc(x, y, v);
    return;
  }
  if ((s & StateBit) != 0) {
    PutIntoShadow(w->Above, x, y, v);
    s = U16(v | StateBit);
    return;
  }
  s = v;
}

void WinPutChar(Window* w, uint16_t column, uint16_t row, uint8_t ch) {
  uint16_t x = U16(w->Col + column), y = U16(w->Row + row);
  if (!Inside(w, column, row)) return;
  uint16_t& s = CellAt(w, column, row);
  if (s == Visible) {
    w->PutCharProc(x, y, ch);
    return;
  }
  if ((s & StateBit) != 0) {
    Window* r = FindUp(w->Above, x, y);
    if (r != nullptr) WinPutChar(r, RelX(r, x), RelY(r, y), ch);
  }
  s = U16((s & 0xFF00) | ch);
}

uint16_t WinGetCell(Window* w, uint16_t column, uint16_t row) {
  uint16_t x = U16(w->Col + column), y = U16(w->Row + row);
  if (!Inside(w, column, row)) return 0;
  uint16_t s = CellAt(w, column, row);
  if (s == Visible) return w->GetCellProc(x, y);
  return U16(s & 0x7FFF);
}

// ---- showing and hiding ---------------------------------------------------------

void WinShow(Window* w, Window* p0) {
  for (uint16_t i = 0; i < w->OuterHeight; ++i) {
    for (uint16_t j = 0; j < w->OuterWidth; ++j) {
      uint16_t x = U16(w->Col + j), y = U16(w->Row + i);
      Window* q = FindDown(w->Below, x, y);
      if (q == nullptr) continue;
      uint16_t qx = RelX(q, x), qy = RelY(q, y);
      uint16_t& qc = CellAt(q, qx, qy);
      uint16_t& wc = CellAt(w, j, i);
      bool band = InShadowBand(w, j, i);
      if (qc == Visible) {
        // Q's screen content goes into Q's own array.
        uint16_t l = U16(WinGetCell(q, qx, qy) & 0x7FFF);
        qc = l;
        uint16_t o = wc;
        bool shadowMovedToP = false;
        if (o != Visible && (o & StateBit) != 0) {
          // A shadow lay on W here; it now falls on what was below W. It was
          // cast by the first window that lay above W, which is Q itself or
          // a window between P0 and Q that Q covers.
          Window* s = FindUp(p0 != nullptr ? p0->Above : BottomWindow, x, y);
          Window* p = FindDown(p0, x, y);
          if (s != nullptr && s != w && p != nullptr) {
            uint16_t& pc = CellAt(p, RelX(p, x), RelY(p, y));
            uint16_t pv = pc;
            pc = U16(pc | StateBit);
            uint16_t sx = RelX(s, x), sy = RelY(s, y);
            WinPutCell(s, sx, sy, ShadeForBand(sx, sy, pv));
            shadowMovedToP = true;
          }
        }
        if (band) {
          // W's own shadow leaves what lay below it, unless Q's shadow has
          // just moved onto that same cell.
          Window* p = FindDown(p0, x, y);
          if (p != nullptr && !shadowMovedToP) {
            uint16_t& pc = CellAt(p, RelX(p, x), RelY(p, y));
            pc = U16(pc & 0x7FFF);
          }
          // W's shadow shows Q as Q now stands (its own shadow may have
          // just changed above).
          if (o != Visible) o = ShadeForBand(j, i, U16(qc & 0x7FFF));
          qc = U16(qc | StateBit);
        }
        if (o != Visible) {
          wc = Visible;
          WinPutCell(w, j, i, o);
        }
      } else {
        uint16_t l = qc;
        if ((l & StateBit) != 0) {
          // The shadow of the window above now falls on W instead of Q.
          qc = U16(qc & 0x7FFF);
          uint16_t o = wc;
          wc = U16(wc | StateBit);
          PutIntoShadow(w->Above, x, y, o);
        }
        if (band) {
          qc = U16(qc | StateBit);
          WinPutCell(w, j, i, ShadeForBand(j, i, l));
        }
      }
    }
  }
}

void WinHide(Window* w) {
  for (uint16_t i = 0; i < w->OuterHeight; ++i) {
    for (uint16_t j = 0; j < w->OuterWidth; ++j) {
      uint16_t x = U16(w->Col + j), y = U16(w->Row + i);
      Window* q = FindDown(w->Below, x, y);
      if (q == nullptr) continue;
      uint16_t qx = RelX(q, x), qy = RelY(q, y);
      uint16_t& qc = CellAt(q, qx, qy);
      uint16_t& wc = CellAt(w, j, i);
      if (wc == Visible) {
        wc = U16(WinGetCell(w, j, i) & 0x7FFF);
        uint16_t qv = qc;
        if (qv != Visible) {
          qc = Visible;
          WinPutCell(q, qx, qy, qv);
        }
      } else if ((wc & StateBit) != 0) {
        // The shadow above W now falls on Q.
        wc = U16(wc & 0x7FFF);
        uint16_t l = qc;
        qc = U16(qc | StateBit);
        PutIntoShadow(w->Above, x, y, l);
      } else {
        qc = U16(qc & 0x7FFF);
      }
    }
  }
}

void WinUnlink(Window* w) {
  if (w->Above != nullptr) {
    w->Above->Below = w->Below;
  } else if (w->Below != nullptr) {
    TopWindow = w->Below;
    w->Below->Above = nullptr;
  }
  if (w->Below != nullptr) {
    w->Below->Above = w->Above;
  } else if (w->Above != nullptr) {
    BottomWindow = w->Above;
    w->Above->Below = nullptr;
  }
  if (w->Above == nullptr && w->Below == nullptr && TopWindow == w) {
    TopWindow = nullptr;
    BottomWindow = nullptr;
  }
}

// ---- window life ------------------------------------------------------------------

void WinLayout(Window* w) {
  w->LeftMargin = (w->Style & WinStyleFramed) ? 1 : 0;
  w->TopMargin = U16(((w->Style & WinStyleFramed) || w->Gadgets != 0 || w->Title != nullptr ? 1 : 0) +
                     (w->MenuBar != nullptr ? 1 : 0));
  w->OuterWidth = U16(w->Width + 2 * w->LeftMargin + (w->Shadow ? 2 : 0));
  w->OuterHeight = U16(w->Height + w->TopMargin + (w->BottomLine != nullptr ? 1 : 0) +
                       (w->Shadow ? 1 : 0) + w->LeftMargin);
}

Window* WinCreate(const WindowDef* def) {
  MouseHide();
  Window layout = *def;
  WinLayout(&layout);
  uint32_t cells = static_cast<uint32_t>(layout.OuterWidth) * layout.OuterHeight;
  void* block = FarAlloc(static_cast<uint32_t>(sizeof(Window)) + cells * 2);
  if (block == nullptr) {
    MouseShow();
    return nullptr;
  }
  Window* w = static_cast<Window*>(block);
  *w = layout;
  w->Cells = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(block) + sizeof(Window));
  bool hidden = (w->Style & WinStyleHidden) != 0;
  if (hidden) {
    w->Above = nullptr;
    w->Below = nullptr;
  } else {
    LinkOnTop(w);
  }
  if (w->PutCellProc == nullptr) {
    w->PutCellProc = ScrPutCell;
    w->PutCharProc = ScrPutChar;
    w->GetCellProc = ScrGetCell;
  }
  uint16_t fillCell = U16(w->TextAttr + w->FillChar);
  for (uint16_t r = 0; r < w->OuterHeight; ++r)
    for (uint16_t c = 0; c < w->OuterWidth; ++c)
      CellAt(w, c, r) = !hidden && OnScreen(U16(w->Col + c), U16(w->Row + r)) ? Visible : fillCell;
  if (!hidden) WinShow(w, nullptr);

  bool framed = (w->Style & WinStyleFramed) != 0;
  uint16_t frameStyle = WinFrameOf(w->Style);
  uint16_t frameWidth = U16(w->OuterWidth - (w->Shadow ? 2 : 0));
  uint16_t frameHeight = U16(w->OuterHeight - (w->Shadow ? 1 : 0));
  if (w->Style & WinStyleExplode)
    WinExplode(w, 0, 0, frameWidth, frameHeight, framed ? frameStyle : FrameBlank, w->FrameAttr);
  else if (framed)
    WinDrawFrame(w, 0, 0, frameWidth, frameHeight, frameStyle, w->FrameAttr);
  if (w->Shadow) WinDrawShadow(w);

  uint16_t rowWidth = U16(w->Width + 2 * w->LeftMargin);
  if (w->Title != nullptr) {
    if (w->Gadgets != 0 || w->Style == 0)
      for (uint16_t c = 0; c < rowWidth; ++c) WinPutCell(w, c, 0, U16(w->TitleAttr + ' '));
    unsigned n = static_cast<unsigned>(std::strlen(w->Title));
    uint16_t start = 0;
    unsigned count = n;
    if (w->Width / 2 < n / 2) {
      count = w->Width;
    } else {
      start = U16(w->Width / 2 - n / 2);
    }
    for (unsigned k = 0; k < count; ++k)
      WinPutCell(w, U16(w->LeftMargin + start + k), 0,
                 U16(w->TitleAttr + static_cast<uint8_t>(w->Title[k])));
  }
  if (w->BottomLine != nullptr) {
    size_t n = std::strlen(w->BottomLine);
    uint16_t row = U16(w->TopMargin + w->Height);
    for (uint16_t k = 0; k < w->Width; ++k) {
      uint8_t ch = k < n ? static_cast<uint8_t>(w->BottomLine[k]) : ' ';
      WinPutCell(w, U16(w->LeftMargin + k), row, U16(w->BarAttr + ch));
    }
  }
  if (w->Gadgets & WinGadgetMenuBox) {
    static const uint8_t box[3] = {' ', 0xF0, ' '};
    for (uint16_t k = 0; k < 3; ++k) WinPutCell(w, k, 0, U16(w->GadgetAttr + box[k]));
  }
  if (w->Gadgets & WinGadgetArrows) {
    static const uint8_t arrows[4] = {' ', 0x1F, 0x1E, ' '};
    for (uint16_t k = 0; k < 4; ++k)
      WinPutCell(w, U16(rowWidth - 4 + k), 0, U16(w->GadgetAttr + arrows[k]));
  }
  if (w->MenuBar != nullptr) {
    MenuBarItem* bar = w->MenuBar;
    w->MenuBar = nullptr;
    MenuAttach(w, bar);
  }
  WinClear(w);
  MouseShow();
  return w;
}

void WinClose(Window* w) {
  MouseHide();
  WinHide(w);
  WinUnlink(w);
  MenuDetach(w);
  FarFree(w);
  MouseShow();
}

void WinToFront(Window* w) {
  if (w == TopWindow) return;
  MouseHide();
  Window* p0 = w->Below;
  WinUnlink(w);
  LinkOnTop(w);
  WinShow(w, p0);
  MouseShow();
}

void WinToBack(Window* w) {
  if (w == BottomWindow) return;
  MouseHide();
  WinHide(w);
  WinUnlink(w);
  w->Above = BottomWindow;
  if (BottomWindow != nullptr) BottomWindow->Below = w;
  w->Below = nullptr;
  BottomWindow = w;
  if (TopWindow == nullptr) TopWindow = w;
  // Nothing lies below W now, so W takes its cell states from above.
  for (uint16_t i = 0; i < w->OuterHeight; ++i)
    for (uint16_t j = 0; j < w->OuterWidth; ++j) StateFromAbove(w, j, i);
  MouseShow();
}

void WinMove(Window* w, int dx, int dy) {
  MouseHide();
  WinHide(w);
  // Where nothing lay below W, WinHide left the cell as it was: its content
  // may be only on the screen, or shaded by a shadow that stays behind.
  for (uint16_t i = 0; i < w->OuterHeight; ++i) {
    for (uint16_t j = 0; j < w->OuterWidth; ++j) {
      uint16_t& s = CellAt(w, j, i);
      if (s == Visible)
        s = U16(w->GetCellProc(U16(w->Col + j), U16(w->Row + i)) & 0x7FFF);
      else
        s = U16(s & 0x7FFF);
    }
  }
  w->Col = U16(w->Col + dx);
  w->Row = U16(w->Row + dy);
  WinShow(w, nullptr);
  // WinShow only looks at the windows below; where there are none, the
  // windows above decide.
  for (uint16_t i = 0; i < w->OuterHeight; ++i)
    for (uint16_t j = 0; j < w->OuterWidth; ++j)
      if (FindDown(w->Below, U16(w->Col + j), U16(w->Row + i)) == nullptr) StateFromAbove(w, j, i);
  MouseShow();
}

// ---- frames and shadow -------------------------------------------------------------

void WinDrawFrame(Window* w, uint16_t column, uint16_t row, uint16_t width, uint16_t height,
                  uint16_t style, uint16_t attr, WinCellWriter put) {
  if (width < 2 || height < 2) return;
  const uint8_t* k = FrameSet[style & 3];
  uint16_t right = U16(column + width - 1), bottom = U16(row + height - 1);
  put(w, column, row, U16(attr | k[0]));
  put(w, right, row, U16(attr | k[1]));
  for (uint16_t x = U16(column + 1); x < right; ++x) {
    put(w, x, row, U16(attr | k[5]));
    put(w, x, bottom, U16(attr | k[7]));
  }
  put(w, column, bottom, U16(attr | k[2]));
  put(w, right, bottom, U16(attr | k[3]));
  for (uint16_t y = U16(row + 1); y < bottom; ++y) {
    put(w, column, y, U16(attr | k[4]));
    put(w, right, y, U16(attr | k[6]));
  }
}

void WinExplode(Window* w, uint16_t column, uint16_t row, uint16_t width, uint16_t height,
                uint16_t style, uint16_t attr) {
  for (unsigned i = 2; i <= width; ++i) {
    uint16_t h = U16(height * i / width);
    uint16_t ci = U16(column + (width - i) / 2);
    uint16_t ri = U16(row + (height - h) / 2);
    WinDrawFrame(w, ci, ri, U16(i), h, style, attr);
    DosDelay(3);
    WinDrawFrame(w, ci, ri, U16(i), h, FrameBlank, w->TextAttr);
  }
  WinDrawFrame(w, column, row, width, height, style, attr);
}

void WinDrawShadow(Window* w) {
  uint16_t fw = U16(w->Width + 2 * w->LeftMargin);
  uint16_t n = U16(w->OuterHeight - 1);
  for (uint16_t x = 2; x < fw; ++x) WinPutCell(w, x, n, Shade(WinGetCell(w, x, n)));
  for (uint16_t y = 1; y <= n; ++y) {
    WinPutCell(w, fw, y, Shade(WinGetCell(w, fw, y)));
    WinPutCell(w, U16(fw + 1), y, Shade(WinGetCell(w, U16(fw + 1), y)));
  }
}
