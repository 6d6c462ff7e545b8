// Terminal input to PC keys, as tables: curses key codes, typed characters,
// and what arrives at once after an Esc.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>

#include <vector>

#include "platform/cp437.h"

namespace {

TEST(TerminalKeys, CursesKeysToPcKeys) {
  const struct {
    int curses, pc;
  } cases[] = {
      {KEY_UP, 0x4800},    {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},   {KEY_RIGHT, 0x4D00},
      {KEY_HOME, 0x4700},  {KEY_FIND, 0x4700},  {KEY_A1, 0x4700},     {KEY_END, 0x4F00},
      {KEY_SELECT, 0x4F00}, {KEY_C1, 0x4F00},   {KEY_IC, 0x5200},     {KEY_DC, 0x5300},
      {KEY_PPAGE, 0x4900}, {KEY_A3, 0x4900},    {KEY_NPAGE, 0x5100},  {KEY_C3, 0x5100},
      {KEY_F(1), 0x3B00},  {KEY_F(10), 0x4400}, {KEY_F(11), 0x8500},  {KEY_F(12), 0x8600},
      {KEY_BTAB, 0x0F00},  {KEY_ENTER, 13},     {KEY_BACKSPACE, 8},
      // No PC key: a key the PC keyboard lacks, and ncurses' own events.
      {KEY_F(13), -1},     {KEY_B2, -1},        {KEY_MOUSE, -1},      {KEY_RESIZE, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(TermKeyToPc(c.curses), c.pc) << c.curses;
}

TEST(TerminalKeys, TypedCharactersToPcKeys) {
  EXPECT_EQ(TermCharToPc('\r'), 13);
  EXPECT_EQ(TermCharToPc('\n'), 13);
  EXPECT_EQ(TermCharToPc(127), 8);
  EXPECT_EQ(TermCharToPc(0), -1);
  EXPECT_EQ(TermCharToPc(U'ü'), 0x81);
  EXPECT_EQ(TermCharToPc(U'█'), 0xDB);
  EXPECT_EQ(TermCharToPc(U'€'), -1);
  // Ctrl-C (raw mode: byte 3) is the terminal user's cancel: Esc.
  EXPECT_EQ(TermCharToPc(3), 27);
  // A typed glyph is a character, never a control key: the glyphs that the
  // screen shows for 01h-1Fh (♪ is 0Dh, Enter) and the blank FFh type
  // nothing; every other code types itself.
  for (int code = 1; code <= 0xFF; ++code) {
    const char32_t glyph = Cp437ToUnicode[code];
    const int want = code >= 0x20 && code <= 0xFE ? code : -1;
    EXPECT_EQ(TermCharToPc(static_cast<uint32_t>(glyph)), want) << std::hex << code;
  }
}

// What one burst of input gives the program, as PC keys (ncurses' events
// as they are).
std::vector<int> Keys(const std::vector<TermInput>& burst) {
  TermEscapeFilter filter;
  std::vector<TermInput> passed;
  for (TermInput in : burst) filter.Take(in, passed);
  filter.End(passed);
  std::vector<int> keys;
  for (TermInput in : passed) {
    if (in.isKey && (in.code == KEY_MOUSE || in.code == KEY_RESIZE)) {
      keys.push_back(in.code == KEY_MOUSE ? -2 : -3);
      continue;
    }
    const int pc = in.isKey ? TermKeyToPc(static_cast<int>(in.code)) : TermCharToPc(in.code);
    if (pc >= 0) keys.push_back(pc);
  }
  return keys;
}

std::vector<TermInput> Typed(const char* text) {
  std::vector<TermInput> burst;
  for (const char* p = text; *p != '\0'; ++p) burst.push_back({false, static_cast<uint8_t>(*p)});
  return burst;
}

TEST(TerminalKeys, UnknownEscapeSequencesAreDroppedWhole) {
  constexpr int Mouse = -2, Resize = -3;
  const TermInput up{true, static_cast<uint32_t>(KEY_UP)};
  const TermInput mouse{true, static_cast<uint32_t>(KEY_MOUSE)};
  const TermInput resize{true, static_cast<uint32_t>(KEY_RESIZE)};
  auto with = [](const char* text, TermInput last) {
    std::vector<TermInput> burst = Typed(text);
    burst.push_back(last);
    return burst;
  };
  const struct {
    const char* what;
    std::vector<TermInput> burst;
    std::vector<int> keys;
  } cases[] = {
      {"Esc alone", Typed("\033"), {27}},
      {"two Esc", Typed("\033\033"), {27, 27}},
      {"Esc and a letter (Alt)", Typed("\033x"), {27, 'x'}},
      {"Ctrl-Right, then b", Typed("\033[1;5Cb"), {'b'}},
      {"SS3 with a modifier, then c", Typed("\033O5Rc"), {'c'}},
      {"a sequence cut off", Typed("\033[1;5"), {}},
      {"Esc [ alone", Typed("\033["), {}},
      {"a sequence, then Esc", Typed("\033[2J\033"), {27}},
      {"a byte that is no part of a sequence ends it", Typed("\033[2\177"), {8}},
      {"a key ends a sequence and counts", with("\033[2", up), {0x4800}},
      {"Esc before a known key", with("\033", up), {27, 0x4800}},
      {"Esc before a click", with("\033", mouse), {27, Mouse}},
      {"a resize inside a sequence", with("\033[1", resize), {Resize}},
      {"plain text", Typed("ab\r"), {'a', 'b', 13}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(c.burst), c.keys) << c.what;
}

}  // namespace
