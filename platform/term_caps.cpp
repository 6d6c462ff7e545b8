#include "platform/term_caps.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Without the padding ($<5>) of terminals that needed delays: nothing
// here is timed, and today's terminals need none.
std::string WithoutPadding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* q = p + 2;
      while (*q != '\0' && *q != '>' && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' ||
                                          *q == '*' || *q == '/'))
        ++q;
      if (*q == '>') {
        p = q;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s != nullptr && s != reinterpret_cast<char*>(-1) ? WithoutPadding(s) : "";
}

// ncurses shows the line-drawing characters as Unicode where a UTF-8
// locale breaks the terminal's set (its own rule: NCURSES_NO_UTF8_ACS, the
// U8 capability, the Linux console); the set is of no use there.
bool LocaleBreaksLineDrawing() {
  if (const char* env = std::getenv("NCURSES_NO_UTF8_ACS")) return std::atoi(env) != 0;
  int u8 = tigetnum(const_cast<char*>("U8"));
  if (u8 >= 0) return u8 != 0;
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strstr(term, "linux") != nullptr;
}

}  // namespace

std::string TermParam(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s != nullptr ? WithoutPadding(s) : "";
}

TermCaps LoadTermCaps() {
  TermCaps c;
  c.cup = Cap("cup");
  c.hpa = Cap("hpa");
  c.vpa = Cap("vpa");
  c.cuf = Cap("cuf");
  c.cub = Cap("cub");
  c.cud = Cap("cud");
  c.cuu = Cap("cuu");
  c.cuf1 = Cap("cuf1");
  c.cub1 = Cap("cub1");
  c.cr = Cap("cr");
  c.rep = Cap("rep");
  c.setaf = Cap("setaf");
  c.setab = Cap("setab");
  c.bold = Cap("bold");
  c.rev = Cap("rev");
  c.sgr0 = Cap("sgr0");
  c.smacs = Cap("smacs");
  c.rmacs = Cap("rmacs");
  c.civis = Cap("civis");
  c.cnorm = Cap("cnorm");
  c.clear = Cap("clear");
  c.csr = Cap("csr");
  c.ind = Cap("ind");
  c.ri = Cap("ri");
  c.indn = Cap("indn");
  c.rin = Cap("rin");
  c.il = Cap("il");
  c.dl = Cap("dl");
  c.il1 = Cap("il1");
  c.dl1 = Cap("dl1");
  c.eraseInColour = tigetflag(const_cast<char*>("bce")) > 0;
  int colours = tigetnum(const_cast<char*>("colors"));
  if (!c.setaf.empty() && !c.setab.empty())
    c.colours = colours >= 16 ? TermCaps::Colours16 : colours >= 8 ? TermCaps::Colours8 : TermCaps::Mono;
  c.autoMargins = tigetflag(const_cast<char*>("am")) > 0;
  c.eatsNewline = tigetflag(const_cast<char*>("xenl")) > 0;
  std::string acsc = Cap("acsc");
  if (!c.smacs.empty() && !c.rmacs.empty() && !LocaleBreaksLineDrawing()) {
    // Only printable ASCII stands for itself in a UTF-8 stream: code page
    // bytes (ansi's 0C4h) or control characters are no glyphs there.
    for (size_t i = 0; i + 1 < acsc.size(); i += 2)
      if (static_cast<unsigned char>(acsc[i]) < 128 && acsc[i + 1] >= 0x20 && acsc[i + 1] < 0x7F)
        c.acs[static_cast<unsigned char>(acsc[i])] = acsc[i + 1];
    std::string enacs = Cap("enacs");
    c.blankInLineSet = c.smacs == "\x1b(0" || (c.smacs == "\x0e" && enacs.find("\x1b)0") != std::string::npos);
  }
  return c;
}
