// The field editor on SETUP's own fields: typing, replacing the last cell,
// Backspace, yes/no toggling, conversion after every key and the callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/ui/table_fixture.h"
#include "ui/field_edit.h"

namespace {

struct Callback {
  int calls = 0;
  void* value = nullptr;
  std::string text;
};
// The callback is a plain function with no context argument, so it finds the running test's record
// through this pointer. Each test that passes RecordCallback sets it first and clears it at the
// end, as the record is a local variable.
Callback* Seen = nullptr;
void RecordCallback(void* value, const char* text) {
  ++Seen->calls;
  Seen->value = value;
  // Copied into a string, because the edit buffer changes with the next key.
  Seen->text = text;
}

// Fields hold the addresses of these bytes, and a yes/no edit stores one of them. Most yes/no
// cases preset 0x55, which equals neither, so an unwanted store would show.
const uint8_t ActiveNo = 0x00, ActiveYes = 0x80;

// The state after one key: the value, the area's cells and the cursor index.
struct Step {
  int key;
  uint32_t value;
  const char* shown;
  int cursor;
};

// The length of shownAtStart also sets how many cells are compared at each step, so its trailing
// blanks count. A result of 1 means accepted, 0 cancelled.
struct EditCase {
  const char* name;
  uint16_t type, flags, width;
  uint32_t preset;
  const char* initial;
  const char* shownAtStart;
  std::vector<Step> steps;
  int last;    // Enter or Esc
  int result;
};

constexpr uint16_t AreaCol = 2;

class Edit : public ScreenFixture, public ::testing::WithParamInterface<EditCase> {};

// All input and checks are queued first; the single FieldEdit call then works through them, so
// each check sees the state between two keys.
TEST_P(Edit, ValueScreenAndCursorFollowEveryKey) {
  const EditCase& k = GetParam();
  ASSERT_NE(OpenWindow(8, 12, 60, 1), nullptr);
  Callback cb;
  Seen = &cb;
  // Wider than the 8-bit fields under test and compared as a whole, so a store that spilled into
  // neighbouring bytes would fail.
  uint32_t value = k.preset;
  TableField f{};
  f.Type = k.type;
  f.Flags = k.flags;
  f.Width = k.width;
  f.Value = &value;
  f.NoValue = &ActiveNo;
  f.YesValue = &ActiveYes;
  const int n = static_cast<int>(std::string(k.shownAtStart).size());

  auto check = [&](const char* label, uint32_t v, const std::string& shown, int cursor) {
    SCOPED_TRACE(label);
    EXPECT_EQ(value, v);
    EXPECT_EQ(InnerText(window, AreaCol, 0, n), shown);
    // The added 1 steps over the window's frame; AreaCol then leads to the field's first cell.
    EXPECT_EQ(MachineVideo().cursorCol, window->Col + 1 + AreaCol + cursor);
    EXPECT_EQ(MachineVideo().cursorRow, window->Row + 1);
  };
  // A text or number starts with the cursor behind its initial text, index 1 for "a"; a yes/no
  // field keeps it on the first cell.
  const int startCursor = k.initial && k.type != FieldYesNo ? static_cast<int>(std::string(k.initial).size()) : 0;
  fe.PushCall([&] { check("start", k.preset, k.shownAtStart, startCursor); });
  int calls = 0;
  for (const Step& s : k.steps) {
    fe.PushKey(s.key);
    ++calls;
    // The step and the count are captured by value, because the closure runs inside FieldEdit,
    // after this loop has ended; a captured reference to calls would show the final count in every
    // check.
    fe.PushCall([&, s, calls] {
      check(("after key " + std::to_string(s.key)).c_str(), s.value, s.shown, s.cursor);
      EXPECT_EQ(cb.calls, calls);  // the callback runs after every key
      EXPECT_EQ(cb.value, &value);
      EXPECT_EQ(cb.text, std::string(EditBuffer));
    });
  }
  fe.PushKey(k.last);
  EXPECT_EQ(FieldEdit(window, AreaCol, 0, 0x0700, &f, k.initial, RecordCallback), k.result);
  EXPECT_EQ(cb.calls, calls);  // not after Enter or Esc
  // Row ScreenRows + 1 lies below the visible screen, which is how the cursor is hidden after an
  // edit.
  EXPECT_EQ(MachineVideo().cursorRow, ScreenRows + 1);
  EXPECT_EQ(MachineVideo().cursorCol, 0);
  // The attribute is passed in the high byte, so 0x0700 shows as 0x07.
  EXPECT_EQ(InnerAttr(window, AreaCol, 0), 0x07);
  EXPECT_TRUE(fe.Done());
  Seen = nullptr;
}

constexpr uint16_t SystemId = FieldHex | FieldSize8;      // width 2
constexpr uint16_t Timeout = FieldDecimal | FieldSize8;   // width 2
constexpr uint16_t ActiveFlag = FieldSize8;               // yes/no, width 3

// Conversion happens per key, not on leaving, so a cancelled edit can still have changed the
// value: Esc after '4' returns 0 but leaves 4 in place of 30. Initial text is not converted until
// a key arrives: "a" with Enter at once keeps 0x07, while F1 would convert it. Enter on an emptied
// number returns 0, whereas on a blank yes/no field it returns 1. In the first case '3' replaces
// the 7 of "57", giving 53, because the cursor stays on the last cell of a full field.
INSTANTIATE_TEST_SUITE_P(
    Tables, Edit,
    ::testing::Values(
        EditCase{"TimeoutTypingReplacingAndBackspace", FieldNumber, Timeout, 2, 0, nullptr, "  ",
                 {{'5', 5, "5 ", 1},
                  {'7', 57, "57", 1},
                  {'3', 53, "53", 1},        // the last cell is replaced
                  {'x', 53, "53", 1},        // ignored, but converted again
                  {KeyBackspace, 5, "5 ", 1},  // a full field keeps the cursor
                  {KeyBackspace, 5, "  ", 0},  // empty: the value keeps what it had
                  {KeyBackspace, 5, "  ", 0}},
                 KeyEnter, 0},
        EditCase{"SystemIdEnterAtOnceConvertsNothing", FieldNumber, SystemId, 2, 0x07, "a", "a ", {}, KeyEnter, 1},
        EditCase{"SystemIdTypedAfterTheInitialKey", FieldNumber, SystemId, 2, 0x07, "a", "a ",
                 {{'f', 0xAF, "af", 1}, {'g', 0xAF, "af", 1}, {'1', 0xA1, "a1", 1}, {KeyF1, 0xA1, "a1", 1}},
                 KeyEnter, 1},
        // as formatted input reads it: no leading digit, no number
        EditCase{"SystemIdInitialTextWithoutADigitConvertsNothing", FieldNumber, SystemId, 2, 0x07, "g", "g ",
                 {{KeyF1, 0x07, "g ", 1}, {'5', 0x07, "g5", 1}}, KeyEnter, 1},
        EditCase{"SystemIdFromEmpty", FieldNumber, SystemId, 2, 0x07, nullptr, "  ",
                 {{'0', 0x00, "0 ", 1}, {'C', 0x0C, "0C", 1}}, KeyEnter, 1},
        EditCase{"EscKeepsTheLastConversion", FieldNumber, Timeout, 2, 30, nullptr, "  ", {{'4', 4, "4 ", 1}}, KeyEsc, 0},
        EditCase{"ActiveFlagToggledWithSpace", FieldYesNo, ActiveFlag, 3, 0x55, "n", "No ",
                 {{' ', 0x80, "Yes", 0}, {' ', 0x00, "No ", 0}, {'y', 0x80, "Yes", 0}, {'7', 0x80, "Yes", 0},
                  {'N', 0x00, "No ", 0}},
                 KeyEnter, 1},
        EditCase{"ActiveFlagEnterAtOnceLeavesTheValue", FieldYesNo, ActiveFlag, 3, 0x55, nullptr, "   ", {}, KeyEnter, 1},
        EditCase{"ActiveFlagBackspaceStoresNo", FieldYesNo, ActiveFlag, 3, 0x55, nullptr, "   ",
                 {{KeyBackspace, 0x00, "   ", 0}}, KeyEnter, 1},
        EditCase{"ActiveFlagLowerCaseStartMeansYes", FieldYesNo, ActiveFlag, 3, 0x00, "y", "Yes",
                 {{KeyF1, 0x80, "Yes", 0}}, KeyEsc, 0}),
    CaseName());

class EditText : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    ASSERT_NE(OpenWindow(4, 12, 60, 1), nullptr);
  }
  char name[129] = "old name";
  // The members are filled by position, so their order in TableField matters here: the fourth is
  // the width, 50, and name is the value being edited. Its 129 bytes leave ample room beyond that
  // width.
  TableField field = {FieldText, 0, 0, 50, 0, 0, 0, 0, nullptr, nullptr, name, nullptr, nullptr, nullptr, 0, 0};
};

