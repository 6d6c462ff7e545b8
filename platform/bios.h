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
  BiosDiskGetParameters = 0x08,
  BiosDiskCheckExtensions = 0x41,
  BiosDiskExtendedRead = 0x42,
  BiosDiskExtendedWrite = 0x43,
  BiosDiskGetExtendedParameters = 0x48,
};

// A place on a disk in the three bytes INT 13h functions 02h/03h take, as a
// partition entry stores them: DH = head, CL = sector number in bits 0-5 and
// cylinder bits 8-9 in bits 6-7, CH = cylinder bits 0-7.
struct BiosChs {
  uint8_t head = 0;
  uint8_t sectorByte = 0;    // CL
  uint8_t cylinderByte = 0;  // CH
  unsigned Cylinder() const { return cylinderByte | (sectorByte & 0xC0u) << 2; }  // 0-1023
  unsigned Sector() const { return sectorByte & 0x3Fu; }                          // 1-63
  bool operator==(const BiosChs&) const = default;
};
// From a partition entry's three CHS bytes (head, sector byte, cylinder byte).
inline BiosChs ChsFromEntryBytes(const uint8_t* p) { return BiosChs{p[0], p[1], p[2]}; }
constexpr BiosChs FirstSectorChs{0, 1, 0};  // cylinder 0, head 0, sector 1

// INT 13h with AH = function (00h, 02h, 03h), AL = count, CH, CL, DH from
// `at`, DL = drive and ES:BX = buffer (count x 512 bytes). Returns the carry
// flag: false on success, true on failure (no such drive, CHS outside the
// geometry, a transfer past the end of the disk, an I/O error, a write to a
// read-only drive). A successful write is on stable storage before the call
// returns.
bool BiosDisk(uint8_t function, uint8_t count, BiosChs at, uint8_t dl, void* buffer);

// INT 13h function 08h: the geometry the BIOS addresses the drive with by
// CHS. Carry set for no such drive.
struct BiosDriveGeometry {
  unsigned cylinders = 0;  // 1 to 1024 (CH/CL give the last one)
  unsigned heads = 0;      // 1 to 256 (DH + 1)
  unsigned sectors = 0;    // per track, 1 to 63
};
bool BiosDiskGeometry(uint8_t dl, BiosDriveGeometry* geometry);

// INT 13h function 41h with BX = 55AAh: carry clear, BX = AA55h and CX bit 0
// set when the drive takes the disk address packet functions 42h, 43h, 48h.
// Returns the carry flag; *bx and *cx as the BIOS left them.
bool BiosDiskExtensionsCheck(uint8_t dl, uint16_t* bx, uint16_t* cx);

// The disk address packet of functions 42h and 43h (DS:SI points to it).
struct BiosDiskAddressPacket {
  uint8_t size = 0x10;
  uint8_t reserved = 0;
  uint16_t count = 0;        // sectors to transfer
  void* buffer = nullptr;    // the transfer buffer (a segment:offset on a PC)
  uint64_t firstSector = 0;  // sector number, 0 for the first sector of the disk
};
// INT 13h function 42h (read) or 43h (write, AL = 0: no verify) with DL =
// drive and DS:SI = packet. Carry and failures as for BiosDisk; a packet
// whose size is below 10h, or a drive without extensions, also fails.
bool BiosDiskExtended(uint8_t function, uint8_t dl, BiosDiskAddressPacket* packet);

// INT 13h function 48h: the drive's total number of sectors (the result
// buffer's quad word at offset 10h). Carry set without extensions.
bool BiosDiskTotalSectors(uint8_t dl, uint64_t* sectors);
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
