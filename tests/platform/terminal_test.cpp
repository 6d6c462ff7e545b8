// The terminal front end in a real terminal: tmux runs the terminal program's
// entry with a probe in SETUP's place, types keys and clicks, and reads back
// the glyphs and colours of its screen.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <ncursesw/curses.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "tests/support/setup_runner.h"
#include "tests/support/tmux_server.h"

namespace {

const std::string probe = QM_SCREEN_PROBE;

// The terminal under test: session "t" on a tmux server of its own.
class Tmux {
 public:
  static bool Present() { return RunProcess({"tmux", "-V"}, "", 10).status == 0; }

  ProcessResult Run(std::vector<std::string> args) { return server_.Run(std::move(args)); }
  bool Start(int cols, int rows, const std::string& command) {
    return server_.NewSession("t", cols, rows, command);
  }
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (escapes) args.push_back("-e");
    return Run(args).out;
  }
  std::string Row(int row) {
    std::istringstream lines(Capture());
    std::string line;
    for (int i = 0; i <= row && std::getline(lines, line); ++i) {
    }
    return line;
  }
  std::string Format(const std::string& format) {
    std::string out = Run({"display-message", "-p", "-t", "t", format}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void Keys(const std::string& key) { Run({"send-keys", "-t", "t", key}); }
  void Literal(const std::string& text) { Run({"send-keys", "-t", "t", "-l", text}); }
  void Resize(int cols, int rows) {
    Run({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }
  // Waits until the screen shows `text`, at most 20 seconds (a loaded
  // machine can be slow to start a program, never that slow).
  bool WaitFor(const std::string& text) {
    return Until([&] { return Capture().find(text) != std::string::npos; });
  }
  bool Until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

 private:
  TmuxServer server_;
};

// A cell as tmux holds it: its glyph and the colours the program gave it.
struct TermCell {
  std::string glyph;
  int fg = -1, bg = -1;  // 0-15, -1 default
  bool bold = false, blink = false, reverse = false;
  bool lineDrawing = false;  // came in the terminal's line-drawing set
};

// The glyph a terminal shows for a character of its line-drawing set (DEC
// graphics and the PC consoles' additions), as tmux keeps such cells.
std::string LineDrawingGlyph(char c) {
  static const std::pair<char, const char*> set[] = {
      {'q', "─"}, {'x', "│"}, {'l', "┌"}, {'k', "┐"}, {'m', "└"}, {'j', "┘"}, {'t', "├"},
      {'u', "┤"}, {'w', "┬"}, {'v', "┴"}, {'n', "┼"}, {'a', "▒"}, {'+', "→"}, {',', "←"},
      {'-', "↑"}, {'.', "↓"}, {'R', "═"}, {'Y', "║"}, {'C', "╔"}, {'B', "╗"}, {'D', "╚"},
      {'A', "╝"}};
  for (const auto& [acs, glyph] : set)
    if (acs == c) return glyph;
  return std::string("?") + c;
}

// Reads the SGR sequences of capture-pane -e into cells of one row; the
// colours in effect carry over from the row before.
std::vector<TermCell> Cells(const std::string& line, TermCell& state) {
  std::vector<TermCell> cells;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find('m', i);
      std::istringstream codes(line.substr(i + 2, end - i - 2));
      std::string code;
      while (std::getline(codes, code, ';')) {
        int c = code.empty() ? 0 : std::stoi(code);
        if (c == 0) state = TermCell{};
        else if (c == 1) state.bold = true;
        else if (c == 5) state.blink = true;
        else if (c == 7) state.reverse = true;
        else if (c == 22) state.bold = false;
        else if (c >= 30 && c <= 37) state.fg = c - 30;
        else if (c == 39) state.fg = -1;
        else if (c >= 40 && c <= 47) state.bg = c - 40;
        else if (c == 49) state.bg = -1;
        else if (c >= 90 && c <= 97) state.fg = c - 90 + 8;
        else if (c >= 100 && c <= 107) state.bg = c - 100 + 8;
      }
      i = end + 1;
      continue;
    }
    if (line[i] == '\016' || line[i] == '\017') {  // into and out of the line-drawing set
      state.lineDrawing = line[i++] == '\016';
      continue;
    }
    size_t len = 1;
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    TermCell cell = state;
    cell.glyph = state.lineDrawing ? LineDrawingGlyph(line[i]) : line.substr(i, len);
    cells.push_back(cell);
    i += len;
  }
  return cells;
}

std::vector<std::vector<TermCell>> Screen(Tmux& tmux) {
  std::vector<std::vector<TermCell>> rows;
  std::istringstream lines(tmux.Capture(true));
  std::string line;
  TermCell state;
  while (std::getline(lines, line)) rows.push_back(Cells(line, state));
  return rows;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Present()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(MakeImage(disk, 1, ""));
  }
  // The probe on the disk with TERM and no locale of the environment's
  // choosing; afterwards the shell reports the status and the tty modes.
  std::string Command(const std::string& term, const std::string& redirect = "") {
    return "env -u LANG -u LC_ALL -u LC_CTYPE TERM=" + term + " " + probe + " " + disk + " " +
           redirect + "; echo status $?; stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo " +
           "| tr '\\n' ' '; echo; sleep 60";
  }
  int ProbePid(Tmux& tmux) {
    std::string row = tmux.Row(0);
    size_t at = row.find("pid ");
    return at == std::string::npos ? -1 : std::atoi(row.c_str() + at + 4);
  }
  TempDir dir;
  std::string disk = dir.File("disk.img");
};

struct Expected {
  int col, row;
  const char* glyph;
  int fg, bg;
  bool bold;
};

TEST_F(Terminal, GlyphsAndColours) {
  // On an 8-colour terminal bright foregrounds are bold; on a 256-colour one
  // they are the bright colours themselves. Runs of single lines and shades
  // (rows 1 and 4) go in the line-drawing set where the terminal's
  // description says it works in UTF-8 (xterm-256color; not screen, whose
  // U8 says otherwise), a glyph alone among others in UTF-8 (row 3); the
  // screen looks the same either way, also after the full redraw that
  // follows a resize.
  for (bool eight : {true, false}) {
    SCOPED_TRACE(eight ? "TERM=screen" : "TERM=xterm-256color");
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 25, Command(eight ? "screen" : "xterm-256color")));
    ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
    for (bool resized : {false, true}) {
      SCOPED_TRACE(resized ? "after a resize" : "first frame");
      if (resized) {
        tmux.Resize(60, 20);
        ASSERT_TRUE(tmux.WaitFor("too small")) << tmux.Capture();
        tmux.Resize(80, 25);
        ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
      }
      auto screen = Screen(tmux);
      ASSERT_GE(screen.size(), 4u);
      // Terminal (ANSI) colour numbers: PC blue 1 is ANSI 4, PC brown 6 is
      // ANSI 3, PC light red 12 is ANSI 9 ...
      auto bright = [&](int c) { return eight ? c & 7 : c; };
      const Expected expected[] = {
          {0, 1, "┌", bright(15), 4, eight}, {1, 1, "─", bright(15), 4, eight},
          {2, 1, "┐", bright(15), 4, eight}, {3, 1, "│", bright(15), 4, eight},
          {4, 1, "└", bright(15), 4, eight}, {5, 1, "┘", bright(15), 4, eight},
          {0, 2, "╔", bright(11), 1, eight}, {1, 2, "═", bright(11), 1, eight},
          {2, 2, "╗", bright(11), 1, eight}, {3, 2, "║", bright(11), 1, eight},
          {4, 2, "╚", bright(11), 1, eight}, {5, 2, "╝", bright(11), 1, eight},
          {0, 3, "▒", bright(8), 3, eight},  {1, 3, "►", bright(10), 0, eight},
          {2, 3, "↕", bright(9), 0, eight},  {3, 3, "▲", bright(12), 0, eight},
          {4, 3, "▼", 4, 7, false},          {5, 3, "≡", 2, 7, false},  // F2h: no blink
          {0, 0, "p", 7, 0, false},
          {0, 4, "─", bright(15), 4, eight}, {9, 4, "─", bright(15), 4, eight},
          {10, 4, "▒", bright(8), 3, eight}, {19, 4, "▒", bright(8), 3, eight},
      };
      for (const Expected& e : expected) {
        ASSERT_LT(static_cast<size_t>(e.col), screen[e.row].size());
        const TermCell& c = screen[e.row][e.col];
        SCOPED_TRACE(std::string("cell ") + std::to_string(e.col) + "," + std::to_string(e.row));
        EXPECT_EQ(c.glyph, e.glyph);
        EXPECT_EQ(c.fg, e.fg);
        EXPECT_EQ(c.bg, e.bg);
        EXPECT_EQ(c.bold, e.bold);
        EXPECT_FALSE(c.blink);
        EXPECT_FALSE(c.reverse);
        EXPECT_EQ(c.lineDrawing, !eight && (e.row == 1 || e.row == 4));
      }
    }
  }
}

