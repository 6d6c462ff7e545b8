#include "platform/block_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Unescapes the octal escapes (\040 for a blank) of /proc/mounts.
std::string MountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int v = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') octal = false;
        v = v * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The whole disk a partition belongs to, from sysfs; the device itself
// when it is not a partition.
dev_t WholeDisk(dev_t dev) {
  char base[64];
  std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(dev), minor(dev));
  if (::access((std::string(base) + "/partition").c_str(), F_OK) != 0) return dev;
  std::ifstream parent(std::string(base) + "/../dev");
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (parent >> maj >> colon >> min && colon == ':') return makedev(maj, min);
  return dev;
}

// Whether the loop device `name` (loop0 ...) reads the file (dev, ino).
// The kernel's own record of the backing file is asked first; who may not
// open the device gets the file's name from sysfs, whose inode is compared.
bool LoopBacks(const std::string& name, dev_t dev, ino_t ino) {
  int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    loop_info64 info{};
    bool known = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (known) return info.lo_device == dev && info.lo_inode == ino;
  }
  std::ifstream in("/sys/block/" + name + "/loop/backing_file");
  std::string backing;
  if (!std::getline(in, backing)) return false;
  struct stat st;
  return ::stat(backing.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

std::string MountedAt(dev_t rdev) {
  std::ifstream mounts("/proc/self/mounts");
  if (!mounts) mounts.open("/proc/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string source, target;
    if (!(fields >> source >> target)) continue;
    source = MountField(source);
    if (source.empty() || source[0] != '/') continue;
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (st.st_rdev == rdev || WholeDisk(st.st_rdev) == rdev) return MountField(target);
  }
  return "";
}

std::string LoopMountedAt(dev_t dev, ino_t ino, std::string* loop) {
  DIR* block = ::opendir("/sys/block");
  if (block == nullptr) return "";
  std::string where;
  while (dirent* e = ::readdir(block)) {
    std::string name = e->d_name;
    if (name.rfind("loop", 0) != 0) continue;
    if (::access(("/sys/block/" + name + "/loop").c_str(), F_OK) != 0) continue;  // detached
    if (!LoopBacks(name, dev, ino)) continue;
    std::ifstream devFile("/sys/block/" + name + "/dev");
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (!(devFile >> maj >> colon >> min) || colon != ':') continue;
    where = MountedAt(makedev(maj, min));
    if (!where.empty()) {
      *loop = "/dev/" + name;
      break;
    }
  }
  ::closedir(block);
  return where;
}

bool KernelReadOnly(int fd) {
  int readOnly = 0;
  return ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}
