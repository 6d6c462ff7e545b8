// The boot menu editor: the preview of the boot-time menu, the partition
// choice, the entries and the dialogue that ends with "Save boot menu?".
// It edits the LoaderConfig inside SETUP's LoaderImage through the menu's
// bytes (menu_config.h); every cancelled dialogue puts back what was last
// saved or loaded.
#include "setup/bootmenu/boot_menu.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "boot/layout.h"
#include "platform/memory.h"
#include "setup/bootmenu/menu_config.h"
#include "setup/bootmenu/settings.h"
#include "setup/bootmenu/uninstall_commands.h"
#include "setup/base/images.h"
#include "setup/base/store.h"
#include "setup/base/windows.h"
#include "setup/partitions/partition_places.h"
#include "setup/partitions/system_types.h"
#include "ui/confirm.h"
#include "ui/field_edit.h"
#include "ui/menu_bar.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "version.h"

// Runs the boot menu editor: it previews the menu, takes partitions and names for its entries,
// asks the remaining settings and returns whether to save. BootMenuSetup builds the windows and
// tables from the scanned store, BootMenuCommand runs a dialogue over them, and BootMenuTeardown
// releases them. During a dialogue TblRun passes keys to EntryKey, whose edits go through
// EntryDraft straight into LoaderImage, which is why a cancel must restore the image. After a
// return of 1 the caller reports the outcome to BootMenuInstalled, which keeps or undoes the
// edits.
uint16_t BootMenuChanged = 0;
uint8_t EntryDraft[BmeSize];
char EntryName[EntryNameSize];

Window* BootMenuWindow = nullptr;
Window* PartitionChoiceWindow = nullptr;
Window* ChoiceHelpWindow = nullptr;
Window* EntryNameWindow = nullptr;
Window* TimeoutWindow = nullptr;
Window* StartIdWindow = nullptr;

TableView BootMenuTable = {.Cells = nullptr, .Width = 64, .Rows = 15, .FillAttr = 0x6800,
                           .First = nullptr, .Last = nullptr, .Current = nullptr,
                           .LeftCol = 0, .TopRow = 0, .Margin = 0};
TableField BootMenuFields[BootMenuFieldCount];
// Rows is a placeholder; BootMenuSetup sets it from SectorCount before it allocates the cells.
TableView PartitionChoiceTable = {.Cells = nullptr, .Width = 51, .Rows = 1, .FillAttr = 0x6000,
                                  .First = nullptr, .Last = nullptr, .Current = nullptr,
                                  .LeftCol = 0, .TopRow = 0, .Margin = 4};
TableField* ChoiceFields = nullptr;
char* ChoiceTexts = nullptr;

// EntryName needs one byte more than the name in a menu line, for the closing zero.
static_assert(sizeof(EntryDraft) == BmeSize && EntryNameSize == BmlNameSize + 1);
// One table field per possible entry, so an entry number indexes the fields and the menu alike.
static_assert(BootMenuFieldCount == LdMaxEntries);

