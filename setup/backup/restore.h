// Putting a backup back: reading a file that one of the Backup commands
// wrote, recognising its kind by its size, checking it against the disks as
// this run read them, and writing it. Nothing here draws: each step returns
// its outcome, the texts for the Messages window (Report) and, when it
// refuses a file, the text of the error box that says why. SETUP's Restore
// command shows them; a caller without a screen can print them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "setup/base/store.h"

struct Report;

constexpr unsigned MbrBackupSize = 512;
// The largest backup of all partition sectors: a full store, every sector
// reached by number.
constexpr unsigned MaxBackupFileSize = MaxSectorCount * NumberedRecordSize;

// The file last read by ReadBackupFile: at most MaxBackupFileSize + 1 bytes,
// so that a length above MaxBackupFileSize shows a file that is larger.
extern uint8_t BackupFileBytes[MaxBackupFileSize + 1];
extern size_t BackupFileLength;

// Reads the file at `path` into BackupFileBytes: 1 when read, else 0 with
// the refusal (the error box's text) in `refusal` (no such file, a directory or device,
// unreadable). Writes "\nReading %s: " and, on failure, "failed." into the
// report.
int ReadBackupFile(const char* path, Report& report, Note& refusal);

enum BackupKind { BackupRefused, BackupOfMbr, BackupOfSectors };

struct RestorePlan {
  BackupKind kind = BackupRefused;
  unsigned records = 0;       // sectors to write: 1 for a master boot record backup
  bool tableDiffers = false;  // master boot record: the file's table is not the disk's
  Note refusal;                // why it is refused
};

// Reads the file and checks it; writes nothing. A master boot record backup
// (512 bytes ending in 55 AA) goes whole to sector 1 of drive 80h, unless
// that disk holds a GUID partition table, a file system or a LUKS container;
// a backup of partition sectors (records of 516 or 524 bytes) is accepted
// only when every record names a sector this run's scan read, reached the
// same way, on a disk SETUP changes, and names it once; a master boot record
// whose disk identifier is not the disk's is said in the report. kind
// BackupRefused: the refusal says why.
RestorePlan PlanRestore(const char* path, Report& report);

enum RestoreResult { RestoreDone, RestoreRefused, RestoreWriteFailed };
// Writes what PlanRestore accepted (the file as it read it, still in
// BackupFileBytes), in file order, and brings SETUP's copies of the written
// sectors up to date. At a failed write it stops: the report says which
// records were written before it, and an error note without screen text
// names the disk whose write failed. A refused plan writes nothing. The
// system beneath is told of each disk's new table, as after a save.
RestoreResult RestoreBackup(const RestorePlan& plan, Report& report);
