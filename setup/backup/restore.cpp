// Restore from the files of the Backup commands. A file is read whole and
// checked before anything is written: a master boot record backup must be a
// boot sector, and every record of a partition sectors backup must name a
// sector that this run read, so a file of another disk layout or a damaged
// file is refused with nothing written. A master boot record of another disk
// (its identifier differs) is told before the question.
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

void Refuse(Note& refusal, const char* screen, const char* line, int disk = NoDisk) {
  refusal = ErrorNote(disk, screen, line);
}

// A refusal whose box names numbers: `format` fills in the box.
template <typename... Args>
void RefuseFormat(Note& refusal, int disk, const std::string& line, const char* format,
                  Args... args) {
  char screen[192];
  std::snprintf(screen, sizeof screen, format, args...);
  refusal = ErrorNote(disk, screen, line);
}

// The records of the partition sectors backup last planned, pointing into
// BackupFileBytes.
std::vector<BackupRecord> fileRecords;

// A partition sectors backup: every record must be a sector of the store,
// reached the same way, on a disk whose sectors SETUP writes.
bool CheckRecords(RestorePlan& plan) {
  for (unsigned i = 0; i < plan.records; ++i) {
    const BackupRecord& r = fileRecords[i];
    // The Backup writes each sector once: a file that names one twice (two
    // backups put together) leaves open which of them the user means.
    for (unsigned k = 0; k < i; ++k) {
      if (fileRecords[k].disk != r.disk || !SamePlace(fileRecords[k].place, r.place)) continue;
      RefuseFormat(plan.refusal, NoDisk,
                   "Records " + std::to_string(k + 1) + " and " + std::to_string(i + 1) +
                       " of the file name the same sector: the file is damaged. Nothing was "
                       "written.",
                   " ERROR! Records %u and %u of the file\n name the same sector: the file is\n"
                   " damaged. Nothing was written.",
                   k + 1, i + 1);
      return false;
    }
    const int index = FindStoreRecord(r.disk, r.place);
    if (index >= 0 && DiskWritable(r.disk)) continue;
    char drive[8];
    std::snprintf(drive, sizeof drive, "%02Xh", 0x80u + r.disk);
    const std::string record = "Record " + std::to_string(i + 1) + " of the file ";
    if (index >= 0) {
      RefuseFormat(plan.refusal, r.disk,
                   record + "is for drive " + drive +
                       ", which has no partition table SETUP changes. Nothing was written.",
                   " ERROR! Record %u of the file is for\n drive %s, which has no partition\n"
                   " table SETUP changes.\n Nothing was written.",
                   i + 1, drive);
    } else if (r.place.bySectorNumber) {
      const unsigned long long number = r.place.sectorNumber;
      RefuseFormat(plan.refusal, r.disk,
                   record + "names drive " + drive + ", sector number " + std::to_string(number) +
                       ", which SETUP has not read. Nothing was written.",
                   " ERROR! Record %u of the file names\n drive %s, sector number %llu,\n"
                   " which SETUP has not read.\n Nothing was written.",
                   i + 1, drive, number);
    } else {
      const unsigned c = r.place.chs.Cylinder(), h = r.place.chs.head, s = r.place.chs.Sector();
      RefuseFormat(plan.refusal, r.disk,
                   record + "names drive " + drive + ", cylinder " + std::to_string(c) +
                       ", head " + std::to_string(h) + ", sector " + std::to_string(s) +
                       ", which SETUP has not read. Nothing was written.",
                   " ERROR! Record %u of the file names\n drive %s, cylinder %u, head %u,\n"
                   " sector %u, which SETUP has not read.\n Nothing was written.",
                   i + 1, drive, c, h, s);
    }
    return false;
  }
  return true;
}

unsigned DisksNamed(unsigned records) {
  bool named[256] = {};
  unsigned n = 0;
  for (unsigned i = 0; i < records; ++i) {
    const uint8_t disk = fileRecords[i].disk;
    if (!named[disk]) ++n;
    named[disk] = true;
  }
  return n;
}

// A disk that can only be read takes none of the file's sectors.
bool RefuseReadOnly(RestorePlan& plan, uint8_t drive, Report& report) {
  if (!BiosDiskWriteProtected(drive)) return false;
  report.Say("refused.");
  char name[8];
  std::snprintf(name, sizeof name, "%02Xh", drive);
  RefuseFormat(plan.refusal, drive - 0x80, std::string("Disk ") + name +
                                               " can only be read: nothing was written.",
               " ERROR! Disk %s can only be read:\n nothing was written.", name);
  return true;
}

