/*
 * Turns an argument list into operands and option settings, driven by tables of option rows that
 * the caller supplies. One pass from left to right finds the row for each option, settles its
 * value and hands it to the row's take function with the table's into. The help text is printed
 * from the same tables. The result tells the caller to go on, to stop after help or version
 * output, or to stop after a usage error on stderr.
 */
#include "platform/command_line.h"

#include <cstdio>

#include "version.h"

namespace {

const char* Needs(OptionValue value) {
  switch (value) {
    case OptionValue::File: return "a FILE";
    case OptionValue::Number: return "a number";
    default: break;
  }
  return "a value";
}

void PrintHelp(const char* program, bool scripted, const std::vector<OptionTable>& tables) {
  std::printf("Usage: %s [OPTION]... DISK...\n", program);
  for (const OptionTable& t : tables) {
    if (t.heading != nullptr) std::fputs(t.heading, stdout);
    for (size_t i = 0; i < t.count; ++i)
      if (!t.rows[i].testOnly && t.rows[i].help != nullptr) std::fputs(t.rows[i].help, stdout);
    if (scripted && t.testHeading != nullptr) {
      std::fputs(t.testHeading, stdout);
      for (size_t i = 0; i < t.count; ++i)
        if (t.rows[i].testOnly && t.rows[i].help != nullptr) std::fputs(t.rows[i].help, stdout);
    }
    if (t.trailer != nullptr) std::fputs(t.trailer, stdout);
  }
  std::printf(
      "\nExit status: 0 done (the screen program: a normal end), 1 the work failed or\n"
      "was refused (the screen program: a fatal error), 2 trouble with the command\n"
      "line or a DISK.\n");
}

}  // namespace

OptionsResult UsageError(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
               message.c_str(), program);
  return OptionsUsage;
}

OptionsResult ParseCommandLine(int argc, char** argv, bool scripted, const char* program,
                               const std::vector<OptionTable>& tables,
                               std::vector<std::string>* operands) {
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument count as operands.
    if (ended || arg.size() < 2 || arg[0] != '-') {
      operands->push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Splits at the first '=' only: "--a=b=c" gives the name "--a" and the value "b=c". Short
    // options are not split.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const OptionRow* row = nullptr;
    const OptionTable* table = nullptr;
    for (const OptionTable& t : tables)
      for (size_t k = 0; k < t.count && row == nullptr; ++k) {
        const OptionRow& r = t.rows[k];
        // A short name must equal the whole argument, so "-ab" is not read as "-a -b". Outside
        // scripted mode a test-only row stays unmatched and is reported as unknown.
        if ((name == r.name || (r.shortName != nullptr && arg == r.shortName)) &&
            (scripted || !r.testOnly)) {
          row = &r;
          table = &t;
        }
      }
    if (row == nullptr) return UsageError(program, "unknown option '" + arg + "'");
    if (row->value == OptionValue::None && hasValue)
      return UsageError(program, "option '" + name + "' takes no value");
    if (row->value != OptionValue::None && !hasValue) {
      if (i + 1 >= argc)
        return UsageError(program, "option '" + name + "' needs " + Needs(row->value));
      // Taken as it stands, even if it begins with '-' or is "--".
      value = argv[++i];
    }
    if ((row->value == OptionValue::File || row->value == OptionValue::Number) && value.empty())
      return UsageError(program, "option '" + name + "' needs " + Needs(row->value));
    switch (row->action) {
      // Ends the pass at once: options before it have been taken, arguments after it are not
      // checked.
      case OptionAction::Help: PrintHelp(program, scripted, tables); return OptionsDone;
      case OptionAction::Version:
        std::printf("%s (Quillmark " QM_VERSION " " QM_RELEASE ")\n", program);
        return OptionsDone;
      case OptionAction::Take: break;
    }
    // An empty string from take means success.
    if (const std::string error = row->take(*row, table->into, value); !error.empty())
      return UsageError(program, error);
  }
  return OptionsRun;
}
