// Windows on the scripted PC: layout, the three cell states, raising and
// lowering with shadows, titles, text output and scrolling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/scripted.h"
#include "tests/ui/window_fixture.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

using WinTest = WindowsFixture;

// A framed, shadowed window with a double frame that starts on screen
// (like the about box).
WindowDef Box(uint16_t col, uint16_t row, uint16_t width, uint16_t height, uint16_t attr,
              const char* title = nullptr) {
  return FramedDef(col, row, width, height, attr, title, 0x0003);
}

struct LayoutCase {
  const char* name;
  WindowDef def;
  uint16_t outerWidth, outerHeight, leftMargin, topMargin;
};

TEST_F(WinTest, LayoutOfSetupWindows) {
  MenuBarItem heading{nullptr, nullptr, "# HD ID  system", 0, 0, 0, 0, nullptr, nullptr};
  WindowDef partitions = ListDef(nullptr);
  WindowDef partitionsWithBar = ListDef(&heading);
  WindowDef about{};
  about.BottomLine = "                 OK";
  about.Width = 36;
  about.Height = 8;
  about.Style = 0x0033;
  about.Shadow = 1;
  WindowDef plain{};
  plain.Width = 10;
  plain.Height = 4;
  WindowDef gadgetsOnly = plain;
  gadgetsOnly.Gadgets = 1;
  const LayoutCase cases[] = {
      {"72x9 framed, titled, shadowed", partitions, 76, 12, 1, 1},
      {"the same with a heading bar", partitionsWithBar, 76, 13, 1, 2},
      {"desktop", DeskDef(menu.bar), 80, 25, 0, 2},
      {"about box: bottom line, no title", about, 40, 12, 1, 1},
      {"unframed, nothing else", plain, 10, 4, 0, 0},
      {"gadgets give a title row", gadgetsOnly, 10, 5, 0, 1},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    WindowDef d = c.def;
    WinLayout(&d);
    EXPECT_EQ(d.OuterWidth, c.outerWidth);
    EXPECT_EQ(d.OuterHeight, c.outerHeight);
    EXPECT_EQ(d.LeftMargin, c.leftMargin);
    EXPECT_EQ(d.TopMargin, c.topMargin);
  }
}

TEST_F(WinTest, DesktopShowsTitleGadgetBarAndBottomLine) {
  WindowDef def = DeskDef(menu.bar);
  Window* desk = Open(def);
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(desk->OuterHeight, 25);
  ScreenSnapshot s = fe.Capture();
  // Title row: the menu box gadget, then the title centred over 80 columns.
  EXPECT_EQ(ScrGetCell(0, 0), 0x7020);
  EXPECT_EQ(ScrGetCell(1, 0), 0x70F0);
  EXPECT_EQ(ScrGetCell(2, 0), 0x7020);
  EXPECT_EQ(s.Row(0, 27, 27), "Window toolkit test desktop");
  EXPECT_EQ(ScrGetCell(79, 0), 0x7020);
  // Inner area filled with B1h in 68h.
  EXPECT_EQ(ScrGetCell(0, 2), 0x68B1);
  EXPECT_EQ(ScrGetCell(79, 23), 0x68B1);
  // Bottom line in BarAttr, padded with blanks.
  EXPECT_EQ(s.Row(24, 0, std::strlen(DeskBottomLine)), DeskBottomLine);
  EXPECT_EQ(ScrGetCell(79, 24), 0x0620);
  EXPECT_EQ(ScrGetCell(0, 24) >> 8, 0x06);
}

TEST_F(WinTest, TitlesAreCutOrCentred) {
  Open(DeskDef(menu.bar));
  const char* longTitle = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 characters
  ASSERT_EQ(std::strlen(longTitle), 40u);
  Window* cut = Open(Box(20, 4, 36, 3, 0x1F00, longTitle));
  Window* centred = Open(Box(3, 12, 72, 3, 0x1700, "Partitions"));
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(centred, nullptr);
  ScreenSnapshot s = fe.Capture();
  EXPECT_EQ(s.Row(4, 20, 38), std::string("\u2554") + std::string(longTitle, 36) + "\u2557");
  // Inner column 31 of a window at column 3 with a frame is screen column 35.
  EXPECT_EQ(s.Row(12, 34, 12), "\u2550Partitions\u2550");
  EXPECT_EQ(ScrGetCell(35, 12), 0x1700 | 'P');
}

