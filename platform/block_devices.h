// What the kernel says of the block device or image file behind a drive:
// whether the system has it in use, whether it may be written. The drives
// ask before they open a disk for writing.
#pragma once
#include <sys/types.h>

#include <string>

// The mount point of the device or of one of its partitions, empty if none.
std::string MountedAt(dev_t rdev);
// A loop device that reads the image file (dev, ino) and is mounted, or one
// of whose partitions is: its name in *loop and the mount point; empty if
// none.
std::string LoopMountedAt(dev_t dev, ino_t ino, std::string* loop);
// Whether the kernel keeps the block device from being written (losetup -r,
// blockdev --setro, a write-protected medium). Root may open such a device
// for writing all the same; only the write fails.
bool KernelReadOnly(int fd);
