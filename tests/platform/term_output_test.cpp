// What the terminal output sends, played into a small VT100/ECMA-48 terminal
// of the test's own: after every frame of a long random sequence the
// terminal must show exactly the PC's cells (glyph, colours, bold, reverse)
// and the cursor where the PC has it, for the terminal descriptions SETUP
// meets (xterm-256color, rxvt-unicode, screen, linux, vt100, ansi). Any
// sequence the small terminal does not know fails the test, so the output
// stays within what these descriptions offer. In the line-drawing set the
// small terminal shows what the description's acsc pairs say and nothing
// else: a character of no pair is a fault there (a real terminal gives it
// a glyph of its own), a blank only stays a blank in DEC's set. It moves
// rows as terminals do (scroll region, index, reverse index, lines deleted
// and inserted), erasing in the current background where the description
// says so, and the cells beside a smaller screen must stay blank.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/term_output.h"

namespace {

// Colours are ANSI numbers, 0-7 normal and 8-15 bright, with -1 for the terminal's own default.
// The initial values are the state after an SGR 0, which is why the parser resets its pen with a
// plain Cell{}.
struct Cell {
  char32_t glyph = U' ';
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
};

// The glyph each line-drawing character stands for (the meaning terminfo's
// acsc gives its first characters): the VT100 set, the PC console's
// arrows and block, and the double and thick lines.
char32_t AcsMeaning(char c) {
  static const struct {
    char acs;
    char32_t glyph;
  } meanings[] = {
      {'`', U'\x25C6'}, {'a', U'\x2592'}, {'f', U'\x00B0'}, {'g', U'\x00B1'}, {'h', U'\x2592'},
      {'i', U'\x2603'}, {'j', U'\x2518'}, {'k', U'\x2510'}, {'l', U'\x250C'}, {'m', U'\x2514'},
      {'n', U'\x253C'}, {'o', U'\x23BA'}, {'p', U'\x23BB'}, {'q', U'\x2500'}, {'r', U'\x23BC'},
      {'s', U'\x23BD'}, {'t', U'\x251C'}, {'u', U'\x2524'}, {'v', U'\x2534'}, {'w', U'\x252C'},
      {'x', U'\x2502'}, {'y', U'\x2264'}, {'z', U'\x2265'}, {'{', U'\x03C0'}, {'|', U'\x2260'},
      {'}', U'\x00A3'}, {'~', U'\x00B7'}, {',', U'\x2190'}, {'+', U'\x2192'}, {'.', U'\x2193'},
      {'-', U'\x2191'}, {'0', U'\x25AE'}, {'C', U'\x2554'}, {'D', U'\x255A'}, {'B', U'\x2557'},
      {'A', U'\x255D'}, {'G', U'\x2563'}, {'F', U'\x2560'}, {'H', U'\x2569'}, {'I', U'\x2566'},
      {'R', U'\x2550'}, {'Y', U'\x2551'}, {'E', U'\x256C'}, {'L', U'\x250F'}, {'M', U'\x2517'},
      {'K', U'\x2513'}, {'J', U'\x251B'}, {'U', U'\x252B'}, {'T', U'\x2523'}, {'V', U'\x253B'},
      {'W', U'\x2533'}, {'Q', U'\x2501'}, {'X', U'\x2503'}, {'N', U'\x254B'}};
  for (const auto& m : meanings)
    if (m.acs == c) return m.glyph;
  return U'\xFFFD';
}

// What the terminal shows for each character in its line-drawing set, by
// its description: 0 where no pair says, FFFDh where two pairs disagree.
struct LineSet {
  char32_t shows[128] = {};
  bool blank = false;  // DEC's set, where a blank is a blank
};

LineSet LineSetOf(const char* acsc, bool decSet) {
  LineSet set;
  set.blank = decSet;
  for (size_t i = 0; acsc != nullptr && acsc[i] != '\0' && acsc[i + 1] != '\0'; i += 2) {
    auto to = static_cast<unsigned char>(acsc[i + 1]);
    if (to >= 128) continue;
    char32_t glyph = AcsMeaning(acsc[i]);
    set.shows[to] = set.shows[to] == 0 || set.shows[to] == glyph ? glyph : U'\xFFFD';
  }
  return set;
}

class SmallTerminal {
 public:
  SmallTerminal(int cols, int rows, bool eatsNewline, const LineSet& lineSet, bool eraseInColour)
      : cols_(cols), rows_(rows), xenl_(eatsNewline), bce_(eraseInColour), lineSet_(lineSet),
        cells_(static_cast<size_t>(cols) * rows), bottom_(rows - 1) {}