namespace {

// Printed from column 5, its 56 characters end at column 60, inside the table's 64 columns.
const char kPreviewCountdown[] = " Press <Esc> to stop timer                    wait..... ";
static_assert(sizeof(kPreviewCountdown) - 1 == 56);

// The preview's notice line is the loader's own, so SETUP shows the menu as
// the boot-time loader will draw it.
char NoticeLine[LdBoxLineSize];

MenuBarItem ChoiceHeader = {.Text = "# HD ID  system"};

// Fields not named are zero, and WinCreate computes the rest.
WindowDef BootMenuWindowDef = {
    .Title = QM_TITLE, .Col = 1, .Row = 3, .Width = 64, .Height = 15,
    .TextAttr = 0x6800, .TitleAttr = 0x7F00, .BarAttr = 0x0100, .HotAttr = 0x0700,
    .FrameAttr = 0x0700, .GadgetAttr = 0x7000, .FillChar = 0xB1, .Gadgets = WinGadgetMenuBox,
    .Style = WinStyleFramed | WinStyleDouble | WinStyleHidden, .Shadow = 1};
const WindowDef PartitionChoiceWindowDef = {
    .Title = " Select partition for the menu entry... ", .Col = 24, .Row = 3, .Width = 51,
    .Height = 9, .TextAttr = 0x7000, .TitleAttr = 0x6000, .BarAttr = 0x6800, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleDouble | WinStyleHidden, .Shadow = 1,
    .MenuBar = &ChoiceHeader};
const WindowDef ChoiceHelpWindowDef = {
    .Title = "Help", .Col = 24, .Row = 17, .Width = 51, .Height = 3,
    .TextAttr = 0x7000, .TitleAttr = 0x7000, .BarAttr = 0x0000, .HotAttr = 0x0000,
    .FrameAttr = 0x7000, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};
const WindowDef EntryNameWindowDef = {
    .Title = " Enter O/S name for menu entry... ", .Col = 9, .Row = 8, .Width = 54, .Height = 1,
    .TextAttr = 0x7000, .TitleAttr = 0x7000, .BarAttr = 0x0000, .HotAttr = 0x0000,
    .FrameAttr = 0x7000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};
const WindowDef TimeoutWindowDef = {
    .Title = "Enter boot timeout (sec)...", .Col = 25, .Row = 6, .Width = 27, .Height = 1,
    .TextAttr = 0x0600, .TitleAttr = 0x6000, .BarAttr = 0x6000, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};
const WindowDef StartIdWindowDef = {
    .Title = " Choose whether... ", .Col = 9, .Row = 10, .Width = 60, .Height = 2,
    .TextAttr = 0x6000, .TitleAttr = 0x6000, .BarAttr = 0x6000, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};

TableField NameField = {.Type = FieldText, .Col = 0, .Row = 0, .Width = 50, .NormalAttr = 0,
                        .CurrentAttr = 0, .FixedAttr = 0, .Flags = 0, .Next = nullptr,
                        .Prev = nullptr, .Value = EntryName, .NoValue = nullptr,
                        .YesValue = nullptr, .Handler = nullptr, .Result = 0, .Tag = 0};

// Start-up counts BootMenuSetup as done only when it returns, so what it
// has created so far is released here before the fatal exit.
[[noreturn]] void OutOfMemory() {
  BootMenuTeardown();
  FatalExit(" FATAL ERROR:\n Not enough memory!");
}

Window* Create(const WindowDef* def) {
  Window* w = WinCreate(def);
  if (w == nullptr) OutOfMemory();
  return w;
}

void* Alloc(uint32_t size) {
  void* block = FarAlloc(size);
  if (block == nullptr) OutOfMemory();
  return block;
}

void SetHandlers(TableFieldHandler handler) {
  for (TableField& f : BootMenuFields) f.Handler = handler;
}

// Preselects, in the partition choice, the partition of entry e; the first
// row stays current when none matches (the disks changed).
void PreselectPartitionOf(unsigned e) {
  PartitionChoiceTable.Current = PartitionChoiceTable.First;
  const uint8_t* entry = MenuEntry(e);
  const int s = RecordAtLocation(entry[BmeDrive], entry[BmeHead], entry[BmeSector],
                                 entry[BmeCylinder]);
  // Fields are laid out four to a record: record 2 with slot 3 is field 4 * 2 + 3 = 11. The slot
  // byte comes from the menu, and one above 3 would land on another record's field.
  if (s >= 0 && entry[BmeSlot] < 4)
    PartitionChoiceTable.Current = &ChoiceFields[4 * s + entry[BmeSlot]];
}

uint16_t ChangeEntry(unsigned e) {
  PreselectPartitionOf(e);
  if (SelectPartitionEntry(EntryDraft)) {
    // Read before the copy, which overwrites the whole entry including its menu line and marker.
    const uint8_t marker = MenuLine(e)[BmlMarker];
    memcpy(MenuEntry(e), EntryDraft, BmeSize);
    // The default stays with its place in the menu.
    if (marker == BmlDefaultMarker) MenuLine(e)[BmlMarker] = BmlDefaultMarker;
    // The draft is made without knowing its place in the menu, so the numbering is renewed after
    // the copy.
    RenumberEntries();
    BootMenuChanged = 1;
    TblRedraw(&BootMenuTable, BootMenuWindow);
  }
  return TblStay;
}

// Insert and Delete move whole entries, the default marker with its line,
// and leave DefaultEntry alone: the default step that follows every changed
// menu clears all markers and sets the one of the chosen entry.
uint16_t InsertEntry(unsigned e) {
  // The menu is full when its last index is LdMaxEntries - 1; the key is then ignored before any
  // selection opens.
  if (MenuLastEntry() == LdMaxEntries - 1) return TblStay;
  PartitionChoiceTable.Current = PartitionChoiceTable.First;
  if (!SelectPartitionEntry(EntryDraft)) return TblStay;
  // Counted up only after the selection succeeded, so a cancelled insertion leaves the menu as it
  // was.
  const unsigned last = ++LoaderImage[LdLastEntry];
  BootMenuFields[last].Flags &= static_cast<uint16_t>(~FieldNotSelectable);
  // Copies from the end so that no entry is overwritten before it has moved. Inserting after entry
  // 1 of 0 to 3 makes last 4, moves 3 to 4 and 2 to 3, and puts the draft in 2. After the final
  // entry the loop does nothing.
  for (unsigned i = last - 1; i >= e + 1; --i) memcpy(MenuEntry(i + 1), MenuEntry(i), BmeSize);
  memcpy(MenuEntry(e + 1), EntryDraft, BmeSize);
  RenumberEntries();
  BootMenuChanged = 1;
  TblRedraw(&BootMenuTable, BootMenuWindow);
  return TblNext;
}

uint16_t DeleteEntry(unsigned e) {
  const unsigned last = MenuLastEntry();
  // The sole remaining entry cannot be deleted, so the menu keeps at least one and last - 1 below
  // cannot wrap.
  if (last == 0) return TblStay;
  for (unsigned i = e + 1; i <= last; ++i) memcpy(MenuEntry(i - 1), MenuEntry(i), BmeSize);
  FillUnusedLine(last);
  BootMenuFields[last].Flags |= FieldNotSelectable;
  LoaderImage[LdLastEntry] = static_cast<uint8_t>(last - 1);
  RenumberEntries();
  BootMenuChanged = 1;
  TblRedraw(&BootMenuTable, BootMenuWindow);
  // When the last entry was deleted, its line is no longer selectable and the cursor has to go up:
  // with last = 3 and e = 3, 3 > 2 gives TblPrevious. Otherwise the following entry has moved
  // under the cursor.
  return e > last - 1 ? TblPrevious : TblStay;
}

// The first step of a new or changed boot menu: 1 when entries changed.
int EntriesStep() {
  WinClear(HelpWindow);
  WinPrintf(HelpWindow,
            " Creating boot menu. Use <Ins> to add an menu entry, <Del> to delete,\n <Enter> to "
            "modify an existing entry. Press <Esc> when ready.");
  WinToFront(HelpWindow);
  BootMenuChanged = 0;
  PartitionChoiceTable.Current = PartitionChoiceTable.First;
  // Without an installed menu there is nothing to list, so the first entry is chosen before the
  // table opens; cancelling that choice ends the dialogue.
  if (!Installed) {
    WinToBack(HelpWindow);
    if (!SelectPartitionEntry(EntryDraft)) return 0;
    memcpy(MenuEntry(0), EntryDraft, BmeSize);
    RenumberEntries();
    // Set here so that pressing Esc right afterwards still counts as a change and the one-entry
    // menu goes on to the next steps.
    BootMenuChanged = 1;
    TblRedraw(&BootMenuTable, BootMenuWindow);
    WinToFront(HelpWindow);
  }
  SetHandlers(EntryKey);
  WinToFront(HelpWindow);
  // The result is not needed: Esc here means the entries are ready, and BootMenuChanged tells
  // whether any edit was made.
  TblRun(&BootMenuTable, BootMenuWindow);
  return BootMenuChanged != 0;
}

// Back to the menu last saved or loaded; a new menu starts at its first
// entry again.
void RestoreMenu() {
  ConfigRestore();
  if (!Installed) BootMenuTable.Current = BootMenuTable.First;
}

int Cancel() {
  RestoreMenu();
  WinToBack(BootMenuWindow);
  // The Help window may still be in front; the Messages window has the same place and size and
  // covers it.
  WinToFront(MessagesWindow);
  WinPrintf(MessagesWindow, "\nNothing changed.");
  return 0;
}

}  // namespace