// Every one of the 128 colour combinations at once, also on a terminal of
// 8 colours and 64 colour pairs, where one pair too few is left once pair 0
// is the terminal's own.
TEST_F(Terminal, EveryColourCombinationAtOnce) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> terminal colour
  for (bool eight : {true, false}) {
    SCOPED_TRACE(eight ? "TERM=screen" : "TERM=xterm-256color");
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 25, Command(eight ? "screen" : "xterm-256color")));
    ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
    tmux.Literal("c");
    ASSERT_TRUE(tmux.WaitFor("all colours")) << tmux.Capture();
    auto screen = Screen(tmux);
    ASSERT_GE(screen.size(), 16u);
    for (int bg = 0; bg < 8; ++bg) {
      ASSERT_GE(screen[8 + bg].size(), 16u);
      for (int fg = 0; fg < 16; ++fg) {
        const TermCell& c = screen[8 + bg][fg];
        SCOPED_TRACE("foreground " + std::to_string(fg) + " on " + std::to_string(bg));
        EXPECT_EQ(c.glyph, "X");
        EXPECT_EQ(c.fg, eight ? ansi[fg & 7] : ansi[fg & 7] + (fg & 8));
        EXPECT_EQ(c.bg, ansi[bg]);
        EXPECT_EQ(c.bold, eight && (fg & 8));
      }
    }
  }
}

