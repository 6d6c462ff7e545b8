// --install MENUFILE: the boot menu a file describes, built and installed
// exactly as the Install/Boot menu dialogue does with the same answers.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "platform/cp437.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/bootmenu/menu_config.h"
#include "setup/bootmenu/install.h"
#include "setup/bootmenu/menu_entries.h"
#include "setup/partitions/partition_places.h"
#include "setup/partitions/system_types.h"
#include "setup/cli/cli_common.h"

namespace {

// What the parser gathers, with the values that hold when a statement is absent. entries[i] and
// names[i] belong together and must grow together.
struct MenuFile {
  // The name pointers stay null until the whole file is read, because names may still move its
  // strings while it grows.
  std::vector<BootMenuChoice> entries;
  std::vector<std::string> names;  // code page 437, behind the entries' name pointers
  unsigned timeout = SecondsFromTicks(DefaultTimeoutTicks);
  unsigned defaultEntry = 0;
  // The line number doubles as the mark that the statement was given, which works because lines
  // are counted from 1.
  unsigned defaultLine = 0;  // 0: no default statement
  bool startId = false;
};

// Carriage returns count as blanks, since std::getline() can leave one at the end of a line from a
// CR LF file. A line of blanks only gives "".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// '#' at the start of the line or after a blank starts a comment, so that a
// name may still hold one ("C#").
std::string WithoutComment(const std::string& line) {
  // "entry 0:1 C# tools # old" becomes "entry 0:1 C# tools ": the first '#' follows a 'C', the
  // second a blank. An escaped "\#" follows a backslash and so is kept as well.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  }
  return line;
}

// Takes digits only, with no sign or blank. On failure *value is left as it was, so a default
// already there survives.
bool Decimal(const std::string& text, unsigned max, unsigned* value) {
  // Nine digits reach at most 999999999, which a 32-bit unsigned holds, so the loop below cannot
  // overflow before the value is compared with max.
  if (text.empty() || text.size() > 9) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// UTF-8 to code page 437; nullptr, or what is wrong: bytes that are no
// UTF-8, a control character, a character the PC cannot show. *length
// counts characters.
const char* ToCp437(const std::string& text, std::string* out, size_t* length) {
  constexpr const char* NotUtf8 = "the name is not UTF-8 text (MENUFILE is read as UTF-8)";
  out->clear();
  *length = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t ch;
    const size_t n = Utf8Decode(text, i, &ch);
    if (n == 0) return NotUtf8;
    // Steps over the whole character: "é" is two bytes in UTF-8, but adds one byte to *out and one
    // to *length.
    i += n;
    // Control characters would be taken for key codes by nobody here, but
    // a name is a line of text: tabs and the like are mistakes.
    if (ch < 0x20 || ch == 0x7F) return "the name holds a control character (a tab?)";
    const int code = UnicodeToCp437(ch);
    // Zero is refused as well: the name is handed on as a C string, which a zero byte would end
    // early.
    if (code <= 0) return "the name holds a character the PC's character set does not have";
    *out += static_cast<char>(code);
    ++*length;
  }
  return nullptr;
}

// "\#" in a name is a '#' that starts no comment, "\ " a blank that is kept
// (a name's leading blanks); every other backslash is itself. --menu writes
// names so.
std::string Unescaped(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // The length test keeps a backslash at the very end of the name as an ordinary character.
    if (name[i] == '\\' && i + 1 < name.size() && (name[i + 1] == '#' || name[i + 1] == ' '))
      ++i;
    out += name[i];
  }
  return out;
}

// Takes the file through Line(), once for each line in order, then End() once for what only the
// whole file can show. Mistakes are printed and counted instead of stopping the parse, so one run
// can report those of many lines. The menu may be used only when Mistakes() is 0.
class Parser {
 public:
  Parser(const std::string& fileName) : fileName_(fileName) {}

