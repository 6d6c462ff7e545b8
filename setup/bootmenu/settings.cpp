// The default entry, boot timeout and start-id steps of the boot menu dialogue.
#include "setup/bootmenu/settings.h"

uint8_t TimeoutSeconds = 10;
TableView StartIdTable;

int ChooseDefaultEntry() { return 0; }
int EnterBootTimeout() { return 0; }
int ChooseStartIdMode() { return 0; }
