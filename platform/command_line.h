// The one command-line parser of both programs: each layer that takes
// options (the stand-in PC, the command-line modes) gives a table of rows,
// each with its names, what follows it, its lines of --help and what takes
// its value; the parser walks argv once over all tables and derives --help
// from the same rows.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// What follows an option: nothing, a FILE, a number or another value, as
// the next argument or after '='.
enum class OptionValue { None, File, Number, Text };

enum class OptionAction { Take, Help, Version };

struct OptionRow {
  const char* name;            // "--geometry"
  const char* shortName;       // "-h", or null
  OptionValue value;
  bool testOnly;               // only the scripted program knows it
  int id;                      // for the table's owner: which option, which mode
  // Takes the value (empty for OptionValue::None) into the table's target:
  // "" when it is fine, else the usage message.
  std::string (*take)(const OptionRow& row, void* into, const std::string& value);
  // Its lines of --help as printed, each ending in a newline; null when
  // another row's lines tell it.
  const char* help;
  OptionAction action = OptionAction::Take;
};

struct OptionTable {
  const OptionRow* rows;
  size_t count;
  void* into;
  const char* heading;      // --help before the rows; may be null
  const char* testHeading;  // --help before the test rows (scripted program only)
  const char* trailer;      // --help after the rows; may be null
};

enum OptionsResult {
  OptionsRun = 0,    // go on and run
  OptionsDone = 1,   // --help or --version printed: exit 0
  OptionsUsage = 2,  // a usage error, message printed on stderr: exit 2
};

// Walks argv over the tables: every option to the row of its name, every
// other argument (and all after "--") into `operands`. Prints --help,
// --version and usage errors itself (program name from `program`).
OptionsResult ParseCommandLine(int argc, char** argv, bool scripted, const char* program,
                               const std::vector<OptionTable>& tables,
                               std::vector<std::string>* operands);

// A usage error on standard error, with the pointer to --help; returns
// OptionsUsage.
OptionsResult UsageError(const char* program, const std::string& message);
