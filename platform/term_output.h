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

// What a terminal can do, from its description (terminfo): the strings as
// they stand there, parameterised ones unexpanded; empty where it has none.
struct TermCaps {
  enum Colours { Mono, Colours8, Colours16 } colours = Mono;
  std::string cup, hpa, vpa, cuf, cub, cud, cuu, cuf1, cub1, cr, rep;
  std::string setaf, setab, bold, rev, sgr0, smacs, rmacs, civis, cnorm, clear;
  // Moving rows: a scroll region with index and reverse index (one row or
  // n), or deleting and inserting lines (one or n).
  std::string csr, ind, ri, indn, rin, il, dl, il1, dl1;
  bool eraseInColour = false;  // bce: new lines take the current background
  // Our line-drawing character (see Cp437Acs) -> the terminal's; 0 where
  // the terminal has none, or where its set is of no use in this locale.
  char acs[128] = {};
  bool autoMargins = false;  // a character in the last column moves the cursor on
  bool eatsNewline = false;  // ... only once the next character comes
  // The set is DEC's special graphics (ESC ( 0): a blank stays a blank in
  // it. Nothing else does everywhere: terminals give the other characters
  // glyphs of their own (rxvt's arrows on A-E, tmux's block on 0).
  bool blankInLineSet = false;
};

// The ANSI colour number (0-15, what setaf and setab take) of a PC colour
// (0-15: blue is 1, red 4 ...).
int TermAnsiColour(int pcColour);

// The capabilities of the terminal that setupterm or newterm has set up.
TermCaps LoadTermCaps();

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
  // Rows top..bottom moved by `by` rows: up where positive, down where negative.
  struct RowShift {
    int top, bottom, by;
  };
  Look LookOf(uint8_t attr) const;
  std::vector<RowShift> RowShifts(const uint16_t* cells) const;
  bool ShiftRows(const RowShift& shift, std::string& out);
  void Draw(const uint16_t* cells, int cursorCol, int cursorRow, std::string& out);
  bool Drawable(int col, int row) const;
  // The character of a code in the line-drawing set, 0 where it has none.
  char InLineSet(uint8_t code) const;
  std::string Glyphs(uint8_t code, int count, bool inSet) const;
  std::string Move(int col, int row) const;
  void MoveTo(int col, int row, std::string& out);
  void SetLook(const Look& look, std::string& out);
  void AfterReset();
  void SetLineSet(bool on, std::string& out);
  void Cursor(int col, int row, std::string& out);

  TermCaps caps_;
  int termCols_ = 0, termRows_ = 0, cols_ = 0, rows_ = 0;
  std::vector<uint32_t> shown_;  // what the terminal shows; Unknown = must draw
  // The terminal's state as our output left it.
  bool cursorKnown_ = false;
  bool pendingWrap_ = false;  // in the last column, the next character wraps
  int cursorCol_ = 0, cursorRow_ = 0;
  bool lookKnown_ = false;
  Look look_;
  int lineSet_ = -1;  // in the line-drawing set: 1, not: 0, unknown: -1
  int cursorVisible_ = -1;
  bool clearFirst_ = false;
};
