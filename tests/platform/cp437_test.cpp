// Code page 437: the glyphs of 80h-FFh against the C library's own table of
// the code page, and every glyph naming exactly one code for typed input.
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

}  // namespace
