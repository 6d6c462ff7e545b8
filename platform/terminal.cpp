// The text screen in a terminal. The PC's screen is drawn cell by cell
// from the stand-in's text memory by our own output (term_output.h), which
// sends only the cells that changed, in few bytes, for a terminal at the
// end of a serial line too: one full redraw per resize, and animation
// frames the line could not take in time left out. ncurses sets the
// terminal up, describes it (terminfo) and reads the keys and the mouse;
// it never draws. What its keys mean to the PC is terminal_keys.h's work.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/machine.h"
#include "platform/terminal_keys.h"

namespace {

struct Session {
  bool active = false;
  SCREEN* screen = nullptr;
  WINDOW* input = nullptr;  // keys are read here; ncurses draws nothing
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool ownFiles = false;  // opened /dev/tty ourselves
  int inFd = -1, outFd = -1;
  termios saved{};
  bool haveSaved = false;
  std::string emergencyReset;  // what a crash writes to leave the terminal usable
  bool mouse = false;
  TermOutput output;            // what the terminal shows, and how to change it
  int termCols = 80, termRows = 25;
  uint16_t shownCols = 0, shownRows = 0;
  double lineBytesPerSecond = 0;  // 0: faster than anything we send matters
  std::chrono::steady_clock::time_point lineBusyUntil{};
  bool tooSmall = false;
  bool tooSmallShown = false;   // the message is on the terminal
  std::deque<uint8_t> bytes;    // console bytes not yet read
  TermEscapeFilter escapes;     // what came after an Esc so far
} session;

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t resizePending = 0;

void OnEndSignal(int sig) {
  pendingSignal = sig;
  int saved = errno;
  if (signalPipe[1] >= 0) (void)!::write(signalPipe[1], "s", 1);
  errno = saved;
}

volatile sig_atomic_t stopPending = 0;

void OnStopSignal(int) {
  stopPending = 1;
  int saved = errno;
  if (signalPipe[1] >= 0) (void)!::write(signalPipe[1], "z", 1);
  errno = saved;
}

void OnResizeSignal(int) {
  resizePending = 1;
  int saved = errno;
  if (signalPipe[1] >= 0) (void)!::write(signalPipe[1], "w", 1);
  errno = saved;
}

// A crash cannot run ncurses; it puts back the terminal's modes with
// async-signal-safe calls and then dies of its signal as it would have.
void OnCrashSignal(int sig) {
  if (session.active) {
    if (!session.emergencyReset.empty())
      (void)!::write(session.outFd, session.emergencyReset.data(), session.emergencyReset.size());
    if (session.haveSaved) ::tcsetattr(session.inFd, TCSANOW, &session.saved);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

const int endSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
const int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void CatchStops() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStopSignal;
  ::sigaction(SIGTSTP, &sa, nullptr);
}

void InstallHandlers() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  for (int s : endSignals) ::sigaction(s, &sa, nullptr);
  sa.sa_handler = OnResizeSignal;
  ::sigaction(SIGWINCH, &sa, nullptr);
  CatchStops();
  sa.sa_handler = OnCrashSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int s : crashSignals) ::sigaction(s, &sa, nullptr);
}

void RemoveHandlers() {
  for (int s : endSignals) ::signal(s, SIG_DFL);
  for (int s : crashSignals) ::signal(s, SIG_DFL);
  ::signal(SIGWINCH, SIG_DFL);
  ::signal(SIGTSTP, SIG_DFL);
}

void Append(std::string& out, const char* capName) {
  char* s = tigetstr(const_cast<char*>(capName));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

// Leaves the terminal at the first wait after an ending signal: the program
// is then between two steps, never in the middle of writing a disk.
void Send(const std::string& bytes);
void Suspend();

void CheckSignal() {
  if (stopPending) Suspend();
  int sig = pendingSignal;
  if (sig == 0) return;
  MachineFrontEnd()->Release();
  std::fflush(stdout);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  ::_exit(128 + sig);
}

void DrainSignalPipe() {
  char buf[64];
  while (::read(signalPipe[0], buf, sizeof buf) > 0) {
  }
}

// Everything goes out at once, waiting for the terminal where it takes
// its time; a terminal that has gone away loses it.
void Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(session.outFd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p = {session.outFd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      return;
    }
  }
  if (session.lineBytesPerSecond > 0 && !bytes.empty()) {
    auto now = std::chrono::steady_clock::now();
    auto takes = std::chrono::duration<double>(static_cast<double>(bytes.size()) /
                                               session.lineBytesPerSecond);
    session.lineBusyUntil = std::max(now, session.lineBusyUntil) +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(takes);
  }
}

