// QEMU started with an argument vector (no shell), watched through its GDB
// stub on a unix socket in a private folder. The stub stops the guest at a
// breakpoint on 0000:7C00 and answers register and memory reads; memory is
// read by physical address, so the text screen at B8000h can be read after
// the partition's code has turned paging on.
#include "setup/testboot/qemu_boot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t BootAddress = 0x7C00;
constexpr uint32_t ColourScreen = 0xB8000, MonoScreen = 0xB0000;
constexpr uint32_t BiosVideoMode = 0x449;     // byte
constexpr uint32_t BiosTicks = 0x46C;         // dword, 18.2 a second
constexpr uint32_t KeyboardHead = 0x41A;      // word offsets from 400h: head, tail
constexpr uint32_t KeyboardBounds = 0x480;    // the buffer's start and end offsets
// How much guest time sector 1's code gets from the BIOS's start to the
// hand-over: the boot manager needs a few of its disk reads, a boot sector
// that waits for a key after its message never gets there.
constexpr uint32_t HandOverTicks = 4 * 18;
constexpr auto PollInterval = std::chrono::milliseconds(30);
// Wall-clock bounds, for a guest whose clock stands still or a QEMU that hangs.
constexpr auto StartLimit = std::chrono::seconds(20);
constexpr auto HandOverLimit = std::chrono::seconds(60);
constexpr auto ReplyLimit = std::chrono::seconds(10);
constexpr size_t SerialLimit = 64 * 1024;
// What SeaBIOS shows when no disk has a boot sector it will start.
constexpr const char* BiosGivesUp = "No bootable device";

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unhex(const std::string& text, uint8_t* out, size_t n) {
  if (text.size() < 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// A value in QEMU's option syntax: a comma is written twice.
std::string OptionValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == ',') out += ',';
  }
  return out;
}

// ---- the GDB remote protocol, as much as this needs --------------------------

class GdbLink {
 public:
  ~GdbLink() {
    if (fd_ >= 0) ::close(fd_);
  }

  enum Connection { Connected, QemuEnded, NoSocket, SocketFailed };

  // Connects while QEMU is alive and the time lasts; NoSocket when the time
  // ran out with QEMU still running.
  Connection Connect(const std::string& path, pid_t qemu, Clock::time_point deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
      errno = ENAMETOOLONG;
      return SocketFailed;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    while (Clock::now() < deadline) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ < 0) return SocketFailed;
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return Connected;
      ::close(fd_);
      fd_ = -1;
      if (::waitpid(qemu, nullptr, WNOHANG) != 0) return QemuEnded;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return NoSocket;
  }

  bool Send(const std::string& data) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return Write("$" + data + tail);
  }

  bool Interrupt() { return Write("\x03"); }

  // The next packet, acknowledged; false when none came in `wait` or the
  // link broke.
  bool Packet(std::string* out, Clock::duration wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      const size_t start = buf_.find('$');
      if (start != std::string::npos) {
        const size_t hash = buf_.find('#', start);
        if (hash != std::string::npos && hash + 2 < buf_.size()) {
          *out = buf_.substr(start + 1, hash - start - 1);
          buf_.erase(0, hash + 3);
          return Write("+");
        }
      } else {
        buf_.clear();  // acknowledgements
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  bool Command(const std::string& data, std::string* reply) {
    return Send(data) && Packet(reply, ReplyLimit);
  }

  bool ReadMemory(uint32_t address, uint8_t* out, size_t n) {
    while (n > 0) {
      const size_t part = n < 1024 ? n : 1024;
      char cmd[32];
      std::snprintf(cmd, sizeof cmd, "m%x,%zx", address, part);
      std::string reply;
      if (!Command(cmd, &reply) || !Unhex(reply, out, part)) return false;
      address += static_cast<uint32_t>(part);
      out += part;
      n -= part;
    }
    return true;
  }

  bool WriteMemory(uint32_t address, const uint8_t* bytes, size_t n) {
    char head[32];
    std::snprintf(head, sizeof head, "M%x,%zx:", address, n);
    std::string reply;
    return Command(head + Hex(bytes, n), &reply) && reply == "OK";
  }

  // The registers this needs, in the i386 target's order: eax ecx edx ebx
  // esp ebp esi edi eip eflags cs ss ds es. The x86-64 target sends rax rbx
  // rcx rdx rsi rdi rbp rsp r8-r15 rip in 8 bytes each, then eflags and the
  // segment registers in 4, whatever mode the processor is in.
  bool Registers(uint32_t regs[14], bool wide) {
    std::string reply;
    if (!Command("g", &reply)) return false;
    static const unsigned narrow[14] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104};
    static const unsigned x86_64[14] = {0, 32, 48, 16, 112, 96, 64, 80, 256, 272, 280, 288, 296, 304};
    const unsigned* at = wide ? x86_64 : narrow;
    for (unsigned i = 0; i < 14; ++i) {
      uint8_t b[4];
      if (reply.size() < at[i] + 8 || !Unhex(reply.substr(at[i], 8), b, 4)) return false;
      regs[i] = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
    }
    return true;
  }

 private:
  bool Write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  std::string buf_;
};

