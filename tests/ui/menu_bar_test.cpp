// SETUP's command menu on its desktop: layout, drawing, keys, hot letters,
// pull-down mode and clicks.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/machine.h"
#include "platform/scripted.h"
#include "tests/ui/window_fixture.h"
#include "ui/menu_bar.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

class MenuTest : public WindowsFixture {
 protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    desk = Open(DeskDef(menu.bar));
    ASSERT_NE(desk, nullptr);
    // Something of another window under the pull-downs, so that restoring
    // them is not just restoring the desktop fill.
    WindowDef messages = HiddenDef(3, 3, 60, 5, "Messages");
    messages.Style = 0x0001;
    Window* w = Open(messages);
    WinPrintf(w, "text that the pull-downs cover\nand must give back");
  }
  uint16_t Run() { return MenuRun(desk, 1, 0x6000); }
  Window* desk = nullptr;
};

TEST_F(MenuTest, BarLayoutBoxesAndSaveBuffers) {
  const uint16_t columns[6] = {1, 10, 21, 27, 35, 41};
  const uint16_t widths[6] = {17, 25, 34, 25, 12, 0};
  const uint16_t heights[6] = {4, 4, 6, 3, 3, 0};
  const unsigned cells[6] = {95, 135, 252, 108, 56, 0};
  ASSERT_EQ(desk->MenuBar, &menu.bar[0]);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const MenuBarItem& e = menu.bar[i];
    EXPECT_EQ(e.Column, columns[i]);
    EXPECT_EQ(e.BoxWidth, widths[i]);
    EXPECT_EQ(e.BoxHeight, heights[i]);
    EXPECT_EQ((e.BoxWidth + 2u) * (e.BoxHeight + 1u), cells[i] ? cells[i] : 2u);
    EXPECT_EQ(e.SaveBuffer != nullptr, cells[i] != 0);
    // Both rings are closed.
    EXPECT_EQ(e.Next, &menu.bar[(i + 1) % 6]);
    EXPECT_EQ(e.Prev, &menu.bar[(i + 5) % 6]);
  }
  EXPECT_EQ(menu.edit[3].Next, &menu.edit[0]);
  EXPECT_EQ(menu.edit[0].Prev, &menu.edit[3]);
  EXPECT_EQ(menu.info[0].Next, &menu.info[0]);
}

TEST_F(MenuTest, SaveBuffersAreSizedInParagraphsOfTheirCells) {
  // Info's buffer is the last block the desktop asked for: 56 cells.
  CloseAll();
  Open(DeskDef(menu.bar));
  EXPECT_EQ(MachineLastAllocationParagraphs(), 56u * 2 / 16 + 1);
}

TEST_F(MenuTest, BarTextsWithHotLetters) {
  ScreenSnapshot s = fe.Capture();
  EXPECT_EQ(s.Row(1, 0, 47), "  Inspect  Utilities  Edit  Blocks  Info  Quit ");
  EXPECT_EQ(ScrGetCell(2, 1), 0x0700 | 'I');   // hot letter: colour of HotAttr
  EXPECT_EQ(ScrGetCell(3, 1), 0x0600 | 'n');
  EXPECT_EQ(ScrGetCell(37, 1), 0x0700 | 'n');  // I~n~fo
  EXPECT_EQ(ScrGetCell(36, 1), 0x0600 | 'I');
  EXPECT_EQ(ScrGetCell(79, 1), 0x0620);
}

TEST_F(MenuTest, HotMatch) {
  EXPECT_EQ(MenuHotMatch("~E~dit", 'e'), 0);
  EXPECT_EQ(MenuHotMatch("~E~dit", 'E'), 0);
  EXPECT_EQ(MenuHotMatch(" Cursor ~t~ype", 'T'), 0);
  EXPECT_NE(MenuHotMatch("~E~dit", 'd'), 0);
  EXPECT_NE(MenuHotMatch("~E~dit", 0x1200), 0);  // extended key, low byte 0
  EXPECT_EQ(MenuHotMatch("# HD ID  system", 'H'), -1);
  EXPECT_EQ(MenuTextLength(" ~M~ove the window one cell right "), 32);
}

