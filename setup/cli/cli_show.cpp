// --list and --menu: the partition list and the installed boot menu, as
// text lines or as one JSON document.
#include <cstdio>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "platform/disks.h"
#include "setup/base/images.h"
#include "setup/base/store.h"
#include "setup/bootmenu/menu_config.h"
#include "setup/bootmenu/install.h"
#include "setup/partitions/partition_places.h"
#include "setup/partitions/system_types.h"
#include "setup/cli/cli_common.h"

namespace {

const char* GeometrySourceName(DiskInfo::GeometrySource source) {
  switch (source) {
    case DiskInfo::FromTable: return "table";
    case DiskInfo::FromKernel: return "kernel";
    case DiskInfo::FromOption: return "option";
    case DiskInfo::FromDefault: break;
  }
  return "default";
}

// The names of earlier versions where they still apply, libblkid's own
// name of the file system, volume or partition table otherwise.
std::string KindName(unsigned disk) {
  const std::string& type = DiskContentType(disk);
  switch (DiskKindOf(disk)) {
    case DiskKind::MasterBootRecord: return "mbr";
    case DiskKind::Empty: return "empty";
    case DiskKind::NoTable: return "no table";
    case DiskKind::Gpt: return "gpt";
    case DiskKind::Ambivalent: return "ambivalent";
    case DiskKind::OtherTable:
    case DiskKind::Volume: break;
  }
  if (type == "vfat") return "fat";
  if (type == "crypto_LUKS") return "luks";
  return type;
}

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", v & 0xFF);
  return text;
}

std::string Hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v & 0xFFFF);
  return text;
}

void ListText() {
  std::printf("  # HD ID  boot act  system                                   size (MB) part"
              "      start    sectors\n");
  for (unsigned r = 0; r < SectorCount; ++r) {
    const uint8_t* rec = StoreRecord(r);
    // Standard error has said what such a disk holds.
    if (!DiskWritable(rec[RecDisk])) continue;
    for (unsigned j = 0; j < 4; ++j) {
      const uint8_t* e = rec + RecTable + j * PeSize;
      const SystemType* type = SystemTypeTable[e[PeSystemId]];
      const unsigned number = LinuxPartitionNumber(r, j);
      const std::string part = number != 0 ? std::to_string(number) : "-";
      const std::string name = Cp437Text(type->Name);
      // The list's columns; the name padded by characters, not bytes.
      std::string padded = name;
      for (size_t n = name.size(); n < 41; ++n) padded += ' ';
      const uint32_t count = Get32(e + PeSectorCount);
      std::printf("%3u %2u %02x  %-3s  %-3s  %s%9u %4s %10llu %10u\n", 4 * r + j,
                  static_cast<unsigned>(rec[RecDisk]), e[PeSystemId],
                  type->Bootable ? "yes" : "no", e[PeBootFlag] == PeActive ? "yes" : "no",
                  padded.c_str(), count >> 11, part.c_str(),
                  static_cast<unsigned long long>(e[PeSystemId] == 0 ? 0 : EntryStartSector(r, j)),
                  count);
    }
  }
}

