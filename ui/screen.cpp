/*
 * Drives the text screen, the mouse and the keyboard through BIOS, DOS and mouse driver calls.
 * Cells are read and written directly in video memory through ScreenBase, so ScrInit must run
 * before any cell access, and ScreenCols turns a position into an index. The mouse driver calls
 * MouseHandler, which stores one click in MouseClick. KbdWaitKey and KbdPollKey watch that record
 * along with the keys, and no further click is stored until Pending has been cleared.
 */
#include "ui/screen.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/mouse_driver.h"

const VideoModeEntry VideoModeTable[2][11] = {
    {{0x01, 40, 25}, {0x03, 80, 25}, {0x07, 80, 25}, {0xFF, 0, 0}, {0xFF, 0, 0}, {0xFF, 0, 0},
     {0xFF, 0, 0}, {0xFF, 0, 0}, {0xFF, 0, 0}, {0xFF, 0, 0}, {0xFF, 0, 0}},
    {{0x01, 40, 25}, {0x03, 80, 25}, {0x07, 80, 25}, {0x18, 132, 44}, {0x19, 132, 25},
     {0x1A, 132, 28}, {0x22, 132, 44}, {0x23, 132, 25}, {0x24, 132, 28}, {0x26, 80, 60},
     {0x2A, 100, 40}},
};

uint16_t ScreenCols = 80;
uint16_t ScreenRows = 25;
uint16_t* ScreenBase = nullptr;
MouseClickRecord MouseClick = {0, 0, 0};

namespace {
uint8_t startupMode = 0;
uint8_t currentMode = 0xFF;
int modeSet = 0;
bool mousePresent = false;
}  // namespace

uint8_t ScrStartupMode() { return startupMode; }
uint8_t ScrCurrentMode() { return currentMode; }

void ScrInit(int index) {
  // The start-up mode is saved first because ScrSetMode compares against it and ScrRestoreMode
  // returns to it.
  ScrSaveMode();
  ScrSelectModeSet(1);
  (void)ScrSetMode(index);
  // CRT port 03B4h marks a monochrome adapter, whose text memory is at B000h; colour text is at
  // B800h.
  ScreenBase = BiosTextMemory(BiosDataCrtPort() == 0x03B4 ? 0xB000 : 0xB800);
}

void ScrSaveMode() { startupMode = BiosVideoGetMode(); }

int ScrSelectModeSet(int set) {
  if (set == 0 || set == 1) {
    modeSet = set;
    return 0;
  }
  modeSet = 0;
  return -1;
}

int ScrSetMode(int index) {
  if (index < 0 || index > 10) return -1;
  const VideoModeEntry& e = VideoModeTable[modeSet][index];
  // The mode is stored before the check, so an empty slot such as index 3 of set 0 leaves FFh
  // here. An index out of range changes nothing.
  currentMode = e.mode;
  if (e.mode == 0xFF) return -1;
  ScreenCols = e.cols;
  ScreenRows = e.rows;
  // Setting a mode through the BIOS clears the screen, so it is skipped when that mode is already
  // active.
  if (e.mode != startupMode) BiosVideoSetMode(e.mode);
  // A row below the last one takes the cursor out of sight.
  ScrSetCursor(0, static_cast<uint16_t>(ScreenRows + 1));
  return 0;
}

void ScrRestoreMode() {
  if (currentMode == startupMode) {
    ScrSetCursor(0, 0);
  } else {
    BiosVideoSetMode(startupMode);
  }
}

void ScrSetCursor(uint16_t column, uint16_t row) {
  BiosVideoSetCursor(BiosDataActivePage(), static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void ScrClear() {
  for (unsigned i = 0; i < static_cast<unsigned>(ScreenCols) * ScreenRows; ++i) ScreenBase[i] = 0x0720;
}

void ScrPutCell(uint16_t column, uint16_t row, uint16_t cell) {
  // Positions are not checked here, so callers must stay on the screen. With 80 columns, row 2
  // column 5 is cell 165.
  ScreenBase[row * ScreenCols + column] = cell;
}

void ScrPutChar(uint16_t column, uint16_t row, uint8_t ch) {
  uint16_t& cell = ScreenBase[row * ScreenCols + column];
  cell = static_cast<uint16_t>((cell & 0xFF00) | ch);
}

uint16_t ScrGetCell(uint16_t column, uint16_t row) { return ScreenBase[row * ScreenCols + column]; }

// ---- mouse ------------------------------------------------------------------

void MouseInit(uint16_t column, uint16_t row) {
  MouseDriverRegs r;
  r.ax = 0x0000;
  MouseDriver(r);
  mousePresent = r.ax == 0xFFFF;
  if (!mousePresent) return;
  r = MouseDriverRegs{};
  // Function 0Ah sets a software text cursor: the masks keep the character under the pointer and
  // invert its colours.
  r.ax = 0x000A;
  r.bx = 0;
  r.cx = 0x77FF;
  r.dx = 0x7700;
  MouseDriver(r);
  r = MouseDriverRegs{};
  r.ax = 0x0004;
  // The driver counts 8 units per text cell, hence * 8 here and >> 3 in MouseHandler.
  r.cx = static_cast<uint16_t>(column * 8);
  r.dx = static_cast<uint16_t>(row * 8);
  MouseDriver(r);
  r = MouseDriverRegs{};
  r.ax = 0x000C;
  // Event mask bit 1 asks for calls when the left button is pressed.
  r.cx = 0x0002;
  r.handler = MouseHandler;
  MouseDriver(r);
  MouseShow();
}

void MouseShow() {
  MouseDriverRegs r;
  r.ax = 0x0001;
  MouseDriver(r);
}

void MouseHide() {
  MouseDriverRegs r;
  r.ax = 0x0002;
  MouseDriver(r);
}

void MouseReset() {
  MouseDriverRegs r;
  r.ax = 0x0000;
  MouseDriver(r);
}

void MouseHandler(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  (void)ax;
  (void)bx;
  if (MouseClick.Pending != 0) return;
  MouseClick.Column = static_cast<uint16_t>(cx >> 3);
  MouseClick.Row = static_cast<uint16_t>(dx >> 3);
  // Pending is set last, so a reader that sees it finds both coordinates complete.
  MouseClick.Pending = 1;
}

// ---- keyboard ---------------------------------------------------------------

int KbdReadKey() {
  int ch = DosReadKey();
  // DOS delivers an extended key as 0 followed by its scan code, which goes into the high byte:
  // 48h becomes 4800h.
  if (ch == 0) return DosReadKey() << 8;
  return ch;
}

int KbdWaitKey() {
  for (;;) {
    if (MouseClick.Pending != 0) {
      MouseClick.Pending = 0;
      return KeyEnter;
    }
    if (DosKeyAvailable()) return KbdReadKey();
    DosWaitEvent();
  }
}

int KbdPollKey() {
  for (;;) {
    // The click stays pending so the caller can read its position. The caller must clear it, or
    // the next call returns the same click.
    if (MouseClick.Pending != 0) return KeyClick;
    if (DosKeyAvailable()) return KbdReadKey();
    DosWaitEvent();
  }
}