TEST_F(WinTest, WritesBehindTheDesktopStayOffScreenUntilRaised) {
  Open(DeskDef(menu.bar));
  Window* messages = Open(HiddenDef(3, 17, 72, 3, "Messages"));
  ASSERT_NE(messages, nullptr);
  std::vector<uint16_t> before = Screen();
  WinPrintf(messages, "Reading partition table(s): %s", "okay.");
  EXPECT_TRUE(SameScreen(Screen(), before));
  WinToFront(messages);
  EXPECT_EQ(fe.Capture().Row(18, 4, 33), "Reading partition table(s): okay.");
  EXPECT_EQ(ScrGetCell(4, 18), 0x0600 | 'R');
  // Lowered behind the desktop: the desktop comes back exactly, and later
  // writes only reach the window's own array.
  WinToBack(messages);
  EXPECT_TRUE(SameScreen(Screen(), before));
  WinPrintf(messages, "\nFound %d partition table entries.", 4);
  EXPECT_TRUE(SameScreen(Screen(), before));
  WinToFront(messages);
  EXPECT_EQ(fe.Capture().Row(19, 4, 32), "Found 4 partition table entries.");
}

TEST_F(WinTest, CoveredAndShadowedCellsKeepTheirContent) {
  Window* desk = Open(DeskDef(menu.bar));
  Window* box = Open(Box(10, 5, 20, 5, 0x1F00));  // outer 24 x 8: cols 10-33, rows 5-12
  ASSERT_NE(box, nullptr);
  // Desktop row 6 (inner row 4) lies under the box at column 15.
  WinPutCell(desk, 15, 6, 0x1E41);
  EXPECT_EQ(ScrGetCell(15, 6), box->TextAttr | ' ');
  EXPECT_EQ(WinGetCell(desk, 15, 6), 0x1E41);
  // Column 32 is the shadow's right strip; row 6 is shaded.
  WinPutCell(desk, 32, 6, 0x1E42);
  EXPECT_EQ(ScrGetCell(32, 6), 0x0842);
  EXPECT_EQ(WinGetCell(desk, 32, 6), 0x1E42);
  // The top cells of the right strip (row 5) and the two left cells of the
  // bottom strip (row 12, columns 10-11) are not shaded.
  WinPutCell(desk, 32, 5, 0x1E43);
  EXPECT_EQ(ScrGetCell(32, 5), 0x1E43);
  WinPutCell(desk, 11, 12, 0x1E44);
  EXPECT_EQ(ScrGetCell(11, 12), 0x1E44);
  WinPutCell(desk, 12, 12, 0x1E45);
  EXPECT_EQ(ScrGetCell(12, 12), 0x0845);
  // A character alone keeps the shade on the screen and the window's colour.
  WinPutChar(desk, 32, 6, 'Z');
  EXPECT_EQ(ScrGetCell(32, 6), 0x085A);
  EXPECT_EQ(WinGetCell(desk, 32, 6), 0x1E5A);
  // Taking the box away shows the desktop's own values, unshaded.
  WinToBack(box);
  EXPECT_EQ(ScrGetCell(15, 6), 0x1E41);
  EXPECT_EQ(ScrGetCell(32, 6), 0x1E5A);
  EXPECT_EQ(ScrGetCell(12, 12), 0x1E45);
  EXPECT_EQ(ScrGetCell(32, 5), 0x1E43);
}

// Desktop, A, B, C with text in each; A is half covered by B and C.
struct Stack {
  Window* desk;
  Window* a;
  Window* b;
  Window* c;
};