void ListJson() {
  Json j;
  j.BeginObject();
  j.BeginArray("disks");
  for (unsigned d = 0; d < DiskCount; ++d) {
    const DiskInfo* info = DiskAt(d);
    j.BeginObject();
    j.Number("index", d);
    j.String("drive", Hex2(0x80 + d) + "h");
    j.String("file", info != nullptr ? info->path : "");
    j.Number("size", info != nullptr ? info->size : 0);
    j.BeginObject("geometry");
    j.Number("heads", info != nullptr ? info->heads : 0);
    j.Number("sectors", info != nullptr ? info->sectors : 0);
    j.String("source", info != nullptr ? GeometrySourceName(info->geometrySource) : "default");
    j.EndObject();
    j.String("kind", KindName(d));
    if (DiskWritable(d))
      j.Null("holds");
    else
      j.String("holds", DiskHolds(d));
    j.BeginArray("partition_sectors");
    for (unsigned r = 0; r < SectorCount; ++r) {
      const uint8_t* rec = StoreRecord(r);
      // A disk SETUP leaves alone has no partition sectors: its sector 1
      // holds no entries.
      if (rec[RecDisk] != d || !DiskWritable(d)) continue;
      j.BeginObject();
      j.Number("record", r);
      j.Number("sector", RecordSectorNumber(r));
      const SectorPlace& place = StorePlace(r);
      if (place.bySectorNumber) {
        j.Null("chs");  // reached through the INT 13h extensions only
      } else {
        j.BeginObject("chs");
        j.Number("cylinder", place.chs.Cylinder());
        j.Number("head", place.chs.head);
        j.Number("sector", place.chs.Sector());
        j.EndObject();
      }
      j.BeginArray("entries");
      for (unsigned s = 0; s < 4; ++s) {
        const uint8_t* e = rec + RecTable + s * PeSize;
        const SystemType* type = SystemTypeTable[e[PeSystemId]];
        const unsigned number = LinuxPartitionNumber(r, s);
        j.BeginObject();
        j.Number("entry", 4 * r + s);
        j.Number("slot", s);
        j.String("id", Hex2(e[PeSystemId]));
        j.String("name", Cp437Text(type->Name));
        j.Bool("bootable", type->Bootable != 0);
        j.Bool("active", e[PeBootFlag] == PeActive);
        if (number != 0)
          j.Number("partition", number);
        else
          j.Null("partition");
        j.Number("start", e[PeSystemId] == 0 ? 0 : EntryStartSector(r, s));
        j.Number("sectors", Get32(e + PeSectorCount));
        j.Number("size_mb", Get32(e + PeSectorCount) >> 11);
        j.EndObject();
      }
      j.EndArray();
      j.EndObject();
    }
    j.EndArray();
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
  j.Print();
}

// A name as --install reads it back: a '#' at the start, after a blank or
// after a backslash gets a backslash, so that it starts no comment; so does
// a blank at the start, which would be taken for the blanks before the name,
// and a blank after a backslash, which would be read as that escape.
std::string MenuFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool afterBlankOrStart = out.empty() || out.back() == ' ';
    if ((c == '#' && (afterBlankOrStart || out.back() == '\\')) ||
        (c == ' ' && (out.empty() || out.back() == '\\')))
      out += '\\';
    out += c;
  }
  return out;
}

// Why installed menu entry i cannot be a MENUFILE entry (null when it can):
// --install would not find or would refuse its partition.
const char* WhyNoMenuFileEntry(unsigned i, const std::string& target) {
  const uint8_t* entry = LoaderImage + EntryOffset(i);
  const int record = RecordAtLocation(entry[BmeDrive], entry[BmeHead], entry[BmeSector],
                                      entry[BmeCylinder]);
  if (record >= 0 && entry[BmeSlot] < 4 &&
      CheckMenuEntry(static_cast<unsigned>(record), entry[BmeSlot]) == MenuEntryChain)
    return "it names an extended partition or a link of its chain, which cannot be booted";
  if (target.empty()) return "no partition of the disks is at its place";
  return nullptr;
}

}  // namespace

std::string MenuTarget(unsigned i) {
  const uint8_t* entry = LoaderImage + EntryOffset(i);
  const int record = RecordAtLocation(entry[BmeDrive], entry[BmeHead], entry[BmeSector],
                                      entry[BmeCylinder]);
  if (record < 0 || entry[BmeSlot] > 3) return "";
  const unsigned number = LinuxPartitionNumber(static_cast<unsigned>(record), entry[BmeSlot]);
  if (number == 0) return "";
  return std::to_string(StoreRecord(static_cast<unsigned>(record))[RecDisk]) + ":" +
         std::to_string(number);
}

int CliListMode(const CliOptions& options) {
  if (options.json)
    ListJson();
  else
    ListText();
  return 0;
}

