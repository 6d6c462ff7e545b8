// Code page 437: the glyphs of 80h-FFh against the C library's own table of
// the code page, and every glyph naming exactly one code for typed input.
// The program's one UTF-8 codec: what it takes and what it refuses.
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

TEST(Cp437, UpperHalfAgreesWithTheCLibraryAndEveryGlyphTypesBackItsCode) {
  iconv_t cd = ::iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no CP437 converter";
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;  // the C library keeps DEL a control character
    char in = static_cast<char>(code), out[8] = {};
    char *inp = &in, *outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(::iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << code;
    EXPECT_EQ(Cp437Utf8(static_cast<uint8_t>(code)), std::string(out, outp)) << std::hex << code;
  }
  ::iconv_close(cd);
  // 01h-1Fh and 7Fh are glyphs too (10h the right-pointing triangle ...).
  EXPECT_EQ(Cp437Utf8(0x10), "►");
  EXPECT_EQ(Cp437Utf8(0x7F), "⌂");
  for (int code = 1; code <= 0xFF; ++code)
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[code]), code) << std::hex << code;
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
}

// A text of the PC's characters keeps its ASCII, controls included (a
// newline stays a line's end), and shows its upper half as glyphs.
TEST(Cp437, TextKeepsAsciiAndSpellsTheUpperHalfAsGlyphs) {
  const struct {
    std::string pc, utf8;
  } cases[] = {
      {"", ""},
      {"A:\\NOTES.TXT", "A:\\NOTES.TXT"},
      {"CAF\x90.SEC\n", "CAFÉ.SEC\n"},
      {"\x10\t\x7F", "\x10\t\x7F"},
      {"/home/jos\x82\xDB", "/home/josé█"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437TextUtf8(c.pc), c.utf8) << c.pc;
}

struct Utf8Case {
  const char* what;
  std::string bytes;
  size_t length;  // 0: refused
  char32_t ch;
};

TEST(Utf8, DecodesEachCharacterInItsOneFormAndRefusesEveryOther) {
  const Utf8Case cases[] = {
      {"ASCII", "/", 1, U'/'},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"two bytes, the least", "\xC2\x80", 2, 0x80},
      {"two bytes, e acute", "\xC3\xA9", 2, U'\u00E9'},
      {"three bytes, the least", "\xE0\xA0\x80", 3, 0x800},
      {"three bytes, a shade", "\xE2\x96\x91", 3, U'\u2591'},
      {"three bytes, just below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"three bytes, the most", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"four bytes, the least", "\xF0\x90\x80\x80", 4, 0x10000},
      {"four bytes, the most", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"overlong '/' in two bytes", "\xC0\xAF", 0, 0},
      {"overlong in two bytes, C1h", "\xC1\xBF", 0, 0},
      {"overlong '/' in three bytes", "\xE0\x80\xAF", 0, 0},
      {"overlong in three bytes, the most", "\xE0\x9F\xBF", 0, 0},
      {"overlong '/' in four bytes", "\xF0\x80\x80\xAF", 0, 0},
      {"overlong in four bytes, the most", "\xF0\x8F\xBF\xBF", 0, 0},
      {"a surrogate, the first", "\xED\xA0\x80", 0, 0},
      {"a surrogate, the last", "\xED\xBF\xBF", 0, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"F5h starts nothing", "\xF5\x80\x80\x80", 0, 0},
      {"five-byte form", "\xF8\x88\x80\x80\x80", 0, 0},
      {"FFh", "\xFF", 0, 0},
      {"a stray continuation byte", "\x80", 0, 0},
      {"Latin-1 e acute", "\xE9t\xE9", 0, 0},
      {"cut short at the end", "\xE2\x96", 0, 0},
      {"broken by ASCII", "\xE2\x41\x91", 0, 0},
      {"broken by a new start", "\xC3\xC3\xA9", 0, 0},
  };
  for (const Utf8Case& c : cases) {
    char32_t ch = 0xFFFFFFFF;
    EXPECT_EQ(Utf8Decode(c.bytes, 0, &ch), c.length) << c.what;
    if (c.length == 0) continue;
    EXPECT_EQ(ch, c.ch) << c.what;
    EXPECT_EQ(Utf8Encode(ch), c.bytes) << c.what;  // the one form back
  }
  // In the middle of a text, and nothing past its end.
  char32_t ch = 0;
  EXPECT_EQ(Utf8Decode("ab\xC3\xA9", 2, &ch), 2u);
  EXPECT_EQ(ch, U'\u00E9');
  EXPECT_EQ(Utf8Decode("ab", 2, &ch), 0u);
  EXPECT_EQ(Utf8Decode(std::string_view("\xC3\xA9", 1), 0, &ch), 0u);
}

}  // namespace