TEST_F(EditText, TheNameFollowsEveryKey) {
  std::vector<std::string> seen;
  fe.PushText("DOS");
  // Copies the name in the middle of the edit, which shows that it is stored with each key and not
  // just on Enter.
  fe.PushCall([&] { seen.push_back(name); });
  fe.PushKey(KeyBackspace);
  fe.PushCall([&] { seen.push_back(name); });
  fe.PushText(" 6");
  fe.PushKey(KeyEnter);
  // Without initial text the edit starts empty, so the typed characters replace "old name" instead
  // of extending it.
  EXPECT_EQ(FieldEdit(window, 2, 0, 0x7000, &field, nullptr, nullptr), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"DOS", "DO"}));
  EXPECT_STREQ(name, "DO 6");
  EXPECT_STREQ(EditBuffer, "DO 6");
  EXPECT_EQ(InnerText(window, 2, 0, 6), "DO 6  ");
  EXPECT_EQ(InnerAttr(window, 2, 0), 0x70);
}

TEST_F(EditText, EnterOnAnEmptyNameCancelsAndTheNameStartsEmpty) {
  fe.PushKey(KeyEnter);
  EXPECT_EQ(FieldEdit(window, 2, 0, 0x7000, &field, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "old name");  // nothing was converted
  // The full width of the field was blanked, and the old name was not drawn.
  EXPECT_EQ(InnerText(window, 2, 0, 50), std::string(50, ' '));
}

TEST_F(EditText, ATextLongerThanTheFieldGrowsByOneCharacterThatIsReplaced) {
  // The six initial characters exceed the width of 4 but are kept, with the cursor behind them at
  // index 6. 'x' lands there as a seventh character and 'y' replaces it, giving "abcdefy". The
  // first Backspace leaves "abcdef" with the cursor at 6, the second "abcde".
  field.Width = 4;
  fe.PushCall([&] { EXPECT_EQ(MachineVideo().cursorCol, window->Col + 1 + 2 + 6); });
  fe.PushKey('x');
  fe.PushKey('y');
  fe.PushCall([&] {
    EXPECT_STREQ(name, "abcdefy");
    EXPECT_EQ(MachineVideo().cursorCol, window->Col + 1 + 2 + 6);
  });
  fe.PushKey(KeyBackspace);  // removes the replaced character, cursor stays
  fe.PushKey(KeyBackspace);  // now steps back
  fe.PushKey(KeyEnter);
  EXPECT_EQ(FieldEdit(window, 2, 0, 0x7000, &field, "abcdef", nullptr), 1);
  EXPECT_STREQ(name, "abcde");
  EXPECT_EQ(InnerText(window, 2, 0, 8), "abcde   ");
}

TEST_F(EditText, AStaleLongerTextInTheBufferDoesNotComeBack) {
  field.Width = 2;
  fe.PushKey(KeyEnter);
  // Leaves ten characters in the shared edit buffer. If the next edit did not end its shorter text
  // properly, typing 'x' after "ab" would bring up "abx3456789".
  ASSERT_EQ(FieldEdit(window, 2, 0, 0x7000, &field, "0123456789", nullptr), 1);
  fe.PushKey('x');
  fe.PushKey(KeyEnter);
  EXPECT_EQ(FieldEdit(window, 2, 0, 0x7000, &field, "ab", nullptr), 1);
  EXPECT_STREQ(name, "abx");
}

TEST_F(EditText, AClickChangesNothingOnTheScreenButConvertsOnce) {
  uint8_t id = 0;
  TableField sysId = {FieldNumber, 0, 0, 2, 0, 0, 0, SystemId, nullptr, nullptr, &id, nullptr, nullptr, nullptr, 0, 0};
  Callback cb;
  Seen = &cb;
  std::vector<uint16_t> before, after;
  fe.PushCall([&] { before = ScreenCells(); });
  // Col + 3 is the frame cell plus the area's column 2, so the click hits the first cell of the
  // field itself.
  fe.PushClick(static_cast<uint16_t>(window->Col + 3), static_cast<uint16_t>(window->Row + 1));
  fe.PushCall([&] { after = ScreenCells(); });
  fe.PushKey(KeyEnter);
  EXPECT_EQ(FieldEdit(window, 2, 0, 0x0700, &sysId, "c", RecordCallback), 1);
  EXPECT_EQ(before, after);
  EXPECT_EQ(id, 0x0C);
  // The click counts as one pass of the editor: it converts the initial "c" to 0x0C and runs the
  // callback, which Enter alone would not do.
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(cb.text, "c");
  EXPECT_EQ(MouseClick.Pending, 0);
  Seen = nullptr;
}

TEST_F(EditText, AClickPendingBeforeTheStartIsDropped) {
  // Set by hand before the edit begins, unlike the queued click above, which arrives while the
  // editor is waiting.
  MouseClick.Pending = 1;
  fe.PushKey(KeyEsc);
  EXPECT_EQ(FieldEdit(window, 2, 0, 0x0700, &field, nullptr, nullptr), 0);
  EXPECT_EQ(MouseClick.Pending, 0);
}

struct NumberCase {
  const char* name;
  uint16_t flags, width;
  const char* typed;
  uint32_t value;
};

class Numbers : public ScreenFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(Numbers, TheWholeTextIsReadInTheFieldsSize) {
  const NumberCase& k = GetParam();
  ASSERT_NE(OpenWindow(4, 12, 60, 1), nullptr);
  // The pattern shows how many bytes were stored: a 16-bit field changes the low half and leaves
  // 0xA5A5 above it, an 8-bit field changes just the last byte.
  uint32_t value = 0xA5A5A5A5;
  TableField f = {FieldNumber, 0, 0, k.width, 0, 0, 0, k.flags, nullptr, nullptr, &value, nullptr, nullptr, nullptr, 0, 0};
  fe.PushText(k.typed);
  fe.PushKey(KeyEnter);
  EXPECT_EQ(FieldEdit(window, 0, 0, 0x0700, &f, nullptr, nullptr), 1);
  EXPECT_EQ(value, k.value);
}

// 300 is 0x12C, of which an 8-bit field keeps 0x2C. 4000000000 is above the largest signed 32-bit
// number, so it also shows that the number is read as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Tables, Numbers,
    ::testing::Values(NumberCase{"Hex16", FieldHex | FieldSize16, 4, "bEeF", 0xA5A5BEEF},
                      NumberCase{"Dec16", FieldDecimal | FieldSize16, 5, "65535", 0xA5A5FFFF},
                      NumberCase{"Hex32", FieldHex | FieldSize32, 8, "DEADbeef", 0xDEADBEEF},
                      NumberCase{"Dec32", FieldDecimal | FieldSize32, 10, "4000000000", 4000000000u},
                      // an 8-bit field takes the low byte of the number read as 16 bits
                      NumberCase{"Dec8LowByte", FieldDecimal | FieldSize8, 3, "300", 0xA5A5A52C},
                      NumberCase{"Hex8OnlyItsByte", FieldHex | FieldSize8, 2, "7f", 0xA5A5A57F}),
    CaseName());

}  // namespace
