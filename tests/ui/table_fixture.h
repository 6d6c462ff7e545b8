// The scripted PC with a desktop window at the bottom, as SETUP has it, and
// readers for what the screen shows.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/scripted.h"
#include "ui/screen.h"
#include "ui/window.h"

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineResetVideo(0x03);
    MachineSetFrontEnd(&fe);
    ScrInit(1);
    ShadowAttr = 0x0800;
    MouseClick.Pending = 0;
    MouseInit(42, 16);
    static const WindowDef desktopDef = {
        .Above = nullptr, .Below = nullptr, .Title = nullptr, .BottomLine = nullptr,
        .Col = 0, .Row = 0, .Width = 80, .Height = 25, .CursorCol = 0, .CursorRow = 0,
        .TextAttr = 0x1700, .TitleAttr = 0, .BarAttr = 0, .HotAttr = 0, .FrameAttr = 0,
        .GadgetAttr = 0, .FillChar = 0xB1, .Gadgets = 0, .Style = 0, .Shadow = 0,
        .OuterWidth = 0, .OuterHeight = 0, .PutCellProc = nullptr, .PutCharProc = nullptr,
        .GetCellProc = nullptr, .LeftMargin = 0, .TopMargin = 0, .MenuBar = nullptr, .Cells = nullptr,
    };
    desktop = WinCreate(&desktopDef);
    ASSERT_NE(desktop, nullptr);
  }
  void TearDown() override {
    if (window) WinClose(window);
    WinClose(desktop);
    MouseReset();
  }

  // A framed window of the given inner size at (col, row), on top.
  Window* OpenWindow(uint16_t col, uint16_t row, uint16_t width, uint16_t height) {
    WindowDef def = {
        .Above = nullptr, .Below = nullptr, .Title = nullptr, .BottomLine = nullptr,
        .Col = col, .Row = row, .Width = width, .Height = height, .CursorCol = 0, .CursorRow = 0,
        .TextAttr = 0x7000, .TitleAttr = 0x7000, .BarAttr = 0x7000, .HotAttr = 0, .FrameAttr = 0x7000,
        .GadgetAttr = 0, .FillChar = 0x20, .Gadgets = 0, .Style = 0x0001, .Shadow = 0,
        .OuterWidth = 0, .OuterHeight = 0, .PutCellProc = nullptr, .PutCharProc = nullptr,
        .GetCellProc = nullptr, .LeftMargin = 0, .TopMargin = 0, .MenuBar = nullptr, .Cells = nullptr,
    };
    window = WinCreate(&def);
    return window;
  }

  // Characters and attribute of the window's inner cells (c, r) .. (c + n - 1, r).
  static std::string InnerText(const Window* w, int c, int r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += static_cast<char>(ScrGetCell(static_cast<uint16_t>(w->Col + w->LeftMargin + c + i),
                                        static_cast<uint16_t>(w->Row + w->TopMargin + r)) & 0xFF);
    return s;
  }
  static uint8_t InnerAttr(const Window* w, int c, int r) {
    return static_cast<uint8_t>(ScrGetCell(static_cast<uint16_t>(w->Col + w->LeftMargin + c),
                                           static_cast<uint16_t>(w->Row + w->TopMargin + r)) >> 8);
  }

  // The text memory as the program left it (without the mouse pointer).
  static std::vector<uint16_t> ScreenCells() {
    return std::vector<uint16_t>(MachineScreenCells(), MachineScreenCells() + ScreenCols * ScreenRows);
  }

  ScriptedFrontEnd fe;
  Window* desktop = nullptr;
  Window* window = nullptr;
};

// Names parameterised cases by their `name` member.
struct CaseName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& p) const {
    return p.param.name;
  }
};
