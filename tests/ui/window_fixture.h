// Shared set-up for the window and menu tests: the scripted PC in mode 03h,
// a desktop with a command menu of five pull-downs and a Quit entry, a
// framed list window, and helpers for more windows. These are the toolkit's
// own test windows: SETUP's window set is tested with SETUP.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "platform/machine.h"
#include "platform/scripted.h"
#include "ui/menu_bar.h"
#include "ui/screen.h"
#include "ui/window.h"

inline const char DeskBottomLine[] = " Window toolkit test desktop: nothing here is saved.";

// The desktop's command menu, fresh for every test (layout writes into it).
struct DeskMenu {
  MenuItem install[2], uninstall[2], edit[4], backup[1], info[1];
  MenuBarItem bar[6];
  DeskMenu() {
    Items(install, {" ~B~lock view    ", " ~E~xport table  "});
    Items(uninstall, {" ~M~ark all rows         ", " ~D~rop the marks        "});
    Items(edit, {" ~D~efault colours                ", " Bold ~t~itles                    ",
                 " ~M~ove the window one cell right ", " ~S~croll the text one row        "});
    Items(backup, {" ~M~ark all rows         "});
    Items(info, {" ~A~bout... "});
    const char* texts[6] = {"~I~nspect", "~U~tilities", "~E~dit", "~B~locks", "I~n~fo", "~Q~uit"};
    MenuItem* pulldowns[6] = {install, uninstall, edit, backup, info, nullptr};
    for (int i = 0; i < 6; ++i)
      bar[i] = MenuBarItem{i < 5 ? &bar[i + 1] : nullptr, nullptr, texts[i], 0, 0, 0, 0, pulldowns[i],
                           nullptr};
  }
  DeskMenu(const DeskMenu&) = delete;
  DeskMenu& operator=(const DeskMenu&) = delete;

 private:
  static void Items(MenuItem* items, std::initializer_list<const char*> texts) {
    size_t i = 0;
    for (const char* t : texts) {
      items[i] = MenuItem{nullptr, nullptr, t, 0};
      if (i > 0) items[i - 1].Next = &items[i];
      ++i;
    }
  }
};

// The desktop on an 80 x 25 screen: title row, menu bar, 22 rows, notice line.
inline WindowDef DeskDef(MenuBarItem* bar) {
  WindowDef d{};
  d.Title = "Window toolkit test desktop";
  d.BottomLine = DeskBottomLine;
  d.Width = 80;
  d.Height = 22;
  d.TextAttr = 0x6800;
  d.TitleAttr = 0x7000;
  d.BarAttr = 0x0600;
  d.HotAttr = 0x0700;
  d.GadgetAttr = 0x7000;
  d.FillChar = 0xB1;
  d.Gadgets = 0x0002;
  d.Style = 0x0020;
  d.MenuBar = bar;
  return d;
}

// A framed list window with a shadow and an optional heading bar.
inline WindowDef ListDef(MenuBarItem* heading) {
  WindowDef d{};
  d.Title = "List";
  d.Col = 3;
  d.Row = 3;
  d.Width = 72;
  d.Height = 9;
  d.TextAttr = 0x7000;
  d.TitleAttr = 0x7000;
  d.BarAttr = 0x0800;
  d.HotAttr = 0x0900;
  d.FrameAttr = 0x7000;
  d.FillChar = 0x20;
  d.Style = 0x000B;
  d.Shadow = 1;
  d.MenuBar = heading;
  return d;
}

// A framed, shadowed window in one attribute word for text, title and frame.
inline WindowDef FramedDef(uint16_t col, uint16_t row, uint16_t width, uint16_t height, uint16_t attr,
                           const char* title, uint16_t style) {
  WindowDef d{};
  d.Title = title;
  d.Col = col;
  d.Row = row;
  d.Width = width;
  d.Height = height;
  d.TextAttr = attr;
  d.TitleAttr = attr;
  d.FrameAttr = attr;
  d.FillChar = 0x20;
  d.Style = style;
  d.Shadow = 1;
  return d;
}

// A framed window that starts hidden.
inline WindowDef HiddenDef(uint16_t col, uint16_t row, uint16_t width, uint16_t height,
                           const char* title) {
  return FramedDef(col, row, width, height, 0x0600, title, 0x0009);
}

// Screens compared cell by cell, naming the first cells that differ.
inline ::testing::AssertionResult SameScreen(const std::vector<uint16_t>& actual,
                                             const std::vector<uint16_t>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  int shown = 0;
  for (size_t i = 0; i < actual.size() && i < expected.size() && shown < 8; ++i) {
    if (actual[i] == expected[i]) continue;
    char line[80];
    std::snprintf(line, sizeof line, "(%zu,%zu) is %04X, expected %04X; ", i % 80, i / 80,
                  actual[i], expected[i]);
    r << line;
    ++shown;
  }
  return r;
}

class WindowsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineResetVideo(0x03);
    MachineSetFrontEnd(&fe);
    ScrInit(1);
    MouseInit(42, 16);
    MouseClick.Pending = 0;
    ShadowAttr = 0x0800;
    TopWindow = nullptr;
    BottomWindow = nullptr;
  }
  void TearDown() override {
    CloseAll();
    EXPECT_EQ(TopWindow, nullptr);
    EXPECT_EQ(BottomWindow, nullptr);
    // Every MouseHide was matched by a MouseShow: the pointer is visible.
    EXPECT_EQ(MachineMouse().counter, 0);
  }
  Window* Open(const WindowDef& def) {
    Window* w = WinCreate(&def);
    if (w != nullptr) windows.push_back(w);
    return w;
  }
  void Forget(Window* w) { windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end()); }
  void CloseAll() {
    while (!windows.empty()) {
      WinClose(windows.back());
      windows.pop_back();
    }
  }
  // Text memory as it is, without the mouse pointer.
  std::vector<uint16_t> Screen() const {
    const uint16_t* cells = MachineScreenCells();
    return std::vector<uint16_t>(cells, cells + ScreenCols * ScreenRows);
  }

  ScriptedFrontEnd fe;
  DeskMenu menu;
  std::vector<Window*> windows;
};
