// Table views: rendering into the buffer, copying to a window, and the
// table loop's movement, scrolling, key filter and handler results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ui/table_fixture.h"
#include "ui/table.h"

namespace {

// ---- rendering ---------------------------------------------------------------

struct RenderCase {
  const char* name;
  uint16_t type, flags, width;
  uint32_t value;      // little-endian bytes of the value, or unused for text
  const char* text;    // FieldText value
  // Exactly `width` characters, trailing blanks included, because the test compares every cell of
  // the field.
  const char* shown;
};

class Render : public ::testing::TestWithParam<RenderCase> {};

// The field starts at column 3 of row 1 in a 16-wide buffer, so its first cell is 16 + 3 = 19. The
// cells on both sides and the one above its first cell are checked for stray writes. A width of up
// to 12 keeps the right-hand guard inside the 32 cells; the widest case here has 10.
TEST_P(Render, FieldCellsInTheGivenAttribute) {
  const RenderCase& k = GetParam();
  uint16_t cells[2 * 16];
  for (uint16_t& c : cells) c = 0x0E2A;  // '*' outside the field must survive
  TableView t = {cells, 16, 2, 0, nullptr, nullptr, nullptr, 0, 0, 0};
  // The parameter is const while the field's value pointer is a plain void*, so the value and the
  // text are copied into locals first. The text must fit 32 bytes with its terminator.
  uint32_t value = k.value;
  char text[32] = {};
  if (k.text) std::strcpy(text, k.text);
  TableField f = {k.type, 3, 1, k.width, 0, 0, 0, k.flags, nullptr, nullptr,
                  k.type == FieldText ? static_cast<void*>(text) : static_cast<void*>(&value),
                  nullptr, nullptr, nullptr, 0, 0};
  TblFormatField(&t, &f, 0x1F00);
  std::string shown;
  for (unsigned i = 0; i < k.width; ++i) {
    // A cell holds the character in its low byte and the attribute in its high byte, so 0x1F00
    // must come back as 0x1F.
    shown += static_cast<char>(cells[16 + 3 + i] & 0xFF);
    EXPECT_EQ(cells[16 + 3 + i] >> 8, 0x1F) << i;
  }
  EXPECT_EQ(shown, k.shown);
  EXPECT_EQ(cells[16 + 2], 0x0E2A);
  EXPECT_EQ(cells[16 + 3 + k.width], 0x0E2A);
  EXPECT_EQ(cells[3], 0x0E2A);
}

constexpr uint16_t Hex8 = FieldHex | FieldSize8, Dec8 = FieldDecimal | FieldSize8;
constexpr uint16_t Hex16 = FieldHex | FieldSize16, Dec16 = FieldDecimal | FieldSize16;
constexpr uint16_t Hex32 = FieldHex | FieldSize32, Dec32 = FieldDecimal | FieldSize32;

// Decimal numbers are right-aligned in a fixed number of columns and then cut or padded on the
// right. An 8-bit 7 becomes "  7", which width 2 cuts to two blanks, and a 16-bit 42 becomes "
// 42", which width 6 extends by one blank. Hexadecimal numbers have leading zeros instead. For
// yes/no fields a non-zero value such as 0x80 is a yes, and in width 7 both words start at the
// third column.
INSTANTIATE_TEST_SUITE_P(
    Tables, Render,
    ::testing::Values(
        RenderCase{"YesWidth7", FieldYesNo, FieldSize16, 7, 1, nullptr, "  yes  "},
        RenderCase{"NoWidth7", FieldYesNo, FieldSize16, 7, 0, nullptr, "  no   "},
        RenderCase{"YesWidth3", FieldYesNo, FieldSize8, 3, 0x80, nullptr, "yes"},
        RenderCase{"NoWidth3", FieldYesNo, FieldSize8, 3, 0, nullptr, "no "},
        // an 8-bit flag reads only its own byte
        RenderCase{"NoIn8BitsOnly", FieldYesNo, FieldSize8, 3, 0xFF00, nullptr, "no "},
        RenderCase{"Hex8", FieldNumber, Hex8, 2, 0x0C, nullptr, "0C"},
        RenderCase{"Dec8", FieldNumber, Dec8, 3, 7, nullptr, "  7"},
        RenderCase{"Dec8Cut", FieldNumber, Dec8, 2, 7, nullptr, "  "},
        RenderCase{"Hex8Padded", FieldNumber, Hex8, 4, 0xAF, nullptr, "AF  "},
        RenderCase{"OtherSizeCodeIs8Bit", FieldNumber, FieldHex | (3 << FieldSizeShift), 2, 0x1234, nullptr, "34"},
        RenderCase{"Hex16", FieldNumber, Hex16, 4, 0xBEEF, nullptr, "BEEF"},
        RenderCase{"Dec16Unsigned", FieldNumber, Dec16, 5, 65535, nullptr, "65535"},
        RenderCase{"Dec16Small", FieldNumber, Dec16, 6, 42, nullptr, "   42 "},
        RenderCase{"Hex32", FieldNumber, Hex32, 8, 0xDEADBEEF, nullptr, "DEADBEEF"},
        RenderCase{"Dec32Unsigned", FieldNumber, Dec32, 10, 4000000000u, nullptr, "4000000000"},
        RenderCase{"Text", FieldText, 0, 8, 0, "MS-DOS", "MS-DOS  "},
        RenderCase{"TextCut", FieldText, 0, 4, 0, "Windows", "Wind"},
        RenderCase{"EmptyText", FieldText, 0, 3, 0, "", "   "}),
    CaseName());

// Cells are numbered through the 8-wide rows. "ab05" from column 5 fills cells 5 to 8 and so
// crosses into row 1. From column 6 of row 2 the text starts at cell 22, and the third character
// would need cell 24, one past the array.
TEST(TblPrintAt, FormatsAndRunsOnIntoTheNextRowButNotPastTheBuffer) {
  uint16_t cells[3 * 8] = {};
  TableView t = {cells, 8, 3, 0, nullptr, nullptr, nullptr, 0, 0, 0};
  TblPrintAt(&t, 5, 0, 0x7000, "%s%02X", "ab", 0x5);
  EXPECT_EQ(cells[5], 0x7000 | 'a');
  EXPECT_EQ(cells[7], 0x7000 | '0');
  EXPECT_EQ(cells[8], 0x7000 | '5');  // column 0 of the next row
  EXPECT_EQ(cells[9], 0);
  TblPrintAt(&t, 6, 2, 0x1E00, "xyz");
  EXPECT_EQ(cells[22], 0x1E00 | 'x');
  EXPECT_EQ(cells[23], 0x1E00 | 'y');
}

// ---- the table loop ----------------------------------------------------------

// Records what reached the handlers and answers with scripted results.
struct HandlerLog {
  std::vector<std::pair<TableField*, int>> calls;
  std::vector<uint16_t> results;  // consumed in order; then TblStay
};
// A field handler is a plain function that receives just the field and the key, so it finds the
// running test's log through this pointer. TableRun sets it before each test and clears it
// afterwards.
HandlerLog* Log = nullptr;

// Needs Log to be set. It takes one scripted result per call from the front of the list; once the
// list is empty, TblStay keeps the loop running on the same field.
uint16_t LoggingHandler(TableField* field, int key) {
  Log->calls.emplace_back(field, key);
  if (Log->results.empty()) return TblStay;
  uint16_t r = Log->results.front();
  Log->results.erase(Log->results.begin());
  return r;
}

// Three different attributes, so that a cell's high byte tells whether its field was drawn as
// ordinary, highlighted or a label.
constexpr uint16_t Normal = 0x7000, Current = 0x1F00, Fixed = 0x7800;

// Base of the table loop tests. A test opens a window, builds the fields, queues its keys and
// checks in `fe`, and then calls Run, which works through the queue until a key or a handler
// result ends it. The window has to come first because Run draws into it.
class TableRun : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    Log = &log;
  }
  void TearDown() override {
    // The log is a member of the fixture, so the global pointer must not outlast it.
    Log = nullptr;
    ScreenFixture::TearDown();
  }

  // Fields in list order; `selectable` per field. Field i shows "Fi" and
  // returns Result i when it has no handler.
  void Build(uint16_t width, uint16_t rows, std::vector<std::pair<uint16_t, uint16_t>> colRow,
             std::vector<bool> selectable) {
    cells.assign(static_cast<size_t>(width) * rows, 0x7000 | ' ');
    // The list links and the value pointers set below are addresses of elements, so both vectors
    // get their full size before the first address is taken.
    fields.assign(colRow.size(), TableField{});
    texts.resize(colRow.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      texts[i] = std::string("F").append(std::to_string(i));
      TableField& f = fields[i];
      f.Type = FieldText;
      f.Col = colRow[i].first;
      f.Row = colRow[i].second;
      // Wide enough for "F0" to "F15"; a two-character name is shown with one blank behind it, as
      // "F1 ".
      f.Width = 3;
      f.NormalAttr = Normal;
      f.CurrentAttr = Current;
      f.FixedAttr = Fixed;
      // `selectable` is indexed without a check and needs one entry for each position in `colRow`.
      f.Flags = selectable[i] ? 0 : FieldNotSelectable;
      f.Value = texts[i].data();
      // With the index as its result, a run that ends by choosing a field returns that field's
      // number.
      f.Result = static_cast<uint16_t>(i);
    }
    // The list is open at both ends, not a ring like the menu's entries. LockEverything relies on
    // the null ends to stop its walks.
    for (size_t i = 0; i < fields.size(); ++i) {
      fields[i].Next = i + 1 < fields.size() ? &fields[i + 1] : nullptr;
      fields[i].Prev = i > 0 ? &fields[i - 1] : nullptr;
    }
    // The current field starts as the first one even when that is a label; TblRun then moves on to
    // the first selectable field.
    table = {cells.data(), width, rows, 0x7000, &fields.front(), &fields.back(), &fields.front(), 0, 0, 0};
  }

  // Valid just for pointers into `fields`, since it subtracts the start of that vector.
  int Index(const TableField* f) const { return static_cast<int>(f - fields.data()); }

  // Build leaves the buffer blank, so the fields have to be rendered before the loop starts. Tests
  // of what one run leaves for the next call TblRun directly, without this redraw. The result is
  // -1 after Esc, otherwise the chosen field's Result or, after TblLeave, its value.
  int16_t Run() {
    TblRedraw(&table, window);
    return TblRun(&table, window);
  }

  // The five-field form: F0 and F4 are labels, the others can be chosen.
  //   row 0:  F0   F1
  //   row 1:  F2   F3
  //   row 2:  F4
  void BuildForm() {
    ASSERT_NE(OpenWindow(10, 5, 20, 3), nullptr);
    Build(20, 3, {{0, 0}, {10, 0}, {0, 1}, {10, 1}, {0, 2}}, {false, true, true, true, false});
  }

  // The table points into `cells` and `fields`, and the fields point into `texts`. Resizing one of
  // them after Build can leave those pointers dangling, so a test that does it must set up `table`
  // again.
  std::vector<uint16_t> cells;
  std::vector<TableField> fields;
  std::vector<std::string> texts;
  TableView table{};
  HandlerLog log;
};

