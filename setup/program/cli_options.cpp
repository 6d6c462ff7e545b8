// The command line's mode options: which mode was asked for and whether the
// combination makes sense. Part of the program's entries, which decide
// between the screen and a mode before anything else runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "setup/program/cli.h"

const char* const CliHelpText =
    "\n"
    "Modes without a screen, for scripts (each reads the disks as SETUP does; a\n"
    "mode that writes asks nothing: its option is the confirmation):\n"
    "  --list [--json] DISK...           every partition table entry\n"
    "  --menu [--json] DISK...           the installed boot menu\n"
    "  --install MENUFILE [--overwrite] [--no-act] DISK...\n"
    "                                    build the boot menu MENUFILE describes\n"
    "                                    ('-' for standard input) and install it;\n"
    "                                    --overwrite: also where sectors 2 to 5\n"
    "                                    hold other data\n"
    "  --enable | --disable [--no-act] DISK...\n"
    "                                    switch the installed boot menu on or off\n"
    "  --uninstall (--from FILE | --standard) [--no-act] DISK...\n"
    "                                    take the boot manager off the first disk:\n"
    "                                    the boot code of a backup FILE, or the\n"
    "                                    standard boot code\n"
    "  --backup-mbr FILE DISK...         the first disk's sector 1 into a new FILE\n"
    "  --backup-all FILE DISK...         every partition sector into a new FILE\n"
    "                                    ('-' for standard output)\n"
    "  --restore FILE [--no-act] DISK... write a backup FILE back\n"
    "  --check [--json] DISK...          what the BIOS will find: geometry,\n"
    "                                    tables, boot manager and menu entries\n"
    "  --test-boot [--json] [--seconds N] DISK...\n"
    "                                    boot the disks in QEMU (snapshots: nothing\n"
    "                                    is written) once for each boot menu entry\n"
    "                                    and say whether it started its partition;\n"
    "                                    N seconds of the partition's code (3)\n"
    "  --no-act                          write nothing: show the sectors that would\n"
    "                                    be written and how many bytes would change\n"
    "MENUFILE lines: 'timeout SECONDS', 'default INDEX', 'start-id yes|no',\n"
    "'entry DISK:N NAME' (DISK the index among the DISKs, N the partition number\n"
    "of --list); '#' starts a comment. See quillmark-setup(1).\n"
    "\n"
    "Modes exit with 0 when done, 1 when the work failed or was refused, 2 for\n"
    "trouble with the command line or a DISK.\n";

namespace {

// One row serves the whole parser: it recognises the option, says whether a FILE must follow, and
// gives the name back for messages. A new mode needs a row here and a look at the combination
// checks at the end of CliParse.
struct ModeOption {
  const char* name;
  CliMode mode;
  bool takesFile;
};
// --uninstall takes no FILE of its own; its backup comes through --from, which is parsed
// separately.
constexpr ModeOption modeOptions[] = {
    {"--list", CliList, false},          {"--menu", CliMenu, false},
    {"--install", CliInstall, true},     {"--enable", CliEnable, false},
    {"--disable", CliDisable, false},    {"--uninstall", CliUninstall, false},
    {"--backup-mbr", CliBackupMbr, true}, {"--backup-all", CliBackupAll, true},
    {"--restore", CliRestore, true},     {"--check", CliCheck, false},
    {"--test-boot", CliTestBoot, false},
};

// Returns the exit status 2 itself, so that CliParse can report and leave in one statement.
int Usage(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
               message.c_str(), program);
  return 2;
}

// The way back from a mode to its option, for messages. CliNone has no row and gives an empty
// name.
const char* ModeName(CliMode mode) {
  for (const ModeOption& m : modeOptions)
    if (m.mode == mode) return m.name;
  return "";
}

}  // namespace

// Reading refers to the disks: the two backup modes count as readers although they write a FILE.
bool CliOnlyReads(CliMode mode) {
  // A test boot writes nothing either: QEMU boots snapshots of the disks.
  return mode == CliList || mode == CliMenu || mode == CliCheck || mode == CliBackupMbr ||
         mode == CliBackupAll || mode == CliTestBoot;
}

