// The command line of the two programs.
#include <gtest/gtest.h>

#include "platform/options.h"

namespace {

// Builds the argument vector as main would get it: "prog" first, then each string's own writable
// buffer, then a closing null that the count leaves out, hence size() - 1. The pointers lead into
// args, the by-value copy, so they hold only until Parse returns.
OptionsResult Parse(std::vector<std::string> args, bool scripted, PlatformOptions* o) {
  std::vector<char*> argv = {const_cast<char*>("prog")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(argv.size() - 1), argv.data(), scripted, "prog", o);
}

TEST(Options, AcceptedForms) {
  PlatformOptions o;
  // After "--" even a name that starts with dashes is a disk, so "--odd.img" lands in disks.
  ASSERT_EQ(Parse({"--geometry", "16/63", "--drive-a=/b", "a.img", "--", "--odd.img"}, false, &o),
            OptionsRun);
  EXPECT_EQ(o.heads, 16);
  EXPECT_EQ(o.sectors, 63);
  EXPECT_EQ(o.driveA, "/b");
  EXPECT_EQ(o.disks, (std::vector<std::string>{"a.img", "--odd.img"}));

  PlatformOptions s;
  ASSERT_EQ(Parse({"--disk-count", "0", "--fail-read", "3", "--fail-read=5-9", "--fail-at",
                   "81:2:3:4", "--fail-at", "80:16450559", "--fail-writes-after", "0",
                   "--fail-alloc", "2", "--start-mode", "07", "--no-mouse", "--no-extensions"},
                  true, &s),
            OptionsRun);
  EXPECT_EQ(s.diskCount, 0);
  // A single number is kept as a range of one, so "3" gives {3, 3}, and a repeated option adds to
  // the list in order.
  EXPECT_EQ(s.failReads, (std::vector<std::pair<unsigned, unsigned>>{{3, 3}, {5, 9}}));
  ASSERT_EQ(s.failAt.size(), 2u);
  // The drive is read as hexadecimal: "81" gives 0x81. Three more fields name cylinder, head and
  // sector; a single one is a sector number.
  EXPECT_EQ(s.failAt[0].drive, 0x81);
  EXPECT_EQ(s.failAt[0].cylinder, 2);
  EXPECT_EQ(s.failAt[0].head, 3);
  EXPECT_EQ(s.failAt[0].sector, 4);
  EXPECT_FALSE(s.failAt[0].bySectorNumber);
  EXPECT_EQ(s.failAt[1].drive, 0x80);
  EXPECT_TRUE(s.failAt[1].bySectorNumber);
  EXPECT_EQ(s.failAt[1].sectorNumber, 16450559u);
  EXPECT_TRUE(s.noExtensions);
  EXPECT_EQ(s.failWritesAfter, 0);
  EXPECT_EQ(s.failAlloc, 2u);
  EXPECT_EQ(s.startMode, 0x07);
  EXPECT_TRUE(s.noMouse);
}

TEST(Options, UsageErrors) {
  // Heads of 0 and 256 and 64 sectors fall outside the accepted ranges, while 63 sectors pass
  // above.
  const std::vector<std::vector<std::string>> terminal = {
      {},
      {"--geometry", "0/63", "a.img"},
      {"--geometry", "16/64", "a.img"},
      {"--geometry", "256/63", "a.img"},
      {"--geometry", "16", "a.img"},
      {"--geometry"},
      {"--bogus", "a.img"},
      {"--script", "s.txt", "a.img"},  // test options belong to the scripted program
      {"--help=yes", "a.img"},
  };
  for (const auto& args : terminal) {
    PlatformOptions o;
    EXPECT_EQ(Parse(args, false, &o), OptionsUsage) << ::testing::PrintToString(args);
  }
  // Each case names a disk, so a missing DISK cannot be what causes the error. Sectors and reads
  // count from 1, so 0 is refused for both.
  const std::vector<std::vector<std::string>> scripted = {
      {"--fail-at", "79:0:0:1", "a.img"}, {"--fail-at", "80:0:0:0", "a.img"},
      {"--fail-at", "80:0:0", "a.img"},   {"--fail-read", "0", "a.img"},
      {"--fail-read", "5-2", "a.img"},    {"--start-mode", "xyz", "a.img"},
      {"--disk-count", "-1", "a.img"},
  };
  for (const auto& args : scripted) {
    PlatformOptions o;
    EXPECT_EQ(Parse(args, true, &o), OptionsUsage) << ::testing::PrintToString(args);
  }
  PlatformOptions o;
  EXPECT_EQ(Parse({"--disk-count", "0"}, true, &o), OptionsRun);  // no DISK, on purpose
}

}  // namespace
