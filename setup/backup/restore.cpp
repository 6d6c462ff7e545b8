// Restore from the files of the Backup commands. A file is read whole and
// checked before anything is written: a master boot record backup must be a
// boot sector, and every record of a partition sectors backup must name a
// sector that this run read, so a file of another machine, another disk
// layout or a damaged file is refused with nothing written.
#include "setup/backup/restore.h"

#include <cstdio>
#include <cstring>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "setup/base/report.h"

uint8_t BackupFileBytes[MaxBackupFileSize + 1];
size_t BackupFileLength = 0;

namespace {

struct ReadOnlyFile {
  int handle = -1;
  ~ReadOnlyFile() {
    if (handle >= 0) DosClose(handle);
  }
};

void Refuse(char (&refusal)[RefusalSize], const char* text) {
  std::snprintf(refusal, RefusalSize, "%s", text);
}

// Cylinder and sector number of a CL/CH pair.
unsigned CylinderOf(uint8_t cl, uint8_t ch) { return ch | (cl & 0xC0u) << 2; }

uint8_t* FileRecord(unsigned i) { return BackupFileBytes + i * PartitionSectorSize; }

// A partition sectors backup: every record must be a sector of the store.
// The record format is the store's own (BackupAllSectors writes the store
// as it is), so the store decides what "the same sector" means.
bool CheckRecords(RestorePlan& plan) {
  for (unsigned i = 0; i < plan.records; ++i) {
    const uint8_t* record = FileRecord(i);
    if (FindStoreRecord(record) >= 0) continue;
    std::snprintf(plan.refusal, RefusalSize,
                  " ERROR! Record %u of the file names\n drive %02Xh, cylinder %u, head %u,\n"
                  " sector %u, which SETUP has not read.\n Nothing was written.",
                  i + 1, 0x80u + record[RecDisk],
                  CylinderOf(record[RecSector], record[RecCylinder]), record[RecHead],
                  record[RecSector] & 0x3Fu);
    return false;
  }
  return true;
}

unsigned DisksNamed(unsigned records) {
  bool named[256] = {};
  unsigned n = 0;
  for (unsigned i = 0; i < records; ++i) {
    const uint8_t disk = FileRecord(i)[RecDisk];
    if (!named[disk]) ++n;
    named[disk] = true;
  }
  return n;
}

// A disk that can only be read takes none of the file's sectors.
bool RefuseReadOnly(RestorePlan& plan, uint8_t drive, Report& report) {
  if (!BiosDiskWriteProtected(drive)) return false;
  report.Say("refused.");
  std::snprintf(plan.refusal, RefusalSize,
                " ERROR! Disk %02Xh can only be read:\n nothing was written.", drive);
  return true;
}

// SETUP's copies follow what is now on the disk.
void Remember(const uint8_t* record) {
  const int index = FindStoreRecord(record);
  if (index < 0) return;
  std::memcpy(StoreRecord(static_cast<unsigned>(index)) + RecData, record + RecData, 512);
  if (index == 0) std::memcpy(MbrCopy, record + RecData, 512);
}

}  // namespace

bool HasBootSignature(const uint8_t* sector) {
  return Get16(sector + BsBootSignature) == BootSignatureWord;
}

int ReadBackupFile(const char* path, Report& report, char (&refusal)[RefusalSize]) {
  char line[96];
  std::snprintf(line, sizeof line, "\nReading %s: ", path);
  report.Say(line);
  BackupFileLength = 0;
  ReadOnlyFile file;
  switch (DosOpenRead(path, &file.handle)) {
    case DosOpened: break;
    case DosNotFound:
      file.handle = -1;
      report.Say("failed.");
      Refuse(refusal, " ERROR! There is no file with this\n name.");
      return 0;
    case DosNotAFile:
      file.handle = -1;
      report.Say("failed.");
      Refuse(refusal, " ERROR! This name is a directory or a\n device, not a backup file.");
      return 0;
    default:
      file.handle = -1;
      report.Say("failed.");
      Refuse(refusal, " ERROR! Cannot open backup file.");
      return 0;
  }
  const long n = DosRead(file.handle, BackupFileBytes, sizeof BackupFileBytes);
  if (n < 0) {
    report.Say("failed.");
    Refuse(refusal, " ERROR! Cannot read backup file.");
    return 0;
  }
  BackupFileLength = static_cast<size_t>(n);
  return 1;
}

