// --check: what the BIOS will find on the disks, as one finding a line:
// the geometry and where it came from, whether every entry's CHS agree
// with its place under it, the installed boot manager, and whether each
// menu entry can still be started.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "boot/layout.h"
#include "platform/disks.h"
#include "setup/base/images.h"
#include "setup/base/store.h"
#include "setup/bootmenu/install.h"
#include "setup/bootmenu/menu_entries.h"
#include "setup/partitions/partition_places.h"
#include "setup/cli/cli_common.h"

namespace {

enum Level { Ok, Warning, Error };

struct Finding {
  Level level;
  int disk;  // -1: not about one disk
  std::string text;
};

std::vector<Finding> findings;

void Find(Level level, int disk, const std::string& text) {
  findings.push_back(Finding{level, disk, text});
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

constexpr uint64_t MiB = 1024 * 1024;

// The heads QEMU's BIOS gives a raw image when QEMU has no geometry to pass
// on from the table: QEMU offers a disk of 16 heads and 63 sectors
// (cylinders up to 16383) and asks the BIOS to translate it, "large" up to
// 8192 cylinders and "LBA" beyond; the BIOS doubles the heads until 1024
// cylinders suffice (at most 128) in the one, and picks 16, 32, 64, 128 or
// 255 heads by the sectors of 1024 cylinders in the other.
unsigned QemuBiosHeads(uint64_t bytes) {
  const uint64_t sectors = bytes / 512;
  uint64_t cylinders = sectors / (16 * 63);
  if (cylinders > 16383) cylinders = 16383;
  if (cylinders * 16 <= 131072) {
    unsigned heads = 16;
    while (cylinders > 1024 && heads < 128) {
      cylinders >>= 1;
      heads <<= 1;
    }
    return heads;
  }
  const uint64_t perHead = sectors / 63 / 1024;
  return perHead > 128 ? 255 : perHead > 64 ? 128 : perHead > 32 ? 64 : perHead > 16 ? 32 : 16;
}

// The geometry QEMU's BIOS gives a raw image started without one, as QEMU
// guesses it from the master boot record: the first used entry that ends
// beyond head 0 gives heads (its end head + 1) and sectors (its end
// sector), if they leave 1 to 16383 cylinders. Up to 16 heads the BIOS
// gets that geometry as it is; more heads, or no guess, and it gets
// QemuBiosHeads with 63 sectors. `guessed` says which.
void QemuBiosGeometry(const uint8_t* mbr, uint64_t bytes, unsigned* heads, unsigned* sectors,
                      bool* guessed) {
  const uint64_t total = bytes / 512;
  *guessed = false;
  if (Get16(mbr + BsBootSignature) == BootSignatureWord) {
    for (unsigned i = 0; i < 4; ++i) {
      const uint8_t* e = mbr + BsPartitionTable + i * PeSize;
      if (Get32(e + PeSectorCount) == 0 || e[PeEndHead] == 0) continue;
      const unsigned h = e[PeEndHead] + 1u, s = e[PeEndSector] & 0x3Fu;
      if (s == 0) continue;
      const uint64_t cylinders = total / (h * s);
      if (cylinders < 1 || cylinders > 16383) continue;
      if (h > 16) break;
      *heads = h;
      *sectors = s;
      *guessed = true;
      return;
    }
  }
  *heads = QemuBiosHeads(bytes);
  *sectors = 63;
}

struct Chs {
  unsigned cylinder, head, sector;
};

Chs ChsOf(const uint8_t* bytes) {  // head, sector byte, cylinder byte
  return Chs{bytes[2] | (bytes[1] & 0xC0u) << 2, bytes[0], bytes[1] & 0x3Fu};
}

// Whether stored CHS bytes address `lba` under the geometry. Beyond
// cylinder 1023 no CHS can: partitioning tools then store the largest
// value, which is taken as agreeing.
bool ChsAgrees(const uint8_t* bytes, uint64_t lba, unsigned heads, unsigned sectors) {
  const Chs c = ChsOf(bytes);
  const uint64_t cylinder = lba / (heads * sectors);
  if (cylinder > 1023)
    return c.cylinder == 1023 && ((c.head == heads - 1 && c.sector == sectors) ||
                                  (c.head == 254 && c.sector == 63));
  return c.cylinder == cylinder && c.head == lba / sectors % heads && c.sector == lba % sectors + 1;
}

// Whether a BIOS of this geometry (at most 1024 cylinders) reads `lba` at
// the stored CHS.
bool BiosReadsAt(const uint8_t* bytes, uint64_t lba, unsigned heads, unsigned sectors) {
  const Chs c = ChsOf(bytes);
  return c.head < heads && c.sector >= 1 && c.sector <= sectors &&
         (static_cast<uint64_t>(c.cylinder) * heads + c.head) * sectors + c.sector - 1 == lba;
}

std::string EntryName(unsigned record, unsigned slot);

const char* SourceText(DiskInfo::GeometrySource source) {
  switch (source) {
    case DiskInfo::FromTable: return "taken from the partition table's CHS values";
    case DiskInfo::FromKernel: return "the kernel's geometry of the block device";
    case DiskInfo::FromOption: return "given by --geometry";
    case DiskInfo::FromDefault: break;
  }
  return "the default: the partition table does not tell";
}

// The boot code reads by sector number wherever the BIOS has the INT 13h
// extensions, so the BIOS's geometry matters only on a BIOS without them,
// which reads the CHS values stored in the tables. What geometry such a
// BIOS gives an image depends on the machine; the one that runs images
// (QEMU) takes it from the table its own way, and that is what is checked.
void CheckGeometry(unsigned d) {
  const DiskInfo* info = DiskAt(d);
  if (info == nullptr) return;
  for (const Note& note : ScanNotes)
    if (note.disk == static_cast<int>(d))
      Find(note.level == NoteLevel::Error ? Error : Warning, note.disk, note.line);
  Find(Ok, static_cast<int>(d),
       Format("geometry %u heads, %u sectors per track (%s); %llu MiB", info->heads,
              info->sectors, SourceText(info->geometrySource),
              static_cast<unsigned long long>(info->size / MiB)));
  // Nothing to boot on a disk that holds no partition table; a geometry
  // given by --geometry is the BIOS's, as the user says.
  if (!DiskWritable(d) || info->geometrySource == DiskInfo::FromOption) return;
  if (info->blockDevice) {
    Find(Ok, static_cast<int>(d),
         "the boot code reads by sector number where the BIOS has the INT 13h extensions; "
         "which geometry a BIOS without them gives this disk cannot be known from here");
    return;
  }
  int first = -1;
  for (unsigned r = 0; r < SectorCount && first < 0; ++r)
    if (StoreRecord(r)[RecDisk] == d) first = static_cast<int>(r);
  if (first < 0) return;
  unsigned heads = 0, sectors = 0;
  bool guessed = false;
  QemuBiosGeometry(StoreRecord(static_cast<unsigned>(first)) + RecData, info->size, &heads,
                   &sectors, &guessed);
  // The places a BIOS without the extensions would read elsewhere: each
  // used entry's start CHS (a partition's boot sector, a link's partition
  // sector) that names another sector under that geometry.
  std::string missed;
  unsigned count = 0;
  for (unsigned r = 0; r < SectorCount; ++r) {
    const uint8_t* rec = StoreRecord(r);
    if (rec[RecDisk] != d) continue;
    for (unsigned j = 0; j < 4; ++j) {
      const uint8_t* e = rec + RecTable + j * PeSize;
      if (e[PeSystemId] == 0) continue;
      // A start the table's own geometry does not read there either has
      // its finding below, and one beyond cylinder 1023 needs the
      // extensions whatever the geometry.
      const uint64_t start = EntryStartSector(r, j);
      if (!BiosReadsAt(e + PeStartHead, start, info->heads, info->sectors)) continue;
      if (BiosReadsAt(e + PeStartHead, start, heads, sectors)) continue;
      if (++count <= 4) missed += (missed.empty() ? "" : ", ") + EntryName(r, j);
    }
  }
  const char* how = guessed ? "guessed from the table's end CHS" : "for its size";
  if (count == 0) {
    Find(Ok, static_cast<int>(d),
         Format("the boot code reads by sector number where the BIOS has the INT 13h "
                "extensions; without them it reads the stored CHS, which name the right sectors "
                "under the %u heads, %u sectors per track QEMU's BIOS would give this image (%s)",
                heads, sectors, how));
    return;
  }
  if (count > 4) missed += Format(" and %u more", count - 4);
  // Rounded up: the BIOS refuses a cylinder beyond the count it is given,
  // and a partition that sfdisk let run to the end of the image ends in a
  // last, partial cylinder.
  const uint64_t cylinderBytes = 512ull * info->heads * info->sectors;
  uint64_t cylinders = (info->size + cylinderBytes - 1) / cylinderBytes;
  if (cylinders < 1) cylinders = 1;
  if (cylinders > 1024) cylinders = 1024;
  // As `make boot-demo` and the boot tests start QEMU: drive 80h the first
  // IDE bus's master, 81h the second's.
  const std::string bus = d < 2 ? Format("bus=ide.%u,unit=0,", d) : "";
  Find(Warning, static_cast<int>(d),
       Format("a BIOS without the INT 13h extensions reads the stored CHS: under the %u heads, "
              "%u sectors per track QEMU's BIOS would give this image (%s) the start CHS of %s "
              "name other sectors (where the BIOS has the extensions, as SeaBIOS has, the boot "
              "code reads by sector number); QEMU takes the table's geometry with "
              "-drive if=none,id=disk%u,file=%s,format=raw -device "
              "ide-hd,drive=disk%u,%slcyls=%llu,lheads=%u,lsecs=%u",
              heads, sectors, how, missed.c_str(), d, info->path.c_str(), d, bus.c_str(),
              static_cast<unsigned long long>(cylinders), info->heads, info->sectors));
}

bool IsMenuTarget(unsigned record, unsigned slot) {
  if (Detected.state != DetectedOkay) return false;
  for (unsigned i = 0; i <= LoaderImage[LdLastEntry]; ++i) {
    const uint8_t* e = LoaderImage + EntryOffset(i);
    if (RecordAtLocation(e[BmeDrive], e[BmeHead], e[BmeSector], e[BmeCylinder]) ==
            static_cast<int>(record) &&
        e[BmeSlot] == slot)
      return true;
  }
  return false;
}

std::string EntryName(unsigned record, unsigned slot) {
  const unsigned number = LinuxPartitionNumber(record, slot);
  if (number != 0)
    return Format("entry %u (partition %u:%u)", 4 * record + slot,
                  static_cast<unsigned>(StoreRecord(record)[RecDisk]), number);
  return Format("entry %u (a link of the extended chain)", 4 * record + slot);
}

void CheckEntries(unsigned d) {
  // What a disk without a dos table holds was said once; its bytes are no
  // entries.
  if (!DiskWritable(d)) return;
  for (unsigned r = 0; r < SectorCount; ++r) {
    const uint8_t* rec = StoreRecord(r);
    if (rec[RecDisk] != d) continue;
    const DiskInfo* info = DiskAt(d);
    if (info == nullptr) continue;
    const unsigned heads = info->heads, sectors = info->sectors;
    unsigned active = 0;
    for (unsigned j = 0; j < 4; ++j) {
      const uint8_t* e = rec + RecTable + j * PeSize;
      if (e[PeBootFlag] == PeActive) ++active;
      // The first stage takes a boot flag other than 00h and 80h for a
      // damaged table, used or not.
      if (e[PeBootFlag] != PeActive && e[PeBootFlag] != 0)
        Find(r == 0 ? Error : Warning, static_cast<int>(d),
             Format("entry %u: boot flag %02Xh, neither 00h nor 80h%s", 4 * r + j, e[PeBootFlag],
                    r == 0 ? ": the first stage stops with \"Invalid partition table\"" : ""));
      if (e[PeSystemId] == 0) continue;
      const uint64_t start = EntryStartSector(r, j);
      const uint32_t count = Get32(e + PeSectorCount);
      const uint64_t end = count == 0 ? start : start + count - 1;
      const std::string name = EntryName(r, j);
      if (ChsAgrees(e + PeStartHead, start, heads, sectors) &&
          ChsAgrees(e + PeEndHead, end, heads, sectors)) {
        Find(Ok, static_cast<int>(d),
             Format("%s: start and end CHS agree with sectors %llu-%llu", name.c_str(),
                    static_cast<unsigned long long>(start), static_cast<unsigned long long>(end)));
        continue;
      }
      std::string fits;
      for (auto [h, s] : {std::pair{255u, 63u}, {16u, 63u}, {32u, 63u}, {64u, 63u}, {128u, 63u},
                          {240u, 63u}, {64u, 32u}, {16u, 32u}}) {
        if (ChsAgrees(e + PeStartHead, start, h, s) && ChsAgrees(e + PeEndHead, end, h, s)) {
          fits = Format("they fit %u heads, %u sectors per track", h, s);
          break;
        }
      }
      if (fits.empty()) fits = "they fit none of the common geometries";
      // A wrong CHS matters where boot code reads by it: the active entry,
      // a link of the chain, a menu entry's partition.
      const bool matters = e[PeBootFlag] == PeActive || IsChainEntry(e) || IsMenuTarget(r, j);
      const Chs a = ChsOf(e + PeStartHead), b = ChsOf(e + PeEndHead);
      Find(matters ? Error : Warning, static_cast<int>(d),
           Format("%s: CHS %u/%u/%u-%u/%u/%u do not agree with sectors %llu-%llu under %u "
                  "heads, %u sectors per track; %s",
                  name.c_str(), a.cylinder, a.head, a.sector, b.cylinder, b.head, b.sector,
                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                  heads, sectors, fits.c_str()));
    }
    if (active > 1) {
      const bool firstStage = r == 0;
      Find(firstStage ? Error : Warning, static_cast<int>(d),
           Format("partition sector %llu has %u active entries%s",
                  static_cast<unsigned long long>(RecordSectorNumber(r)), active,
                  firstStage ? ": the first stage stops with \"Invalid partition table\"" : ""));
    }
  }
}

void CheckInstalled() {
  const uint16_t stored = Detected.storedChecksum, computed = Detected.computedChecksum;
  switch (Detected.state) {
    case DetectedNone:
      Find(Ok, 0, "no boot manager installed");
      return;
    case DetectedOtherVersion:
      Find(Warning, 0, "a boot manager of another layout version is installed: SETUP leaves "
                       "its configuration alone");
      return;
    case DetectedUnreadable:
      Find(Error, 0, "the boot manager's loader sectors cannot be read: the disk boots its "
                     "active partition");
      return;
    case DetectedCorrupted:
      Find(Error, 0,
           Format("the boot manager's loader is damaged: checksum %04x stored, %04x computed "
                  "(or a configuration the loader cannot use): the disk boots its active "
                  "partition",
                  stored, computed));
      return;
    case DetectedOkay: break;
  }
  Find(Ok, 0, Format("boot manager installed, checksum %04x agrees with the loader", stored));
  if (MbrCopy[BsLoaderEnable] == LoaderEnabled)
    Find(Ok, 0, "boot menu enabled");
  else
    Find(Warning, 0, "boot menu disabled: the disk boots its active partition at once");
}

bool IsFatOrNtfs(const uint8_t* s, const char** kind) {
  if (std::memcmp(s + 3, "NTFS    ", 8) == 0) {
    *kind = "NTFS";
    return true;
  }
  const unsigned bytesPerSector = Get16(s + 11), perCluster = s[13];
  const bool geometry = (bytesPerSector == 512 || bytesPerSector == 1024 ||
                         bytesPerSector == 2048 || bytesPerSector == 4096) &&
                        perCluster != 0 && (perCluster & (perCluster - 1)) == 0;
  if (geometry && (std::memcmp(s + 0x36, "FAT", 3) == 0 || std::memcmp(s + 0x52, "FAT32", 5) == 0)) {
    *kind = "FAT";
    return true;
  }
  return false;
}

void CheckMenuEntries() {
  if (Detected.state != DetectedOkay) return;
  for (unsigned i = 0; i <= LoaderImage[LdLastEntry]; ++i) {
    const uint8_t* me = LoaderImage + EntryOffset(i);
    const std::string label =
        Format("menu entry %u \"%s\"", i, MenuEntryName(me + BmeLine).c_str());
    const int found = RecordAtLocation(me[BmeDrive], me[BmeHead], me[BmeSector], me[BmeCylinder]);
    if (found < 0 || me[BmeSlot] > 3) {
      Find(Error, 0,
           Format("%s: no partition sector of the disks is where it points (drive %02Xh, C/H/S "
                  "%u/%u/%u)",
                  label.c_str(), me[BmeDrive], me[BmeCylinder] | (me[BmeSector] & 0xC0u) << 2,
                  me[BmeHead], me[BmeSector] & 0x3Fu));
      continue;
    }
    const unsigned r = static_cast<unsigned>(found), slot = me[BmeSlot];
    const int d = StoreRecord(r)[RecDisk];
    const uint8_t* e = StoreRecord(r) + RecTable + slot * PeSize;
    if (!DiskWritable(static_cast<unsigned>(d))) {
      Find(Error, d,
           Format("%s: points to drive %02Xh, which holds %s, no partition table",
                  label.c_str(), 0x80u + d, DiskHolds(static_cast<unsigned>(d)).c_str()));
      continue;
    }
    if (e[PeSystemId] == 0) {
      Find(Error, d,
           Format("%s: its partition was deleted: slot %u of partition sector %llu is unused",
                  label.c_str(), slot, static_cast<unsigned long long>(RecordSectorNumber(r))));
      continue;
    }
    const std::string where = label + ", " + EntryName(r, slot);
    const uint64_t start = EntryStartSector(r, slot);
    uint8_t sector[512];
    // The loader reads by sector number where the BIOS has the extensions;
    // only an entry whose sectors no geometry's CHS names needs them.
    if (EntryNeedsExtensions(me)) {
      Find(Warning, d,
           Format("%s: only the INT 13h extensions reach it: no CHS names its partition sector "
                  "and its start",
                  where.c_str()));
      SectorPlace place;
      place.bySectorNumber = true;
      place.sectorNumber = start;
      if (DiskReadPlace(sector, static_cast<uint8_t>(0x80 + d), place) != 0) {
        Find(Error, d, Format("%s: its first sector cannot be read", where.c_str()));
        continue;
      }
    } else {
      Find(Ok, d, Format("%s: reached by CHS too, without the extensions", where.c_str()));
      // Without the extensions the loader reads the partition's first
      // sector at the entry's start CHS.
      if (DiskRead(sector, static_cast<uint8_t>(0x80 + d), ChsFromEntryBytes(e + PeStartHead),
                   1) != 0) {
        Find(Error, d, Format("%s: its first sector cannot be read", where.c_str()));
        continue;
      }
    }
    if (Get16(sector + BsBootSignature) != BootSignatureWord) {
      Find(Error, d,
           Format("%s: its first sector does not end in 55 AA: the loader cannot start it",
                  where.c_str()));
      continue;
    }
    Find(Ok, d, Format("%s: its first sector ends in 55 AA", where.c_str()));
    const char* kind = nullptr;
    if (!IsFatOrNtfs(sector, &kind)) continue;
    const uint32_t hidden = Get32(sector + 0x1C);
    if (hidden != start)
      Find(Error, d,
           Format("%s: the %s boot sector's hidden sectors field is %u, the partition starts "
                  "at %llu: DOS and Windows do not boot so",
                  where.c_str(), kind, hidden, static_cast<unsigned long long>(start)));
    else
      Find(Ok, d,
           Format("%s: the %s boot sector's hidden sectors field equals the partition's start",
                  where.c_str(), kind));
  }
}

const char* LevelName(Level level) {
  return level == Ok ? "ok" : level == Warning ? "warning" : "error";
}

}  // namespace

int CliCheckMode(const CliOptions& options) {
  findings.clear();
  for (unsigned d = 0; d < DiskCount; ++d) {
    CheckGeometry(d);
    CheckEntries(d);
  }
  CheckInstalled();
  CheckMenuEntries();
  unsigned errors = 0, warnings = 0;
  for (const Finding& f : findings) {
    errors += f.level == Error;
    warnings += f.level == Warning;
  }
  if (options.json) {
    Json j;
    j.BeginObject();
    j.BeginArray("findings");
    for (const Finding& f : findings) {
      j.BeginObject();
      j.String("level", LevelName(f.level));
      if (f.disk >= 0)
        j.Number("disk", static_cast<unsigned>(f.disk));
      else
        j.Null("disk");
      j.String("file", f.disk >= 0 ? DiskName(static_cast<unsigned>(f.disk)) : "");
      j.String("text", f.text);
      j.EndObject();
    }
    j.EndArray();
    j.Number("errors", errors);
    j.Number("warnings", warnings);
    j.EndObject();
    j.Print();
  } else {
    for (const Finding& f : findings) {
      if (f.disk >= 0)
        std::printf("%s: %s: %s\n", LevelName(f.level),
                    DiskName(static_cast<unsigned>(f.disk)).c_str(), f.text.c_str());
      else
        std::printf("%s: %s\n", LevelName(f.level), f.text.c_str());
    }
  }
  return errors == 0 ? 0 : 1;
}
