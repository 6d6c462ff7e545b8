// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The glyph the PC shows for each character code, the control range
// 01h-1Fh and 7Fh included (00h shows as a blank).
extern const char32_t Cp437ToUnicode[256];
// The code of a Unicode character in code page 437, or -1 when it has none.
int UnicodeToCp437(char32_t ch);
// UTF-8 of one character code's glyph.
std::string Cp437Utf8(uint8_t code);
// UTF-8 of a text in the PC's characters: ASCII stays itself (a newline is
// a newline, not the glyph of 0Ah), the codes 80h-FFh become their glyphs.
std::string Cp437TextUtf8(std::string_view text);
// The character of the terminal line-drawing set (the alternate character
// set of terminfo's acsc: the box lines and the shade of VT100 graphics,
// with the arrows and the double lines of PC consoles) that shows a code's
// glyph, or 0 when that set has no such glyph.
char Cp437Acs(uint8_t code);

// ---- UTF-8, the one codec of the program ------------------------------------

// The character that starts at text[i]: its length in bytes (1 to 4), the
// character in *ch; 0 when the bytes there are no UTF-8: a byte that starts
// no sequence (80h-BFh, C0h, C1h, F5h-FFh), a sequence cut short or broken
// by a byte that does not continue it, an overlong form (C0h AFh for '/'),
// a surrogate (U+D800-DFFF) or a value beyond U+10FFFF.
size_t Utf8Decode(std::string_view text, size_t i, char32_t* ch);
// UTF-8 of a character U+0000 to U+10FFFF (not a surrogate).
std::string Utf8Encode(char32_t ch);