int CliMenuMode(const CliOptions& options, const char* program) {
  const bool found = Detected.state != DetectedNone;
  const bool okay = Detected.state == DetectedOkay;
  const bool read = Detected.state == DetectedOkay || Detected.state == DetectedCorrupted;
  const unsigned last = LoaderImage[LdLastEntry];
  if (options.json) {
    Json j;
    j.BeginObject();
    j.String("state", StateName(Detected.state));
    if (found)
      j.Bool("enabled", MbrCopy[BsLoaderEnable] == LoaderEnabled);
    else
      j.Null("enabled");
    if (read) {
      j.BeginObject("checksum");
      j.String("stored", Hex4(Detected.storedChecksum));
      j.String("computed", Hex4(Detected.computedChecksum));
      j.EndObject();
    } else {
      j.Null("checksum");
    }
    if (okay) {
      j.Number("timeout", SecondsFromTicks(Get16(LoaderImage + LdTimeoutTicks)));
      j.Number("default", LoaderImage[LdDefaultEntry]);
      j.Bool("start_id", LoaderImage[LdModifyStartId] != 0);
    } else {
      j.Null("timeout");
      j.Null("default");
      j.Null("start_id");
    }
    j.BeginArray("entries");
    for (unsigned i = 0; okay && i <= last; ++i) {
      const uint8_t* entry = LoaderImage + EntryOffset(i);
      const std::string target = MenuTarget(i);
      j.BeginObject();
      j.Number("index", i);
      if (target.empty())
        j.Null("target");
      else
        j.String("target", target);
      j.String("name", MenuEntryName(entry + BmeLine));
      j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    j.Print();
    return 0;
  }
  // The lines other than comments are a MENUFILE that --install takes back.
  std::printf("# boot manager: %s\n", StateName(Detected.state));
  if (found) std::printf("# enabled: %s\n", MbrCopy[BsLoaderEnable] == LoaderEnabled ? "yes" : "no");
  if (read)
    std::printf("# checksum: %s stored, %s computed\n", Hex4(Detected.storedChecksum).c_str(),
                Hex4(Detected.computedChecksum).c_str());
  if (!okay) return 0;
  // An entry --install would refuse or cannot name is written as a comment
  // and said on standard error, so that piping this into --install drops
  // nothing unannounced; the default counts among the entries written.
  std::vector<std::string> targets(last + 1);
  std::vector<const char*> leftOut(last + 1);
  unsigned defaultEntry = 0, written = 0;
  for (unsigned i = 0; i <= last; ++i) {
    targets[i] = MenuTarget(i);
    leftOut[i] = WhyNoMenuFileEntry(i, targets[i]);
    if (leftOut[i] != nullptr) continue;
    if (i == LoaderImage[LdDefaultEntry]) defaultEntry = written;
    ++written;
  }
  std::printf("timeout %u\n", SecondsFromTicks(Get16(LoaderImage + LdTimeoutTicks)));
  std::printf("default %u\n", defaultEntry);
  std::printf("start-id %s\n", LoaderImage[LdModifyStartId] != 0 ? "yes" : "no");
  for (unsigned i = 0; i <= last; ++i) {
    const std::string name = MenuEntryName(LoaderImage + EntryOffset(i) + BmeLine);
    if (leftOut[i] == nullptr) {
      std::printf("entry %s %s\n", targets[i].c_str(), MenuFileName(name).c_str());
      continue;
    }
    std::printf("# entry %u: %s: %s\n", i, leftOut[i], name.c_str());
    std::fflush(stdout);
    const bool isDefault = i == LoaderImage[LdDefaultEntry];
    CliError(program, 0,
             "menu entry " + std::to_string(i) + " (" + name + "): " + leftOut[i] +
                 ": written as a comment, not as an entry" +
                 (isDefault ? "; it is the default, entry 0 is written as the default" : ""));
  }
  return 0;
}
