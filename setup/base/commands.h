// The desktop's commands: what the menu bar offers, each entry by its name.
#pragma once
#include <cstdint>

struct MenuBarItem;

enum class Command {
  None,  // a code no entry of the bar gives
  BootMenu,
  Enable,
  Uninstall,
  Disable,
  DefaultEntry,
  Timeout,
  StartId,
  EditPartitions,
  BackupMbr,
  BackupAll,
  Restore,
  About,
  TestBoot,
  Quit,
};

// Whether the Info menu offers " Test boot... " (it needs QEMU); set before
// CommandBar.
extern bool InfoOffersTestBoot;

// The menu bar made from the command table, ready for the desktop's window
// definition; made afresh on every call (the layout links the records).
MenuBarItem* CommandBar();
// The command of a code MenuRun returned on the bar CommandBar made. Esc on
// the bar asks what Quit asks, so it is Quit.
Command CommandOf(uint16_t menuCode);