// Needs LoaderImage loaded and the disks scanned, since the notice line, the selectable entries
// and the sizes of the choice table come from them.
void BootMenuSetup() {
  memcpy(NoticeLine, LoaderImage + LdNoticeLine, LdBoxLineSize);
  // Cuts the copy at its last byte, so the title bar code gets a terminated string whatever the
  // image holds there.
  NoticeLine[LdBoxLineSize - 1] = 0;
  BootMenuWindowDef.BottomLine = NoticeLine;

  BootMenuWindow = Create(&BootMenuWindowDef);
  PartitionChoiceWindow = Create(&PartitionChoiceWindowDef);
  ChoiceHelpWindow = Create(&ChoiceHelpWindowDef);
  EntryNameWindow = Create(&EntryNameWindowDef);
  TimeoutWindow = Create(&TimeoutWindowDef);
  StartIdWindow = Create(&StartIdWindowDef);

  // 64 by 15 cells of two bytes, 1920 in all; a cell has the attribute in its high byte and the
  // character in its low byte.
  BootMenuTable.Cells = static_cast<uint16_t*>(Alloc(64u * 15u * 2u));
  FarFillWords(BootMenuTable.Cells, 64u * 15u, 0x6800 | 0xB1);
  for (int i = 0; i < BootMenuFieldCount; ++i) {
    TableField& f = BootMenuFields[i];
    // Value points straight into the menu line in LoaderImage, so a redraw shows edits without
    // copying text. Fields beyond the last entry are linked too and just flagged, which lets
    // Insert and Delete work by changing flags.
    f = TableField{.Type = FieldText, .Col = 5, .Row = static_cast<uint16_t>(2 + i),
                   .Width = BmlTextSize, .NormalAttr = 0x0600, .CurrentAttr = 0x1700,
                   .FixedAttr = 0x6800,
                   .Flags = static_cast<uint16_t>(i > MenuLastEntry() ? FieldNotSelectable : 0),
                   .Next = i + 1 < BootMenuFieldCount ? &BootMenuFields[i + 1] : nullptr,
                   .Prev = i > 0 ? &BootMenuFields[i - 1] : nullptr,
                   .Value = MenuLine(static_cast<unsigned>(i)), .NoValue = nullptr,
                   .YesValue = nullptr, .Handler = nullptr, .Result = static_cast<uint16_t>(i),
                   .Tag = 0};
  }
  BootMenuTable.First = BootMenuTable.Current = &BootMenuFields[0];
  BootMenuTable.Last = &BootMenuFields[BootMenuFieldCount - 1];

  // Four rows per record, a separator row after them, and one row more at the end: 3 records give
  // 16 rows, or 816 cells.
  PartitionChoiceTable.Rows = static_cast<uint16_t>(5 * SectorCount + 1);
  const uint32_t choiceCells = 51u * PartitionChoiceTable.Rows;
  PartitionChoiceTable.Cells = static_cast<uint16_t*>(Alloc(choiceCells * 2u));
  FarFillWords(PartitionChoiceTable.Cells, choiceCells, 0x6000);
  ChoiceFields = static_cast<TableField*>(Alloc(4u * SectorCount * sizeof(TableField)));
  PartitionChoiceTable.First = PartitionChoiceTable.Current = ChoiceFields;
  ChoiceTexts = static_cast<char*>(Alloc(SectorCount * 4u * ChoiceTextSize));
  // Must follow the three allocations above, as it fills the fields, their texts and the separator
  // cells.
  BuildPartitionChoices();
  TblRedraw(&PartitionChoiceTable, PartitionChoiceWindow);

  const uint32_t startIdCells = static_cast<uint32_t>(StartIdTable.Width) * StartIdTable.Rows;
  StartIdTable.Cells = static_cast<uint16_t*>(Alloc(startIdCells * 2u));
  FarFillWords(StartIdTable.Cells, startIdCells, 0x6000);
  if (!UninstallChoiceCreate()) OutOfMemory();
}

