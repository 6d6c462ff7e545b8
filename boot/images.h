// The two boot-time programs as assembled at build time: the first-stage boot
// sector and the four-sector menu loader, with the initial values of every
// field (boot/layout.h). SETUP starts its working copies from these.
#pragma once
#include <cstdint>

extern const uint8_t BootSectorImageData[512];
extern const uint8_t LoaderImageData[2048];
