/*
 * Runs the scripted SETUP and the system's disk tools as child processes under a time limit, and
 * makes, patches and reads back the disk images they work on. A SetupScript gathers text lines;
 * RunSetup writes them to a file in a TempDir, starts the program through RunProcess and reads the
 * snapshot file before the directory goes. The sfdisk, mkfs.fat, partx and losetup helpers use
 * RunProcess too, so they share its output capture and status values. The path of the SETUP
 * program is process-wide state, to be set before the run it is meant for.
 */
#include "tests/support/setup_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef QM_SETUP_SCRIPTED
#define QM_SETUP_SCRIPTED "quillmark-setup-scripted"
#endif

// ---- subprocesses -------------------------------------------------------

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         unsigned timeoutSeconds, const std::vector<std::string>& env) {
  ProcessResult result;
  // The -1 in inPipe marks that there is no input; the child then reads /dev/null instead of the
  // test's own stdin.
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (argv.empty() || ::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  if (!input.empty() && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;
  // sfdisk, mkfs.fat and losetup live in the sbin directories, which the
  // PATH of a user other than root leaves out on Debian.
  const char* inherited = std::getenv("PATH");
  // Built before the fork because putenv keeps the pointer, not a copy. The sbin directories come
  // last, so the inherited PATH wins where a tool exists in both.
  std::string path = std::string("PATH=") + (inherited ? inherited : "/usr/bin:/bin") +
                     ":/usr/local/sbin:/usr/sbin:/sbin";
  pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    ::putenv(path.data());
    // A group of its own, so that the time limit ends whatever it started.
    ::setpgid(0, 0);
    if (inPipe[0] >= 0) {
      ::dup2(inPipe[0], 0);
    } else {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    }
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // These come after PATH was set, so a PATH entry in env replaces it.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Reached when exec fails. The message lands in the caller's err through the pipe, and _exit
    // keeps the child from running the test program's exit handlers.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here: the limit may strike before the child has run
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent must drop its copies of the output write ends, or the reads below would not see end
  // of file. The input end is non-blocking so that a large input cannot stall the parent while the
  // child waits for its output to be drained.
  if (inPipe[0] >= 0) {
    ::close(inPipe[0]);
    ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  size_t inputDone = 0;
  int inFd = inPipe[1];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  // Ends when both outputs reach end of file, even if part of the input is still unwritten.
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    // Closed streams are left out and the rest packed, so an index says nothing about the stream;
    // the code below compares descriptors.
    pollfd fds[3];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    int ready = ::poll(fds, n, static_cast<int>(left.count()));
    // An interrupted poll leaves ready negative, which skips the loop below; the next round works
    // out the remaining time anew.
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      // A hang-up without data also sets revents; the read then returns 0 and the stream counts as
      // closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = ::write(inFd, input.data() + inputDone, input.size() - inputDone);
        if (w > 0) inputDone += static_cast<size_t>(w);
        // Closing the pipe after the last byte gives the child its end of file on stdin.
        if (w < 0 || inputDone == input.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == outPipe[0];
      if (r > 0) {
        (isOut ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else {
        (isOut ? outOpen : errOpen) = false;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  // The pipes may close before the process ends; it still gets the limit.
  while (!result.timedOut) {
    // Polled without blocking, every 2 ms, so that the deadline still applies to a child that has
    // closed its outputs.
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    ::usleep(2000);
  }
  // The blocking wait reaps the killed child. A timeout gives -1, a normal exit its own code, and
  // death by a signal 128 plus its number, so SIGSEGV (11) reads as 139.
  if (result.timedOut) {
    ::waitpid(pid, &status, 0);
    result.status = -1;
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

// ---- whole-SETUP runs ---------------------------------------------------

SetupScript& SetupScript::Key(const std::string& names) { return Line("key " + names); }
SetupScript& SetupScript::Text(const std::string& text) { return Line("text " + text); }
SetupScript& SetupScript::Click(int column, int row) {
  return Line("click " + std::to_string(column) + " " + std::to_string(row));
}
SetupScript& SetupScript::Snap(const std::string& label) { return Line("snap " + label); }
// Returns the script itself so that calls chain: Key("'q' 'y'").Snap("end") adds the lines "key
// 'q' 'y'" and "snap end".
SetupScript& SetupScript::Line(const std::string& raw) {
  lines.push_back(raw);
  return *this;
}
std::string SetupScript::Text() const {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Searches from the back, so the latest snapshot wins when a label repeats. The pointer goes into
// this result's snapshots and lives no longer than they do.
const ScreenSnapshot* SetupResult::Find(const std::string& label) const {
  for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it)
    if (it->label == label) return &*it;
  return nullptr;
}

// Cuts the output down to its closing part, from the first line that begins with one of the three
// markers. In "abc\nChksum = 12AB\n" the search moves from 0 to 4 and returns the rest from there.
// Without a marker the whole output comes back.
std::string SetupResult::Ending() const {
  for (size_t at = 0; at < out.size();) {
    if (out.compare(at, 9, "Chksum = ") == 0 || out.compare(at, 11, "Fatal exit!") == 0 ||
        out.compare(at, 12, "FATAL ERROR:") == 0)
      return out.substr(at);
    size_t next = out.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

std::string SetupResult::Describe() const {
  std::ostringstream s;
  s << "status " << status << (timedOut ? " (timed out)" : "") << "\n--- stdout:\n"
    << out << "--- stderr:\n"
    << err;
  if (!snapshots.empty()) {
    s << "--- last screen (" << snapshots.back().label << "):\n" << snapshots.back().Text() << "\n";
  }
  return s.str();
}

namespace {
std::string scriptedSetupPath = QM_SETUP_SCRIPTED;
}  // namespace

std::string ScriptedSetupPath() { return scriptedSetupPath; }
void SetScriptedSetupPath(const std::string& path) { scriptedSetupPath = path; }

SetupResult RunSetup(const SetupScript& script, const std::vector<std::string>& disks,
                     const std::vector<std::string>& options, unsigned timeoutSeconds) {
  TempDir dir;
  std::string scriptPath = dir.File("script.txt"), snapPath = dir.File("snapshots.txt");
  {
    // The inner scope closes the file, so the script is fully written before the child opens it.
    std::ofstream f(scriptPath);
    f << script.Text();
  }
  std::vector<std::string> argv = {ScriptedSetupPath(), "--script", scriptPath, "--snapshots",
                                   snapPath};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.insert(argv.end(), disks.begin(), disks.end());
  SetupResult result;
  // Assigns just the base part of the result; the snapshots are filled in separately below.
  static_cast<ProcessResult&>(result) = RunProcess(argv, "", timeoutSeconds);
  struct stat st;
  // A missing snapshot file passes without a note; one that exists but cannot be parsed adds a
  // line to err, which Describe prints.
  if (::stat(snapPath.c_str(), &st) == 0 && !ReadSnapshots(snapPath, &result.snapshots))
    result.err += "\n(setup_runner: the snapshot file does not read back)\n";
  return result;
}

// ---- files and images ----------------------------------------------------

TempDir::TempDir(const char* base) {
  // A null base means TMPDIR; if that is unset or empty, /tmp is used.
  if (base == nullptr) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Tests make parts read-only; give them back so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the iterator steps into the directory, so its contents can be
    // listed. Links are left alone, since the change would hit their target, perhaps outside the
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// Replaces an existing file with a sparse one that reads as zeros; 64 MiB gives 64 << 20 =
// 67108864 bytes. An empty script leaves it without a partition table.
bool MakeImage(const std::string& path, uint64_t sizeMiB, const std::string& sfdiskScript,
               std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(sizeMiB << 20)) != 0) {
    // The message is built before close, which could change errno.
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  if (sfdiskScript.empty()) return true;
  ProcessResult r =
      RunProcess({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", path}, sfdiskScript, 30);
  if (r.status != 0) {
    if (error) *error = "sfdisk failed (" + std::to_string(r.status) + "): " + r.err + r.out;
    return false;
  }
  return true;
}

bool FormatFat(const std::string& image, uint64_t startLba, uint64_t sectors,
               std::string* error) {
  // The offset is given in sectors but the size in 1 KiB blocks, so 16384 sectors become 8192.
  ProcessResult r = RunProcess({"mkfs.fat", "--offset=" + std::to_string(startLba), image,
                                std::to_string(sectors / 2)},
                               "", 60);
  if (r.status != 0) {
    if (error) *error = "mkfs.fat failed (" + std::to_string(r.status) + "): " + r.err + r.out;
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  ::close(fd);
  // Near the end of the file the result is shorter than asked for, and on failure it is empty, so
  // callers must check the size before indexing.
  bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return bytes;
}

bool WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Opened without create or truncate: this patches an existing image and leaves the other bytes
  // as they are.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  // One read of the whole file: images of many MiB are compared byte for byte.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return ReadBytes(path, 0, static_cast<size_t>(st.st_size));
}

uint64_t FileHash(const std::string& path) {
  uint64_t h = 1469598103934665603ull;
  std::ifstream f(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually falls short and ends the outer loop, but gcount still covers its
    // bytes. A file that cannot be opened hashes like an empty one.
    for (std::streamsize i = 0; i < f.gcount(); ++i) {
      h ^= static_cast<uint8_t>(buf[static_cast<size_t>(i)]);
      h *= 1099511628211ull;
    }
  }
  return h;
}

std::vector<uint8_t> ReadSector(const std::string& image, uint64_t lba) {
  return ReadBytes(image, lba * 512, 512);
}

std::vector<SfdiskPartition> SfdiskDump(const std::string& image) {
  std::vector<SfdiskPartition> parts;
  ProcessResult r = RunProcess({"sfdisk", "--dump", image}, "", 30);
  if (r.status != 0) return parts;
  std::istringstream lines(r.out);
  std::string line;
  // Matches lines such as "disk.img1 : start= 2048, size= 32768, type=83, bootable"; header lines
  // like "label: dos" fall through. The last group takes the rest, where the bootable flag is
  // looked for.
  static const std::regex entry(R"(^(\S+)\s*:\s*start=\s*(\d+),\s*size=\s*(\d+),\s*type=\s*([0-9a-fA-F]+)(.*)$)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    SfdiskPartition p;
    p.node = m[1];
    p.start = std::stoull(m[2]);
    p.size = std::stoull(m[3]);
    p.type = m[4];
    p.bootable = m[5].str().find("bootable") != std::string::npos;
    parts.push_back(p);
  }
  return parts;
}

std::vector<uint64_t> PartitionStarts(const std::string& image) {
  std::vector<uint64_t> starts;
  ProcessResult r = RunProcess({"sfdisk", "--json", image}, "", 30);
  if (r.status != 0) return starts;
  static const std::regex start(R"("start"\s*:\s*(\d+))");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), start);
       it != std::sregex_iterator(); ++it)
    starts.push_back(std::stoull((*it)[1]));
  return starts;
}

// The sector byte carries cylinder bits 8 and 9 on top. With 255 heads and 63 sectors, LBA 4819500
// is cylinder 300 (12Ch), head 0, sector 1: the bytes are 0, 41h, 2Ch. Beyond cylinder 1023 the
// cylinder is capped, while head and sector still follow the real LBA.
ChsBytes LbaToChs(uint64_t lba, unsigned heads, unsigned sectors) {
  uint64_t cyl = lba / (heads * sectors);
  if (cyl > 1023) cyl = 1023;
  ChsBytes c;
  c.head = static_cast<uint8_t>(lba / sectors % heads);
  c.sector = static_cast<uint8_t>((lba % sectors + 1) | ((cyl >> 2) & 0xC0));
  c.cylinder = static_cast<uint8_t>(cyl & 0xFF);
  return c;
}

LoopDevice::LoopDevice(const std::string& image, bool partitions, uint64_t offset,
                       bool readOnly) {
  std::vector<std::string> argv = {"losetup", "-f", "--show", image};
  // Options go in right after the program name, ahead of -f and the image.
  if (partitions) argv.insert(argv.begin() + 1, "-P");
  if (readOnly) argv.insert(argv.begin() + 1, "-r");
  if (offset > 0) argv.insert(argv.begin() + 1, {"-o", std::to_string(offset)});
  ProcessResult r = RunProcess(argv, "", 10);
  // On failure path stays unset, which the destructor takes as nothing to detach.
  if (r.status != 0) return;
  path = r.out.substr(0, r.out.find('\n'));
  if (!partitions) return;
  // If the kernel has not shown partition 1 yet, partx adds the partitions, and the loop waits up
  // to 100 times 50 ms, five seconds. Running out of time is not reported; HasPartition tells.
  if (!HasPartition(1)) RunProcess({"partx", "-a", path}, "", 10);
  for (int i = 0; i < 100 && !HasPartition(1); ++i) ::usleep(50000);
}

LoopDevice::~LoopDevice() {
  if (!path.empty()) RunProcess({"losetup", "-d", path}, "", 10);
}

// Asks sysfs, not /dev: for /dev/loop3 and n = 1 it looks for /sys/block/loop3/loop3p1.
bool LoopDevice::HasPartition(int n) const {
  const std::string name = path.substr(path.rfind('/') + 1);
  return ::access(("/sys/block/" + name + "/" + name + "p" + std::to_string(n)).c_str(), F_OK) ==
         0;
}
