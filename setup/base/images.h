// SETUP's working copies of the two boot-time images.
#pragma once
#include <cstdint>

// Initialised from the assembled images; the boot menu editor edits the
// configuration inside LoaderImage, the installation fills the boot sector's fields.
extern uint8_t BootSectorImage[512];
extern uint8_t LoaderImage[2048];