class StackTest : public WindowsFixture {
 protected:
  Window* MakeA() {
    Window* w = Open(Box(5, 4, 40, 10, 0x1F00, " A "));
    WinPrintf(w, "window A, first line\nsecond line of A");
    return w;
  }
  Window* MakeB() {
    Window* w = Open(Box(30, 7, 30, 8, 0x2F00, " B "));
    WinPrintf(w, "window B");
    return w;
  }
  Window* MakeC() {
    Window* w = Open(Box(12, 10, 24, 6, 0x4E00, " C "));
    WinPrintf(w, "window C");
    return w;
  }
  // Text written into A where B and C cover it.
  void WriteCovered(Window* a) { WinPrintAt(a, 28, 6, 0x1E00, "%s", "hidden words"); }
  // Screen of a stack built fresh in the given order of "ABC" letters.
  std::vector<uint16_t> Fresh(const char* order, bool coveredText) {
    CloseAll();
    Open(DeskDef(menu.bar));
    for (const char* p = order; *p; ++p) {
      Window* w = *p == 'A' ? MakeA() : *p == 'B' ? MakeB() : MakeC();
      if (*p == 'A' && coveredText) WriteCovered(w);
    }
    std::vector<uint16_t> s = Screen();
    CloseAll();
    return s;
  }
  Stack Build() {
    Stack s{};
    s.desk = Open(DeskDef(menu.bar));
    s.a = MakeA();
    s.b = MakeB();
    s.c = MakeC();
    return s;
  }
};

TEST_F(StackTest, RaisingAHalfCoveredWindowMatchesAFreshStack) {
  const std::vector<uint16_t> abcTop = Fresh("BCA", true);
  const std::vector<uint16_t> abc = Fresh("ABC", true);
  Stack s = Build();
  WriteCovered(s.a);
  EXPECT_TRUE(SameScreen(Screen(), abc));
  WinToFront(s.a);
  EXPECT_TRUE(SameScreen(Screen(), abcTop));
  EXPECT_EQ(fe.Capture().Row(10, 33, 12), "hidden words");
  // What A now covers went into B's and C's arrays.
  EXPECT_EQ(WinGetCell(s.c, 1, 1), 0x4E00 | 'w');
  EXPECT_EQ(WinGetCell(s.b, 1, 1), 0x2F00 | 'w');
  // Raising B and C again restores the first picture, shadows included.
  WinToFront(s.b);
  WinToFront(s.c);
  EXPECT_TRUE(SameScreen(Screen(), abc));
}

TEST_F(StackTest, LoweringAndRaisingTheTopWindowRestoresTheScreen) {
  const std::vector<uint16_t> ab = Fresh("AB", false);
  Stack s = Build();
  std::vector<uint16_t> before = Screen();
  ASSERT_EQ(TopWindow, s.c);
  WinToBack(s.c);
  EXPECT_TRUE(SameScreen(Screen(), ab));
  WinToFront(s.c);
  EXPECT_TRUE(SameScreen(Screen(), before));
}

// Without a desktop the lowered window stays in sight where B and C leave
// it: raising the half-covered bottom window and lowering it again must
// give back the same picture, shadows included, and a later write to it
// shows only where it is uncovered (shaded under a shadow).
TEST_F(StackTest, RaisingAndLoweringTheHalfCoveredBottomWindowRestoresTheScreen) {
  Window* a = MakeA();
  MakeB();
  MakeC();
  const std::vector<uint16_t> before = Screen();
  WinToFront(a);
  EXPECT_FALSE(SameScreen(Screen(), before));
  WinToBack(a);
  EXPECT_TRUE(SameScreen(Screen(), before));
  // Screen row 11 from column 6: A is uncovered up to column 11, under C
  // from column 12.
  WinPrintAt(a, 1, 7, 0x1E00, "%s", "0123456789");
  std::vector<uint16_t> expected = before;
  for (int k = 0; k < 6; ++k) expected[11 * 80 + 6 + k] = static_cast<uint16_t>(0x1E00 | ('0' + k));
  EXPECT_TRUE(SameScreen(Screen(), expected));
  WinToFront(a);
  EXPECT_EQ(fe.Capture().Row(11, 6, 10), "0123456789");
}

TEST_F(StackTest, LoweringAMiddleWindowLeavesTheOthersAsIfItNeverWas) {
  const std::vector<uint16_t> bc = Fresh("BC", false);
  const std::vector<uint16_t> ac = Fresh("AC", false);
  Stack s = Build();
  WinToBack(s.a);
  EXPECT_TRUE(SameScreen(Screen(), bc));
  WinToFront(s.a);
  WinToFront(s.c);
  WinToBack(s.b);
  EXPECT_TRUE(SameScreen(Screen(), ac));
}

