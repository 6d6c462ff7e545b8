// quillmark-setup: SETUP in the terminal on disk images and block devices.
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/terminal.h"
#include "setup/program/cli.h"
#include "setup/program/setup_main.h"

namespace {
TerminalFrontEnd frontEnd;
}  // namespace

int main(int argc, char** argv) {
  const char* program = "quillmark-setup";
  CliOptions cli;
  if (CliParse(&argc, argv, program, &cli) != 0) return 2;
  SetProgramHelp(CliHelpText);
  PlatformOptions options;
  switch (ParseOptions(argc, argv, false, program, &options)) {
    case OptionsDone: return 0;
    case OptionsUsage: return 2;
    case OptionsRun: break;
  }
  options.onlyReads = CliOnlyReads(cli.mode);
  // Every problem with the disks is told before the screen is taken over.
  if (int status = PlatformConfigure(options, program); status != 0) return status;
  // A mode of the command line does its work without a screen.
  if (cli.mode != CliNone) return CliRun(cli, program);
  std::string error;
  MachineResetVideo(0x03);
  MachineSetFrontEnd(&frontEnd);
  if (!frontEnd.Start(&error)) {
    MachineSetFrontEnd(nullptr);
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  DosExit(SetupMain());
}