  // Plays `bytes`; false with the reason when it meets what it does not know.
  bool Play(const std::string& bytes, std::string* why) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        if (!Escape(bytes, &i, why)) return false;
        continue;
      }
      ++i;
      if (b == '\r') {
        col_ = 0;
        pending_ = false;
      } else if (b == '\n') {  // index: down a row, the region scrolls at its foot
        pending_ = false;
        if (row_ == bottom_) Scroll(top_, bottom_, 1);
        else if (row_ < rows_ - 1) ++row_;
      } else if (b == '\b') {
        if (pending_) pending_ = false;
        else if (col_ > 0) --col_;
      } else if (b == 0x0E) {
        shifted_ = true;
      } else if (b == 0x0F) {
        shifted_ = false;
      } else if (b < 0x20) {
        *why = "control byte " + std::to_string(b);
        return false;
      } else {
        char32_t c = b;
        int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (b >= 0x80 && more == 0) {
          *why = "a byte of no UTF-8 character";
          return false;
        }
        c = more == 0 ? b : b & (0x3F >> more);
        for (int k = 0; k < more; ++k, ++i) {
          if (i >= bytes.size()) {
            *why = "UTF-8 cut off";
            return false;
          }
          c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        }
        if (!InSet(&c, why) || !Print(c, why)) return false;
        last_ = more == 0 ? static_cast<int>(b) : -1;  // rep repeats the byte, mapped again
        continue;
      }
      last_ = -1;
    }
    return true;
  }
  // Text everywhere on the first cols x rows, in odd colours, the cursor
  // somewhere.
  void Scramble(int cols, int rows, int col, int row) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) cells_[static_cast<size_t>(r) * cols_ + c] = Cell{U'#', 5, 2, true, true};
    pen_ = Cell{U' ', 3, 6, true, true};
    col_ = col;
    row_ = row;
  }
  const Cell& pen() const { return pen_; }
  const Cell& At(int col, int row) const { return cells_[static_cast<size_t>(row) * cols_ + col]; }
  int col() const { return col_; }
  int row() const { return row_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool pendingWrap() const { return pending_; }

 private:
  // A character in the line-drawing set shows what the description says.
  bool InSet(char32_t* c, std::string* why) const {
    if (!(shifted_ ? g1Graphics_ : g0Graphics_) || *c >= 0x80) return true;
    if (*c == U' ' && lineSet_.blank) return true;
    char32_t shows = lineSet_.shows[*c];
    if (shows == 0 || shows == U'\xFFFD') {
      *why = std::string("'") + static_cast<char>(*c) + "' in the line-drawing set, where its glyph is the terminal's own";
      return false;
    }
    *c = shows;
    return true;
  }

  Cell Blank() const { return Cell{U' ', -1, bce_ ? pen_.bg : -1}; }

  // Rows first..last move up by n (down where negative); the rows that
  // come in are blank.
  void Scroll(int first, int last, int n) {
    auto row = [&](int r) { return cells_.begin() + static_cast<std::ptrdiff_t>(r) * cols_; };
    for (int k = 0; k < std::abs(n); ++k) {
      if (n > 0) {
        for (int r = first; r < last; ++r) std::copy(row(r + 1), row(r + 2), row(r));
        std::fill(row(last), row(last + 1), Blank());
      } else {
        for (int r = last; r > first; --r) std::copy(row(r - 1), row(r), row(r));
        std::fill(row(first), row(first + 1), Blank());
      }
    }
  }

  bool Print(char32_t c, std::string* why) {
    // The wrap put off at the last column happens now that another character has come. A scroll is
    // an error because it would move every row away from the PC's screen.
    if (pending_) {
      pending_ = false;
      col_ = 0;
      if (++row_ >= rows_) {
        *why = "the screen scrolled";
        return false;
      }
    }
    Cell& cell = cells_[static_cast<size_t>(row_) * cols_ + col_];
    cell = pen_;
    cell.glyph = c;
    if (col_ + 1 < cols_) {
      ++col_;
    } else if (xenl_) {
      // The cursor stays in the last column until the next character, so even the bottom right
      // cell can be written without a scroll. Without this behaviour the wrap is immediate and
      // that cell scrolls the screen.
      pending_ = true;
    } else {
      col_ = 0;
      if (++row_ >= rows_) {
        *why = "the screen scrolled";
        return false;
      }
    }
    return true;
  }

  bool Escape(const std::string& s, size_t* i, std::string* why) {
    size_t at = *i;
    if (at + 1 >= s.size()) {
      *why = "escape cut off";
      return false;
    }
    char kind = s[at + 1];
    if ((kind == '(' || kind == ')') && at + 2 < s.size()) {
      bool graphics = s[at + 2] == '0';
      (kind == '(' ? g0Graphics_ : g1Graphics_) = graphics;
      *i = at + 3;
      last_ = -1;
      return true;
    }
    if (kind == 'M') {  // reverse index: up a row, the region scrolls at its head
      *i = at + 2;
      last_ = -1;
      pending_ = false;
      if (row_ == top_) Scroll(top_, bottom_, -1);
      else if (row_ > 0) --row_;
      return true;
    }
    if (kind != '[') {
      *why = std::string("escape ") + kind;
      return false;
    }
    size_t j = at + 2;
    bool privateMode = j < s.size() && s[j] == '?';
    if (privateMode) ++j;
    std::vector<int> params;
    std::string digits;
    bool any = false;
    for (; j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';'); ++j) {
      if (s[j] == ';') {
        params.push_back(digits.empty() ? 0 : std::atoi(digits.c_str()));
        digits.clear();
      } else {
        digits += s[j];
      }
      any = true;
    }
    if (any) params.push_back(digits.empty() ? 0 : std::atoi(digits.c_str()));
    if (j >= s.size()) {
      *why = "CSI cut off";
      return false;
    }
    char final = s[j];
    *i = j + 1;
    auto p = [&](size_t k, int def) { return k < params.size() && params[k] != 0 ? params[k] : def; };
    int repeatOf = last_;
    last_ = -1;
    if (privateMode) {
      if (final == 'l' || final == 'h') {
        for (int m : params)
          if (m == 25) cursorVisible_ = final == 'h';
        return true;
      }
      if (final == 'c') {  // the Linux console's cursor shape
        return true;
      }
      *why = "private CSI " + std::string(1, final);
      return false;
    }
    switch (final) {
      case 'H':
        row_ = std::min(p(0, 1), rows_) - 1;
        col_ = std::min(p(1, 1), cols_) - 1;
        break;
      case 'G':
        col_ = std::min(p(0, 1), cols_) - 1;
        break;
      case 'd':
        row_ = std::min(p(0, 1), rows_) - 1;
        break;
      case 'A':
        row_ = std::max(row_ - p(0, 1), 0);
        break;
      case 'B':
        row_ = std::min(row_ + p(0, 1), rows_ - 1);
        break;
      case 'C':
        col_ = std::min(col_ + p(0, 1), cols_ - 1);
        break;
      case 'D':
        col_ = std::max(col_ - p(0, 1), 0);
        break;
      case 'J': {  // all, or from the cursor on
        size_t from = p(0, 0) == 2 ? 0 : static_cast<size_t>(row_) * cols_ + col_;
        if (p(0, 0) != 0 && p(0, 0) != 2) {
          *why = "erase in display above the cursor";
          return false;
        }
        for (size_t k = from; k < cells_.size(); ++k) cells_[k] = Blank();
        return true;
      }
      case 'r':  // the scroll region; the cursor goes home
        top_ = std::min(p(0, 1), rows_) - 1;
        bottom_ = std::min(p(1, rows_), rows_) - 1;
        if (top_ >= bottom_) {
          *why = "a scroll region of less than two rows";
          return false;
        }
        row_ = col_ = 0;
        break;
      case 'S':
      case 'T':
        Scroll(top_, bottom_, final == 'S' ? p(0, 1) : -p(0, 1));
        return true;
      case 'L':  // lines in and out at the cursor's row, within the region
      case 'M':
        if (row_ < top_ || row_ > bottom_) {
          *why = "lines inserted or deleted outside the scroll region";
          return false;
        }
        Scroll(row_, bottom_, final == 'M' ? std::min(p(0, 1), bottom_ - row_ + 1)
                                           : -std::min(p(0, 1), bottom_ - row_ + 1));
        col_ = 0;
        break;
      case 'h':
        return true;  // screen's cnorm: a mode of its own
      case 'b': {
        if (repeatOf < 0) {
          *why = "rep after no single-byte character";
          return false;
        }
        char32_t c = static_cast<char32_t>(repeatOf);
        if (!InSet(&c, why)) return false;
        for (int k = 0; k < p(0, 1); ++k)
          if (!Print(c, why)) return false;
        return true;
      }
      case 'm':
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          int v = params[k];
          if (v == 0) pen_ = Cell{};
          else if (v == 1) pen_.bold = true;
          else if (v == 10) continue;  // the primary font (ansi's reset)
          else if (v == 7) pen_.reverse = true;
          else if (v >= 30 && v <= 37) pen_.fg = v - 30;
          else if (v == 39) pen_.fg = -1;
          else if (v >= 40 && v <= 47) pen_.bg = v - 40;
          else if (v == 49) pen_.bg = -1;
          else if (v >= 90 && v <= 97) pen_.fg = v - 90 + 8;
          else if (v >= 100 && v <= 107) pen_.bg = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5)
            (v == 38 ? pen_.fg : pen_.bg) = params[k += 2];  // a colour by its index
          else {
            *why = "SGR " + std::to_string(v);
            return false;
          }
        }
        return true;
      default:
        *why = std::string("CSI ") + final;
        return false;
    }
    pending_ = false;
    return true;
  }

  int cols_, rows_;
  bool xenl_, bce_;
  LineSet lineSet_;
  std::vector<Cell> cells_;
  int top_ = 0, bottom_;  // the scroll region
  Cell pen_;
  int col_ = 0, row_ = 0;
  // Set while the last column is filled and the wrap is still to come; col_ then stays at cols_ -
  // 1.
  bool pending_ = false;
  bool cursorVisible_ = true;
  bool g0Graphics_ = false, g1Graphics_ = true;  // G1 as the start-up (enacs) leaves it
  bool shifted_ = false;
  // The last printed byte as it was sent, before any line-drawing mapping, or -1 when there is
  // nothing to repeat.
  int last_ = -1;
};

