/*
 * Formats texts into a report's message list and adds one there when the system did not take a
 * rewritten partition table.
 */
#include "setup/base/report.h"

#include <cstdio>

#include "platform/dos.h"

void Report::Say(const char* format, unsigned a, unsigned b) {
  char text[128];
  // Longer texts are cut to 127 characters plus the terminator.
  std::snprintf(text, sizeof text, format, a, b);
  messages.emplace_back(text);
}

void ReportNewTable(uint8_t drive, Report& report) {
  switch (DosPartitionTableChanged(drive)) {
    case DosTableBusy:
      report.Say("\nDisk %02Xh is in use: saved, but the system keeps the old table.", drive);
      break;
    case DosTableNotTaken:
      report.Say("\nDisk %02Xh: saved, but the system could not take the new table.", drive);
      break;
    default: break;
  }
}
