// Backups of the first disk's master boot record and of all partition
// sectors to new files. A file is never overwritten: it is created
// exclusively, so nothing that exists at that name, a dangling symlink
// included, is touched.
#include "setup/backup/backup.h"

#include "platform/dos.h"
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
  return WriteBackupFile(path, PartitionStore,
                         static_cast<size_t>(SectorCount) * PartitionSectorSize);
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
void ShowFullName(const char* path) {
  char fullName[512];
  if (DosTrueName(path, fullName, sizeof fullName)) WinPrintf(MessagesWindow, "\nFile: %s", fullName);
}

}  // namespace

int WriteBackupFile(const char* path, const void* block, size_t length) {
  WinPrintf(MessagesWindow, "\nWriting %s: ", path);
  DosFile file;
  switch (DosCreateNew(path, &file.handle)) {
    case DosCreated:
      break;
    case DosExists:
      file.handle = -1;
      WinPrintf(MessagesWindow, "name not unique. Canceled.");
      MessageBox(
          " ERROR! There is already a file with\n this name. The file name must be\n unique.\n");
      return 0;
    default:
      file.handle = -1;
      WinPrintf(MessagesWindow, "failed.");
      MessageBox(" ERROR! Cannot create backup file.");
      return 0;
  }
  if (DosWrite(file.handle, block, length) != length) {
    // What was written stays on the medium.
    WinPrintf(MessagesWindow, "failed.");
    ShowFullName(path);
    MessageBox(" ERROR! Cannot write to backup file.");
    return 0;
  }
  DosClose(file.handle);
  file.handle = -1;
  WinPrintf(MessagesWindow, "okay.");
  ShowFullName(path);
  return 1;
}