TEST_F(StackTest, ClosingAndMovingKeepTheOthersIntact) {
  const std::vector<uint16_t> ab = Fresh("AB", false);
  Stack s = Build();
  WinClose(s.c);
  Forget(s.c);
  EXPECT_TRUE(SameScreen(Screen(), ab));
  // Moving B there and back again is invisible.
  std::vector<uint16_t> before = Screen();
  WinMove(s.b, -20, 3);
  EXPECT_FALSE(SameScreen(Screen(), before));
  WinMove(s.b, 20, -3);
  EXPECT_TRUE(SameScreen(Screen(), before));
}

// Random raising, lowering, moving and writing over four overlapping shadowed
// windows; in the end the screen must equal the same windows created fresh
// in the final stacking order with the same writes, and every window must
// still hold its own content where it is covered.
TEST_F(WindowsFixture, RandomRaisingAndLoweringMatchesAFreshStack) {
  const WindowDef defs[4] = {Box(5, 4, 40, 10, 0x1F00, " A "), Box(30, 7, 30, 8, 0x2F00, " B "),
                             Box(12, 10, 24, 6, 0x4E00, " C "), Box(20, 2, 20, 15, 0x3100, " D ")};
  struct Write {
    int window;
    uint16_t col, row, value;
    bool charOnly;
  };
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Every other round has no desktop, so that lowered windows stay in
    // sight, under the others and their shadows.
    const bool withDesk = round % 2 == 0;
    Window* desk = withDesk ? Open(DeskDef(menu.bar)) : nullptr;
    Window* w[4];
    std::vector<std::vector<uint16_t>> model(4);
    for (int i = 0; i < 4; ++i) {
      w[i] = Open(defs[i]);
      WinPrintf(w[i], "window %d", i);
      model[i].resize(w[i]->OuterWidth * w[i]->OuterHeight);
      for (uint16_t r = 0; r < w[i]->OuterHeight; ++r)
        for (uint16_t c = 0; c < w[i]->OuterWidth; ++c)
          model[i][r * w[i]->OuterWidth + c] = WinGetCell(w[i], c, r);
    }
    std::vector<Write> writes;
    std::string log;
    auto contentKept = [&]() -> ::testing::AssertionResult {
      for (int i = 0; i < 4; ++i)
        for (uint16_t r = 0; r + 1 < w[i]->OuterHeight; ++r)
          for (uint16_t c = 0; c + 2 < w[i]->OuterWidth; ++c)
            if (WinGetCell(w[i], c, r) != model[i][r * w[i]->OuterWidth + c])
              return ::testing::AssertionFailure() << "window " << i << " cell " << c << "," << r
                                                   << " after" << log;
      return ::testing::AssertionSuccess();
    };
    // The state of every window's cell follows from the stacking order: the
    // topmost window at a screen position is visible there; the next one
    // down is shadowed exactly where the one above has its shadow band.
    auto statesFollowTheOrder = [&]() -> ::testing::AssertionResult {
      for (uint16_t y = 0; y < 25; ++y) {
        for (uint16_t x = 0; x < 80; ++x) {
          Window* above = nullptr;
          for (Window* p = TopWindow; p != nullptr; p = p->Below) {
            uint16_t c = static_cast<uint16_t>(x - p->Col), r = static_cast<uint16_t>(y - p->Row);
            if (c >= p->OuterWidth || r >= p->OuterHeight) continue;
            uint16_t cell = p->Cells[r * p->OuterWidth + c];
            bool ok;
            if (above == nullptr) {
              ok = cell == WinCellVisible;
            } else {
              uint16_t ac = static_cast<uint16_t>(x - above->Col), ar = static_cast<uint16_t>(y - above->Row);
              bool band = above->Shadow && (ac + 2 >= above->OuterWidth || ar + 1 == above->OuterHeight);
              ok = cell != WinCellVisible && ((cell & 0x8000) != 0) == band;
            }
            if (!ok)
              return ::testing::AssertionFailure() << "cell " << std::hex << cell << std::dec << " at " << x
                                                   << "," << y << " after" << log;
            above = p;
          }
        }
      }
      return ::testing::AssertionSuccess();
    };
    for (int op = 0; op < 40; ++op) {
      int i = static_cast<int>(next(4));
      switch (next(5)) {
        case 4: {
          // A move that keeps the window and its shadow on the screen.
          int dx = static_cast<int>(next(7)) - 3, dy = static_cast<int>(next(5)) - 2;
          int col = w[i]->Col + dx, row = w[i]->Row + dy;
          if (col < 0 || row < 0 || col + w[i]->OuterWidth > 80 || row + w[i]->OuterHeight > 25) break;
          WinMove(w[i], dx, dy);
          log += " move" + std::to_string(i);
          break;
        }
        case 0:
          WinToFront(w[i]);
          log += " front" + std::to_string(i);
          break;
        case 1:
          WinToBack(w[i]);
          log += " back" + std::to_string(i);
          break;
        default: {
          // Frame and inner cells only: the shadow band shows what lies below.
          Write wr{i, static_cast<uint16_t>(next(w[i]->OuterWidth - 2)),
                   static_cast<uint16_t>(next(w[i]->OuterHeight - 1)),
                   static_cast<uint16_t>(next(0x8000)), next(2) == 0};
          uint16_t& m = model[i][wr.row * w[i]->OuterWidth + wr.col];
          if (wr.charOnly) {
            WinPutChar(w[i], wr.col, wr.row, static_cast<uint8_t>(wr.value));
            m = static_cast<uint16_t>((m & 0xFF00) | (wr.value & 0xFF));
          } else {
            WinPutCell(w[i], wr.col, wr.row, wr.value);
            m = wr.value;
          }
          writes.push_back(wr);
          log += " write" + std::to_string(i);
        }
      }
      ASSERT_TRUE(contentKept());
      ASSERT_TRUE(statesFollowTheOrder());
    }
    // Final order above the desktop, bottom to top.
    std::vector<int> aboveDesk;
    bool pastDesk = !withDesk;
    for (Window* p = BottomWindow; p != nullptr; p = p->Above) {
      if (p == desk) pastDesk = true;
      for (int i = 0; i < 4; ++i)
        if (p == w[i] && pastDesk) aboveDesk.push_back(i);
    }
    std::vector<uint16_t> actual = Screen();
    uint16_t cols[4], rows[4];
    for (int i = 0; i < 4; ++i) {
      cols[i] = w[i]->Col;
      rows[i] = w[i]->Row;
    }
    CloseAll();
    if (withDesk) Open(DeskDef(menu.bar));
    Window* fresh[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i : aboveDesk) {
      WindowDef moved = defs[i];
      moved.Col = cols[i];
      moved.Row = rows[i];
      fresh[i] = Open(moved);
      WinPrintf(fresh[i], "window %d", i);
    }
    for (const Write& wr : writes) {
      if (fresh[wr.window] == nullptr) continue;
      if (wr.charOnly)
        WinPutChar(fresh[wr.window], wr.col, wr.row, static_cast<uint8_t>(wr.value));
      else
        WinPutCell(fresh[wr.window], wr.col, wr.row, wr.value);
    }
    ASSERT_TRUE(SameScreen(actual, Screen())) << "after" << log;
    CloseAll();
  }
}