  void Mistake(unsigned line, const std::string& what) {
    std::fprintf(stderr, "%s:%u: %s\n", fileName_.c_str(), line, what.c_str());
    ++mistakes_;
  }

  void Line(unsigned n, const std::string& raw) {
    // Kept apart from the trimmed line because the byte check below reports columns, and those
    // must count leading blanks. Comments are already gone, so bytes that are no UTF-8 do no harm
    // there.
    const std::string statement = WithoutComment(raw);
    const std::string line = Trim(statement);
    if (line.empty()) return;
    // A statement of one word has no blank: find_first_of() gives npos, the word is then the whole
    // line and rest is empty.
    size_t space = line.find_first_of(" \t");
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    // Checked before anything reads the statement, so that no byte is
    // taken for another character (an overlong C0h AFh for '/').
    for (size_t i = 0; i < statement.size();) {
      char32_t ch;
      const size_t length = Utf8Decode(statement, i, &ch);
      if (length == 0) {
        if (word == "entry") entryLines_.push_back(n);  // still an entry for the counts
        char where[48];
        std::snprintf(where, sizeof where, "byte %02Xh at column %zu",
                      static_cast<unsigned char>(statement[i]), i + 1);
        Mistake(n, std::string("not UTF-8 text (") + where + "); MENUFILE is read as UTF-8");
        return;
      }
      i += length;
    }
    if (word == "timeout") {
      // The line is noted before the value is read, so a second statement is refused even if the
      // first had a bad value.
      if (Seen(n, timeoutLine_, "timeout")) return;
      if (!Decimal(rest, MaxTimeoutSeconds, &menu.timeout))
        Mistake(n, "timeout '" + rest + "': expected seconds from 0 to 99");
    } else if (word == "default") {
      if (Seen(n, menu.defaultLine, "default")) return;
      // Checks only that the index could exist. The entries may follow later in the file, so End()
      // compares it with their number.
      if (!Decimal(rest, LdMaxEntries - 1, &menu.defaultEntry))
        Mistake(n, "default '" + rest + "': expected an entry index from 0 to 9");
    } else if (word == "start-id") {
      if (Seen(n, startIdLine_, "start-id")) return;
      if (rest == "yes" || rest == "no")
        menu.startId = rest == "yes";
      else
        Mistake(n, "start-id '" + rest + "': expected yes or no");
    } else if (word == "entry") {
      Entry(n, rest);
    } else {
      Mistake(n, "unknown statement '" + word +
                     "': expected timeout, default, start-id or entry");
    }
  }

  // Counts entry statements, not accepted entries. With three statements of which one was refused,
  // "default 2" draws no second complaint that only follows from the first mistake.
  void End(unsigned lines) {
    if (menu.entries.empty() && entryLines_.empty())
      Mistake(lines == 0 ? 1 : lines, "no entry: a boot menu needs at least one");
    // The test for entries also protects the message: with none, size() - 1 would wrap around.
    if (menu.defaultLine != 0 && !entryLines_.empty() &&
        menu.defaultEntry >= entryLines_.size())
      Mistake(menu.defaultLine, "default " + std::to_string(menu.defaultEntry) +
                                    " is beyond the last entry (" +
                                    std::to_string(entryLines_.size() - 1) + ")");
  }

  unsigned Mistakes() const { return mistakes_; }
  MenuFile menu;

 private:
  // seenAt is the caller's own record of the statement's first line, 0 while there was none. True
  // means the repetition has been reported and the caller must ignore the statement.
  bool Seen(unsigned n, unsigned& seenAt, const char* what) {
    if (seenAt != 0) {
      Mistake(n, std::string("a second ") + what + " statement (the first is on line " +
                     std::to_string(seenAt) + ")");
      return true;
    }
    seenAt = n;
    return false;
  }