// ---- leaving on a signal ---------------------------------------------------

// Ctrl-C, SIGTERM or a hang-up end the program without running a
// destructor: QEMU dies with it (PDEATHSIG), but each run's private folder
// would stay behind. Every run notes its QEMU and its folder in a slot here;
// the handler, with async-signal-safe calls only, kills and reaps the QEMUs,
// removes the folders, and then lets the signal end the program as it would
// have. A program that handles these signals itself (the screen program
// ends after the test boot, whose runs then clean up) keeps its handlers.
struct Watched {
  std::atomic<bool> taken{false};
  std::atomic<pid_t> pid{0};
  std::atomic<bool> hasFolder{false};
  char folder[PATH_MAX] = {};
};
constexpr size_t WatchedSlots = 64;
Watched watched[WatchedSlots];
// What QEMU and the run put into the folder.
constexpr const char* FolderFiles[] = {"gdb.sock", "qemu.log", "serial.txt"};
constexpr int LeaveSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveFolder(const char* folder) {
  char path[PATH_MAX + 16];
  const size_t n = std::strlen(folder);
  for (const char* file : FolderFiles) {
    const size_t m = std::strlen(file);
    if (n + 1 + m >= sizeof path) continue;
    std::memcpy(path, folder, n);
    path[n] = '/';
    std::memcpy(path + n + 1, file, m + 1);
    ::unlink(path);
  }
  ::rmdir(folder);
}

