#include "platform/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/disks.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace {

// Converts the whole of `text` or fails, leaving *value untouched. In base 10 with max 255, "63"
// gives 63, while "", "63x" and "256" are refused.
bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long* value) {
  // strtoul accepts a minus sign and wraps the result to a large number, so signs are refused
  // before it runs.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoul sets errno on overflow but does not clear it on success; a stale value would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

// The number of colons picks the form: exactly one means drive and sector number, otherwise
// exactly three are required.
bool ParseFailPoint(const std::string& text, DiskFailPoint* point) {
  if (size_t first = text.find(':');
      first != std::string::npos && text.find(':', first + 1) == std::string::npos) {
    unsigned long drive = 0;
    errno = 0;
    char* end = nullptr;
    std::string number = text.substr(first + 1);
    unsigned long long n = std::strtoull(number.c_str(), &end, 10);
    // BIOS hard disks start at 80h, so a drive below that is refused; the upper limit keeps it in
    // one byte.
    if (!ParseUnsigned(text.substr(0, first), 16, 0xFF, &drive) || drive < 0x80) return false;
    if (number.empty() || number[0] == '-' || errno != 0 || *end != '\0') return false;
    *point = DiskFailPoint{};
    point->drive = static_cast<uint8_t>(drive);
    point->bySectorNumber = true;
    point->sectorNumber = n;
    return true;
  }
  std::string parts[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t colon = text.find(':', start);
    // The first three parts must end at a colon and the fourth must not. "80:0:1" fails at i = 2,
    // where a colon is missing, and "80:0:1:1:5" at i = 3, where one is left over.
    if ((i < 3) != (colon != std::string::npos)) return false;
    parts[i] = text.substr(start, i < 3 ? colon - start : std::string::npos);
    start = colon + 1;
  }
  unsigned long drive = 0, cyl = 0, head = 0, sector = 0;
  if (!ParseUnsigned(parts[0], 16, 0xFF, &drive) || drive < 0x80) return false;
  // The limits are those of INT 13h addressing: 10 bits of cylinder, 8 of head and 6 of sector.
  // Sectors count from 1, so 0 is refused below.
  if (!ParseUnsigned(parts[1], 10, 1023, &cyl)) return false;
  if (!ParseUnsigned(parts[2], 10, 255, &head)) return false;
  if (!ParseUnsigned(parts[3], 10, 63, &sector) || sector == 0) return false;
  point->drive = static_cast<uint8_t>(drive);
  point->cylinder = static_cast<uint16_t>(cyl);
  point->head = static_cast<uint8_t>(head);
  point->sector = static_cast<uint8_t>(sector);
  return true;
}

namespace {

enum PlatformOption {
  Geometry, DriveA, Script, Snapshots, NoMouse, DiskStats, NoExtensions, DiskCount, FailRead,
  FailAt, FailWritesAfter, FailAlloc, StartMode, HelpOption, VersionOption,
};

std::string Invalid(const OptionRow& row, const std::string& value) {
  return "invalid value '" + value + "' for option '" + row.name + "'";
}

std::string Take(const OptionRow& row, void* into, const std::string& value) {
  PlatformOptions* o = static_cast<PlatformOptions*>(into);
  unsigned long n = 0, m = 0;
  bool ok = true;
  switch (static_cast<PlatformOption>(row.id)) {
    case Geometry: {
      const size_t slash = value.find('/');
      if (slash == std::string::npos || !ParseUnsigned(value.substr(0, slash), 10, 255, &n) ||
          n < 1 || !ParseUnsigned(value.substr(slash + 1), 10, 63, &m) || m < 1)
        return "invalid geometry '" + value +
               "': expected HEADS/SECTORS, heads 1-255, sectors 1-63";
      o->heads = static_cast<int>(n);
      o->sectors = static_cast<int>(m);
      break;
    }
    case DriveA:
      ok = !value.empty();
      o->driveA = value;
      break;
    case Script: o->script = value; break;
    case Snapshots: o->snapshots = value; break;
    case NoMouse: o->noMouse = true; break;
    case DiskStats: o->diskStats = true; break;
    case NoExtensions: o->noExtensions = true; break;
    case DiskCount:
      ok = ParseUnsigned(value, 10, 255, &n);
      o->diskCount = static_cast<int>(n);
      break;
    case FailRead:
      if (size_t dash = value.find('-'); dash == std::string::npos) {
        ok = ParseUnsigned(value, 10, 0xFFFFFFFF, &n) && n >= 1;
        m = n;
      } else {
        ok = ParseUnsigned(value.substr(0, dash), 10, 0xFFFFFFFF, &n) && n >= 1 &&
             ParseUnsigned(value.substr(dash + 1), 10, 0xFFFFFFFF, &m) && m >= n;
      }
      o->failReads.emplace_back(static_cast<unsigned>(n), static_cast<unsigned>(m));
      break;
    case FailAt: {
      DiskFailPoint p;
      ok = ParseFailPoint(value, &p);
      o->failAt.push_back(p);
      break;
    }
    case FailWritesAfter:
      ok = ParseUnsigned(value, 10, 0x7FFFFFFF, &n);
      o->failWritesAfter = static_cast<long>(n);
      break;
    case FailAlloc:
      ok = ParseUnsigned(value, 10, 0xFFFFFFFF, &n) && n >= 1;
      o->failAlloc = static_cast<unsigned>(n);
      break;
    case StartMode:
      ok = ParseUnsigned(value, 16, 0xFF, &n);
      o->startMode = static_cast<uint8_t>(n);
      break;
    case HelpOption:
    case VersionOption: break;
  }
  return ok ? "" : Invalid(row, value);
}

constexpr OptionValue None = OptionValue::None, Text = OptionValue::Text;

const OptionRow platformRows[] = {
    {"--geometry", nullptr, Text, false, Geometry, Take,
     "  --geometry HEADS/SECTORS  address every DISK with this many heads and\n"
     "                            sectors per track (default: from the disk's\n"
     "                            partition table, else 255/63; a block device\n"
     "                            uses the kernel's geometry)\n"},
    {"--drive-a", nullptr, Text, false, DriveA, Take,
     "  --drive-a DIR             the directory that stands for drive A:, where\n"
     "                            every backup file goes (a DOS name never leaves\n"
     "                            it; a name starting with / is the host's path);\n"
     "                            default: the current directory\n"},
    {"--help", "-h", None, false, HelpOption, Take,
     "  -h, --help                show this help and exit\n", OptionAction::Help},
    {"--version", "-V", None, false, VersionOption, Take,
     "  -V, --version             show the version and exit\n", OptionAction::Version},
    {"--script", nullptr, Text, true, Script, Take,
     "  --script FILE             keys, clicks and snapshots to replay\n"},
    {"--snapshots", nullptr, Text, true, Snapshots, Take,
     "  --snapshots FILE          write the snapshots to FILE at exit\n"},
    {"--no-mouse", nullptr, None, true, NoMouse, Take,
     "  --no-mouse                no mouse driver answers\n"},
    {"--disk-count", nullptr, Text, true, DiskCount, Take,
     "  --disk-count N            the BIOS reports N hard disks\n"},
    {"--fail-read", nullptr, Text, true, FailRead, Take,
     "  --fail-read N[-M]         read calls N to M (1-based) fail; repeatable\n"},
    {"--fail-at", nullptr, Text, true, FailAt, Take,
     "  --fail-at DRIVE:CYL:HEAD:SECTOR  every transfer covering that sector\n"
     "                            fails (drive in hex, e.g. 80:0:1:1); repeatable\n"
     "  --fail-at DRIVE:NUMBER    the same for a sector number (0 = the first)\n"},
    {"--no-extensions", nullptr, None, true, NoExtensions, Take,
     "  --no-extensions           a BIOS without the INT 13h extensions\n"},
    {"--fail-writes-after", nullptr, Text, true, FailWritesAfter, Take,
     "  --fail-writes-after K     every write call after the K-th fails\n"},
    {"--fail-alloc", nullptr, Text, true, FailAlloc, Take,
     "  --fail-alloc N            the N-th memory allocation fails\n"},
    {"--start-mode", nullptr, Text, true, StartMode, Take,
     "  --start-mode HEX          the video mode at start (default 03)\n"},
    {"--disk-stats", nullptr, None, true, DiskStats, Take,
     "  --disk-stats              print the read and write calls on stderr at exit\n"},
};

}  // namespace

OptionTable PlatformOptionTable(PlatformOptions* options) {
  return OptionTable{platformRows, std::size(platformRows), options,
                     "Edit the partition tables of BIOS hard disks and install the Quillmark boot\n"
                     "manager. Each DISK (a disk image file or a block device) becomes one BIOS\n"
                     "hard disk: the first is drive 80h, the next 81h, and so on.\n"
                     "\n",
                     "\nTest options:\n", nullptr};
}

OptionsResult PlatformOptionsFinish(const PlatformOptions& o, bool scripted, const char* program) {
  if (o.disks.empty() && !(scripted && o.diskCount >= 0))
    return UsageError(program, "no DISK given");
  return OptionsRun;
}

OptionsResult ParseOptions(int argc, char** argv, bool scripted, const char* program,
                           PlatformOptions* o) {
  const OptionsResult r =
      ParseCommandLine(argc, argv, scripted, program, {PlatformOptionTable(o)}, &o->disks);
  return r != OptionsRun ? r : PlatformOptionsFinish(*o, scripted, program);
}

int PlatformConfigure(const PlatformOptions& o, const char* program) {
  std::string error;
  if (!DisksOpen(o.disks, static_cast<unsigned>(o.heads), static_cast<unsigned>(o.sectors),
                 &error, o.onlyReads ? DisksForReading : DisksForWriting)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  // Told before the screen is taken over: it stays in the terminal's
  // scrollback for after the run.
  for (unsigned i = 0; i < DiskCountOpen() && !o.onlyReads; ++i)
    if (DiskAt(i)->readOnly)
      std::fprintf(stderr, "%s: '%s' can only be read: every write to it will fail\n", program,
                   DiskAt(i)->path.c_str());
  DisksClearFailures();
  for (const auto& [first, last] : o.failReads) DisksFailReads(first, last);
  for (const DiskFailPoint& p : o.failAt) DisksFailAt(p);
  DisksFailWritesAfter(o.failWritesAfter);
  DisksSetExtensions(!o.noExtensions);
  unsigned count = o.diskCount >= 0 ? static_cast<unsigned>(o.diskCount) : DiskCountOpen();
  MachineSetHardDiskCount(static_cast<uint8_t>(count));
  if (!o.driveA.empty()) {
    struct stat st;
    if (::stat(o.driveA.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "%s: drive A: directory '%s' does not exist\n", program,
                   o.driveA.c_str());
      DisksClose();
      return 2;
    }
  }
  DosSetDriveA(o.driveA);
  if (o.failAlloc > 0) MachineFailAllocation(o.failAlloc);
  return 0;
}
