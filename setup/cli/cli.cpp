// The command line's modes: which one was asked for, the start that reads
// the disks as SETUP's start-up does, and what the modes share.
#include "setup/cli/cli.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/disks.h"
#include "platform/dos_files.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/bootmenu/install.h"
#include "setup/cli/cli_common.h"

// ---- what the modes share ---------------------------------------------------

std::vector<Note> ScanNotes;

std::string DiskName(unsigned disk) {
  const DiskInfo* info = DiskAt(disk);
  return info != nullptr ? info->path : "drive " + std::to_string(0x80 + disk);
}

void CliError(const char* program, int disk, const std::string& text) {
  if (disk >= 0)
    std::fprintf(stderr, "%s: %s: %s\n", program, DiskName(static_cast<unsigned>(disk)).c_str(),
                 text.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}

void CliNote(const char* program, const Note& note) { CliError(program, note.disk, note.line); }

unsigned PrintWrittenSectors(bool noAct) {
  const std::vector<WrittenSector> written = DisksWrittenSectors();
  for (const WrittenSector& w : written) {
    unsigned changed = 0;
    for (unsigned i = 0; i < 512; ++i) changed += w.before[i] != w.after[i];
    std::printf("%s: sector %llu (C/H/S %u/%u/%u) %s, %u byte%s %s\n",
                DiskName(w.drive - 0x80u).c_str(), static_cast<unsigned long long>(w.sectorNumber),
                w.cylinder, w.head, w.sector, noAct ? "would be written" : "written", changed,
                changed == 1 ? "" : "s", noAct ? "would change" : "changed");
  }
  std::fflush(stdout);
  return static_cast<unsigned>(written.size());
}

std::string Cp437Text(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) out += Cp437Utf8(static_cast<uint8_t>(*p));
  return out;
}

std::string MenuEntryName(const uint8_t* line) {
  char name[BmlNameSize + 1];
  std::memcpy(name, line + BmlName, BmlNameSize);
  name[BmlNameSize] = 0;
  for (int i = BmlNameSize - 1; i >= 0 && (name[i] == ' ' || name[i] == 0); --i) name[i] = 0;
  return Cp437Text(name);
}

// ---- JSON -------------------------------------------------------------------

namespace {

// A JSON string. File names are bytes: one that is no UTF-8 is written as
// \udcXX, the escape Python's file functions read back as that byte, so
// that the document stays valid and still names the file.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t ch;
    const size_t n = Utf8Decode(s, i, &ch);
    char esc[8];
    if (n == 0) {
      std::snprintf(esc, sizeof esc, "\\udc%02x", c);
      out += esc;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

}  // namespace

// A line break and the indent of the current depth, appended in place (the
// same as adding "\n" + blanks, without the temporary string).
void Json::NewLine() {
  out_ += '\n';
  out_.append(2 * static_cast<size_t>(depth_), ' ');
}

void Json::Key(const char* key) {
  if (!first_) out_ += ",";
  if (depth_ > 0) NewLine();
  first_ = false;
  if (key != nullptr) out_ += Quote(key) + ": ";
}

void Json::Open(const char* key, char bracket) {
  Key(key);
  out_ += bracket;
  ++depth_;
  first_ = true;
}

void Json::Close(char bracket) {
  --depth_;
  if (!first_) NewLine();
  out_ += bracket;
  first_ = false;
}

void Json::BeginObject(const char* key) { Open(key, '{'); }
void Json::EndObject() { Close('}'); }
void Json::BeginArray(const char* key) { Open(key, '['); }
void Json::EndArray() { Close(']'); }

void Json::String(const char* key, const std::string& value) {
  Key(key);
  out_ += Quote(value);
}

void Json::Number(const char* key, uint64_t value) {
  Key(key);
  out_ += std::to_string(value);
}

void Json::Bool(const char* key, bool value) {
  Key(key);
  out_ += value ? "true" : "false";
}

void Json::Null(const char* key) {
  Key(key);
  out_ += "null";
}

void Json::Print() const {
  std::fputs(out_.c_str(), stdout);
  std::fputs("\n", stdout);
}

// ---- the run ----------------------------------------------------------------

int CliRun(const CliOptions& options, const char* program) {
  // Every write is logged, so that each mode can say what it wrote; with
  // --no-act none reaches a disk.
  DisksSetWriteMode(options.noAct ? DiskWritesHeld : DiskWritesLogged);
  // The backup files' names come from the shell: the host's own bytes.
  DosNamesAreHosts(true);
  DiskCount = BiosDataHardDiskCount();
  Report scan;
  if (const std::optional<Note> fatal = ScanDisks(scan); fatal) {
    CliNote(program, *fatal);
    return 1;
  }
  // What the scan noticed about a disk (a chain that breaks, a disk it
  // leaves alone) is the disk's business; --check lists it as a finding.
  ScanNotes.clear();
  for (const Note& note : scan.notes) {
    if (note.line.empty() || note.disk == NoDisk) continue;
    ScanNotes.push_back(note);
    if (options.mode != CliCheck) CliNote(program, note);
  }
  Report detection;
  if (DetectInstalled(detection) == 0 && options.mode != CliCheck && options.mode != CliMenu &&
      options.mode != CliList) {
    CliError(program, 0, "warning: the installed boot loader's sectors cannot be read");
  }
  switch (options.mode) {
    case CliList: return CliListMode(options);
    case CliMenu: return CliMenuMode(options, program);
    case CliInstall: return CliInstallMode(options, program);
    case CliCheck: return CliCheckMode(options);
    case CliBackupMbr:
    case CliBackupAll: return CliBackupMode(options, program);
    case CliEnable:
    case CliDisable: return CliSwitchMode(options, program);
    case CliUninstall: return CliUninstallMode(options, program);
    case CliRestore: return CliRestoreMode(options, program);
    case CliTestBoot: return CliTestBootMode(options, program);
    case CliNone: break;
  }
  return 2;
}