// The probe's report of its latest event ("#7 key 4800") once its count
// has passed `after`; empty when nothing more arrived. The count comes back
// in *count, so one lost or extra key fails only its own line.
std::string NextEvent(Tmux& tmux, int after, int* count) {
  std::string event;
  tmux.Until([&] {
    std::string row = tmux.Row(6);
    if (row.size() < 2 || row[0] != '#' || std::atoi(row.c_str() + 1) <= after) return false;
    *count = std::atoi(row.c_str() + 1);
    event = row.substr(0, row.find_last_not_of(' ') + 1);
    return true;
  });
  return event;
}

TEST_F(Terminal, KeysAndClicksArrivePcCoded) {
  for (bool sgrMouse : {false, true}) {
    // tmux sends keys as its own terminal type does ("screen"), so under
    // TERM=xterm-256color Home and End come in the forms the description
    // does not list: they must still arrive as Home and End.
    SCOPED_TRACE(sgrMouse ? "TERM=xterm-256color" : "TERM=screen");
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 25, Command(sgrMouse ? "xterm-256color" : "screen")));
    ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
    struct KeyCase {
      const char* key;
      bool literal;
      const char* shows;
    } keys[] = {
        {"Up", false, "key 4800"},     {"Down", false, "key 5000"},   {"Left", false, "key 4B00"},
        {"Right", false, "key 4D00"},  {"Home", false, "key 4700"},   {"End", false, "key 4F00"},
        {"IC", false, "key 5200"},     {"DC", false, "key 5300"},     {"PPage", false, "key 4900"},
        {"NPage", false, "key 5100"},  {"F1", false, "key 3B00"},     {"F5", false, "key 3F00"},
        {"F10", false, "key 4400"},    {"Enter", false, "key 000D"},  {"Escape", false, "key 001B"},
        {"Tab", false, "key 0009"},    {"BSpace", false, "key 0008"}, {"C-h", false, "key 0008"},
        {"C-c", false, "key 001B"},    {"\u266a\u2190\u25cb\u25d8" "z", true, "key 007A"},
        {"a", false, "key 0061"},      {"é", true, "key 0082"},       {"€Z", true, "key 005A"},
        {"░", true, "key 00B0"},
        // Other terminals' forms: xterm without keypad mode, rxvt, the
        // Linux console; a key with modifiers the program has no use for
        // is dropped whole, not turned into Esc and stray characters.
        {"\033[A", true, "key 4800"},   {"\033[H", true, "key 4700"},   {"\033[8~", true, "key 4F00"},
        {"\033[11~", true, "key 3B00"}, {"\033[[E", true, "key 3F00"},
        {"\033[1;5C" "b", true, "key 0062"}, {"\033O5R" "c", true, "key 0063"},
    };
    int n = 0;
    for (const KeyCase& k : keys) {
      k.literal ? tmux.Literal(k.key) : tmux.Keys(k.key);
      std::string want = std::string("#").append(std::to_string(n + 1)) + " " + k.shows;
      EXPECT_EQ(NextEvent(tmux, n, &n), want) << "key " << k.key;
    }
    // A left press at column 10, row 4 (1-based 11, 5 on the wire).
    std::string click = sgrMouse ? "\033[<0;11;5M" : std::string("\033[M ") + char(33 + 10) +
                                                         char(33 + 4);
    tmux.Literal(click);
    std::string want = std::string("#").append(std::to_string(n + 1)) + " click 10 4";
    EXPECT_EQ(NextEvent(tmux, n, &n), want);

    // Waiting for input takes no CPU time.
    int pid = ProbePid(tmux);
    ASSERT_GT(pid, 0);
    auto cpu = [pid] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string s;
      std::getline(stat, s);
      std::istringstream fields(s.substr(s.rfind(')') + 2));
      std::string f;
      long total = 0;
      for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i >= 14) total += std::stol(f);
      return total;
    };
    long before = cpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(cpu() - before, 5) << "clock ticks used while idle";
  }
}

