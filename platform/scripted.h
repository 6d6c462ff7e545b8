// The scripted front end for tests: keys and clicks come from a script,
// waits take no real time, and the screen can be captured at any point.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"

struct ScreenSnapshot {
  std::string label;
  uint16_t cols = 0, rows = 0;
  std::vector<uint16_t> cells;  // what the display shows: character | attribute << 8
  uint8_t cursorCol = 0, cursorRow = 0;

  uint8_t Char(int col, int row) const { return static_cast<uint8_t>(cells[row * cols + col]); }
  uint8_t Attr(int col, int row) const { return static_cast<uint8_t>(cells[row * cols + col] >> 8); }
  uint16_t Cell(int col, int row) const { return cells[row * cols + col]; }
  // One row as UTF-8 glyphs (code page 437), or a part of it.
  std::string Row(int row, int col = 0, int count = -1) const;
  // The whole screen, rows joined by '\n'.
  std::string Text() const;
};

// Thrown when the program waits for input that the script does not have;
// the scripted program turns it into exit status 99.
struct ScriptExhausted {};
// Thrown by Exit in-process, so a test can see the exit status.
struct ScriptedExit {
  int status;
};

class ScriptedFrontEnd : public FrontEnd {
 public:
  // Script steps, consumed in order whenever the program looks for input.
  void PushKey(int pcKey);              // 0x4800, 13, 'a' ...: as KbdReadKey returns them
  void PushText(std::string_view text); // one ordinary key per byte (code page 437)
  void PushClick(uint16_t column, uint16_t row);
  void PushSnapshot(std::string label); // captured when the program next waits
  void PushCall(std::function<void()> call);
  // Reads a script file: one step per line, '#' comments.
  //   key Enter|Esc|Tab|Backspace|Up|Down|Left|Right|Home|End|Ins|Del|PgUp|PgDn|F1..F10|0xNNNN|'c'
  //   text <characters to the end of the line>
  //   click <column> <row>
  //   snap <label>
  // Returns false with a message for a line it does not understand.
  bool LoadScript(const std::string& path, std::string* error);

  bool Done() const { return steps_.empty(); }
  ScreenSnapshot Capture(std::string label = "") const;

  std::vector<ScreenSnapshot> snapshots;
  std::string stdoutText;
  unsigned delayedMilliseconds = 0;
  unsigned waits = 0;          // times the program waited for input
  bool mouse = true;           // a mouse driver answers
  bool exitThrows = true;      // Exit throws ScriptedExit instead of ending the process
  std::function<void()> onRelease;

  bool KeyAvailable() override;
  uint8_t ReadKey() override;
  void WaitEvent() override;
  void Delay(unsigned milliseconds) override;
  bool HasMouse() override { return mouse; }
  void Release() override;
  void WriteStdout(const char* text) override;
  [[noreturn]] void Exit(int status) override;

 private:
  struct Step {
    enum Kind { Key, Click, Snapshot, Call } kind = Key;
    int key = 0;
    uint16_t col = 0, row = 0;
    std::string label;
    std::function<void()> call;
  };
  // Runs snapshot and call steps at the head; leaves a key or click there.
  void RunPassiveSteps();
  std::deque<Step> steps_;
  std::deque<uint8_t> bytes_;  // console bytes of the key being read
};

// Writes snapshots to a file in a plain text form that ReadSnapshots reads.
bool WriteSnapshots(const std::string& path, const std::vector<ScreenSnapshot>& snapshots);
bool ReadSnapshots(const std::string& path, std::vector<ScreenSnapshot>* snapshots);
