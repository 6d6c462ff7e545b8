// The boot menu switched off and on (one byte of sector 1), and the boot
// manager taken off the first disk: other boot code into sector 1 with the
// disk's identifier and partition table kept, then the loader sectors
// cleared.
#include "setup/bootmenu/uninstall.h"

#include <cstdio>
#include <cstring>

#include "boot/images.h"
#include "boot/layout.h"
#include "platform/bios.h"
#include "setup/backup/restore.h"
#include "setup/base/images.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/bootmenu/boot_menu.h"
#include "setup/bootmenu/menu_config.h"
#include "setup/bootmenu/install.h"
#include "setup/bootmenu/settings.h"

namespace {

bool QmarkSignature(const uint8_t* sector) {
  return std::memcmp(sector + BsSignature, BsSignatureText, BsSignatureSize) == 0;
}

// SETUP's copies follow sector 1 as it now is on the disk.
void RememberSectorOne(const uint8_t* sector) {
  std::memcpy(MbrCopy, sector, BsSize);
  std::memcpy(StoreRecord(0) + RecData, sector, BsSize);
}

// From now on SETUP treats the disk as one it has never installed on: the
// boot menu commands start from its own images, as on a fresh disk.
void ForgetInstallation() {
  Installed = 0;
  std::memcpy(BootSectorImage, BootSectorImageData, BsSize);
  std::memcpy(LoaderImage, LoaderImageData, LdSize);
  BootMenuTable.Current = BootMenuTable.First;
  TimeoutSeconds = 10;
}

// The code of `code` (000h-1B7h), then the disk's identifier and partition
// table (1B8h-1FDh), then 55 AA.
void BuildSectorOne(UninstallPlan& plan, const uint8_t* code) {
  std::memcpy(plan.sector, code, BsDiskId);
  std::memcpy(plan.sector + BsDiskId, MbrCopy + BsDiskId, BsDiskIdSize + BsPartitionTableSize);
  Put16(plan.sector + BsBootSignature, BootSignatureWord);
}

// Partitioning tools keep a master boot record's code when they write a
// table: a partition sector of a logical drive or a GPT header written into
// sectors 2 to 5 after the installation lies under "QMRK". Such sectors are
// no loader any more, and clearing them would lose the partitions.
bool LoaderSectorsHoldPartitions() { return TrackZeroInUse() != InstallDone; }

// What the plan will do with sectors 2 to 5, told before the user confirms.
void SayLoaderSectors(Report& report) {
  if (LoaderSectorsHoldPartitions())
    report.Say("\nSectors 2 to 5 hold partition data: they stay.");
}

// Sectors 2 to 5 are cleared after sector 1 is written. Sectors that cannot
// even be read will not take the zeros either: the plan is refused before
// sector 1 is touched, so the disk is never left half uninstalled.
bool LoaderSectorsClearable(UninstallPlan& plan, Report& report) {
  if (LoaderSectorsHoldPartitions()) return true;
  uint8_t sectors[LdSize];
  if (DiskRead(sectors, BootDrive, LoaderInstallChs, LoaderSectorCount) == 0) return true;
  report.Say("\nSectors 2 to 5 cannot be read: refused.");
  plan.accepted = false;
  plan.refusal = ErrorNote(0,
                           " ERROR! Sectors 2 to 5 of the first\n disk cannot be read: they could\n"
                           " not be cleared.\n Nothing was written.",
                           "Sectors 2 to 5 of the first disk cannot be read: they could not be "
                           "cleared. Nothing was written.");
  return false;
}

}  // namespace

bool FirstDiskReadOnly() { return BiosDiskWriteProtected(BootDrive); }

bool LoaderSwitchable() {
  return Installed != 0 && QmarkSignature(MbrCopy) && DiskWritable(0);
}

// The boot sector starts the loader only for the value 1; any other value
// boots the active partition.
bool LoaderIsOn() { return MbrCopy[BsLoaderEnable] == LoaderEnabled; }

LoaderSwitchResult SetLoaderEnable(uint8_t enable, Report& report) {
  if (!LoaderSwitchable()) return SwitchNotInstalled;
  if (LoaderIsOn() == (enable != 0)) return SwitchUnchanged;
  if (FirstDiskReadOnly()) return SwitchReadOnly;
  uint8_t sector[BsSize];
  std::memcpy(sector, MbrCopy, BsSize);
  sector[BsLoaderEnable] = enable;
  report.Say(enable != 0 ? "\nEnabling qmark boot menu: " : "\nDisabling qmark boot menu: ");
  if (DiskWrite(sector, BootDrive, FirstSectorChs, 1) != 0) {
    report.Say("failed!");
    return SwitchWriteFailed;
  }
  RememberSectorOne(sector);
  report.Say(enable != 0 ? "done. The boot menu starts at boot time."
                         : "done. The disk boots its active partition.");
  return SwitchDone;
}