// A stop asked for (kill -TSTP; the raw terminal makes Ctrl-Z a key):
// the terminal goes back to the shell as at the end, and on continuing
// the screen is drawn again in full.
void Suspend() {
  stopPending = 0;
  std::string out;
  session.output.Leave(out);
  Send(out);
  endwin();
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  CatchStops();
  refresh();  // ncurses' program modes again
  session.output.Forget();
  session.shownCols = 0;
  resizePending = 1;  // the terminal may have changed size meanwhile
}

void DrawTooSmall() {
  const VideoState& v = MachineVideo();
  char size[120];
  std::snprintf(size, sizeof size, "It needs %u x %u characters; this one has %d x %d.", v.cols,
                v.rows, session.termCols, session.termRows);
  std::string out;
  session.output.Message(session.termCols, session.termRows, {"The terminal is too small for Quillmark SETUP.", size,
                          "Please make it larger."},
                         out);
  Send(out);
  session.tooSmallShown = true;
}

std::vector<uint16_t> ScreenCells() {
  const VideoState& v = MachineVideo();
  std::vector<uint16_t> cells(static_cast<size_t>(v.cols) * v.rows);
  for (uint16_t r = 0; r < v.rows; ++r)
    for (uint16_t c = 0; c < v.cols; ++c) cells[static_cast<size_t>(r) * v.cols + c] = MachineDisplayCell(c, r);
  return cells;
}

// The line's speed from the terminal's own settings: a serial line, or a
// pseudo terminal set to a serial line's speed, says how fast it takes
// bytes. 38400, a pseudo terminal's default, and faster count as no limit.
double LineBytesPerSecond(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return 0;
  static const struct {
    speed_t code;
    int baud;
  } speeds[] = {{B50, 50},     {B75, 75},     {B110, 110},   {B134, 134},   {B150, 150},
                {B200, 200},   {B300, 300},   {B600, 600},   {B1200, 1200}, {B1800, 1800},
                {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200}};
  speed_t code = ::cfgetospeed(&t);
  for (const auto& s : speeds)
    if (s.code == code) return s.baud / 10.0;  // 8 data bits, a start and a stop bit
  return 0;
}

// True when a frame shown for `seconds` cannot reach the terminal in that
// time: the line is still carrying what was drawn before, or the frame's
// changed cells alone (a byte each at the least) take longer than that.
bool LineTooSlowFor(double seconds) {
  if (session.lineBytesPerSecond <= 0) return false;
  if (std::chrono::steady_clock::now() < session.lineBusyUntil) return true;
  const VideoState& v = MachineVideo();
  if (session.tooSmall || v.cols != session.shownCols || v.rows != session.shownRows) return false;
  return static_cast<double>(session.output.ChangedCells(ScreenCells().data())) >
         seconds * session.lineBytesPerSecond;
}

void Render() {
  const VideoState& v = MachineVideo();
  session.tooSmall = session.termRows < v.rows || session.termCols < v.cols;
  if (session.tooSmall) {
    if (!session.tooSmallShown) DrawTooSmall();
    session.shownCols = 0;  // all of it again once the terminal is large enough
    return;
  }
  if (v.cols != session.shownCols || v.rows != session.shownRows || session.tooSmallShown) {
    session.shownCols = v.cols;
    session.shownRows = v.rows;
    session.tooSmallShown = false;
    session.output.Resize(session.termCols, session.termRows, v.cols, v.rows);
  }
  std::string out;
  // SETUP hides the cursor by moving it below the screen.
  session.output.Frame(ScreenCells().data(), v.cursorCol, v.cursorRow, out);
  Send(out);
}

void PushKey(int pcKey) {
  if (pcKey > 0xFF) {
    session.bytes.push_back(0);
    session.bytes.push_back(static_cast<uint8_t>(pcKey >> 8));
  } else {
    session.bytes.push_back(static_cast<uint8_t>(pcKey));
  }
}

