// The stand-in PC shared by both front ends: video, BIOS data, memory,
// console input, the mouse driver.
#include "platform/machine.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/mouse_driver.h"

namespace {

// Keeps one PC's state in globals and answers the BIOS, DOS and mouse calls from it, passing
// console input, waits, output and exit to the front end. That front end must be set first, since
// the console calls use the pointer unchecked. Text written through BiosTextMemory lands in the
// same buffers that MachineDisplayCell reads back, with the mouse cursor laid over it. Mouse
// presses come in through MachineMousePress and reach the program through the handler it
// registered with MouseDriver.
FrontEnd* frontEnd = nullptr;
VideoState video;
uint16_t colourMemory[BiosTextMemoryCells];
uint16_t monoMemory[BiosTextMemoryCells];
MouseState mouse;
uint8_t hardDiskCount = 0;

unsigned allocations = 0;
unsigned failAllocationAt = 0;
uint32_t lastParagraphs = 0;

// The text modes a VGA BIOS knows, for the size of the screen after a mode set.
void ModeSize(uint8_t mode, uint16_t& cols, uint16_t& rows) {
  // Modes 0 and 1 are 40 columns wide; every other number, mode 7 included, gets 80x25.
  switch (mode) {
    case 0x00: case 0x01: cols = 40; rows = 25; break;
    default: cols = 80; rows = 25; break;
  }
}

}  // namespace

void MachineSetFrontEnd(FrontEnd* fe) { frontEnd = fe; }
FrontEnd* MachineFrontEnd() { return frontEnd; }

VideoState& MachineVideo() { return video; }

// The current mode picks the buffer, so a pointer taken before a mode set may belong to the screen
// no longer shown.
uint16_t* MachineScreenCells() { return video.mode == 0x07 ? monoMemory : colourMemory; }

void MachineResetVideo(uint8_t startMode) {
  video = VideoState{};
  video.mode = startMode;
  ModeSize(startMode, video.cols, video.rows);
  video.crtPort = startMode == 0x07 ? 0x03B4 : 0x03D4;
  // Both buffers are filled with blanks (space, attribute 07h), whereas a mode set clears just the
  // one it switches to.
  for (unsigned i = 0; i < BiosTextMemoryCells; ++i) colourMemory[i] = monoMemory[i] = 0x0720;
}

uint8_t BiosDataHardDiskCount() { return hardDiskCount; }
uint8_t BiosDataActivePage() { return video.activePage; }
uint16_t BiosDataCrtPort() { return video.crtPort; }
void MachineSetHardDiskCount(uint8_t count) { hardDiskCount = count; }

uint8_t BiosVideoGetMode() { return video.mode; }

void BiosVideoSetMode(uint8_t mode) {
  ++video.modeSets;
  // Must come before the clearing below, because MachineScreenCells chooses the buffer by this
  // value.
  video.mode = mode;
  ModeSize(mode, video.cols, video.rows);
  video.crtPort = mode == 0x07 ? 0x03B4 : 0x03D4;
  // A mode set clears the screen and homes the cursor.
  uint16_t* cells = MachineScreenCells();
  for (unsigned i = 0; i < BiosTextMemoryCells; ++i) cells[i] = 0x0720;
  video.cursorRow = video.cursorCol = 0;
}

void BiosVideoSetCursor(uint8_t page, uint8_t row, uint8_t column) {
  (void)page;
  video.cursorRow = row;
  video.cursorCol = column;
}

uint16_t* BiosTextMemory(uint16_t segment) {
  if (segment == 0xB800) return colourMemory;
  if (segment == 0xB000) return monoMemory;
  return nullptr;
}

// ---- DOS memory -------------------------------------------------------

void* DosAllocate(uint32_t paragraphs) {
  ++allocations;
  lastParagraphs = paragraphs;
  // The call is counted before this test, so a refused request still shows in the count and in
  // lastParagraphs.
  if (failAllocationAt != 0 && allocations == failAllocationAt) return nullptr;
  // Conventional memory ends at 640 KB: DOS can never hand out more.
  if (paragraphs > 0xA000) return nullptr;
  return std::calloc(paragraphs, 16);
}

