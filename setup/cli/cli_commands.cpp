// --enable, --disable, --uninstall and --restore: the menu commands of the
// same names with their checks, the option standing for the confirmation;
// one line for each sector written.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/disks.h"
#include "platform/dos.h"
#include "setup/base/store.h"

#include "setup/backup/restore.h"
#include "setup/base/report.h"
#include "setup/bootmenu/uninstall.h"
#include "setup/cli/cli_common.h"

namespace {

// Said by the check before an engine runs and again when the engine itself finds the disk
// read-only, so both routes give the same words.
const char* const ReadOnlyText = "the disk can only be read: nothing was written";

// Call it after PrintWrittenSectors(): "listed above" means the lines that function printed. The 1
// is the exit status, so a mode can return the call directly.
int WriteFailed(const char* program, int disk) {
  CliError(program, disk, "a write failed: the sectors listed above were written, no others");
  return 1;
}

// A restored table may differ from the one the system beneath holds for a
// block device: it is told, as after a saved partition edit.
void TellNewTables(const char* program) {
  // The write log can hold several sectors of one drive. The flag keeps it to one request, and at
  // most one message, for each disk.
  std::vector<bool> told(DiskCount, false);
  for (const WrittenSector& w : DisksWrittenSectors()) {
    // Drive 82h gives index 2. A number below 80h wraps to a huge unsigned value, which the range
    // check on the next line drops together with disks beyond DiskCount.
    const unsigned d = w.drive - 0x80u;
    if (d >= told.size() || told[d]) continue;
    told[d] = true;
    // A table the system does not take up is only reported. The restore itself succeeded, so the
    // exit status stays 0.
    switch (DosPartitionTableChanged(w.drive)) {
      case DosTableBusy:
        CliError(program, static_cast<int>(d),
                 "in use: restored, but the system keeps the old partition table");
        break;
      case DosTableNotTaken:
        CliError(program, static_cast<int>(d),
                 "restored, but the system could not take the new partition table");
        break;
      default: break;
    }
  }
}

}  // namespace

// Each check ends the mode before anything is written, and SetLoaderEnable() comes last. Finding
// the menu already in the wanted state counts as success, so a script may repeat the command.
int CliSwitchMode(const CliOptions& options, const char* program) {
  const uint8_t enable = options.mode == CliEnable ? 1 : 0;
  // The refusal counts only where a boot manager could be uninstalled. Otherwise control goes on
  // to the next check, which says that none is installed.
  if (const auto refusal = FirstDiskUninstallRefusal(); UninstallPossible() && refusal) {
    CliNote(program, *refusal);
    return 1;
  }
  if (!LoaderSwitchable()) {
    CliError(program, 0, "no intact boot manager of this version is installed: nothing to " +
                             std::string(enable != 0 ? "enable" : "disable"));
    return 1;
  }
  // What the user asked for holds already: done, without a write.
  if (LoaderIsOn() == (enable != 0)) {
    CliError(program, 0,
             std::string("the boot menu is already ") + (enable != 0 ? "enabled" : "disabled") +
                 ": nothing was written");
    return 0;
  }
  // Tested after the state, so that --enable on a read-only disk whose menu is already on still
  // returns 0.
  if (FirstDiskReadOnly()) {
    CliError(program, 0, ReadOnlyText);
    return 1;
  }
  Report report;
  const LoaderSwitchResult result = SetLoaderEnable(enable, report);
  // Printed before the result is looked at: after a failed write the user must see which sectors
  // did change.
  PrintWrittenSectors(options.noAct);
  switch (result) {
    case SwitchDone:
    case SwitchUnchanged: return 0;
    case SwitchNotInstalled: CliError(program, 0, "no boot manager installed"); return 1;
    case SwitchReadOnly: CliError(program, 0, ReadOnlyText); return 1;
    case SwitchWriteFailed: break;
  }
  return WriteFailed(program, 0);
}

// Works in two steps: a plan that is accepted or carries its refusal, then UninstallBootManager()
// carrying it out. CheckCombination() lets exactly one of --from and --standard through, so the
// else branch below means --standard.
int CliUninstallMode(const CliOptions& options, const char* program) {
  if (!UninstallPossible()) {
    CliError(program, 0, "no boot manager of this version is on the disk: nothing to uninstall");
    return 1;
  }
  if (FirstDiskReadOnly()) {
    CliError(program, 0, ReadOnlyText);
    return 1;
  }
  Report plan;
  UninstallPlan p;
  if (options.fromFile) {
    std::string name;
    // HostFileName() has already printed why the path was refused.
    if (!HostFileName(options.fromPath, &name, program)) return 1;
    p = PlanUninstallFromFile(name.c_str(), plan);
    if (!p.accepted) {
      // The complaint is about the file, so no disk is named; the standard plan's refusal below
      // names disk 0.
      CliError(program, NoDisk, "'" + options.fromPath + "': " + p.refusal.line);
      return 1;
    }
    // Only a remark for the user: the uninstall goes on.
    if (p.tableDiffers)
      std::printf("%s: its partition table differs from the disk's: the disk's table is kept\n",
                  options.fromPath.c_str());
  } else {
    p = PlanUninstallStandard(plan);
    if (!p.accepted) {
      CliError(program, 0, p.refusal.line);
      return 1;
    }
  }
  Report writes;
  const UninstallResult result = UninstallBootManager(p, writes);
  PrintWrittenSectors(options.noAct);
  switch (result) {
    case UninstallDone: return 0;
    case UninstallRefused: CliError(program, 0, p.refusal.line); return 1;
    case UninstallReadOnly: CliError(program, 0, ReadOnlyText); return 1;
    case UninstallWriteFailed: break;
  }
  return WriteFailed(program, 0);
}

// The file's content, not an option, decides whether a master boot record or a set of partition
// sectors is restored. Both kinds go through the same RestoreBackup().
int CliRestoreMode(const CliOptions& options, const char* program) {
  std::string name;
  if (!HostFileName(options.file, &name, program)) return 1;
  Report check;
  const RestorePlan plan = PlanRestore(name.c_str(), check);
  if (plan.kind == BackupRefused) {
    CliError(program, NoDisk, "'" + options.file + "': " + plan.refusal.line);
    return 1;
  }
  if (plan.kind == BackupOfMbr)
    std::printf("%s: a master boot record backup: %s\n", options.file.c_str(),
                plan.tableDiffers ? "its partition table replaces the disk's"
                                  : "its partition table equals the disk's");
  else
    std::printf("%s: a backup of %u partition sector%s, each read by this run\n",
                options.file.c_str(), plan.records, plan.records == 1 ? "" : "s");
  Report writes;
  const RestoreResult result = RestoreBackup(plan, writes);
  PrintWrittenSectors(options.noAct);
  // With --no-act the log holds sectors that were not written, so the system has no new table to
  // read. A restore that failed halfway is not announced either.
  if (result == RestoreDone && !options.noAct) TellNewTables(program);
  switch (result) {
    case RestoreDone: return 0;
    case RestoreRefused: CliError(program, NoDisk, plan.refusal.line); return 1;
    case RestoreWriteFailed: break;
  }
  // The result does not say which disk failed, so it is taken from the engine's notes. With
  // several error notes the last one counts; with none the message names no disk.
  int failed = NoDisk;
  for (const Note& note : writes.notes)
    if (note.level == NoteLevel::Error) failed = note.disk;
  return WriteFailed(program, failed);
}
