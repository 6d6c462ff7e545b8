// The test runner's own promise: a subprocess past its time limit is ended
// together with everything it started.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/setup_runner.h"

namespace {

// Whether a process is still running (a zombie waiting for its parent is not).
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  if (!std::getline(stat, s)) return false;
  size_t close = s.rfind(')');
  return close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
}

TEST(Runner, TheTimeLimitEndsTheProcessAndWhatItStarted) {
  TempDir dir;
  std::string pidFile = dir.File("pid");
  ProcessResult r = RunProcess(
      {"sh", "-c", "sleep 60 & echo $! > " + pidFile + "; echo started; wait"}, "", 1);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.out, "started\n");
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 100 && Running(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Running(pid)) << "the background sleep outlived the limit";

  ProcessResult quick = RunProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, "", 10);
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.status, 3);
  EXPECT_EQ(quick.out, "out\n");
  EXPECT_EQ(quick.err, "err\n");
}

}  // namespace
