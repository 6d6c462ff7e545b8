// The boot menu editor and its steps.
#pragma once
#include <cstdint>

#include "ui/table.h"

struct Window;

extern uint16_t Installed;  // a boot manager was found intact or installed in this run

void BootMenuSetup();
void BootMenuTeardown();
// What a boot menu command goes through before "Save boot menu?": the
// whole dialogue (the entries, then the default, the timeout and the
// start-id mode) or one of the three settings alone.
enum class BootMenuDialogue { Whole, DefaultEntry, Timeout, StartId };
// 1 when the user answered "Save boot menu?" with yes: the working copy then
// holds the new menu and the shadow still the one on the disk, until the
// caller reports with BootMenuInstalled whether it wrote the new one.
int BootMenuCommand(BootMenuDialogue dialogue);
// After a saved dialogue: `written`, the new menu is on the disk and becomes
// the one a later cancel goes back to; otherwise (the installation refused
// or declined) the editor goes back to the menu on the disk.
void BootMenuInstalled(bool written);
void ConfigSnapshot();
void ConfigRestore();

// ---- the editor's pieces, shared with the setting steps and the tests -----

constexpr int BootMenuFieldCount = 10;
constexpr unsigned EntryNameSize = 51;       // 50 characters and the NUL
constexpr unsigned ChoiceTextSize = 52;      // one row of the partition choice
constexpr uint16_t BootMenuPreviewRow = 13;  // countdown line of the preview

extern Window* BootMenuWindow;
extern Window* PartitionChoiceWindow;
extern Window* ChoiceHelpWindow;
extern Window* EntryNameWindow;
extern Window* TimeoutWindow;
extern Window* StartIdWindow;

extern TableView BootMenuTable;
extern TableField BootMenuFields[BootMenuFieldCount];
extern TableView PartitionChoiceTable;
extern TableField* ChoiceFields;  // 4 x SectorCount, store and slot order
extern char* ChoiceTexts;         // SectorCount x 4 rows of ChoiceTextSize bytes

extern uint16_t BootMenuChanged;   // an entry was created, changed, inserted or deleted
extern uint8_t EntryDraft[60];     // the entry SelectPartitionEntry fills
extern char EntryName[EntryNameSize];

// 1 when the user chose a partition and typed a name (draft filled), 0 when
// cancelled.
int SelectPartitionEntry(uint8_t* draft);
// Key handler of the boot menu fields during the boot menu step.
uint16_t EntryKey(TableField* field, int key);
// ---- the boot menu's bytes, for the dialogue and for callers without a screen

// What may be a boot menu entry, for the partition choice and for callers
// without a screen alike: a used entry of the partition table that is no
// extended partition or link of an extended chain (those lead to partition
// sectors, which hold no system to start), in a partition sector the loader
// can find.
enum MenuEntryCheck {
  MenuEntryPossible,
  MenuEntryUnused,       // the slot is empty
  MenuEntryChain,        // an extended partition, or a link of the chain
  MenuEntryUnreachable,  // a partition sector the loader does not find (NameEntryPartition)
};
MenuEntryCheck CheckMenuEntry(unsigned record, unsigned slot);
// Fills a BootMenuEntry for the partition in `slot` of store record `record`
// with its display line: what the partition choice and the name field make.
// False, with nothing filled, for a partition sector the loader cannot find
// (NameEntryPartition).
bool FillMenuEntry(uint8_t* entry, unsigned record, unsigned slot, const char* name);
// Shades the line of every slot above LastEntry (a boot menu command starts so).
void FillUnusedLines();
// Entry r becomes the default: its line alone carries the marker.
void MarkDefaultEntry(unsigned r);
struct BootMenuChoice {
  unsigned record, slot;  // the partition: store record and slot
  const char* name;       // 1 to 50 characters of code page 437
};
// The whole boot menu at once, with the bytes the dialogue gives when the
// user adds these entries in order and answers the three settings; also
// what a cancelled dialogue goes back to. 1 <= count <= 10, defaultEntry <
// count, seconds <= 99. Draws nothing.
void SetBootMenu(const BootMenuChoice* entries, unsigned count, unsigned defaultEntry,
                 unsigned seconds, bool modifyStartId);
// Writes the digit of every entry in use.
void RenumberEntries();
void BuildPartitionChoices();
