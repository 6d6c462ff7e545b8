// The text screen in a terminal. The PC's screen is drawn cell by cell
// from the stand-in's text memory; only cells that changed since the last
// drawing are handed to ncurses, which sends the terminal only what differs.
// What goes out is kept small, for a terminal at the end of a serial line:
// box lines in the terminal's line-drawing set where it has them, colours
// that never need resetting, one full redraw per resize, and animation
// frames the line could not take in time left out.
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
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace {

constexpr uint32_t Unknown = 0xFFFFFFFF;

struct Session {
  bool active = false;
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool ownFiles = false;  // opened /dev/tty ourselves
  int inFd = -1, outFd = -1;
  termios saved{};
  bool haveSaved = false;
  std::string emergencyReset;  // what a crash writes to leave the terminal usable
  bool mouse = false;
  enum { Mono, Colours8, Colours16 } colours = Mono;
  bool defaultColours = false;  // pair 0 is the terminal's own colours
  // The colour pair of each PC foreground/background (16 x 8), 0 while it
  // has none; pairs are handed out as colours first appear, since 8-colour
  // terminals offer fewer pairs (64, pair 0 included) than there are
  // combinations once pair 0 is left to the terminal.
  short pairOf[128] = {};
  int pairsGiven = 0;
  bool acs[128] = {};           // the terminal's line-drawing set has this character
  double lineBytesPerSecond = 0;  // 0: faster than anything we send matters
  std::chrono::steady_clock::time_point lineBusyUntil{};
  std::vector<uint32_t> shown;  // the cells now in the terminal, Unknown = must draw
  uint16_t shownCols = 0, shownRows = 0;
  int cursorShown = -1;         // curs_set state, -1 unknown
  bool tooSmall = false;
  std::deque<uint8_t> bytes;    // console bytes not yet read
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

void InstallHandlers() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  for (int s : endSignals) ::sigaction(s, &sa, nullptr);
  sa.sa_handler = OnResizeSignal;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnCrashSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int s : crashSignals) ::sigaction(s, &sa, nullptr);
}

void RemoveHandlers() {
  for (int s : endSignals) ::signal(s, SIG_DFL);
  for (int s : crashSignals) ::signal(s, SIG_DFL);
  ::signal(SIGWINCH, SIG_DFL);
}