struct MoveCase {
  const char* name;
  int start;
  std::vector<int> keys;
  // Index of the field the keys end on, which is also the run's expected return value.
  int lands;
};

// TableRun already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Movement : public TableRun, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Movement, KeysThenEnterChooseTheFieldTheyLandOn) {
  const MoveCase& k = GetParam();
  BuildForm();
  table.Current = &fields[k.start];
  for (int key : k.keys) fe.PushKey(key);
  fe.PushKey(KeyEnter);
  EXPECT_EQ(Run(), k.lands);
  EXPECT_EQ(table.Current, &fields[k.lands]);
  EXPECT_TRUE(fe.Done());
}

// Selectable fields are F1 in row 0 and F2, F3 in row 1. Down from F1 looks along the list for the
// next field in another row and finds F2, although F3 is the one below F1. Down from F2 passes F3
// (same row) and the label F4, then wraps to F1. Up from F3 passes F2 for the same reason. A start
// on the label F4 first becomes F1, so one Tab gives F2.
INSTANTIATE_TEST_SUITE_P(
    Tables, Movement,
    ::testing::Values(MoveCase{"TabSkipsLabelsAndWraps", 3, {KeyTab}, 1},
                      MoveCase{"TabThroughTheRow", 1, {KeyTab}, 2},
                      MoveCase{"RightAsTab", 2, {KeyRight, KeyRight}, 1},
                      MoveCase{"LeftWrapsToTheLast", 1, {KeyLeft}, 3},
                      MoveCase{"LeftBack", 3, {KeyLeft}, 2},
                      MoveCase{"DownFollowsTheListNotTheColumn", 1, {KeyDown}, 2},
                      MoveCase{"DownSkipsTheSameRowAndWraps", 2, {KeyDown}, 1},
                      MoveCase{"DownFromTheSecondFieldOfTheLastRow", 3, {KeyDown}, 1},
                      MoveCase{"UpGoesToThePreviousRow", 3, {KeyUp}, 1},
                      MoveCase{"UpWraps", 1, {KeyUp}, 3},
                      MoveCase{"HomeIsTheFirstSelectable", 3, {KeyHome}, 1},
                      MoveCase{"EndIsTheLastSelectable", 1, {KeyEnd}, 3},
                      MoveCase{"StartOnALabelStartsOnTheFirstSelectable", 0, {}, 1},
                      MoveCase{"StartOnTheLastLabel", 4, {KeyTab}, 2}),
    CaseName());

