// Finding an installed boot manager at start-up, and installing it. Neither
// draws: each returns its outcome and the texts for the Messages window.
#pragma once

struct Report;

// 0 when a boot manager of this layout is installed but its loader sectors
// cannot be read, else 1.
int DetectInstalled(Report& report);

enum InstallResult {
  InstallDone,
  InstallRefused,      // a partition starts in the boot manager's sectors: nothing written
  InstallReadOnly,     // the first disk can only be read: nothing written
  InstallWriteFailed,  // a write failed: sector 1 or sectors 2-5 may be changed
};
// Writes both images to the first disk.
InstallResult InstallBootManager(Report& report);
