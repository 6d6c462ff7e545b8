// A window's menu bar and its pull-down menus. A window whose definition
// names a MenuBar gets the bar in the row above its inner area (WinCreate
// hands it to MenuAttach). The pull-downs are not windows: MenuRun paints
// them straight onto the screen and keeps what they cover in a save buffer
// owned by the bar entry.
#pragma once
#include <cstdint>

#include "ui/window.h"

// One pull-down entry. Next/Prev form a ring once the bar is laid out.
struct MenuItem {
  MenuItem* Next = nullptr;    // null at the end of the list in a definition
  MenuItem* Prev = nullptr;    // filled in by the layout
  const char* Text = nullptr;  // '~' toggles the hot-letter colour; the character
                               // after the first '~' is the hot letter
  uint16_t Length = 0;         // computed: characters of Text other than '~'
};

// One bar entry: the four MenuItem fields, then the pull-down's geometry.
struct MenuBarItem {
  MenuBarItem* Next = nullptr;
  MenuBarItem* Prev = nullptr;
  const char* Text = nullptr;
  uint16_t Length = 0;
  uint16_t Column = 0;            // computed: outer column of the entry's highlight
  uint16_t BoxWidth = 0;          // computed: longest entry Length + 2; 0 without pull-down
  uint16_t BoxHeight = 0;         // computed: entries + 2; 0 without pull-down
  MenuItem* Pulldown = nullptr;   // first pull-down entry, or null
  uint16_t* SaveBuffer = nullptr; // computed: (BoxWidth + 2) x (BoxHeight + 1) cells
};

// ---- the bar row ---------------------------------------------------------------
// Links, lays out and draws the bar `first` in w's bar row and stores it in
// w->MenuBar. Called by WinCreate.
void MenuAttach(Window* w, MenuBarItem* first);
// Frees the save buffers of w's bar; the records outlive the window. Called
// by WinClose.
void MenuDetach(Window* w);
// Links one entry's pull-down into a ring, sizes its box and allocates its
// save buffer (null when memory runs out: that pull-down is then never drawn).
void MenuLayout(MenuBarItem* e);
uint16_t MenuTextLength(const char* text);
void MenuDrawText(Window* w, uint16_t column, uint16_t row, uint16_t count,
                  const char* text, uint16_t attr, WinCellWriter put = WinPutCell);

// ---- the pull-downs --------------------------------------------------------------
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
