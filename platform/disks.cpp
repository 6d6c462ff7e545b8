// INT 13h on disk images and block devices.
#include "platform/disks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "boot/layout.h"
#include "platform/bios.h"
#include "platform/block_devices.h"
#include "platform/dos.h"

namespace {

constexpr unsigned SectorBytes = 512;

// An open drive; the descriptor is closed (and the lock released) with it.
struct Drive {
  DiskInfo info;
  int fd = -1;
  dev_t dev = 0, rdev = 0;
  ino_t ino = 0;
  Drive() = default;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  ~Drive() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::unique_ptr<Drive>> drives;

struct Failures {
  std::vector<std::pair<unsigned, unsigned>> reads;
  std::vector<DiskFailPoint> points;
  long writesAfter = -1;
} failures;
uint64_t readCalls = 0, writeCalls = 0;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Whether the CHS bytes (head, sector byte, cylinder byte) address `lba`
// under the geometry. Addresses beyond cylinder 1023 cannot be stored:
// tools store cylinder 1023 for them, and any head and sector pass. A
// smaller stored cylinder there means another geometry (a tiny one would
// otherwise put every partition beyond cylinder 1023 and fit any table).
bool ChsMatches(const uint8_t* chs, uint64_t lba, unsigned heads, unsigned sectors) {
  uint64_t cyl = lba / (heads * sectors);
  unsigned storedCyl = chs[2] | (chs[1] & 0xC0u) << 2;
  if (cyl > 1023) return storedCyl == 1023;
  unsigned head = static_cast<unsigned>(lba / sectors % heads);
  unsigned sector = static_cast<unsigned>(lba % sectors + 1);
  return chs[0] == head && (chs[1] & 0x3Fu) == sector && storedCyl == cyl;
}

bool ReadAll(int fd, void* buffer, size_t length, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, size_t length, uint64_t offset) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool OpenDrive(const std::string& path, Drive* d, DiskUse use, std::string* error) {
  d->info.path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = Quoted(path) + " is a directory, not a disk image or block device";
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    *error = Quoted(path) + " is not a disk image or block device";
    return false;
  }
  d->info.blockDevice = S_ISBLK(st.st_mode);
  const bool reading = use == DisksForReading;
  if (reading) {
    // Nothing will be written: a disk the system has in use may be read.
  } else if (d->info.blockDevice) {
    std::string where = MountedAt(st.st_rdev);
    if (!where.empty()) {
      *error = Quoted(path) + " is in use: it or one of its partitions is mounted on " + where +
               "; unmount it first";
      return false;
    }
  } else {
    // An image behind a loop device is that device's disk: the same
    // refusal, or the kernel's file system and SETUP would both write it.
    std::string loop, where = LoopMountedAt(st.st_dev, st.st_ino, &loop);
    if (!where.empty()) {
      *error = Quoted(path) + " is in use: loop device " + loop +
               " reads it, and it or one of its partitions is mounted on " + where +
               "; unmount it first";
      return false;
    }
  }
  // O_EXCL on a block device refuses one that the kernel has in use
  // (mounted, swap, device mapper), and keeps others from claiming it.
  // A reading run claims nothing: the system may go on using the disk.
  int excl = d->info.blockDevice && !reading ? O_EXCL : 0;
  d->fd = reading ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC | excl);
  if (reading || (d->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))) {
    d->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | excl);
    d->info.readOnly = true;
  }
  if (d->fd < 0) {
    if (errno == EBUSY)
      *error = Quoted(path) + " is in use by the system or another program (mounted?)";
    else
      *error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  // Readers may share a disk; a run that may write has it to itself.
  if (::flock(d->fd, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      *error = Quoted(path) + " is in use by another program (locked); close it there first";
    else
      *error = "cannot lock " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  if (::fstat(d->fd, &st) != 0) {
    *error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  d->dev = st.st_dev;
  d->ino = st.st_ino;
  d->rdev = st.st_rdev;
  if (d->info.blockDevice) {
    uint64_t bytes = 0;
    if (::ioctl(d->fd, BLKGETSIZE64, &bytes) != 0) {
      *error = "cannot read the size of " + Quoted(path) + ": " + std::strerror(errno);
      return false;
    }
    d->info.size = bytes;
    if (KernelReadOnly(d->fd)) d->info.readOnly = true;
  } else {
    d->info.size = static_cast<uint64_t>(st.st_size);
  }
  // Not even a master boot record fits: no disk, and saying so here keeps
  // the healthy disks beside it from ending in a failed scan.
  if (d->info.size < SectorBytes) {
    *error = Quoted(path) + " holds " + std::to_string(d->info.size) +
             (d->info.size == 1 ? " byte" : " bytes") +
             ", less than one sector of 512: not a disk image";
    return false;
  }
  return true;
}

void ChooseGeometry(Drive* d, unsigned heads, unsigned sectors) {
  DiskInfo& info = d->info;
  if (heads > 0 && sectors > 0) {
    info.heads = heads;
    info.sectors = sectors;
    info.geometrySource = DiskInfo::FromOption;
    return;
  }
  if (info.blockDevice) {
    struct hd_geometry geo;
    if (::ioctl(d->fd, HDIO_GETGEO, &geo) == 0 && geo.heads > 0 && geo.sectors > 0 &&
        geo.sectors <= 63) {
      info.heads = geo.heads;
      info.sectors = geo.sectors;
      info.geometrySource = DiskInfo::FromKernel;
      return;
    }
  }
  uint8_t mbr[SectorBytes];
  unsigned h = 0, s = 0;
  if (info.size >= SectorBytes && ReadAll(d->fd, mbr, SectorBytes, 0) &&
      GeometryFromTable(mbr, info.size / SectorBytes, &h, &s)) {
    info.heads = h;
    info.sectors = s;
    info.geometrySource = DiskInfo::FromTable;
    return;
  }
  info.heads = 255;
  info.sectors = 63;
  info.geometrySource = DiskInfo::FromDefault;
}

// The log of written sectors and, for a run that only shows what it would
// write, the writes held back: each sector written then lands here instead
// of on its disk, and later reads see it.
DiskWriteMode writeMode = DiskWritesPass;
struct LoggedSector {
  std::array<uint8_t, SectorBytes> before, after;
};
std::map<std::pair<unsigned, uint64_t>, LoggedSector> logged;
std::vector<std::pair<unsigned, uint64_t>> logOrder;  // first write of each sector

bool DriveRead(unsigned index, void* buffer, size_t length, uint64_t offset) {
  Drive& d = *drives[index];
  if (!ReadAll(d.fd, buffer, length, offset)) return false;
  if (writeMode != DiskWritesHeld) return true;
  for (size_t done = 0; done < length; done += SectorBytes) {
    auto it = logged.find({index, (offset + done) / SectorBytes});
    if (it != logged.end())
      std::memcpy(static_cast<uint8_t*>(buffer) + done, it->second.after.data(), SectorBytes);
  }
  return true;
}

bool DriveWrite(unsigned index, const void* buffer, size_t length, uint64_t offset) {
  Drive& d = *drives[index];
  if (writeMode == DiskWritesPass) return WriteAll(d.fd, buffer, length, offset);
  // What the disk held before the first write to each sector.
  std::vector<std::pair<std::pair<unsigned, uint64_t>, LoggedSector>> fresh;
  for (size_t done = 0; done < length; done += SectorBytes) {
    const std::pair<unsigned, uint64_t> key{index, (offset + done) / SectorBytes};
    if (logged.find(key) != logged.end()) continue;
    LoggedSector entry;
    if (!ReadAll(d.fd, entry.before.data(), SectorBytes, offset + done)) return false;
    fresh.emplace_back(key, entry);
  }
  if (writeMode == DiskWritesLogged && !WriteAll(d.fd, buffer, length, offset)) return false;
  for (auto& [key, entry] : fresh) {
    logged.emplace(key, entry);
    logOrder.push_back(key);
  }
  for (size_t done = 0; done < length; done += SectorBytes) {
    std::memcpy(logged[{index, (offset + done) / SectorBytes}].after.data(),
                static_cast<const uint8_t*>(buffer) + done, SectorBytes);
  }
  return true;
}

bool ReadFails(uint64_t call) {
  for (const auto& [first, last] : failures.reads)
    if (call >= first && call <= last) return true;
  return false;
}

}  // namespace

bool GeometryFromTable(const uint8_t sector[512], uint64_t diskSectors, unsigned* heads,
                       unsigned* sectors) {
  if (Get16(sector + BsBootSignature) != BootSignatureWord) return false;
  const uint8_t* entries[4];
  int used = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = sector + BsPartitionTable + PeSize * i;
    if (e[PeSystemId] != 0 && Get32(e + PeSectorCount) != 0) entries[used++] = e;
  }
  if (used == 0) return false;
  // Candidates: what each entry's end says (it ends on the last sector of a
  // cylinder), then the shapes BIOSes commonly give, 255/63 first.
  std::vector<std::pair<unsigned, unsigned>> candidates;
  for (int i = 0; i < used; ++i) {
    unsigned h = entries[i][PeEndHead] + 1u, s = entries[i][PeEndSector] & 0x3Fu;
    if (entries[i][PeEndHead] != 0 && s != 0) candidates.emplace_back(h, s);
  }
  for (auto common : {std::pair{255u, 63u}, {16u, 63u}, {32u, 63u}, {64u, 63u}, {128u, 63u},
                      {240u, 63u}, {64u, 32u}, {16u, 32u}})
    candidates.push_back(common);
  for (auto [h, s] : candidates) {
    if (diskSectors / (h * s) < 1) continue;
    bool consistent = true;
    for (int i = 0; i < used && consistent; ++i) {
      uint64_t start = Get32(entries[i] + PeFirstSector);
      uint64_t end = start + Get32(entries[i] + PeSectorCount) - 1;
      consistent = ChsMatches(entries[i] + PeStartHead, start, h, s) &&
                   ChsMatches(entries[i] + PeEndHead, end, h, s);
    }
    if (consistent) {
      *heads = h;
      *sectors = s;
      return true;
    }
  }
  return false;
}

bool DisksOpen(const std::vector<std::string>& paths, unsigned heads, unsigned sectors,
               std::string* error, DiskUse use) {
  DisksClose();
  if (paths.size() > 0x7F) {
    *error = "too many disks: at most 127";
    return false;
  }
  for (const std::string& path : paths) {
    auto d = std::make_unique<Drive>();
    // The same disk twice would be two drives writing one medium.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      for (const auto& other : drives) {
        bool same = S_ISBLK(st.st_mode) ? other->info.blockDevice && other->rdev == st.st_rdev
                                        : other->dev == st.st_dev && other->ino == st.st_ino;
        if (same) {
          *error = Quoted(path) + " is named twice (also as " + Quoted(other->info.path) + ")";
          DisksClose();
          return false;
        }
      }
    }
    if (!OpenDrive(path, d.get(), use, error)) {
      DisksClose();
      return false;
    }
    ChooseGeometry(d.get(), heads, sectors);
    drives.push_back(std::move(d));
  }
  return true;
}

