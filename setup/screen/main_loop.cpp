#include "setup/screen/main_loop.h"

#include <cstdio>
#include <string>

#include "boot/layout.h"
#include "setup/backup/backup.h"
#include "setup/backup/restore_command.h"
#include "setup/base/images.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/base/windows.h"
#include "setup/bootmenu/boot_menu.h"
#include "setup/bootmenu/install.h"
#include "setup/bootmenu/menu_entries.h"
#include "setup/bootmenu/uninstall_commands.h"
#include "setup/partitions/partition_edit.h"
#include "setup/screen/testboot_command.h"
#include "ui/confirm.h"
#include "ui/menu.h"

namespace {

// True when the boot manager is on the disk.
bool Install() {
  Report report;
  InstallResult result = InstallBootManager(report, false);
  if (result == InstallSectorsInUse) {
    if (ConfirmBox("Overwrite sectors 2-5?") == 0) {
      WinPrintf(MessagesWindow, "\nWriting qmark loader sectors: cancelled.");
      return false;
    }
    result = InstallBootManager(report, true);
  }
  ShowReport(report);
  switch (result) {
    case InstallDone:
    case InstallSectorsInUse: return true;
    case InstallRefused:
      MessageBox(" ERROR! A partition starts in sec-\n tors 1 to 5 of the first disk.\n Nothing was written.");
      break;
    case InstallRefusedTable:
      MessageBox(" ERROR! A partition table lies in\n sectors 2 to 5 of the first disk.\n Nothing was written.");
      break;
    case InstallReadOnly: {
      char text[96];
      std::snprintf(text, sizeof text, " ERROR! Disk %02Xh can only be read:\n nothing was written.",
                    BootDrive);
      MessageBox(text);
      break;
    }
    case InstallWriteFailed: FatalExit(" FATAL ERROR:\n Cannot write to disk!");
  }
  return false;
}

// A confirmed boot menu dialogue is installed at once; on a first disk that
// the boot manager cannot go on, the dialogue does not begin.
void RunBootMenuCommand(int k) {
  if (const auto refusal = FirstDiskInstallRefusal(); refusal) {
    MessageBox(refusal->screen.c_str());
    return;
  }
  if (BootMenuCommand(k) == 0) return;
  const bool written = Install();
  BootMenuInstalled(written);
  if (!written) return;
  // Said once, when the menu's entries were made or changed.
  if (k == 0) {
    const std::string note = ExtensionsNote(LoaderImage);
    if (!note.empty()) WinPrintf(MessagesWindow, "%s", note.c_str());
  }
}

}  // namespace

void MainLoop() {
  bool end = false;
  while (!end) {
    switch (MenuRun(MainWindow, 1, 0x6000)) {
      case 0x0000:  // Esc on the bar
      case 0x0600:  // Quit
        end = ConfirmBox("Exit Setup?") != 0;
        break;
      case 0x0101: RunBootMenuCommand(0); break;
      case 0x0102: EnableCommand(); break;
      case 0x0201: UninstallCommand(); break;
      case 0x0202: DisableCommand(); break;
      case 0x0301: RunBootMenuCommand(1); break;
      case 0x0302: RunBootMenuCommand(2); break;
      case 0x0303: RunBootMenuCommand(3); break;
      case 0x0304: EditPartitions(); break;
      case 0x0401: BackupMbr(); break;
      case 0x0402: BackupAllSectors(); break;
      // The disks are no longer what the scan read: SETUP ends.
      case 0x0403: end = RestoreCommand() != 0; break;
      case 0x0501: ShowAbout(); break;
      case 0x0502: TestBootCommand(); break;
      default: break;
    }
  }
}
