// The menu commands Install/Enable, Uninstall/Disable and Uninstall/Master
// Boot Record: they ask, call the disk work of uninstall.h and show what it
// reports.
#pragma once

// The uninstall's choice window and its table, created with the boot menu
// editor's windows: 1 when created, 0 when memory ran out. Closing is safe
// for what was never created.
int UninstallChoiceCreate();
void UninstallChoiceClose();

void EnableCommand();
void DisableCommand();
void UninstallCommand();
