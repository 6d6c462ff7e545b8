#include "setup/partitions/system_types.h"

namespace {

constexpr SystemType Unused{0, "unused"};
constexpr SystemType DosFat12{1, "DOS FAT12 filesystem"};
constexpr SystemType XenixRoot{1, "XENIX / filesystem"};
constexpr SystemType XenixUsr{0, "XENIX /usr filesystem"};
constexpr SystemType DosFat16{1, "DOS FAT16 filesystem"};
constexpr SystemType Extended{0, "Extended partition"};
constexpr SystemType DosBig{1, "DOS FAT16 'big' (> 32MB) fs or NTFS"};
constexpr SystemType Hpfs{1, "OS/2 HPFS, QNX or Advanced UNIX"};
constexpr SystemType AixFs{0, "AIX (filesystem)"};
constexpr SystemType AixBoot{1, "AIX (boot partition) or Coherent"};
constexpr SystemType Os2BootManager{1, "OS/2 Boot Manager or OPUS"};
constexpr SystemType Opus{1, "OPUS"};
constexpr SystemType Venix{1, "VENIX 286"};
constexpr SystemType Dm{1, "DM"};
constexpr SystemType Cpm{1, "CP/M or Microport SysV/AT"};
constexpr SystemType Gb{1, "GB"};
constexpr SystemType Speed{1, "Speed"};
constexpr SystemType SysV{1, "UNIX SysV/386, GNU HURD or MtXinu Mach"};
constexpr SystemType Netware2{1, "Novell Netware 2.xx"};
constexpr SystemType Netware3{1, "Novell Netware 3.xx"};
constexpr SystemType Pcix{1, "PCIX"};
constexpr SystemType MinixOld{1, "Minix 1.1-1.4a"};
constexpr SystemType MinixNew{1, "Linux (minix fs) or Minix 1.4b-1.5.10"};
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
constexpr SystemType Unknown{1, "unknown"};

struct Named {
  uint8_t id;
  const SystemType* type;
};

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
};

struct TypeIndex {
  const SystemType* entries[256];
};

constexpr TypeIndex MakeIndex() {
  TypeIndex index{};
  for (auto& e : index.entries) e = &Unknown;
  for (const Named& n : NamedTypes) index.entries[n.id] = n.type;
  return index;
}

constexpr TypeIndex Index = MakeIndex();
static_assert(sizeof(NamedTypes) / sizeof(NamedTypes[0]) == 42);  // 256 - 214 unnamed IDs

}  // namespace

// Built at compile time so that the lookup is total and needs no start-up step.
extern const SystemType* const SystemTypeTable[256];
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
