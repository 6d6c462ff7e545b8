/*
 * Builds the table that turns a partition's system ID byte into a name and a bootable mark. The
 * SystemType constants hold the texts, NamedTypes ties IDs to them, and MakeIndex spreads those
 * pairs over all 256 values at compile time. SystemTypeTable then exposes the result as plain
 * pointers, so the partition list can index it with any byte and follow the pointer without a
 * check.
 */
#include "setup/partitions/system_types.h"

namespace {

// The list marks an entry as unused by testing the ID for 0, not by this name; the 0 here only
// makes its boot column read "no".
constexpr SystemType Unused{0, "unused"};
constexpr SystemType DosFat12{1, "DOS FAT12 filesystem"};
constexpr SystemType XenixRoot{1, "XENIX / filesystem"};
constexpr SystemType XenixUsr{0, "XENIX /usr filesystem"};
constexpr SystemType DosFat16{1, "DOS FAT16 filesystem"};
// The mark and the name are for display only. Whether an ID leads to further partition sectors is
// decided by IsExtendedId, so a new extended type has to be known there too.
constexpr SystemType Extended{0, "Extended partition"};
constexpr SystemType DosBig{1, "DOS FAT16 'big' (> 32MB) fs or NTFS"};
constexpr SystemType Hpfs{1, "NTFS, exFAT, HPFS or QNX"};
// Where a system keeps its boot partition apart from its data, each has its own constant, so that
// only the startable one shows "yes".
constexpr SystemType AixFs{0, "AIX (filesystem)"};
constexpr SystemType AixBoot{1, "AIX (boot partition) or Coherent"};
constexpr SystemType Os2BootManager{1, "OS/2 Boot Manager or OPUS"};
constexpr SystemType Opus{1, "OPUS"};
constexpr SystemType Venix{1, "VENIX 286"};
// Shared by IDs 50h and 51h; several IDs may point at one constant.
constexpr SystemType Dm{1, "DM"};
constexpr SystemType Cpm{1, "CP/M or Microport SysV/AT"};
constexpr SystemType Gb{1, "GB"};
constexpr SystemType Speed{1, "Speed"};
// At 38 characters this is the longest name. The list pads names to 41 columns and ShowTypeName
// blanks up to 40, so a name over 40 would leave remains on the screen and one over 41 would push
// the size column to the right.
constexpr SystemType SysV{1, "UNIX SysV/386, GNU HURD or MtXinu Mach"};
constexpr SystemType Netware2{1, "Novell Netware 2.xx"};
constexpr SystemType Netware3{1, "Novell Netware 3.xx"};
constexpr SystemType Pcix{1, "PCIX"};
constexpr SystemType MinixOld{1, "Minix 1.1-1.4a"};
constexpr SystemType MinixNew{1, "Linux (minix fs) or Minix 1.4b-1.5.10"};
// Swap space holds no system to start, so it is marked 0, unlike the Linux filesystem type that
// follows.
constexpr SystemType LinuxSwap{0, "Linux (swap)"};
constexpr SystemType LinuxNative{1, "Linux (extfs or ext2fs)"};
constexpr SystemType AmoebaFs{1, "Amoeba (filesystem)"};
constexpr SystemType AmoebaBbt{0, "Amoeba (bad block table)"};
constexpr SystemType Bsd386{1, "386BSD, NetBSD or FreeBSD"};
constexpr SystemType NeXTStep{1, "NeXTStep 486"};
constexpr SystemType BsdiFs{1, "BSDI BSD/386 (filesystem)"};
constexpr SystemType BsdiSwap{0, "BSDI BSD/386 (swap)"};
constexpr SystemType Syrinx{1, "Syrinx"};
constexpr SystemType Ctos{1, "Concurrent CPM, C.DOS or CTOS"};
constexpr SystemType DosAccess{1, "DOS access"};
constexpr SystemType DosReadOnly{1, "DOS r/o"};
constexpr SystemType DosSecondary{1, "DOS 3.3+ Secondary"};
constexpr SystemType Bbt{0, "BBT (Bad Block Table)"};
constexpr SystemType Fat32{1, "FAT32"};
constexpr SystemType Fat32Lba{1, "FAT32 (LBA)"};
constexpr SystemType Fat16Lba{1, "FAT16 (LBA)"};
// Has the same mark as the plain extended type but its own name, so the list shows which of the
// two IDs an entry carries.
constexpr SystemType ExtendedLba{0, "Extended (LBA)"};
constexpr SystemType HiddenFat12{1, "Hidden FAT12"};
constexpr SystemType HiddenFat16Small{1, "Hidden FAT16 (< 32MB)"};
constexpr SystemType HiddenFat16{1, "Hidden FAT16"};
constexpr SystemType HiddenFat32{1, "Hidden FAT32"};
constexpr SystemType HiddenFat32Lba{1, "Hidden FAT32 (LBA)"};
constexpr SystemType HiddenFat16Lba{1, "Hidden FAT16 (LBA)"};
constexpr SystemType VendorRecovery{1, "Vendor recovery partition"};
constexpr SystemType WindowsRecovery{1, "Windows recovery partition"};
constexpr SystemType WindowsDynamic{0, "Windows dynamic disk"};
constexpr SystemType Qnx1{1, "QNX4.x"};
constexpr SystemType Qnx2{1, "QNX4.x 2nd part"};
constexpr SystemType Qnx3{1, "QNX4.x 3rd part"};
constexpr SystemType LinuxExtended{0, "Linux extended"};
constexpr SystemType NtfsSetFat{1, "NTFS volume set (FAT16)"};
constexpr SystemType NtfsSet{1, "NTFS volume set (NTFS)"};
constexpr SystemType LinuxLvm{0, "Linux LVM"};
constexpr SystemType BsdOs{1, "BSD/OS"};
constexpr SystemType OpenBsd{1, "OpenBSD"};
constexpr SystemType MacUfs{1, "Mac OS X UFS"};
constexpr SystemType NetBsd{1, "NetBSD"};
constexpr SystemType MacBoot{1, "Mac OS X boot"};
constexpr SystemType Hfs{1, "HFS/HFS+"};
constexpr SystemType SolarisBoot{1, "Solaris boot"};
constexpr SystemType Solaris{1, "Solaris"};
constexpr SystemType NonFsData{0, "Non-FS data"};
constexpr SystemType DellUtility{1, "Dell utility"};
// Marked 0, so the entry that covers a GPT disk reads "no" in the boot column.
constexpr SystemType GptProtective{0, "GPT protective"};
constexpr SystemType EfiSystem{1, "EFI system partition"};
constexpr SystemType Vmfs{0, "VMware VMFS"};
constexpr SystemType VmwareSwap{0, "VMware swap"};
constexpr SystemType LinuxRaid{0, "Linux RAID autodetect"};
// Stands in for every ID without a row below. It is marked 1, so a partition of an unlisted system
// still shows "yes".
constexpr SystemType Unknown{1, "unknown"};

// One ID and the type it shows; the pointer refers to a constant with static storage, so it stays
// valid for the whole run.
struct Named {
  uint8_t id;
  const SystemType* type;
};

// The order of the rows does not matter, because each is placed by its ID. If an ID appeared
// twice, the later row would win without any message.
constexpr Named NamedTypes[] = {
    {0x00, &Unused},      {0x01, &DosFat12},     {0x02, &XenixRoot},   {0x03, &XenixUsr},
    {0x04, &DosFat16},    {0x05, &Extended},     {0x06, &DosBig},      {0x07, &Hpfs},
    {0x08, &AixFs},       {0x09, &AixBoot},      {0x0A, &Os2BootManager},
    {0x10, &Opus},        {0x40, &Venix},        {0x50, &Dm},          {0x51, &Dm},
    {0x52, &Cpm},         {0x56, &Gb},           {0x61, &Speed},       {0xE4, &Speed},
    {0xF1, &Speed},       {0xF4, &Speed},        {0x63, &SysV},        {0x64, &Netware2},
    {0x65, &Netware3},    {0x75, &Pcix},         {0x80, &MinixOld},    {0x81, &MinixNew},
    {0x82, &LinuxSwap},   {0x83, &LinuxNative},  {0x93, &AmoebaFs},    {0x94, &AmoebaBbt},
    {0xA5, &Bsd386},      {0xA7, &NeXTStep},     {0xB7, &BsdiFs},      {0xB8, &BsdiSwap},
    {0xC7, &Syrinx},      {0xDB, &Ctos},         {0xEB, &Ctos},        {0xE1, &DosAccess},
    {0xE3, &DosReadOnly}, {0xF2, &DosSecondary}, {0xFF, &Bbt},
    {0x0B, &Fat32},       {0x0C, &Fat32Lba},     {0x0E, &Fat16Lba},    {0x0F, &ExtendedLba},
    {0x11, &HiddenFat12}, {0x14, &HiddenFat16Small}, {0x16, &HiddenFat16},
    {0x1B, &HiddenFat32}, {0x1C, &HiddenFat32Lba}, {0x1E, &HiddenFat16Lba},
    {0x12, &VendorRecovery}, {0x27, &WindowsRecovery}, {0x42, &WindowsDynamic},
    {0x4D, &Qnx1},        {0x4E, &Qnx2},         {0x4F, &Qnx3},        {0x85, &LinuxExtended},
    {0x86, &NtfsSetFat},  {0x87, &NtfsSet},      {0x8E, &LinuxLvm},    {0x9F, &BsdOs},
    {0xA6, &OpenBsd},     {0xA8, &MacUfs},       {0xA9, &NetBsd},      {0xAB, &MacBoot},
    {0xAF, &Hfs},         {0xBE, &SolarisBoot},  {0xBF, &Solaris},     {0xDA, &NonFsData},
    {0xDE, &DellUtility}, {0xEE, &GptProtective}, {0xEF, &EfiSystem},  {0xFB, &Vmfs},
    {0xFC, &VmwareSwap},  {0xFD, &LinuxRaid},
};

// Wraps the array because a function cannot return a bare one.
struct TypeIndex {
  const SystemType* entries[256];
};

constexpr TypeIndex MakeIndex() {
  // The braces set all pointers to null first; before C++20 a constexpr function may not leave a
  // variable uninitialised.
  TypeIndex index{};
  // Filling comes before naming: 84h has no row and keeps "unknown", while 83h is then overwritten
  // with the Linux type. The other way round, every name would be lost.
  for (auto& e : index.entries) e = &Unknown;
  for (const Named& n : NamedTypes) index.entries[n.id] = n.type;
  return index;
}

// Being constexpr, it can initialise the public table without any code at start-up, so even static
// initialisers elsewhere find that table complete.
constexpr TypeIndex Index = MakeIndex();
// Counts rows, not distinct IDs, so it does not notice a duplicate. Adding or removing a row means
// changing the 77, and with it the 179 in the remark.
static_assert(sizeof(NamedTypes) / sizeof(NamedTypes[0]) == 77);  // 256 - 179 unnamed IDs

}  // namespace

