// What an engine step has to tell the user, kept apart from the screen: its
// notes in the order they arose. The step never draws; SETUP's program shows
// each note's screen text in the Messages window (ShowReport), and the
// command line prints the notes meant for it, by their level and disk,
// without reading a screen text back.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class NoteLevel { Info, Warning, Error };

constexpr int NoDisk = -1;

struct Note {
  NoteLevel level = NoteLevel::Info;
  int disk = NoDisk;  // the disk it is about (0 = drive 80h), or NoDisk
  // What the screen shows: a piece of the Messages window's text, or the
  // text of a box, laid out for it.
  std::string screen;
  // The same news in one sentence without the disk's name, for a command
  // line that names the disk itself; empty for a piece of screen text only
  // (the progress of a step: "Reading partition table(s): ", "okay.").
  std::string line;

  bool empty() const { return screen.empty() && line.empty(); }
};

struct Report {
  std::vector<Note> notes;

  // A piece of the Messages window's text.
  void Say(const char* text) { notes.push_back(Note{NoteLevel::Info, NoDisk, text, {}}); }
  void Say(const char* format, unsigned a, unsigned b = 0);
  // A note for both: the screen's text and the command line's sentence.
  void Tell(NoteLevel level, int disk, std::string screen, std::string line) {
    notes.push_back(Note{level, disk, std::move(screen), std::move(line)});
  }
};

// A refusal or failure: the box's text and the command line's sentence.
inline Note ErrorNote(int disk, std::string screen, std::string line) {
  return Note{NoteLevel::Error, disk, std::move(screen), std::move(line)};
}

// "\nDisk 81h" + `join` + `line`: a note of the Messages window about a disk.
Note DiskNote(NoteLevel level, unsigned disk, const char* join, const std::string& line);

// After partition sectors of `drive` (80h ...) were written: the system
// beneath SETUP, which may hold the old table of a disk it uses, is told to
// take the new one; where it cannot, the report says so.
void ReportNewTable(uint8_t drive, Report& report);
