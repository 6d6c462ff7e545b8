// Which rows of the terminal to move before the changed cells are drawn:
// the rows of a list that scrolled are on the terminal already, a few rows
// further up or down.
#include <algorithm>

#include "platform/term_output.h"

// Cells of the screen's row `r` that differ from what the terminal shows
// in its row `from`.
int TermOutput::RowDiffer(const uint16_t* cells, int r, int from) const {
  int n = 0;
  const uint32_t* shown = shown_.data() + static_cast<size_t>(from) * cols_;
  const uint16_t* row = cells + static_cast<size_t>(r) * cols_;
  for (int c = 0; c < cols_; ++c)
    if (shown[c] != row[c] && Drawable(c, r)) ++n;
  return n;
}

// Whether the terminal can move a band of rows up (or down) and leave the
// others where they are: in a scroll region, or by deleting and inserting
// lines.
bool TermOutput::CanShift(bool up) const {
  if (caps_.cup.empty() || rows_ < 2) return false;
  const bool byLines = (!caps_.dl.empty() || !caps_.dl1.empty()) && (!caps_.il.empty() || !caps_.il1.empty());
  if (byLines) return true;
  if (caps_.csr.empty()) return false;
  return up ? !caps_.ind.empty() || !caps_.indn.empty() : !caps_.ri.empty() || !caps_.rin.empty();
}

// For each distance rows can move (up or down), the band of rows whose
// moving would leave the fewest cells to draw, where that is fewer than
// drawing the band as it stands: the rows that come into the band are
// counted as drawn whole.
std::vector<TermOutput::RowShift> TermOutput::RowShifts(const uint16_t* cells) const {
  std::vector<RowShift> found;
  const bool canUp = CanShift(true), canDown = CanShift(false);
  if (!canUp && !canDown) return found;
  // now[r]: cells of row r to draw as things stand; prefix sums of it.
  std::vector<int> now(rows_ + 1, 0);
  for (int r = 0; r < rows_; ++r) now[r + 1] = now[r] + RowDiffer(cells, r, r);
  if (now[rows_] == 0) return found;
  const int most = std::min(rows_ - 1, 8);
  for (int by = -most; by <= most; ++by) {
    if (by == 0 || (by > 0 && !canUp) || (by < 0 && !canDown)) continue;
    const int n = by > 0 ? by : -by;
    // after[r]: cells of row r still to draw once the row `by` below (or
    // above) has moved into it; prefix sums, 0 where no row comes in.
    std::vector<int> after(rows_ + 1, 0);
    for (int r = 0; r < rows_; ++r) {
      int from = r + by;
      after[r + 1] = after[r] + (from >= 0 && from < rows_ ? RowDiffer(cells, r, from) : 0);
    }
    RowShift best{0, 0, 0};
    int bestGain = 0;
    for (int top = 0; top < rows_; ++top)
      for (int bottom = top + n; bottom < rows_; ++bottom) {
        // Up: rows top..bottom-n take the rows below them, the last n come
        // in new; down: rows top+n..bottom take those above, the first n new.
        int kept = by > 0 ? after[bottom - n + 1] - after[top] : after[bottom + 1] - after[top + n];
        int gain = now[bottom + 1] - now[top] - kept - n * cols_;
        if (gain > bestGain) {
          bestGain = gain;
          best = {top, bottom, by};
        }
      }
    if (bestGain > 0) found.push_back(best);
  }
  return found;
}

// Rows that moved by different distances (a list whose rows went up while
// others came back lower down): each of the screen's rows either takes a
// row the terminal shows, or is drawn whole. The rows it takes keep their
// order, as every move of the terminal keeps it; the cheapest such match
// counts the cells left to draw and, for each band that moves, about what
// moving it sends. The bands go out in an order that moves none of them
// over another still to move: those going up from the top, then those going
// down from the foot.
std::vector<TermOutput::RowShift> TermOutput::MatchedBands(const uint16_t* cells) const {
  std::vector<RowShift> bands;
  const bool canUp = CanShift(true), canDown = CanShift(false);
  if (!canUp && !canDown) return bands;
  const int n = rows_;
  std::vector<int> differ(static_cast<size_t>(n) * n);
  bool changed = false;
  for (int r = 0; r < n; ++r) changed = changed || RowDiffer(cells, r, r) > 0;
  if (!changed) return bands;
  for (int r = 0; r < n; ++r)
    for (int from = 0; from < n; ++from) differ[static_cast<size_t>(r) * n + from] = RowDiffer(cells, r, from);
  const int move = caps_.csr.empty()
                       ? static_cast<int>(2 * TermParam(caps_.cup, n / 2, 0).size() + caps_.dl1.size() + caps_.il1.size())
                       : static_cast<int>(2 * TermParam(caps_.csr, n / 2, n - 1).size() + TermParam(caps_.cup, n / 2, 0).size() + 1);
  // cost[r][k][m]: the least for rows 0..r, where k - 1 is the last row of
  // the terminal taken (0: none yet) and m says row r took it.
  constexpr int Worst = 1 << 29;
  const size_t states = static_cast<size_t>(n + 1) * 2;
  std::vector<int> cost(static_cast<size_t>(n) * states, Worst);
  std::vector<int> came(cost.size(), -1);
  auto at = [&](int r, int k, int m) { return static_cast<size_t>(r) * states + static_cast<size_t>(k) * 2 + m; };
  for (int r = 0; r < n; ++r)
    for (int k = 0; k <= n; ++k)
      for (int m = 0; m < 2; ++m) {
        int before = r == 0 ? (k == 0 && m == 0 ? 0 : Worst) : cost[at(r - 1, k, m)];
        if (before >= Worst) continue;
        auto take = [&](int k2, int m2, int c) {
          size_t s = at(r, k2, m2);
          if (before + c < cost[s]) {
            cost[s] = before + c;
            came[s] = r == 0 ? -1 : static_cast<int>(k * 2 + m);
          }
        };
        take(k, 0, cols_);  // row r drawn whole
        for (int from = k; from < n; ++from) {
          const int by = from - r;
          if ((by > 0 && !canUp) || (by < 0 && !canDown)) continue;
          // A band goes on where the row above took the row above this one.
          const bool goesOn = m == 1 && from == k;
          take(from + 1, 1, differ[static_cast<size_t>(r) * n + from] + (by != 0 && !goesOn ? move : 0));
        }
      }
  // Back from the cheapest end, the row each row took.
  std::vector<int> took(n, -1);
  size_t best = at(n - 1, 0, 0);
  for (int k = 0; k <= n; ++k)
    for (int m = 0; m < 2; ++m)
      if (cost[at(n - 1, k, m)] < cost[best]) best = at(n - 1, k, m);
  for (int r = n - 1; r >= 0; --r) {
    int state = static_cast<int>(best % states);
    if (state % 2 == 1) took[r] = state / 2 - 1;
    if (r > 0) best = at(r - 1, came[best] / 2, came[best] % 2);
  }
  // Runs of rows that moved by the same distance, as moves of the terminal.
  std::vector<RowShift> up, down;
  for (int r = 0; r < n;) {
    if (took[r] < 0 || took[r] == r) {
      ++r;
      continue;
    }
    int by = took[r] - r, end = r;
    while (end + 1 < n && took[end + 1] == took[end] + 1) ++end;
    if (by > 0) up.push_back({r, end + by, by});
    else down.push_back({r + by, end, by});
    r = end + 1;
  }
  bands = up;
  bands.insert(bands.end(), down.rbegin(), down.rend());
  return bands;
}