// One piece of input for the program: true when a key or a mouse press
// has arrived.
bool Deliver(TermInput in) {
  // ncurses' own word of a resize; ApplyResize takes the size itself.
  if (in.isKey && in.code == KEY_RESIZE) return false;
  if (session.tooSmall) return false;  // the user cannot see what a key would do
  if (in.isKey && in.code == KEY_MOUSE) {
    bool got = false;
    MEVENT ev;
    while (getmouse(&ev) == OK) {
      const VideoState& v = MachineVideo();
      if ((ev.bstate & BUTTON1_PRESSED) && ev.x >= 0 && ev.y >= 0 && ev.x < v.cols &&
          ev.y < v.rows) {
        MachineMousePress(static_cast<uint16_t>(ev.x), static_cast<uint16_t>(ev.y));
        got = true;
      }
    }
    return got;
  }
  int pc = in.isKey ? TermKeyToPc(static_cast<int>(in.code)) : TermCharToPc(in.code);
  if (pc < 0) return false;
  PushKey(pc);
  return true;
}

// Takes all input the terminal has without waiting. True when a key or a
// mouse press has arrived for the program.
bool Drain() {
  bool got = false;
  nodelay(session.input, TRUE);
  std::vector<TermInput> inputs;
  for (;;) {
    wint_t wch = 0;
    const int kind = wget_wch(session.input, &wch);
    inputs.clear();
    if (kind == ERR)
      session.escapes.End(inputs);
    else
      session.escapes.Take({kind == KEY_CODE_YES, static_cast<uint32_t>(wch)}, inputs);
    for (const TermInput& in : inputs) got = Deliver(in) || got;
    if (kind == ERR) return got;
  }
}

// Takes a new terminal size. What was typed while the screen was too small
// to be seen is dropped first: it was meant for no screen the user saw.
void ApplyResize() {
  if (session.tooSmall) Drain();
  resizePending = 0;
  winsize ws{};
  if (::ioctl(session.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    session.termRows = ws.ws_row;
    session.termCols = ws.ws_col;
  }
  const VideoState& v = MachineVideo();
  session.tooSmall = session.termRows < v.rows || session.termCols < v.cols;
  // The terminal may have moved, cut or cleared what it showed: the next
  // drawing clears it and draws everything, once.
  session.tooSmallShown = false;
  session.shownCols = 0;
}

// Blocks until the terminal has input or a signal has come, up to
// `timeoutMs` (-1: no limit). Input itself is left for Drain.
void Block(int timeoutMs, bool forInput) {
  pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {session.inFd, POLLIN, 0}};
  int n = ::poll(fds, forInput ? 2 : 1, timeoutMs);
  if (n > 0 && (fds[0].revents & POLLIN)) DrainSignalPipe();
  // A terminal that has gone away (hang-up) reports POLLHUP for ever.
  if (forInput && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && pendingSignal == 0)
    pendingSignal = SIGHUP;
}

}  // namespace


