// The whole command line of both programs through the one parser: what a
// misused flag is told (from the table of modes), and a --help whose every
// option is one the parser takes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/options.h"
#include "setup/cli/cli.h"

namespace {

struct Parsed {
  OptionsResult result;
  std::string out, err;
  CliOptions cli;
  PlatformOptions platform;
};

Parsed Parse(std::vector<std::string> args, bool scripted = false) {
  std::vector<char*> argv = {const_cast<char*>("prog")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  p.result = ParseProgramOptions(static_cast<int>(argv.size() - 1), argv.data(), scripted, "prog",
                                 &p.cli, &p.platform);
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

TEST(CommandLine, ModesFlagsAndDisksInOnePass) {
  Parsed p = Parse({"--geometry=16/63", "d0.img", "--uninstall", "--from", "mbr.sec", "--no-act",
                    "--", "--d1.img"});
  ASSERT_EQ(p.result, OptionsRun) << p.err;
  EXPECT_EQ(p.cli.mode, CliUninstall);
  EXPECT_TRUE(p.cli.fromFile);
  EXPECT_EQ(p.cli.fromPath, "mbr.sec");
  EXPECT_TRUE(p.cli.noAct);
  EXPECT_EQ(p.platform.heads, 16);
  EXPECT_EQ(p.platform.disks, (std::vector<std::string>{"d0.img", "--d1.img"}));
  EXPECT_FALSE(p.platform.onlyReads);
  p = Parse({"--backup-all=-", "d0.img"});
  ASSERT_EQ(p.result, OptionsRun) << p.err;
  EXPECT_EQ(p.cli.file, "-");
  EXPECT_TRUE(p.platform.onlyReads);
}

TEST(CommandLine, EachMisuseIsToldInItsWords) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--list", "--menu"}, "options '--list' and '--menu' cannot be combined: one mode at a time"},
      {{"--check", "--check"}, "option '--check' given twice"},
      {{"--install"}, "option '--install' needs a FILE"},
      {{"--restore="}, "option '--restore' needs a FILE"},
      {{"--test-boot", "--seconds"}, "option '--seconds' needs a number"},
      {{"--test-boot", "--seconds", "601"},
       "option '--seconds' needs a whole number from 0 to 600, not '601'"},
      {{"--list=yes"}, "option '--list' takes no value"},
      {{"--json"}, "option '--json' needs a mode"},
      {{"--standard"}, "option '--standard' needs a mode"},
      {{"--install", "m", "--json"},
       "'--json' goes with --list, --menu, --check and --test-boot, not --install"},
      {{"--check", "--no-act"}, "'--no-act' goes with the modes that write disks, not --check"},
      {{"--list", "--seconds=1"}, "'--seconds' goes with --test-boot only"},
      {{"--enable", "--overwrite"}, "'--overwrite' goes with --install only"},
      {{"--list", "--from", "f"}, "'--from' and '--standard' go with --uninstall only"},
      {{"--uninstall"}, "'--uninstall' needs either '--from FILE' or '--standard'"},
      {{"--uninstall", "--from", "a", "--from", "b"}, "option '--from' given twice"},
      {{"--list", "--drive-a", "."},
       "'--drive-a' is for the screen program: the modes take FILE names as they are"},
      {{"--geometry", "16"}, "invalid geometry '16': expected HEADS/SECTORS, heads 1-255, sectors 1-63"},
      {{"--geometry"}, "option '--geometry' needs a value"},
      {{"--script", "s"}, "unknown option '--script'"},  // a test option
      {{"-x"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"d0.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Parsed p = Parse(args);
    EXPECT_EQ(p.result, OptionsUsage) << testing::PrintToString(c.args);
    EXPECT_EQ(p.err, std::string("prog: ") + c.message +
                         "\nTry 'prog --help' for more information.\n")
        << testing::PrintToString(c.args);
  }
  EXPECT_EQ(Parse({"--list"}).err, "prog: no DISK given\nTry 'prog --help' for more information.\n");
}

// --help comes from the same rows the parser walks: every option it names
// is taken (none is unknown), and each program's help names exactly the
// options that program takes.
TEST(CommandLine, HelpNamesTheOptionsTheParserTakes) {
  for (bool scripted : {false, true}) {
    SCOPED_TRACE(scripted ? "scripted" : "terminal");
    const Parsed help = Parse({"--help"}, scripted);
    ASSERT_EQ(help.result, OptionsDone);
    std::set<std::string> named;
    const std::regex option("(^|[ \\[(|])(--[a-z][a-z-]*)");
    for (std::sregex_iterator m(help.out.begin(), help.out.end(), option), end; m != end; ++m)
      named.insert((*m)[2]);
    EXPECT_GE(named.size(), scripted ? 30u : 20u) << help.out;
    for (const std::string& name : named) {
      const Parsed p = Parse({name, "x", "d0.img"}, scripted);
      EXPECT_EQ(p.err.find("unknown option"), std::string::npos) << name << ": " << p.err;
    }
    EXPECT_EQ(named.count("--script"), scripted ? 1u : 0u);
    EXPECT_EQ(Parse({"-h"}, scripted).out, help.out);
  }
}

}  // namespace
