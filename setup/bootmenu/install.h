// Finding an installed boot manager at start-up, and installing it. Neither
// draws: each returns its outcome and the texts for the Messages window.
#pragma once

#include <cstdint>

struct Report;

// What the detection found on the first disk's sector 1 and loader sectors.
enum DetectedState {
  DetectedNone,          // no "QMRK": not installed
  DetectedOtherVersion,  // another layout version: nothing taken over
  DetectedUnreadable,    // the loader sectors cannot be read
  DetectedCorrupted,     // checksums differ, or a configuration the loader cannot use
  DetectedOkay,          // intact: its configuration was taken over
};
struct Detection {
  DetectedState state = DetectedNone;
  uint16_t storedChecksum = 0, computedChecksum = 0;  // when the loader was read
};
extern Detection Detected;  // set by DetectInstalled
// The state in the words of --menu and --test-boot: "not installed", "okay" ...
const char* StateName(DetectedState state);

// 0 when a boot manager of this layout is installed but its loader sectors
// cannot be read, else 1.
int DetectInstalled(Report& report);

enum InstallResult {
  InstallDone,
  InstallRefused,       // a partition of the first disk starts in sectors 1 to 5
  InstallRefusedTable,  // a partition sector of the first disk lies in sectors 2 to 5
  InstallReadOnly,      // the first disk can only be read
  InstallSectorsInUse,  // sectors 2 to 5 hold something else than a loader of ours
  InstallWriteFailed,   // a write failed: sector 1 or sectors 2-5 may be changed
};
// Whether sectors 1 to 5 of the first disk hold anything of its partitions:
// InstallRefusedTable for a partition sector of the store in sectors 2 to 5,
// InstallRefused for a partition that starts in sectors 1 to 5, else
// InstallDone.
InstallResult TrackZeroInUse();

// Writes both images to the first disk. Nothing is written when refused, nor
// when sectors 2 to 5 are in use and `overwrite` (the user's consent) is false.
// Onto an installed copy whose boot menu is switched off the boot sector
// goes with the menu still off (LoaderKeptOff), and the report says so.
InstallResult InstallBootManager(Report& report, bool overwrite);
// Whether the first disk carries the boot manager that detection found or
// this run installed, with its boot menu switched off: an installation keeps
// it off.
bool LoaderKeptOff();
