// DOS files on the host: drive A: is a directory, and every DOS path name
// lies on it. A name is resolved inside that directory ("." and ".." only
// while they stay inside) and the file is reached from the directory one
// folder at a time without following a symlink, so no DOS name typed into
// SETUP reaches anything outside the drive. A name that starts with '/' is
// the host's own path, as the user's shell would take it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_files.h"

namespace {

std::string driveA;
// Whether the names given to the file services are the host's own bytes
// (the command line's arguments) rather than the PC's characters typed
// into SETUP.
bool namesAreHosts = false;
// Why the last file call failed, for DosErrorText.
std::string lastError;

enum class PathProblem { None, OtherDrive, Outside, NoFileName };

// The folders and the file name of a DOS path on drive A:, "." and ".."
// resolved. A problem when the path names another drive, climbs out of the
// drive, or ends without a file name ("A:\SUB\", "A:\SUB\..").
PathProblem DosPathParts(const char* dosPath, std::vector<std::string>* parts) {
  std::string path = dosPath;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    if (std::toupper(static_cast<unsigned char>(path[0])) != 'A') return PathProblem::OtherDrive;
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
      if (parts->empty()) return PathProblem::Outside;
      parts->pop_back();
    } else if (!name.empty() && name != ".") {
      parts->push_back(name);
      lastIsName = i == path.size();
    }
    name.clear();
  }
  return lastIsName ? PathProblem::None : PathProblem::NoFileName;
}

// A name as the host spells it: the PC's characters (code page 437) of a
// name typed into SETUP become UTF-8, so that "CAF\x90.SEC" makes the file
// "CAFÉ.SEC" and a typed "/home/jos\x82" finds that folder. ASCII is the
// same in both.
std::string OnHost(const char* path) { return namesAreHosts ? std::string(path) : Cp437TextUtf8(path); }

// A name that starts with '/' is a path of the host, as the user's shell
// takes it; every other name is a DOS name on its drive.
bool IsHostPath(const char* path) { return path[0] == '/'; }

void SetProblem(PathProblem problem, const char* path) {
  switch (problem) {
    case PathProblem::OtherDrive:
      lastError = std::string("no drive ") +
                  static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))) + ":";
      break;
    case PathProblem::Outside: lastError = "outside drive A:"; break;
    case PathProblem::NoFileName: lastError = "no file name"; break;
    case PathProblem::None: break;
  }
}

void SetSystemError(int error) { lastError = std::strerror(error); }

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