TEST_F(TableRun, MovingUnhighlightsTheOldFieldAndHighlightsTheNew) {
  BuildForm();
  table.Current = &fields[1];
  fe.PushKey(KeyTab);
  // A queued call runs when the loop next waits for input, so it sees the screen after the Tab has
  // been handled.
  fe.PushCall([&] {
    EXPECT_EQ(InnerText(window, 10, 0, 3), "F1 ");
    EXPECT_EQ(InnerAttr(window, 10, 0), Normal >> 8);
    EXPECT_EQ(InnerAttr(window, 0, 1), Current >> 8);
    EXPECT_EQ(InnerAttr(window, 0, 0), Fixed >> 8);  // label
  });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), -1);
  // Esc un-highlights too, and remembers the field for the next run.
  EXPECT_EQ(InnerAttr(window, 0, 1), Normal >> 8);
  EXPECT_EQ(table.Current, &fields[2]);
  // No redraw comes before this second run, so the highlight seen here is put back by TblRun
  // itself.
  fe.PushCall([&] { EXPECT_EQ(InnerAttr(window, 0, 1), Current >> 8); });
  fe.PushKey(KeyEnter);
  EXPECT_EQ(TblRun(&table, window), 2);
}

// Each movement key searches round the list and comes back to F1, the field it started from. The
// search must end there instead of circling, and the field must keep its highlight. The final 'x'
// chooses F1 and ends the run with 1.
TEST_F(TableRun, DownOnTheOnlySelectableFieldStaysAndTheRunGoesOn) {
  ASSERT_NE(OpenWindow(10, 5, 20, 3), nullptr);
  Build(20, 3, {{0, 0}, {0, 1}, {0, 2}}, {false, true, false});
  fe.PushKey(KeyDown);
  fe.PushKey(KeyUp);
  fe.PushKey(KeyTab);
  fe.PushKey(KeyLeft);
  fe.PushCall([&] { EXPECT_EQ(InnerAttr(window, 0, 1), Current >> 8); });
  fe.PushKey('x');
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(fe.Done());
}