void BootMenuTeardown() {
  // Also reached half-way through BootMenuSetup, when memory runs out.
  UninstallChoiceClose();
  FarFree(StartIdTable.Cells);
  FarFree(ChoiceTexts);
  FarFree(ChoiceFields);
  FarFree(PartitionChoiceTable.Cells);
  FarFree(BootMenuTable.Cells);
  // Cleared so that a repeated teardown does not free the same blocks again.
  StartIdTable.Cells = nullptr;
  ChoiceTexts = nullptr;
  ChoiceFields = nullptr;
  PartitionChoiceTable.Cells = nullptr;
  PartitionChoiceTable.First = PartitionChoiceTable.Last = PartitionChoiceTable.Current = nullptr;
  BootMenuTable.Cells = nullptr;
  // Reverse order of creation; windows that a broken-off setup did not reach are still null and
  // are skipped.
  for (Window** w : {&StartIdWindow, &TimeoutWindow, &EntryNameWindow, &ChoiceHelpWindow,
                     &PartitionChoiceWindow, &BootMenuWindow}) {
    if (*w != nullptr) WinClose(*w);
    *w = nullptr;
  }
}

// Lays out one field per partition slot, empty ones included, so that a field's number gives back
// its record and slot. Slot 1 of record 2 is field 9 on row 11, the rows running ahead by one
// separator per record.
void BuildPartitionChoices() {
  TableField* previous = nullptr;
  for (unsigned s = 0; s < SectorCount; ++s) {
    const uint8_t disk = StoreRecord(s)[RecDisk];
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned a = 4 * s + j;
      // Taken from the EntryList rather than the store record, so the rows show the system IDs as
      // they stand there when the choices are built.
      const uint8_t id = EntryList[64 * s + PeSize * j + PeSystemId];
      char* text = ChoiceTexts + a * ChoiceTextSize;
      char row[128];  // a long name is cut at the row's 51 columns
      // The padded name makes the row at least 3 + 1 + 2 + 1 + 2 + 2 + 40 = 51 characters long,
      // enough to fill the field's width.
      snprintf(row, sizeof row, "%3u %2u %02X  %-40s", a, static_cast<unsigned>(disk),
               static_cast<unsigned>(id), SystemTypeTable[id]->Name);
      memcpy(text, row, ChoiceTextSize - 1);
      text[ChoiceTextSize - 1] = 0;
      TableField& f = ChoiceFields[a];
      f = TableField{.Type = FieldText, .Col = 0, .Row = static_cast<uint16_t>(5 * s + j),
                     .Width = 51, .NormalAttr = 0x6000, .CurrentAttr = 0x0700,
                     .FixedAttr = 0x6800,
                     .Flags = static_cast<uint16_t>(id == 0 ? FieldNotSelectable : 0),
                     .Next = nullptr, .Prev = previous, .Value = text, .NoValue = nullptr,
                     .YesValue = nullptr, .Handler = nullptr, .Result = static_cast<uint16_t>(a),
                     .Tag = 0xFFFF};
      if (previous != nullptr) previous->Next = &f;
      previous = &f;
    }
    // The separator row shows character 12h between two records and a blank after the last.
    TblPrintAt(&PartitionChoiceTable, 1, static_cast<uint16_t>(5 * s + 4), 0x6800, "%c",
               s + 1 < SectorCount ? 0x12 : ' ');
  }
  PartitionChoiceTable.Last = previous;
}

