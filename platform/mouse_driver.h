// The INT 33h mouse driver.
#pragma once
#include <cstdint>

// A handler the driver calls on the events of its mask, with AX = event mask,
// BX = button state, CX = horizontal and DX = vertical pointer position in
// virtual pixels (8 per text cell).
using MouseEventHandler = void (*)(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);

struct MouseDriverRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  MouseEventHandler handler = nullptr;  // ES:DX of function 000Ch
};

// INT 33h with the registers in `regs`; results come back in `regs`.
// Functions: 0000h reset (AX = FFFFh when a driver is present, which also
// removes the handler and hides the pointer), 0001h show, 0002h hide (a
// counter: the pointer shows while it is 0), 0004h set position (CX, DX),
// 000Ah text cursor (BX 0, CX screen mask, DX cursor mask), 000Ch handler
// (CX event mask, handler).
void MouseDriver(MouseDriverRegs& regs);
