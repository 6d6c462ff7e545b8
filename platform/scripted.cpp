/*
 * Replays a queue of steps in place of a user and records what the screen shows. Program input
 * calls drive everything: they run snapshots and callbacks waiting at the head of the queue, then
 * deliver the next key or click, and a wait on an empty queue throws ScriptExhausted. Keys pass
 * through a second queue of console bytes, because one key can take two reads. Snapshots are
 * copied out of the shared machine state and can be saved to a text file and read back.
 */
#include "platform/scripted.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/machine.h"

std::string ScreenSnapshot::Row(int row, int col, int count) const {
  // A negative count means up to the right edge; a larger one is cut off there by the loop.
  if (count < 0) count = cols - col;
  std::string out;
  for (int c = col; c < col + count && c < cols; ++c) out += Cp437Utf8(Char(c, row));
  return out;
}

std::string ScreenSnapshot::Text() const {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    if (r) out += '\n';
    out += Row(r);
  }
  return out;
}

void ScriptedFrontEnd::PushKey(int pcKey) {
  Step s;
  s.kind = Step::Key;
  s.key = pcKey;
  steps_.push_back(s);
}

// The cast keeps bytes from 80h up positive: E1h becomes key 225, which ReadKey returns as one
// byte.
void ScriptedFrontEnd::PushText(std::string_view text) {
  for (char c : text) PushKey(static_cast<uint8_t>(c));
}

void ScriptedFrontEnd::PushClick(uint16_t column, uint16_t row) {
  Step s;
  s.kind = Step::Click;
  s.col = column;
  s.row = row;
  steps_.push_back(s);
}

void ScriptedFrontEnd::PushSnapshot(std::string label) {
  Step s;
  s.kind = Step::Snapshot;
  s.label = std::move(label);
  steps_.push_back(s);
}

void ScriptedFrontEnd::PushCall(std::function<void()> call) {
  Step s;
  s.kind = Step::Call;
  s.call = std::move(call);
  steps_.push_back(s);
}

// Cells are read through MachineDisplayCell, so a visible mouse pointer is part of the picture, as
// on the display.
ScreenSnapshot ScriptedFrontEnd::Capture(std::string label) const {
  const VideoState& v = MachineVideo();
  ScreenSnapshot snap;
  snap.label = std::move(label);
  snap.cols = v.cols;
  snap.rows = v.rows;
  snap.cursorCol = v.cursorCol;
  snap.cursorRow = v.cursorRow;
  snap.cells.resize(static_cast<size_t>(v.cols) * v.rows);
  for (uint16_t r = 0; r < v.rows; ++r)
    for (uint16_t c = 0; c < v.cols; ++c) snap.cells[r * v.cols + c] = MachineDisplayCell(c, r);
  return snap;
}

void ScriptedFrontEnd::RunPassiveSteps() {
  while (!steps_.empty()) {
    Step& s = steps_.front();
    if (s.kind == Step::Snapshot) {
      snapshots.push_back(Capture(s.label));
    } else if (s.kind == Step::Call) {
      // The step leaves the queue before its function runs, so the function can push steps or ask
      // for input without running itself again.
      auto call = std::move(s.call);
      steps_.pop_front();
      call();
      continue;
    } else {
      return;
    }
    steps_.pop_front();
  }
}

bool ScriptedFrontEnd::KeyAvailable() {
  // The second byte of an extended key is still due; later steps must not run between its two
  // halves.
  if (!bytes_.empty()) return true;
  RunPassiveSteps();
  // A click at the head gives false: it is delivered by WaitEvent, not by polling for keys.
  return !steps_.empty() && steps_.front().kind == Step::Key;
}

// Returns one console byte as DOS does: an extended key comes as 0 and then its high byte, so
// 0x4800 is read as 0 and 48h in two calls, while 13 takes one.
uint8_t ScriptedFrontEnd::ReadKey() {
  if (bytes_.empty()) {
    // DOS blocks here until a key comes; a script without one has ended.
    while (!KeyAvailable()) WaitEvent();
    int key = steps_.front().key;
    steps_.pop_front();
    if (key > 0xFF) {
      bytes_.push_back(0);
      bytes_.push_back(static_cast<uint8_t>(key >> 8));
    } else {
      bytes_.push_back(static_cast<uint8_t>(key));
    }
  }
  uint8_t b = bytes_.front();
  bytes_.pop_front();
  return b;
}

// Delivers at most one click per call and leaves a key in the queue for ReadKey. With no step left
// it throws, which ends a program that would otherwise wait forever.
void ScriptedFrontEnd::WaitEvent() {
  ++waits;
  RunPassiveSteps();
  if (!bytes_.empty()) return;
  if (steps_.empty()) throw ScriptExhausted{};
  Step& s = steps_.front();
  if (s.kind == Step::Click) {
    // The position is copied first because removing the step ends the reference, and the step is
    // gone before the mouse handler can look for input itself.
    uint16_t col = s.col, row = s.row;
    steps_.pop_front();
    MachineMousePress(col, row);
  }
}

void ScriptedFrontEnd::Delay(unsigned milliseconds) { delayedMilliseconds += milliseconds; }

void ScriptedFrontEnd::Release() {
  if (onRelease) onRelease();
}

void ScriptedFrontEnd::WriteStdout(const char* text) { stdoutText += text; }

