#include "setup/base/disk_kinds.h"

#include <cstring>

#include "boot/layout.h"
#include "setup/base/store.h"

namespace {

DiskKind diskKinds[MaxDisks];
std::string diskTypes[MaxDisks];     // libblkid's TYPE or PTTYPE
std::string diskUsages[MaxDisks];    // and the USAGE and VERSION of a TYPE
std::string diskVersions[MaxDisks];

// Sector 1 read as a dos partition table: at least one entry in use, every
// one inside the disk and none from sector 0 (the one partition that
// mkfs.fat --mbr writes into a file system's own boot sector, over the
// whole disk, boot sector included, which no real table has). `flags`
// says whether every boot flag is 00h or 80h.
bool HoldsEntries(const uint8_t s[512], uint64_t totalSectors, bool* flags) {
  if (!HasBootSignature(s)) return false;
  bool used = false;
  *flags = true;
  for (unsigned slot = 0; slot < 4; ++slot) {
    const uint8_t* e = s + BsPartitionTable + slot * PeSize;
    *flags = *flags && (e[PeBootFlag] == 0 || e[PeBootFlag] == PeActive);
    if (e[PeSystemId] == 0) continue;
    const uint64_t start = Get32(e + PeFirstSector), count = Get32(e + PeSectorCount);
    if (start == 0 || count == 0 || start + count > totalSectors) return false;
    used = true;
  }
  return used;
}

// A protective entry (EEh) makes the table a GUID partition table's, also
// where libblkid finds no header behind it (damaged, or of another sector
// size): the table's owner is a GPT tool, not SETUP.
bool HasProtectiveEntry(const uint8_t s[512]) {
  if (!HasBootSignature(s)) return false;
  for (unsigned slot = 0; slot < 4; ++slot)
    if (s[BsPartitionTable + slot * PeSize + PeSystemId] == GptProtectiveId) return true;
  return false;
}

// File systems whose own boot sector is sector 1: sfdisk and fdisk keep its
// first 440 bytes when they make a new table there, so their jump and
// parameter block stand in front of a real table, which the kernel and
// sfdisk read. libblkid then names the file system alone (its dos prober
// gives way to a FAT or NTFS boot sector, as a floppy's ends in 55 AA too).
bool BootSectorFileSystem(const std::string& type) {
  return type == "vfat" || type == "ntfs" || type == "exfat";
}

// "an ext4", "a btrfs": the article for a name read as a word.
std::string WithArticle(const std::string& name) {
  const bool vowel = !name.empty() && std::strchr("aeiouAEIOU", name[0]) != nullptr;
  return (vowel ? "an " : "a ") + name;
}

}  // namespace

DiskKind ClassifyDisk(const DriveContents& c, const uint8_t s[512]) {
  // Sectors 2 to 5 are the loader's: the installation itself asks before
  // it writes over data there, and a former installation leaves its loader.
  constexpr uint64_t LoaderSectors = 0x1E;
  bool flags = true;
  const bool entries = HoldsEntries(s, c.totalSectors, &flags);
  switch (c.result) {
    case DriveContents::Ambivalent: return DiskKind::Ambivalent;
    case DriveContents::Unknown: return DiskKind::NoTable;
    case DriveContents::Found:
    case DriveContents::Nothing: break;
  }
  // "PMBR": a protective MBR whose GUID partition table libblkid cannot read.
  if (c.tableType == "gpt" || c.tableType == "PMBR") return DiskKind::Gpt;
  if (!c.tableType.empty() && c.tableType != "dos") return DiskKind::OtherTable;
  if (c.type.empty() && HasProtectiveEntry(s)) return DiskKind::Gpt;
  // A RAID member whose metadata lies at its end (md's 0.90 and 1.0, the
  // firmware RAIDs of PC boards) holds the array's own table in front:
  // written on one member, behind the array's back, the mirror no longer
  // agrees with itself. Such a disk is the array's, whatever its sector 1.
  if (c.usage == "raid") return DiskKind::Volume;
  if (c.tableType == "dos") {
    // A table with entries is the disk's even where an old volume's
    // signature lies outside them (a table made over a former file system
    // without wiping it); a volume beside four unused entries (the 55 AA
    // of an exFAT boot sector) is the volume.
    return c.type.empty() || entries ? DiskKind::MasterBootRecord : DiskKind::Volume;
  }
  if (!c.type.empty())
    return BootSectorFileSystem(c.type) && entries && flags ? DiskKind::MasterBootRecord
                                                            : DiskKind::Volume;
  // libblkid knows nothing here. A table whose boot flags are neither 00h
  // nor 80h is one it refuses: still the disk's table when its entries lie
  // inside the disk, and the list is where its flags are put right.
  if (entries) return DiskKind::MasterBootRecord;
  if ((c.usedSectors & ~LoaderSectors) == 0) return DiskKind::Empty;
  return DiskKind::NoTable;
}