// One Messages line naming the sector a record of the file goes to, so that
// after a failed write the user knows which sectors already hold the file's
// bytes.
void SayRecordSector(unsigned i, const char* what, Report& report) {
  const BackupRecord& r = fileRecords[i];
  char text[96];
  if (r.place.bySectorNumber) {
    std::snprintf(text, sizeof text, "\nRecord %u, drive %02Xh sector number %llu: %s.", i + 1,
                  0x80u + r.disk, static_cast<unsigned long long>(r.place.sectorNumber), what);
  } else {
    std::snprintf(text, sizeof text, "\nRecord %u, drive %02Xh C/H/S %u/%u/%u: %s.", i + 1,
                  0x80u + r.disk, r.place.chs.Cylinder(), unsigned{r.place.chs.head},
                  r.place.chs.Sector(), what);
  }
  report.Say(text);
}

// SETUP's copies follow what is now on the disk.
void Remember(const BackupRecord& record) {
  const int index = FindStoreRecord(record.disk, record.place);
  if (index < 0) return;
  std::memcpy(StoreRecord(static_cast<unsigned>(index)) + RecData, record.data, 512);
  if (index == 0) std::memcpy(MbrCopy, record.data, 512);
}

// Partition sectors carry nothing that names their disk, so a file of
// another disk with the same layout (or this run's disks named in another
// order) passes the location check. A master boot record's disk identifier
// does tell; a difference is said before the question, and the user, who
// may be putting back the sector of a disk whose label was made anew,
// decides.
void SayOtherDisk(const uint8_t* fileSector, const uint8_t* diskSector, uint8_t drive,
                  Report& report) {
  const uint32_t inFile = Get32(fileSector + BsDiskId), onDisk = Get32(diskSector + BsDiskId);
  if (inFile == onDisk) return;
  char line[80];
  std::snprintf(line, sizeof line, "\nDisk identifier %08x in the file, %08x on drive %02Xh.",
                static_cast<unsigned>(inFile), static_cast<unsigned>(onDisk), drive);
  report.Say(line);
}

}  // namespace

