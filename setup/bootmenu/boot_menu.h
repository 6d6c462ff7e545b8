// The boot menu editor and its steps: the dialogue over the menu's bytes
// (menu_config.h).
#pragma once
#include <cstdint>

#include "boot/layout.h"
#include "setup/bootmenu/menu_config.h"
#include "ui/table.h"

struct Window;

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

extern uint16_t BootMenuChanged;     // an entry was created, changed, inserted or deleted
extern uint8_t EntryDraft[BmeSize];  // the entry SelectPartitionEntry fills
extern char EntryName[EntryNameSize];

// 1 when the user chose a partition and typed a name (draft filled), 0 when
// cancelled.
int SelectPartitionEntry(uint8_t* draft);
// Key handler of the boot menu fields during the boot menu step.
uint16_t EntryKey(TableField* field, int key);
void BuildPartitionChoices();
