// The default entry, boot timeout and start-id steps of the boot menu dialogue.
#pragma once
#include <cstdint>

#include "ui/table.h"

extern uint8_t TimeoutSeconds;  // the timeout as the user types it; 10 at start
extern TableView StartIdTable;   // the two start-id choices; Current persists
extern TableField StartIdFields[2];

// The timeout in seconds (0-99) and in the loader's ticks.
void SetBootTimeout(uint8_t seconds);

// Each returns 1 when done, 0 when the user cancelled.
int ChooseDefaultEntry();
int EnterBootTimeout();
int ChooseStartIdMode();
// The timeout in the preview's countdown line, in the table and on screen.
void ShowPreviewSeconds(unsigned seconds);
