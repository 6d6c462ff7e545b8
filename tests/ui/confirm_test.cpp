// The confirmation box: its question, its answers and its memory of the
// field answered on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/ui/table_fixture.h"
#include "ui/confirm.h"

namespace {

class Confirm : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without a box.
    ASSERT_EQ(ConfirmBoxCreate(), 1);
  }
  void TearDown() override {
    ConfirmBoxClose();
    ScreenFixture::TearDown();
  }
  // The box's inner row r as the screen shows it; the fill cells carry
  // character 0, shown here as '.'.
  static std::string BoxRow(int r) {
    std::string s = InnerText(ConfirmWindow, 0, r, 30);
    for (char& c : s)
      if (c == 0) c = '.';
    return s;
  }
  static uint8_t BoxAttr(int c, int r) { return InnerAttr(ConfirmWindow, c, r); }
};

// The checks are queued ahead of the key that answers, so they run while ConfirmBox waits and the
// box is still up. Centring rounds to the left: the 11 characters of "Exit Setup?" in 30 cells
// leave 9 before and 10 after, and the 15 of "Save boot menu?" leave 7 and 8.
TEST_F(Confirm, QuestionCentredAndNoHighlightedOnTheFirstQuestion) {
  fe.PushCall([] {
    EXPECT_EQ(BoxRow(0), ".........Exit Setup?..........");
    EXPECT_EQ(BoxAttr(9, 0), 0x4C);
    EXPECT_EQ(BoxRow(1), ".....  no   ......  yes  .....");
    EXPECT_EQ(BoxAttr(5, 1), 0x0C);   // "no" is current
    // The "no" field covers columns 5 to 11 and "yes" 18 to 24, so this is the first cell of
    // "yes", and column 0 below is plain fill.
    EXPECT_EQ(BoxAttr(18, 1), 0x47);
    EXPECT_EQ(BoxAttr(0, 1), 0x4C);
    // the double frame around the inner area at (25, 11)
    EXPECT_EQ(ScrGetCell(24, 10) & 0xFF, 0xC9);
    // The inner area is 30 by 2 cells, which puts the opposite corner at 25 + 30 and 11 + 2.
    EXPECT_EQ(ScrGetCell(55, 13) & 0xFF, 0xBC);
  });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(ConfirmBox("Exit Setup?"), 0);
  fe.PushCall([] { EXPECT_EQ(BoxRow(0), ".......Save boot menu?........"); });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(ConfirmBox("Save boot menu?"), 0);
}

TEST_F(Confirm, TheBoxIsGoneAfterTheAnswer) {
  // Taken before the box is shown, so the comparison at the end also catches a cell that was not
  // restored.
  const std::vector<uint16_t> before = ScreenCells();
  fe.PushCall([] { EXPECT_EQ(ScrGetCell(56, 11), 0x0800 | 0xB1); });  // the shadow is up
  fe.PushKey('n');
  EXPECT_EQ(ConfirmBox("Save changes?"), 0);
  EXPECT_EQ(ScreenCells(), before);  // shadow included
  // Answering hides the window but does not destroy it, so further questions need no new
  // ConfirmBoxCreate.
  EXPECT_EQ(BottomWindow, ConfirmWindow);
}

struct AnswerCase {
  const char* name;
  std::vector<int> keys;
  int answer;
};

class Answers : public Confirm, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, KeysGiveTheAnswer) {
  for (int key : GetParam().keys) fe.PushKey(key);
  EXPECT_EQ(ConfirmBox("Exit Setup?"), GetParam().answer);
  // The answering key is last in each case, so input left over would mean that the box answered
  // too early.
  EXPECT_TRUE(fe.Done());
}

