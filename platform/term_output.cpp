#include "platform/term_output.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/cp437.h"

namespace {

constexpr uint32_t Unknown = 0xFFFFFFFF;
constexpr int Never = 1 << 29;

// The attribute changes of one step go out as one SGR sequence where each
// of them is one (ESC [ params m); the character-set switches that some
// carry (sgr0's ESC ( B or SI) are independent of them and go first.
// Anything else keeps every piece as it is.
std::string JoinLookChanges(const std::vector<std::string>& pieces) {
  std::string shifts, params, whole;
  int sgrs = 0;
  bool joinable = true;
  for (const std::string& p : pieces) {
    whole += p;
    for (size_t i = 0; joinable && i < p.size();) {
      if (p[i] == '\x1b' && i + 1 < p.size() && p[i + 1] == '[') {
        size_t j = i + 2;
        while (j < p.size() && (std::isdigit(static_cast<unsigned char>(p[j])) || p[j] == ';')) ++j;
        if (j < p.size() && p[j] == 'm') {
          if (sgrs++ > 0) params += ';';
          params += j == i + 2 ? std::string("0") : p.substr(i + 2, j - i - 2);
          i = j + 1;
          continue;
        }
      } else if (p[i] == '\x1b' && i + 2 < p.size() && (p[i + 1] == '(' || p[i + 1] == ')')) {
        shifts.append(p, i, 3);
        i += 3;
        continue;
      } else if (p[i] == '\x0e' || p[i] == '\x0f') {
        shifts += p[i++];
        continue;
      }
      joinable = false;
    }
  }
  if (!joinable || sgrs <= 1) return whole;
  return shifts + "\x1b[" + params + "m";
}

}  // namespace

int TermAnsiColour(int pc) {
  // PC blue is 1, the terminal's (ANSI) blue 4; bright colours are 8-15 in both.
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[pc & 7] + (pc & 8);
}

void TermOutput::Resize(int termCols, int termRows, int cols, int rows) {
  termCols_ = termCols;
  termRows_ = termRows;
  cols_ = cols;
  rows_ = rows;
  shown_.assign(static_cast<size_t>(cols) * rows, Unknown);
  Forget();
  clearFirst_ = true;
}

void TermOutput::Forget() {
  shown_.assign(shown_.size(), Unknown);
  cursor_.known = false;
  cursor_.pendingWrap = false;
  lookKnown_ = false;
  lineSet_ = -1;
  cursorVisible_ = -1;
}

TermOutput::Look TermOutput::LookOf(uint8_t attr) const {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;  // bit 7: no blinking
  Look look;
  switch (caps_.colours) {
    case TermCaps::Colours16:
      look.fg = TermAnsiColour(fg);
      look.bg = TermAnsiColour(bg);
      break;
    case TermCaps::Colours8:
      look.fg = TermAnsiColour(fg & 7);  // bright is bold there
      look.bg = TermAnsiColour(bg);
      look.bold = (fg & 8) != 0;
      break;
    case TermCaps::Mono:
      // Dark backgrounds (black, blue) in normal video, the others reversed:
      // fields in light grey and the current one in blue stay apart.
      look.reverse = bg > 1;
      look.bold = (fg & 8) != 0;
      break;
  }
  return look;
}

// A terminal that moves the cursor on at once after its last column
// (automatic margins without the VT100's delay) would scroll the whole
// screen up for its bottom right cell: that one cell is left out there.
bool TermOutput::Drawable(int col, int row) const {
  return !(caps_.autoMargins && !caps_.eatsNewline && col == termCols_ - 1 && row == termRows_ - 1);
}

char TermOutput::InLineSet(uint8_t code) const {
  char acs = Cp437Acs(code);
  if (acs != 0 && caps_.acs[static_cast<unsigned char>(acs)] != 0)
    return caps_.acs[static_cast<unsigned char>(acs)];
  // Any other character leaves the set: only the description's own pairs
  // say what a character shows in it.
  if (caps_.blankInLineSet && Cp437ToUnicode[code] == U' ') return ' ';
  return 0;
}

