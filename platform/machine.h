// The state of the stand-in PC that both front ends share: video mode and
// text memory, BIOS data bytes, the mouse driver and memory accounting.
#pragma once
#include <cstdint>

struct VideoState {
  uint8_t mode = 0x03;          // current BIOS video mode
  uint16_t cols = 80, rows = 25;
  uint8_t cursorRow = 0, cursorCol = 0;
  uint8_t activePage = 0;
  uint16_t crtPort = 0x03D4;    // 03B4h for a monochrome adapter
  unsigned modeSets = 0;        // INT 10h function 00h calls
};
VideoState& MachineVideo();
// The text memory segment in use (B800h, or B000h for mode 7) as cells.
uint16_t* MachineScreenCells();
// Resets the video state and fills the text memory with 0720h.
void MachineResetVideo(uint8_t startMode = 0x03);

struct MouseState {
  bool present = true;
  int counter = -1;             // pointer visible while 0
  uint16_t x = 0, y = 0;        // virtual pixels
  uint16_t screenMask = 0xFFFF, cursorMask = 0;
  uint16_t eventMask = 0;
  void (*handler)(uint16_t, uint16_t, uint16_t, uint16_t) = nullptr;
};
MouseState& MachineMouse();
// A left-button press at text cell (column, row): moves the pointer there
// and calls the registered handler when its mask asks for left presses.
void MachineMousePress(uint16_t column, uint16_t row);
// The cell the display shows at (column, row): the text memory cell, with
// the driver's text cursor applied where the pointer is visible.
uint16_t MachineDisplayCell(uint16_t column, uint16_t row);

// BIOS data area byte 0040:0075; set by the program's entry from the drives.
void MachineSetHardDiskCount(uint8_t count);

// Memory: a test can make the n-th DosAllocate from now on fail (1-based),
// and read what was asked for.
void MachineFailAllocation(unsigned n);
unsigned MachineAllocationCount();
uint32_t MachineLastAllocationParagraphs();