DiskKind RememberDiskKind(unsigned disk, const DriveContents& contents, const uint8_t sector[512]) {
  const DiskKind kind = ClassifyDisk(contents, sector);
  diskKinds[disk] = kind;
  diskTypes[disk] = kind == DiskKind::MasterBootRecord ? ""
                    : contents.type.empty()            ? contents.tableType
                                                       : contents.type;
  diskUsages[disk] = contents.usage;
  diskVersions[disk] = contents.version;
  return kind;
}

Note DiskKindNote(unsigned disk) {
  switch (diskKinds[disk]) {
    case DiskKind::Empty:
      return DiskNote(NoteLevel::Warning, disk, ": ", "no partition table (empty disk).");
    case DiskKind::Gpt:
      return DiskNote(NoteLevel::Warning, disk, " ", "uses a GUID partition table, left unchanged.");
    default:
      return DiskNote(NoteLevel::Warning, disk, " ", "holds " + DiskHolds(disk) + ": left unchanged.");
  }
}

DiskKind DiskKindOf(unsigned disk) {
  return disk < MaxDisks ? diskKinds[disk] : DiskKind::NoTable;
}

const std::string& DiskContentType(unsigned disk) {
  static const std::string none;
  return disk < MaxDisks ? diskTypes[disk] : none;
}

std::string DiskHolds(unsigned disk) {
  const std::string& type = DiskContentType(disk);
  const std::string usage = disk < MaxDisks ? diskUsages[disk] : "";
  switch (DiskKindOf(disk)) {
    case DiskKind::MasterBootRecord: return "a partition table";
    case DiskKind::Empty: return "nothing";
    case DiskKind::NoTable: return "data but no partition table";
    case DiskKind::Gpt: return "a GUID partition table";
    case DiskKind::OtherTable: return "a partition table of type " + type;
    case DiskKind::Ambivalent: return "more than one volume signature";
    case DiskKind::Volume: break;
  }
  if (type == "crypto_LUKS") return "a LUKS" + diskVersions[disk] + " volume";
  if (type == "LVM2_member") return "an LVM physical volume";
  if (type == "swap") return "a swap area";
  if (type == "iso9660") return "an ISO 9660 image";
  if (type == "linux_raid_member") return "a Linux RAID member";
  if (usage == "filesystem") {
    static const char* const names[][2] = {{"vfat", "a FAT"},    {"ntfs", "an NTFS"},
                                           {"exfat", "an exFAT"}, {"xfs", "an XFS"},
                                           {"udf", "a UDF"},      {"hfsplus", "an HFS+"}};
    for (const auto& n : names)
      if (type == n[0]) return std::string(n[1]) + " file system";
    return WithArticle(type) + " file system";
  }
  if (usage == "raid") return "a RAID member (" + type + ")";
  if (usage == "crypto") return "an encrypted volume (" + type + ")";
  return "a volume of type " + type;
}

bool DiskWritable(unsigned disk) {
  DiskKind k = DiskKindOf(disk);
  return k == DiskKind::MasterBootRecord || k == DiskKind::Empty;
}

std::optional<Note> FirstDiskInstallRefusal() {
  switch (DiskKindOf(0)) {
    case DiskKind::MasterBootRecord:
    case DiskKind::Empty: return std::nullopt;
    case DiskKind::Gpt:
      return Note{NoteLevel::Error, 0,
                  " ERROR! The first disk uses a GUID\n partition table: the boot manager\n"
                  " cannot be installed there.\n Nothing was written.",
                  "The first disk uses a GUID partition table: the boot manager cannot be "
                  "installed there. Nothing was written."};
    default: break;
  }
  // The box's lines, the words of what the disk holds wrapped into them.
  const std::string sentence =
      "The first disk holds " + DiskHolds(0) + ": the boot manager cannot go there.";
  std::string box = " ERROR!";
  size_t lineWidth = box.size();
  size_t at = 0;
  while (at < sentence.size()) {
    size_t end = sentence.find(' ', at);
    if (end == std::string::npos) end = sentence.size();
    const std::string word = sentence.substr(at, end - at);
    if (lineWidth + 1 + word.size() > 37) {
      box += "\n ";
      lineWidth = 1;
    } else {
      box += ' ';
      ++lineWidth;
    }
    box += word;
    lineWidth += word.size();
    at = end + 1;
  }
  return Note{NoteLevel::Error, 0, box + "\n Nothing was written.",
              sentence + " Nothing was written."};
}
