// DOS files on the host: drive A: is a directory, everything else a plain path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_files.h"

namespace {
std::string driveA;
}  // namespace

void DosSetDriveA(const std::string& directory) { driveA = directory; }

bool DosHostPath(const char* dosPath, std::string* hostPath) {
  std::string path = dosPath;
  bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                  std::isalpha(static_cast<unsigned char>(path[0]));
  if (!hasDrive) {
    *hostPath = path;
    return true;
  }
  if (std::toupper(static_cast<unsigned char>(path[0])) != 'A') return false;
  std::string rest = path.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  // "A:\X" and "A:X" both name X in drive A:'s top directory.
  size_t skip = rest.find_first_not_of('/');
  rest = skip == std::string::npos ? "" : rest.substr(skip);
  std::string base = driveA.empty() ? "." : driveA;
  if (base.back() != '/') base += '/';
  *hostPath = base + rest;
  return true;
}

DosCreateResult DosCreateNew(const char* path, int* handle) {
  std::string host;
  if (!DosHostPath(path, &host)) return DosCreateFailed;
  // O_EXCL|O_NOFOLLOW: whatever exists at the name (a file, a directory, a
  // symlink pointing anywhere or nowhere) is left alone.
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  std::string host;
  if (!DosHostPath(path, &host)) return DosNotFound;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the test below
  // refuses it anyway.
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
