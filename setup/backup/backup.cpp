// Backups of the first disk's master boot record and of all partition
// sectors to new files. A file is never overwritten: it is created
// exclusively, so nothing that exists at that name, a dangling symlink
// included, is touched.
#include "setup/backup/backup.h"

#include <string>

#include "platform/dos.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/base/windows.h"
#include "ui/field_edit.h"
#include "ui/window.h"

namespace {

constexpr unsigned BackupPathSize = 57;  // 56 characters and the NUL
char BackupPath[BackupPathSize];

TableField PathField = {.Type = FieldText, .Col = 0, .Row = 0, .Width = 56, .NormalAttr = 0,
                        .CurrentAttr = 0, .FixedAttr = 0, .Flags = 0, .Next = nullptr,
                        .Prev = nullptr, .Value = BackupPath, .NoValue = nullptr,
                        .YesValue = nullptr, .Handler = nullptr, .Result = 0, .Tag = 0};

// Closes the backup file on every way out of WriteBackupFile.
struct DosFile {
  int handle = -1;
  ~DosFile() {
    if (handle >= 0) DosClose(handle);
  }
};

}  // namespace

int BackupMbr() {
  const char* path = AskBackupPath("A:\\MBR.SEC");
  if (path == nullptr) return 0;
  return WriteBackupFile(path, MbrCopy, sizeof MbrCopy);
}

int BackupAllSectors() {
  const char* path = AskBackupPath("A:\\PART_SEC.ALL");
  if (path == nullptr) return 0;
  const std::vector<uint8_t> bytes = AllSectorsBackupBytes();
  return WriteBackupFile(path, bytes.data(), bytes.size());
}

const char* AskBackupPath(const char* defaultPath) {
  WinClear(HelpWindow);
  WinPrintf(HelpWindow,
            " Enter path name for backup file. Press <Enter> if ready or <Esc>\n to cancel.");
  WinToFront(HelpWindow);
  WinToFront(BackupPathWindow);
  unsigned n = 0;
  for (; defaultPath[n] != 0 && n < BackupPathSize - 1; ++n) BackupPath[n] = defaultPath[n];
  BackupPath[n] = 0;
  const int accepted = FieldEdit(BackupPathWindow, 2, 0, 0x0600, &PathField, BackupPath, nullptr);
  if (!accepted) WinPrintf(MessagesWindow, "\nCanceled.");
  WinToBack(BackupPathWindow);
  WinToBack(HelpWindow);
  if (!accepted) return nullptr;
  BackupPath[BackupPathSize - 1] = 0;
  return BackupPath;
}

namespace {

// Where the file went, in the system's own full name of it.
void SayFullName(const char* path, Report& report) {
  char fullName[512];
  if (!DosTrueName(path, fullName, sizeof fullName)) return;
  report.Say("\nFile: ");
  report.Say(fullName);
}

// The system's word on why a file call failed.
void SayReason(Report& report) {
  report.Say("\nReason: ");
  report.Say(DosErrorText());
}

}  // namespace

BackupWriteResult WriteBackupBytes(const char* path, const void* block, size_t length,
                                   Report& report) {
  report.Say(("\nWriting " + std::string(path) + ": ").c_str());
  DosFile file;
  switch (DosCreateNew(path, &file.handle)) {
    case DosCreated:
      break;
    case DosExists:
      file.handle = -1;
      report.Say("name not unique. Canceled.");
      return BackupNameTaken;
    default:
      file.handle = -1;
      report.Say("failed.");
      SayReason(report);
      return BackupCreateFailed;
  }
  if (DosWrite(file.handle, block, length) != length) {
    report.Say("failed.");
    SayReason(report);
    // A partial backup is no backup; gone again, the name can be tried
    // once more (on another medium, after making room).
    const bool removed = DosDiscard(file.handle);
    file.handle = -1;
    if (removed) {
      report.Say("\nThe unfinished file was removed.");
      return BackupWriteFailedRemoved;
    }
    SayFullName(path, report);
    report.Say(" (unfinished)");
    return BackupWriteFailed;
  }
  DosClose(file.handle);
  file.handle = -1;
  report.Say("okay.");
  SayFullName(path, report);
  return BackupWritten;
}

int WriteBackupFile(const char* path, const void* block, size_t length) {
  Report report;
  const BackupWriteResult result = WriteBackupBytes(path, block, length, report);
  ShowReport(report);
  switch (result) {
    case BackupWritten: return 1;
    case BackupNameTaken:
      MessageBox(
          " ERROR! There is already a file with\n this name. The file name must be\n unique.\n");
      break;
    case BackupCreateFailed: MessageBox(" ERROR! Cannot create backup file."); break;
    case BackupWriteFailed:
    case BackupWriteFailedRemoved: MessageBox(" ERROR! Cannot write to backup file."); break;
  }
  return 0;
}
