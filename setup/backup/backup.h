// Backups of the first disk's master boot record and of all partition sectors.
#pragma once
#include <cstddef>

int BackupMbr();
int BackupAllSectors();
const char* AskBackupPath(const char* defaultPath);
// Shows the outcome of WriteBackupBytes in the Messages window and its box.
int WriteBackupFile(const char* path, const void* block, size_t length);

struct Report;
enum BackupWriteResult {
  BackupWritten,
  BackupNameTaken,
  BackupCreateFailed,
  BackupWriteFailed,         // the unfinished file is left (it could not be removed)
  BackupWriteFailedRemoved,  // the unfinished file was removed again
};
// Writes the block to a new file at the DOS path; never replaces anything
// at that name. The Messages texts go into the report; draws nothing. A
// write that fails removes the file it made where it can.
BackupWriteResult WriteBackupBytes(const char* path, const void* block, size_t length,
                                   Report& report);
