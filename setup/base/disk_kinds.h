// What each disk holds, by kind: the decision from what libblkid found and
// the disk's sector 1, as the scan made it, and the words for it. Only a
// master boot record and an empty disk are ever written.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/disk_contents.h"
#include "setup/base/report.h"

// What a disk holds, as libblkid sees the whole disk, with our own decision
// where it has none to give. Only a master boot record and an empty disk
// are ever written; every other kind is listed and left alone.
enum class DiskKind {
  MasterBootRecord,  // a dos partition table, perhaps of four unused entries
  Empty,             // nothing found and no data in the first sectors: a new disk
  NoTable,           // data libblkid does not know (or could not read)
  Gpt,               // a GUID partition table: protective or hybrid
  OtherTable,        // a partition table of another type (DiskContentType)
  Volume,            // a file system, RAID member, LVM or LUKS volume, swap area
  Ambivalent,        // the signatures of more than one kind of volume
};
// The decision from what libblkid found on the whole disk and its sector 1.
DiskKind ClassifyDisk(const DriveContents& contents, const uint8_t sector[512]);
DiskKind DiskKindOf(unsigned disk);  // as the scan found it
// The scan's decision for disk `disk`, kept for DiskKindOf and the words.
DiskKind RememberDiskKind(unsigned disk, const DriveContents& contents, const uint8_t sector[512]);
// The scan's note on a disk that is no master boot record: what it holds,
// and that it is left alone.
Note DiskKindNote(unsigned disk);
// libblkid's name of what the disk holds ("ext4", "crypto_LUKS", "gpt");
// empty for a master boot record, an empty disk and unknown data.
const std::string& DiskContentType(unsigned disk);
// What a disk SETUP leaves alone holds, for a sentence: "an ext4 file
// system", "a LUKS2 volume", "data but no partition table".
std::string DiskHolds(unsigned disk);
// Whether SETUP may change the disk's partition sectors (the list edits them,
// a save writes them).
bool DiskWritable(unsigned disk);
// None when the boot manager may be installed on the first disk, else the
// refusal: the box's text and the command line's (nothing has been written).
std::optional<Note> FirstDiskInstallRefusal();
