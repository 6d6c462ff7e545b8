// The default entry, boot timeout and start-id steps of the boot menu dialogue.
#pragma once
#include <cstdint>

#include "ui/table.h"

extern TableView StartIdTable;   // the two start-id choices; Current persists
extern TableField StartIdFields[2];

// Each returns 1 when done, 0 when the user cancelled.
int ChooseDefaultEntry();
int EnterBootTimeout();
int ChooseStartIdMode();
// The timeout in the preview's countdown line, in the table and on screen.
void ShowPreviewSeconds(unsigned seconds);
