// The scripted program for whole-SETUP tests: the same platform as the real
// program, with keys and clicks from a script file, the screen captured into
// a snapshot file, and failures injected on request.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/disks.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/scripted.h"
#include "setup/program/cli.h"
#include "setup/program/setup_main.h"

namespace {

const char* const program = "quillmark-setup-scripted";

class EntryFrontEnd : public ScriptedFrontEnd {
 public:
  std::string snapshotPath;
  bool diskStats = false;

  void WriteStdout(const char* text) override {
    ScriptedFrontEnd::WriteStdout(text);
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  [[noreturn]] void Exit(int status) override {
    Release();
    Finish();
    std::exit(status);
  }
  // Whatever way the run ends, the test gets its snapshots.
  void Finish() {
    std::fflush(stdout);
    if (!snapshotPath.empty() && !WriteSnapshots(snapshotPath, snapshots))
      std::fprintf(stderr, "%s: cannot write snapshots to '%s'\n", program, snapshotPath.c_str());
    if (diskStats)
      std::fprintf(stderr, "disk reads %llu writes %llu\n",
                   static_cast<unsigned long long>(DiskReadCalls()),
                   static_cast<unsigned long long>(DiskWriteCalls()));
  }
};

EntryFrontEnd frontEnd;

}  // namespace

int main(int argc, char** argv) {
  CliOptions cli;
  if (CliParse(&argc, argv, program, &cli) != 0) return 2;
  SetProgramHelp(CliHelpText);
  PlatformOptions options;
  switch (ParseOptions(argc, argv, true, program, &options)) {
    case OptionsDone: return 0;
    case OptionsUsage: return 2;
    case OptionsRun: break;
  }
  options.onlyReads = CliOnlyReads(cli.mode);
  if (!options.script.empty()) {
    std::string error;
    if (!frontEnd.LoadScript(options.script, &error)) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      return 2;
    }
  }
  frontEnd.exitThrows = false;
  frontEnd.mouse = !options.noMouse;
  frontEnd.snapshotPath = options.snapshots;
  frontEnd.diskStats = options.diskStats;
  if (int status = PlatformConfigure(options, program); status != 0) return status;
  if (cli.mode != CliNone) return CliRun(cli, program);
  MachineResetVideo(options.startMode);
  MachineSetFrontEnd(&frontEnd);
  try {
    int status = SetupMain();
    DosExit(status);
  } catch (const ScriptExhausted&) {
    frontEnd.snapshots.push_back(frontEnd.Capture("(script exhausted)"));
    frontEnd.Finish();
    std::fprintf(stderr, "%s: script exhausted: SETUP waits for input the script does not have\n",
                 program);
    std::exit(99);
  } catch (const std::exception& e) {
    frontEnd.snapshots.push_back(frontEnd.Capture("(exception)"));
    frontEnd.Finish();
    std::fprintf(stderr, "%s: uncaught exception: %s\n", program, e.what());
    std::exit(98);
  }
}