// What the PC's cell must look like on a terminal of that many colours.
Cell Expected(uint16_t pc, TermCaps::Colours colours) {
  // PC and ANSI numbers have the bits for red and blue exchanged: PC blue 1 is ANSI 4, PC brown 6
  // is ANSI 3.
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The top attribute bit is dropped, leaving eight backgrounds. 1FC4h is foreground 15 on
  // background 1: with 16 colours 15 on 4, with 8 colours bold 7 on 4.
  int fg = (pc >> 8) & 0x0F, bg = (pc >> 12) & 0x07;
  Cell c;
  c.glyph = Cp437ToUnicode[pc & 0xFF];
  switch (colours) {
    case TermCaps::Colours16:
      c.fg = ansi[fg & 7] + (fg & 8);
      c.bg = ansi[bg];
      break;
    case TermCaps::Colours8:
      c.fg = ansi[fg & 7];
      c.bg = ansi[bg];
      c.bold = fg & 8;
      break;
    case TermCaps::Mono:
      c.bold = fg & 8;
      // Black and blue backgrounds both show as normal video; 2 to 7 show reversed.
      c.reverse = bg > 1;
      break;
  }
  return c;
}

// Characters a SETUP screen is made of: box lines, shades, arrows, text.
const uint8_t kCodes[] = {' ', ' ', ' ', 'A', 'b', 'Q', 'q', 'x', 'a', '0', '_', '~', 0xB1, 0xB1,
                          0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xBA, 0xCD, 0xC9, 0xBB, 0x18, 0x19,
                          0x1A, 0x1B, 0x10, 0x12, 0xB0, 0xDB, 0x00, 0xFF};

class TermOutputTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("TERM", GetParam(), 1), 0);
    int fd = ::open("/dev/null", O_WRONLY);
    int err = 0;
    if (setupterm(GetParam(), fd, &err) != OK) GTEST_SKIP() << "no terminfo entry for " << GetParam();
    caps_ = LoadTermCaps();
    eatsNewline_ = tigetflag(const_cast<char*>("xenl")) > 0;
    eraseInColour_ = tigetflag(const_cast<char*>("bce")) > 0;
    char* acsc = tigetstr(const_cast<char*>("acsc"));
    lineSet_ = LineSetOf(acsc != reinterpret_cast<char*>(-1) ? acsc : nullptr, true);
    del_curterm(cur_term);
    ::close(fd);
  }
  SmallTerminal Terminal(int cols, int rows) const {
    return SmallTerminal(cols, rows, eatsNewline_, lineSet_, eraseInColour_);
  }
  TermCaps caps_;
  bool eatsNewline_ = false, eraseInColour_ = false;
  LineSet lineSet_;
};

// Text beside and between line-drawing characters stays text: every code
// of the code page after a double line, a single line and the shade, and
// the names and figures of SETUP's screens between box lines.
TEST_P(TermOutputTest, TextBesideLinesShowsAsText) {
  const int cols = 80, rows = 25;
  std::vector<uint16_t> screen(static_cast<size_t>(cols) * rows, 0x0720);
  auto put = [&](int col, int row, const std::vector<uint8_t>& codes) {
    for (uint8_t code : codes) screen[static_cast<size_t>(row) * cols + col++] = static_cast<uint16_t>(0x1700 | code);
  };
  for (int code = 0; code < 256; ++code) {
    int at = code * 4;
    put(at % 80, at / 80, {0xCD, 0xC4, 0xB1, static_cast<uint8_t>(code)});
  }
  const std::string text[] = {"\xB3" "A:\\MBR.SEC\xB3", "\xC4\xC4 05 \xC4\xC4", "\xDA\xC4+-.,0`hf~{}|\xBF",
                              "\xBA ABCDE FGHIJ KLMNQ RTUVW XY \xBA", "\xCD\xCD\xCD\xCD" "0\xCD\xCD\xCD\xCD"};
  for (size_t k = 0; k < std::size(text); ++k)
    put(2, 14 + static_cast<int>(k), std::vector<uint8_t>(text[k].begin(), text[k].end()));
  SmallTerminal term = Terminal(cols, rows);
  TermOutput output;
  output.Setup(caps_);
  output.Resize(cols, rows, cols, rows);
  std::string bytes, why;
  output.Frame(screen.data(), cols, rows, bytes);
  ASSERT_TRUE(term.Play(bytes, &why)) << why;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (caps_.autoMargins && !caps_.eatsNewline && c == cols - 1 && r == rows - 1) continue;
      EXPECT_EQ(term.At(c, r).glyph, Cp437ToUnicode[screen[r * cols + c] & 0xFF])
          << "cell " << c << "," << r << " of code " << std::hex << (screen[r * cols + c] & 0xFF);
    }
}

