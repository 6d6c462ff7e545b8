// Restore from file as the user meets it: the name, what the file would
// write (Messages window), one confirmation, the writes, and the end of the
// run, since SETUP's scan and detection describe the disks as they were.
#include "setup/backup/restore_command.h"

#include <cstdio>

#include "setup/backup/backup.h"
#include "setup/backup/restore.h"
#include "setup/base/report.h"
#include "setup/base/windows.h"
#include "ui/confirm.h"
#include "ui/window.h"

int RestoreCommand() {
  const char* path = AskBackupPath("A:\\MBR.SEC");
  if (path == nullptr) return 0;  // "Canceled." is in the Messages window
  Report check;
  const RestorePlan plan = PlanRestore(path, check);
  ShowReport(check);
  if (plan.kind == BackupRefused) {
    MessageBox(plan.refusal.screen.c_str());
    return 0;
  }
  char question[32];
  if (plan.kind == BackupOfMbr) {
    std::snprintf(question, sizeof question, "%s",
                  plan.tableDiffers ? "Replace boot sector and table?"
                                    : "Table equal. Restore sector 1?");
  } else {
    std::snprintf(question, sizeof question, "Write %u partition sector(s)?", plan.records);
  }
  if (!ConfirmBox(question)) {
    WinPrintf(MessagesWindow, "\nNothing changed.");
    return 0;
  }
  Report writes;
  const RestoreResult result = RestoreBackup(plan, writes);
  ShowReport(writes);
  if (result == RestoreWriteFailed) {
    FatalExit(plan.kind == BackupOfMbr ? " FATAL ERROR:\n Cannot write to disk!"
                                       : " FATAL ERROR:\n Cannot write partition table(s)!");
  }
  MessageBox(" Restored. SETUP ends now: start it\n again to work on the disks as they\n are now.");
  return 1;
}
