// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once
#include <cstdint>
#include <string>

// The glyph the PC shows for each character code, the control range
// 01h-1Fh and 7Fh included (00h shows as a blank).
extern const char32_t Cp437ToUnicode[256];
// The code of a Unicode character in code page 437, or -1 when it has none.
int UnicodeToCp437(char32_t ch);
// UTF-8 of one character code's glyph.
std::string Cp437Utf8(uint8_t code);
// The character of the terminal line-drawing set (the alternate character
// set of terminfo's acsc: the box lines and the shade of VT100 graphics,
// with the arrows and the double lines of PC consoles) that shows a code's
// glyph, or 0 when that set has no such glyph.
char Cp437Acs(uint8_t code);