TEST_F(TableRun, APrintableKeyOnAFieldWithoutHandlerChoosesItAsEnterDoes) {
  BuildForm();
  fe.PushKey(KeyTab);
  fe.PushKey('q');
  EXPECT_EQ(Run(), 2);
}

TEST_F(TableRun, AClickChangesNothing) {
  BuildForm();
  table.Current = &fields[1];
  TblRedraw(&table, window);
  std::vector<uint16_t> before, after;
  fe.PushCall([&] { before = ScreenCells(); });
  // Skips one cell of frame in each direction and lands on inner column 2, row 1, the last cell of
  // F2. F1 is current, so a click that selected fields would change the screen and the result.
  // Both captures are taken inside the run, with F1 highlighted.
  fe.PushClick(static_cast<uint16_t>(window->Col + 1 + 2), static_cast<uint16_t>(window->Row + 1 + 1));
  fe.PushCall([&] { after = ScreenCells(); });
  fe.PushKey(KeyEnter);
  EXPECT_EQ(TblRun(&table, window), 1);
  EXPECT_EQ(before, after);
  EXPECT_EQ(MouseClick.Pending, 0);
}

TEST_F(TableRun, ATableWithoutSelectableFieldsIgnoresEverythingButEsc) {
  ASSERT_NE(OpenWindow(10, 5, 20, 3), nullptr);
  Build(20, 3, {{0, 0}, {0, 1}}, {false, false});
  // The elements of a braced list in a range-for must have one type, hence the conversion of the
  // character to int.
  for (int key : {KeyTab, KeyLeft, KeyDown, KeyUp, KeyHome, KeyEnd, KeyEnter, int('a'), KeyIns})
    fe.PushKey(key);
  fe.PushClick(12, 6);
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(fe.Done());
  EXPECT_EQ(table.Current, &fields[0]);
}