void OnLeaveSignal(int sig) {
  const int saved = errno;
  for (Watched& w : watched) {
    if (!w.taken.load()) continue;
    if (const pid_t pid = w.pid.load(); pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (w.hasFolder.load()) RemoveFolder(w.folder);
  }
  errno = saved;
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered as the handler returns
}

void CatchLeaveSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : LeaveSignals) {
      struct sigaction old{};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa{};
      sa.sa_handler = OnLeaveSignal;
      sigemptyset(&sa.sa_mask);
      for (int other : LeaveSignals) sigaddset(&sa.sa_mask, other);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

// A slot of `watched` for one run, given back when the run is over.
class WatchSlot {
 public:
  WatchSlot() {
    CatchLeaveSignals();
    for (Watched& w : watched) {
      bool expected = false;
      if (w.taken.compare_exchange_strong(expected, true)) {
        slot_ = &w;
        break;
      }
    }
  }
  ~WatchSlot() {
    if (slot_ == nullptr) return;
    slot_->hasFolder = false;
    slot_->pid = 0;
    slot_->taken = false;
  }
  WatchSlot(const WatchSlot&) = delete;
  WatchSlot& operator=(const WatchSlot&) = delete;

  void Folder(const std::string& folder) {
    if (slot_ == nullptr || folder.size() >= sizeof slot_->folder) return;
    std::memcpy(slot_->folder, folder.c_str(), folder.size() + 1);
    slot_->hasFolder = true;
  }
  void Qemu(pid_t pid) {
    if (slot_ != nullptr) slot_->pid = pid;
  }

 private:
  Watched* slot_ = nullptr;
};

enum { Eax, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi, Eip, Eflags, Cs, Ss, Ds, Es };

// A stop reply: the guest stands still. "W"/"X" say QEMU's guest is gone.
bool IsStop(const std::string& p) { return !p.empty() && (p[0] == 'T' || p[0] == 'S'); }

class Run {
 public:
  explicit Run(const QemuBootRequest& request)
      : rq_(request),
        wide_(std::filesystem::path(request.qemu).filename() == QemuPrograms[0]) {}

  ~Run() {
    if (pid_ > 0) {
      watch_.Qemu(0);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  QemuBootResult Go() {
    if (!Start()) return std::move(out_);
    Watch();
    Finish();
    return std::move(out_);
  }

 private:
  bool Fail(const std::string& text) {
    out_.trouble = text;
    return false;
  }

  std::string Log() const {
    std::string text;
    if (FILE* f = std::fopen((dir_ + "/qemu.log").c_str(), "rb")) {
      char chunk[512];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < 4096) text.append(chunk, n);
      std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
      if (c == '\n') c = ' ';
    return text;
  }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> a = {
        rq_.qemu, "-nodefaults", "-machine", "pc", "-accel", "tcg", "-m", "256",
        "-display", "none", "-vga", "std", "-nic", "none",
        "-boot", "order=c,menu=off",
        // A reset or shutdown stops the guest where it is instead of starting
        // over: the screen stays readable.
        "-no-reboot", "-no-shutdown",
        "-chardev", "socket,id=gdb,server=on,wait=off,path=" + OptionValue(dir_ + "/gdb.sock"),
        "-gdb", "chardev:gdb", "-S",
        "-chardev", "file,id=serial,path=" + OptionValue(dir_ + "/serial.txt"),
        "-serial", "chardev:serial"};
    for (size_t i = 0; i < rq_.disks.size(); ++i) {
      const QemuDisk& d = rq_.disks[i];
      const std::string id = "disk" + std::to_string(i);
      // The file named by its parts, so that no colon in a name is taken
      // for a protocol; snapshot: writes go to a temporary file of QEMU's.
      a.push_back("-drive");
      a.push_back("if=none,id=" + id + ",format=raw,snapshot=on,file.driver=" +
                  (d.blockDevice ? "host_device" : "file") +
                  ",file.filename=" + OptionValue(d.path));
      // bootindex orders the BIOS's hard disks: 80h, 81h, ... as given.
      const std::string device = "ide-hd,drive=" + id + ",bus=ide." + std::to_string(i % 2) +
                           ",unit=" + std::to_string(i / 2) + ",bootindex=" + std::to_string(i);
      a.push_back("-device");
      a.push_back(device);
    }
    return a;
  }

  bool Start() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") +
                          "/quillmark-testboot-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (::mkdtemp(name.data()) == nullptr) return Fail("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    dir_ = name.data();
    watch_.Folder(dir_);
    const std::vector<std::string> args = Arguments();
    std::vector<char*> argv;
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const int log = ::open((dir_ + "/qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) {
      if (log >= 0) ::close(log);
      if (null >= 0) ::close(null);
      return Fail("cannot open QEMU's log");
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec. QEMU dies with us.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(null, 0);
      ::dup2(log, 1);
      ::dup2(log, 2);
      // No disk SETUP holds open, no terminal: only what QEMU is given.
      if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(log);
    ::close(null);
    if (pid_ > 0) watch_.Qemu(pid_);
    if (pid_ < 0) {
      pid_ = 0;
      return Fail("cannot start QEMU: " + std::string(std::strerror(errno)));
    }
    // Within the start limit QEMU opens its GDB socket and answers there;
    // one that is still running then hangs, which is told apart from one
    // that ended (its log says why).
    const Clock::time_point deadline = Clock::now() + StartLimit;
    const std::string noAnswer = "QEMU did not answer within " +
                                 std::to_string(StartLimit.count()) + " s: " + rq_.qemu;
    switch (gdb_.Connect(dir_ + "/gdb.sock", pid_, deadline)) {
      case GdbLink::Connected: break;
      case GdbLink::NoSocket:
        if (Alive()) return Fail(noAnswer + " runs but opened no GDB socket");
        [[fallthrough]];
      case GdbLink::QemuEnded:
        Reap();
        return Fail("QEMU did not start" + (Log().empty() ? std::string() : ": " + Log()));
      case GdbLink::SocketFailed:
        return Fail("cannot connect to QEMU's GDB socket " + dir_ + "/gdb.sock: " +
                    std::strerror(errno));
    }
    // The guest stands still from the start (-S): "?" answers with that stop.
    std::string reply;
    if (!gdb_.Send("?") || !gdb_.Packet(&reply, deadline - Clock::now())) {
      if (!Alive()) return Fail("QEMU did not start" + (Log().empty() ? std::string() : ": " + Log()));
      return Fail(noAnswer + " opened its GDB socket but sent no reply");
    }
    if (!gdb_.Command("Qqemu.PhyMemMode:1", &reply) || reply != "OK")
      return Fail("QEMU's GDB stub cannot read memory by physical address");
    if (!gdb_.Command("Z0,7c00,1", &reply) || reply != "OK")
      return Fail("QEMU's GDB stub sets no breakpoint");
    return true;
  }

  // Kills nothing: notes that QEMU has ended.
  void Reap() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      watch_.Qemu(0);
      pid_ = 0;
    }
  }

  bool Alive() {
    Reap();
    return pid_ > 0;
  }

  // Lets the guest run until it stops on its own (within `wait`) or, when
  // `wait` passes, stops it. False when the link broke.
  bool RunFor(Clock::duration wait, bool* byItself) {
    std::string reply;
    if (!gdb_.Send("c")) return false;
    if (gdb_.Packet(&reply, wait)) {
      if (IsStop(reply)) {
        *byItself = true;
        return true;
      }
      return false;  // W or X: the guest is gone
    }
    *byItself = false;
    if (!gdb_.Interrupt()) return false;
    return gdb_.Packet(&reply, ReplyLimit) && IsStop(reply);
  }

  bool Linear(uint32_t regs[14], uint32_t* pc) {
    if (!gdb_.Registers(regs, wide_)) return false;
    *pc = (regs[Cs] & 0xFFFF) * 16 + (regs[Eip] & 0xFFFF);
    return true;
  }

  bool Screen(std::vector<uint8_t>* screen) {
    uint8_t mode = 0;
    if (!gdb_.ReadMemory(BiosVideoMode, &mode, 1)) return false;
    screen->assign(ScreenBytes, 0);
    return gdb_.ReadMemory((mode & 0x7F) == 7 ? MonoScreen : ColourScreen, screen->data(), ScreenBytes);
  }

  uint32_t Ticks() {
    uint8_t b[4] = {};
    gdb_.ReadMemory(BiosTicks, b, 4);
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
  }

  // The key goes where the BIOS's keyboard interrupt would put it.
  bool TypeKey(uint16_t key) {
    uint8_t ht[4], bounds[4];
    if (!gdb_.ReadMemory(KeyboardHead, ht, 4) || !gdb_.ReadMemory(KeyboardBounds, bounds, 4))
      return false;
    const unsigned tail = ht[2] | ht[3] << 8, start = bounds[0] | bounds[1] << 8,
                   end = bounds[2] | bounds[3] << 8;
    unsigned next = tail + 2;
    if (next >= end) next = start;
    const uint8_t code[2] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)};
    const uint8_t newTail[2] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8)};
    return gdb_.WriteMemory(0x400 + tail, code, 2) && gdb_.WriteMemory(KeyboardHead + 2, newTail, 2);
  }

  static bool ShowsText(const std::vector<uint8_t>& screen, const std::string& text) {
    std::string chars;
    for (size_t i = 0; i < screen.size(); i += 2) chars += static_cast<char>(screen[i]);
    return chars.find(text) != std::string::npos;
  }

  bool ShowsStopText(const std::vector<uint8_t>& screen) const {
    for (const std::string& t : rq_.stopTexts)
      if (ShowsText(screen, t)) return true;
    return false;
  }

  void Watch() {
    uint32_t regs[14], pc = 0;
    bool byItself = false;
    // First: the BIOS starts sector 1's code, unless it finds none to start
    // (no 55 AA) and says so.
    const Clock::time_point startBy = Clock::now() + StartLimit;
    for (;;) {
      if (!RunFor(PollInterval * 4, &byItself) || !Linear(regs, &pc)) {
        Fail("QEMU ended before the BIOS started the disk" + (Log().empty() ? "" : ": " + Log()));
        return;
      }
      if (pc == BootAddress) break;
      if (Screen(&out_.handOverScreen) &&
          (ShowsText(out_.handOverScreen, BiosGivesUp) || Clock::now() > startBy))
        return;
    }
    out_.biosStarted = true;
    Screen(&out_.firstScreen);
    // A continue from a breakpoint stops on it again: one step past it with
    // the breakpoint out, then back in.
    std::string reply;
    if (!gdb_.Command("z0,7c00,1", &reply) || !gdb_.Command("s", &reply) || !IsStop(reply) ||
        !gdb_.Command("Z0,7c00,1", &reply) || reply != "OK") {
      Fail("QEMU's GDB stub cannot step past the breakpoint");
      return;
    }
    if (rq_.key != 0 && !TypeKey(rq_.key)) {
      Fail("cannot type the key");
      return;
    }
    // Then: sector 1's code, up to the hand-over or until it gives up.
    const uint32_t start = Ticks();
    const Clock::time_point deadline = Clock::now() + HandOverLimit;
    uint32_t lastPc = 0;
    unsigned samePc = 0;
    for (;;) {
      if (!RunFor(PollInterval, &byItself) || !Linear(regs, &pc)) {
        out_.ended = true;
        return;
      }
      if (pc == BootAddress) break;
      Screen(&out_.handOverScreen);
      if (ShowsStopText(out_.handOverScreen)) {
        out_.stoppedWithText = true;
        return;
      }
      // A boot sector that ends in a loop of its own (at 0000:0600, where a
      // master boot record runs) after its message.
      samePc = pc == lastPc && pc >= 0x600 && pc < 0x800 ? samePc + 1 : 0;
      lastPc = pc;
      if (samePc >= 3) {
        out_.halted = true;
        return;
      }
      if (Ticks() - start > HandOverTicks || Clock::now() > deadline) return;
    }
    out_.handedOver = true;
    out_.dx = static_cast<uint16_t>(regs[Edx]);
    out_.si = static_cast<uint16_t>(regs[Esi]);
    out_.ds = static_cast<uint16_t>(regs[Ds]);
    out_.cs = static_cast<uint16_t>(regs[Cs]);
    out_.ip = static_cast<uint16_t>(regs[Eip]);
    gdb_.ReadMemory(BootAddress, out_.bootSector, 512);
    gdb_.ReadMemory(static_cast<uint32_t>(out_.ds) * 16 + out_.si, out_.entry, 16);
    Screen(&out_.handOverScreen);
    // The partition's code runs on; a boot sector of its own at 7C00 later
    // is its business.
    gdb_.Command("z0,7c00,1", &reply);
    bool stopped = false;
    if (!RunFor(std::chrono::seconds(rq_.seconds), &stopped)) {
      out_.ended = true;
      return;
    }
    if (stopped) out_.ended = true;  // a shutdown or reset stopped it before the time was up
    Screen(&out_.finalScreen);
  }

  void Finish() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (FILE* f = std::fopen((dir_ + "/serial.txt").c_str(), "rb")) {
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && out_.serial.size() < SerialLimit)
        out_.serial.append(chunk, n);
      std::fclose(f);
    }
  }

  const QemuBootRequest& rq_;
  const bool wide_;  // the x86-64 target's register layout
  QemuBootResult out_;
  std::string dir_;
  pid_t pid_ = 0;
  WatchSlot watch_;  // for a signal that ends the program
  GdbLink gdb_;
};

}  // namespace

namespace {

std::string OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string dirs = path;
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    std::string candidate =
        dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (candidate.empty()) candidate += '.';  // an empty entry is the current directory
    candidate += '/';
    candidate += program;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return "";
    from = colon + 1;
  }
}

}  // namespace

std::string FindQemu() {
  for (const char* program : QemuPrograms)
    if (std::string found = OnPath(program); !found.empty()) return found;
  return "";
}

QemuBootResult QemuBoot(const QemuBootRequest& request) {
  Run run(request);
  return run.Go();
}