// A script step: a key or a click.
struct Click {
  uint16_t col, row;
};
using Step = std::variant<int, Click>;

struct RunCase {
  const char* name;
  std::vector<Step> steps;
  uint16_t code;
  unsigned delayed = 0;  // milliseconds of highlight waits
};

TEST_F(MenuTest, KeyAndClickSequences) {
  const int R = KeyRight, L = KeyLeft, D = KeyDown, U = KeyUp, E = KeyEnter, X = KeyEsc;
  const RunCase cases[] = {
      {"Esc on the bar", {X}, 0},
      {"Esc with a pull-down open", {D, D, X}, 0},
      {"Enter on Quit", {R, R, R, R, R, E}, 0x0600},
      {"Right on Quit wraps to Inspect", {R, R, R, R, R, R, E, E}, 0x0101},
      {"Left on Inspect goes to Quit", {L, E}, 0x0600},
      {"Left twice is Info", {L, L, E, E}, 0x0501},
      {"E then T", {'E', 'T'}, 0x0302},
      {"e then t", {'e', 't'}, 0x0302},
      {"hot letter without pull-down", {'q'}, 0x0600},
      {"hot letter of Info", {'N', E}, 0x0501},
      {"Down opens at entry 1 and wraps", {D, D, D, E}, 0x0101},
      {"Up wraps to the last entry", {D, U, E}, 0x0102},
      {"Up on the bar does nothing", {U, U, E, E}, 0x0101},
      {"U inside Inspect's pull-down does nothing", {E, 'u', E}, 0x0101},
      {"Enter opens, Enter chooses", {E, E}, 0x0101},
      {"Enter does not switch pull-down mode on", {E, R, D, E}, 0x0201},
      {"after Down, Right opens the next pull-down", {D, R, E}, 0x0201},
      {"after Up, Right opens the next pull-down at 1", {D, D, U, U, R, E}, 0x0201},
      {"Right on to Quit keeps the mode", {D, L, L, E}, 0x0501},
      {"Right on to Quit and Enter", {D, R, R, R, R, R, E}, 0x0600},
      {"Down on Quit ends the mode", {D, L, D, R, D, E}, 0x0101},
      {"other keys are ignored", {'x', KeyTab, KeyF1, '7', KeyHome, R, 'z', E, 'b', E}, 0x0201},
      {"hot letter of an open pull-down", {'e', 'm'}, 0x0303},
      {"hot letters of the bar do not count in a pull-down", {'e', 'b', 's'}, 0x0304},
      {"click on Quit", {Click{42, 1}}, 0x0600, 200},
      {"click on Quit's highlight blank", {Click{46, 1}}, 0x0600, 200},
      {"click on Edit's second entry", {'E', Click{30, 4}}, 0x0302, 200},
      {"click on the highlighted entry needs no wait", {'E', Click{30, 3}}, 0x0301},
      {"click on the right frame column counts", {'E', Click{54, 4}}, 0x0302, 200},
      {"click on the left frame column is ignored", {'E', Click{21, 4}, X}, 0},
      {"click right of the box is ignored", {'E', Click{55, 4}, E}, 0x0301},
      {"click on the frame rows is ignored", {'E', Click{30, 2}, Click{30, 7}, E}, 0x0301},
      {"click beside the bar entries is ignored", {Click{47, 1}, Click{60, 1}, Click{5, 0}, E, E}, 0x0101},
      {"click on a bar entry opens it in pull-down mode", {Click{23, 1}, R, E}, 0x0401},
      {"click on Blocks, then its entry", {Click{28, 1}, Click{30, 3}}, 0x0401},
  };
  const std::vector<uint16_t> before = Screen();
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    fe.delayedMilliseconds = 0;
    for (const Step& s : c.steps) {
      if (const int* key = std::get_if<int>(&s))
        fe.PushKey(*key);
      else
        fe.PushClick(std::get<Click>(s).col, std::get<Click>(s).row);
    }
    EXPECT_EQ(Run(), c.code);
    EXPECT_TRUE(fe.Done());
    EXPECT_EQ(fe.delayedMilliseconds, c.delayed);
    EXPECT_EQ(MouseClick.Pending, 0);
    // Every return leaves the screen as it was before the menu ran.
    EXPECT_TRUE(SameScreen(Screen(), before));
  }
}