  // Each check relies on those before it: the disk index must be valid before the disk is asked
  // about, and the partition found before its type is judged. Nothing is added to the menu until
  // all have passed.
  void Entry(unsigned n, const std::string& rest) {
    // Noted before any check, because the limit of ten and End() go by statements, valid or not.
    entryLines_.push_back(n);
    if (entryLines_.size() > LdMaxEntries) {
      Mistake(n, "an eleventh entry: a boot menu holds at most ten");
      return;
    }
    // Only the first blank separates, so names may hold blanks: "0:1 Windows 98" gives the target
    // "0:1" and the name "Windows 98".
    const size_t space = rest.find_first_of(" \t");
    const std::string target = rest.substr(0, space);
    const std::string name = space == std::string::npos ? "" : Trim(rest.substr(space));
    const size_t colon = target.find(':');
    unsigned disk = 0, number = 0;
    // Numbers as --list writes them: "0:01" is no partition of it.
    const auto plain = [](const std::string& t) { return t.size() == 1 || t[0] != '0'; };
    // The missing colon is tested first, since npos + 1 would wrap to 0 and read the whole target
    // as the number. "0:1" and "10:2" pass; "0:01" and "00:1" do not.
    if (colon == std::string::npos || !Decimal(target.substr(0, colon), 255, &disk) ||
        !Decimal(target.substr(colon + 1), 9999, &number) || !plain(target.substr(0, colon)) ||
        !plain(target.substr(colon + 1))) {
      Mistake(n, "entry '" + target + "': expected DISK:N, as 0:1");
      return;
    }
    unsigned record = 0, slot = 0;
    if (disk >= DiskCount) {
      Mistake(n, "entry " + target + ": there is no disk " + std::to_string(disk) + " (" +
                     std::to_string(DiskCount) + " DISK" + (DiskCount == 1 ? "" : "s") +
                     " given)");
      return;
    }
    if (!DiskWritable(disk)) {
      Mistake(n, "entry " + target + ": " + DiskName(disk) + " holds " + DiskHolds(disk) +
                     ", no partition table: none of it can be a menu entry");
      return;
    }
    // Turns the number into a partition table record and a slot in it, the pair by which the menu
    // and the duplicate check below know a partition.
    if (!FindLinuxPartition(disk, number, &record, &slot)) {
      Mistake(n, "entry " + target + ": " + DiskName(disk) + " has no partition " +
                     std::to_string(number));
      return;
    }
    // What the partition choice offers, by the same rule.
    switch (CheckMenuEntry(record, slot)) {
      case MenuEntryPossible: break;
      case MenuEntryUnused:  // FindLinuxPartition gives none
      case MenuEntryChain: {
        // The type byte is read from the raw table: slot 2's entry starts two entry sizes after
        // RecTable. The same byte picks the type's name for the message.
        const uint8_t id = StoreRecord(record)[RecTable + slot * PeSize + PeSystemId];
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", id);
        Mistake(n, "entry " + target + ": partition " + std::to_string(number) + " (ID " + hex +
                       ", " + Cp437Text(SystemTypeTable[id]->Name) +
                       ") is an extended partition: it holds partition tables, no system, and "
                       "cannot be booted");
        return;
      }
      case MenuEntryUnreachable:
        // The loader finds a logical drive's partition sector along the
        // disk's first chain only.
        Mistake(n, "entry " + target + ": its partition sector lies outside the disk's first "
                       "extended chain, the one the boot loader follows");
        return;
    }
    std::string cp437;
    size_t length = 0;
    // Needs its own check, as ToCp437() finds nothing wrong with an empty text.
    if (name.empty()) {
      Mistake(n, "entry " + target + ": no name");
      return;
    }
    // Unescaping comes first, so the backslashes do not count towards the name's length.
    if (const char* wrong = ToCp437(Unescaped(name), &cp437, &length); wrong != nullptr) {
      Mistake(n, "entry " + target + ": " + wrong);
      return;
    }
    if (length > BmlNameSize) {
      Mistake(n, "entry " + target + ": the name has " + std::to_string(length) +
                     " characters, at most 50 fit");
      return;
    }
    // The index serves both vectors, as validLines_ grows only together with menu.entries.
    for (size_t i = 0; i < menu.entries.size(); ++i) {
      if (menu.entries[i].record == record && menu.entries[i].slot == slot) {
        Mistake(n, "entry " + target + ": the partition is already entry " + std::to_string(i) +
                       " (line " + std::to_string(validLines_[i]) + ")");
        return;
      }
    }
    // These three additions belong together: a return between them would pair later entries with
    // the wrong names or line numbers.
    menu.names.push_back(cp437);
    menu.entries.push_back(BootMenuChoice{record, slot, nullptr});
    validLines_.push_back(n);
  }