void Append(std::string& out, const char* capName) {
  char* s = tigetstr(const_cast<char*>(capName));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

// Leaves the terminal at the first wait after an ending signal: the program
// is then between two steps, never in the middle of writing a disk.
void CheckSignal() {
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

void ForgetShown() {
  session.shown.assign(session.shown.size(), Unknown);
  clearok(curscr, TRUE);
}

// The combination of colours a pair is made for: the terminal's colour
// numbers of foreground and background.
int ComboOf(int fg, int bg) {
  return session.colours == Session::Colours16 ? fg + bg * 16 : (fg & 7) + bg * 16;
}

// A colour pair not in use by any cell now on the terminal, taken back from
// the combination it had. 0 when every pair is on screen.
int ReclaimPair() {
  bool onScreen[128] = {};
  for (uint32_t cell : session.shown)
    if (cell != Unknown) onScreen[ComboOf((cell >> 8) & 0x0F, (cell >> 12) & 0x07)] = true;
  for (int combo = 0; combo < 128; ++combo) {
    if (session.pairOf[combo] == 0 || onScreen[combo]) continue;
    int pair = session.pairOf[combo];
    session.pairOf[combo] = 0;
    return pair;
  }
  return 0;
}

int PairFor(int fg, int bg) {
  int combo = ComboOf(fg, bg);
  // Without the terminal's own colours at hand (no orig_pair), pair 0 is
  // light grey on black, the commonest cell, as ncurses assumes.
  if (!session.defaultColours && combo == 7) return 0;
  if (session.pairOf[combo] != 0) return session.pairOf[combo];
  int pair = 0;
  if (session.pairsGiven + 1 < std::min(COLOR_PAIRS, 129)) pair = ++session.pairsGiven;
  else pair = ReclaimPair();
  if (pair == 0 && session.defaultColours) {
    // Every pair is in view (all 64 combinations on a terminal of 64
    // pairs): pair 0 becomes light grey on black after all, and its own
    // pair goes to this combination; the screen is drawn again in full.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    session.defaultColours = false;
    pair = session.pairOf[7];
    session.pairOf[7] = 0;
    ForgetShown();
    if (combo == 7) return 0;
  }
  if (pair == 0) return 0;
  int shownFg = session.colours == Session::Colours16 ? fg : fg & 7;  // else bright is bold
  init_pair(static_cast<short>(pair), static_cast<short>(TermCursesColour(shownFg)),
            static_cast<short>(TermCursesColour(bg)));
  session.pairOf[combo] = static_cast<short>(pair);
  return pair;
}

void SetUpColours() {
  if (!has_colors() || start_color() != OK) return;
  // Pair 0 stays the terminal's own colours: every refresh ends in it, and a
  // terminal resets to its own colours in a few bytes (and clears to them
  // without writing blanks), where any other pair 0 costs the full colour
  // sequence again at the end of every change. Cells of the PC's light grey
  // on black still get that colour explicitly, as they always did.
  session.defaultColours = use_default_colors() == OK;
  if (COLORS >= 16) session.colours = Session::Colours16;
  else if (COLORS >= 8) session.colours = Session::Colours8;
}

bool LocaleBreaksLineDrawing();
void MeasureLineDrawingCosts();

// Which characters of the line-drawing set the terminal has (acsc lists
// them in pairs: ours, the terminal's own).
void SetUpLineDrawing() {
  char* acsc = tigetstr(const_cast<char*>("acsc"));
  if (acsc == nullptr || acsc == reinterpret_cast<char*>(-1) || LocaleBreaksLineDrawing()) return;
  MeasureLineDrawingCosts();
  for (size_t i = 0; acsc[i] != '\0' && acsc[i + 1] != '\0'; i += 2)
    if (static_cast<unsigned char>(acsc[i]) < 128) session.acs[static_cast<unsigned char>(acsc[i])] = true;
}

// The line-drawing character for a code, or 0 when the terminal has none.
char LineDrawing(uint8_t code) {
  char acs = Cp437Acs(code);
  return acs != 0 && session.acs[static_cast<unsigned char>(acs)] ? acs : 0;
}

// What ncurses sends around the line-drawing set, in bytes, for choosing
// where the set pays: switching it on or off goes out with the other
// attributes (sgr), which resets the colours, so both colours follow; and
// ncurses leaves the set before every cursor movement and comes back into
// it afterwards.
struct LineDrawingCosts {
  int toggle = 7;     // sgr with or without the set
  int colours = 10;   // foreground and background
  int leave = 16;     // back to normal before a movement
};
LineDrawingCosts lineCosts;

int CapLength(const char* s) {
  return s != nullptr && s != reinterpret_cast<char*>(-1) ? static_cast<int>(std::strlen(s)) : 0;
}

void MeasureLineDrawingCosts() {
  char* sgr = tigetstr(const_cast<char*>("sgr"));
  char* setaf = tigetstr(const_cast<char*>("setaf"));
  char* setab = tigetstr(const_cast<char*>("setab"));
  if (CapLength(sgr) > 0) {
    lineCosts.toggle = CapLength(tiparm(sgr, 0, 0, 0, 0, 0, 0, 0, 0, 1));
  } else {
    lineCosts.toggle = CapLength(tigetstr(const_cast<char*>("smacs")));
    lineCosts.colours = 0;  // the set is switched alone
  }
  if (lineCosts.colours > 0 && CapLength(setaf) > 0 && CapLength(setab) > 0)
    lineCosts.colours = CapLength(tiparm(setaf, 7)) + CapLength(tiparm(setab, 7));
  lineCosts.leave = CapLength(tigetstr(const_cast<char*>("op"))) +
                    CapLength(tigetstr(const_cast<char*>("rmacs"))) +
                    CapLength(tigetstr(const_cast<char*>("sgr0")));
}

// ncurses shows the line-drawing characters as Unicode where a UTF-8
// locale breaks the terminal's set (its own rule: NCURSES_NO_UTF8_ACS, the
// U8 capability, the Linux console); there the set saves nothing.
bool LocaleBreaksLineDrawing() {
  if (const char* env = std::getenv("NCURSES_NO_UTF8_ACS")) return std::atoi(env) != 0;
  int u8 = tigetnum(const_cast<char*>("U8"));
  if (u8 >= 0) return u8 != 0;
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strstr(term, "linux") != nullptr;
}

int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void DrawCell(int col, int row, uint16_t cell, bool lineDrawing) {
  uint8_t ch = static_cast<uint8_t>(cell);
  int fg = (cell >> 8) & 0x0F, bg = (cell >> 12) & 0x07;  // bit 7: no blinking
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode[ch]), 0};
  attr_t attr = A_NORMAL;
  // One byte in the line-drawing set against three in UTF-8; ncurses itself
  // goes back to Unicode on terminals whose set breaks in a UTF-8 locale.
  if (lineDrawing) {
    text[0] = static_cast<wchar_t>(LineDrawing(ch));
    attr |= A_ALTCHARSET;
  }
  int pair = 0;
  switch (session.colours) {
    case Session::Colours16:
      pair = PairFor(fg, bg);
      break;
    case Session::Colours8:
      pair = PairFor(fg, bg);
      if (fg & 8) attr |= A_BOLD;
      break;
    case Session::Mono:
      // Dark backgrounds (black, blue) in normal video, the others reversed:
      // fields in light grey and the current one in blue stay apart.
      if (bg > 1) attr |= A_REVERSE;
      if (fg & 8) attr |= A_BOLD;
      break;
  }
  cchar_t cc;
  setcchar(&cc, text, attr, static_cast<short>(pair), nullptr);
  mvadd_wch(row, col, &cc);
}

