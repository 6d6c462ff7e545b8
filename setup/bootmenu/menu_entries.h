// How a boot menu entry names its partition: the partition sector that
// holds the partition's entry, as the loader reaches it at boot time, and
// the slot in that sector. Draws nothing.
#pragma once
#include <cstdint>
#include <string>

// Fills bytes +0 to +4 of a BootMenuEntry for slot `slot` of store record
// `record`: the record's drive and CHS where it was read by CHS, else its
// position in the disk's extended chain (sector byte BmeChainMark). The
// loader reads the CHS without the BIOS's extensions; with them it follows
// the chain from the master boot record by sector number to the sector
// whose link stores that CHS, or to that position. False, with nothing
// filled, when the loader cannot find that sector (off the disk's first
// chain).
bool NameEntryPartition(uint8_t* entry, unsigned record, unsigned slot);
// Whether the loader needs the BIOS's INT 13h extensions for the entry:
// its partition sector lies in a chain beyond CHS, or no geometry lets the
// CHS of its partition sector and of the partition's start name them (a
// start beyond cylinder 1023, stored as 1023/254/63).
bool EntryNeedsExtensions(const uint8_t* entry);
// For the entries 0 to `lastEntry` of a loader image: one line for the
// Messages window naming those that need the extensions, empty when none.
std::string ExtensionsNote(const uint8_t* loaderImage);
