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

void MessageBox(const char* text);
[[noreturn]] void FatalExit(const char* text);
void ShowAbout();

// Start-up step 5 and shutdown step 4: the window set and the confirmation
// box, in their order. A window that cannot be created ends SETUP through
// FatalExit; closing skips what was never created.
void CreateWindowSet();
void CloseWindowSet();