// To be called after BootMenuCommand returned 1. Until then the image holds the new menu and the
// snapshot the old one; a successful write makes the new menu the one later cancels return to.
void BootMenuInstalled(bool written) {
  if (written)
    ConfigSnapshot();
  else
    RestoreMenu();
}

// Writes the draft only on the way to returning 1; each return of 0 comes before FillMenuEntry and
// leaves it untouched.
int SelectPartitionEntry(uint8_t* draft) {
  WinClear(ChoiceHelpWindow);
  WinPrintf(ChoiceHelpWindow, " Use arrow keys to select. Press <Enter> when\n ready, <Esc> to cancel.");
  WinToFront(ChoiceHelpWindow);
  WinToFront(PartitionChoiceWindow);
  const int16_t r = TblRun(&PartitionChoiceTable, PartitionChoiceWindow);
  if (r == -1) {
    WinToBack(PartitionChoiceWindow);
    WinToBack(ChoiceHelpWindow);
    return 0;
  }
  // Undoes the numbering of BuildPartitionChoices: result 9 is record 2, slot 1. The -1 of a
  // cancel has to be handled before this division.
  const unsigned s = static_cast<unsigned>(r) / 4, j = static_cast<unsigned>(r) % 4;
  // The loader would read an extended partition's first sector, a table,
  // and start it. A partition sector that CHS cannot name is named by its
  // place in the disk's chain; one in a chain the loader does not follow
  // cannot be named.
  const MenuEntryCheck check = CheckMenuEntry(s, j);
  if (check != MenuEntryPossible) {
    MessageBox(check == MenuEntryChain
                   ? " ERROR! An extended partition holds\n partition tables, no system: it\n"
                     " cannot be booted."
                   : " ERROR! The boot menu cannot find\n this partition's table: it is not\n"
                     " in the disk's first chain.");
    WinToBack(PartitionChoiceWindow);
    WinToBack(ChoiceHelpWindow);
    return 0;
  }

  WinToBack(ChoiceHelpWindow);
  WinToFront(EntryNameWindow);
  EntryName[0] = 0;  // the name starts empty every time
  if (!FieldEdit(EntryNameWindow, 2, 0, 0x7000, &NameField, nullptr, nullptr)) {
    WinToBack(EntryNameWindow);
    WinToBack(PartitionChoiceWindow);
    return 0;
  }
  WinToBack(EntryNameWindow);
  EntryName[EntryNameSize - 1] = 0;
  FillMenuEntry(draft, s, j, EntryName);
  WinToBack(PartitionChoiceWindow);
  return 1;
}

