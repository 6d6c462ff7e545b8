// SETUP's working copies of the two boot-time images.
#include "setup/core/images.h"

uint8_t BootSectorImage[512];
uint8_t LoaderImage[2048];