bool UninstallPossible() {
  return QmarkSignature(MbrCopy) && IsOurLayoutVersion(Get16(MbrCopy + BsLayoutVersion)) &&
         MbrCopy[BsLoaderDrive] == BootDrive && MbrCopy[BsLoaderHead] == LoaderInstallHead &&
         MbrCopy[BsLoaderCylinder] == LoaderInstallCylinder &&
         MbrCopy[BsLoaderSector] == LoaderInstallSector;
}

UninstallPlan PlanUninstallFromFile(const char* path, Report& report) {
  UninstallPlan plan;
  if (!ReadBackupFile(path, report, plan.refusal)) return plan;
  const uint8_t* file = BackupFileBytes;
  if (BackupFileLength != MbrBackupSize) {
    report.Say("refused.");
    const std::string has = BackupFileLength > MaxBackupFileSize
                                ? "is larger"
                                : "has " + std::to_string(BackupFileLength);
    plan.refusal = ErrorNote(NoDisk, " ERROR! A master boot record backup\n has 512 bytes; this file " + has + ".",
                             "A master boot record backup has 512 bytes; this file " + has + ".");
    return plan;
  }
  if (!HasBootSignature(file)) {
    report.Say("refused.");
    plan.refusal = ErrorNote(NoDisk, " ERROR! The file does not end in 55 AA:\n it is no master boot record.",
                             "The file does not end in 55 AA: it is no master boot record.");
    return plan;
  }
  if (QmarkSignature(file)) {
    report.Say("refused.");
    plan.refusal = ErrorNote(NoDisk,
                             " ERROR! The file holds a qmark boot\n sector, not the boot code to go\n"
                             " back to.",
                             "The file holds a qmark boot sector, not the boot code to go back to.");
    return plan;
  }
  plan.accepted = true;
  plan.tableDiffers = std::memcmp(file + BsPartitionTable, MbrCopy + BsPartitionTable,
                                  BsPartitionTableSize) != 0;
  BuildSectorOne(plan, file);
  report.Say("okay.");
  if (plan.tableDiffers) {
    report.Say("\nIts partition table differs from the disk's: the disk's table is kept.");
  }
  if (LoaderSectorsClearable(plan, report)) SayLoaderSectors(report);
  return plan;
}

UninstallPlan PlanUninstallStandard(Report& report) {
  UninstallPlan plan;
  plan.accepted = true;
  BuildSectorOne(plan, StandardBootImageData);
  report.Say("\nStandard boot code: it boots the active partition.");
  if (LoaderSectorsClearable(plan, report)) SayLoaderSectors(report);
  return plan;
}

std::optional<Note> FirstDiskUninstallRefusal() {
  if (DiskWritable(0)) return std::nullopt;
  if (DiskKindOf(0) == DiskKind::Gpt)
    return ErrorNote(0,
                     " ERROR! The first disk uses a GUID\n partition table, which SETUP does\n"
                     " not write. Nothing was written.",
                     "The first disk uses a GUID partition table, which SETUP does not write. "
                     "Nothing was written.");
  return ErrorNote(0,
                   " ERROR! The first disk holds no MBR\n partition table, and SETUP does not\n"
                   " write it. Nothing was written.",
                   "The first disk holds no MBR partition table, and SETUP does not write it. "
                   "Nothing was written.");
}

UninstallResult UninstallBootManager(const UninstallPlan& plan, Report& report) {
  if (!plan.accepted || !UninstallPossible() || FirstDiskUninstallRefusal().has_value())
    return UninstallRefused;
  if (FirstDiskReadOnly()) return UninstallReadOnly;
  // Sector 1 first: if clearing the loader then fails, the disk already
  // boots without the boot manager, and stale loader sectors harm nothing.
  report.Say("\nWriting sector 1 of drive 80h: ");
  if (DiskWrite(plan.sector, BootDrive, FirstSectorChs, 1) != 0) {
    report.Say("failed! Sectors 1 to 5 were not written.");
    return UninstallWriteFailed;
  }
  RememberSectorOne(plan.sector);
  ForgetInstallation();
  report.Say("done.");
  if (LoaderSectorsHoldPartitions()) {
    report.Say("\nSectors 2 to 5 hold partition data: left as they are.");
    return UninstallDone;
  }
  report.Say("\nClearing qmark loader sectors 2 to 5: ");
  static const uint8_t zeros[LdSize] = {};
  if (DiskWrite(zeros, BootDrive, LoaderInstallChs, LoaderSectorCount) != 0) {
    report.Say("failed! Sector 1 is written.");
    return UninstallWriteFailed;
  }
  report.Say("done.");
  return UninstallDone;
}
