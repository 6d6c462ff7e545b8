// How a boot menu entry names its partition: the partition sector that
// holds the partition's entry, as the loader reaches it at boot time, and
// the slot in that sector. Draws nothing.
#pragma once
#include <cstdint>
#include <string>

// Fills bytes +0 to +4 of a BootMenuEntry for slot `slot` of store record
// `record`: the record's drive and CHS where it was read by CHS, else its
// position in the disk's extended chain (sector byte BmeChainMark), which
// the loader follows from the master boot record by sector number. False,
// with nothing filled, when the loader cannot find that sector (a chain it
// does not follow).
bool NameEntryPartition(uint8_t* entry, unsigned record, unsigned slot);
// Whether the loader needs the BIOS's INT 13h extensions for the entry:
// its partition sector lies in a chain beyond CHS, or the partition starts
// on cylinder 1023, where partitioning tools put every start CHS cannot
// name.
bool EntryNeedsExtensions(const uint8_t* entry);
// For the entries 0 to `lastEntry` of a loader image: one line for the
// Messages window naming those that need the extensions, empty when none.
std::string ExtensionsNote(const uint8_t* loaderImage);
