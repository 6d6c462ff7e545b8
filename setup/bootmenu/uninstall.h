// Switching the installed boot menu off and on, and taking the boot manager
// off the first disk. Nothing here draws or asks: each function does its
// disk work and returns its outcome with the texts for the Messages window
// (Report) and, when it refuses, the text of its error box. SETUP's menu
// commands ask first and show the results; a caller without a screen can
// print them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "setup/backup/restore.h"

struct Report;

// ---- Enable / Disable -------------------------------------------------------

// Whether the boot menu can be switched: an intact boot manager of this
// layout was found at start-up or installed in this run.
bool LoaderSwitchable();

// Whether the first disk can only be read: every command here then refuses
// before it writes anything.
bool FirstDiskReadOnly();

// Whether the boot menu is on: LoaderEnable of sector 1 as SETUP last read
// or wrote it.
bool LoaderIsOn();

enum LoaderSwitchResult {
  SwitchDone,
  SwitchUnchanged,  // the boot menu is on (off) already: nothing written
  SwitchNotInstalled,
  SwitchReadOnly,
  SwitchWriteFailed,
};
// Sets LoaderEnable (1 on, 0 off) in the first disk's sector 1 as SETUP last
// read or wrote it and writes that one sector; nothing else changes. With
// the loader off the boot sector boots the active partition at once.
LoaderSwitchResult SetLoaderEnable(uint8_t enable, Report& report);

// ---- Uninstall --------------------------------------------------------------

// Whether the first disk carries a boot manager of this layout with its
// loader in sectors 2 to 5 (intact or not): only then are those sectors
// known to be the boot manager's, and only then may uninstalling clear them.
bool UninstallPossible();

// Null when SETUP may write the first disk's sector 1 to uninstall, else
// the text of the box that refuses: a GPT disk whose protective master boot
// record kept our code, or another disk SETUP only lists, is never written.
std::optional<Note> FirstDiskUninstallRefusal();

struct UninstallPlan {
  bool accepted = false;
  bool tableDiffers = false;  // from a file: its partition table is not the disk's (kept)
  uint8_t sector[512] = {};   // the new sector 1: the code, then the disk's own 1B8h-1FDh
  Note refusal;  // why it is not accepted
};

// The boot code of a master boot record backup file: accepted only when it
// has 512 bytes, ends in 55 AA and is no Quillmark boot sector ("QMRK" at
// +002h). Reads the file; writes nothing.
UninstallPlan PlanUninstallFromFile(const char* path, Report& report);
// The standard boot code: boots the active partition, carries no "QMRK".
// Either plan is refused when sectors 2 to 5, which it would clear, cannot
// be read: nothing is written then.
UninstallPlan PlanUninstallStandard(Report& report);

enum UninstallResult { UninstallDone, UninstallRefused, UninstallReadOnly, UninstallWriteFailed };
// Writes the plan's sector 1, then clears sectors 2 to 5 (left alone when a
// partition sector of the scan or a partition lies there); SETUP then counts
// the disk as one without the boot manager (the boot menu commands start
// from SETUP's own configuration). Refused, with nothing written, for a
// plan not accepted or when UninstallPossible() is false. A failed write
// stops; the report says what was written.
UninstallResult UninstallBootManager(const UninstallPlan& plan, Report& report);