// A list whose upper rows went up a row while its lower rows came down
// one: both bands are moved, and only the two rows that came in are drawn
// (drawing one band again would send at least a byte for each of its cells).
TEST_P(TermOutputTest, TwoBandsMovedByDifferentDistancesAreBothMoved) {
  const int cols = 80, rows = 25;
  std::mt19937 random(3);
  auto line = [&]() {
    std::vector<uint16_t> row(cols);
    for (auto& c : row) c = static_cast<uint16_t>(0x1700 | ('a' + random() % 26));
    return row;
  };
  std::vector<std::vector<uint16_t>> list;
  for (int r = 0; r < rows; ++r) list.push_back(line());
  auto screenOf = [&]() {
    std::vector<uint16_t> screen;
    for (const auto& row : list) screen.insert(screen.end(), row.begin(), row.end());
    return screen;
  };
  SmallTerminal term = Terminal(cols, rows);
  TermOutput output;
  output.Setup(caps_);
  output.Resize(cols, rows, cols, rows);
  std::string bytes, why;
  std::vector<uint16_t> before = screenOf();
  output.Frame(before.data(), cols, rows, bytes);
  ASSERT_TRUE(term.Play(bytes, &why)) << why;
  // Rows 2..9 go up into 1..8, a new row 9; rows 13..20 go down into 14..21, a new row 13.
  list.erase(list.begin() + 1);
  list.insert(list.begin() + 9, line());
  list.erase(list.begin() + 21);
  list.insert(list.begin() + 13, line());
  std::vector<uint16_t> after = screenOf();
  bytes.clear();
  output.Frame(after.data(), cols, rows, bytes);
  ASSERT_TRUE(term.Play(bytes, &why)) << why;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (caps_.autoMargins && !caps_.eatsNewline && c == cols - 1 && r == rows - 1) continue;
      ASSERT_EQ(term.At(c, r).glyph, Cp437ToUnicode[after[r * cols + c] & 0xFF]) << "cell " << c << "," << r;
    }
  EXPECT_LT(bytes.size(), static_cast<size_t>(8 * cols));
}

