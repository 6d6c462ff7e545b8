// The bytes of the boot menu: the loader configuration inside SETUP's
// LoaderImage (its entries, default, timeout and start-id mode) and the
// copy a cancelled dialogue goes back to. Draws nothing: the dialogue
// (boot_menu.h) and the command line build the same bytes through it.
#pragma once
#include <cstdint>

extern uint16_t Installed;      // a boot manager was found intact or installed in this run
extern uint8_t TimeoutSeconds;  // the timeout as the user types it; 10 at start

// Entry i of the menu, its display line, and the index of the last entry
// in use.
uint8_t* MenuEntry(unsigned i);
uint8_t* MenuLine(unsigned i);
uint8_t MenuLastEntry();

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
// The line of slot i, above LastEntry: the loader never shows it; SETUP
// shows shade.
void FillUnusedLine(unsigned i);
// Shades the line of every slot above LastEntry (a boot menu command starts so).
void FillUnusedLines();
// Entry r becomes the default: its line alone carries the marker.
void MarkDefaultEntry(unsigned r);
// Writes the digit of every entry in use.
void RenumberEntries();
// The timeout in seconds (0-99) and in the loader's ticks.
void SetBootTimeout(uint8_t seconds);

struct BootMenuChoice {
  unsigned record, slot;  // the partition: store record and slot
  const char* name;       // 1 to 50 characters of code page 437
};
// The whole boot menu at once, with the bytes the dialogue gives when the
// user adds these entries in order and answers the three settings; also
// what a cancelled dialogue goes back to. 1 <= count <= 10, defaultEntry <
// count, seconds <= 99.
void SetBootMenu(const BootMenuChoice* entries, unsigned count, unsigned defaultEntry,
                 unsigned seconds, bool modifyStartId);

// The menu as last saved or loaded, and back to it. Without an installed
// boot manager, back means a new menu with nothing chosen yet.
void ConfigSnapshot();
void ConfigRestore();