TEST_F(MenuTest, OpenPulldownIsDrawnOverTheScreenAndEscRestoresIt) {
  const std::vector<uint16_t> before = Screen();
  fe.PushText("E");
  fe.PushCall([&] {
    ScreenSnapshot s = fe.Capture();
    // Edit highlighted, hot letter in HotAttr's colour on the highlight.
    EXPECT_EQ(ScrGetCell(21, 1), 0x6020);
    EXPECT_EQ(ScrGetCell(22, 1), 0x6700 | 'E');
    EXPECT_EQ(ScrGetCell(23, 1), 0x6000 | 'd');
    EXPECT_EQ(ScrGetCell(26, 1), 0x6020);
    // Single frame in BarAttr at outer (21, 2), 34 x 6.
    EXPECT_EQ(ScrGetCell(21, 2), 0x06DA);
    EXPECT_EQ(ScrGetCell(54, 2), 0x06BF);
    EXPECT_EQ(ScrGetCell(21, 7), 0x06C0);
    EXPECT_EQ(ScrGetCell(54, 7), 0x06D9);
    EXPECT_EQ(s.Row(3, 22, 32), " Default colours                ");
    EXPECT_EQ(s.Row(6, 22, 32), " Scroll the text one row        ");
    // Entry 1 highlighted, the others in BarAttr.
    EXPECT_EQ(ScrGetCell(24, 3), 0x6000 | 'e');
    EXPECT_EQ(ScrGetCell(23, 3), 0x6700 | 'D');
    EXPECT_EQ(ScrGetCell(24, 4), 0x0600 | 'o');
    EXPECT_EQ(ScrGetCell(28, 4), 0x0700 | 't');
    // Shadow: two columns right from row 3, one row below from column 23,
    // each keeping the character below in ShadowAttr.
    EXPECT_EQ(ScrGetCell(55, 2), before[2 * 80 + 55]);
    EXPECT_EQ(ScrGetCell(56, 3), 0x0800 | (before[3 * 80 + 56] & 0xFF));
    EXPECT_EQ(ScrGetCell(56, 8), 0x0800 | (before[8 * 80 + 56] & 0xFF));
    EXPECT_EQ(ScrGetCell(22, 8), before[8 * 80 + 22]);
    EXPECT_EQ(ScrGetCell(23, 8), 0x0800 | (before[8 * 80 + 23] & 0xFF));
  });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(SameScreen(Screen(), before));
}

TEST_F(MenuTest, EnterOpensWithoutModeAndRightShowsTheNextEntryClosed) {
  const std::vector<uint16_t> before = Screen();
  fe.PushKey(KeyEnter);
  fe.PushKey(KeyRight);
  fe.PushCall([&] {
    // Utilities highlighted, no pull-down under it, Inspect's box gone.
    EXPECT_EQ(ScrGetCell(10, 1), 0x6020);
    EXPECT_EQ(ScrGetCell(1, 1), 0x0620);
    for (int row = 2; row < 8; ++row)
      for (int col = 0; col < 40; ++col)
        ASSERT_EQ(ScrGetCell(static_cast<uint16_t>(col), static_cast<uint16_t>(row)), before[row * 80 + col])
            << col << "," << row;
  });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), 0);
}

