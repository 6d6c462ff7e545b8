// Finding an installed boot manager at start-up, and installing it on the
// first disk: the boot sector in sector 1 (keeping the disk's identifier and
// partition table), the loader in sectors 2 to 5.
#include "setup/bootmenu/install.h"

#include <cstring>
#include <initializer_list>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/memory.h"
#include "setup/bootmenu/menu_config.h"
#include "setup/base/images.h"
#include "setup/base/report.h"
#include "setup/base/store.h"

namespace {

// RAII for the read-back buffer, which detection holds only while it runs.
struct FarBlock {
  explicit FarBlock(uint32_t size) : data(static_cast<uint8_t*>(FarAlloc(size))) {}
  ~FarBlock() {
    if (data != nullptr) FarFree(data);
  }
  FarBlock(const FarBlock&) = delete;
  FarBlock& operator=(const FarBlock&) = delete;
  uint8_t* data;
};

constexpr unsigned SectorsUsed = 1 + LoaderSectorCount;  // sector numbers 1 to 5

// A CHS address in cylinder 0, head 0, sector 1 to 5. Sector number 0 is no
// CHS address (tables of LBA-only tools).
bool InBootManagerSectors(uint8_t head, uint8_t sectorByte, uint8_t cylinder, unsigned lowest) {
  const unsigned sector = sectorByte & 0x3F;
  return cylinder == 0 && (sectorByte & 0xC0) == 0 && head == 0 && sector >= lowest &&
         sector <= SectorsUsed;
}

}  // namespace

// The boot manager takes sectors 1 to 5 of track 0; the installation must
// not overwrite anything of the first disk's partitions there.
InstallResult TrackZeroInUse() {
  // A partition sector of an extended chain there would be lost to the
  // loader, and a later save would write the stale copy over the loader.
  for (unsigned i = 0; i < SectorCount; ++i) {
    if (StoreRecord(i)[RecDisk] != 0) continue;
    const SectorPlace& place = StorePlace(i);
    const bool there =
        place.bySectorNumber
            ? place.sectorNumber >= 1 && place.sectorNumber < SectorsUsed
            : InBootManagerSectors(place.chs.head, place.chs.sectorByte, place.chs.cylinderByte, 2);
    if (there) return InstallRefusedTable;
  }
  // A partition that starts there: a GPT disk's protective entry, whose
  // header and entries follow the master boot record, or a damaged table.
  // The LBA fields are absolute only in the master boot record; a logical
  // drive counts from its own partition sector, which lies behind sector 5
  // unless the check above refused already.
  for (unsigned i = 0; i < SectorCount; ++i) {
    const uint8_t* rec = StoreRecord(i);
    if (rec[RecDisk] != 0) continue;
    for (unsigned slot = 0; slot < 4; ++slot) {
      const uint8_t* e = rec + RecTable + slot * PeSize;
      if (e[PeSystemId] == 0) continue;
      if (InBootManagerSectors(e[PeStartHead], e[PeStartSector], e[PeStartCylinder], 1) ||
          (i == 0 && Get32(e + PeFirstSector) < SectorsUsed))
        return InstallRefused;
    }
  }
  return InstallDone;
}

namespace {

// Whether a loader image is one of layout 0198h: their fixed texts, which
// every loader of that layout carries at the same places.
bool Loader0198(const uint8_t* image) {
  if (memcmp(image + Ld0198Digits, "0123456789", 10) != 0) return false;
  for (unsigned k = 0; k < 64; ++k)
    if (image[Ld0198FillLine + k] != 0xB1 || image[Ld0198BottomLine + 1 + k] != 0xCD) return false;
  return image[Ld0198FillLine + 64] == 0 && image[Ld0198BottomLine] == 0xC8 &&
         image[Ld0198BottomLine + 65] == 0xBC && image[Ld0198BottomLine + 66] == 0;
}

// Whether a loader image is one of layout 0199h or of this one, whose code
// differs: the banner title and the notice line, which both keep at the
// same places.
bool LoaderSince0199(const uint8_t* image) {
  const size_t title = strlen(reinterpret_cast<const char*>(LoaderImage + LdProgram2)) + 1;
  return memcmp(image + LdProgram2, LoaderImage + LdProgram2, title) == 0 &&
         memcmp(image + LdNoticeLine, LoaderImage + LdNoticeLine, LdBoxLineSize) == 0;
}

// Sectors 2 to 5 may hold another boot program's second stage. They are free
// for the loader when they are all zero or hold a loader of ours: one of any
// layout version behind our boot sector, or one of this layout or the two
// before behind a boot sector that was replaced since. Unreadable sectors
// count as in use.
bool LoaderSectorsInUse() {
  if (memcmp(MbrCopy + BsSignature, BsSignatureText, BsSignatureSize) == 0) return false;
  FarBlock buffer(LdSize);
  if (buffer.data == nullptr ||
      DiskRead(buffer.data, BootDrive, LoaderInstallChs, LoaderSectorCount) != 0)
    return true;
  if (LoaderSince0199(buffer.data) || Loader0198(buffer.data)) return false;
  for (unsigned k = 0; k < LdSize; ++k)
    if (buffer.data[k] != 0) return true;
  return false;
}

}  // namespace