class PutcTest : public WindowsFixture {
 protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    Open(DeskDef(menu.bar));
    w = Open(Box(10, 5, 10, 3, 0x1F00));  // inner screen columns 11-20, rows 6-8
  }
  std::string InnerRow(int r) { return fe.Capture().Row(6 + r, 11, 10); }
  Window* w = nullptr;
};

TEST_F(PutcTest, WrapsAtTheRightEdgeAndHandlesControlCharacters) {
  WinPrintf(w, "abcdefghijkl");
  EXPECT_EQ(InnerRow(0), "abcdefghij");
  EXPECT_EQ(InnerRow(1), "kl        ");
  EXPECT_EQ(w->CursorCol, 2);
  EXPECT_EQ(w->CursorRow, 1);
  WinPrintf(w, "\a\rX\bY\n");
  EXPECT_EQ(InnerRow(1), "Yl        ");
  EXPECT_EQ(w->CursorCol, 0);
  EXPECT_EQ(w->CursorRow, 2);
  // Backspace at column 0 does nothing.
  WinPutc(w, '\b');
  EXPECT_EQ(w->CursorCol, 0);
  EXPECT_EQ(InnerRow(1), "Yl        ");
}

TEST_F(PutcTest, TheLastCellScrollsAndLeavesTheCursorOnTheLastRow) {
  WinPrintf(w, "row0\nrow1\nrow2");
  w->CursorCol = 9;
  w->CursorRow = 2;
  WinPutc(w, 'x');
  EXPECT_EQ(InnerRow(0), "row1      ");
  EXPECT_EQ(InnerRow(1), "row2     x");
  EXPECT_EQ(InnerRow(2), "          ");
  EXPECT_EQ(ScrGetCell(11, 8), 0x1F20);
  EXPECT_EQ(w->CursorCol, 0);
  EXPECT_EQ(w->CursorRow, 2);
}