// With two fields, Left and Right both lead from "no" to "yes", and a second Tab leads back. The
// letters answer at once, without Enter and whichever field is current.
INSTANTIATE_TEST_SUITE_P(
    Tables, Answers,
    ::testing::Values(AnswerCase{"EnterOnNo", {KeyEnter}, 0},
                      AnswerCase{"EnterOnYes", {KeyTab, KeyEnter}, 1},
                      AnswerCase{"RightToYes", {KeyRight, KeyEnter}, 1},
                      AnswerCase{"LeftWrapsToYes", {KeyLeft, KeyEnter}, 1},
                      AnswerCase{"TabTwiceIsNo", {KeyTab, KeyTab, KeyEnter}, 0},
                      AnswerCase{"LowerYOnNo", {'y'}, 1},
                      AnswerCase{"UpperYOnNo", {'Y'}, 1},
                      AnswerCase{"LowerNOnYes", {KeyTab, 'n'}, 0},
                      AnswerCase{"UpperNOnNo", {'N'}, 0},
                      AnswerCase{"Esc", {KeyEsc}, 0},
                      AnswerCase{"EscOnYes", {KeyTab, KeyEsc}, 0},
                      AnswerCase{"IgnoredKeysThenYes", {'1', '9', KeyBackspace, KeyF1, 'x', ' ', KeyIns, KeyDel, 'y'}, 1}),
    CaseName());

TEST_F(Confirm, IgnoredKeysChangeNothingOnTheScreen) {
  std::vector<uint16_t> before, after;
  fe.PushCall([&] { before = ScreenCells(); });
  for (int key : {int('5'), KeyBackspace, KeyF1, KeyPgDn}) fe.PushKey(key);
  // Column 40 is inner column 15 and row 12 is inner row 1: the gap between the two fields.
  fe.PushClick(40, 12);
  fe.PushCall([&] { after = ScreenCells(); });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(ConfirmBox("Exit Setup?"), 0);
  EXPECT_EQ(before, after);
}

TEST_F(Confirm, TheNextQuestionStartsOnTheFieldAnsweredOn) {
  fe.PushKey(KeyTab);
  fe.PushKey(KeyEnter);
  // This answer leaves "yes" current; the Enter below, with no Tab before it, gives 1 only if that
  // was remembered.
  ASSERT_EQ(ConfirmBox("Save changes?"), 1);
  fe.PushCall([] {
    EXPECT_EQ(BoxAttr(20, 1), 0x0C);  // "yes" highlighted
    EXPECT_EQ(BoxAttr(7, 1), 0x47);
    EXPECT_EQ(BoxRow(1), ".....  no   ......  yes  .....");
  });
  fe.PushKey(KeyEnter);
  EXPECT_EQ(ConfirmBox("Exit Setup?"), 1);
  // 'n' typed on "yes" answers no but stays on "yes" for the next question
  fe.PushKey('n');
  EXPECT_EQ(ConfirmBox("Exit Setup?"), 0);
  fe.PushKey(KeyEnter);
  EXPECT_EQ(ConfirmBox("Exit Setup?"), 1);
}

// Built on the plain screen fixture, because the box must not exist before the test makes its
// creation fail.
class ConfirmMemory : public ScreenFixture {};

TEST_F(ConfirmMemory, CreateFailsCleanlyWhenMemoryRunsOut) {
  // Each round makes a different allocation fail, so the second also covers a failure after part
  // of the work was done. Both must leave the two pointers null and the top window as it was.
  for (unsigned failing : {1u, 2u}) {
    SCOPED_TRACE(failing);
    Window* top = TopWindow;
    MachineFailAllocation(failing);
    EXPECT_EQ(ConfirmBoxCreate(), 0);
    // Disarmed before the checks, so the failure applies to the creation alone.
    MachineFailAllocation(0);
    EXPECT_EQ(ConfirmWindow, nullptr);
    EXPECT_EQ(ConfirmTable.Cells, nullptr);
    EXPECT_EQ(TopWindow, top);
    EXPECT_EQ(ConfirmBox("Exit Setup?"), 0);  // no box: nothing confirmed, no key read
    ConfirmBoxClose();                        // the fatal path may call it anyway
  }
}

}  // namespace
