// The on-disk layout of the installed boot manager: the first-stage boot
// sector (sector 1 of drive 80h, keeps the disk's partition table) and the
// four-sector menu loader with its configuration. boot_sector.asm and
// loader.asm place every field at these offsets; tests/boot/bootimage_test.cpp checks the
// assembled images against this header, so the two cannot drift apart.
//
// All multi-byte values are little-endian. A disk location is stored in the
// register order of INT 13h: DL (drive), DH (head), CL (sector in bits 0-5,
// cylinder bits 8-9 in bits 6-7), CH (cylinder bits 0-7), so that the first
// word loads as DX and the second as CX.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Little-endian accessors --------------------------------------------

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// ---- Where the images live on the first disk -----------------------------

constexpr uint8_t BootDrive = 0x80;        // the first hard disk
constexpr uint8_t LoaderInstallHead = 0;   // SETUP always installs the loader at
constexpr uint8_t LoaderInstallSector = 2; // cylinder 0, head 0, sectors 2 to 5
constexpr uint8_t LoaderInstallCylinder = 0;
constexpr unsigned LoaderSectorCount = 4;

// ---- BootSectorImage (512 bytes) -----------------------------------------

constexpr unsigned BsSize = 512;
constexpr unsigned BsJump = 0x000;            // EB 06: short jump to the code at 008h
constexpr unsigned BsSignature = 0x002;       // "QMRK"
constexpr unsigned BsSignatureSize = 4;
constexpr unsigned BsLayoutVersion = 0x006;   // word
constexpr unsigned BsCode = 0x008;            // code region 008h-0F3h
constexpr unsigned BsCodeEnd = 0x0F4;         // one past the code region
constexpr unsigned BsLoaderChecksum = 0x0F4;  // word, LoaderChecksum of the LoaderImage
constexpr unsigned BsLoaderLocation = 0x0F6;  // 4 bytes: DL DH CL CH
constexpr unsigned BsLoaderDrive = 0x0F6;     // DL
constexpr unsigned BsLoaderHead = 0x0F7;      // DH
constexpr unsigned BsLoaderSector = 0x0F8;    // CL
constexpr unsigned BsLoaderCylinder = 0x0F9;  // CH
constexpr unsigned BsLoaderEnable = 0x0FA;    // 1: start the loader; else plain MBR
constexpr unsigned BsMessages = 0x0FB;        // message region 0FBh-1B7h
constexpr unsigned BsMessagesEnd = 0x1B8;     // one past the message region
// The disk identifier (Windows' boot configuration, Linux PARTUUID) lives
// here in a master boot record. The boot sector keeps its code and texts
// out of it and carries zeros, so the install can keep the disk's own bytes.
constexpr unsigned BsDiskId = 0x1B8;
constexpr unsigned BsDiskIdSize = 6;          // 1B8h-1BDh
constexpr unsigned BsPartitionTable = 0x1BE;  // four 16-byte PartitionEntry records
constexpr unsigned BsPartitionTableSize = 64;
constexpr unsigned BsBootSignature = 0x1FE;   // 55 AA

constexpr uint8_t BsJumpBytes[2] = {0xEB, 0x06};
constexpr char BsSignatureText[] = "QMRK";
// The layout both images have. SETUP also knows the two before it, whose
// installed copies it finds and takes over, and whose sectors it may
// replace; all three keep the configuration and the menu entries at the same
// places and name partitions the same way. 0198h kept the loader's box lines
// and status messages as whole 64- and 54-character texts in the image;
// 0199h built them at run time and read by sector number only what CHS could
// not name; this layout reads every sector by number where the BIOS has the
// INT 13h extensions, so the geometry the BIOS gives a disk plays no part.
constexpr uint16_t LayoutVersion = 0x019A;
constexpr uint16_t LayoutVersion0199 = 0x0199;
constexpr uint16_t LayoutVersion0198 = 0x0198;
constexpr bool IsOurLayoutVersion(uint16_t v) {
  return v == LayoutVersion || v == LayoutVersion0199 || v == LayoutVersion0198;
}
constexpr uint8_t LoaderEnabled = 1;
constexpr uint16_t BootSignatureWord = 0xAA55;  // bytes 55 AA

