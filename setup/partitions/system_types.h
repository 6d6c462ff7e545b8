// Names of the partition system IDs, and whether an operating system can be
// started from such a partition.
#pragma once
#include <cstdint>

struct SystemType {
  uint8_t Bootable;  // 1: shown as "yes" in the boot column
  const char* Name;
};

// Indexed by system ID; total over all 256 IDs (unnamed IDs share "unknown").
extern const SystemType* const SystemTypeTable[256];
