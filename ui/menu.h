// Menu bar of a window and its pull-down menus. The pull-downs are not
// windows: MenuRun paints them straight onto the screen and keeps what they
// cover in a save buffer owned by the bar entry.
#pragma once
#include <cstdint>

#include "ui/window.h"

// 0 when key is the text's hot letter (either case), nonzero otherwise, -1
// when the text has no '~'.
int MenuHotMatch(const char* text, int key);
// Highlights bar entry e in hiAttr and, with sel != 0, draws its pull-down
// with entry sel highlighted. frameStyle >> 1 is the FrameSet style.
void MenuOpen(Window* w, MenuBarItem* e, uint16_t frameStyle, uint16_t sel,
              uint16_t hiAttr);
// Redraws bar entry e in BarAttr and, with sel != 0, restores the screen under
// its pull-down.
void MenuClose(Window* w, MenuBarItem* e, uint16_t sel);
// Runs the menu bar of w: returns (bar index << 8) | entry index (both from 1),
// bar index << 8 for an entry without pull-down, 0 for Esc or no menu bar.
uint16_t MenuRun(Window* w, uint16_t frameStyle, uint16_t hiAttr);