void DisksClose() { drives.clear(); }

unsigned DiskCountOpen() { return static_cast<unsigned>(drives.size()); }

const DiskInfo* DiskAt(unsigned index) {
  return index < drives.size() ? &drives[index]->info : nullptr;
}

int DiskDescriptor(unsigned index) { return index < drives.size() ? drives[index]->fd : -1; }

void DisksFailReads(unsigned first, unsigned last) { failures.reads.emplace_back(first, last); }
void DisksFailAt(const DiskFailPoint& point) { failures.points.push_back(point); }
void DisksFailWritesAfter(long k) { failures.writesAfter = k; }
void DisksClearFailures() { failures = Failures{}; }
uint64_t DiskReadCalls() { return readCalls; }
uint64_t DiskWriteCalls() { return writeCalls; }

void DisksSetWriteMode(DiskWriteMode mode) {
  writeMode = mode;
  logged.clear();
  logOrder.clear();
}

std::vector<WrittenSector> DisksWrittenSectors() {
  std::vector<WrittenSector> out;
  for (const auto& key : logOrder) {
    const LoggedSector& l = logged[key];
    const DiskInfo& info = drives[key.first]->info;
    WrittenSector w;
    w.drive = static_cast<uint8_t>(0x80 + key.first);
    w.sectorNumber = key.second;
    w.cylinder = static_cast<unsigned>(key.second / (info.heads * info.sectors));
    w.head = static_cast<unsigned>(key.second / info.sectors % info.heads);
    w.sector = static_cast<unsigned>(key.second % info.sectors + 1);
    std::memcpy(w.before, l.before.data(), SectorBytes);
    std::memcpy(w.after, l.after.data(), SectorBytes);
    out.push_back(w);
  }
  return out;
}

