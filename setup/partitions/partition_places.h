// Where the partitions of the store lie on their disks, and the numbers
// Linux gives them: what a listing for people and scripts shows beside
// SETUP's own entry numbers. Computed from the store as the scan read it.
#pragma once
#include <cstdint>

// The sector number (0 = the disk's first sector) of store record `record`.
uint64_t RecordSectorNumber(unsigned record);
// The first sector of the partition in `slot` of record `record`, counted
// from the start of its disk: a master boot record's entries are absolute,
// an extended sector's further extended entry counts from the start of the
// outermost extended partition, every other entry from that sector itself.
uint64_t EntryStartSector(unsigned record, unsigned slot);
// Whether the entry leads to a further partition sector.
bool IsChainEntry(const uint8_t* entry);
// The Linux partition number of the entry: 1-4 for the slots of a master
// boot record, 5 on for the logical drives in chain order; 0 for an unused
// entry and for the links of a chain.
unsigned LinuxPartitionNumber(unsigned record, unsigned slot);
// The store record and slot of partition `number` on disk index `disk`;
// false when there is none.
bool FindLinuxPartition(unsigned disk, unsigned number, unsigned* record, unsigned* slot);
// The store record whose location equals a boot menu entry's (drive, head,
// sector byte, cylinder byte); -1 when no record of the scan is there.
int RecordAtLocation(uint8_t drive, uint8_t head, uint8_t sectorByte, uint8_t cylinderByte);
