// The command line's modes and their flags: the rows the parser walks, the
// flags each mode takes, and the whole command line of both programs (the
// stand-in PC's rows with these). Part of the program's entries, which
// decide between the screen and a mode before anything else runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "setup/cli/cli.h"

#include "platform/command_line.h"
#include "platform/options.h"

namespace {

// The flags a mode may take.
enum Flag : unsigned {
  // Each flag is one bit, so a mode's flags combine into a mask: NoAct | Overwrite is 2 | 4 = 6.
  Json = 1,
  NoAct = 2,        // the modes that write disks
  Overwrite = 4,
  // One bit for two options, since the same mode takes both. Which of them was given is seen from
  // fromFile and standard in CliOptions.
  FromOrStandard = 8,
  Seconds = 16,
};

// One row holds all that the checks need to know about a mode, so they name few modes themselves.
struct ModeRow {
  CliMode mode;
  const char* name;
  unsigned flags;
  bool onlyReads;  // it opens the disks for reading only
};

// The names must match those in cliRows: Take() finds the mode by comparing them, and a name
// without a row here would leave the mode unset. A mode that writes needs false in the last
// column, because that value decides how the platform is told to open the disks.
constexpr ModeRow modes[] = {
    {CliList, "--list", Json, true},
    {CliMenu, "--menu", Json, true},
    {CliInstall, "--install", NoAct | Overwrite, false},
    {CliEnable, "--enable", NoAct, false},
    {CliDisable, "--disable", NoAct, false},
    {CliUninstall, "--uninstall", NoAct | FromOrStandard, false},
    {CliBackupMbr, "--backup-mbr", 0, true},
    {CliBackupAll, "--backup-all", 0, true},
    {CliRestore, "--restore", NoAct, false},
    {CliCheck, "--check", Json, true},
    {CliTestBoot, "--test-boot", Json | Seconds, true},  // QEMU boots snapshots: nothing is written
};

// Gives nullptr for a value without a row, which CheckCombination() takes to mean that no mode was
// given. Callers must test for it.
const ModeRow* ModeOf(CliMode mode) {
  for (const ModeRow& m : modes)
    if (m.mode == mode) return &m;
  return nullptr;
}

// What the rows take their values into.
struct CliTarget {
  CliOptions* options;
  // Every mode option in the order given, repetitions included. Take() sees one option at a time,
  // so judging them is left to CheckCombination().
  std::vector<std::string> modesGiven;
  unsigned flagsGiven = 0;
};

// Stored in a row's id to tell Take() what to do. All modes share ModeRowId and are told apart by
// the row's name.
enum CliRowId { ModeRowId, JsonId, NoActId, StandardId, OverwriteId, FromId, SecondsId };

// The one handler behind all of cliRows. It gets the CliTarget through the untyped pointer of the
// option table, and returns "" when the option is taken or else the text of the error.
std::string Take(const OptionRow& row, void* into, const std::string& value) {
  CliTarget* t = static_cast<CliTarget*>(into);
  CliOptions* o = t->options;
  switch (static_cast<CliRowId>(row.id)) {
    case ModeRowId:
      // With several modes the last one stays in o->mode, but that does not matter:
      // CheckCombination() refuses more than one.
      for (const ModeRow& m : modes)
        if (std::string(row.name) == m.name) o->mode = m.mode;
      t->modesGiven.push_back(row.name);
      // Modes without a FILE leave o->file alone.
      if (row.value == OptionValue::File) o->file = value;
      return "";
    case JsonId: o->json = true; t->flagsGiven |= Json; return "";
    case NoActId: o->noAct = true; t->flagsGiven |= NoAct; return "";
    case OverwriteId: o->overwrite = true; t->flagsGiven |= Overwrite; return "";
    case StandardId: o->standard = true; t->flagsGiven |= FromOrStandard; return "";
    case FromId:
      // A second path would silently replace the first, so it is refused here.
      if (o->fromFile) return "option '--from' given twice";
      o->fromFile = true;
      o->fromPath = value;
      t->flagsGiven |= FromOrStandard;
      return "";
    case SecondsId: {
      // A whole number of seconds, at most ten minutes.
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      // strtoul() alone would accept leading blanks and a sign, hence the test of the first
      // character, which also refuses an empty value. *end catches a tail as in "5s". A number too
      // large for the type comes back as the largest value and fails the limit.
      if (value[0] < '0' || value[0] > '9' || *end != 0 || n > 600)
        return "option '--seconds' needs a whole number from 0 to 600, not '" + value + "'";
      o->seconds = static_cast<unsigned>(n);
      // Kept separately because 0 is a valid number of seconds and cannot mean "not given".
      o->secondsGiven = true;
      t->flagsGiven |= Seconds;
      return "";
    }
  }
  return "";
}

constexpr OptionValue None = OptionValue::None, File = OptionValue::File;

// In the order of --help. A mode's lines name the flags it takes.
const OptionRow cliRows[] = {
    {"--list", nullptr, None, false, ModeRowId, Take,
     "  --list [--json] DISK...           every partition table entry\n"},
    {"--menu", nullptr, None, false, ModeRowId, Take,
     "  --menu [--json] DISK...           the installed boot menu\n"},
    {"--install", nullptr, File, false, ModeRowId, Take,
     "  --install MENUFILE [--overwrite] [--no-act] DISK...\n"
     "                                    build the boot menu MENUFILE describes\n"
     "                                    ('-' for standard input) and install it;\n"
     "                                    --overwrite: also where sectors 2 to 5\n"
     "                                    hold other data\n"},
    {"--enable", nullptr, None, false, ModeRowId, Take,
     "  --enable | --disable [--no-act] DISK...\n"
     "                                    switch the installed boot menu on or off\n"},
    {"--disable", nullptr, None, false, ModeRowId, Take, nullptr},
    {"--uninstall", nullptr, None, false, ModeRowId, Take,
     "  --uninstall (--from FILE | --standard) [--no-act] DISK...\n"
     "                                    take the boot manager off the first disk:\n"
     "                                    the boot code of a backup FILE, or the\n"
     "                                    standard boot code\n"},
    {"--backup-mbr", nullptr, File, false, ModeRowId, Take,
     "  --backup-mbr FILE DISK...         the first disk's sector 1 into a new FILE\n"},
    {"--backup-all", nullptr, File, false, ModeRowId, Take,
     "  --backup-all FILE DISK...         every partition sector into a new FILE\n"
     "                                    ('-' for standard output)\n"},
    {"--restore", nullptr, File, false, ModeRowId, Take,
     "  --restore FILE [--no-act] DISK... write a backup FILE back\n"},
    {"--check", nullptr, None, false, ModeRowId, Take,
     "  --check [--json] DISK...          what the BIOS will find: geometry,\n"
     "                                    tables, boot manager and menu entries\n"},
    {"--test-boot", nullptr, None, false, ModeRowId, Take,
     "  --test-boot [--json] [--seconds N] DISK...\n"
     "                                    boot the disks in QEMU (snapshots: nothing\n"
     "                                    is written) once for each boot menu entry\n"
     "                                    and say whether it started its partition;\n"
     "                                    N seconds of the partition's code (3)\n"},
    {"--no-act", nullptr, None, false, NoActId, Take,
     "  --no-act                          write nothing: show the sectors that would\n"
     "                                    be written and how many bytes would change\n"},
    {"--json", nullptr, None, false, JsonId, Take, nullptr},
    {"--overwrite", nullptr, None, false, OverwriteId, Take, nullptr},
    {"--from", nullptr, File, false, FromId, Take, nullptr},
    {"--standard", nullptr, None, false, StandardId, Take, nullptr},
    {"--seconds", nullptr, OptionValue::Number, false, SecondsId, Take, nullptr},
};

// The flags, in the order their misuse is told.
struct FlagRow {
  Flag flag;
  // The second name is null for a flag that has a single option.
  const char* names[2];
};
constexpr FlagRow flagRows[] = {
    {Json, {"--json", nullptr}},          {Seconds, {"--seconds", nullptr}},
    {NoAct, {"--no-act", nullptr}},       {Overwrite, {"--overwrite", nullptr}},
    {FromOrStandard, {"--from", "--standard"}},
};

// "'--json' goes with --list, --menu, --check and --test-boot, not --install":
// the modes that take the flag, from the table.
std::string GoesWith(const FlagRow& f, const char* modeName) {
  // Both options of a shared flag are named, whichever was given, and the verb follows their
  // number.
  std::string who = std::string("'") + f.names[0] + "'";
  if (f.names[1] != nullptr) who += std::string(" and '") + f.names[1] + "'";
  const std::string verb = f.names[1] != nullptr ? " go with " : " goes with ";
  // Five modes take this flag, so they are described instead of listed.
  if (f.flag == NoAct) return who + verb + "the modes that write disks, not " + modeName;
  std::vector<const char*> takers;
  for (const ModeRow& m : modes)
    if ((m.flags & f.flag) != 0) takers.push_back(m.name);
  // As in "'--overwrite' goes with --install only".
  if (takers.size() == 1) return who + verb + takers[0] + " only";
  std::string list;
  // Four takers are joined as "--list, --menu, --check and --test-boot": a comma before each name
  // but the first and the last, and "and" before the last.
  for (size_t i = 0; i < takers.size(); ++i)
    list += (i == 0 ? "" : i + 1 == takers.size() ? " and " : ", ") + std::string(takers[i]);
  return who + verb + list + ", not " + modeName;
}

// What the rows cannot see one at a time: one mode, flags that go with it.
std::string CheckCombination(const CliTarget& t, const PlatformOptions& platform) {
  // Returns the first error found, or "" when the options fit together. The checks on the number
  // of modes come first, since the later ones rely on o.mode being the only mode given.
  const std::vector<std::string>& given = t.modesGiven;
  // Only the first two modes are compared: "--list --list --menu" is told as a repetition.
  if (given.size() > 1 && given[0] == given[1]) return "option '" + given[0] + "' given twice";
  if (given.size() > 1)
    return "options '" + given[0] + "' and '" + given[1] +
           "' cannot be combined: one mode at a time";
  const CliOptions& o = *t.options;
  const ModeRow* mode = ModeOf(o.mode);
  // Without a mode none of these flags has a meaning. The options are looked at instead of the
  // mask, which could not tell --from from --standard.
  if (mode == nullptr) {
    const std::pair<const char*, bool> flags[] = {
        {"--json", o.json},          {"--no-act", o.noAct},         {"--from", o.fromFile},
        {"--standard", o.standard},  {"--overwrite", o.overwrite},  {"--seconds", o.secondsGiven}};
    for (const auto& [name, set] : flags)
      if (set) return std::string("option '") + name + "' needs a mode";
    return "";
  }
  // For --install the mask is 6, so --json with bit 1 is refused and --overwrite with bit 4
  // passes. The order of flagRows decides which of several misused flags is told.
  for (const FlagRow& f : flagRows)
    if ((t.flagsGiven & f.flag) != 0 && (mode->flags & f.flag) == 0) return GoesWith(f, mode->name);
  // Equal means both or neither, and either case is an error.
  if (o.mode == CliUninstall && o.fromFile == o.standard)
    return "'--uninstall' needs either '--from FILE' or '--standard'";
  if (!platform.driveA.empty())
    return "'--drive-a' is for the screen program: the modes take FILE names as they are";
  return "";
}

const char* const modesHeading =
    "\n"
    "Modes without a screen, for scripts (each reads the disks as SETUP does; a\n"
    "mode that writes asks nothing: its option is the confirmation):\n";

const char* const menuFileLines =
    "MENUFILE lines: 'timeout SECONDS', 'default INDEX', 'start-id yes|no',\n"
    "'entry DISK:N NAME' (DISK the index among the DISKs, N the partition number\n"
    "of --list); '#' starts a comment. See quillmark-setup(1).\n";

}  // namespace

