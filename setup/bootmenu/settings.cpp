// The default entry, boot timeout and start-id steps of the boot menu
// dialogue. They change the working copy of the LoaderConfig only; the
// dialogue makes it permanent when the user saves.
#include "setup/bootmenu/settings.h"

#include "boot/layout.h"
#include "setup/bootmenu/boot_menu.h"
#include "setup/base/images.h"
#include "setup/base/windows.h"
#include "ui/field_edit.h"
#include "ui/window.h"

namespace {

char DontModifyText[] = " Don't modify start id on boot time";
char ModifyText[] = " Set start id of boot partition to active before boot strap";

// Stands in no table, so both links are null and FieldEdit gets it alone. Typed digits land
// directly in TimeoutSeconds; the width of 2 matches the 0-99 that SetBootTimeout takes.
TableField TimeoutField = {.Type = FieldNumber, .Col = 0, .Row = 0, .Width = 2, .NormalAttr = 0,
                           .CurrentAttr = 0, .FixedAttr = 0,
                           .Flags = FieldSize8 | FieldDecimal, .Next = nullptr, .Prev = nullptr,
                           .Value = &TimeoutSeconds, .NoValue = nullptr, .YesValue = nullptr,
                           .Handler = nullptr, .Result = 0, .Tag = 0};

}  // namespace

// Result, not the row, is what ChooseStartIdMode stores: 0 leaves the start id alone, 1 sets it.
// Reordering the lines means relinking Next and Prev here and First and Last in StartIdTable.
TableField StartIdFields[2] = {
    {.Type = FieldText, .Col = 0, .Row = 0, .Width = 60, .NormalAttr = 0x6000,
     .CurrentAttr = 0x0700, .FixedAttr = 0, .Flags = 0, .Next = &StartIdFields[1],
     .Prev = nullptr, .Value = DontModifyText, .NoValue = nullptr, .YesValue = nullptr,
     .Handler = nullptr, .Result = 0, .Tag = 0},
    {.Type = FieldText, .Col = 0, .Row = 1, .Width = 60, .NormalAttr = 0x6000,
     .CurrentAttr = 0x0700, .FixedAttr = 0, .Flags = 0, .Next = nullptr,
     .Prev = &StartIdFields[0], .Value = ModifyText, .NoValue = nullptr, .YesValue = nullptr,
     .Handler = nullptr, .Result = 1, .Tag = 0},
};

TableView StartIdTable = {.Cells = nullptr, .Width = 60, .Rows = 2, .FillAttr = 0x6000,
                          .First = &StartIdFields[0], .Last = &StartIdFields[1],
                          .Current = &StartIdFields[0], .LeftCol = 0, .TopRow = 0, .Margin = 0};

int ChooseDefaultEntry() {
  // Without handlers a selection here runs no other code, and TblRun's result alone decides.
  for (TableField& f : BootMenuFields) f.Handler = nullptr;
  WinClear(HelpWindow);
  WinPrintf(HelpWindow,
            " Choose the default boot operating system. This system is booted\n after the boot "
            "timeout is elapsed and you have not pressed a valid\n key. Use arrow keys to "
            "select. <Enter> when ready, <Esc> to cancel.");
  // The selection starts at the first entry on every call, not at the present default.
  BootMenuTable.Current = BootMenuTable.First;
  TblRedraw(&BootMenuTable, BootMenuWindow);
  const int16_t r = TblRun(&BootMenuTable, BootMenuWindow);
  // Esc leaves before MarkDefaultEntry, so the earlier default stays. Any other result is used as
  // the entry's index.
  if (r == -1) return 0;
  MarkDefaultEntry(static_cast<unsigned>(r));
  TblRedraw(&BootMenuTable, BootMenuWindow);
  return 1;
}

int EnterBootTimeout() {
  // The help stands higher while the timeout is typed, out of the way of the
  // entry window.
  const uint16_t helpRow = HelpWindow->Row;
  // Row changes only while the window is at the back. Both ways out must put helpRow back, or the
  // help would stay at row 11 for later steps.
  WinToBack(HelpWindow);
  HelpWindow->Row = 11;
  WinToFront(HelpWindow);
  WinClear(HelpWindow);
  WinPrintf(HelpWindow,
            " Use number keys and <BS>. Press <Enter> when ready, <Esc> to\n cancel installation.");
  WinToFront(TimeoutWindow);
  const int e = FieldEdit(TimeoutWindow, 12, 0, 0x0700, &TimeoutField, nullptr, nullptr);
  WinToBack(TimeoutWindow);
  if (e == 0) {
    WinToBack(HelpWindow);
    HelpWindow->Row = helpRow;
    return 0;
  }
  // TimeoutSeconds holds only what was typed; this call carries it into the loader's
  // configuration.
  SetBootTimeout(TimeoutSeconds);
  ShowPreviewSeconds(TimeoutSeconds);
  WinToBack(HelpWindow);
  HelpWindow->Row = helpRow;
  WinToFront(HelpWindow);
  return 1;
}

// Writes the text twice: into the table, so that a later redraw of it keeps the number, and
// straight into the window, one column and row further for the frame. Both formats fill two cells,
// so ".9" fully covers an earlier "10".
void ShowPreviewSeconds(unsigned seconds) {
  // As the loader counts: two digits, or a dot and the digit below ten.
  const char* format = seconds > 9 ? "%2u" : ".%u";
  constexpr uint16_t col = 58;  // of the table; the window adds its frame
  TblPrintAt(&BootMenuTable, col, BootMenuPreviewRow, 0x0600, format, seconds);
  WinPrintAt(BootMenuWindow, col + 1, BootMenuPreviewRow + 1, 0x0600, format, seconds);
}

int ChooseStartIdMode() {
  WinClear(HelpWindow);
  WinPrintf(HelpWindow,
            " WARNING! If you choose the second item the respective partition sector\n is "
            "modified during boot strap. You have to disable any MBS write pro-\n tection "
            "feature (anti-virus) in the BIOS setup!");
  TblRedraw(&StartIdTable, StartIdWindow);
  WinToFront(StartIdWindow);
  // Current is not reset first, so the bar starts on the line chosen last time.
  const int16_t r = TblRun(&StartIdTable, StartIdWindow);
  WinToBack(StartIdWindow);
  // Esc leaves LdModifyStartId as it was.
  if (r == -1) return 0;
  LoaderImage[LdModifyStartId] = r != 0 ? 1 : 0;
  return 1;
}
