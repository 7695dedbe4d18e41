// The tests' child processes end with their owner and with the test process,
// whatever way that process ends, together with what they started.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child.h"

namespace lumeko::testing_support {
namespace {

using namespace std::chrono_literals;

// The process has ended (a zombie waiting for its parent counts as ended).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Waits for the state, bounded only so that a failure ends the test.
bool ends(pid_t pid) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!gone(pid)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(TestChildren, EndWithAKilledTestProcessAndWhatTheyStarted) {
  // The helper stands in for a test process: it starts a shell that starts a
  // sleeper. Killed without a chance to clean up, it takes both along.
  Child test_process = Child::start({LUMEKO_CHILD_HELPER});
  const auto line = test_process.wait_for("started ", 30s);
  ASSERT_TRUE(line) << "the helper did not start its children";
  std::istringstream fields(line->substr(8));
  pid_t shell = 0, sleeper = 0;
  fields >> shell >> sleeper;
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  ASSERT_FALSE(gone(shell));
  ASSERT_FALSE(gone(sleeper));

  ::kill(test_process.pid(), SIGKILL);
  EXPECT_EQ(test_process.wait_exit(30s), 128 + SIGKILL);
  EXPECT_TRUE(ends(shell)) << "the child outlived the test process";
  EXPECT_TRUE(ends(sleeper)) << "what the child started outlived the test process";
}

TEST(TestChildren, StopEndsAChildThatIgnoresTheRequestAndWhatItStarted) {
  // Ignored signals stay ignored across exec: the sleeper ignores SIGTERM too.
  Child c = Child::start({"/bin/sh", "-c", "trap '' TERM; sleep 600 & echo $!; exec sleep 600"});
  const auto sleeper_line = c.read_line(30s);
  ASSERT_TRUE(sleeper_line);
  const pid_t sleeper = std::stoi(*sleeper_line);
  EXPECT_EQ(c.stop(100ms), 128 + SIGKILL);
  EXPECT_FALSE(c.running());
  EXPECT_TRUE(ends(sleeper));
}

TEST(TestChildren, WaitForEndsAtItsLimitWhileOtherLinesKeepComing) {
  Child chatty = Child::start({"/usr/bin/yes", "noise"});
  ASSERT_TRUE(chatty.running());
  EXPECT_FALSE(chatty.wait_for("quiet", 200ms));
  EXPECT_EQ(chatty.wait_for("noise", 30s), "noise");
}

TEST(TestChildren, RunCollectsTheOutputAndTheStatus) {
  const RunResult ok = run({"/bin/sh", "-c", "echo one; printf two; exit 3"});
  EXPECT_EQ(ok.status, 3);
  EXPECT_EQ(ok.output, "one\ntwo");
  const RunResult missing = run({"/nonexistent/program"});
  EXPECT_EQ(missing.status, 127);
}

}  // namespace
}  // namespace lumeko::testing_support
