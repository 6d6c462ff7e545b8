// DOS files on the host: drive A: is a directory, and every DOS path name
// lies on it. A name is resolved inside that directory ("." and ".." only
// while they stay inside) and the file is reached from the directory one
// folder at a time without following a symlink, so no name typed into
// SETUP reaches anything outside the drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_files.h"

namespace {

std::string driveA;

// The folders and the file name of a DOS path on drive A:, "." and ".."
// resolved. False when the path names another drive, climbs out of the
// drive, or ends without a file name ("A:\SUB\", "A:\SUB\..").
bool DosPathParts(const char* dosPath, std::vector<std::string>* parts) {
  std::string path = dosPath;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    if (std::toupper(static_cast<unsigned char>(path[0])) != 'A') return false;
    path.erase(0, 2);
  }
  // DOS takes '/' as well as '\'. A drive's current folder is its root, so
  // "A:X" and "X" both name X there.
  parts->clear();
  std::string name;
  bool lastIsName = false;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\' && path[i] != '/') {
      name += path[i];
      continue;
    }
    lastIsName = false;
    if (name == "..") {
      if (parts->empty()) return false;
      parts->pop_back();
    } else if (!name.empty() && name != ".") {
      parts->push_back(name);
      lastIsName = i == path.size();
    }
    name.clear();
  }
  return lastIsName;
}

std::string DriveDirectory() {
  std::string base = driveA.empty() ? "." : driveA;
  if (base.back() != '/') base += '/';
  return base;
}

std::string Joined(std::string base, const std::vector<std::string>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) base += (i == 0 ? "" : "/") + parts[i];
  return base;
}

// Closes a directory descriptor of the walk.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the file a DOS path names with `flags` (O_NOFOLLOW and O_CLOEXEC
// added), reaching it from the drive's directory folder by folder: a
// symlink on the way could lead out of the drive, so none is followed.
// The descriptor, or -1 with errno set.
int OpenOnDrive(const char* path, int flags, mode_t mode) {
  std::vector<std::string> parts;
  if (!DosPathParts(path, &parts)) {
    errno = ENOENT;
    return -1;
  }
  Fd dir;
  dir.fd = ::open(DriveDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) return -1;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next;
    next.fd = ::openat(dir.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next.fd < 0) return -1;
    struct stat st;
    if (::fstat(next.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    std::swap(dir.fd, next.fd);
  }
  return ::openat(dir.fd, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

void DosSetDriveA(const std::string& directory) { driveA = directory; }

bool DosHostPath(const char* dosPath, std::string* hostPath) {
  std::vector<std::string> parts;
  if (!DosPathParts(dosPath, &parts)) return false;
  *hostPath = Joined(DriveDirectory(), parts);
  return true;
}

bool DosTrueName(const char* path, char* fullName, size_t size) {
  std::vector<std::string> parts;
  if (!DosPathParts(path, &parts)) return false;
  std::string base = DriveDirectory();
  if (char* real = ::realpath(base.c_str(), nullptr)) {
    base = real;
    std::free(real);
    if (base.back() != '/') base += '/';
  }
  std::string full = Joined(base, parts);
  if (full.size() >= size) return false;
  std::memcpy(fullName, full.c_str(), full.size() + 1);
  return true;
}

DosCreateResult DosCreateNew(const char* path, int* handle) {
  // O_EXCL|O_NOFOLLOW: whatever exists at the name (a file, a directory, a
  // symlink pointing anywhere or nowhere) is left alone.
  int fd = OpenOnDrive(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errno == EEXIST ? DosExists : DosCreateFailed;
  *handle = fd;
  return DosCreated;
}

size_t DosWrite(int handle, const void* data, size_t length) {
  const auto* p = static_cast<const char*>(data);
  size_t written = 0;
  while (written < length) {
    ssize_t n = ::write(handle, p + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // What is not on the medium has not been written: a failed flush makes
  // the whole write a failure the caller sees.
  while (::fsync(handle) != 0) {
    if (errno == EINTR) continue;
    // A medium that has nothing to flush (EINVAL) has what was written.
    if (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS) break;
    return 0;
  }
  return written;
}

void DosClose(int handle) {
  while (::fsync(handle) != 0 && errno == EINTR) {
  }
  ::close(handle);
}

DosOpenResult DosOpenRead(const char* path, int* handle) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the test below
  // refuses it anyway.
  int fd = OpenOnDrive(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? DosNotFound : DosOpenFailed;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return DosOpenFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return DosNotAFile;
  }
  *handle = fd;
  return DosOpened;
}

long DosRead(int handle, void* data, size_t length) {
  auto* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < length) {
    ssize_t n = ::read(handle, p + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}
