// libblkid on the drive's open descriptor: the same file or device that the
// BIOS stand-in reads, probed for partition tables and superblocks alike.
#include "platform/disk_contents.h"

#include <blkid.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/disks.h"

namespace {

std::string Value(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr) return "";
  return std::string(data, ::strnlen(data, length));
}

// Which of the first 64 sectors hold data: what no signature names can
// still be something, and only zeros there make a new disk.
uint64_t UsedSectors(int fd) {
  constexpr unsigned Sectors = 64, Bytes = 512;
  static uint8_t buffer[Sectors * Bytes];
  size_t have = 0;
  while (have < sizeof buffer) {
    const ssize_t n = ::pread(fd, buffer + have, sizeof buffer - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  uint64_t used = 0;
  for (size_t i = 0; i < have; ++i)
    if (buffer[i] != 0) used |= uint64_t{1} << (i / Bytes);
  return used;
}

}  // namespace

DriveContents ExamineDrive(unsigned index) {
  DriveContents c;
  const int fd = DiskDescriptor(index);
  const DiskInfo* info = DiskAt(index);
  if (fd < 0 || info == nullptr) return c;
  c.totalSectors = info->size / 512;
  c.usedSectors = UsedSectors(fd);
  blkid_probe probe = blkid_new_probe();
  if (probe == nullptr) return c;
  // The whole drive, from its first byte: what a partition holds is not
  // looked at, only what the drive itself is.
  if (blkid_probe_set_device(probe, fd, 0, 0) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(
        probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE | BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe, 1);
    // A GUID partition table whose protective MBR is gone is still one.
    blkid_probe_set_partitions_flags(probe, BLKID_PARTS_FORCE_GPT);
    switch (blkid_do_safeprobe(probe)) {
      case 0: c.result = DriveContents::Found; break;
      case 1: c.result = DriveContents::Nothing; break;
      case -2: c.result = DriveContents::Ambivalent; break;
      default: c.result = DriveContents::Unknown; break;
    }
    if (c.result == DriveContents::Found) {
      c.tableType = Value(probe, "PTTYPE");
      c.type = Value(probe, "TYPE");
      c.usage = Value(probe, "USAGE");
      c.version = Value(probe, "VERSION");
    }
  }
  blkid_free_probe(probe);
  return c;
}
