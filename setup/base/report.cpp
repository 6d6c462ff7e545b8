#include "setup/base/report.h"

#include <cstdio>

void Report::Say(const char* format, unsigned a, unsigned b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  messages.emplace_back(text);
}
