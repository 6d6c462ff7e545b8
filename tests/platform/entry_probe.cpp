// A stand-in for SETUP behind the scripted program's entry: it reports the
// drives the entry set up, reads sector 1 of every drive after a key, and
// writes it back unchanged after a 'w'.
#include <cstdio>

#include "platform/bios.h"
#include "platform/disks.h"
#include "platform/dos.h"
#include "setup/cli/cli.h"
#include "setup/screen/setup_main.h"
#include "ui/screen.h"

namespace {
void Say(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  DosWriteStdout(line);
}
}  // namespace

// The command-line modes are SETUP's; the probe stands in for the screen only.
int CliRun(const CliOptions&, const char*) { return 2; }

int SetupMain() {
  ScrInit(1);
  ScrPutCell(0, 0, 0x1E41);
  Say("count %u mode %02x\n", BiosDataHardDiskCount(), ScrStartupMode());
  for (unsigned i = 0; i < DiskCountOpen(); ++i) {
    const DiskInfo* d = DiskAt(i);
    Say("drive %02x geometry %u/%u readonly %u\n", 0x80 + i, d->heads, d->sectors, d->readOnly);
  }
  uint8_t sector[512];
  for (;;) {
    int key = KbdWaitKey();
    if (key == 'q') return 0;
    for (unsigned i = 0; i < DiskCountOpen(); ++i) {
      uint8_t drive = static_cast<uint8_t>(0x80 + i);
      bool failed = BiosDisk(BiosDiskReadSectors, 1, FirstSectorChs, drive, sector);
      Say(key == 'w' ? "write %02x: " : "read %02x: ", drive);
      if (!failed && key == 'w') failed = BiosDisk(BiosDiskWriteSectors, 1, FirstSectorChs, drive, sector);
      Say(failed ? "failed\n" : "ok\n");
    }
  }
}
