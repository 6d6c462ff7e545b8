/*
 * Shows the menu bar again and again and carries out the command chosen, until the user confirms
 * the exit or a restore ends the session. The commands that change the boot menu share one path:
 * check that the first disk can take the boot manager, run the dialogue, install, and report the
 * outcome back to the boot menu code. The other commands are called straight from the loop.
 */
#include "setup/screen/main_loop.h"

#include <cstdio>
#include <string>

#include "boot/layout.h"
#include "setup/backup/backup.h"
#include "setup/backup/restore_command.h"
#include "setup/base/commands.h"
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
#include "ui/menu_bar.h"

namespace {

// True when the boot manager is on the disk.
bool Install() {
  Report report;
  // The first attempt may not overwrite: false makes used sectors come back as
  // InstallSectorsInUse, and only the user's consent leads to the second call with true.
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
    // Unlike the refusals above, which return false and lead back to the menu, a failed write ends
    // SETUP.
    case InstallWriteFailed: FatalExit(" FATAL ERROR:\n Cannot write to disk!");
  }
  return false;
}

// A confirmed boot menu dialogue is installed at once; on a first disk that
// the boot manager cannot go on, the dialogue does not begin.
void RunBootMenuCommand(BootMenuDialogue dialogue) {
  if (const auto refusal = FirstDiskInstallRefusal(); refusal) {
    MessageBox(refusal->screen.c_str());
    return;
  }
  // 0 means the dialogue was not confirmed: nothing is installed and BootMenuInstalled is not
  // called.
  if (BootMenuCommand(dialogue) == 0) return;
  const bool written = Install();
  // Told before the early return below, so that a failed or cancelled installation is passed on as
  // well.
  BootMenuInstalled(written);
  if (!written) return;
  // Said once, when the menu's entries were made or changed.
  if (dialogue == BootMenuDialogue::Whole) {
    const std::string note = ExtensionsNote(LoaderImage);
    // Printed through "%s" so that a percent sign in the note is not read as a format.
    if (!note.empty()) WinPrintf(MessagesWindow, "%s", note.c_str());
  }
}

}  // namespace

void MainLoop() {
  bool end = false;
  while (!end) {
    // Pull-downs in single frames, the highlight black on brown.
    switch (CommandOf(MenuRun(MainWindow, WinStyleFramed | WinStyleSingle, 0x6000))) {
      // A declined exit leaves `end` false, and the menu comes up again.
      case Command::Quit: end = ConfirmBox("Exit Setup?") != 0; break;
      case Command::BootMenu: RunBootMenuCommand(BootMenuDialogue::Whole); break;
      case Command::Enable: EnableCommand(); break;
      case Command::Uninstall: UninstallCommand(); break;
      case Command::Disable: DisableCommand(); break;
      case Command::DefaultEntry: RunBootMenuCommand(BootMenuDialogue::DefaultEntry); break;
      case Command::Timeout: RunBootMenuCommand(BootMenuDialogue::Timeout); break;
      case Command::StartId: RunBootMenuCommand(BootMenuDialogue::StartId); break;
      case Command::EditPartitions: EditPartitions(); break;
      case Command::BackupMbr: BackupMbr(); break;
      case Command::BackupAll: BackupAllSectors(); break;
      // The disks are no longer what the scan read: SETUP ends.
      case Command::Restore: end = RestoreCommand() != 0; break;
      case Command::About: ShowAbout(); break;
      case Command::TestBoot: TestBootCommand(); break;
      case Command::None: break;
    }
  }
}