TEST_P(TermOutputTest, EveryFrameShowsExactlyThePcScreen) {
  // 80 x 25 screens in 80 x 25 and in larger terminals.
  for (auto [termCols, termRows] : {std::pair{80, 25}, std::pair{83, 27}}) {
    SCOPED_TRACE("terminal " + std::to_string(termCols) + "x" + std::to_string(termRows));
    const int cols = 80, rows = 25;
    SmallTerminal term = Terminal(termCols, termRows);
    TermOutput output;
    output.Setup(caps_);
    output.Resize(termCols, termRows, cols, rows);
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto cellOf = [&]() {
      return static_cast<uint16_t>(kCodes[pick(sizeof kCodes)] | (pick(256) << 8));
    };
    std::vector<uint16_t> screen(static_cast<size_t>(cols) * rows);
    for (auto& c : screen) c = cellOf();
    // A list in a window: rows whose cells outside its columns are alike.
    int listLeft = 0, listRight = cols - 1, listTop = 0, listBottom = rows - 1;
    int shiftedFrames = 0;
    const std::regex movedRows(R"(\x1b\[\d+;\d+r|\x1b\[\d*[LMST]|\x1bM|\n)");
    for (int frame = 0; frame < 400; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      switch (pick(8)) {
        case 0: {  // a window: a filled rectangle
          int w = 1 + pick(cols), h = 1 + pick(rows), x = pick(cols - w + 1), y = pick(rows - h + 1);
          uint16_t fill = cellOf();
          for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) screen[r * cols + c] = fill;
          break;
        }
        case 1:  // a highlight moves: two short runs change colour
          for (int k = 0; k < 2; ++k) {
            int r = pick(rows), x = pick(cols - 8), attr = pick(256);
            for (int c = x; c < x + 2 + pick(6); ++c)
              screen[r * cols + c] = static_cast<uint16_t>((screen[r * cols + c] & 0xFF) | (attr << 8));
          }
          break;
        case 2:  // scattered cells, the corners among them
          for (int k = 0; k < 1 + pick(40); ++k) screen[pick(cols * rows)] = cellOf();
          screen[cols * rows - 1] = cellOf();
          screen[cols - 1] = cellOf();
          break;
        case 3:  // a line of text with gaps of unchanged cells
          for (int r = pick(rows), c = pick(10); c < cols; c += 1 + pick(5)) screen[r * cols + c] = cellOf();
          break;
        case 4:
          break;  // nothing changed
        case 6: {  // a list comes up: its rows' cells beside it alike
          listTop = pick(rows - 2);
          listBottom = listTop + 2 + pick(rows - listTop - 2);
          listLeft = pick(4) == 0 ? 0 : pick(cols / 2);
          listRight = pick(4) == 0 ? cols - 1 : listLeft + pick(cols - listLeft);
          for (int r = listTop; r <= listBottom; ++r)
            for (int c = 0; c < cols; ++c)
              screen[r * cols + c] = c >= listLeft && c <= listRight ? cellOf() : screen[listTop * cols + c];
          break;
        }
        case 7: {  // the list scrolls by a few rows, the current line moves along
          auto at = [&](int r, int c) -> uint16_t& { return screen[r * cols + c]; };
          auto move = [&](int top, int bottom, bool up) {
            int by = 1 + pick(std::min(3, bottom - top));
            for (int k = 0; k <= bottom - top - by; ++k) {
              int to = up ? top + k : bottom - k, from = up ? to + by : to - by;
              for (int c = listLeft; c <= listRight; ++c) at(to, c) = at(from, c);
            }
            for (int k = 0; k < by; ++k)
              for (int c = listLeft; c <= listRight; ++c) at(up ? bottom - k : top + k, c) = cellOf();
          };
          if (listBottom - listTop >= 5 && pick(2) == 0) {
            // Its upper and lower parts by different distances, in either direction.
            int split = listTop + 2 + pick(listBottom - listTop - 3);
            move(listTop, split - 1, pick(2) == 0);
            move(split, listBottom, pick(2) == 0);
          } else {
            move(listTop, listBottom, pick(2) == 0);
          }
          int current = listTop + pick(listBottom - listTop + 1);
          for (int c = listLeft; c <= listRight; ++c) at(current, c) = static_cast<uint16_t>((at(current, c) & 0xFF) | 0x1F00);
          break;
        }
        case 5:
          if (pick(8) == 0) {
            // Another program wrote to the terminal: everything afresh.
            output.Forget();
            term.Scramble(cols, rows, pick(cols), pick(rows));
          }
          break;
      }
      int cursorCol = pick(3) == 0 ? pick(cols) : cols, cursorRow = pick(3) == 0 ? pick(rows) : rows;
      std::string bytes;
      output.Frame(screen.data(), cursorCol, cursorRow, bytes);
      std::string why;
      ASSERT_TRUE(term.Play(bytes, &why)) << why;
      if (std::regex_search(bytes, movedRows)) ++shiftedFrames;
      // Beside a smaller screen the terminal stays blank in its own colours.
      for (int r = 0; r < termRows; ++r)
        for (int c = r < rows ? cols : 0; c < termCols; ++c)
          ASSERT_TRUE(term.At(c, r).glyph == U' ' && term.At(c, r).bg == -1 && !term.At(c, r).reverse)
              << "cell " << c << "," << r << " beside the screen";
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          bool bottomRight = caps_.autoMargins && !caps_.eatsNewline && c == termCols - 1 &&
                             r == termRows - 1;
          if (bottomRight) continue;  // left out on purpose: it would scroll
          Cell want = Expected(screen[r * cols + c], caps_.colours);
          const Cell& got = term.At(c, r);
          ASSERT_TRUE(got.glyph == want.glyph && got.fg == want.fg && got.bg == want.bg &&
                      got.bold == want.bold && got.reverse == want.reverse)
              << "cell " << c << "," << r << ": glyph U+" << std::hex << static_cast<int>(got.glyph)
              << " (want U+" << static_cast<int>(want.glyph) << std::dec << ") colours " << got.fg
              << "/" << got.bg << " (want " << want.fg << "/" << want.bg << ") bold " << got.bold
              << " reverse " << got.reverse;
        }
      bool visible = cursorCol < cols && cursorRow < rows;
      if (!caps_.civis.empty()) {
        EXPECT_EQ(term.cursorVisible(), visible);
      }
      if (visible) {
        EXPECT_EQ(term.col(), cursorCol);
        EXPECT_EQ(term.row(), cursorRow);
        EXPECT_FALSE(term.pendingWrap());
      } else if (caps_.civis.empty()) {
        // A cursor that cannot be hidden waits in the same place after every change.
        EXPECT_EQ(term.col(), cols - 1);
        EXPECT_EQ(term.row(), rows - 1);
      }
      // What the terminal shows already costs nothing.
      std::string again;
      output.Frame(screen.data(), cursorCol, cursorRow, again);
      ASSERT_EQ(again, "");
    }
    // The lists' scrolling went out as moved rows.
    EXPECT_GT(shiftedFrames, 5);
    // Leaving: normal attributes and character set, the cursor shown.
    std::string bytes, why;
    output.Leave(bytes);
    ASSERT_TRUE(term.Play(bytes, &why)) << why;
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_TRUE(term.pen().fg == -1 && term.pen().bg == -1 && !term.pen().bold && !term.pen().reverse);
    ASSERT_TRUE(term.Play("\x1b[1;1Hq", &why)) << why;
    EXPECT_EQ(term.At(0, 0).glyph, U'q');  // not a line
  }
}