// Built at compile time so that the lookup is total and needs no start-up step.
extern const SystemType* const SystemTypeTable[256];
// Each QM_ROW yields eight pointers from its base on, so 32 rows fill the 256 places and 83h is
// the fourth pointer of QM_ROW(0x80). A row left out would still compile, but it would shift the
// IDs after it and leave null pointers at the end, which the callers would follow.
const SystemType* const SystemTypeTable[256] = {
#define QM_ROW(b) Index.entries[b + 0], Index.entries[b + 1], Index.entries[b + 2], \
    Index.entries[b + 3], Index.entries[b + 4], Index.entries[b + 5], Index.entries[b + 6], \
    Index.entries[b + 7]
    QM_ROW(0x00), QM_ROW(0x08), QM_ROW(0x10), QM_ROW(0x18), QM_ROW(0x20), QM_ROW(0x28),
    QM_ROW(0x30), QM_ROW(0x38), QM_ROW(0x40), QM_ROW(0x48), QM_ROW(0x50), QM_ROW(0x58),
    QM_ROW(0x60), QM_ROW(0x68), QM_ROW(0x70), QM_ROW(0x78), QM_ROW(0x80), QM_ROW(0x88),
    QM_ROW(0x90), QM_ROW(0x98), QM_ROW(0xA0), QM_ROW(0xA8), QM_ROW(0xB0), QM_ROW(0xB8),
    QM_ROW(0xC0), QM_ROW(0xC8), QM_ROW(0xD0), QM_ROW(0xD8), QM_ROW(0xE0), QM_ROW(0xE8),
    QM_ROW(0xF0), QM_ROW(0xF8),
#undef QM_ROW
};