void DrawTooSmall() {
  erase();
  const VideoState& v = MachineVideo();
  char size[120];
  std::snprintf(size, sizeof size, "It needs %u x %u characters; this one has %d x %d.", v.cols,
                v.rows, COLS, LINES);
  const char* message[] = {"The terminal is too small for Quillmark SETUP.", size,
                         "Please make it larger."};
  int top = LINES > 3 ? (LINES - 3) / 2 : 0;
  for (int i = 0; i < 3 && top + i < LINES; ++i) {
    int len = static_cast<int>(std::strlen(message[i]));
    int left = COLS > len ? (COLS - len) / 2 : 0;
    mvaddnstr(top + i, left, message[i], COLS - left);
  }
  curs_set(0);
  session.cursorShown = 0;
  refresh();
}

// Bytes this process has written so far, all files together (the kernel's
// count); -1 when it cannot be read.
long long BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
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
  if (session.shown.size() != static_cast<size_t>(v.cols) * v.rows) return false;
  size_t changed = 0;
  for (uint16_t r = 0; r < v.rows; ++r)
    for (uint16_t c = 0; c < v.cols; ++c)
      if (session.shown[static_cast<size_t>(r) * v.cols + c] != MachineDisplayCell(c, r)) ++changed;
  return static_cast<double>(changed) > seconds * session.lineBytesPerSecond;
}

void Render() {
  const VideoState& v = MachineVideo();
  session.tooSmall = LINES < v.rows || COLS < v.cols;
  if (session.tooSmall) {
    DrawTooSmall();
    ForgetShown();
    return;
  }
  if (v.cols != session.shownCols || v.rows != session.shownRows) {
    session.shownCols = v.cols;
    session.shownRows = v.rows;
    session.shown.assign(static_cast<size_t>(v.cols) * v.rows, Unknown);
    erase();
  }
  // Which changed cells go out in the line-drawing set: the cheapest
  // choice over the whole frame, in the order ncurses sends the cells (row
  // by row, left to right), counted with what ncurses sends around the set
  // (see LineDrawingCosts). One byte in the set against two or three in
  // UTF-8 pays only for runs long enough to carry the switching.
  struct Changed {
    uint32_t index;
    uint16_t cell;
    bool moved;    // ncurses moves the cursor to reach it
    bool canLine;  // the terminal's set has its glyph
  };
  std::vector<Changed> changed;
  uint32_t next = Unknown;
  for (uint16_t r = 0; r < v.rows; ++r)
    for (uint16_t c = 0; c < v.cols; ++c) {
      uint32_t i = static_cast<uint32_t>(r) * v.cols + c;
      uint16_t cell = MachineDisplayCell(c, r);
      if (session.shown[i] == cell) continue;
      changed.push_back({i, cell, i != next, LineDrawing(static_cast<uint8_t>(cell)) != 0});
      next = c + 1 < v.cols ? i + 1 : Unknown;  // a row's last column leaves the cursor behind
    }
  // cost[s]: the least bytes so far with the last cell in the set (s=1) or
  // not (s=0); from[k][s]: the choice for cell k-1 that led there.
  constexpr int Never = 1 << 29;
  int cost[2] = {0, Never};
  std::vector<std::array<uint8_t, 2>> from(changed.size());
  for (size_t k = 0; k < changed.size(); ++k) {
    const Changed& ch = changed[k];
    bool sameColours = k > 0 && (changed[k - 1].cell >> 8) == (ch.cell >> 8);
    int glyph = Utf8Length(Cp437ToUnicode[static_cast<uint8_t>(ch.cell)]);
    int best[2] = {Never, Never};
    for (int now = 0; now < (ch.canLine ? 2 : 1); ++now)
      for (int before = 0; before < 2; ++before) {
        if (cost[before] >= Never) continue;
        int c = cost[before] + (now ? 1 : glyph);
        // Leaving the set before a movement and coming back after it.
        if (before && ch.moved) c += lineCosts.leave + lineCosts.toggle + lineCosts.colours;
        if (before != now) c += lineCosts.toggle + lineCosts.colours;
        else if (!sameColours) c += lineCosts.colours;
        if (c < best[now]) {
          best[now] = c;
          from[k][now] = static_cast<uint8_t>(before);
        }
      }
    cost[0] = best[0];
    cost[1] = best[1];
  }
  std::vector<bool> inSet(changed.size());
  int state = cost[1] < cost[0] ? 1 : 0;
  for (size_t k = changed.size(); k-- > 0;) {
    inSet[k] = state == 1;
    state = from[k][state];
  }
  // In order: the cursor stays after the last cell drawn, where ncurses
  // leaves it without a further movement.
  for (size_t k = 0; k < changed.size(); ++k) {
    const Changed& ch = changed[k];
    DrawCell(static_cast<int>(ch.index % v.cols), static_cast<int>(ch.index / v.cols), ch.cell,
             inSet[k]);
    session.shown[ch.index] = ch.cell;
  }
  // SETUP hides the cursor by moving it below the screen.
  bool visible = v.cursorRow < v.rows && v.cursorCol < v.cols;
  if (visible) move(v.cursorRow, v.cursorCol);
  if (session.cursorShown != (visible ? 1 : 0)) {
    curs_set(visible ? 1 : 0);
    session.cursorShown = visible ? 1 : 0;
  }
  long long before = session.lineBytesPerSecond > 0 ? BytesWritten() : -1;
  refresh();
  if (before >= 0) {
    long long after = BytesWritten();
    if (after > before) {
      auto now = std::chrono::steady_clock::now();
      auto takes = std::chrono::duration<double>(static_cast<double>(after - before) /
                                                 session.lineBytesPerSecond);
      session.lineBusyUntil = std::max(now, session.lineBusyUntil) +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(takes);
    }
  }
}