// Withdraws the Help window while an edit shows its own windows, and returns where the table's
// cursor goes next. The field's Result is the entry number.
uint16_t EntryKey(TableField* field, int key) {
  const unsigned e = field->Result;
  WinToBack(HelpWindow);
  uint16_t result = TblStay;
  if (key == KeyEnter)
    result = ChangeEntry(e);
  else if (key == KeyIns)
    result = InsertEntry(e);
  else if (key == KeyDel)
    result = DeleteEntry(e);
  WinToFront(HelpWindow);
  return result;
}

int BootMenuCommand(BootMenuDialogue dialogue) {
  const bool whole = dialogue == BootMenuDialogue::Whole;
  // A single step changes a menu that is already installed; the whole dialogue can also create
  // one.
  if (!whole && !Installed) {
    MessageBox(" You must install qmark first.\n");
    return 0;
  }
  WinToBack(MessagesWindow);
  WinPrintAt(BootMenuWindow, 0, 0, BootMenuWindow->FrameAttr, "\xBA");
  WinPrintAt(BootMenuWindow, 1, 0, BootMenuWindow->TitleAttr, " ");
  // With the frame's left side in column 0 and 64 columns inside, Width + 1 = 65 is its right
  // side.
  WinPrintAt(BootMenuWindow, static_cast<uint16_t>(BootMenuWindow->Width + 1), 0,
             BootMenuWindow->FrameAttr, "\xBA");

  TblPrintAt(&BootMenuTable, 5, BootMenuPreviewRow, 0x0600, "%s", kPreviewCountdown);
  // The seconds shown are derived from the ticks in the image, so the preview matches the
  // installed menu; without one, TimeoutSeconds is left alone here.
  if (Installed) {
    TimeoutSeconds = static_cast<uint8_t>(SecondsFromTicks(Get16(LoaderImage + LdTimeoutTicks)));
    ShowPreviewSeconds(TimeoutSeconds);
  }
  // The flags live outside the image, so restoring a menu can leave them out of step: after a
  // cancelled insertion, a line past the last entry could still be selected.
  for (unsigned i = 0; i < LdMaxEntries; ++i) {
    if (i <= MenuLastEntry()) {
      BootMenuFields[i].Flags &= static_cast<uint16_t>(~FieldNotSelectable);
    } else {
      BootMenuFields[i].Flags |= FieldNotSelectable;
    }
  }
  // Has to come before the redraw, because the fields show the unused lines' bytes as well.
  FillUnusedLines();
  TblRedraw(&BootMenuTable, BootMenuWindow);
  WinToFront(BootMenuWindow);

  if (whole && !EntriesStep()) return Cancel();
  WinToFront(HelpWindow);
  // The test stands before each step's call, so a step not asked for does not open: with Timeout,
  // EnterBootTimeout alone runs before the confirmation.
  auto asks = [&](BootMenuDialogue step) { return whole || dialogue == step; };
  if (asks(BootMenuDialogue::DefaultEntry) && !ChooseDefaultEntry()) return Cancel();
  if (asks(BootMenuDialogue::Timeout) && !EnterBootTimeout()) return Cancel();
  if (asks(BootMenuDialogue::StartId) && !ChooseStartIdMode()) return Cancel();
  WinToBack(HelpWindow);
  if (!ConfirmBox("Save boot menu?")) return Cancel();
  // The shadow stays the menu on the disk until the caller has written the
  // new one (BootMenuInstalled): a refused or declined installation puts
  // the disk's menu back.
  WinToBack(BootMenuWindow);
  WinToFront(MessagesWindow);
  // Nothing has been written to disk yet; 1 tells the caller to do so.
  return 1;
}