// ---- The standard boot code (512 bytes) -------------------------------------
// What SETUP puts into sector 1 when it takes the boot manager off a disk:
// the boot sector's active-partition path alone, code and messages in
// 000h-1B7h, no "QMRK" and no loader fields. Bytes 1B8h-1FDh are zero in the
// image; the disk's identifier and partition table go there.
constexpr unsigned StdCodeEnd = 0x1B8;  // one past the code and messages

// ---- PartitionEntry (16 bytes) --------------------------------------------

constexpr unsigned PeSize = 16;
constexpr unsigned PeBootFlag = 0;     // 80h active, 00h not
constexpr unsigned PeStartHead = 1;
constexpr unsigned PeStartSector = 2;  // CL form
constexpr unsigned PeStartCylinder = 3;
constexpr unsigned PeSystemId = 4;
constexpr unsigned PeEndHead = 5;
constexpr unsigned PeEndSector = 6;
constexpr unsigned PeEndCylinder = 7;
constexpr unsigned PeFirstSector = 8;  // 32 bits
constexpr unsigned PeSectorCount = 12; // 32 bits
constexpr uint8_t PeActive = 0x80;
// The system IDs of extended partitions, whose start holds the next sector
// of a chain of partition sectors: 05h (CHS), 0Fh (LBA), 85h (Linux).
constexpr bool IsExtendedId(uint8_t id) { return id == 0x05 || id == 0x0F || id == 0x85; }
constexpr uint8_t GptProtectiveId = 0xEE;

// ---- LoaderImage (2048 bytes) ----------------------------------------------

constexpr unsigned LdSize = 2048;
constexpr unsigned LdCode = 0x000;             // entry point at offset 0
constexpr unsigned LdCodeSize = 0x358;         // 856 bytes; more code among the texts below
// Run-time fields (zero in the image).
constexpr unsigned LdOldInt1cOffset = 0x358;   // word
constexpr unsigned LdOldInt1cSegment = 0x35A;  // word
constexpr unsigned LdCountdown = 0x35E;        // signed word
constexpr unsigned LdTimerRunning = 0x360;     // byte
constexpr unsigned LdSpare = 0x361;            // byte 90h
constexpr unsigned LdCursorShape = 0x362;      // word
constexpr unsigned LdVideoSegment = 0x364;     // word
constexpr unsigned LdLastLineAddress = 0x369;  // word
constexpr unsigned LdLastLineScreen = 0x36B;   // word
constexpr unsigned LdChosenEntry = 0x36D;      // word; zero: this layout no longer keeps it
// LoaderConfig: what SETUP edits.
constexpr unsigned LdTimeoutTicks = 0x35C;     // word, seconds * 18 + 17
constexpr unsigned LdLastEntry = 0x366;        // entries in use minus one, 0-9
constexpr unsigned LdDefaultEntry = 0x367;     // 0 to LastEntry
constexpr unsigned LdModifyStartId = 0x368;    // 1: write the partition sector back at boot
// Program bytes: texts and code around the notice line, which SETUP's
// preview shows. The loader builds the banner's blanks, the fill rows, the
// bottom edge and the blanks behind the status messages at run time.
constexpr unsigned LdProgram2 = 0x36F;         // texts and code up to the notice line
constexpr unsigned LdNoticeLine = 0x3FB;       // 64 characters + 0
constexpr unsigned LdBoxLineSize = 65;
constexpr unsigned LdProgram3 = 0x43C;         // texts and code up to the attributes
constexpr unsigned LdScreenAttributes = 0x592;  // 7 bytes, indexed by the LdAttr* below
// Where layout 0198h kept fixed texts that its loaders all share (the
// install knows such a loader in sectors 2-5 by them).
constexpr unsigned Ld0198Digits = 0x36F;       // "0123456789"
constexpr unsigned Ld0198FillLine = 0x3BA;     // 64 x B1h + 0
constexpr unsigned Ld0198BottomLine = 0x43C;   // C8h, 64 x CDh, BCh, 0
constexpr unsigned LdScreenAttributesSize = 7;
constexpr unsigned LdEntries = 0x599;           // ten BootMenuEntry records
constexpr unsigned LdMaxEntries = 10;
constexpr unsigned LdOwnEnd = 0x7F1;            // one past the loader's own bytes
constexpr unsigned LdTail = 0x7F1;              // 15 bytes, carry nothing
constexpr unsigned LdTailSize = 15;
constexpr unsigned LdSavedScreen = 0x7F1;       // run time: 2000 words behind the image
constexpr unsigned LdSavedScreenWords = 2000;

