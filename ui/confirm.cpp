/*
 * Asks a yes/no question in a framed box that is created once, kept hidden and reused.
 * ConfirmBoxCreate has to succeed before ConfirmBox can ask anything. ConfirmBox writes the
 * question into the table's cells, raises the window, lets TblRun move between the two fields and
 * lowers the window again. The answer travels through the words behind the fields: ConfirmKey may
 * overwrite the current field's word, and TblRun returns that word when the handler leaves.
 */
#include "ui/confirm.h"

#include <cstring>

#include "platform/memory.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

constexpr uint16_t BoxWidth = 30;
constexpr uint16_t BoxRows = 2;

const WindowDef ConfirmWindowDef = {
    .Above = nullptr, .Below = nullptr, .Title = nullptr, .BottomLine = nullptr,
    .Col = 24, .Row = 10, .Width = BoxWidth, .Height = BoxRows, .CursorCol = 0, .CursorRow = 0,
    .TextAttr = 0x4C00, .TitleAttr = 0x4C00, .BarAttr = 0x4700, .HotAttr = 0, .FrameAttr = 0x4C00,
    .GadgetAttr = 0, .FillChar = 0x20, .Gadgets = 0,
    .Style = 0x000B,  // framed, double frame, starts hidden
    .Shadow = 1, .OuterWidth = 0, .OuterHeight = 0, .PutCellProc = nullptr, .PutCharProc = nullptr,
    .GetCellProc = nullptr, .LeftMargin = 0, .TopMargin = 0, .MenuBar = nullptr, .Cells = nullptr,
};

uint16_t NoWord = 0;
uint16_t YesWord = 1;

// The two fields point at each other, so this one must be declared before NoField can take its
// address.
extern TableField YesField;
TableField NoField = {FieldYesNo, 5,       1,        7,       0x4700,     0x0C00, 0, FieldSize16,
                      &YesField,  nullptr, &NoWord,  nullptr, nullptr, ConfirmKey, 0,   0};
TableField YesField = {FieldYesNo, 18,       1,        7,       0x4700,     0x0C00, 0, FieldSize16,
                       nullptr,    &NoField, &YesWord, nullptr, nullptr, ConfirmKey, 1,   0};

}  // namespace

Window* ConfirmWindow = nullptr;
TableView ConfirmTable = {nullptr, BoxWidth, BoxRows, 0x4C00, &NoField, &YesField, &NoField, 0, 0, 0};

int ConfirmBoxCreate() {
  if (ConfirmWindow) return 1;
  ConfirmWindow = WinCreate(&ConfirmWindowDef);
  if (!ConfirmWindow) return 0;
  // Two bytes per cell, character and attribute: 30 * 2 * 2 = 120 bytes.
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
  const uint16_t col = length < BoxWidth ? static_cast<uint16_t>((BoxWidth - length) / 2) : 0;
  TblPrintAt(&ConfirmTable, col, 0, 0x4C00, "%.30s", question);
  // A letter typed on either field overwrites that field's word, so 'Y' on the "no" field leaves
  // NoWord at 1. Without this reset the next question would show "yes" twice.
  NoWord = 0;
  YesWord = 1;
  WinToFront(ConfirmWindow);
  TblRedraw(&ConfirmTable, ConfirmWindow);
  const int16_t r = TblRun(&ConfirmTable, ConfirmWindow);
  WinToBack(ConfirmWindow);
  return r == -1 ? 0 : r;
}

uint16_t ConfirmKey(TableField* field, int key) {
  // Enter leaves the word alone, so the answer is the value of the highlighted field.
  if (key != KeyEnter) *static_cast<uint16_t*>(field->Value) = (key == 'Y' || key == 'y') ? 1 : 0;
  return TblLeave;
}
