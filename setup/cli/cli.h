// The command-line modes: the work of SETUP's commands for scripts and image
// builders, without a screen. Each mode reads the disks as SETUP's start-up
// does, calls the same engine functions as the menu commands, and prints
// what they did; the option of a mode that writes is its confirmation.
#pragma once
#include <string>

#include "platform/options.h"

enum CliMode {
  CliNone,  // no mode option: the screen program runs
  CliList,
  CliMenu,
  CliInstall,
  CliEnable,
  CliDisable,
  CliUninstall,
  CliBackupMbr,
  CliBackupAll,
  CliRestore,
  CliCheck,
  CliTestBoot,
};

struct CliOptions {
  CliMode mode = CliNone;
  std::string file;        // MENUFILE, or the FILE of --backup-* and --restore
  std::string fromPath;    // --uninstall --from FILE
  bool json = false;
  bool noAct = false;
  bool overwrite = false;  // --install --overwrite: sectors 2 to 5 may hold other data
  bool fromFile = false;   // --uninstall --from FILE
  bool standard = false;   // --uninstall --standard
  unsigned seconds = 3;    // --test-boot --seconds N: how long each partition's code runs
  bool secondsGiven = false;
};

// Whether the mode only reads the disks (a listing, a backup into a file, a
// test boot): it opens them for reading only and may read a disk the system
// has in use.
bool CliOnlyReads(CliMode mode);

// The whole command line of either program through the one parser: the
// stand-in PC's options (`scripted` admits the test options), the mode and
// its flags. Prints --help, --version and usage errors itself.
OptionsResult ParseProgramOptions(int argc, char** argv, bool scripted, const char* program,
                                  CliOptions* cli, PlatformOptions* platform);

// Runs the mode on the drives the platform has opened; returns the exit
// status: 0 done, 1 the work failed or was refused, 2 trouble with a DISK.
int CliRun(const CliOptions& options, const char* program);