// `count` times the glyph of `code`, in the line-drawing set or in UTF-8;
// a single-byte character repeated goes out once with the count (rep)
// where that is shorter. Empty where the set has no such glyph.
std::string TermOutput::Glyphs(uint8_t code, int count, bool inSet) const {
  std::string glyph = inSet ? std::string(1, InLineSet(code)) : Cp437Utf8(code);
  if (glyph[0] == '\0') return {};
  if (glyph.size() == 1 && count > 3) {
    std::string repeated = TermParam(caps_.rep, static_cast<unsigned char>(glyph[0]), count);
    if (!repeated.empty() && repeated.size() < static_cast<size_t>(count)) return repeated;
  }
  std::string all;
  for (int i = 0; i < count; ++i) all += glyph;
  return all;
}

// The shortest way from `from` to (col, row): absolute, by row or column
// alone, relative, or the start of the line and on from there. This is
// what a jump costs everywhere: the moves that go out, and the choice
// between moving past unchanged cells and writing them again.
std::string TermOutput::Move(const Place& from, int col, int row) const {
  std::string best = TermParam(caps_.cup, row, col);
  if (!from.known) return best;
  int fromCol = from.col;
  std::string prefix;
  if (from.pendingWrap) {
    // Where the cursor stands after the last column differs between
    // terminals; the start of the line does not.
    if (caps_.cr.empty()) return best;
    prefix = caps_.cr;
    fromCol = 0;
  }
  if (row == from.row && col == fromCol) return prefix;
  std::vector<std::string> vertical, horizontal;
  if (row == from.row) {
    vertical.push_back("");
  } else {
    if (!caps_.vpa.empty()) vertical.push_back(TermParam(caps_.vpa, row));
    if (row > from.row && !caps_.cud.empty()) vertical.push_back(TermParam(caps_.cud, row - from.row));
    if (row < from.row && !caps_.cuu.empty()) vertical.push_back(TermParam(caps_.cuu, from.row - row));
  }
  if (col == fromCol) {
    horizontal.push_back("");
  } else {
    if (!caps_.hpa.empty()) horizontal.push_back(TermParam(caps_.hpa, col));
    if (col > fromCol) {
      if (!caps_.cuf.empty()) horizontal.push_back(TermParam(caps_.cuf, col - fromCol));
      if (col == fromCol + 1 && !caps_.cuf1.empty()) horizontal.push_back(caps_.cuf1);
    } else {
      if (!caps_.cub.empty()) horizontal.push_back(TermParam(caps_.cub, fromCol - col));
      if (!caps_.cub1.empty() && fromCol - col <= 4) {
        std::string back;
        for (int i = col; i < fromCol; ++i) back += caps_.cub1;
        horizontal.push_back(back);
      }
    }
    if (!caps_.cr.empty()) {
      if (col == 0) horizontal.push_back(caps_.cr);
      else if (!caps_.cuf.empty()) horizontal.push_back(caps_.cr + TermParam(caps_.cuf, col));
    }
  }
  for (const std::string& v : vertical)
    for (const std::string& h : horizontal) {
      std::string way = prefix + v + h;
      if (best.empty() || way.size() < best.size()) best = way;
    }
  return best;
}

void TermOutput::MoveTo(int col, int row, std::string& out) {
  if (cursor_.known && !cursor_.pendingWrap && col == cursor_.col && row == cursor_.row) return;
  out += Move(cursor_, col, row);
  cursor_ = Place{true, false, col, row};
}

void TermOutput::SetLook(const Look& look, std::string& out) {
  if (lookKnown_ && look == look_) return;
  std::vector<std::string> pieces;
  Look now = look_;
  // Nothing turns bold or reverse video off alone: the reset, then what
  // the cell needs again.
  if (!lookKnown_ || (now.bold && !look.bold) || (now.reverse && !look.reverse) ||
      (now.fg >= 0 && look.fg < 0) || (now.bg >= 0 && look.bg < 0)) {
    pieces.push_back(caps_.sgr0);
    now = Look{};
    AfterReset();
  }
  if (look.bold && !now.bold) pieces.push_back(caps_.bold);
  if (look.reverse && !now.reverse) pieces.push_back(caps_.rev);
  if (look.fg >= 0 && look.fg != now.fg) pieces.push_back(TermParam(caps_.setaf, look.fg));
  if (look.bg >= 0 && look.bg != now.bg) pieces.push_back(TermParam(caps_.setab, look.bg));
  out += JoinLookChanges(pieces);
  look_ = look;
  lookKnown_ = true;
}

