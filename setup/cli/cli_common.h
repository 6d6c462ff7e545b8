// What the command-line modes share: naming disks in messages, printing
// what was written, JSON output.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "setup/base/report.h"
#include "setup/cli/cli.h"

// The DISK argument of disk index d (0 = drive 80h).
std::string DiskName(unsigned disk);
// What the scan noticed about the disks: broken chains, disks it leaves alone.
extern std::vector<Note> ScanNotes;

// One line on standard error: "PROGRAM: DISK: text" (no disk when < 0).
void CliError(const char* program, int disk, const std::string& text);
// A note of an engine on standard error: its sentence, after the name of
// the disk it is about.
void CliNote(const char* program, const Note& note);

// One line per sector written (or, with --no-act, that would be written)
// since the disks' write log was started, with the number of bytes changed.
// Returns the number of sectors.
unsigned PrintWrittenSectors(bool noAct);

// A boot menu line's name (code page 437, blank-filled) as UTF-8, trimmed.
std::string MenuEntryName(const uint8_t* line);
// Installed menu entry i's partition as "DISK:N"; "" when no partition of
// the scan is at its place.
std::string MenuTarget(unsigned i);
// Code page 437 text as UTF-8.
std::string Cp437Text(const char* text);

// A small JSON writer for the --json outputs: values are written in order,
// commas and indentation are its business.
class Json {
 public:
  void BeginObject(const char* key = nullptr);
  void EndObject();
  void BeginArray(const char* key = nullptr);
  void EndArray();
  void String(const char* key, const std::string& value);
  void Number(const char* key, uint64_t value);
  void Bool(const char* key, bool value);
  void Null(const char* key);
  // Prints the document on standard output.
  void Print() const;

 private:
  void Key(const char* key);
  void NewLine();
  // An object's or an array's start and end, which differ in the bracket.
  void Open(const char* key, char bracket);
  void Close(char bracket);
  std::string out_;
  int depth_ = 0;
  bool first_ = true;
};

// FILE, a host path, as the name the DOS file services take for it: the
// absolute host path. False, with a message, for a path that names no file.
bool HostFileName(const std::string& path, std::string* name, const char* program);

// The modes, each in its own file.
int CliListMode(const CliOptions& options);
int CliMenuMode(const CliOptions& options, const char* program);
int CliInstallMode(const CliOptions& options, const char* program);
int CliCheckMode(const CliOptions& options);
int CliBackupMode(const CliOptions& options, const char* program);
int CliSwitchMode(const CliOptions& options, const char* program);  // --enable, --disable
int CliUninstallMode(const CliOptions& options, const char* program);
int CliRestoreMode(const CliOptions& options, const char* program);
int CliTestBootMode(const CliOptions& options, const char* program);