// The message of a terminal too small for the screen, in terminals of every
// width down to a few columns: broken at blanks, every word on the terminal.
TEST_P(TermOutputTest, MessageWrapsToANarrowTerminal) {
  const std::vector<std::string> text = {"The terminal is too small for Quillmark SETUP.",
                                         "It needs 80 x 25 characters; this one has 20 x 24.",
                                         "Please make it larger."};
  for (int cols : {79, 46, 45, 30, 20, 12}) {
    SCOPED_TRACE(std::to_string(cols) + " columns");
    const int rows = 24;
    SmallTerminal term = Terminal(cols, rows);
    TermOutput output;
    output.Setup(caps_);
    std::string bytes, why;
    output.Message(cols, rows, text, bytes);
    ASSERT_TRUE(term.Play(bytes, &why)) << why;
    std::string shown, words;
    for (int r = 0; r < rows; ++r) {
      std::string line;
      for (int c = 0; c < cols; ++c) line += static_cast<char>(term.At(c, r).glyph);
      shown += line + " ";
    }
    std::istringstream in(shown);
    for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
    EXPECT_EQ(words, text[0] + " " + text[1] + " " + text[2]) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TermOutputTest,
                         ::testing::Values("xterm-256color", "rxvt-unicode", "screen", "linux", "vt100", "ansi"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
