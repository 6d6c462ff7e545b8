/*
 * Translates between the PC's character codes, Unicode and UTF-8. One 256-entry table holds the
 * glyph of each code; the reverse lookup and the line-drawing lookup are both derived from it, so
 * a changed entry shows in every direction. Text bound for a terminal goes code to glyph to UTF-8
 * through the encoder at the end. The decoder is its strict counterpart and does not touch the
 * table. Nothing here keeps state between calls except the reverse map, built on first use.
 */
#include "platform/cp437.h"

#include <unordered_map>

// Indexed by the code itself, eight to a row, so row r starts at code 8 * r. The blank is the one
// glyph that stands twice, at 00h and 20h.
const char32_t Cp437ToUnicode[256] = {
    U' ', U'\x263A', U'\x263B', U'\x2665', U'\x2666', U'\x2663', U'\x2660', U'\x2022',
    U'\x25D8', U'\x25CB', U'\x25D9', U'\x2642', U'\x2640', U'\x266A', U'\x266B', U'\x263C',
    U'\x25BA', U'\x25C4', U'\x2195', U'\x203C', U'\x00B6', U'\x00A7', U'\x25AC', U'\x21A8',
    U'\x2191', U'\x2193', U'\x2192', U'\x2190', U'\x221F', U'\x2194', U'\x25B2', U'\x25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'',
    U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7',
    U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G',
    U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W',
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g',
    U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w',
    U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\x2302',
    U'\x00C7', U'\x00FC', U'\x00E9', U'\x00E2', U'\x00E4', U'\x00E0', U'\x00E5', U'\x00E7',
    U'\x00EA', U'\x00EB', U'\x00E8', U'\x00EF', U'\x00EE', U'\x00EC', U'\x00C4', U'\x00C5',
    U'\x00C9', U'\x00E6', U'\x00C6', U'\x00F4', U'\x00F6', U'\x00F2', U'\x00FB', U'\x00F9',
    U'\x00FF', U'\x00D6', U'\x00DC', U'\x00A2', U'\x00A3', U'\x00A5', U'\x20A7', U'\x0192',
    U'\x00E1', U'\x00ED', U'\x00F3', U'\x00FA', U'\x00F1', U'\x00D1', U'\x00AA', U'\x00BA',
    U'\x00BF', U'\x2310', U'\x00AC', U'\x00BD', U'\x00BC', U'\x00A1', U'\x00AB', U'\x00BB',
    U'\x2591', U'\x2592', U'\x2593', U'\x2502', U'\x2524', U'\x2561', U'\x2562', U'\x2556',
    U'\x2555', U'\x2563', U'\x2551', U'\x2557', U'\x255D', U'\x255C', U'\x255B', U'\x2510',
    U'\x2514', U'\x2534', U'\x252C', U'\x251C', U'\x2500', U'\x253C', U'\x255E', U'\x255F',
    U'\x255A', U'\x2554', U'\x2569', U'\x2566', U'\x2560', U'\x2550', U'\x256C', U'\x2567',
    U'\x2568', U'\x2564', U'\x2565', U'\x2559', U'\x2558', U'\x2552', U'\x2553', U'\x256B',
    U'\x256A', U'\x2518', U'\x250C', U'\x2588', U'\x2584', U'\x258C', U'\x2590', U'\x2580',
    U'\x03B1', U'\x00DF', U'\x0393', U'\x03C0', U'\x03A3', U'\x03C3', U'\x00B5', U'\x03C4',
    U'\x03A6', U'\x0398', U'\x03A9', U'\x03B4', U'\x221E', U'\x03C6', U'\x03B5', U'\x2229',
    U'\x2261', U'\x00B1', U'\x2265', U'\x2264', U'\x2320', U'\x2321', U'\x00F7', U'\x2248',
    U'\x00B0', U'\x2219', U'\x00B7', U'\x221A', U'\x207F', U'\x00B2', U'\x25A0', U'\x00A0',
};

