// The start both program entries share: the command line read once, the
// disks opened, then either a command-line mode or the screen program.
#pragma once
#include <string>

struct PlatformOptions;

// What an entry's front end adds to the start.
struct FrontEndStart {
  const char* program;  // the name in messages, --help and --version
  bool scripted;        // the test options are admitted
  // Before the disks are opened: the front end takes its options. False,
  // with `*error`, ends the run with exit status 2.
  bool (*prepare)(const PlatformOptions& options, std::string* error);
  // The screen program on the open disks; returns the exit status.
  int (*runScreen)(const PlatformOptions& options);
};

// Runs the program for argv; returns the exit status.
int ProgramStart(int argc, char** argv, const FrontEndStart& frontEnd);
