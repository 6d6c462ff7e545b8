// What a drive holds as a whole, in the words of util-linux's libblkid (the
// library blkid, wipefs and udev use): a partition table and its type, or a
// file system, RAID member, LVM volume, LUKS container or swap area that
// starts at the drive's first byte. A PC's BIOS knows nothing of this; the
// stand-in answers it from the drive's image or block device.
#pragma once
#include <cstdint>
#include <string>

struct DriveContents {
  enum Result {
    Found,       // a table, something else, or both
    Nothing,     // libblkid knows nothing on the drive
    Ambivalent,  // more than one kind of volume starts there
    Unknown,     // the drive could not be examined
  } result = Unknown;
  std::string tableType;  // PTTYPE: "dos", "gpt", "atari" ...; empty for none
  std::string type;       // TYPE: "ext4", "crypto_LUKS", "swap", "LVM2_member" ...
  std::string usage;      // USAGE of TYPE: "filesystem", "raid", "crypto", "other"
  std::string version;    // VERSION of TYPE where it has one ("2" for LUKS2)
  // Bit n set: sector n (counted from 0) of the first 64 holds a byte other
  // than zero. Sectors beyond the end of a small drive count as zeros.
  uint64_t usedSectors = 0;
  uint64_t totalSectors = 0;
};

// Examines drive 80h + index. Never writes.
DriveContents ExamineDrive(unsigned index);