TEST_F(MenuTest, EachRunStartsOnTheFirstEntryClosed) {
  fe.PushKey(KeyRight);
  fe.PushKey(KeyRight);
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), 0);
  fe.PushCall([&] { EXPECT_EQ(ScrGetCell(1, 1), 0x6020); });
  fe.PushKey(KeyEnter);
  fe.PushKey(KeyEnter);
  EXPECT_EQ(Run(), 0x0101);
}

TEST_F(MenuTest, APendingClickFromBeforeIsDropped) {
  MachineMousePress(42, 1);
  ASSERT_EQ(MouseClick.Pending, 1);
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), 0);
}

TEST_F(MenuTest, WindowWithoutMenuBarReturnsAtOnce) {
  Window* w = Open(HiddenDef(3, 17, 72, 3, "Messages"));
  EXPECT_EQ(MenuRun(w, 1, 0x6000), 0);
  EXPECT_EQ(fe.waits, 0u);
}

TEST_F(MenuTest, HeadingBarWithoutPulldownOnAFramedWindow) {
  MenuBarItem heading{nullptr, nullptr, "# HD ID  boot act  system                                   size (MB)",
                      0, 0, 0, 0, nullptr, nullptr};
  WindowDef def = ListDef(&heading);
  def.Style = 0x0003;  // on the screen at once
  Window* w = Open(def);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(heading.Next, &heading);
  EXPECT_EQ(heading.SaveBuffer, nullptr);
  EXPECT_EQ(heading.BoxWidth, 0);
  // Bar row 1 of the window: text from outer column LeftMargin + 1 + 1.
  EXPECT_EQ(fe.Capture().Row(4, 6, 10), "# HD ID  b");
  EXPECT_EQ(ScrGetCell(4, 4), 0x0820);
  EXPECT_EQ(ScrGetCell(6, 4), 0x0800 | '#');
  // The bar records must outlive the window.
  WinClose(w);
  Forget(w);
}

// A pull-down whose save buffer could not be allocated is never drawn: the
// bar entry is highlighted, but the keys and clicks that would open it do
// nothing, and the rest of the menu works.
TEST_F(MenuTest, PulldownWithoutSaveBufferNeverOpens) {
  CloseAll();
  MachineFailAllocation(2);  // the desktop's block, then Inspect's buffer
  desk = Open(DeskDef(menu.bar));
  ASSERT_NE(desk, nullptr);
  ASSERT_EQ(menu.bar[0].SaveBuffer, nullptr);
  ASSERT_NE(menu.bar[1].SaveBuffer, nullptr);
  const std::vector<uint16_t> before = Screen();
  auto boxAreaUnchanged = [&] {
    for (int row = 2; row < 8; ++row)
      for (int col = 0; col < 21; ++col)
        ASSERT_EQ(ScrGetCell(static_cast<uint16_t>(col), static_cast<uint16_t>(row)), before[row * 80 + col])
            << col << "," << row;
  };
  fe.PushKey(KeyEnter);
  fe.PushKey(KeyDown);
  fe.PushText("i");
  fe.PushClick(3, 1);
  fe.PushCall(boxAreaUnchanged);
  fe.PushCall([&] { EXPECT_EQ(ScrGetCell(1, 1), 0x6020); });
  fe.PushKey(KeyRight);  // the click switched pull-down mode on
  fe.PushCall([&] { EXPECT_EQ(ScrGetCell(10, 2), 0x06DA); });
  fe.PushKey(KeyDown);
  fe.PushKey(KeyEnter);
  EXPECT_EQ(Run(), 0x0202);
  EXPECT_TRUE(SameScreen(Screen(), before));
  fe.PushKey(KeyEnter);
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(SameScreen(Screen(), before));
}

TEST_F(MenuTest, ClosingTheWindowFreesTheSaveBuffers) {
  CloseAll();
  for (const MenuBarItem& e : menu.bar) EXPECT_EQ(e.SaveBuffer, nullptr);
  // The records can carry a new window.
  desk = Open(DeskDef(menu.bar));
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(menu.bar[5].Column, 41);
  fe.PushText("et");
  EXPECT_EQ(Run(), 0x0302);
}

}  // namespace
