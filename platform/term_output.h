// What goes to the terminal for the PC's text screen: only the cells that
// differ from what the terminal shows, each change in the fewest bytes its
// description allows (the nearest cursor movement, only the colours that
// change, repeated characters, the line-drawing set where it pays, rows
// that scrolled moved by the terminal itself). The terminal keeps its
// colours between changes; nothing is reset at the end of a frame, so a key
// that changes two fields costs little more than the fields themselves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/term_caps.h"

// The ANSI colour number (0-15, what setaf and setab take) of a PC colour
// (0-15: blue is 1, red 4 ...).
int TermAnsiColour(int pcColour);

class TermOutput {
 public:
  void Setup(const TermCaps& caps) { caps_ = caps; }
  // The terminal's size and the screen's (which fits in it); everything is
  // drawn afresh afterwards.
  void Resize(int termCols, int termRows, int cols, int rows);
  // The terminal's contents, colours and cursor are unknown (it was
  // cleared or resized, or another program wrote to it).
  void Forget();
  // Appends to `out` what brings the terminal from what it shows to
  // `cells` (cols x rows PC cells: character code | attribute << 8, row by
  // row), then the cursor at (cursorCol, cursorRow), hidden when that lies
  // outside the screen.
  void Frame(const uint16_t* cells, int cursorCol, int cursorRow, std::string& out);
  // Appends what leaves the terminal in its normal attributes and normal
  // character set with the cursor shown, for another program after us.
  void Leave(std::string& out);
  // Clears the terminal (of that size) and shows `text` centred in its normal colours,
  // the cursor hidden; afterwards everything is drawn afresh.
  void Message(int termCols, int termRows, const std::vector<std::string>& text,
               std::string& out);
  // How many cells of `cells` the terminal does not show yet.
  size_t ChangedCells(const uint16_t* cells) const;

 private:
  struct Look {
    int fg = -1, bg = -1;  // terminal colours, -1: the terminal's own
    bool bold = false, reverse = false;
    bool operator==(const Look&) const = default;
  };
  // Where the cursor stands, as far as our output knows.
  struct Place {
    bool known = false;
    bool pendingWrap = false;  // in the last column, the next character wraps
    int col = 0, row = 0;
  };
  // Equal changed cells side by side in a row, sent at once: in the
  // line-drawing set or in UTF-8.
  struct Group {
    int row, col, count;
    uint16_t cell;
    bool inSet;
  };
  // Rows top..bottom moved by `by` rows: up where positive, down where negative.
  struct RowShift {
    int top, bottom, by;
  };
  Look LookOf(uint8_t attr) const;
  // The steps of a frame.
  std::vector<RowShift> RowShifts(const uint16_t* cells) const;
  bool ShiftRows(const RowShift& shift, std::string& out);
  void Draw(const uint16_t* cells, int cursorCol, int cursorRow, std::string& out);
  std::vector<Group> ChangedGroups(const uint16_t* cells) const;
  void ChooseLineSet(std::vector<Group>& groups) const;
  void Emit(const std::vector<Group>& groups, std::string& out);
  bool Drawable(int col, int row) const;
  // The character of a code in the line-drawing set, 0 where it has none.
  char InLineSet(uint8_t code) const;
  std::string Glyphs(uint8_t code, int count, bool inSet) const;
  std::string Move(const Place& from, int col, int row) const;
  void MoveTo(int col, int row, std::string& out);
  void SetLook(const Look& look, std::string& out);
  void AfterReset();
  void SetLineSet(bool on, std::string& out);
  void Cursor(int col, int row, std::string& out);

  TermCaps caps_;
  int termCols_ = 0, termRows_ = 0, cols_ = 0, rows_ = 0;
  std::vector<uint32_t> shown_;  // what the terminal shows; Unknown = must draw
  // The terminal's state as our output left it.
  Place cursor_;
  bool lookKnown_ = false;
  Look look_;
  int lineSet_ = -1;  // in the line-drawing set: 1, not: 0, unknown: -1
  int cursorVisible_ = -1;
  bool clearFirst_ = false;
};
