// What a front end (the terminal, or the script of a test) provides beneath
// the BIOS, DOS and mouse-driver stand-ins.
#pragma once
#include <cstdint>

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Console bytes as DOS delivers them: an extended key is 0 then its scan code.
  virtual bool KeyAvailable() = 0;
  virtual uint8_t ReadKey() = 0;
  // Blocks until a key byte waits or a mouse press has been delivered
  // through MachineMousePress. Shows the current screen first.
  virtual void WaitEvent() = 0;
  virtual void Delay(unsigned milliseconds) = 0;
  // Whether a mouse driver answers the reset.
  virtual bool HasMouse() = 0;
  // Gives the terminal back; called once before the process writes to
  // standard output at the end or exits.
  virtual void Release() = 0;
  // Standard output of the process.
  virtual void WriteStdout(const char* text) = 0;
  [[noreturn]] virtual void Exit(int status) = 0;
};

// The front end in use; set once by the program's entry before SETUP runs.
void MachineSetFrontEnd(FrontEnd* frontEnd);
FrontEnd* MachineFrontEnd();