// The first walk covers the field itself and those after it, the second those before it, so the
// whole list is locked. TblNext then makes the loop look for a next field where none is left.
uint16_t LockEverything(TableField* field, int) {
  for (TableField* f = field; f; f = f->Next) f->Flags |= FieldNotSelectable;
  for (TableField* f = field->Prev; f; f = f->Prev) f->Flags |= FieldNotSelectable;
  return TblNext;
}

TEST_F(TableRun, AHandlerThatLocksEveryFieldLeavesOnlyEsc) {
  BuildForm();
  fields[1].Handler = LockEverything;
  fe.PushKey(KeyEnter);
  fe.PushKey(KeyTab);
  fe.PushKey(KeyEnter);
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(fe.Done());
}

// ---- the character filter ------------------------------------------------------

struct FilterCase {
  const char* name;
  uint16_t type, flags;
  int key;
  bool reaches;
};

class Filter : public TableRun, public ::testing::WithParamInterface<FilterCase> {};

// The handler's TblLeave ends the run with the field's value, 77, and leaves the Esc in the queue.
// A key that is filtered out never gets to the handler, so the Esc ends the run with -1.
TEST_P(Filter, OnlyTheFieldsOwnCharactersReachTheHandler) {
  const FilterCase& k = GetParam();
  ASSERT_NE(OpenWindow(10, 5, 20, 3), nullptr);
  Build(20, 3, {{0, 0}}, {true});
  // 77 fits in one byte, so the returned value is the same for 8-bit and 16-bit fields. For the
  // text cases the bytes 77 and 0 form the terminated string "M".
  uint16_t word = 77;
  fields[0].Type = k.type;
  fields[0].Flags = k.flags;
  fields[0].Value = &word;
  fields[0].Handler = LoggingHandler;
  log.results = {TblLeave};
  fe.PushKey(k.key);
  fe.PushKey(KeyEsc);
  if (k.reaches) {
    EXPECT_EQ(Run(), 77);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].second, k.key);  // the full key code
    EXPECT_FALSE(fe.Done());
  } else {
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(log.calls.empty());
  }
}

constexpr uint16_t Hex = FieldHex | FieldSize16, Dec = FieldDecimal | FieldSize16;

// Text fields take characters from the blank upwards except 7F, and also Ins and Del, which a
// hexadecimal field refuses. Hexadecimal digits and the letters y and n count in either case.
INSTANTIATE_TEST_SUITE_P(
    Tables, Filter,
    ::testing::Values(
        FilterCase{"TextLetter", FieldText, 0, 'a', true},
        FilterCase{"TextBlank", FieldText, 0, ' ', true},
        FilterCase{"TextHighCharacter", FieldText, 0, 0x82, true},
        FilterCase{"TextIns", FieldText, 0, KeyIns, true},
        FilterCase{"TextDel", FieldText, 0, KeyDel, true},
        FilterCase{"TextBackspace", FieldText, 0, KeyBackspace, false},
        FilterCase{"TextDelete7F", FieldText, 0, 0x7F, false},
        FilterCase{"TextControl", FieldText, 0, 0x01, false},
        FilterCase{"TextF1", FieldText, 0, KeyF1, false},
        FilterCase{"TextPgUp", FieldText, 0, KeyPgUp, false},
        FilterCase{"TextPgDn", FieldText, 0, KeyPgDn, false},
        FilterCase{"HexDigit", FieldNumber, Hex, '9', true},
        FilterCase{"HexLower", FieldNumber, Hex, 'f', true},
        FilterCase{"HexUpper", FieldNumber, Hex, 'C', true},
        FilterCase{"HexG", FieldNumber, Hex, 'g', false},
        FilterCase{"HexIns", FieldNumber, Hex, KeyIns, false},
        FilterCase{"HexDel", FieldNumber, Hex, KeyDel, false},
        FilterCase{"DecDigit", FieldNumber, Dec, '0', true},
        FilterCase{"DecA", FieldNumber, Dec, 'a', false},
        FilterCase{"YesNoY", FieldYesNo, FieldSize16, 'y', true},
        FilterCase{"YesNoN", FieldYesNo, FieldSize16, 'N', true},
        FilterCase{"YesNoX", FieldYesNo, FieldSize16, 'x', false},
        FilterCase{"YesNoDigit", FieldYesNo, FieldSize16, '1', false},
        FilterCase{"YesNoBlank", FieldYesNo, FieldSize16, ' ', false}),
    CaseName());

