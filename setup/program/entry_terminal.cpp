// quillmark-setup: SETUP in the terminal on disk images and block devices.
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/terminal.h"
#include "setup/program/start.h"
#include "setup/screen/setup_main.h"

namespace {

const char* const program = "quillmark-setup";
TerminalFrontEnd frontEnd;

int RunScreen(const PlatformOptions&) {
  std::string error;
  MachineResetVideo(0x03);
  MachineSetFrontEnd(&frontEnd);
  if (!frontEnd.Start(&error)) {
    // Withdraws the front end that did not start before the error is printed; the 2 becomes the
    // exit status by way of ProgramStart.
    MachineSetFrontEnd(nullptr);
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  DosExit(SetupMain());
}

}  // namespace

int main(int argc, char** argv) {
  // There is no prepare step, which ProgramStart skips when null, and false keeps the test options
  // out.
  return ProgramStart(argc, argv, FrontEndStart{program, false, nullptr, RunScreen});
}