// Indexes into ScreenAttributes.
constexpr unsigned LdAttrFrame = 0, LdAttrBanner = 1, LdAttrFill = 2, LdAttrNotice = 3,
                   LdAttrText = 4, LdAttrHighlight = 5, LdAttrError = 6;

constexpr uint16_t DefaultTimeoutTicks = 0x0179;  // 20 seconds
constexpr uint8_t ColourAttributes[LdScreenAttributesSize] = {0x07, 0x7F, 0x68, 0x01,
                                                              0x06, 0x17, 0x4C};
constexpr uint8_t MonoAttributes[LdScreenAttributesSize] = {0x07, 0x70, 0x07, 0x0A,
                                                            0x0A, 0x70, 0x70};

constexpr uint16_t TicksFromSeconds(unsigned seconds) {
  return static_cast<uint16_t>(seconds * 18 + 17);
}
// Below one second (a value no installation writes) counts as 0.
constexpr unsigned SecondsFromTicks(uint16_t ticks) { return ticks < 17 ? 0 : (ticks - 17u) / 18u; }
constexpr unsigned MaxTimeoutSeconds = 99;

// ---- BootMenuEntry (60 bytes) ---------------------------------------------

constexpr unsigned BmeSize = 60;
constexpr unsigned BmeDrive = 0;     // DL of the partition sector holding the entry
constexpr unsigned BmeHead = 1;      // DH
constexpr unsigned BmeSector = 2;    // CL
constexpr unsigned BmeCylinder = 3;  // CH
constexpr unsigned BmeSlot = 4;      // 0-3: the PartitionEntry within that sector
constexpr unsigned BmeLine = 5;      // display line, 55 bytes
// A partition sector that CHS cannot name (an extended partition sector
// beyond cylinder 1023, whose place the tables give only as 1023/254/63 and
// a sector number) is named by its position in the disk's extended chain:
// sector bits 0 in BmeSector, which no CHS location has, mark such an entry;
// BmeCylinder holds the position (0: the sector at the start of the extended
// partition, 1: the one its link names, ...), BmeHead and the cylinder bits
// of BmeSector are 0. Every other partition sector is named by its CHS as
// the table that links to it stores it (0/0/1 for the master boot record).
// Where the BIOS has the INT 13h extensions (41h: carry clear, BX = AA55h,
// bit 0 of CX), the loader reads every sector by number: the master boot
// record as sector 0, any other along the chain from the master boot record,
// taking the first link (the lowest slot of type 05h, 0Fh or 85h; the master
// boot record's counts from the start of the disk, the others from the start
// of the extended partition) of every sector, up to the one whose link stores
// the entry's CHS as its start, or up to the entry's position; the CHS is
// only compared, never converted. It writes the sector back (43h) where it
// read it and reads the partition's boot sector by its start counted from the
// start of the disk. Without the extensions it reads the partition sector by
// the entry's CHS and the boot sector by the partition's start CHS, after
// checking in the BIOS's geometry (INT 13h function 08h) that the start CHS
// leads to the partition sector's number plus the entry's start; where it
// does not (a start stored as 1023/254/63, a table made for another geometry,
// a chain entry), the load-error message, with nothing written. A partition
// sector without 55 AA, or an unused slot in it, also gets the load error,
// and nothing is written.
constexpr uint8_t BmeChainMark = 0x00;        // BmeSector of a chain entry
constexpr unsigned BmeMaxChainPosition = 255;