// ---- handler results -----------------------------------------------------------

TEST_F(TableRun, HandlerResultsStayMoveOnMoveBackAndLeave) {
  BuildForm();
  // The field shows its value as 3-wide text, so the value has 3 bytes and
  // an end behind them; the leaving result reads its first 16 bits.
  char value[4] = {0x34, 0x12, 0, 0};
  for (TableField& f : fields) f.Handler = LoggingHandler;
  // The low byte comes first, so 0x34, 0x12 reads as 0x1234.
  fields[3].Value = value;
  fields[3].Flags |= FieldSize16;
  // F1: stay, then next -> F2: next -> F3: previous -> F2: next -> F3: leave
  log.results = {TblStay, TblNext, TblNext, TblPrevious, TblNext, TblLeave};
  // One Enter for each scripted result; the sixth gets TblLeave and ends the run.
  for (int i = 0; i < 6; ++i) fe.PushKey(KeyEnter);
  EXPECT_EQ(Run(), 0x1234);
  std::vector<int> where;
  for (auto& c : log.calls) where.push_back(Index(c.first));
  EXPECT_EQ(where, (std::vector<int>{1, 1, 2, 3, 2, 3}));
  EXPECT_EQ(table.Current, &fields[3]);
  EXPECT_EQ(InnerAttr(window, 10, 1), Normal >> 8);  // leaving un-highlights
}

// After TblPrevious the loop moves from F2 to F1 without redrawing F2 as ordinary. LoggingHandler
// draws nothing, so both fields show the highlight at the next wait. A real handler giving this
// result has to redraw the field it leaves.
TEST_F(TableRun, PreviousLeavesTheHighlightToTheHandlersRedraw) {
  BuildForm();
  fields[2].Handler = LoggingHandler;
  table.Current = &fields[2];
  log.results = {TblPrevious};
  fe.PushKey(KeyEnter);
  fe.PushCall([&] {
    EXPECT_EQ(InnerAttr(window, 0, 1), Current >> 8);  // not un-highlighted
    EXPECT_EQ(InnerAttr(window, 10, 0), Current >> 8);
  });
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(table.Current, &fields[1]);
}

TEST_F(TableRun, LeaveReadsAnEightBitValueInItsOwnSize) {
  BuildForm();
  // The second byte is there to expose a read that is too wide: 16 bits would give 0xEE05 instead
  // of 5.
  uint8_t bytes[2] = {0x05, 0xEE};
  fields[1].Type = FieldNumber;
  fields[1].Flags = FieldHex | FieldSize8;
  fields[1].Value = bytes;
  fields[1].Handler = LoggingHandler;
  log.results = {TblLeave};
  fe.PushKey('5');
  EXPECT_EQ(Run(), 5);
}

// ---- scrolling -----------------------------------------------------------------