// Takes the mode options out of argv and leaves the rest, in order, for whoever reads the command
// line next. Returns 0 when the options make sense, else 2 after a message. On failure argc and
// argv are unchanged, but *o may already be partly filled. argv must have its program name and the
// usual null slot at the end.
int CliParse(int* argc, char** argv, const char* program, CliOptions* o) {
  std::vector<char*> rest{argv[0]};
  std::vector<std::string> modes;
  bool ended = false;
  bool drivePicked = false;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = argv[i];
    // Everything after "--" is passed on untouched, even a name like --list. A lone "-" or a
    // single-dash option lacks the prefix and is passed on as well.
    if (ended || arg.rfind("--", 0) != 0) {
      rest.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      ended = true;
      rest.push_back(argv[i]);
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Split at the first '=' only, so --from=a=b gives the value a=b.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const ModeOption* mode = nullptr;
    for (const ModeOption& m : modeOptions)
      if (name == m.name) mode = &m;
    // --seconds is no file, but takes its value by the same rules: after '=' or as the next
    // argument.
    const bool takesFile =
        (mode != nullptr && mode->takesFile) || name == "--from" || name == "--seconds";
    const bool flag = name == "--json" || name == "--no-act" || name == "--standard" ||
                      name == "--overwrite";
    // Options unknown here are kept for later, not refused. --drive-a is among them and is only
    // remembered, since whether it is an error depends on a mode that may still follow.
    if (mode == nullptr && !takesFile && !flag) {
      if (name == "--drive-a") drivePicked = true;
      rest.push_back(argv[i]);
      continue;
    }
    const std::string what = name == "--seconds" ? "a number" : "a FILE";
    if (takesFile && !hasValue) {
      if (i + 1 >= *argc) return Usage(program, "option '" + name + "' needs " + what);
      // The next argument is taken whatever it looks like: in "--install --json x" the FILE is
      // --json. Moving i on keeps it from being parsed again as an option.
      value = argv[++i];
      hasValue = true;
    } else if (!takesFile && hasValue) {
      return Usage(program, "option '" + name + "' takes no value");
    }
    // Catches both "--from=" and an empty argument after the option.
    if (takesFile && value.empty()) return Usage(program, "option '" + name + "' needs " + what);
    if (mode != nullptr) {
      // Each mode is recorded although o->mode keeps just the last one; the list lets the checks
      // after the loop refuse a second mode by name.
      modes.push_back(name);
      o->mode = mode->mode;
      if (takesFile) o->file = value;
    } else if (name == "--from") {
      if (o->fromFile) return Usage(program, "option '--from' given twice");
      o->fromFile = true;
      o->fromPath = value;
    } else if (name == "--json") {
      o->json = true;
    } else if (name == "--no-act") {
      o->noAct = true;
    } else if (name == "--standard") {
      o->standard = true;
    } else if (name == "--overwrite") {
      o->overwrite = true;
    } else if (name == "--seconds") {
      // A whole number of seconds, at most ten minutes.
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      // strtoul alone would accept leading blanks and a sign, so the first character must be a
      // digit. The end test refuses "5s", and a number too large for the type comes back as the
      // largest value, which the limit of 600 refuses.
      if (value[0] < '0' || value[0] > '9' || *end != 0 || n > 600)
        return Usage(program, "option '--seconds' needs a whole number from 0 to 600, not '" +
                                  value + "'");
      o->seconds = static_cast<unsigned>(n);
      o->secondsGiven = true;
    }
  }
  // Only the first two modes are compared, which is enough to refuse: "--list --list" is reported
  // as given twice, "--list --menu" as a combination.
  if (modes.size() > 1 && modes[0] == modes[1])
    return Usage(program, "option '" + modes[0] + "' given twice");
  if (modes.size() > 1)
    return Usage(program, "options '" + modes[0] + "' and '" + modes[1] +
                              "' cannot be combined: one mode at a time");
  // Combinations are checked only now because the order of options is free: "--json --list" must
  // pass just as "--list --json" does.
  const CliMode m = o->mode;
  if (m == CliNone) {
    // Without a mode these options have no meaning. The first one given, in the order of this
    // array, is the one the message names.
    const std::pair<const char*, bool> extras[] = {{"--json", o->json},
                                                   {"--no-act", o->noAct},
                                                   {"--from", o->fromFile},
                                                   {"--standard", o->standard},
                                                   {"--overwrite", o->overwrite},
                                                   {"--seconds", o->secondsGiven}};
    for (const auto& [option, given] : extras)
      if (given) return Usage(program, std::string("option '") + option + "' needs a mode");
  } else {
    const std::string modeName = ModeName(m);
    if (o->json && m != CliList && m != CliMenu && m != CliCheck && m != CliTestBoot)
      return Usage(program,
                   "'--json' goes with --list, --menu, --check and --test-boot, not " + modeName);
    if (o->secondsGiven && m != CliTestBoot)
      return Usage(program, "'--seconds' goes with --test-boot only");
    // Together with CliOnlyReads this splits the modes in two: each mode of the table is in
    // exactly one of them, and a new mode has to be entered on the right side.
    const bool writes = m == CliInstall || m == CliEnable || m == CliDisable ||
                        m == CliUninstall || m == CliRestore;
    if (o->noAct && !writes)
      return Usage(program, "'--no-act' goes with the modes that write disks, not " + modeName);
    if (o->overwrite && m != CliInstall)
      return Usage(program, "'--overwrite' goes with --install only");
    if ((o->fromFile || o->standard) && m != CliUninstall)
      return Usage(program, "'--from' and '--standard' go with --uninstall only");
    // Equal flags mean that both or neither were given; exactly one source of boot code is
    // required.
    if (m == CliUninstall && o->fromFile == o->standard)
      return Usage(program, "'--uninstall' needs either '--from FILE' or '--standard'");
    if (drivePicked)
      return Usage(program, "'--drive-a' is for the screen program: the modes take FILE names "
                            "as they are");
  }
  // rest holds the program name and at most one element for each argument, so it fits into argv,
  // and the closing null lands at the old end at the latest. "prog --list a" becomes "prog a" with
  // a count of 2.
  for (size_t i = 0; i < rest.size(); ++i) argv[i] = rest[i];
  argv[rest.size()] = nullptr;
  *argc = static_cast<int>(rest.size());
  return 0;
}

