// The real program's front end: the stand-in PC's text screen in a terminal
// (set up and read through ncursesw), keys and mouse presses from it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/frontend.h"
#include "platform/term_output.h"

class TerminalFrontEnd : public FrontEnd {
 public:
  // Takes over the terminal (standard input and output when both are
  // terminals, else the controlling terminal /dev/tty). False with a
  // message when there is no usable terminal; nothing has been drawn then.
  bool Start(std::string* error);

  bool KeyAvailable() override;
  uint8_t ReadKey() override;
  void WaitEvent() override;
  void Delay(unsigned milliseconds) override;
  bool HasMouse() override;
  void Release() override;
  void WriteStdout(const char* text) override;
  [[noreturn]] void Exit(int status) override;
};
