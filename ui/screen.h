// Screen, mouse and keyboard primitives: video mode, text cells, hardware
// cursor, the mouse with one pending click, and keys.
#pragma once
#include <cstdint>

#include "platform/keys.h"

// ---- video ----------------------------------------------------------------

struct VideoModeEntry {
  uint8_t mode;  // BIOS mode number, FFh for an empty entry
  uint16_t cols;
  uint16_t rows;
};
// [mode set][index]: 0 the standard set, 1 the extended set.
extern const VideoModeEntry VideoModeTable[2][11];

extern uint16_t ScreenCols;
extern uint16_t ScreenRows;
extern uint16_t* ScreenBase;  // text video memory (B000:0000 or B800:0000)

void ScrInit(int index);
void ScrSaveMode();
int ScrSelectModeSet(int set);
int ScrSetMode(int index);
void ScrRestoreMode();
void ScrSetCursor(uint16_t column, uint16_t row);
void ScrClear();
void ScrPutCell(uint16_t column, uint16_t row, uint16_t cell);
void ScrPutChar(uint16_t column, uint16_t row, uint8_t ch);
uint16_t ScrGetCell(uint16_t column, uint16_t row);

// The mode found at start-up and the mode of the last ScrSetMode (FFh after
// a failed one).
uint8_t ScrStartupMode();
uint8_t ScrCurrentMode();

// ---- mouse ------------------------------------------------------------------

struct MouseClickRecord {
  volatile uint16_t Pending;
  volatile uint16_t Row;
  volatile uint16_t Column;
};
extern MouseClickRecord MouseClick;

void MouseInit(uint16_t column, uint16_t row);
void MouseShow();
void MouseHide();
void MouseReset();
// The driver's event handler: AX event mask, BX buttons, CX, DX position.
void MouseHandler(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);

// ---- keyboard ---------------------------------------------------------------

constexpr int KeyClick = -1;  // what KbdPollKey returns for a pending click

int KbdReadKey();
int KbdWaitKey();
int KbdPollKey();