TEST_F(PutcTest, NothingHappensWhileTheCursorIsOutside) {
  std::vector<uint16_t> before = Screen();
  w->CursorCol = 10;
  WinPutc(w, 'x');
  WinPutc(w, '\n');
  w->CursorCol = 0;
  w->CursorRow = 3;
  WinPutc(w, 'x');
  EXPECT_TRUE(SameScreen(Screen(), before));
  EXPECT_EQ(w->CursorRow, 3);
}

TEST_F(PutcTest, PrintedCharactersKeepTheCellsAttribute) {
  WinPutCell(w, 1, 1, 0x4E20);
  WinPutc(w, 'q');
  EXPECT_EQ(ScrGetCell(11, 6), 0x4E71);
}

TEST_F(PutcTest, BlinkIsNeverShown) {
  WinPutCell(w, 1, 1, 0x9F41);
  EXPECT_EQ(ScrGetCell(11, 6), 0x1F41);
  WinPrintAt(w, 1, 2, 0xCE00, "%d", 7);
  EXPECT_EQ(ScrGetCell(11, 7), 0x4E37);
  // Also for a hidden window: the state bit must not leak from the value.
  WinToBack(w);
  WinPutCell(w, 2, 1, 0xF042);
  EXPECT_EQ(WinGetCell(w, 2, 1), 0x7042);
  WinToFront(w);
  EXPECT_EQ(ScrGetCell(12, 6), 0x7042);
}

TEST_F(PutcTest, ScrollDownAndClearingARectangle) {
  WinPrintf(w, "row0\nrow1\nrow2");
  WinScroll(w, 0, 0, 9, 2, 0, 1, 0x1F2E);
  EXPECT_EQ(InnerRow(0), "..........");
  EXPECT_EQ(InnerRow(1), "row0      ");
  EXPECT_EQ(InnerRow(2), "row1      ");
  // dy 0 clears with TextAttr and the fill character, cursor home.
  WinScroll(w, 0, 1, 3, 2, 0, 0, 0x002D);
  EXPECT_EQ(InnerRow(1), "----      ");
  EXPECT_EQ(InnerRow(2), "----      ");
  EXPECT_EQ(ScrGetCell(11, 7), 0x1F2D);
  EXPECT_EQ(w->CursorCol, 0);
  EXPECT_EQ(w->CursorRow, 0);
}

