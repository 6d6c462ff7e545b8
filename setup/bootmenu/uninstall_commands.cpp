// Enable, Disable and Uninstall as the user meets them: a refusal box when
// there is nothing to act on, one confirmation before any write, the texts
// of the disk work in the Messages window, and the fatal box when a write
// fails (SETUP's copies no longer agree with the disk then).
#include "setup/bootmenu/uninstall_commands.h"

#include "platform/memory.h"
#include "setup/backup/backup.h"
#include "setup/base/report.h"
#include "setup/base/windows.h"
#include "setup/bootmenu/uninstall.h"
#include "ui/confirm.h"
#include "ui/table.h"
#include "ui/window.h"

namespace {

// Shared by the window, the table and the cell buffer, which must agree. The fields take 38 of the
// 40 columns from column 1, leaving one free on each side.
constexpr uint16_t ChoiceWidth = 40;

char FromFileText[] = "from a backup file";
char StandardText[] = "standard boot code";

TableField ChoiceFields[2] = {
    {.Type = FieldText, .Col = 1, .Row = 0, .Width = ChoiceWidth - 2, .NormalAttr = 0x6000,
     .CurrentAttr = 0x0700, .FixedAttr = 0, .Flags = 0, .Next = &ChoiceFields[1],
     .Prev = nullptr, .Value = FromFileText, .NoValue = nullptr, .YesValue = nullptr,
     .Handler = nullptr, .Result = 0, .Tag = 0},
    {.Type = FieldText, .Col = 1, .Row = 1, .Width = ChoiceWidth - 2, .NormalAttr = 0x6000,
     .CurrentAttr = 0x0700, .FixedAttr = 0, .Flags = 0, .Next = nullptr,
     .Prev = &ChoiceFields[0], .Value = StandardText, .NoValue = nullptr, .YesValue = nullptr,
     .Handler = nullptr, .Result = 1, .Tag = 0},
};
TableView ChoiceTable = {.Cells = nullptr, .Width = ChoiceWidth, .Rows = 2, .FillAttr = 0x6000,
                         .First = &ChoiceFields[0], .Last = &ChoiceFields[1],
                         .Current = &ChoiceFields[0], .LeftCol = 0, .TopRow = 0, .Margin = 0};

// Over the middle of the partitions window, like the other entry windows.
const WindowDef ChoiceWindowDef = {
    .Title = " Replace qmark by... ", .Col = 20, .Row = 8, .Width = ChoiceWidth,
    .Height = 2, .TextAttr = 0x6000, .TitleAttr = 0x6000, .BarAttr = 0x6000, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};

Window* ChoiceWindow = nullptr;

constexpr const char* CannotWrite = " FATAL ERROR:\n Cannot write to disk!";
constexpr const char* ReadOnly = " ERROR! Disk 80h can only be read:\n nothing was written.";

void NothingChanged() { WinPrintf(MessagesWindow, "\nNothing changed."); }

void SwitchCommand(uint8_t enable) {
  // Our boot sector on a disk that holds something else now (a file system
  // made over it, or our sectors written onto one) is not ours to change.
  if (const auto refusal = FirstDiskUninstallRefusal(); UninstallPossible() && refusal) {
    MessageBox(refusal->screen.c_str());
    return;
  }
  if (!LoaderSwitchable()) {
    MessageBox(" You must install qmark first.\n");
    return;
  }
  if (LoaderIsOn() == (enable != 0)) {
    MessageBox(enable != 0 ? " The boot menu is already enabled:\n nothing was written."
                           : " The boot menu is already disabled:\n nothing was written.");
    return;
  }
  if (FirstDiskReadOnly()) {
    MessageBox(ReadOnly);
    return;
  }
  if (!ConfirmBox(enable != 0 ? "Enable boot menu?" : "Disable boot menu?")) {
    NothingChanged();
    return;
  }
  Report report;
  const LoaderSwitchResult result = SetLoaderEnable(enable, report);
  ShowReport(report);
  if (result == SwitchWriteFailed) FatalExit(CannotWrite);
}

// 0 from a backup file, 1 standard boot code, -1 cancelled.
int ChooseBootCode() {
  WinClear(HelpWindow);
  WinPrintf(HelpWindow,
            " Choose the boot code that takes qmark's place in sector 1. Use arrow\n"
            " keys to select. Press <Enter> when ready, <Esc> to cancel.");
  WinToFront(HelpWindow);
  // Each visit starts on the backup file row, whatever was chosen last time.
  ChoiceTable.Current = &ChoiceFields[0];
  TblRedraw(&ChoiceTable, ChoiceWindow);
  WinToFront(ChoiceWindow);
  const int16_t r = TblRun(&ChoiceTable, ChoiceWindow);
  // Both windows go to the back before the result is looked at, so a cancelled choice leaves none
  // of them in front.
  WinToBack(ChoiceWindow);
  WinToBack(HelpWindow);
  return r;
}

}  // namespace

// Must succeed before UninstallCommand can offer its choice. Returns 0 when the window or the
// buffer cannot be had; a window already created is then kept for UninstallChoiceClose to release.
int UninstallChoiceCreate() {
  ChoiceWindow = WinCreate(&ChoiceWindowDef);
  if (ChoiceWindow == nullptr) return 0;
  // One 16-bit cell per character position: 40 columns by 2 rows make 80 cells, or 160 bytes.
  const uint32_t cells = ChoiceWidth * 2u;
  ChoiceTable.Cells = static_cast<uint16_t*>(FarAlloc(cells * 2u));
  if (ChoiceTable.Cells == nullptr) return 0;
  FarFillWords(ChoiceTable.Cells, cells, 0x6000);
  return 1;
}

// The null tests let this run after a failed or partial UninstallChoiceCreate, and clearing both
// pointers makes a second call harmless.
void UninstallChoiceClose() {
  if (ChoiceTable.Cells != nullptr) FarFree(ChoiceTable.Cells);
  ChoiceTable.Cells = nullptr;
  if (ChoiceWindow != nullptr) WinClose(ChoiceWindow);
  ChoiceWindow = nullptr;
}

void EnableCommand() { SwitchCommand(1); }
void DisableCommand() { SwitchCommand(0); }

void UninstallCommand() {
  if (!UninstallPossible()) {
    MessageBox(" ERROR! There is no qmark of this ver-\n sion on the first disk: nothing to\n"
               " uninstall.");
    return;
  }
  if (const auto refusal = FirstDiskUninstallRefusal(); refusal) {
    MessageBox(refusal->screen.c_str());
    return;
  }
  if (FirstDiskReadOnly()) {
    MessageBox(ReadOnly);
    return;
  }
  const int choice = ChooseBootCode();
  if (choice < 0) {
    NothingChanged();
    return;
  }
  Report plan;
  UninstallPlan p;
  if (choice == 0) {
    const char* path = AskBackupPath("A:\\MBR.SEC");
    if (path == nullptr) return;  // "Canceled." is in the Messages window
    p = PlanUninstallFromFile(path, plan);
  } else {
    p = PlanUninstallStandard(plan);
  }
  ShowReport(plan);
  if (!p.accepted) {
    MessageBox(p.refusal.screen.c_str());
    return;
  }
  if (!ConfirmBox("Uninstall qmark?")) {
    NothingChanged();
    return;
  }
  Report writes;
  const UninstallResult result = UninstallBootManager(p, writes);
  ShowReport(writes);
  if (result == UninstallWriteFailed) FatalExit(CannotWrite);
}