// The folder a path's file lies in, opened (O_PATH), and the file's name
// there; -1 with errno and DosErrorText set. A DOS name is reached from the
// drive's directory folder by folder: a symlink on the way could lead out
// of the drive, so none is followed. A host path's folder is the host's.
int OpenFolder(const char* typed, std::string* name) {
  const std::string onHost = OnHost(typed);
  const char* path = onHost.c_str();
  if (IsHostPath(path)) {
    const std::string p = path;
    const size_t slash = p.rfind('/');
    *name = p.substr(slash + 1);
    if (name->empty() || *name == "." || *name == "..") {
      SetProblem(PathProblem::NoFileName, path);
      errno = ENOENT;
      return -1;
    }
    const std::string folder = slash == 0 ? "/" : p.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) SetSystemError(errno);
    return fd;
  }
  std::vector<std::string> parts;
  if (const PathProblem problem = DosPathParts(path, &parts); problem != PathProblem::None) {
    SetProblem(problem, path);
    errno = ENOENT;
    return -1;
  }
  Fd dir;
  dir.fd = ::open(DriveDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    lastError = "drive A: is not ready: " + std::string(std::strerror(errno));
    return -1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next;
    next.fd = ::openat(dir.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (next.fd < 0) {
      const int error = errno;
      if (::fstatat(dir.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        lastError = "a symbolic link on the way, not followed";
      else if (error == ENOENT || error == ENOTDIR)
        lastError = "no such folder on A:";
      else
        SetSystemError(error);
      errno = error;
      return -1;
    }
    if (::fstat(next.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      lastError = "no such folder on A:";
      errno = ENOTDIR;
      return -1;
    }
    std::swap(dir.fd, next.fd);
  }
  *name = parts.back();
  const int fd = dir.fd;
  dir.fd = -1;
  return fd;
}

// Opens the file a path names with `flags` (O_NOFOLLOW and O_CLOEXEC
// added). The descriptor, or -1 with errno and DosErrorText set; `folder`
// and `fileName`, when given, take where the file lies.
int OpenOnDrive(const char* path, int flags, mode_t mode, Fd* folder = nullptr,
                std::string* fileName = nullptr) {
  std::string name;
  Fd dir;
  dir.fd = OpenFolder(path, &name);
  if (dir.fd < 0) return -1;
  const int fd = ::openat(dir.fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    SetSystemError(errno);
    return -1;
  }
  if (folder != nullptr) std::swap(folder->fd, dir.fd);
  if (fileName != nullptr) *fileName = name;
  return fd;
}

// The files DosCreateNew made that are still open: where each lies, so that
// DosDiscard removes exactly that file.
struct Created {
  int folder;
  std::string name;
};
std::map<int, Created> created;

}  // namespace

void DosSetDriveA(const std::string& directory) { driveA = directory; }

void DosNamesAreHosts(bool hosts) { namesAreHosts = hosts; }

const char* DosErrorText() { return lastError.c_str(); }

bool DosHostPath(const char* typed, std::string* hostPath) {
  const std::string onHost = OnHost(typed);
  const char* dosPath = onHost.c_str();
  if (IsHostPath(dosPath)) {
    *hostPath = dosPath;
    return true;
  }
  std::vector<std::string> parts;
  if (DosPathParts(dosPath, &parts) != PathProblem::None) return false;
  *hostPath = Joined(DriveDirectory(), parts);
  return true;
}

namespace {

// The host names its folders in UTF-8; SETUP shows the PC's characters. A
// character of UTF-8 becomes its code page 437 code ('?' where it has none);
// a byte that is no UTF-8 (a name typed on the PC's keyboard) stays itself.
std::string HostNameAsPc(const std::string& host) {
  std::string pc;
  for (size_t i = 0; i < host.size();) {
    char32_t ch = 0;
    const size_t n = Utf8Decode(host, i, &ch);
    if (n <= 1) {
      pc += host[i];
      ++i;
      continue;
    }
    const int code = UnicodeToCp437(ch);
    pc += code > 0 ? static_cast<char>(code) : '?';
    i += n;
  }
  return pc;
}

}  // namespace

bool DosTrueName(const char* path, char* fullName, size_t size) {
  std::string base, name;
  if (IsHostPath(path)) {
    const std::string p = path;
    const size_t slash = p.rfind('/');
    base = p.substr(0, slash + 1);
    name = p.substr(slash + 1);
    if (name.empty()) return false;
  } else {
    std::vector<std::string> parts;
    if (DosPathParts(path, &parts) != PathProblem::None) return false;
    base = DriveDirectory();
    name = Joined("", parts);
  }
  // A typed folder is found as the host spells it; the name is shown as typed.
  const std::string folder = IsHostPath(path) ? OnHost(base.c_str()) : base;
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    base = HostNameAsPc(real);
    std::free(real);
    if (base.back() != '/') base += '/';
  }
  std::string full = base + name;
  if (full.size() >= size) return false;
  std::memcpy(fullName, full.c_str(), full.size() + 1);
  return true;
}

DosCreateResult DosCreateNew(const char* path, int* handle) {
  // O_EXCL|O_NOFOLLOW: whatever exists at the name (a file, a directory, a
  // symlink pointing anywhere or nowhere) is left alone.
  Fd folder;
  std::string name;
  int fd = OpenOnDrive(path, O_WRONLY | O_CREAT | O_EXCL, 0644, &folder, &name);
  if (fd < 0) return errno == EEXIST ? DosExists : DosCreateFailed;
  created[fd] = Created{folder.fd, name};
  folder.fd = -1;
  *handle = fd;
  return DosCreated;
}

size_t DosWrite(int handle, const void* data, size_t length) {
  const auto* p = static_cast<const char*>(data);
  size_t written = 0;
  while (written < length) {
    ssize_t n = ::write(handle, p + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) SetSystemError(errno);
    if (n == 0) lastError = "the medium takes no more";
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // What is not on the medium has not been written: a failed flush makes
  // the whole write a failure the caller sees.
  while (::fsync(handle) != 0) {
    if (errno == EINTR) continue;
    // A medium that has nothing to flush (EINVAL) has what was written.
    if (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS) break;
    SetSystemError(errno);
    return 0;
  }
  return written;
}

namespace {

void Forget(int handle) {
  auto it = created.find(handle);
  if (it == created.end()) return;
  ::close(it->second.folder);
  created.erase(it);
}

}  // namespace

void DosClose(int handle) {
  while (::fsync(handle) != 0 && errno == EINTR) {
  }
  Forget(handle);
  ::close(handle);
}

bool DosDiscard(int handle) {
  bool removed = false;
  auto it = created.find(handle);
  struct stat mine, there;
  // Only the file this handle made goes: should anything else have taken
  // the name meanwhile, it stays.
  if (it != created.end() && ::fstat(handle, &mine) == 0 &&
      ::fstatat(it->second.folder, it->second.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
    removed = ::unlinkat(it->second.folder, it->second.name.c_str(), 0) == 0;
  Forget(handle);
  ::close(handle);
  return removed;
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
