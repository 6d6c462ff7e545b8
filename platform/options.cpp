#include "platform/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disks.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "version.h"

namespace {

const char* const versionText = "Quillmark " QM_VERSION " " QM_RELEASE;
const char* programHelp = nullptr;

void PrintHelp(const char* program, bool scripted) {
  std::printf(
      "Usage: %s [OPTION]... DISK...\n"
      "Edit the partition tables of BIOS hard disks and install the Quillmark boot\n"
      "manager. Each DISK (a disk image file or a block device) becomes one BIOS\n"
      "hard disk: the first is drive 80h, the next 81h, and so on.\n"
      "\n"
      "  --geometry HEADS/SECTORS  address every DISK with this many heads and\n"
      "                            sectors per track (default: from the disk's\n"
      "                            partition table, else 255/63; a block device\n"
      "                            uses the kernel's geometry)\n"
      "  --drive-a DIR             the directory that stands for drive A:, where\n"
      "                            every backup file goes (a name never leaves it);\n"
      "                            default: the current directory\n"
      "  -h, --help                show this help and exit\n"
      "  -V, --version             show the version and exit\n",
      program);
  if (scripted) {
    std::printf(
        "\nTest options:\n"
        "  --script FILE             keys, clicks and snapshots to replay\n"
        "  --snapshots FILE          write the snapshots to FILE at exit\n"
        "  --no-mouse                no mouse driver answers\n"
        "  --disk-count N            the BIOS reports N hard disks\n"
        "  --fail-read N[-M]         read calls N to M (1-based) fail; repeatable\n"
        "  --fail-at DRIVE:CYL:HEAD:SECTOR  every transfer covering that sector\n"
        "                            fails (drive in hex, e.g. 80:0:1:1); repeatable\n"
        "  --fail-at DRIVE:NUMBER    the same for a sector number (0 = the first)\n"
        "  --no-extensions           a BIOS without the INT 13h extensions\n"
        "  --fail-writes-after K     every write call after the K-th fails\n"
        "  --fail-alloc N            the N-th memory allocation fails\n"
        "  --start-mode HEX          the video mode at start (default 03)\n"
        "  --disk-stats              print the read and write calls on stderr at exit\n");
  }
  if (programHelp != nullptr) std::fputs(programHelp, stdout);
  std::printf(
      "\nExit status: 0 done (the screen program: a normal end), 1 the work failed or\n"
      "was refused (the screen program: a fatal error), 2 trouble with the command\n"
      "line or a DISK.\n");
}

void Usage(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
               message.c_str(), program);
}

bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

void SetProgramHelp(const char* text) { programHelp = text; }

bool ParseFailPoint(const std::string& text, DiskFailPoint* point) {
  if (size_t first = text.find(':');
      first != std::string::npos && text.find(':', first + 1) == std::string::npos) {
    unsigned long drive = 0;
    errno = 0;
    char* end = nullptr;
    std::string number = text.substr(first + 1);
    unsigned long long n = std::strtoull(number.c_str(), &end, 10);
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
    if ((i < 3) != (colon != std::string::npos)) return false;
    parts[i] = text.substr(start, i < 3 ? colon - start : std::string::npos);
    start = colon + 1;
  }
  unsigned long drive = 0, cyl = 0, head = 0, sector = 0;
  if (!ParseUnsigned(parts[0], 16, 0xFF, &drive) || drive < 0x80) return false;
  if (!ParseUnsigned(parts[1], 10, 1023, &cyl)) return false;
  if (!ParseUnsigned(parts[2], 10, 255, &head)) return false;
  if (!ParseUnsigned(parts[3], 10, 63, &sector) || sector == 0) return false;
  point->drive = static_cast<uint8_t>(drive);
  point->cylinder = static_cast<uint16_t>(cyl);
  point->head = static_cast<uint8_t>(head);
  point->sector = static_cast<uint8_t>(sector);
  return true;
}

