// The lowest layer against the scripted PC: modes, cells, mouse, keys.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/scripted.h"
#include "ui/screen.h"

namespace {

// SetUp puts the machine in mode 03 but leaves ScrInit to each test, so a test can first change
// the mode or the cells that ScrInit will find.
class Primitives : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineResetVideo(0x03);
    MachineSetFrontEnd(&fe);
    MouseClick.Pending = 0;
  }
  ScriptedFrontEnd fe;
};

TEST_F(Primitives, Mode03OverMode03KeepsTheScreenAndRestoreOnlyHomesTheCursor) {
  // Written before ScrInit, so that reading it back afterwards proves the initialisation did not
  // clear the screen.
  MachineScreenCells()[5] = 0x1E41;
  ScrInit(1);
  EXPECT_EQ(MachineVideo().modeSets, 0u);
  EXPECT_EQ(ScreenCols, 80);
  EXPECT_EQ(ScreenRows, 25);
  EXPECT_EQ(ScrGetCell(5, 0), 0x1E41);
  EXPECT_EQ(MachineVideo().cursorRow, 26);  // hidden below the screen
  ScrRestoreMode();
  EXPECT_EQ(MachineVideo().modeSets, 0u);
  EXPECT_EQ(MachineVideo().cursorRow, 0);
  EXPECT_EQ(MachineVideo().cursorCol, 0);
}

TEST_F(Primitives, AnotherStartModeIsSetAgainOnRestore) {
  MachineResetVideo(0x01);
  ScrInit(1);
  EXPECT_EQ(MachineVideo().mode, 0x03);
  EXPECT_EQ(MachineVideo().modeSets, 1u);
  ScrRestoreMode();
  EXPECT_EQ(MachineVideo().mode, 0x01);
  EXPECT_EQ(MachineVideo().modeSets, 2u);
}

TEST_F(Primitives, MonochromeAdapterUsesB000) {
  MachineResetVideo(0x07);
  ScrInit(2);
  EXPECT_EQ(ScreenBase, BiosTextMemory(0xB000));
}

TEST_F(Primitives, EmptyModeEntryFailsWithoutBiosCall) {
  ScrInit(1);
  ScrSelectModeSet(0);
  EXPECT_EQ(ScrSetMode(3), -1);
  EXPECT_EQ(ScrCurrentMode(), 0xFF);
  EXPECT_EQ(MachineVideo().modeSets, 0u);
  EXPECT_EQ(ScrSelectModeSet(2), -1);
}

TEST_F(Primitives, CellsCharsAndClear) {
  ScrInit(1);
  ScrPutCell(79, 24, 0x4C31);
  // Only the low byte is replaced: 0x4C31 becomes 0x4C78 and the attribute 0x4C stays. Column 79
  // of row 24 is index 1999, the last of the 2000 cells.
  ScrPutChar(79, 24, 'x');
  EXPECT_EQ(ScrGetCell(79, 24), 0x4C00 | 'x');
  EXPECT_EQ(MachineScreenCells()[24 * 80 + 79], 0x4C00 | 'x');
  ScrClear();
  EXPECT_EQ(ScrGetCell(79, 24), 0x0720);
}

TEST_F(Primitives, PressPositionAndOnlyTheFirstPendingPressCounts) {
  ScrInit(1);
  MouseInit(42, 16);
  // The handler gets pixels, eight to a cell: 339 / 8 is column 42 and 127 / 8 is row 15. The
  // second press would be cell (1, 1), but the one already pending keeps its place.
  MouseHandler(2, 1, 339, 127);
  MouseHandler(2, 1, 8, 8);
  EXPECT_EQ(MouseClick.Pending, 1);
  EXPECT_EQ(MouseClick.Column, 42);
  EXPECT_EQ(MouseClick.Row, 15);
}

TEST_F(Primitives, WaitKeyTurnsAClickIntoEnterAndLeavesTheKey) {
  ScrInit(1);
  MouseInit(42, 16);
  fe.PushClick(3, 4);
  fe.PushKey('a');
  EXPECT_EQ(KbdWaitKey(), 13);
  EXPECT_EQ(MouseClick.Pending, 0);
  EXPECT_EQ(KbdWaitKey(), 0x61);
}

TEST_F(Primitives, PollKeyReportsAClickUntilTheCallerClearsIt) {
  ScrInit(1);
  MouseInit(42, 16);
  fe.PushClick(10, 2);
  fe.PushKey(0x4B00);
  // Polling leaves Pending set, so the click is reported again and the queued key stays behind it
  // until Pending is cleared by hand.
  EXPECT_EQ(KbdPollKey(), -1);
  EXPECT_EQ(KbdPollKey(), -1);
  EXPECT_EQ(MouseClick.Column, 10);
  EXPECT_EQ(MouseClick.Row, 2);
  MouseClick.Pending = 0;
  EXPECT_EQ(KbdPollKey(), 0x4B00);
}

TEST_F(Primitives, WithoutDriverNoClickIsEverRecorded) {
  fe.mouse = false;
  ScrInit(1);
  MouseInit(42, 16);
  MouseHide();
  MouseShow();
  fe.PushClick(1, 1);
  fe.PushKey(27);
  EXPECT_EQ(KbdPollKey(), 27);
  EXPECT_EQ(MouseClick.Pending, 0);
}

TEST_F(Primitives, PointerShowsAsTheDriversTextCursor) {
  ScrInit(1);
  ScrPutCell(42, 16, 0x1F41);
  MouseInit(42, 16);
  // The pointer changes only the attribute: 0x1F41 & 0x77FF is 0x1741, and 0x1741 ^ 0x7700 is
  // shown as 0x6041.
  EXPECT_EQ(MachineDisplayCell(42, 16), ((0x1F41 & 0x77FF) ^ 0x7700));
  MouseHide();
  EXPECT_EQ(MachineDisplayCell(42, 16), 0x1F41);
}

TEST(FarMemory, SizesAreParagraphsPlusOneAndFailuresCanBeForced) {
  void* a = FarAlloc(32);
  // 32 bytes give 32 / 16 + 1 = 3 paragraphs, and the single byte below gives 0 + 1 = 1.
  EXPECT_EQ(MachineLastAllocationParagraphs(), 3u);
  FarFillWords(a, 16, 0x7000);
  EXPECT_EQ(static_cast<uint16_t*>(a)[15], 0x7000);
  FarFree(a);
  void* one = FarAlloc(1);
  EXPECT_EQ(MachineLastAllocationParagraphs(), 1u);
  FarFree(one);
  // The count starts at the next request: b is the first and succeeds, the one after it returns
  // null.
  MachineFailAllocation(2);
  void* b = FarAlloc(10);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(FarAlloc(10), nullptr);
  FarFree(b);
}

}  // namespace
