// The boot menu editor: preview, partition choice, entries and the dialogue.
#include "setup/bootmenu/boot_menu.h"

uint16_t Installed = 0;

void BootMenuSetup() {}
void BootMenuTeardown() {}
int BootMenuCommand(int) { return 0; }
void ConfigSnapshot() {}
void ConfigRestore() {}