class Scrolling : public TableRun {
 protected:
  // One field per row, all selectable, in a window `height` rows high.
  void BuildList(uint16_t rows, uint16_t height, uint16_t margin) {
    ASSERT_NE(OpenWindow(10, 3, 10, height), nullptr);
    std::vector<std::pair<uint16_t, uint16_t>> at;
    for (uint16_t r = 0; r < rows; ++r) at.push_back({0, r});
    Build(10, rows, at, std::vector<bool>(rows, true));
    // Build assigns the whole table, margin included, so this has to follow it.
    table.Margin = margin;
  }
  // TopRow and the first visible row's text at every wait.
  void Watch() {
    // Each call queues one check, so it belongs after the key whose effect it should see. Two
    // blanks are appended before the cut to three characters, which turns "F4" into "F4 " and
    // leaves "F15" whole.
    fe.PushCall([this] {
      tops.push_back(table.TopRow);
      EXPECT_EQ(InnerText(window, 0, 0, 3), (texts[table.TopRow] + "  ").substr(0, 3)) << "TopRow " << table.TopRow;
    });
  }
  std::vector<int> tops;
};

// With 16 rows in a 9-row window, TopRow ends at 16 - 9 = 7. Going down, row 8 is the last visible
// line, so the view jumps by the margin from 0 to 4; row 12 is the last line again, and 4 + 4 is
// limited to 7. Going up, row 7 is the top line and the view goes to 3; at row 3 it would be -1
// and becomes 0.
TEST_F(Scrolling, MarginFourInANineRowWindow) {
  BuildList(16, 9, 4);
  Watch();
  for (int i = 0; i < 15; ++i) {
    fe.PushKey(KeyDown);
    Watch();
  }
  for (int i = 0; i < 15; ++i) {
    fe.PushKey(KeyUp);
    Watch();
  }
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), -1);
  // Down: current rows 0..15
  std::vector<int> down = {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 7, 7, 7, 7};
  // Up: current rows 14..0
  std::vector<int> up = {7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 0, 0, 0, 0};
  std::vector<int> expected = down;
  expected.insert(expected.end(), up.begin(), up.end());
  EXPECT_EQ(tops, expected);
}

TEST_F(Scrolling, TheViewIsKeptFromOneRunToTheNext) {
  BuildList(16, 9, 4);
  fe.PushKey(KeyEnd);
  fe.PushKey(KeyEsc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(table.TopRow, 7);
  // With TopRow 7, the ninth line of the window shows row 7 + 8 = 15.
  fe.PushCall([this] { EXPECT_EQ(InnerText(window, 0, 8, 3), "F15"); });
  fe.PushKey(KeyEnter);
  EXPECT_EQ(TblRun(&table, window), 15);
}

// Row 8 is the last visible line, where a margin would make the view jump. With margin 0 all nine
// waits, the first one and one after each Down, must find TopRow at 0.
TEST_F(Scrolling, MarginZeroNeverScrollsDown) {
  BuildList(9, 9, 0);
  Watch();
  for (int i = 0; i < 8; ++i) {
    fe.PushKey(KeyDown);
    Watch();
  }
  fe.PushKey(KeyEnter);
  EXPECT_EQ(Run(), 8);
  EXPECT_EQ(tops, std::vector<int>(9, 0));
}

TEST_F(TableRun, ShowCopiesTheVisiblePartFromLeftColAndTopRowOnly) {
  ASSERT_NE(OpenWindow(10, 5, 6, 4), nullptr);
  cells.resize(15);
  // Cell i holds the letter i places after 'a', so a wrong offset shows in the text. Row 1, column
  // 1 is cell 1 * 5 + 1 = 6, which is 'g'.
  for (int i = 0; i < 15; ++i) cells[i] = static_cast<uint16_t>(0x1E00 | ('a' + i));
  table = {cells.data(), 5, 3, 0, nullptr, nullptr, nullptr, 1, 1, 0};
  TblShow(&table, window);
  EXPECT_EQ(InnerText(window, 0, 0, 6), "ghij  ");  // buffer row 1 from column 1
  EXPECT_EQ(InnerText(window, 0, 1, 6), "lmno  ");
  EXPECT_EQ(InnerText(window, 0, 2, 6), "      ");  // beyond the buffer: not written
  EXPECT_EQ(InnerAttr(window, 0, 0), 0x1E);
  // Four buffer columns remain from column 1, so inner column 4 keeps the window's own attribute.
  EXPECT_EQ(InnerAttr(window, 4, 0), 0x70);
}

}  // namespace
