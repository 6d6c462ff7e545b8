/* The least ncursesw sends for a screen change, as a peer for SETUP's
 * terminal traffic: draws one screen, waits for a key, draws the next one
 * (only the cells that differ), waits for a key and ends. bench.py counts
 * what goes out after the first key, over every way of drawing tried, and
 * keeps the least.
 *
 *   limit FROM TO [--line-runs N [--to-the-end]] [--pair0 default|FG,BG] [--redraw]
 *
 * A screen file is "COLS ROWS" and then one cell a line: the character
 * (hexadecimal Unicode) and the terminal colour numbers of its foreground
 * and background (0-15). FROM may be "-", a blank screen. --line-runs N:
 * runs of at least N changed cells that the terminal's line-drawing set
 * can show go out in it (0: never); the run's last cell goes out in UTF-8
 * where a movement follows, since ncurses leaves the set before every
 * movement, unless --to-the-end. --pair0: colour pair 0 left at the terminal's colours (the
 * default) or made FG on BG, so that cells in those colours need no colour
 * sequence and a change that ends in them no reset. --redraw: TO is drawn
 * in full over a forgotten screen, as after a resize.
 */
#define _XOPEN_SOURCE_EXTENDED 1
#include <locale.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

struct cell { unsigned ch; int fg, bg; };
static int cols, rows;

static struct cell *load(const char *path) {
  struct cell *s = NULL;
  if (strcmp(path, "-") == 0) return NULL;
  FILE *f = fopen(path, "r");
  if (f == NULL || fscanf(f, "%d %d", &cols, &rows) != 2) { perror(path); exit(2); }
  s = calloc((size_t)cols * rows, sizeof *s);
  for (int i = 0; i < cols * rows; ++i)
    if (fscanf(f, "%x %d %d", &s[i].ch, &s[i].fg, &s[i].bg) != 3 || s[i].fg < 0 || s[i].fg > 15 ||
        s[i].bg < 0 || s[i].bg > 15) {
      fprintf(stderr, "%s: cell %d is not a character and two colours 0-15\n", path, i);
      exit(2);
    }
  fclose(f);
  return s;
}

/* The line-drawing characters (ncurses' names for them) of the glyphs. */
static const struct { unsigned uni; char acs; } line_set[] = {
  {0x2500, 'q'}, {0x2502, 'x'}, {0x250C, 'l'}, {0x2510, 'k'}, {0x2514, 'm'}, {0x2518, 'j'},
  {0x251C, 't'}, {0x2524, 'u'}, {0x252C, 'w'}, {0x2534, 'v'}, {0x253C, 'n'}, {0x2592, 'a'},
  {0x2591, 'h'}, {0x2588, '0'}, {0x2191, '-'}, {0x2193, '.'}, {0x2190, ','}, {0x2192, '+'},
  {0x25C6, '`'}, {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2264, 'y'}, {0x2265, 'z'}, {0x03C0, '{'},
  {0x2260, '|'}, {0x00A3, '}'}, {0x00B7, '~'},
};
static char have[128];

static char acs_of(unsigned uni) {
  for (size_t i = 0; i < sizeof line_set / sizeof line_set[0]; ++i)
    if (line_set[i].uni == uni) return have[(unsigned char)line_set[i].acs] ? line_set[i].acs : 0;
  return 0;
}

static short pairs[16][16];
static int npairs, p0fg = -1, p0bg = -1, eight;

static short pair_of(int fg, int bg) {
  if (eight) fg &= 7;
  if (fg == p0fg && bg == p0bg) return 0;
  if (pairs[fg][bg] == 0) {
    init_pair((short)++npairs, (short)fg, (short)bg);
    pairs[fg][bg] = (short)npairs;
  }
  return pairs[fg][bg];
}

static void put(int i, const struct cell *c, int in_set) {
  wchar_t text[2] = {(wchar_t)c->ch, 0};
  attr_t a = A_NORMAL;
  if (in_set) { text[0] = (wchar_t)acs_of(c->ch); a |= A_ALTCHARSET; }
  if (eight && c->fg >= 8) a |= A_BOLD;
  cchar_t cc;
  setcchar(&cc, text, a, pair_of(c->fg, c->bg), NULL);
  mvadd_wch(i / cols, i % cols, &cc);
}

int main(int argc, char **argv) {
  if (argc < 3) { fprintf(stderr, "usage: limit FROM TO [options]\n"); return 2; }
  int runs = 0, redraw = 0, to_the_end = 0;
  const char *pair0 = "default";
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--line-runs") == 0 && i + 1 < argc) runs = atoi(argv[++i]);
    else if (strcmp(argv[i], "--pair0") == 0 && i + 1 < argc) pair0 = argv[++i];
    else if (strcmp(argv[i], "--redraw") == 0) redraw = 1;
    else if (strcmp(argv[i], "--to-the-end") == 0) to_the_end = 1;
  }
  struct cell *to = load(argv[2]);
  struct cell *from = load(argv[1]);
  setlocale(LC_ALL, "");
  initscr();
  raw(); noecho(); nonl();
  curs_set(0);
  start_color();
  eight = COLORS < 16;
  if (strcmp(pair0, "default") == 0) use_default_colors();
  else if (sscanf(pair0, "%d,%d", &p0fg, &p0bg) == 2) {
    if (eight) p0fg &= 7;
    assume_default_colors(p0fg, p0bg);
  }
  const char *acsc = tigetstr("acsc");
  if (acsc != NULL && acsc != (char *)-1)
    for (size_t i = 0; acsc[i] && acsc[i + 1]; i += 2)
      if ((unsigned char)acsc[i] < 128) have[(unsigned char)acsc[i]] = 1;
  int n = cols * rows;
  int *set = calloc((size_t)n, sizeof *set);
  if (from != NULL)
    for (int i = 0; i < n; ++i) put(i, &from[i], 0);
  refresh();
  getch();
  if (redraw) { clearok(curscr, TRUE); from = NULL; }
  /* Runs of changed cells the set can show, in the order ncurses sends them. */
  for (int i = 0; i < n;) {
    int end = i;
    while (end < n && (end == i || end % cols != 0) && acs_of(to[end].ch) &&
           (from == NULL || memcmp(&from[end], &to[end], sizeof *to) != 0))
      ++end;
    int moved = end == n || end % cols == 0 ||
                (from != NULL && memcmp(&from[end], &to[end], sizeof *to) == 0);
    int last = end;  /* a movement follows: the last cell in UTF-8 */
    if (end > i && moved && !to_the_end) --last;
    if (runs > 0 && last - i >= runs)
      for (int k = i; k < last; ++k) set[k] = 1;
    i = end > i ? end : i + 1;
  }
  for (int i = 0; i < n; ++i)
    if (from == NULL || memcmp(&from[i], &to[i], sizeof *to) != 0) put(i, &to[i], set[i]);
  refresh();
  getch();
  endwin();
  return 0;
}