// Control characters such as U+000A give -1: the table has glyphs at 01h-1Fh, not the controls
// themselves.
int UnicodeToCp437(char32_t ch) {
  static const std::unordered_map<char32_t, int> reverse = [] {
    std::unordered_map<char32_t, int> m;
    // Stops at 1 to leave out 00h, whose blank belongs to 20h. Counting down lets the lowest code
    // win should a glyph ever stand twice.
    for (int code = 255; code >= 1; --code) m[Cp437ToUnicode[code]] = code;
    return m;
  }();
  // Typed blanks and the non-breaking space are the blank, not the glyph of 00h.
  if (ch == U' ') return 0x20;
  if (ch == U'\x00A0') return 0xFF;
  auto it = reverse.find(ch);
  return it == reverse.end() ? -1 : it->second;
}

std::string Cp437Utf8(uint8_t code) { return Utf8Encode(Cp437ToUnicode[code]); }

std::string Cp437TextUtf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    // Where char is signed, C4h would be negative and pass the test for ASCII; the cast prevents
    // that.
    const auto code = static_cast<uint8_t>(c);
    if (code < 0x80)
      utf8 += c;
    else
      utf8 += Cp437Utf8(code);
  }
  return utf8;
}

// Compares glyphs, not codes: C4h is U+2500 in the table and so gives 'q', while D5h, a corner of
// mixed single and double lines, matches nothing and gives 0.
char Cp437Acs(uint8_t code) {
  // Each line-drawing character with the glyph it stands for.
  static const struct {
    char acs;
    char32_t glyph;
  } set[] = {
      {'q', U'\x2500'}, {'x', U'\x2502'}, {'l', U'\x250C'}, {'k', U'\x2510'},
      {'m', U'\x2514'}, {'j', U'\x2518'}, {'t', U'\x251C'}, {'u', U'\x2524'},
      {'w', U'\x252C'}, {'v', U'\x2534'}, {'n', U'\x253C'},  // single lines
      {'R', U'\x2550'}, {'Y', U'\x2551'}, {'C', U'\x2554'}, {'B', U'\x2557'},
      {'D', U'\x255A'}, {'A', U'\x255D'}, {'F', U'\x2560'}, {'G', U'\x2563'},
      {'I', U'\x2566'}, {'H', U'\x2569'}, {'E', U'\x256C'},  // double lines
      {'a', U'\x2592'},                                       // the middle shade
      {'+', U'\x2192'}, {',', U'\x2190'}, {'-', U'\x2191'}, {'.', U'\x2193'},  // arrows
  };
  for (const auto& s : set)
    if (s.glyph == Cp437ToUnicode[code]) return s.acs;
  return 0;
}

// Writes *ch only on success. The end of the text also gives 0, so a caller must compare i with
// the size to tell it from bad bytes.
size_t Utf8Decode(std::string_view text, size_t i, char32_t* ch) {
  if (i >= text.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n;
  // `least` is the smallest value that needs this many bytes; anything below it is an overlong
  // form.
  char32_t value, least;
  if (c < 0x80) {
    *ch = c;
    return 1;
  }
  // The lead byte gives the length and the top bits. C0h, C1h and F5h-F7h still get through here
  // and fail the range check below.
  if ((c & 0xE0) == 0xC0) {
    n = 2, value = c & 0x1Fu, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, value = c & 0x0Fu, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, value = c & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // Subtracting cannot wrap, as i is below the size here.
  if (n > text.size() - i) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3h A9h starts as 3 and becomes E9h, while C0h AFh
    // yields 2Fh, below 80h, and is refused.
    value = value << 6 | (cc & 0x3Fu);
  }
  // Each character has one form: a longer one would let '/' or a quote
  // pass a check of the bytes and turn up after decoding.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *ch = value;
  return n;
}

// The limits match `least` in the decoder, so a valid character gets its shortest form and decodes
// back to itself. U+2500 takes the three-byte branch: E2h 94h 80h.
std::string Utf8Encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}
