// The scripted program for whole-SETUP tests: the same platform as the real
// program, with keys and clicks from a script file, the screen captured into
// a snapshot file, and failures injected on request.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/disks.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/scripted.h"
#include "setup/program/start.h"
#include "setup/screen/setup_main.h"

namespace {

const char* const program = "quillmark-setup-scripted";

// Finish stands apart from Exit so that a run ended by an exception can write its snapshots too:
// RunScreen's handlers call it themselves and then leave with their own status.
class EntryFrontEnd : public ScriptedFrontEnd {
 public:
  std::string snapshotPath;
  bool diskStats = false;

  void WriteStdout(const char* text) override {
    // The base class gets the text first; the copy to the real stdout is flushed at once, so it is
    // out before a later message on stderr.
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
    // An empty path means no snapshot file was asked for. A failed write is only reported: the
    // exit status stays as the run gave it.
    if (!snapshotPath.empty() && !WriteSnapshots(snapshotPath, snapshots))
      std::fprintf(stderr, "%s: cannot write snapshots to '%s'\n", program, snapshotPath.c_str());
    if (diskStats)
      std::fprintf(stderr, "disk reads %llu writes %llu\n",
                   static_cast<unsigned long long>(DiskReadCalls()),
                   static_cast<unsigned long long>(DiskWriteCalls()));
  }
};

EntryFrontEnd frontEnd;

bool Prepare(const PlatformOptions& options, std::string* error) {
  // Without a script name nothing is loaded and the start goes on.
  if (!options.script.empty() && !frontEnd.LoadScript(options.script, error)) return false;
  frontEnd.exitThrows = false;
  frontEnd.mouse = !options.noMouse;
  frontEnd.snapshotPath = options.snapshots;
  frontEnd.diskStats = options.diskStats;
  return true;
}

int RunScreen(const PlatformOptions& options) {
  MachineResetVideo(options.startMode);
  MachineSetFrontEnd(&frontEnd);
  try {
    int status = SetupMain();
    DosExit(status);
  } catch (const ScriptExhausted&) {
    // The last screen has to join the snapshots before Finish, which writes them to the file.
    frontEnd.snapshots.push_back(frontEnd.Capture("(script exhausted)"));
    frontEnd.Finish();
    std::fprintf(stderr, "%s: script exhausted: SETUP waits for input the script does not have\n",
                 program);
    std::exit(99);
  } catch (const std::exception& e) {
    frontEnd.snapshots.push_back(frontEnd.Capture("(exception)"));
    frontEnd.Finish();
    std::fprintf(stderr, "%s: uncaught exception: %s\n", program, e.what());
    // 98 here and 99 above let a test tell an exception from a script that is too short.
    std::exit(98);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return ProgramStart(argc, argv, FrontEndStart{program, true, Prepare, RunScreen});
}
