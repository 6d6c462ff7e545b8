// Backups of the first disk's master boot record and of all partition sectors.
#pragma once
#include <cstddef>

int BackupMbr();
int BackupAllSectors();
const char* AskBackupPath(const char* defaultPath);
int WriteBackupFile(const char* path, const void* block, size_t length);
