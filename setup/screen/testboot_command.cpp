// Info / Test boot: the disks as they are on disk booted in QEMU, once for
// each boot menu entry, and the same lines as --test-boot in a window of
// their own. The disks stay open and locked by SETUP; QEMU reads them as
// snapshots and writes nothing.
#include "setup/screen/testboot_command.h"

#include <cstdint>
#include <string>
#include <thread>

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

void Print(Window* w, const std::string& utf8) { WinPrintf(w, " %s\n", Cp437(utf8).c_str()); }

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
  WinClear(w);
  if (!report.trouble.empty()) {
    Print(w, "Test boot: " + report.trouble);
    WinPrintf(MessagesWindow, "\nTest boot: not run.");
  } else {
    for (const TestBootOutcome& o : report.entries) Print(w, o.line);
    Print(w, report.stateLine);
    WinPrintf(MessagesWindow, report.AllStarted() ? "\nTest boot: every boot started its partition."
                                                  : "\nTest boot: a boot did not start its partition.");
  }
  KbdWaitKey();
  WinToBack(w);
  WinClose(w);
}