  std::string fileName_;
  unsigned mistakes_ = 0;
  unsigned timeoutLine_ = 0, startIdLine_ = 0;
  std::vector<unsigned> entryLines_;  // every entry statement, valid or not
  std::vector<unsigned> validLines_;  // the line of each entry taken
};

}  // namespace

// The whole file is read and checked before the menu is set, so a mistake on its last line still
// leaves the disk untouched.
int CliInstallMode(const CliOptions& options, const char* program) {
  if (const auto refusal = FirstDiskInstallRefusal(); refusal) {
    CliNote(program, *refusal);
    return 1;
  }
  std::ifstream file;
  // With "-" the lines come from standard input, and messages about them show "-" as the file
  // name.
  std::istream* in = &std::cin;
  if (options.file != "-") {
    file.open(options.file);
    if (!file) {
      CliError(program, -1, "cannot read MENUFILE '" + options.file + "'");
      return 1;
    }
    in = &file;
  }
  Parser parser(options.file);
  std::string line;
  unsigned n = 0;
  while (std::getline(*in, line)) {
    // A byte order mark, as some editors put before UTF-8 text.
    if (n == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    parser.Line(++n, line);
  }
  // The loop ends the same way at the end of the file and on a read error. Without this test a
  // menu cut short by an error could be installed.
  if (in->bad()) {
    CliError(program, -1, "cannot read MENUFILE '" + options.file + "'");
    return 1;
  }
  parser.End(n);
  // Each mistake has been printed with its line already.
  if (parser.Mistakes() != 0) return 1;

  MenuFile& menu = parser.menu;
  // The pointers are taken only now that names no longer grows. They point into the parser, which
  // therefore has to live until the installation is done.
  for (size_t i = 0; i < menu.entries.size(); ++i) menu.entries[i].name = menu.names[i].c_str();
  SetBootMenu(menu.entries.data(), static_cast<unsigned>(menu.entries.size()), menu.defaultEntry,
              menu.timeout, menu.startId);
  Report report;
  const InstallResult result = InstallBootManager(report, options.overwrite);
  PrintWrittenSectors(options.noAct);
  switch (result) {
    case InstallDone:
      if (LoaderKeptOff())
        CliError(program, 0, "the boot menu stays disabled: --enable switches it on");
      return 0;
    case InstallRefused:
      CliError(program, 0,
               "a partition starts in sectors 1 to 5, where the boot manager goes: nothing was "
               "written");
      return 1;
    case InstallRefusedTable:
      CliError(program, 0,
               "a partition table lies in sectors 2 to 5, where the boot manager's loader goes: "
               "nothing was written");
      return 1;
    case InstallSectorsInUse:
      CliError(program, 0,
               "sectors 2 to 5 hold data that is no loader of ours (another boot loader's?): "
               "nothing was written; --overwrite replaces it");
      return 1;
    case InstallReadOnly:
      CliError(program, 0, "the disk can only be read: nothing was written");
      return 1;
    // Leaves the switch for the message below, which relies on the sector list printed before it.
    case InstallWriteFailed: break;
  }
  CliError(program, 0,
           "writing the boot manager failed: the sectors listed above were written, the "
           "disk may not boot");
  return 1;
}
