/*
 * Builds notes from formatted text or a disk number and, after a table write, adds one only when
 * the system did not take the new table.
 */
#include "setup/base/report.h"

#include <cstdio>

#include "platform/dos.h"

void Report::Say(const char* format, unsigned a, unsigned b) {
  char text[128];
  // Text beyond 127 characters is cut; a format using only `a` ignores `b`.
  std::snprintf(text, sizeof text, format, a, b);
  Say(text);
}

Note DiskNote(NoteLevel level, unsigned disk, const char* join, const std::string& line) {
  char head[16];
  // Disk 1 gives 81h; even eight hex digits fill the 16 bytes exactly, terminator included.
  std::snprintf(head, sizeof head, "\nDisk %02Xh", 0x80u + disk);
  return Note{level, static_cast<int>(disk), head + std::string(join) + line, line};
}

void ReportNewTable(uint8_t drive, Report& report) {
  // Expects 80h or above: a lower drive would wrap around to a huge disk number.
  const unsigned disk = drive - 0x80u;
  switch (DosPartitionTableChanged(drive)) {
    case DosTableBusy:
      report.notes.push_back(DiskNote(NoteLevel::Warning, disk, " ",
                                      "is in use: saved, but the system keeps the old table."));
      break;
    case DosTableNotTaken:
      report.notes.push_back(DiskNote(NoteLevel::Warning, disk, ": ",
                                      "saved, but the system could not take the new table."));
      break;
    default: break;
  }
}