// Without a desktop, a window moved onto empty screen shows itself there, and
// a window lowered under another's shadow shows through that shadow.
TEST_F(WinTest, WithoutADesktopMovedAndLoweredWindowsStayCorrect) {
  Open(Box(5, 5, 20, 6, 0x1F00));  // outer cols 5-28, rows 5-13
  Window* b = Open(Box(15, 8, 20, 6, 0x2F00));
  WinPrintf(b, "window B");
  WinMove(b, 30, 0);
  EXPECT_EQ(fe.Capture().Row(9, 46, 8), "window B");
  WinMove(b, -30, 0);
  EXPECT_EQ(fe.Capture().Row(9, 16, 8), "window B");
  WinToBack(b);
  // B's outer (13, 2) is screen (28, 10), in the right strip of A's shadow.
  WinPutCell(b, 13, 2, 0x2F41);
  EXPECT_EQ(ScrGetCell(28, 10), 0x0841);
  WinPutCell(b, 14, 2, 0x2F42);
  EXPECT_EQ(ScrGetCell(29, 10), 0x2F42);
  WinPutCell(b, 12, 2, 0x2F43);
  EXPECT_EQ(ScrGetCell(27, 10), 0x0843);
  WinPutCell(b, 11, 2, 0x2F44);  // under A's frame
  EXPECT_EQ(ScrGetCell(26, 10) & 0xFF, 0xBA);
  EXPECT_EQ(WinGetCell(b, 11, 2), 0x2F44);
}

// A text that runs past the window's edge is cut there: it neither shows
// on the screen beside the window nor lands in another row of its cells.
TEST_F(WinTest, PrintAtPastTheRightEdgeIsCutAtTheWindow) {
  Open(DeskDef(menu.bar));
  Window* w = Open(Box(10, 5, 10, 3, 0x1F00));  // outer cols 10-23, rows 5-9
  const std::vector<uint16_t> before = Screen();
  WinPrintAt(w, 8, 1, 0x1E00, "%s", "abcdefghijklmnopqrstuvwxyz");
  ScreenSnapshot s = fe.Capture();
  // Inner columns 7-9, the frame column, the two shadow columns.
  EXPECT_EQ(s.Row(6, 18, 6), "abcdef");
  for (uint16_t col = 24; col < 80; ++col) ASSERT_EQ(ScrGetCell(col, 6), before[6 * 80 + col]) << col;
  for (uint16_t col = 0; col < 80; ++col) ASSERT_EQ(ScrGetCell(col, 7), before[7 * 80 + col]) << col;
  // The same below the last row, for a cell and for a character alone.
  const std::vector<uint16_t> printed = Screen();
  WinPutCell(w, 0, w->OuterHeight, 0x1E58);
  WinPutChar(w, 3, w->OuterHeight, 'Y');
  EXPECT_EQ(WinGetCell(w, 0, w->OuterHeight), 0);
  EXPECT_TRUE(SameScreen(Screen(), printed));
}

TEST_F(WinTest, PrintfStopsAt255Characters) {
  Window* w = Open(HiddenDef(0, 0, 80, 5, nullptr));
  std::string text(300, 'a');
  WinPrintf(w, "%s", text.c_str());
  // 255 characters: three full rows of 80 and 15 more.
  EXPECT_EQ(w->CursorRow, 3);
  EXPECT_EQ(w->CursorCol, 15);
}

TEST_F(WinTest, ExplodingWindowEndsWithItsFrame) {
  Open(DeskDef(menu.bar));
  WindowDef about = Box(21, 7, 36, 8, 0x1900);
  about.Style = 0x0033;
  about.BottomLine = "                 OK";
  about.BarAttr = 0x1700;
  Window* w = Open(about);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fe.delayedMilliseconds, 3u * 37);  // frame widths 2 .. 38
  EXPECT_EQ(ScrGetCell(21, 7), 0x19C9);
  EXPECT_EQ(ScrGetCell(58, 7), 0x19BB);
  EXPECT_EQ(ScrGetCell(21, 17), 0x19C8);
  EXPECT_EQ(fe.Capture().Row(16, 22, 19), "                 OK");
  EXPECT_EQ(ScrGetCell(39, 16), 0x1700 | 'O');
}

TEST_F(WinTest, CreateWithoutMemoryChangesNothing) {
  Window* desk = Open(DeskDef(menu.bar));
  std::vector<uint16_t> before = Screen();
  MachineFailAllocation(1);
  WindowDef partitions = ListDef(nullptr);
  EXPECT_EQ(WinCreate(&partitions), nullptr);
  EXPECT_EQ(TopWindow, desk);
  EXPECT_EQ(BottomWindow, desk);
  EXPECT_TRUE(SameScreen(Screen(), before));
}

}  // namespace