bool TerminalFrontEnd::Start(std::string* error) {
  // The glyphs go out in UTF-8, and ncursesw reads typed characters in the
  // locale's encoding.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
      std::setlocale(LC_CTYPE, "en_US.UTF-8");
  }
  if (::isatty(0) && ::isatty(1)) {
    session.in = stdin;
    session.out = stdout;
  } else {
    // Standard output goes to a file: the screen goes to the terminal.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *error = "no terminal: standard input or output is not a terminal and /dev/tty cannot be "
               "opened";
      return false;
    }
    int fd2 = ::dup(fd);
    session.in = ::fdopen(fd, "r");
    session.out = ::fdopen(fd2, "w");
    session.ownFiles = true;
  }
  session.inFd = ::fileno(session.in);
  session.outFd = ::fileno(session.out);
  session.haveSaved = ::tcgetattr(session.inFd, &session.saved) == 0;
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot set up signals: ") + std::strerror(errno);
    return false;
  }
  const char* term = std::getenv("TERM");
  // Our own SIGWINCH handler, installed first, keeps ncurses from adding its
  // own: a resize then also wakes the blocked wait.
  InstallHandlers();
  session.screen = newterm(nullptr, session.out, session.in);
  if (session.screen == nullptr) {
    RemoveHandlers();
    *error = std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")";
    return false;
  }
  set_term(session.screen);
  // A terminal that cannot place the cursor (TERM=dumb) would show the
  // screen as one long scrolling line.
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(session.screen);
    session.screen = nullptr;
    RemoveHandlers();
    *error = std::string("the terminal (TERM=") + (term ? term : "") +
             ") cannot show a full screen: it has no cursor addressing";
    return false;
  }
  session.active = true;
  std::atexit([] {
    if (MachineFrontEnd() != nullptr && session.active) MachineFrontEnd()->Release();
  });
  raw();
  noecho();
  nonl();
  // Keys are read from a pad: reading from a window would refresh it,
  // and ncurses would draw its own idea of the screen over ours.
  session.input = newpad(1, 1);
  keypad(session.input, TRUE);
  meta(session.input, TRUE);
  TermDefineAlternateKeys();
  set_escdelay(25);  // Esc answers at once; escape sequences arrive faster
  session.lineBytesPerSecond = LineBytesPerSecond(session.outFd);
  // Releases are asked for too, and ignored in Drain: ncurses drops an event
  // outside the mask by reading on for the next input, even in nodelay mode,
  // so a release arriving during the menu's highlight would keep SETUP in
  // that read, the next window undrawn, until the next key.
  session.mouse = mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr) != 0;
  mouseinterval(0);
  curs_set(0);
  winsize ws{};
  if (::ioctl(session.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    session.termRows = ws.ws_row;
    session.termCols = ws.ws_col;
  } else {
    session.termRows = LINES;
    session.termCols = COLS;
  }
  session.output.Setup(LoadTermCaps());
  // ncurses' start: its modes set, the screen cleared, its output sent
  // before ours.
  refresh();
  Append(session.emergencyReset, "sgr0");
  Append(session.emergencyReset, "cnorm");
  Append(session.emergencyReset, "rmkx");
  if (session.mouse) session.emergencyReset += "\033[?1000l\033[?1002l\033[?1006l";
  Append(session.emergencyReset, "rmcup");
  return true;
}

bool TerminalFrontEnd::KeyAvailable() {
  CheckSignal();
  if (!session.bytes.empty()) return true;
  if (resizePending) ApplyResize();
  Drain();
  return !session.bytes.empty();
}

uint8_t TerminalFrontEnd::ReadKey() {
  while (session.bytes.empty()) WaitEvent();
  uint8_t b = session.bytes.front();
  session.bytes.pop_front();
  return b;
}

void TerminalFrontEnd::WaitEvent() {
  for (;;) {
    CheckSignal();
    if (!session.bytes.empty()) return;
    if (resizePending) ApplyResize();
    Render();
    if (Drain() && !session.tooSmall) return;
    if (resizePending || (!session.tooSmall && session.shownCols == 0))
      continue;  // a resize came with the input: draw again first
    Block(-1, true);
  }
}

void TerminalFrontEnd::Delay(unsigned milliseconds) {
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    CheckSignal();
    if (resizePending) ApplyResize();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // A frame of an animation that the line cannot take in time is left
    // out; the drawing after the last one (the next wait for input at the
    // latest) brings the screen up to date.
    if (!LineTooSlowFor(static_cast<double>(std::max<long long>(left, 0)) / 1000.0)) Render();
    left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    Block(static_cast<int>(left), false);
  }
}

bool TerminalFrontEnd::HasMouse() { return session.mouse; }

void TerminalFrontEnd::Release() {
  if (!session.active) return;
  session.active = false;
  std::string out;
  session.output.Leave(out);
  Send(out);
  if (session.mouse) mousemask(0, nullptr);
  curs_set(1);
  endwin();
  delscreen(session.screen);
  session.screen = nullptr;
  if (session.haveSaved) ::tcsetattr(session.inFd, TCSADRAIN, &session.saved);
  if (session.ownFiles) {
    std::fclose(session.in);
    std::fclose(session.out);
  }
  RemoveHandlers();
}

void TerminalFrontEnd::WriteStdout(const char* text) {
  Release();
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void TerminalFrontEnd::Exit(int status) {
  Release();
  std::fflush(stdout);
  std::exit(status);
}