// Neither path returns: tests catch the exception, while a real run ends the process with this
// status.
void ScriptedFrontEnd::Exit(int status) {
  if (exitThrows) throw ScriptedExit{status};
  std::fflush(stdout);
  std::exit(status);
}

namespace {

// Gives the key code for a name in a script, or -1 when it is unknown. 'a' in quotes gives 97 and
// 0x4800 gives that number.
int NamedKey(const std::string& name) {
  static const std::map<std::string, int> keys = {
      {"Enter", KeyEnter}, {"Esc", KeyEsc},     {"Tab", KeyTab},     {"Backspace", KeyBackspace},
      {"Space", KeySpace}, {"Up", KeyUp},       {"Down", KeyDown},   {"Left", KeyLeft},
      {"Right", KeyRight}, {"Home", KeyHome},   {"End", KeyEnd},     {"Ins", KeyIns},
      {"Del", KeyDel},     {"PgUp", KeyPgUp},   {"PgDn", KeyPgDn},   {"F1", KeyF(1)},
      {"F2", KeyF(2)},     {"F3", KeyF(3)},     {"F4", KeyF(4)},     {"F5", KeyF(5)},
      {"F6", KeyF(6)},     {"F7", KeyF(7)},     {"F8", KeyF(8)},     {"F9", KeyF(9)},
      {"F10", KeyF(10)},
  };
  auto it = keys.find(name);
  if (it != keys.end()) return it->second;
  // A quoted blank cannot arrive here because the caller splits at white space; the name Space
  // serves for it.
  if (name.size() == 3 && name[0] == '\'' && name[2] == '\'') return static_cast<uint8_t>(name[1]);
  if (name.rfind("0x", 0) == 0) return static_cast<int>(std::strtol(name.c_str(), nullptr, 16));
  return -1;
}

}  // namespace

// Steps are queued as lines are read, so after an error those before the bad line, and good keys
// earlier on it, remain in the queue.
bool ScriptedFrontEnd::LoadScript(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open script " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::string verb = line.substr(0, line.find(' '));
    // Just the one space after the verb is dropped; further spaces belong to the text or label.
    std::string rest = line.size() > verb.size() + 1 ? line.substr(verb.size() + 1) : "";
    if (verb == "key") {
      std::istringstream words(rest);
      std::string name;
      bool any = false;
      while (words >> name) {
        int key = NamedKey(name);
        if (key < 0) {
          *error = path + ":" + std::to_string(number) + ": unknown key " + name;
          return false;
        }
        PushKey(key);
        any = true;
      }
      if (!any) {
        *error = path + ":" + std::to_string(number) + ": key needs a name";
        return false;
      }
    } else if (verb == "text") {
      PushText(rest);
    } else if (verb == "click") {
      unsigned col = 0, row = 0;
      if (std::sscanf(rest.c_str(), "%u %u", &col, &row) != 2) {
        *error = path + ":" + std::to_string(number) + ": click needs a column and a row";
        return false;
      }
      PushClick(static_cast<uint16_t>(col), static_cast<uint16_t>(row));
    } else if (verb == "snap") {
      PushSnapshot(rest);
    } else {
      *error = path + ":" + std::to_string(number) + ": unknown step " + verb;
      return false;
    }
  }
  return true;
}

// Each snapshot is a header line and then one line per row with four hex digits per cell, so a
// cell 0720h is written as "0720". The label ends the header because it may contain spaces.
bool WriteSnapshots(const std::string& path, const std::vector<ScreenSnapshot>& snapshots) {
  std::ofstream out(path);
  if (!out) return false;
  for (const ScreenSnapshot& s : snapshots) {
    // The casts print the cursor as numbers; a uint8_t would go out as a character.
    out << "snapshot " << s.cols << ' ' << s.rows << ' ' << unsigned(s.cursorCol) << ' '
        << unsigned(s.cursorRow) << ' ' << s.label << '\n';
    for (uint16_t r = 0; r < s.rows; ++r) {
      for (uint16_t c = 0; c < s.cols; ++c) {
        char buf[6];
        std::snprintf(buf, sizeof buf, "%04x", s.Cell(c, r));
        out << buf;
      }
      out << '\n';
    }
  }
  return static_cast<bool>(out);
}

// Appends to the vector without clearing it; when a later snapshot is malformed, the ones before
// it have already been added.
bool ReadSnapshots(const std::string& path, std::vector<ScreenSnapshot>* snapshots) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("snapshot ", 0) != 0) return false;
    std::istringstream head(line.substr(9));
    ScreenSnapshot s;
    // Read as unsigned since extraction into a uint8_t would take a single character, not a
    // number.
    unsigned cc = 0, cr = 0;
    head >> s.cols >> s.rows >> cc >> cr;
    s.cursorCol = static_cast<uint8_t>(cc);
    s.cursorRow = static_cast<uint8_t>(cr);
    std::getline(head >> std::ws, s.label);
    for (uint16_t r = 0; r < s.rows; ++r) {
      // A row must have exactly four digits per cell, 320 characters for 80 columns, so a short or
      // shifted file is refused.
      if (!std::getline(in, line) || line.size() != s.cols * 4u) return false;
      for (uint16_t c = 0; c < s.cols; ++c)
        s.cells.push_back(static_cast<uint16_t>(std::stoul(line.substr(c * 4, 4), nullptr, 16)));
    }
    snapshots->push_back(std::move(s));
  }
  return true;
}
