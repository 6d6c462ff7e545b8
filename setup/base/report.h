// What an engine step has to tell the user, kept apart from the screen: the
// texts for the Messages window in the order they arose. The step never
// draws; SETUP's program shows the texts (ShowReport), and a caller without a
// screen can print them instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Report {
  std::vector<std::string> messages;

  void Say(const char* text) { messages.emplace_back(text); }
  void Say(const char* format, unsigned a, unsigned b = 0);
};

// After partition sectors of `drive` (80h ...) were written: the system
// beneath SETUP, which may hold the old table of a disk it uses, is told to
// take the new one; where it cannot, the report says so.
void ReportNewTable(uint8_t drive, Report& report);