OptionsResult ParseOptions(int argc, char** argv, bool scripted, const char* program,
                           PlatformOptions* o) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o->disks.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      PrintHelp(program, scripted);
      return OptionsDone;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("%s (%s)\n", program, versionText);
      return OptionsDone;
    }
    std::string name = arg, value;
    bool hasValue = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    static const char* const flags[] = {"--no-mouse", "--disk-stats", "--no-extensions"};
    static const char* const valued[] = {"--geometry",   "--drive-a",   "--script",
                                         "--snapshots",  "--disk-count", "--fail-read",
                                         "--fail-at",    "--fail-writes-after",
                                         "--fail-alloc", "--start-mode"};
    bool known = false, needsValue = false;
    for (const char* f : flags) known = known || name == f;
    for (const char* v : valued)
      if (name == v) known = needsValue = true;
    bool testOnly = name != "--geometry" && name != "--drive-a";
    if (!known || (testOnly && !scripted)) {
      Usage(program, "unknown option '" + arg + "'");
      return OptionsUsage;
    }
    if (needsValue && !hasValue) {
      if (i + 1 >= argc) {
        Usage(program, "option '" + name + "' needs a value");
        return OptionsUsage;
      }
      value = argv[++i];
    } else if (!needsValue && hasValue) {
      Usage(program, "option '" + name + "' takes no value");
      return OptionsUsage;
    }

    unsigned long n = 0, m = 0;
    bool ok = true;
    if (name == "--geometry") {
      size_t slash = value.find('/');
      ok = slash != std::string::npos && ParseUnsigned(value.substr(0, slash), 10, 255, &n) &&
           n >= 1 && ParseUnsigned(value.substr(slash + 1), 10, 63, &m) && m >= 1;
      if (!ok) {
        Usage(program, "invalid geometry '" + value +
                           "': expected HEADS/SECTORS, heads 1-255, sectors 1-63");
        return OptionsUsage;
      }
      o->heads = static_cast<int>(n);
      o->sectors = static_cast<int>(m);
    } else if (name == "--drive-a") {
      ok = !value.empty();
      o->driveA = value;
    } else if (name == "--script") {
      o->script = value;
    } else if (name == "--snapshots") {
      o->snapshots = value;
    } else if (name == "--no-mouse") {
      o->noMouse = true;
    } else if (name == "--disk-stats") {
      o->diskStats = true;
    } else if (name == "--no-extensions") {
      o->noExtensions = true;
    } else if (name == "--disk-count") {
      ok = ParseUnsigned(value, 10, 255, &n);
      o->diskCount = static_cast<int>(n);
    } else if (name == "--fail-read") {
      size_t dash = value.find('-');
      if (dash == std::string::npos) {
        ok = ParseUnsigned(value, 10, 0xFFFFFFFF, &n) && n >= 1;
        m = n;
      } else {
        ok = ParseUnsigned(value.substr(0, dash), 10, 0xFFFFFFFF, &n) && n >= 1 &&
             ParseUnsigned(value.substr(dash + 1), 10, 0xFFFFFFFF, &m) && m >= n;
      }
      o->failReads.emplace_back(static_cast<unsigned>(n), static_cast<unsigned>(m));
    } else if (name == "--fail-at") {
      DiskFailPoint p;
      ok = ParseFailPoint(value, &p);
      o->failAt.push_back(p);
    } else if (name == "--fail-writes-after") {
      ok = ParseUnsigned(value, 10, 0x7FFFFFFF, &n);
      o->failWritesAfter = static_cast<long>(n);
    } else if (name == "--fail-alloc") {
      ok = ParseUnsigned(value, 10, 0xFFFFFFFF, &n) && n >= 1;
      o->failAlloc = static_cast<unsigned>(n);
    } else if (name == "--start-mode") {
      ok = ParseUnsigned(value, 16, 0xFF, &n);
      o->startMode = static_cast<uint8_t>(n);
    }
    if (!ok) {
      Usage(program, "invalid value '" + value + "' for option '" + name + "'");
      return OptionsUsage;
    }
  }
  if (o->disks.empty() && !(scripted && o->diskCount >= 0)) {
    Usage(program, "no DISK given");
    return OptionsUsage;
  }
  return OptionsRun;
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