void PushKey(int pcKey) {
  if (pcKey > 0xFF) {
    session.bytes.push_back(0);
    session.bytes.push_back(static_cast<uint8_t>(pcKey >> 8));
  } else {
    session.bytes.push_back(static_cast<uint8_t>(pcKey));
  }
}

// One character of lookahead, taken to tell Esc from an escape sequence.
struct HeldInput {
  bool have = false;
  int kind = ERR;
  wint_t ch = 0;
} held;

int NextInput(wint_t* wch) {
  if (!held.have) return wget_wch(stdscr, wch);
  held.have = false;
  *wch = held.ch;
  return held.kind;
}

// Called after an Esc: when more input came with it at once, an escape
// sequence that the terminal's description does not know (a key with
// modifiers, a terminal with other habits) is dropped whole, so that it
// never reaches the program as Esc followed by stray characters. True
// when one was dropped.
bool SkipUnknownSequence() {
  wint_t c = 0;
  int kind = NextInput(&c);
  if (kind == OK && (c == '[' || c == 'O')) {
    // CSI or SS3: parameter and intermediate characters, then a final one.
    while ((kind = NextInput(&c)) == OK && c >= 0x20 && c <= 0x3F) {
    }
    // The final character ends the sequence; anything else is input again.
    if (kind != ERR && !(kind == OK && c >= 0x40 && c <= 0x7E)) held = {true, kind, c};
    return true;
  }
  if (kind != ERR) held = {true, kind, c};
  return false;
}

// Takes all input the terminal has without waiting. True when a key or a
// mouse press has arrived for the program.
bool Drain() {
  bool got = false;
  nodelay(stdscr, TRUE);
  for (;;) {
    wint_t wch = 0;
    int kind = NextInput(&wch);
    if (kind == ERR) break;
    // resizeterm (ApplyResize) announces itself this way; ApplyResize has
    // already made the next drawing a full one.
    if (kind == KEY_CODE_YES && wch == KEY_RESIZE) continue;
    if (session.tooSmall) continue;  // the user cannot see what a key would do
    if (kind == KEY_CODE_YES && wch == KEY_MOUSE) {
      MEVENT ev;
      while (getmouse(&ev) == OK) {
        const VideoState& v = MachineVideo();
        if ((ev.bstate & BUTTON1_PRESSED) && ev.x >= 0 && ev.y >= 0 && ev.x < v.cols &&
            ev.y < v.rows) {
          MachineMousePress(static_cast<uint16_t>(ev.x), static_cast<uint16_t>(ev.y));
          got = true;
        }
      }
      continue;
    }
    if (kind == OK && wch == 27 && SkipUnknownSequence()) continue;
    int pc = kind == KEY_CODE_YES ? TermKeyToPc(static_cast<int>(wch))
                                  : TermCharToPc(static_cast<uint32_t>(wch));
    if (pc < 0) continue;
    PushKey(pc);
    got = true;
  }
  return got;
}