// A mode without a row counts as one that may write, and so does a run with no mode.
bool CliOnlyReads(CliMode mode) {
  const ModeRow* m = ModeOf(mode);
  return m != nullptr && m->onlyReads;
}

// Fills cli and platform in three steps: ParseCommandLine() takes the options one by one through
// both tables, CheckCombination() judges them together, and PlatformOptionsFinish() gives the
// final result.
OptionsResult ParseProgramOptions(int argc, char** argv, bool scripted, const char* program,
                                  CliOptions* cli, PlatformOptions* platform) {
  // Lives on this stack frame while the table below points to it, and carries what Take() notes
  // over to CheckCombination().
  CliTarget target{cli, {}, 0};
  const std::vector<OptionTable> tables = {
      PlatformOptionTable(platform),
      OptionTable{cliRows, std::size(cliRows), &target, modesHeading, nullptr, menuFileLines}};
  // Any result other than OptionsRun ends here and goes to the caller unchanged.
  if (const OptionsResult r = ParseCommandLine(argc, argv, scripted, program, tables,
                                               &platform->disks);
      r != OptionsRun)
    return r;
  // Checked after the whole line is read, so a flag may stand before or after its mode.
  if (const std::string error = CheckCombination(target, *platform); !error.empty())
    return UsageError(program, error);
  // Must be set before the next call, which is handed these options.
  platform->onlyReads = CliOnlyReads(cli->mode);
  return PlatformOptionsFinish(*platform, scripted, program);
}
