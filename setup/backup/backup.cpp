// Backups of the first disk's master boot record and of all partition sectors.
#include "setup/backup/backup.h"

int BackupMbr() { return 0; }
int BackupAllSectors() { return 0; }
const char* AskBackupPath(const char*) { return nullptr; }
int WriteBackupFile(const char*, const void*, size_t) { return 0; }