TEST_F(Terminal, SmallTerminalShowsAMessageUntilResized) {
  Tmux tmux;
  std::string log = dir.File("out.txt");
  ASSERT_TRUE(tmux.Start(60, 20, Command("screen", "> " + log)));
  ASSERT_TRUE(tmux.WaitFor("The terminal is too small")) << tmux.Capture();
  EXPECT_TRUE(tmux.WaitFor("It needs 80 x 25 characters; this one has 60 x 20."));
  // Narrower than its lines: broken at blanks, nothing cut.
  tmux.Resize(40, 20);
  ASSERT_TRUE(tmux.WaitFor("has 40 x 20.")) << tmux.Capture();
  for (const char* line : {"The terminal is too small for Quillmark", " SETUP.\n",
                           "It needs 80 x 25 characters; this one", "Please make it larger."})
    EXPECT_NE(tmux.Capture().find(line), std::string::npos) << line << "\n" << tmux.Capture();
  tmux.Keys("x");  // not for a screen nobody can see
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("key 0078"), std::string::npos);
  tmux.Resize(100, 30);  // larger is fine, and redrawn
  tmux.Keys("b");
  EXPECT_TRUE(tmux.WaitFor("#1 key 0062")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("╔═╗║╚╝"), std::string::npos);
  tmux.Keys("q");
  // Standard output went to the log, the screen to the terminal; the
  // terminal is back as it was.
  ASSERT_TRUE(tmux.WaitFor("status 0")) << tmux.Capture();
  EXPECT_TRUE(tmux.WaitFor("icanon echo")) << tmux.Capture();
  EXPECT_EQ(FileBytes(log), (std::vector<uint8_t>{'p', 'r', 'o', 'b', 'e', ' ', 'd', 'o', 'n',
                                                   'e', '\n'}));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{keypad_flag}"),
            "0 1 0 0");
}

