// Terminal input turned into the PC's key codes (character code, or scan
// code x 256 for an extended key). ncurses reads the terminal and knows the
// keys its description names; what it leaves over is decoded here.
#pragma once
#include <cstdint>
#include <vector>

// A curses function key code (KEY_UP ...) -> its PC key, -1 for one that has
// no PC key.
int TermKeyToPc(int cursesKey);
// A typed character (Unicode) -> the PC key the console delivers for it, in
// code page 437 (20h-FEh; control keys come only as the terminal's control
// bytes, Ctrl-C as Esc); -1 for one that has none.
int TermCharToPc(uint32_t ch);

// Teaches ncurses the other common forms of the cursor, editing and
// function keys (tmux or PuTTY under TERM=xterm, the Linux console, rxvt, a
// terminal that ignores the keypad mode), wherever the terminal's
// description leaves them free.
void TermDefineAlternateKeys();

// One piece of input as ncurses reads it: a typed character, or a curses
// key code (KEY_UP, KEY_MOUSE, KEY_RESIZE ...).
struct TermInput {
  bool isKey = false;
  uint32_t code = 0;
  bool operator==(const TermInput&) const = default;
};

// Takes escape sequences that the terminal's description does not know (a
// key with modifiers, a terminal with other habits) out of what arrives at
// once, whole, so that none reaches the program as Esc followed by stray
// characters. An Esc waits for what comes with it: a sequence, or anything
// else, which makes it a key of its own.
class TermEscapeFilter {
 public:
  // Appends to `out` what of `in` (and of the input held before it) goes on
  // to the program, in its order.
  void Take(TermInput in, std::vector<TermInput>& out);
  // No more input came at once: a held Esc is the Esc key; a sequence that
  // has not ended is dropped.
  void End(std::vector<TermInput>& out);

 private:
  enum class State { Plain, AfterEsc, InSequence } state_ = State::Plain;
};
