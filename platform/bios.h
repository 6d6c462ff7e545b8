// The PC BIOS services SETUP calls, as a narrow C++ interface. Each function
// stands for one BIOS call or one BIOS data area byte; the registers it takes
// are its arguments, in the same byte form.
#pragma once
#include <cstdint>

// INT 13h functions used by SETUP.
enum : uint8_t {
  BiosDiskReset = 0x00,
  BiosDiskReadSectors = 0x02,
  BiosDiskWriteSectors = 0x03,
};

// INT 13h with AH = function, AL = count, CH, CL, DH, DL as the BIOS takes
// them and ES:BX = buffer (count x 512 bytes). Returns the carry flag: false
// on success, true on failure (no such drive, CHS outside the geometry, a
// transfer past the end of the disk, an I/O error, a write to a read-only
// drive). A successful write is on stable storage before the call returns.
bool BiosDisk(uint8_t function, uint8_t count, uint8_t ch, uint8_t cl, uint8_t dh, uint8_t dl,
              void* buffer);
// Whether drive DL is write-protected: every write to it fails, as the BIOS
// reports with status 03h (a disk the user may only read). False for a
// drive that does not exist.
bool BiosDiskWriteProtected(uint8_t dl);

// BIOS data area.
uint8_t BiosDataHardDiskCount();  // byte 0040:0075
uint8_t BiosDataActivePage();     // byte 0040:0062
uint16_t BiosDataCrtPort();       // word 0040:0063 (03B4h on a monochrome adapter)

// INT 10h.
uint8_t BiosVideoGetMode();                                     // function 0Fh, AL
void BiosVideoSetMode(uint8_t mode);                            // function 00h, AL = mode
void BiosVideoSetCursor(uint8_t page, uint8_t row, uint8_t column);  // function 02h

// Text video memory at segment B800h (colour) or B000h (monochrome): cell
// words row by row, for the largest text mode of the mode table. Any other
// segment gives null.
uint16_t* BiosTextMemory(uint16_t segment);
constexpr unsigned BiosTextMemoryCells = 132 * 60;