void TermOutput::AfterReset() {
  // The reset leaves the line-drawing set where it ends it (xterm's
  // ESC ( B, screen's SI) or where the set is an attribute itself.
  bool setIsAttribute = caps_.smacs.size() > 2 && caps_.smacs.compare(0, 2, "\x1b[") == 0 &&
                        caps_.smacs.back() == 'm';
  if ((!caps_.rmacs.empty() && caps_.sgr0.find(caps_.rmacs) != std::string::npos) || setIsAttribute)
    lineSet_ = 0;
  else if (caps_.sgr0.empty() || lineSet_ != 0)
    lineSet_ = -1;
}

void TermOutput::SetLineSet(bool on, std::string& out) {
  if (lineSet_ == (on ? 1 : 0)) return;
  out += on ? caps_.smacs : caps_.rmacs;
  lineSet_ = on ? 1 : 0;
}

void TermOutput::Cursor(int col, int row, std::string& out) {
  bool visible = col >= 0 && row >= 0 && col < cols_ && row < rows_;
  if (visible) MoveTo(col, row, out);
  // A terminal that cannot hide its cursor would show it wherever the last
  // change ended, in the middle of the screen: it waits in the bottom
  // right corner, the end of the notice line, instead.
  else if (caps_.civis.empty() && cols_ > 0 && rows_ > 0) MoveTo(cols_ - 1, rows_ - 1, out);
  if (cursorVisible_ != (visible ? 1 : 0)) {
    out += visible ? caps_.cnorm : caps_.civis;
    cursorVisible_ = visible ? 1 : 0;
  }
}

size_t TermOutput::ChangedCells(const uint16_t* cells) const {
  size_t changed = 0;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      size_t i = static_cast<size_t>(r) * cols_ + c;
      if (shown_[i] != cells[i] && Drawable(c, r)) ++changed;
    }
  return changed;
}

// Moves rows top..bottom of the terminal by `by` rows (up where positive):
// in a scroll region where the terminal has one, else by deleting and
// inserting lines, which leaves the rows below the band where they were.
// The rows that come in are blank in no colour we rely on: they are drawn.
bool TermOutput::ShiftRows(const RowShift& shift, std::string& out) {
  const bool up = shift.by > 0;
  const int n = up ? shift.by : -shift.by;
  auto times = [&](const std::string& param, const std::string& one) {
    std::string many = TermParam(param, n), each;
    if (!one.empty())
      for (int i = 0; i < n; ++i) each += one;
    if (many.empty() || (!each.empty() && each.size() <= many.size())) return each;
    return many;
  };
  // Each jump here as from nowhere: a scroll region, deleted or inserted
  // lines leave the cursor where the terminal likes.
  auto at = [&](int row) { return Move(Place{}, 0, row); };
  std::string inRegion, byLines;
  std::string step = up ? times(caps_.indn, caps_.ind) : times(caps_.rin, caps_.ri);
  if (!caps_.csr.empty() && !step.empty())
    inRegion = TermParam(caps_.csr, shift.top, shift.bottom) + at(up ? shift.bottom : shift.top) + step +
               TermParam(caps_.csr, 0, termRows_ - 1);
  std::string del = times(caps_.dl, caps_.dl1), ins = times(caps_.il, caps_.il1);
  if (!del.empty() && !ins.empty())
    byLines = up ? at(shift.top) + del + at(shift.bottom - n + 1) + ins
                 : at(shift.bottom - n + 1) + del + at(shift.top) + ins;
  if (inRegion.empty() && byLines.empty()) return false;
  // A terminal that erases in the current background would leave it on
  // the new rows' cells beside a screen narrower than itself.
  if (caps_.eraseInColour && termCols_ > cols_) SetLook(Look{}, out);
  out += inRegion.empty() || (!byLines.empty() && byLines.size() < inRegion.size()) ? byLines : inRegion;
  cursor_.known = false;
  cursor_.pendingWrap = false;
  auto row = [&](int r) { return shown_.begin() + static_cast<std::ptrdiff_t>(r) * cols_; };
  if (up) {
    for (int r = shift.top; r + n <= shift.bottom; ++r) std::copy(row(r + n), row(r + n + 1), row(r));
    std::fill(row(shift.bottom - n + 1), row(shift.bottom + 1), Unknown);
  } else {
    for (int r = shift.bottom; r - n >= shift.top; --r) std::copy(row(r - n), row(r - n + 1), row(r));
    std::fill(row(shift.top), row(shift.top + n), Unknown);
  }
  return true;
}