TEST_F(Terminal, EndingSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 25, Command("screen")));
    ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
    EXPECT_EQ(tmux.Format("#{alternate_on} #{mouse_any_flag}"), "1 1");
    int pid = ProbePid(tmux);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_TRUE(tmux.WaitFor("status " + std::to_string(128 + sig))) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("icanon echo")) << tmux.Capture();
    EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{keypad_flag}"),
              "0 1 0 0");
  }
}

// A stop from the shell's job control gives the terminal back as the end
// does; on continuing, the screen is the same as before, drawn in full,
// and keys arrive again.
TEST_F(Terminal, StopAndContinueGiveTheTerminalBackAndRedraw) {
  std::string job = dir.File("job.sh"), go = dir.File("go");
  {
    std::ofstream script(job);
    script << "set -m\n"
           << "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color " << probe << " " << disk << "\n"
           << "echo \"stopped $?\"\n"
           << "stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo\n"
           << "while [ ! -e " << go << " ]; do sleep 0.1; done\n"
           << "fg\n"
           << "echo \"status $?\"\n";
  }
  Tmux tmux;
  ASSERT_TRUE(tmux.Start(80, 25, "bash " + job + "; sleep 60"));
  ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
  std::string before = tmux.Capture(true);
  int pid = ProbePid(tmux);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(tmux.WaitFor("stopped 148")) << tmux.Capture();
  EXPECT_TRUE(tmux.WaitFor("icanon echo")) << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{keypad_flag}"),
            "0 1 0 0");
  std::ofstream{go};  // bash's fg continues it
  EXPECT_TRUE(tmux.Until([&] { return tmux.Capture(true) == before; })) << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "1 0");
  tmux.Keys("b");
  EXPECT_TRUE(tmux.WaitFor("#1 key 0062")) << tmux.Capture();
  tmux.Keys("q");
  EXPECT_TRUE(tmux.WaitFor("status 0")) << tmux.Capture();
}

// A terminal that cannot show the screen gets a message and exit status 2,
// and is left as it was.
TEST_F(Terminal, ATerminalThatCannotShowTheScreenIsRefused) {
  const struct {
    const char* term;
    const char* message;
  } cases[] = {
      {"dumb", "the terminal (TERM=dumb) cannot show a full screen"},
      {"no-such-terminal", "cannot use the terminal (TERM=no-such-terminal)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(200, 25, Command(c.term)));
    ASSERT_TRUE(tmux.WaitFor("status 2")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor(c.message)) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("icanon echo")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("probe pid"), std::string::npos);
  }
}

// Each code that goes out in the line-drawing set names the character that
// ncurses itself takes for the same glyph, and the box lines, the middle
// shade and the arrows all have one.
TEST(TerminalLineDrawing, CodesNameTheCharacterOfTheirGlyph) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  FILE* out = std::fopen("/dev/null", "w");
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", out, in);
  ASSERT_NE(screen, nullptr);
  int named = 0;
  for (int code = 0; code < 256; ++code) {
    char acs = Cp437Acs(static_cast<uint8_t>(code));
    if (acs == 0) continue;
    ++named;
    EXPECT_EQ(static_cast<char32_t>(NCURSES_WACS(acs)->chars[0]), Cp437ToUnicode[code])
        << std::hex << code << " as '" << acs << "'";
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  for (int code : {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5, 0xBA, 0xCD,
                   0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9, 0xCB, 0xCA, 0xCE, 0xB1, 0x18, 0x19, 0x1A,
                   0x1B})
    EXPECT_NE(Cp437Acs(static_cast<uint8_t>(code)), 0) << std::hex << code;
  EXPECT_EQ(named, 27);  // nothing else: ░ and ▓, the mixed lines have no character there
}

TEST(TerminalColours, PcColoursAreTheTerminalsOwn) {
  EXPECT_EQ(TermAnsiColour(1), 4);   // PC blue is ANSI blue (4)
  EXPECT_EQ(TermAnsiColour(6), 3);   // brown is ANSI yellow
  EXPECT_EQ(TermAnsiColour(12), 9);  // light red
}

}  // namespace
