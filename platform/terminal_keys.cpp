// Terminal keys to PC keys. ncurses decodes the sequences the terminal's
// description names into its key codes; these tables take it from there,
// and the escape filter deals with the sequences no description names.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/terminal_keys.h"

#include <ncursesw/curses.h>

#include "platform/cp437.h"
#include "platform/keys.h"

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

void TermDefineAlternateKeys() {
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

namespace {

bool IsChar(TermInput in, uint32_t c) { return !in.isKey && in.code == c; }
// CSI and SS3: parameter and intermediate characters, then a final one.
bool InsideSequence(TermInput in) { return !in.isKey && in.code >= 0x20 && in.code <= 0x3F; }
bool EndsSequence(TermInput in) { return !in.isKey && in.code >= 0x40 && in.code <= 0x7E; }

}  // namespace

void TermEscapeFilter::Take(TermInput in, std::vector<TermInput>& out) {
  switch (state_) {
    case State::AfterEsc:
      if (IsChar(in, '[') || IsChar(in, 'O')) {
        state_ = State::InSequence;
        return;
      }
      out.push_back({false, 27});
      state_ = State::Plain;
      break;  // what came with the Esc is input of its own
    case State::InSequence:
      if (InsideSequence(in)) return;
      state_ = State::Plain;
      if (EndsSequence(in)) return;
      break;  // anything but a final character is input again
    case State::Plain:
      break;
  }
  if (IsChar(in, 27)) {
    state_ = State::AfterEsc;
    return;
  }
  out.push_back(in);
}

void TermEscapeFilter::End(std::vector<TermInput>& out) {
  if (state_ == State::AfterEsc) out.push_back({false, 27});
  state_ = State::Plain;
}