DosTableResult DosPartitionTableChanged(uint8_t dl) {
  if (dl < 0x80 || static_cast<unsigned>(dl - 0x80) >= drives.size()) return DosTableUnused;
  const Drive& d = *drives[dl - 0x80u];
  if (!d.info.blockDevice) return DosTableUnused;
  // As fdisk does: the kernel reads the table again, unless a partition of
  // the disk is in use.
  int result;
  do {
    result = ::ioctl(d.fd, BLKRRPART);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return DosTableTaken;
  if (errno == EBUSY) return DosTableBusy;
  if (errno == EINVAL) return DosTableUnused;  // a device the kernel keeps no partitions of
  return DosTableNotTaken;
}

bool BiosDiskWriteProtected(uint8_t dl) {
  if (dl < 0x80 || static_cast<unsigned>(dl - 0x80) >= drives.size()) return false;
  Drive& d = *drives[dl - 0x80u];
  // The kernel is asked again each time: a device set read-only while
  // SETUP runs refuses the next save before its first write, not half way.
  if (d.info.blockDevice && !d.info.readOnly && KernelReadOnly(d.fd)) d.info.readOnly = true;
  return d.info.readOnly;
}

namespace {

// One transfer of `count` sectors from sector `lba` of the drive, through
// the failure injection; true for carry.
bool Transfer(Drive& d, uint8_t dl, bool write, uint64_t call, uint64_t lba, uint64_t count,
              void* buffer) {
  const uint64_t total = d.info.size / SectorBytes;
  if (count == 0 || lba >= total || count > total - lba) return true;
  if (!write && ReadFails(call)) return true;
  if (write && failures.writesAfter >= 0 && call > static_cast<uint64_t>(failures.writesAfter))
    return true;
  for (const DiskFailPoint& p : failures.points) {
    if (p.drive != dl) continue;
    uint64_t at = p.sectorNumber;
    if (!p.bySectorNumber) {
      if (p.head >= d.info.heads || p.sector == 0 || p.sector > d.info.sectors) continue;
      at = (static_cast<uint64_t>(p.cylinder) * d.info.heads + p.head) * d.info.sectors +
           p.sector - 1;
    }
    if (at >= lba && at < lba + count) return true;
  }
  const uint64_t offset = lba * SectorBytes;
  const size_t length = static_cast<size_t>(count) * SectorBytes;
  if (!write) return !DriveRead(dl - 0x80u, buffer, length, offset);
  if (d.info.readOnly) return true;
  return !DriveWrite(dl - 0x80u, buffer, length, offset);
}

Drive* DriveOf(uint8_t dl) {
  if (dl < 0x80 || static_cast<unsigned>(dl - 0x80) >= drives.size()) return nullptr;
  return drives[dl - 0x80u].get();
}

bool extensions = true;

}  // namespace

void DisksSetExtensions(bool present) { extensions = present; }

bool BiosDisk(uint8_t function, uint8_t count, BiosChs at, uint8_t dl, void* buffer) {
  uint64_t call = 0;
  if (function == BiosDiskReadSectors) call = ++readCalls;
  if (function == BiosDiskWriteSectors) call = ++writeCalls;
  Drive* d = DriveOf(dl);
  if (d == nullptr) return true;
  if (function == BiosDiskReset) return false;
  if (function != BiosDiskReadSectors && function != BiosDiskWriteSectors) return true;
  if (count == 0 || at.Sector() == 0 || at.Sector() > d->info.sectors ||
      at.head >= d->info.heads)
    return true;
  const uint64_t lba =
      (static_cast<uint64_t>(at.Cylinder()) * d->info.heads + at.head) * d->info.sectors +
      at.Sector() - 1;
  return Transfer(*d, dl, function == BiosDiskWriteSectors, call, lba, count, buffer);
}

bool BiosDiskGeometry(uint8_t dl, BiosDriveGeometry* geometry) {
  Drive* d = DriveOf(dl);
  if (d == nullptr) return true;
  // CHS reaches no further than cylinder 1023; a BIOS reports at most 1024.
  // Rounded up, as every QEMU run of ours gives it: a partition that sfdisk
  // let run to the end of the image ends in a last, partial cylinder, and
  // its partition sector may stand there (a sector beyond the end still
  // fails when it is read).
  const uint64_t perCylinder = static_cast<uint64_t>(d->info.heads) * d->info.sectors;
  uint64_t cylinders = (d->info.size / SectorBytes + perCylinder - 1) / perCylinder;
  geometry->cylinders = static_cast<unsigned>(cylinders < 1 ? 1 : cylinders > 1024 ? 1024 : cylinders);
  geometry->heads = d->info.heads;
  geometry->sectors = d->info.sectors;
  return false;
}

bool BiosDiskExtensionsCheck(uint8_t dl, uint16_t* bx, uint16_t* cx) {
  if (DriveOf(dl) == nullptr || !extensions || *bx != 0x55AA) return true;
  *bx = 0xAA55;
  *cx = 0x0001;  // the disk address packet functions
  return false;
}

bool BiosDiskExtended(uint8_t function, uint8_t dl, BiosDiskAddressPacket* packet) {
  uint64_t call = 0;
  if (function == BiosDiskExtendedRead) call = ++readCalls;
  if (function == BiosDiskExtendedWrite) call = ++writeCalls;
  Drive* d = DriveOf(dl);
  if (d == nullptr || !extensions || packet == nullptr || packet->size < 0x10) return true;
  if (function != BiosDiskExtendedRead && function != BiosDiskExtendedWrite) return true;
  return Transfer(*d, dl, function == BiosDiskExtendedWrite, call, packet->firstSector,
                  packet->count, packet->buffer);
}

bool BiosDiskTotalSectors(uint8_t dl, uint64_t* sectors) {
  Drive* d = DriveOf(dl);
  if (d == nullptr || !extensions) return true;
  *sectors = d->info.size / SectorBytes;
  return false;
}