// The hand-over to a partition's boot sector (first stage and loader): far
// jump to 0000:7C00 with DS = ES = 0, SS:SP = 0000:7C00, DL = drive, DH = the
// partition's start head, DS:SI at its PartitionEntry in the copy of its
// partition sector at 0000:0600 (boot flag 80h, the other three 00h). That
// entry's starting sector (PeFirstSector) counts from the start of the disk,
// also for a logical partition, whose stored start counts from its extended
// partition sector: the loader adds that sector's number (read by number, or
// without the extensions from the BIOS's geometry, INT 13h function 08h).
// With ModifyStartId 1 the sector written back is the stored one: relative
// start, the active flags changed only.
// The first stage reads the active partition's boot sector by PeFirstSector
// through the extensions where the BIOS has them, else by its start CHS.
constexpr unsigned BmeLineSize = 55;
// Byte offsets within the display line.
constexpr unsigned BmlMarker = 0;     // 10h for the DefaultEntry, 20h otherwise
constexpr unsigned BmlName = 1;       // 50 characters, blank-filled
constexpr unsigned BmlNameSize = 50;
constexpr unsigned BmlOpen = 51;      // '<'
constexpr unsigned BmlDigit = 52;     // '0' + index
constexpr unsigned BmlClose = 53;     // '>'
constexpr unsigned BmlEnd = 54;       // zero byte
constexpr unsigned BmlTextSize = 54;  // characters shown
constexpr uint8_t BmlDefaultMarker = 0x10;
constexpr uint8_t BmlPlainMarker = 0x20;
constexpr uint8_t BmlUnusedFill = 0xB1;

constexpr unsigned EntryOffset(unsigned i) { return LdEntries + BmeSize * i; }

// ---- LoaderChecksum --------------------------------------------------------

constexpr unsigned LdChecksumWords = 1016;   // bytes 000h-7EFh
constexpr unsigned LdChecksumEnd = 0x7F0;    // first byte not covered

// XOR, from 0, of the first 1016 little-endian words of the loader image.
inline uint16_t LoaderChecksum(const uint8_t* loaderImage) {
  uint16_t sum = 0;
  for (unsigned i = 0; i < LdChecksumWords; ++i) sum ^= Get16(loaderImage + 2 * i);
  return sum;
}

// ---- Static checks ---------------------------------------------------------

static_assert(BsCodeEnd == BsLoaderChecksum && BsLoaderChecksum + 2 == BsLoaderLocation);
static_assert(BsLoaderLocation + 4 == BsLoaderEnable && BsLoaderEnable + 1 == BsMessages);
static_assert(BsMessagesEnd == BsDiskId && BsDiskId + BsDiskIdSize == BsPartitionTable);
static_assert(BsPartitionTable + BsPartitionTableSize == BsBootSignature);
static_assert(StdCodeEnd == BsDiskId);
static_assert(BsBootSignature + 2 == BsSize);
static_assert(sizeof(BsSignatureText) == BsSignatureSize + 1);
static_assert(PeSectorCount + 4 == PeSize && 4 * PeSize == BsPartitionTableSize);

static_assert(LdCodeSize == LdOldInt1cOffset && LdOldInt1cSegment + 2 == LdTimeoutTicks);
static_assert(LdTimeoutTicks + 2 == LdCountdown && LdCountdown + 2 == LdTimerRunning);
static_assert(LdSpare + 1 == LdCursorShape && LdCursorShape + 2 == LdVideoSegment);
static_assert(LdVideoSegment + 2 == LdLastEntry && LdModifyStartId + 1 == LdLastLineAddress);
static_assert(LdChosenEntry + 2 == LdProgram2 && LdProgram2 + 140 == LdNoticeLine);
static_assert(LdNoticeLine + LdBoxLineSize == LdProgram3 && LdProgram3 + 342 == LdScreenAttributes);
static_assert(Ld0198Digits == LdProgram2 && Ld0198FillLine == LdProgram2 + 10 + LdBoxLineSize);
static_assert(Ld0198BottomLine == LdProgram3);
static_assert(LdScreenAttributes + LdScreenAttributesSize == LdEntries);
static_assert(BmeLine + BmeLineSize == BmeSize && BmlEnd + 1 == BmeLineSize);
static_assert(EntryOffset(LdMaxEntries) == LdOwnEnd && LdOwnEnd - 1 == LdChecksumEnd);
static_assert(LdTail + LdTailSize == LdSize);
static_assert(2 * LdChecksumWords == LdChecksumEnd);
static_assert(LdSavedScreen + 2 * LdSavedScreenWords <= 16 * 1024);  // inside the top 16 KB
static_assert(TicksFromSeconds(20) == DefaultTimeoutTicks && SecondsFromTicks(377) == 20);
static_assert(TicksFromSeconds(MaxTimeoutSeconds) == 99 * 18 + 17 && SecondsFromTicks(17) == 0);
static_assert(SecondsFromTicks(16) == 0 && SecondsFromTicks(0) == 0);
