// A stand-in for SETUP that shows what the terminal front end does: glyphs
// and colours drawn through ScrPutCell, the PC key code of every key and
// the cell of every click. Linked with the real program entry.
//   q ends it normally ("probe done" on standard output), d waits 300 ms,
//   c shows every colour combination.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/bios.h"
#include "platform/dos.h"
#include "setup/cli/cli.h"
#include "setup/screen/setup_main.h"
#include "ui/screen.h"

namespace {

void Put(uint16_t col, uint16_t row, const char* text, uint16_t attr = 0x0700) {
  for (; *text != '\0'; ++text, ++col)
    ScrPutCell(col, row, static_cast<uint16_t>(attr | static_cast<uint8_t>(*text)));
}

void PutCodes(uint16_t col, uint16_t row, const uint8_t* codes, size_t n, uint16_t attr) {
  for (size_t i = 0; i < n; ++i)
    ScrPutCell(static_cast<uint16_t>(col + i), row, static_cast<uint16_t>(attr | codes[i]));
}

}  // namespace

// The command-line modes are SETUP's; the probe stands in for the screen only.
int CliRun(const CliOptions&, const char*) { return 2; }

int SetupMain() {
  ScrInit(1);
  MouseInit(79, 24);
  MouseHide();
  char line[80];
  std::snprintf(line, sizeof line, "probe pid %d disks %u", static_cast<int>(::getpid()),
                BiosDataHardDiskCount());
  Put(0, 0, line);
  const uint8_t single[] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
  const uint8_t dbl[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
  PutCodes(0, 1, single, sizeof single, 0x1F00);  // white on blue
  PutCodes(0, 2, dbl, sizeof dbl, 0x4E00);        // yellow on red
  const uint8_t marks[] = {0xB1, 0x10, 0x12, 0x1E, 0x1F, 0xF0};
  const uint16_t attrs[] = {0x6800, 0x0A00, 0x0C00, 0x0900, 0x7100, 0xF200};
  for (size_t i = 0; i < sizeof marks; ++i)
    ScrPutCell(static_cast<uint16_t>(i), 3, static_cast<uint16_t>(attrs[i] | marks[i]));
  // Runs long enough for the terminal's line-drawing set.
  for (uint16_t c = 0; c < 10; ++c) {
    ScrPutCell(c, 4, 0x1FC4);
    ScrPutCell(static_cast<uint16_t>(c + 10), 4, 0x68B1);
  }
  Put(0, 5, "ready");
  MouseShow();
  unsigned events = 0;
  for (;;) {
    int key = KbdPollKey();
    ++events;
    MouseHide();
    if (key == KeyClick) {
      std::snprintf(line, sizeof line, "#%u click %u %u      ", events, MouseClick.Column,
                    MouseClick.Row);
      MouseClick.Pending = 0;
    } else {
      std::snprintf(line, sizeof line, "#%u key %04X         ", events, static_cast<unsigned>(key));
    }
    Put(0, 6, line);
    MouseShow();
    if (key == 'q') break;
    if (key == 'd') DosDelay(300);
    if (key == 'c') {  // every colour combination: rows 8-15 by background, columns by foreground
      for (uint16_t bg = 0; bg < 8; ++bg)
        for (uint16_t fg = 0; fg < 16; ++fg)
          ScrPutCell(fg, static_cast<uint16_t>(8 + bg), static_cast<uint16_t>((bg << 12) | (fg << 8) | 'X'));
      Put(0, 16, "all colours");
    }
  }
  MouseReset();
  ScrClear();
  ScrRestoreMode();
  DosWriteStdout("probe done\n");
  return 0;
}
