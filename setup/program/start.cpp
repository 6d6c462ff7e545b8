#include "setup/program/start.h"

#include <cstdio>

#include "platform/options.h"
#include "setup/cli/cli.h"

int ProgramStart(int argc, char** argv, const FrontEndStart& f) {
  CliOptions cli;
  PlatformOptions options;
  switch (ParseProgramOptions(argc, argv, f.scripted, f.program, &cli, &options)) {
    case OptionsDone: return 0;
    case OptionsUsage: return 2;
    case OptionsRun: break;
  }
  if (std::string error; f.prepare != nullptr && !f.prepare(options, &error)) {
    std::fprintf(stderr, "%s: %s\n", f.program, error.c_str());
    return 2;
  }
  // Every problem with the disks is told before the screen is taken over.
  if (int status = PlatformConfigure(options, f.program); status != 0) return status;
  // A mode of the command line does its work without a screen.
  if (cli.mode != CliNone) return CliRun(cli, f.program);
  return f.runScreen(options);
}
