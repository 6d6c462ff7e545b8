/*
 * Lets the user change system IDs and active flags in the partition list and then saves or drops
 * the edits as a whole. EditPartitions runs the table; the table's fields call EditSystemId and
 * EditActiveFlag, which write straight into the list's entry bytes and raise PartitionsChanged.
 * The store stays untouched until the user confirms, so discarding means rebuilding the list from
 * it. A save refused because of a read-only disk leaves the edits in the list, and editsKept
 * carries that over to the next run.
 */
#include "setup/partitions/partition_edit.h"

#include <cstdio>
#include <cstring>

#include "boot/layout.h"
#include "platform/dos.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/base/windows.h"
#include "setup/partitions/partition_list.h"
#include "setup/partitions/system_types.h"
#include "ui/confirm.h"
#include "ui/field_edit.h"
#include "ui/screen.h"
#include "ui/window.h"

uint16_t PartitionsChanged = 0;

namespace {

// Edits whose save was refused stay in the list, still to be saved or
// discarded.
bool editsKept = false;

constexpr const char* SystemIdHelp =
    " Use number keys to change, <BS> to delete. Press <Enter> when\n ready, <Esc> to cancel.";
constexpr const char* ActiveFlagHelp =
    " Use <Y> or <N>, <Space> to toogle. Press <Enter> when ready,\n <Esc> to cancel.";

// The field's Value points at the byte inside the partition entry, so assigning through this
// reference edits the list at once. The handlers therefore save the old byte first.
uint8_t& ByteOf(TableField* field) { return *static_cast<uint8_t*>(field->Value); }

// Expects a hex digit and checks nothing: '7' gives 7, 'b' and 'B' both give 11.
int HexDigit(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return ch - 'A' + 10;
}

}  // namespace

void ShowListHelp() {
  WinClear(HelpWindow);
  WinPrintf(HelpWindow, "%s",
            " Use arrow keys, <Tab>, <Home>, <End> to select. Press <Enter> or\n"
            " number/letter key to change, <Esc> when ready. The window scrolls\n"
            " automatically if the cursor reaches the borders.");
}

void EditPartitions() {
  WinToFront(PartitionsWindow);
  ShowListHelp();
  WinToFront(HelpWindow);
  // Edits kept from a refused save count as changes from the start, so the save question comes up
  // again even when nothing is edited in this run.
  PartitionsChanged = editsKept ? 1 : 0;
  TblRun(&PartitionListTable, PartitionsWindow);
  WinToBack(HelpWindow);
  if (PartitionsChanged != 0) {
    editsKept = false;
    uint8_t readOnly = 0;
    if (ConfirmBox("Save changes?") == 0) {
      WinPrintf(MessagesWindow, "\nChanges discarded.");
      // The store still holds the tables without the edits, so rebuilding from it restores every
      // row and field.
      BuildPartitionList();
      TblRedraw(&PartitionListTable, PartitionsWindow);
    } else if ((readOnly = WriteProtectedDriveOfEdits()) != 0) {
      WinPrintf(MessagesWindow, "\nWriting partition table(s): refused.");
      char text[160];
      std::snprintf(text, sizeof text,
                    " ERROR! Disk %02Xh can only be read:\n nothing was written. The changes stay\n"
                    " in the list until you discard them.",
                    readOnly);
      MessageBox(text);
      editsKept = true;
    } else {
      // One flag per disk index, enough for BIOS drives 80h to FFh. The flags are taken before
      // ApplyEntryList, while the list can still differ from the store.
      bool edited[0x80] = {};
      for (unsigned d = 0; d < DiskCount; ++d) edited[d] = EntryListChangesDisk(d);
      ApplyEntryList();
      WinPrintf(MessagesWindow, "\nWriting partition table(s): ");
      if (WriteAllSectors() == 0) {
        WinPrintf(MessagesWindow, "failed");
        FatalExit(" FATAL ERROR:\n Cannot write partition table(s)!");
      }
      // Record 0 has just been written with its new table, so the separate copy of that sector has
      // to follow it.
      std::memcpy(MbrCopy, StoreRecord(0) + RecData, 512);
      WinPrintf(MessagesWindow, "okay.");
      // The system beneath SETUP may hold the old tables of the disks it
      // uses; it is told, and where it cannot take a new one the user hears.
      Report report;
      for (unsigned d = 0; d < DiskCount; ++d) {
        if (edited[d]) ReportNewTable(static_cast<uint8_t>(0x80 + d), report);
      }
      ShowReport(report);
    }
  }
  WinToBack(PartitionsWindow);
}

