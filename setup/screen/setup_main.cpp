// SETUP from start to end: the start-up in its fixed order, the main loop,
// and the release of everything in reverse.
#include "setup/screen/setup_main.h"

#include <cstdio>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "setup/base/commands.h"
#include "setup/base/images.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/base/windows.h"
#include "setup/bootmenu/boot_menu.h"
#include "setup/bootmenu/install.h"
#include "setup/partitions/partition_list.h"
#include "setup/screen/main_loop.h"
#include "setup/testboot/qemu_boot.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "version.h"

namespace {

bool bootMenuReady = false;  // BootMenuSetup has run: the teardown is due

void WriteAboutText() {
  WinPrintf(AboutBox, "\n           Quillmark\n");
  WinPrintf(AboutBox, "         Version " QM_VERSION "  " QM_RELEASE "\n\n");
  WinPrintf(AboutBox, " Boot manager set-up for BIOS PCs.\n"
                      " Nothing is written to a disk\n"
                      " before you confirm it.");
}

}  // namespace

void ReleaseResources() {
  MouseReset();
  if (bootMenuReady) {
    BootMenuTeardown();
    bootMenuReady = false;
  }
  ReleasePartitionList();
  ReleaseStore();
  CloseWindowSet();
  ScrClear();
  ScrRestoreMode();
}

int SetupMain() {
  // The DOS program installs a critical-error handler here so that a failing
  // file call returns an error instead of prompting. Linux already returns
  // file errors to the caller and never prompts: nothing to install.
  SetFatalRelease(ReleaseResources);
  ScrInit(1);
  ShadowAttr = 0x0800;
  MouseInit(42, 16);
  InfoOffersTestBoot = !FindQemu().empty();
  CreateWindowSet();
  WriteAboutText();
  ShowAbout();  // before any disk is touched
  WinToFront(MessagesWindow);

  DiskCount = BiosDataHardDiskCount();
  if (DiskCount == 0) FatalExit(" FATAL ERROR:\n No hard disks found!");
  Report scan;
  const std::optional<Note> fatal = ScanDisks(scan);
  ShowReport(scan);
  if (fatal) FatalExit(fatal->screen.c_str());
  for (unsigned d = 0; d < DiskCount; ++d) {
    if (BiosDiskWriteProtected(static_cast<uint8_t>(0x80 + d)))
      WinPrintf(MessagesWindow, "\nDisk %02Xh can only be read: changes to it cannot be saved.",
                0x80 + d);
  }

  if (AllocatePartitionList() == 0) FatalExit(" FATAL ERROR:\n Not enough memory!");
  BuildPartitionList();
  TblRedraw(&PartitionListTable, PartitionsWindow);

  BootMenuSetup();
  bootMenuReady = true;
  Report detection;
  const int readable = DetectInstalled(detection);
  ShowReport(detection);
  if (readable == 0) {
    MessageBox(" WARNING! Cannot read sectors of in-\n stalled qmark boot loader.");
  }

  MainLoop();

  ReleaseResources();
  WriteMessages();
  char line[32];
  std::snprintf(line, sizeof line, "Chksum = %04x\n", LoaderChecksum(LoaderImage));
  DosWriteStdout(line);
  DosWriteStdout("Goodbye...\n");
  return 0;
}
