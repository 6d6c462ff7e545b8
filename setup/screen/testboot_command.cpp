// Info / Test boot: the disks as they are on disk booted in QEMU, once for
// each boot menu entry, and the same lines as --test-boot in a window of
// their own. The disks stay open and locked by SETUP; QEMU reads them as
// snapshots and writes nothing.
#include "setup/screen/testboot_command.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "setup/base/windows.h"
#include "setup/testboot/test_boot.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const WindowDef TestBootWindowDef = {
    .Title = " Test boot ", .BottomLine = " Any key: back", .Col = 1, .Row = 3, .Width = 76,
    .Height = 16, .TextAttr = 0x7000, .TitleAttr = 0x7000, .BarAttr = 0x7000, .HotAttr = 0x0000,
    .FrameAttr = 0x7000, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0, .Style = 0x0009,
    .Shadow = 1};
#pragma GCC diagnostic pop

// UTF-8 as code page 437 for the window; a character it lacks shows as '?'.
std::string Cp437(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t ch = 0;
    const size_t n = Utf8Decode(utf8, i, &ch);
    const int code = n == 0 ? -1 : UnicodeToCp437(ch);
    out += code > 0 ? static_cast<char>(code) : '?';
    i += n == 0 ? 1 : n;
  }
  return out;
}

// A line as rows that fit the window, broken at blanks, the later rows
// indented under the first; a word longer than a row is broken where the
// row ends.
std::vector<std::string> Rows(const std::string& utf8, uint16_t width) {
  std::vector<std::string> rows;
  std::string text = Cp437(utf8), row = " ";
  const size_t room = width - 1u;  // a row never reaches the last column, so nothing wraps
  while (!text.empty()) {
    const size_t free = room - row.size();
    size_t take = text.size();
    if (take > free) {
      take = text.rfind(' ', free);
      if (take == std::string::npos || take == 0) take = free;
    }
    rows.push_back(row + text.substr(0, take));
    text.erase(0, take);
    while (!text.empty() && text[0] == ' ') text.erase(0, 1);
    row = "   ";
  }
  return rows;
}

// The lines a window at a time, none split between two: a full menu with
// long names gives more rows than the window has, and a row that scrolled
// away could not be read.
void ShowLines(Window* w, const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines) rows.push_back(Rows(line, w->Width));
  size_t at = 0;
  do {
    size_t left = 0, end = at;
    for (size_t i = at; i < rows.size(); ++i) left += rows[i].size();
    // The last row of a page that is not the last one says so.
    const size_t room = left > w->Height ? w->Height - 1u : w->Height;
    for (size_t used = 0; end < rows.size() && used + rows[end].size() <= room; ++end)
      used += rows[end].size();
    if (end == at) ++end;  // a line longer than the window: its first rows
    WinClear(w);
    // A new line only between rows: one after the window's last row would
    // scroll its first away.
    const char* between = "";
    for (size_t i = at; i < end; ++i)
      for (const std::string& row : rows[i]) {
        WinPrintf(w, "%s%s", between, row.c_str());
        between = "\n";
      }
    if (end < rows.size()) WinPrintf(w, "\n (more: any key)");
    at = end;
    KbdWaitKey();
  } while (at < rows.size());
}

}  // namespace

void TestBootCommand() {
  Window* w = WinCreate(&TestBootWindowDef);
  if (w == nullptr) {
    MessageBox(" ERROR!\n Not enough memory!");
    return;
  }
  WinToFront(w);
  WinPrintf(w, " Booting the disks in QEMU as they are on disk, once for each\n"
               " boot menu entry; nothing is written to them. Please wait...\n");
  DosDelay(1);  // shows the window before the wait
  const unsigned cores = std::thread::hardware_concurrency();
  const TestBootReport report = TestBoot(3, cores > 1 ? (cores + 1) / 2 : 1);
  std::vector<std::string> lines;
  if (!report.trouble.empty()) {
    lines.push_back("Test boot: " + report.trouble);
    WinPrintf(MessagesWindow, "\nTest boot: not run.");
  } else {
    for (const TestBootOutcome& o : report.entries) lines.push_back(o.line);
    lines.push_back(report.stateLine);
    WinPrintf(MessagesWindow, report.AllStarted() ? "\nTest boot: every boot started its partition."
                                                  : "\nTest boot: a boot did not start its partition.");
  }
  ShowLines(w, lines);
  WinToBack(w);
  WinClose(w);
}