// The typed text only decides between "?" and a name; the name itself comes from the value byte.
// With text "83" and value 83h it shows "Linux (extfs or ext2fs)".
void ShowTypeName(void* value, const char* text) {
  const char* name = text == nullptr || text[0] == '\0'
                         ? "?"
                         : SystemTypeTable[*static_cast<uint8_t*>(value)]->Name;
  SysIdWindow->CursorCol = 12;
  WinPrintf(SysIdWindow, "%s", name);
  // Blanks over what is left of the previous name.
  for (size_t n = std::strlen(name); n < 40; ++n) WinPrintf(SysIdWindow, "%c", ' ');
}

uint16_t EditSystemId(TableField* field, int key) {
  // Needed for three things below: undoing a cancelled or refused edit, choosing the warning, and
  // telling whether anything changed.
  uint8_t old = ByteOf(field);
  WinClear(HelpWindow);
  WinPrintf(HelpWindow, "%s", SystemIdHelp);
  WinClear(SysIdWindow);
  char initial[2] = {0, 0};
  const char* initialText = nullptr;
  if (key != KeyEnter) {
    // The first digit replaces the whole ID instead of being added to it: '8' typed over 83h makes
    // the byte 08h before FieldEdit takes over with "8" as its text.
    ByteOf(field) = static_cast<uint8_t>(HexDigit(key & 0xFF));
    initial[0] = static_cast<char>(key & 0xFF);
    initialText = initial;
  }
  ShowTypeName(field->Value, initialText);
  if (IsExtendedId(old)) {
    MessageBox(" WARNING! Changing the ID of an Ex-\n tended Partition will make all sub-\n"
               " partitions inside of it inaccessible.");
  }
  WinToFront(SysIdWindow);
  if (FieldEdit(SysIdWindow, 2, 0, 0x0700, field, initialText, ShowTypeName) == 0) {
    ByteOf(field) = old;
  }
  WinToBack(SysIdWindow);
  // Checked after a cancel has been undone, so it meets the value that would really stay. A zero
  // would turn the entry into an unused one.
  if (ByteOf(field) == 0x00) {
    ByteOf(field) = old;
    MessageBox(" ERROR! Setting ID to 00 (unused part-\n ition) is not allowed here. Use fdisk\n"
               " to delete partitions.");
  }
  if (ByteOf(field) != old) PartitionsChanged = 1;
  // The name and the boot column both depend on the ID, so the row texts are rewritten too.
  RefreshPartitionRows();
  ShowListHelp();
  return TblStay;
}

uint16_t EditActiveFlag(TableField* field, int key) {
  uint8_t old = ByteOf(field);
  // All four active fields of one partition sector share a tag, for example 1002 for record 2,
  // which is how the loop below finds the siblings.
  uint16_t tag = field->Tag;
  WinClear(HelpWindow);
  WinPrintf(HelpWindow, "%s", ActiveFlagHelp);
  WinClear(ActiveFlagWindow);
  char initial[2] = {0, 0};
  const char* initialText = nullptr;
  if (key != KeyEnter) {
    int ch = key & 0xFF;
    ByteOf(field) = *static_cast<const uint8_t*>(ch == 'Y' || ch == 'y' ? field->YesValue
                                                                        : field->NoValue);
    initial[0] = static_cast<char>(ch);
    initialText = initial;
  }
  WinToFront(ActiveFlagWindow);
  if (FieldEdit(ActiveFlagWindow, 8, 0, 0x0700, field, initialText, nullptr) == 0) {
    ByteOf(field) = old;
  } else if (ByteOf(field) == *static_cast<const uint8_t*>(field->YesValue)) {
    // One active entry per partition sector: the other three of this sector
    // go inactive. A flag cleared here is a change of its own, so that the
    // list never shows what the disk will not get.
    for (TableField* f = PartitionListTable.First; f != nullptr; f = f->Next) {
      if (f == field || f->Tag != tag) continue;
      uint8_t off = *static_cast<const uint8_t*>(f->NoValue);
      if (ByteOf(f) != off) {
        ByteOf(f) = off;
        // Counts even if the edited field keeps its value: confirming "yes" on one of two flags
        // that were both active changes only the other one.
        PartitionsChanged = 1;
      }
    }
  }
  if (ByteOf(field) != old) PartitionsChanged = 1;
  TblRedraw(&PartitionListTable, PartitionsWindow);
  WinToBack(ActiveFlagWindow);
  ShowListHelp();
  return TblStay;
}
