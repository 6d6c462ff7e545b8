// The boot-time programs as assembled at build time: the first-stage boot
// sector and the four-sector menu loader, with the initial values of every
// field (boot/layout.h), and the standard boot code. SETUP starts its working
// copies from these.
#pragma once
#include <cstdint>

extern const uint8_t BootSectorImageData[512];
extern const uint8_t LoaderImageData[2048];
// A plain master boot record of our own: boots the active partition, carries
// no "QMRK" signature and no loader fields; bytes 1B8h-1FFh are zero except
// the boot signature 55 AA, for the disk's identifier and table.
extern const uint8_t StandardBootImageData[512];