int ReadBackupFile(const char* path, Report& report, Note& refusal) {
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
      Refuse(refusal, " ERROR! There is no file with this\n name.", "There is no file with this name.");
      return 0;
    case DosNotAFile:
      file.handle = -1;
      report.Say("failed.");
      Refuse(refusal, " ERROR! This name is a directory or a\n device, not a backup file.",
             "This name is a directory or a device, not a backup file.");
      return 0;
    default:
      file.handle = -1;
      report.Say("failed.");
      Refuse(refusal, " ERROR! Cannot open backup file.", "Cannot open backup file.");
      return 0;
  }
  const long n = DosRead(file.handle, BackupFileBytes, sizeof BackupFileBytes);
  if (n < 0) {
    report.Say("failed.");
    Refuse(refusal, " ERROR! Cannot read backup file.", "Cannot read backup file.");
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
      Refuse(plan.refusal, " ERROR! The file does not end in 55 AA:\n it is no master boot record.",
             "The file does not end in 55 AA: it is no master boot record.");
      return plan;
    }
    if (RefuseReadOnly(plan, BootDrive, report)) return plan;
    // Only a table or an empty disk is replaced: sector 1 of anything else
    // is the start of what the disk holds (a header, a boot sector), and
    // data of a kind nobody knows is left alone as well.
    const DiskKind kind = DiskKindOf(0);
    if (!DiskWritable(0)) {
      report.Say("refused.");
      if (kind == DiskKind::Gpt)
        Refuse(plan.refusal, " ERROR! Drive 80h uses a GUID parti-\n tion table: nothing was written.",
               "Drive 80h uses a GUID partition table: nothing was written.", 0);
      else
        Refuse(plan.refusal,
               " ERROR! Drive 80h holds no partition\n table but other data: nothing\n was written.",
               "Drive 80h holds no partition table but other data: nothing was written.", 0);
      return plan;
    }
    plan.kind = BackupOfMbr;
    plan.records = 1;
    plan.tableDiffers = std::memcmp(BackupFileBytes + BsPartitionTable, MbrCopy + BsPartitionTable,
                                    BsPartitionTableSize) != 0;
    report.Say("master boot record backup.");
    report.Say(plan.tableDiffers
                   ? "\nIt replaces sector 1 of drive 80h and the partition table there."
                   : "\nIt replaces sector 1 of drive 80h; the partition table is the same.");
    SayOtherDisk(BackupFileBytes, MbrCopy, BootDrive, report);
    return plan;
  }
  const BackupParse parsed = length > MaxBackupFileSize
                                ? BackupParse::TooMany
                                : ParseAllSectorsBackup(BackupFileBytes, length, &fileRecords);
  if (parsed != BackupParse::Records) {
    report.Say("refused.");
    if (parsed == BackupParse::TooMany) {
      Refuse(plan.refusal, " ERROR! The file is larger than any\n backup SETUP writes.",
             "The file is larger than any backup SETUP writes.");
    } else {
      RefuseFormat(plan.refusal, NoDisk,
                   "The file has " + std::to_string(length) +
                       " bytes; a backup has 512 (master boot record) or records of 516 or 524 "
                       "bytes (partition sectors).",
                   " ERROR! The file has %u bytes; a\n backup has 512 (master boot record)\n"
                   " or records of 516 or 524 bytes\n (partition sectors).",
                   static_cast<unsigned>(length));
    }
    return plan;
  }
  plan.records = static_cast<unsigned>(fileRecords.size());
  if (!CheckRecords(plan)) {
    report.Say("refused.");
    plan.records = 0;
    return plan;
  }
  for (unsigned i = 0; i < plan.records; ++i) {
    if (RefuseReadOnly(plan, static_cast<uint8_t>(0x80 + fileRecords[i].disk), report)) {
      plan.records = 0;
      return plan;
    }
  }
  plan.kind = BackupOfSectors;
  report.Say("%u partition sector(s) of %u disk(s).", plan.records, DisksNamed(plan.records));
  report.Say("\nEvery one was read by this run; they are written in the file's order.");
  for (unsigned i = 0; i < plan.records; ++i) {
    const BackupRecord& r = fileRecords[i];
    const bool sectorOne = r.place.bySectorNumber ? r.place.sectorNumber == 0
                                                  : r.place.chs == FirstSectorChs;
    if (!sectorOne) continue;
    SayOtherDisk(r.data,
                 StoreRecord(static_cast<unsigned>(FindStoreRecord(r.disk, r.place))) + RecData,
                 static_cast<uint8_t>(0x80 + r.disk), report);
  }
  return plan;
}

RestoreResult RestoreBackup(const RestorePlan& plan, Report& report) {
  if (plan.kind == BackupRefused) return RestoreRefused;
  if (plan.kind == BackupOfMbr) {
    report.Say("\nWriting sector 1 of drive 80h: ");
    if (DiskWrite(BackupFileBytes, BootDrive, FirstSectorChs, 1) != 0) {
      report.Say("failed!");
      report.Tell(NoteLevel::Error, 0, "", "writing sector 1 failed");
      return RestoreWriteFailed;
    }
    std::memcpy(MbrCopy, BackupFileBytes, MbrBackupSize);
    std::memcpy(StoreRecord(0) + RecData, BackupFileBytes, MbrBackupSize);
    report.Say("done.");
    ReportNewTable(BootDrive, report);
    return RestoreDone;
  }
  report.Say("\nWriting %u partition sector(s): ", plan.records);
  for (unsigned i = 0; i < plan.records; ++i) {
    const BackupRecord& record = fileRecords[i];
    if (WriteRecordSector(record) != 0) {
      report.Say("failed!");
      // The disk whose sector failed, for a command line that names it.
      report.Tell(NoteLevel::Error, record.disk, "", "writing a partition sector failed");
      for (unsigned k = 0; k <= i; ++k) SayRecordSector(k, k < i ? "written" : "failed", report);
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
  bool written[256] = {};
  for (unsigned i = 0; i < plan.records; ++i) written[fileRecords[i].disk] = true;
  for (unsigned disk = 0; disk < 0x80; ++disk) {
    if (written[disk]) ReportNewTable(static_cast<uint8_t>(0x80 + disk), report);
  }
  return RestoreDone;
}
