// What a terminal can do, read from its description (terminfo) once it is
// set up, and its parameterised strings expanded: everything the output
// needs to know of a terminal, and no drawing.
#pragma once
#include <string>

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

// The capabilities of the terminal that setupterm or newterm has set up.
TermCaps LoadTermCaps();

// A parameterised capability with its parameters, without padding; empty
// where the terminal has no such capability.
std::string TermParam(const std::string& cap, int a, int b = 0);