void DosFree(void* block) { std::free(block); }

// Counts from now: after 5 allocations, n = 1 stores 6 and the very next call fails, once. 0
// cancels.
void MachineFailAllocation(unsigned n) { failAllocationAt = n == 0 ? 0 : allocations + n; }
unsigned MachineAllocationCount() { return allocations; }
uint32_t MachineLastAllocationParagraphs() { return lastParagraphs; }

// ---- console, delays, output, exit --------------------------------------

bool DosKeyAvailable() { return frontEnd->KeyAvailable(); }
uint8_t DosReadKey() { return frontEnd->ReadKey(); }
void DosWaitEvent() { frontEnd->WaitEvent(); }
void DosDelay(unsigned milliseconds) { frontEnd->Delay(milliseconds); }
// SETUP's texts are the PC's characters; a name typed with an accent is one
// byte of code page 437 that a terminal of today would show as garbage. The
// characters beyond ASCII go out as the glyphs the screen shows, in UTF-8.
void DosWriteStdout(const char* text) { frontEnd->WriteStdout(Cp437TextUtf8(text).c_str()); }
void DosExit(int status) {
  frontEnd->Exit(status);
  std::abort();  // a front end never comes back from Exit
}

// ---- mouse driver -------------------------------------------------------

MouseState& MachineMouse() { return mouse; }

void MouseDriver(MouseDriverRegs& r) {
  switch (r.ax) {
    case 0x0000:
      // A reset made before a front end is set reports no mouse instead of failing.
      if (frontEnd == nullptr || !frontEnd->HasMouse()) {
        mouse.present = false;
        r.ax = 0;
        return;
      }
      mouse = MouseState{};
      r.ax = 0xFFFF;
      r.bx = 2;
      return;
    default:
      break;
  }
  // Until a reset has found a mouse, the other functions change neither state nor registers.
  if (!mouse.present) return;
  switch (r.ax) {
    case 0x0001:
      // Hides nest: after two hides it takes two shows to return to 0, and extra shows never lift
      // the counter above 0.
      if (mouse.counter < 0) ++mouse.counter;
      break;
    case 0x0002:
      --mouse.counter;
      break;
    case 0x0004:
      mouse.x = r.cx;
      mouse.y = r.dx;
      break;
    case 0x000A:
      if (r.bx == 0) {
        mouse.screenMask = r.cx;
        mouse.cursorMask = r.dx;
      }
      break;
    case 0x000C:
      mouse.eventMask = r.cx;
      mouse.handler = r.handler;
      break;
    default:
      break;
  }
}

void MachineMousePress(uint16_t column, uint16_t row) {
  if (!mouse.present) return;
  // The driver counts in pixels, 8 to a cell: column 10 becomes x = 80, which MachineDisplayCell
  // divides back to 10.
  mouse.x = static_cast<uint16_t>(column * 8);
  mouse.y = static_cast<uint16_t>(row * 8);
  // The position moves even when no handler asked for left-button presses (bit 1). The handler
  // runs inside this call.
  if ((mouse.eventMask & 0x0002) != 0 && mouse.handler != nullptr) {
    mouse.handler(0x0002, 0x0001, mouse.x, mouse.y);
  }
}

uint16_t MachineDisplayCell(uint16_t column, uint16_t row) {
  uint16_t cell = MachineScreenCells()[row * video.cols + column];
  if (mouse.present && mouse.counter == 0 && mouse.x / 8 == column && mouse.y / 8 == row) {
    // AND, then XOR: cell 0720h with masks 77FFh and 7700h shows as 7020h, the same character in
    // swapped colours. The stored cell stays unchanged.
    cell = static_cast<uint16_t>((cell & mouse.screenMask) ^ mouse.cursorMask);
  }
  return cell;
}
