// SETUP's fixed window set and the operations every command uses to talk to
// the user.
#pragma once
#include "ui/window.h"

extern Window* MainWindow;
extern Window* PartitionsWindow;
extern Window* AboutBox;
extern Window* MessagesWindow;
extern Window* SysIdWindow;
extern Window* ActiveFlagWindow;
extern Window* MessageBoxWindow;
extern Window* HelpWindow;
extern Window* BackupPathWindow;

struct Report;

void MessageBox(const char* text);
[[noreturn]] void FatalExit(const char* text);
void ShowAbout();
// The texts of an engine step, into the Messages window in their order.
void ShowReport(const Report& report);

// Writes to standard output every line the Messages window was told during
// the run, for after the screen is gone (the end of the run does).
void WriteMessages();

// What FatalExit releases before it ends SETUP: the program registers its
// shutdown here, so that the window set need not know what exists above it.
void SetFatalRelease(void (*release)());

// Made during start-up and closed near the end of the shutdown: the window
// set and the confirmation box, in their order. A window that cannot be
// created ends SETUP through FatalExit; closing skips what was never created.
void CreateWindowSet();
void CloseWindowSet();