// A frame in its steps: the terminal cleared where it must be, rows that
// moved together moved by the terminal where that pays, then the changed
// cells drawn (grouped, each group in the line-drawing set or not, sent).
void TermOutput::Frame(const uint16_t* cells, int cursorCol, int cursorRow, std::string& out) {
  if (clearFirst_ && !caps_.clear.empty()) {
    // What lies outside the screen on a larger terminal goes too.
    out += caps_.sgr0;
    look_ = Look{};
    lookKnown_ = true;
    AfterReset();
    out += caps_.clear;
    cursor_ = Place{true, false, 0, 0};
  }
  clearFirst_ = false;
  // Rows that moved up or down together (a list that scrolls) are moved
  // by the terminal where that sends less than drawing them again: one
  // band for each distance, or the bands of the best match of rows, each
  // in the cheapest of the ways the description offers; or none.
  std::vector<std::vector<RowShift>> ways;
  for (const RowShift& shift : RowShifts(cells)) ways.push_back({shift});
  if (std::vector<RowShift> bands = MatchedBands(cells); !bands.empty()) ways.push_back(bands);
  // No row to move, as in most frames: the cells are drawn, nothing weighed.
  if (ways.empty()) {
    Draw(cells, cursorCol, cursorRow, out);
    return;
  }
  TermOutput best = *this;
  std::string bytes;
  best.Draw(cells, cursorCol, cursorRow, bytes);
  for (const std::vector<RowShift>& way : ways) {
    TermOutput moved = *this;
    std::string other;
    bool done = true;
    for (const RowShift& shift : way) done = done && moved.ShiftRows(shift, other);
    if (!done) continue;
    moved.Draw(cells, cursorCol, cursorRow, other);
    if (other.size() < bytes.size()) {
      bytes = std::move(other);
      best = std::move(moved);
    }
  }
  *this = std::move(best);
  out += bytes;
}

void TermOutput::Draw(const uint16_t* cells, int cursorCol, int cursorRow, std::string& out) {
  std::vector<Group> groups = ChangedGroups(cells);
  ChooseLineSet(groups);
  Emit(groups, out);
  Cursor(cursorCol, cursorRow, out);
}

// The changed cells as groups of equal cells, in the order they go out:
// row by row, a row's changes joined into runs where writing the few
// unchanged cells between them again costs no more than moving past them.
std::vector<TermOutput::Group> TermOutput::ChangedGroups(const uint16_t* cells) const {
  std::vector<Group> groups;
  auto changed = [&](int c, int r) {
    size_t i = static_cast<size_t>(r) * cols_ + c;
    return shown_[i] != cells[i] && Drawable(c, r);
  };
  for (int r = 0; r < rows_; ++r) {
    const uint16_t* row = cells + static_cast<size_t>(r) * cols_;
    for (int c = 0; c < cols_;) {
      if (!changed(c, r)) {
        ++c;
        continue;
      }
      int start = c, end = c;
      for (;;) {
        int next = end + 1;
        while (next < cols_ && !changed(next, r)) ++next;
        if (next >= cols_) break;
        if (next > end + 1) {
          size_t bytes = 0;
          bool sameLook = true;
          for (int k = end + 1; k < next && sameLook; ++k) {
            sameLook = (row[k] >> 8) == (row[end] >> 8);
            bytes += Cp437Utf8(static_cast<uint8_t>(row[k])).size();
          }
          // Cell `end` written, the cursor stands just after it.
          size_t jump = Move(Place{true, false, end + 1, r}, next, r).size();
          if (!sameLook || bytes > jump) break;
        }
        end = next;
      }
      for (int k = start; k <= end;) {
        int n = 1;
        while (k + n <= end && row[k + n] == row[k]) ++n;
        groups.push_back({r, k, n, row[k], false});
        k += n;
      }
      c = end + 1;
    }
  }
  return groups;
}