// Takes a new terminal size. What was typed while the screen was too small
// to be seen is dropped first: it was meant for no screen the user saw.
void ApplyResize() {
  if (session.tooSmall) Drain();
  resizePending = 0;
  winsize ws{};
  if (::ioctl(session.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  const VideoState& v = MachineVideo();
  session.tooSmall = LINES < v.rows || COLS < v.cols;
  erase();
  ForgetShown();
  session.cursorShown = -1;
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

int TermCursesColour(int pc) {
  static const int map[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return map[pc & 7] + (pc & 8);
}

int TermKeyToPc(int key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) return KeyF(key - KEY_F(1) + 1);
  switch (key) {
    case KEY_UP: return KeyUp;
    case KEY_DOWN: return KeyDown;
    case KEY_LEFT: return KeyLeft;
    case KEY_RIGHT: return KeyRight;
    case KEY_HOME: case KEY_FIND: case KEY_A1: return KeyHome;
    case KEY_END: case KEY_SELECT: case KEY_C1: return KeyEnd;
    case KEY_IC: return KeyIns;
    case KEY_DC: return KeyDel;
    case KEY_PPAGE: case KEY_A3: return KeyPgUp;
    case KEY_NPAGE: case KEY_C3: return KeyPgDn;
    case KEY_F(11): return KeyF11;
    case KEY_F(12): return KeyF12;
    case KEY_BTAB: return KeyShiftTab;
    case KEY_ENTER: return KeyEnter;
    case KEY_BACKSPACE: return KeyBackspace;
    default: return -1;
  }
}

int TermCharToPc(uint32_t ch) {
  if (ch == '\r' || ch == '\n') return KeyEnter;
  if (ch == 127 || ch == 8) return KeyBackspace;
  // Ctrl-C is how a terminal user cancels or leaves; in SETUP that is Esc
  // (the raw terminal delivers it as a byte, not as a signal).
  if (ch == 3) return KeyEsc;
  if (ch == 0) return -1;  // a 0 byte would read as the start of an extended key
  if (ch < 0x80) return static_cast<int>(ch);
  // A typed glyph is a character, never a control key: the glyphs the
  // screen shows for 01h-1Fh (U+266A for 0Dh, Enter; U+2190 for 1Bh, Esc)
  // and the blank FFh type nothing.
  int code = UnicodeToCp437(static_cast<char32_t>(ch));
  return code >= 0x20 && code <= 0xFE ? code : -1;
}

namespace {

// Terminals and their TERM settings often disagree about a few keys (tmux
// or PuTTY under TERM=xterm, the Linux console, rxvt, a terminal that
// ignores the keypad mode): the other common forms of these keys are known
// too, wherever the terminal's description leaves them free.
void DefineAlternateKeys() {
  static const struct {
    const char* sequence;
    int key;
  } alternates[] = {
      {"\033[A", KEY_UP},      {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},
      {"\033OB", KEY_DOWN},    {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},
      {"\033[D", KEY_LEFT},    {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
      {"\033OH", KEY_HOME},    {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
      {"\033[F", KEY_END},     {"\033OF", KEY_END},     {"\033[4~", KEY_END},
      {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
      {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},  {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},
      {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
      {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},
      {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)},
  };
  for (const auto& a : alternates)
    if (key_defined(a.sequence) == 0) define_key(a.sequence, a.key);
}

}  // namespace

bool TerminalFrontEnd::Start(std::string* error) {
  // ncursesw draws the glyphs only in a UTF-8 locale.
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
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  DefineAlternateKeys();
  set_escdelay(25);  // Esc answers at once; escape sequences arrive faster
  SetUpColours();
  SetUpLineDrawing();
  session.lineBytesPerSecond = LineBytesPerSecond(session.outFd);
  // Releases are asked for too, and ignored in Drain: ncurses drops an event
  // outside the mask by reading on for the next input, even in nodelay mode,
  // so a release arriving during the menu's highlight would keep SETUP in
  // that read, the next window undrawn, until the next key.
  session.mouse = mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr) != 0;
  mouseinterval(0);
  curs_set(0);
  session.cursorShown = 0;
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
    if (resizePending || (!session.tooSmall && session.shown.size() > 0 &&
                          session.shown[0] == Unknown))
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