Detection Detected;

const char* StateName(DetectedState state) {
  switch (state) {
    case DetectedNone: return "not installed";
    case DetectedOtherVersion: return "different version";
    case DetectedUnreadable: return "unreadable";
    case DetectedCorrupted: return "corrupted";
    case DetectedOkay: break;
  }
  return "okay";
}

int DetectInstalled(Report& report) {
  Detected = Detection{};
  if (memcmp(MbrCopy + BsSignature, BsSignatureText, BsSignatureSize) != 0) return 1;
  report.Say("\nFound qmark on disk: ");
  // Copies of layouts 0198h and 0199h keep their configuration at the same
  // places and name partitions the same way: their menu is taken over, and
  // the next install writes this layout.
  if (!IsOurLayoutVersion(Get16(MbrCopy + BsLayoutVersion))) {
    Detected.state = DetectedOtherVersion;
    report.Say("but different version.");
    return 1;
  }
  // Without memory for the read-back the installed loader cannot be looked
  // at: the same outcome as unreadable sectors, and the user is warned.
  FarBlock buffer(LdSize);
  if (buffer.data == nullptr ||
      DiskRead(buffer.data, MbrCopy[BsLoaderDrive],
               BiosChs{MbrCopy[BsLoaderHead], MbrCopy[BsLoaderSector], MbrCopy[BsLoaderCylinder]},
               LoaderSectorCount) != 0) {
    Detected.state = DetectedUnreadable;
    report.Say("cannot read sectors!");
    return 0;
  }
  const uint16_t stored = Get16(MbrCopy + BsLoaderChecksum);
  const uint16_t computed = LoaderChecksum(buffer.data);
  Detected.storedChecksum = stored;
  Detected.computedChecksum = computed;
  report.Say("%04x(M), %04x(L), ", stored, computed);
  // A configuration the loader cannot use (more than ten entries, a default
  // beyond the last one) is no more trustworthy than a checksum mismatch.
  const uint8_t lastEntry = buffer.data[LdLastEntry];
  if (stored != computed || lastEntry >= LdMaxEntries ||
      buffer.data[LdDefaultEntry] > lastEntry) {
    Detected.state = DetectedCorrupted;
    report.Say("but seems to be corrupted!");
    return 1;
  }
  Detected.state = DetectedOkay;
  report.Say("okay.");
  for (unsigned offset : {LdLastEntry, LdDefaultEntry, LdModifyStartId, LdTimeoutTicks,
                          LdTimeoutTicks + 1})
    LoaderImage[offset] = buffer.data[offset];
  memcpy(LoaderImage + LdEntries, buffer.data + LdEntries, (lastEntry + 1u) * BmeSize);
  ConfigSnapshot();
  Installed = 1;
  return 1;
}

InstallResult InstallBootManager(Report& report, bool overwrite) {
  if (const InstallResult refusal = TrackZeroInUse(); refusal != InstallDone) {
    report.Say("\nWriting qmark loader sectors: refused.");
    return refusal;
  }
  if (BiosDiskWriteProtected(BootDrive)) {
    report.Say("\nWriting qmark loader sectors: refused.");
    return InstallReadOnly;
  }
  if (!overwrite && LoaderSectorsInUse()) return InstallSectorsInUse;
  BootSectorImage[BsLoaderDrive] = BootDrive;
  BootSectorImage[BsLoaderHead] = LoaderInstallHead;
  BootSectorImage[BsLoaderCylinder] = LoaderInstallCylinder;
  BootSectorImage[BsLoaderSector] = LoaderInstallSector;
  // A boot menu switched off stays off when its menu is saved again: only
  // Enable switches it on. A new installation starts with it on.
  BootSectorImage[BsLoaderEnable] = LoaderKeptOff() ? MbrCopy[BsLoaderEnable] : LoaderEnabled;
  // The disk keeps its identifier (Windows' boot configuration and Linux'
  // PARTUUID refer to it) and its partition table.
  memcpy(BootSectorImage + BsDiskId, MbrCopy + BsDiskId, BsDiskIdSize + BsPartitionTableSize);
  report.Say("\nWriting qmark loader sectors: ");
  Put16(BootSectorImage + BsLoaderChecksum, LoaderChecksum(LoaderImage));
  // Sector 1 first: if it fails, the loader sectors stay as they were.
  if (DiskWritePlace(BootSectorImage, BootDrive, StorePlace(0)) != 0 ||
      DiskWrite(LoaderImage, BootDrive, LoaderInstallChs, LoaderSectorCount) != 0) {
    report.Say("failed!");
    return InstallWriteFailed;
  }
  Installed = 1;
  memcpy(MbrCopy, BootSectorImage, BsSize);
  memcpy(StoreRecord(0) + RecData, BootSectorImage, BsSize);
  report.Say("done.");
  if (BootSectorImage[BsLoaderEnable] != LoaderEnabled)
    report.Say("\nThe boot menu stays disabled: Install, Enable qmark switches it on.");
  return InstallDone;
}

bool LoaderKeptOff() {
  return Installed != 0 &&
         memcmp(MbrCopy + BsSignature, BsSignatureText, BsSignatureSize) == 0 &&
         MbrCopy[BsLoaderEnable] != LoaderEnabled;
}
