// Game detection on real processes: copies of a small program run under game
// names (as the executable, and as the first argument the way a Windows game
// under a compatibility layer shows it), and the real /proc gives the right
// rule, process and start time; the detection thread notices the game and its
// end. Only this test's own processes are looked at, so other programs on the
// machine (the same test of another build among them) change nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "os/processes.h"
#include "session/activity.h"
#include "tests/support/child.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Child;

constexpr auto kReady = 20s;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class RealGames : public ::testing::Test {
 protected:
  RealGames() {
    dir = fs::temp_directory_path() / ("lumeko-games-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    rules = builtin_rules();
    cyrillic_rule = rules.size();
    rules.push_back({{"Ведьмак 3", ""}, "ведьмак 3 дикая охота.exe"});
  }
  ~RealGames() override {
    children.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A copy of the stand-in named `name`, started with `args`; waits until it runs.
  pid_t start(const std::string& name, std::vector<std::string> args = {}) {
    const fs::path copy = dir / name;
    if (!fs::exists(copy)) fs::copy_file(LUMEKO_GAME_STUB, copy);
    args.insert(args.begin(), copy.string());
    Child child = Child::start(args);
    EXPECT_TRUE(child.running());
    EXPECT_TRUE(child.wait_for("ready", kReady)) << name;
    const pid_t pid = child.pid();
    children.push_back(std::move(child));
    return pid;
  }
  // The real process list, cut down to this test's children.
  std::vector<os::ProcessEntry> ours() const {
    std::set<std::uint32_t> pids;
    for (const Child& c : children)
      if (c.running()) pids.insert(std::uint32_t(c.pid()));
    std::vector<os::ProcessEntry> out;
    for (os::ProcessEntry& p : os::list_processes())
      if (pids.count(p.pid)) out.push_back(std::move(p));
    return out;
  }

  fs::path dir;
  std::vector<Rule> rules;
  std::size_t cyrillic_rule = 0;
  std::vector<Child> children;
};

std::size_t rule_of(const std::vector<Rule>& rules, std::string_view exe) {
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (rules[i].exe == exe) return i;
  return rules.size();
}

TEST_F(RealGames, EachNameIsFoundWithItsRuleAndStartTime) {
  const std::string cyrillic = "Ведьмак 3 Дикая Охота.exe";  // past 15 bytes inside a letter
  struct Case {
    const char* what;
    std::string program;  // the copy's file name
    std::vector<std::string> args;
    std::size_t rule;
    bool by_argument;
  };
  const Case cases[] = {
      {"executable, ASCII case", "CS2.EXE", {}, rule_of(rules, "cs2.exe"), false},
      {"executable with blanks",
       "League of Legends.exe",
       {},
       rule_of(rules, "League of Legends.exe"),
       false},
      {"Cyrillic executable", cyrillic, {}, cyrillic_rule, false},
      {"first argument, Windows path",
       "wine64-stand-in",
       {"C:\\Riot Games\\League of Legends\\League of Legends.exe", "--locale=ru_RU"},
       rule_of(rules, "League of Legends.exe"),
       true},
      {"Cyrillic first argument", "wine-stand-in", {"Z:\\Игры\\" + cyrillic}, cyrillic_rule, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.rule, rules.size());
    children.clear();
    const std::int64_t before = unix_now();
    const pid_t pid = start(c.program, c.args);
    const std::int64_t after = unix_now();
    const auto list = ours();
    ASSERT_EQ(list.size(), 1u);
    const auto hit = find_running_game(rules, list);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rule, c.rule);
    EXPECT_EQ(hit->pid, std::uint32_t(pid));
    EXPECT_EQ(hit->path, c.by_argument ? c.args.front() : (dir / c.program).string());
    // The start time in whole seconds: boot time plus ticks, each rounded down.
    const auto started = os::process_start_time(std::uint32_t(pid));
    ASSERT_TRUE(started);
    EXPECT_GE(*started, before - 2);
    EXPECT_LE(*started, after + 1);
    // A Linux program has no Windows icon.
    EXPECT_EQ(program_icon(hit->pid, hit->path), "");
  }
  // The kernel's short name is cut, inside a Cyrillic letter too; the rule
  // still matched above because it is never used.
  children.clear();
  const pid_t pid = start(cyrillic);
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string short_name;
  std::getline(comm, short_name);
  EXPECT_LE(short_name.size(), 15u);
  EXPECT_NE(short_name, cyrillic);
}

TEST_F(RealGames, TheEarlierRuleWinsWhileBothRun) {
  start("League of Legends.exe");
  const pid_t cs2 = start("cs2.exe");
  const auto hit = find_running_game(rules, ours());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rule, rule_of(rules, "cs2.exe"));
  EXPECT_EQ(hit->pid, std::uint32_t(cs2));
}

TEST_F(RealGames, TheThreadNoticesTheGameAndItsEnd) {
  const pid_t pid = start("CS2.EXE");
  const std::int64_t started = unix_now();
  // The thread reads the real /proc, cut down to the one stand-in game.
  GameProbe probe;
  probe.period = 20ms;
  probe.processes = [game = std::uint32_t(pid)] {
    std::vector<os::ProcessEntry> out;
    for (os::ProcessEntry& p : os::list_processes())
      if (p.pid == game) out.push_back(std::move(p));
    return out;
  };
  std::vector<std::optional<TimedActivity>> seen;
  auto wait_results = [&](std::size_t n, DetectionThread& thread) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (seen.size() < n && std::chrono::steady_clock::now() < deadline) {
      for (auto& r : thread.take_results())
        seen.push_back(std::move(r));
      std::this_thread::sleep_for(5ms);  // polling a state, not waiting for a time
    }
    return seen.size() >= n;
  };
  {
    DetectionThread thread(rules, probe, [] { return std::chrono::steady_clock::now(); });
    ASSERT_TRUE(thread.started());
    ASSERT_TRUE(wait_results(1, thread));
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->activity.title, "Counter-Strike 2");
    EXPECT_LE(seen[0]->elapsed, std::uint64_t(unix_now() - started + 2));
    children.front().stop();  // the game ends
    ASSERT_TRUE(wait_results(2, thread));
    EXPECT_FALSE(seen[1]) << "the end of the reported game";
    thread.stop();
  }
  EXPECT_EQ(seen.size(), 2u) << "nothing more after the end";
}

}  // namespace
}  // namespace lumeko