RestorePlan PlanRestore(const char* path, Report& report) {
  RestorePlan plan;
  if (!ReadBackupFile(path, report, plan.refusal)) return plan;
  const size_t length = BackupFileLength;
  if (length == MbrBackupSize) {
    if (!HasBootSignature(BackupFileBytes)) {
      report.Say("refused.");
      Refuse(plan.refusal, " ERROR! The file does not end in 55 AA:\n it is no master boot record.");
      return plan;
    }
    if (RefuseReadOnly(plan, BootDrive, report)) return plan;
    plan.kind = BackupOfMbr;
    plan.records = 1;
    plan.tableDiffers = std::memcmp(BackupFileBytes + BsPartitionTable, MbrCopy + BsPartitionTable,
                                    BsPartitionTableSize) != 0;
    report.Say("master boot record backup.");
    report.Say(plan.tableDiffers
                   ? "\nIt replaces sector 1 of drive 80h and the partition table there."
                   : "\nIt replaces sector 1 of drive 80h; the partition table is the same.");
    return plan;
  }
  if (length == 0 || length > MaxBackupFileSize || length % PartitionSectorSize != 0) {
    report.Say("refused.");
    if (length > MaxBackupFileSize) {
      Refuse(plan.refusal, " ERROR! The file is larger than any\n backup SETUP writes.");
    } else {
      std::snprintf(plan.refusal, RefusalSize,
                    " ERROR! The file has %u bytes; a\n backup has 512 (master boot record)\n"
                    " or a multiple of 516 (partition\n sectors).",
                    static_cast<unsigned>(length));
    }
    return plan;
  }
  plan.records = static_cast<unsigned>(length / PartitionSectorSize);
  if (!CheckRecords(plan)) {
    report.Say("refused.");
    plan.records = 0;
    return plan;
  }
  for (unsigned i = 0; i < plan.records; ++i) {
    if (RefuseReadOnly(plan, static_cast<uint8_t>(0x80 + FileRecord(i)[RecDisk]), report)) {
      plan.records = 0;
      return plan;
    }
  }
  plan.kind = BackupOfSectors;
  report.Say("%u partition sector(s) of %u disk(s).", plan.records, DisksNamed(plan.records));
  report.Say("\nEvery one was read by this run; they are written in the file's order.");
  return plan;
}

RestoreResult RestoreBackup(const RestorePlan& plan, Report& report) {
  if (plan.kind == BackupRefused) return RestoreRefused;
  if (plan.kind == BackupOfMbr) {
    report.Say("\nWriting sector 1 of drive 80h: ");
    if (DiskWrite(BackupFileBytes, BootDrive, 0, 0, 1, 1) != 0) {
      report.Say("failed!");
      return RestoreWriteFailed;
    }
    std::memcpy(MbrCopy, BackupFileBytes, MbrBackupSize);
    std::memcpy(StoreRecord(0) + RecData, BackupFileBytes, MbrBackupSize);
    report.Say("done.");
    return RestoreDone;
  }
  report.Say("\nWriting %u partition sector(s): ", plan.records);
  for (unsigned i = 0; i < plan.records; ++i) {
    const uint8_t* record = FileRecord(i);
    if (WriteRecordSector(record) != 0) {
      report.Say("failed!");
      if (i == 0) {
        report.Say("\nRecord 1 failed: no sector was written.");
      } else if (i == 1) {
        report.Say("\nRecord 1 was written; record 2 failed, later ones not tried.");
      } else {
        report.Say("\nRecords 1 to %u were written; record %u failed, later ones not tried.", i,
                   i + 1);
      }
      return RestoreWriteFailed;
    }
    Remember(record);
  }
  report.Say("done.");
  return RestoreDone;
}
