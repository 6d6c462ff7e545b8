/*
 * Asks a yes/no question in one hidden window that is created once and then reused.
 * ConfirmBoxCreate must have succeeded first; each ConfirmBox call then repaints the shared cell
 * buffer, raises the window, lets TblRun work on the two linked fields and lowers the window
 * again. The fields carry 0 and 1 as their results, and their common key handler answers TblLeave
 * to whatever key it receives.
 */
#include "ui/confirm.h"

#include <cstring>

#include "platform/memory.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

// Must change together with the "%.30s" in ConfirmBox. It also sizes the cell buffer: 30 columns *
// 2 rows * 2 bytes = 120 bytes.
constexpr uint16_t BoxWidth = 30;
constexpr uint16_t BoxRows = 2;

const WindowDef ConfirmWindowDef = {
    .Col = 24, .Row = 10, .Width = BoxWidth, .Height = BoxRows,
    .TextAttr = 0x4C00, .TitleAttr = 0x4C00, .BarAttr = 0x4700, .HotAttr = 0x0000,
    .FrameAttr = 0x4C00, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleDouble | WinStyleHidden, .Shadow = 1};

uint16_t NoWord = 0;
uint16_t YesWord = 1;

// Declared ahead because NoField's initializer takes its address.
extern TableField YesField;
TableField NoField = {.Type = FieldYesNo, .Col = 5, .Row = 1, .Width = 7, .NormalAttr = 0x4700,
                      .CurrentAttr = 0x0C00, .FixedAttr = 0, .Flags = FieldSize16,
                      .Next = &YesField, .Prev = nullptr, .Value = &NoWord, .NoValue = nullptr,
                      .YesValue = nullptr, .Handler = ConfirmKey, .Result = 0, .Tag = 0};
TableField YesField = {.Type = FieldYesNo, .Col = 18, .Row = 1, .Width = 7, .NormalAttr = 0x4700,
                       .CurrentAttr = 0x0C00, .FixedAttr = 0, .Flags = FieldSize16,
                       .Next = nullptr, .Prev = &NoField, .Value = &YesWord, .NoValue = nullptr,
                       .YesValue = nullptr, .Handler = ConfirmKey, .Result = 1, .Tag = 0};

}  // namespace

Window* ConfirmWindow = nullptr;
TableView ConfirmTable = {.Cells = nullptr, .Width = BoxWidth, .Rows = BoxRows, .FillAttr = 0x4C00,
                          .First = &NoField, .Last = &YesField, .Current = &NoField,
                          .LeftCol = 0, .TopRow = 0, .Margin = 0};

int ConfirmBoxCreate() {
  if (ConfirmWindow) return 1;
  ConfirmWindow = WinCreate(&ConfirmWindowDef);
  if (!ConfirmWindow) return 0;
  ConfirmTable.Cells = static_cast<uint16_t*>(FarAlloc(BoxWidth * BoxRows * 2u));
  if (!ConfirmTable.Cells) {
    // Leave nothing half made: the caller ends through its fatal path.
    WinClose(ConfirmWindow);
    ConfirmWindow = nullptr;
    return 0;
  }
  ConfirmTable.Current = &NoField;
  ConfirmTable.TopRow = 0;
  return 1;
}

void ConfirmBoxClose() {
  if (ConfirmTable.Cells) {
    FarFree(ConfirmTable.Cells);
    ConfirmTable.Cells = nullptr;
  }
  if (ConfirmWindow) {
    WinClose(ConfirmWindow);
    ConfirmWindow = nullptr;
  }
}

int ConfirmBox(const char* question) {
  if (!ConfirmWindow || !ConfirmTable.Cells) return 0;  // no box: nothing is confirmed
  FarFillWords(ConfirmTable.Cells, BoxWidth * BoxRows, ConfirmTable.FillAttr);
  // Centred in the first row; a longer question is cut to the row.
  const size_t length = std::strlen(question);
  // An 11-character question starts at column (30 - 11) / 2 = 9. Longer than the row, the unsigned
  // subtraction would wrap, so the column is 0.
  const uint16_t col = length < BoxWidth ? static_cast<uint16_t>((BoxWidth - length) / 2) : 0;
  TblPrintAt(&ConfirmTable, col, 0, 0x4C00, "%.30s", question);
  // ConfirmKey may have overwritten either word during the previous question.
  NoWord = 0;
  YesWord = 1;
  WinToFront(ConfirmWindow);
  TblRedraw(&ConfirmTable, ConfirmWindow);
  const int16_t r = TblRun(&ConfirmTable, ConfirmWindow);
  WinToBack(ConfirmWindow);
  return r == -1 ? 0 : r;
}

uint16_t ConfirmKey(TableField* field, int key) {
  // Enter keeps the preset word. The 16-bit write relies on Value pointing to a uint16_t, as
  // FieldSize16 declares.
  if (key != KeyEnter) *static_cast<uint16_t*>(field->Value) = (key == 'Y' || key == 'y') ? 1 : 0;
  return TblLeave;
}
