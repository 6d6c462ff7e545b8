// The names and boot column of all 256 system IDs.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "setup/partitions/system_types.h"

namespace {

// Pins the whole system ID table to a second, hand-kept list. The test walks IDs 0 to 255, looks
// each one up in the list and compares the table's name and boot column with what it finds there.
// An ID missing from the list must read "unknown" and bootable, so a name added to the table alone
// fails here. The count of such IDs is checked at the end, which ties the size of the list to the
// table.
struct Named {
  const char* name;
  int bootable;
};

TEST(SystemTypes, EveryIdHasItsNameAndBootColumn) {
  // The order of rows is free, since the map sorts by ID. A repeated ID is dropped silently and
  // the first row wins; the count of unknown IDs then reveals the lost row.
  const std::map<int, Named> named = {
      {0x00, {"unused", 0}},
      {0x01, {"DOS FAT12 filesystem", 1}},
      {0x02, {"XENIX / filesystem", 1}},
      {0x03, {"XENIX /usr filesystem", 0}},
      {0x04, {"DOS FAT16 filesystem", 1}},
      {0x05, {"Extended partition", 0}},
      {0x06, {"DOS FAT16 'big' (> 32MB) fs or NTFS", 1}},
      {0x07, {"NTFS, exFAT, HPFS or QNX", 1}},
      {0x08, {"AIX (filesystem)", 0}},
      {0x09, {"AIX (boot partition) or Coherent", 1}},
      {0x0A, {"OS/2 Boot Manager or OPUS", 1}},
      {0x10, {"OPUS", 1}},
      {0x40, {"VENIX 286", 1}},
      {0x50, {"DM", 1}},
      {0x51, {"DM", 1}},
      {0x52, {"CP/M or Microport SysV/AT", 1}},
      {0x56, {"GB", 1}},
      {0x61, {"Speed", 1}},
      {0xE4, {"Speed", 1}},
      {0xF1, {"Speed", 1}},
      {0xF4, {"Speed", 1}},
      {0x63, {"UNIX SysV/386, GNU HURD or MtXinu Mach", 1}},
      {0x64, {"Novell Netware 2.xx", 1}},
      {0x65, {"Novell Netware 3.xx", 1}},
      {0x75, {"PCIX", 1}},
      {0x80, {"Minix 1.1-1.4a", 1}},
      {0x81, {"Linux (minix fs) or Minix 1.4b-1.5.10", 1}},
      {0x82, {"Linux (swap)", 0}},
      {0x83, {"Linux (extfs or ext2fs)", 1}},
      {0x93, {"Amoeba (filesystem)", 1}},
      {0x94, {"Amoeba (bad block table)", 0}},
      {0xA5, {"386BSD, NetBSD or FreeBSD", 1}},
      {0xA7, {"NeXTStep 486", 1}},
      {0xB7, {"BSDI BSD/386 (filesystem)", 1}},
      {0xB8, {"BSDI BSD/386 (swap)", 0}},
      {0xC7, {"Syrinx", 1}},
      {0xDB, {"Concurrent CPM, C.DOS or CTOS", 1}},
      {0xEB, {"Concurrent CPM, C.DOS or CTOS", 1}},
      {0xE1, {"DOS access", 1}},
      {0xE3, {"DOS r/o", 1}},
      {0xF2, {"DOS 3.3+ Secondary", 1}},
      {0xFF, {"BBT (Bad Block Table)", 0}},
      {0x0B, {"FAT32", 1}},
      {0x0C, {"FAT32 (LBA)", 1}},
      {0x0E, {"FAT16 (LBA)", 1}},
      {0x0F, {"Extended (LBA)", 0}},
      {0x11, {"Hidden FAT12", 1}},
      {0x14, {"Hidden FAT16 (< 32MB)", 1}},
      {0x16, {"Hidden FAT16", 1}},
      {0x1B, {"Hidden FAT32", 1}},
      {0x1C, {"Hidden FAT32 (LBA)", 1}},
      {0x1E, {"Hidden FAT16 (LBA)", 1}},
      {0x12, {"Vendor recovery partition", 1}},
      {0x27, {"Windows recovery partition", 1}},
      {0x42, {"Windows dynamic disk", 0}},
      {0x4D, {"QNX4.x", 1}},
      {0x4E, {"QNX4.x 2nd part", 1}},
      {0x4F, {"QNX4.x 3rd part", 1}},
      {0x85, {"Linux extended", 0}},
      {0x86, {"NTFS volume set (FAT16)", 1}},
      {0x87, {"NTFS volume set (NTFS)", 1}},
      {0x8E, {"Linux LVM", 0}},
      {0x9F, {"BSD/OS", 1}},
      {0xA6, {"OpenBSD", 1}},
      {0xA8, {"Mac OS X UFS", 1}},
      {0xA9, {"NetBSD", 1}},
      {0xAB, {"Mac OS X boot", 1}},
      {0xAF, {"HFS/HFS+", 1}},
      {0xBE, {"Solaris boot", 1}},
      {0xBF, {"Solaris", 1}},
      {0xDA, {"Non-FS data", 0}},
      {0xDE, {"Dell utility", 1}},
      {0xEE, {"GPT protective", 0}},
      {0xEF, {"EFI system partition", 1}},
      {0xFB, {"VMware VMFS", 0}},
      {0xFC, {"VMware swap", 0}},
      {0xFD, {"Linux RAID autodetect", 0}},
  };
  int unknown = 0;
  for (int id = 0; id < 256; ++id) {
    // The trace prints the ID in decimal: a failure at 0xA5 reads "ID 165".
    SCOPED_TRACE("ID " + std::to_string(id));
    const SystemType* t = SystemTypeTable[id];
    // Stops the test at an empty slot, because the lines below dereference the pointer.
    ASSERT_NE(t, nullptr);
    auto it = named.find(id);
    Named want = it != named.end() ? it->second : Named{"unknown", 1};
    unknown += it == named.end();
    // Wrapping the name in std::string compares characters; two char pointers would compare
    // addresses.
    EXPECT_EQ(std::string(t->Name), want.name);
    EXPECT_EQ(t->Bootable, want.bootable);
    // Exactly 40 characters still pass. The longest name in the list, that of 0x63, has 38.
    EXPECT_LE(std::string(t->Name).size(), 40u) << "the entry window has 40 columns for a name";
  }
  // 256 IDs less the 77 listed above leave 179. Naming one more ID takes a new row above and
  // lowers this number by one.
  EXPECT_EQ(unknown, 179);
  // Every extended type is shown as not bootable.
  for (int id : {0x05, 0x0F, 0x85}) EXPECT_EQ(SystemTypeTable[id]->Bootable, 0) << id;
}

}  // namespace