// Each group in the line-drawing set or in UTF-8: the cheapest choice over
// the whole frame, the switches between them counted. One byte in the set
// against two or three in UTF-8; a single-byte character repeated many
// times goes out once with the count (rep).
void TermOutput::ChooseLineSet(std::vector<Group>& groups) const {
  auto glyphCost = [&](const Group& g, int inSet) {
    std::string bytes = Glyphs(static_cast<uint8_t>(g.cell), g.count, inSet != 0);
    return bytes.empty() ? Never : static_cast<int>(bytes.size());
  };
  auto switchCost = [&](int from, int to) {
    if (from == to) return 0;
    return static_cast<int>((to ? caps_.smacs : caps_.rmacs).size());
  };
  size_t n = groups.size();
  std::vector<std::array<int, 2>> cost(n);
  std::vector<std::array<uint8_t, 2>> from(n);
  for (size_t k = 0; k < n; ++k)
    for (int s = 0; s < 2; ++s) {
      cost[k][s] = Never;
      int own = glyphCost(groups[k], s);
      if (own >= Never) continue;
      if (k == 0) {
        cost[k][s] = own + (lineSet_ == s ? 0 : switchCost(1 - s, s));
        continue;
      }
      for (int before = 0; before < 2; ++before) {
        if (cost[k - 1][before] >= Never) continue;
        int c = cost[k - 1][before] + switchCost(before, s) + own;
        if (c < cost[k][s]) {
          cost[k][s] = c;
          from[k][s] = static_cast<uint8_t>(before);
        }
      }
    }
  if (n == 0) return;
  int s = cost[n - 1][1] < cost[n - 1][0] ? 1 : 0;
  for (size_t k = n; k-- > 0;) {
    groups[k].inSet = s != 0;
    s = from[k][s];
  }
}

// The groups sent: the cursor moved to each, its colours and character set
// set, its glyphs; what the terminal shows follows.
void TermOutput::Emit(const std::vector<Group>& groups, std::string& out) {
  for (const Group& g : groups) {
    MoveTo(g.col, g.row, out);
    SetLook(LookOf(static_cast<uint8_t>(g.cell >> 8)), out);
    SetLineSet(g.inSet, out);
    out += Glyphs(static_cast<uint8_t>(g.cell), g.count, g.inSet);
    for (int i = 0; i < g.count; ++i)
      shown_[static_cast<size_t>(g.row) * cols_ + g.col + i] = g.cell;
    cursor_.col = g.col + g.count;
    if (cursor_.col >= termCols_) {
      cursor_.col = termCols_ - 1;
      // The VT100's delayed wrap: the row is still known, the column only
      // after a return to the start of the line.
      cursor_.pendingWrap = caps_.autoMargins && caps_.eatsNewline;
      cursor_.known = cursor_.pendingWrap;
    }
  }
}

void TermOutput::Message(int termCols, int termRows, const std::vector<std::string>& text,
                         std::string& out) {
  termCols_ = termCols;
  termRows_ = termRows;
  Leave(out);
  out += caps_.clear;
  // Each line broken at blanks to the terminal's width; only a word wider
  // than the terminal is cut.
  std::vector<std::string> wrapped;
  const size_t width = static_cast<size_t>(std::max(termCols_, 1));
  for (const std::string& t : text) {
    std::string line;
    for (size_t at = 0; at <= t.size();) {
      size_t end = std::min(t.find(' ', at), t.size());
      std::string word = t.substr(at, end - at);
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        wrapped.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line.append(word, 0, width);
      at = end + 1;
    }
    wrapped.push_back(line);
  }
  int top = termRows_ > static_cast<int>(wrapped.size()) ? (termRows_ - static_cast<int>(wrapped.size())) / 2 : 0;
  for (size_t i = 0; i < wrapped.size() && top + static_cast<int>(i) < termRows_; ++i) {
    int len = static_cast<int>(wrapped[i].size());
    int left = termCols_ > len ? (termCols_ - len) / 2 : 0;
    out += TermParam(caps_.cup, top + static_cast<int>(i), left);
    out += wrapped[i];
  }
  out += caps_.civis;
  Forget();
  cursorVisible_ = 0;
}

void TermOutput::Leave(std::string& out) {
  if (lineSet_ != 0) out += caps_.rmacs;
  out += caps_.sgr0;
  lineSet_ = 0;
  lookKnown_ = false;
  if (cursorVisible_ != 1) out += caps_.cnorm;
  cursorVisible_ = 1;
}
