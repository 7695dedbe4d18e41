// Game activity: the checks of a game and a rule, matching and priority on
// given process lists, running times, the detection thread on a scripted
// process list, and publishing through the session's outgoing queue.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "records/encoding.h"
#include "session/activity.h"
#include "session/voice.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using testing_support::TestClient;

// Makes the base64 text of a buffer that starts with the JPEG marker FF D8 FF. The size must be at
// least 3, because three bytes are written without a check. The text has 4 characters for every
// started group of 3 bytes, so 3 bytes give 4 characters and 4 bytes give 8.
std::string jpeg_icon(std::size_t bytes) {
  // Parentheses choose the constructor that takes a count and a fill value; braces would list the
  // elements themselves, as in Bytes{0xFF, 0xD8} further down.
  Bytes b(bytes, 0x11);
  b[0] = 0xFF, b[1] = 0xD8, b[2] = 0xFF;
  return to_base64(b);
}

// Repeats a whole string, which std::string(n, c) cannot do for a letter of more than one byte:
// "ё" is two bytes in UTF-8, so 48 of them make 96 bytes.
std::string repeat(std::string_view text, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += text;
  return out;
}

TEST(SessionActivity, ValidActivityTable) {
  // Well-formed base64 whose content starts as a PNG does, so the case that uses it can fail only
  // on the image format.
  const std::string png = to_base64(Bytes{0x89, 'P', 'N', 'G', 0, 0});
  std::string unpadded = jpeg_icon(4);
  // Four bytes encode to eight characters ending in "==". Without them six are left, and the image
  // bytes are the same but the text is no longer complete base64.
  while (unpadded.back() == '=')
    unpadded.pop_back();
  // Titles may have 1 to 48 characters, with no space at either end and no control characters. C2
  // 85 is U+0085, a control character outside ASCII, so looking at bytes below 0x20 would miss it.
  // The icon may be empty; otherwise it has to be padded base64 of a JPEG, and the two sizes
  // around the limit differ by one step of 4 characters on each side of 4096.
  struct Case {
    Activity activity;
    bool valid;
  } cases[] = {
      {{"Dota 2", ""}, true},
      {{std::string(48, 'x'), ""}, true},
      {{std::string(49, 'x'), ""}, false},
      {{repeat("ё", 48), ""}, true},  // characters, not bytes
      {{repeat("ё", 49), ""}, false},
      {{"", ""}, false},
      {{" Dota 2", ""}, false},
      {{"Dota 2 ", ""}, false},
      {{"Dota\t2", ""}, false},
      {{"Dota \xC2\x85", ""}, false},
      {{"Do\xC2\x85ta", ""}, false},
      {{"Dota 2", jpeg_icon(3)}, true},
      {{"Dota 2", jpeg_icon(3069)}, true},   // 4092 characters
      {{"Dota 2", jpeg_icon(3073)}, false},  // 4100 characters
      {{"Dota 2", std::string(4097, 'A')}, false},
      {{"Dota 2", png}, false},
      {{"Dota 2", unpadded}, false},
      {{"Dota 2", to_base64(Bytes{0xFF, 0xD8})}, false},
  };
  // Failures print the index because many cases share the same title.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(is_valid_activity(cases[i].activity), cases[i].valid) << i;
}

TEST(SessionActivity, ValidRuleTable) {
  // An empty program name is valid: such a rule can be chosen by hand but not detected. Otherwise
  // the name needs something before ".exe", no path separators, wildcards, bars or control
  // characters, and at most 255 bytes: 251 + 4 passes and 252 + 4 does not.
  struct Case {
    std::string exe;
    bool valid;
  } cases[] = {
      {"a.exe", true},
      {"", true},
      {"CS2.EXE", true},
      {"Игра.exe", true},
      {".exe", false},
      {"game.ex", false},
      {"C:\\Games\\x.exe", false},
      {"x.exe|y", false},
      {"dir/x.exe", false},
      {"a?.exe", false},
      {"a\x01.exe", false},
      {std::string(251, 'a') + ".exe", true},
      {std::string(252, 'a') + ".exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_rule({{"Игра", ""}, c.exe}), c.valid) << c.exe;
  // The program name is fine here, so the refusal comes from the title: a rule is only as valid as
  // its game.
  EXPECT_FALSE(is_valid_rule({{" Игра", ""}, "a.exe"}));
  // A has no program name and C has a bad ending, so both are left out for different reasons. B
  // and D stay in their original order, which matters because the order of rules is their
  // priority.
  const std::vector<Rule> rules = {
      {{"A", ""}, ""}, {{"B", ""}, "b.exe"}, {{"C", ""}, "c.ex"}, {{"D", ""}, "d.exe"}};
  const auto detectable = detectable_rules(rules);
  ASSERT_EQ(detectable.size(), 2u);
  EXPECT_EQ(detectable[0].game.title, "B");
  EXPECT_EQ(detectable[1].game.title, "D");
  EXPECT_TRUE(detectable_rules({{{"A", ""}, ""}}).empty());
}

// The argument is the process's first one and is left empty where a case matches on the program
// path alone.
os::ProcessEntry proc(std::uint32_t pid, std::string exe, std::string arg = {}) {
  return {pid, std::move(exe), std::move(arg)};
}

TEST(SessionActivity, MatchingAndPriorityTable) {
  // The expected indexes below are positions in the default list, and later tests use its entries
  // 2 and 6 directly. Reordering the defaults changes which game wins and breaks these
  // expectations.
  const std::vector<Rule> rules = default_games().rules;
  std::vector<Rule> cyrillic = {{{"Игра", ""}, "ИГРА.exe"}};
  // The hit holds the rule's index and the process id; an empty one means no match. The lowest
  // rule index wins wherever its process stands in the list, and the process order decides only
  // between hits on the same rule.
  struct Case {
    const char* what;
    const std::vector<Rule>* rules;
    std::vector<os::ProcessEntry> processes;
    std::optional<std::pair<std::size_t, std::uint32_t>> hit;
  } cases[] = {
      {"nothing", &rules, {proc(1, "/usr/bin/bash"), proc(2, "/usr/bin/sleep", "5")}, {}},
      {"lower index wins",
       &rules,
       {proc(10, "/games/GTA5.exe"), proc(11, "/games/cs2.exe")},
       std::pair{1u, 11u}},
      {"index 0 ends the walk",
       &rules,
       {proc(10, "/g/cs2.exe"), proc(20, "/g/FortniteClient-Win64-Shipping.exe"),
        proc(30, "/g/FortniteClient-Win64-Shipping.exe")},
       std::pair{0u, 20u}},
      {"ascii case", &rules, {proc(5, "/x/CS2.EXE")}, std::pair{1u, 5u}},
      {"first argument, Windows separators",
       &rules,
       {proc(7, "/usr/bin/wine64-preloader", "C:\\Riot Games\\League of Legends.exe")},
       std::pair{6u, 7u}},
      {"first argument, slashes",
       &rules,
       {proc(8, "/usr/bin/wine", "/home/u/.wine/drive_c/GTA5.exe")},
       std::pair{5u, 8u}},
      {"equal index: earlier process",
       &rules,
       {proc(3, "/a/dota2.exe"), proc(4, "/b/dota2.exe")},
       std::pair{2u, 3u}},
      {"a folder of that name is not the program", &rules, {proc(3, "/cs2.exe/bin/game")}, {}},
      {"longer name", &rules, {proc(3, "/a/xcs2.exe")}, {}},
      {"cyrillic upper rule, lower process",
       &cyrillic,
       {proc(9, "/a/игра.exe")},
       std::pair{0u, 9u}},
      {"cyrillic is not ascii-folded only", &cyrillic, {proc(9, "/a/ИГРА.EXE")}, std::pair{0u, 9u}},
  };
  for (const Case& c : cases) {
    const auto hit = find_running_game(*c.rules, c.processes);
    // Stops the test when one side has a hit and the other has none, so c.hit can be read below
    // without another check.
    ASSERT_EQ(hit.has_value(), c.hit.has_value()) << c.what;
    if (hit) {
      EXPECT_EQ(hit->rule, c.hit->first) << c.what;
      EXPECT_EQ(hit->pid, c.hit->second) << c.what;
    }
  }
  // The whole name is compared, so a rule that is merely the beginning of the program name does
  // not match.
  EXPECT_FALSE(exe_name_matches("cs2.exe", "cs2.ex"));
  EXPECT_FALSE(exe_name_matches("ИГРА.exe", "игра.ех"));  // Cyrillic "ех" is not "ex"
}

TEST(SessionActivity, ElapsedAndRunningTime) {
  const std::int64_t now = 1'700'000'000;
  EXPECT_EQ(elapsed_seconds(now - 100, now), 100u);
  // 400 days is cut to the cap of 365 days, 365 * 86400 = 31,536,000 seconds.
  EXPECT_EQ(elapsed_seconds(now - 400LL * 86400, now), 31'536'000u);
  // A start in the future counts as zero. The result is unsigned, so a plain subtraction would
  // wrap to a huge number.
  EXPECT_EQ(elapsed_seconds(now + 50, now), 0u);
  EXPECT_EQ(elapsed_seconds(std::nullopt, now), 0u);
  const auto seen = std::chrono::steady_clock::time_point{} + 1h;
  // The partial second is dropped: 59.9 s adds 59 to the 3599 already elapsed.
  EXPECT_EQ(running_seconds({{"A", ""}, seen, 3599}, seen + 59s + 900ms), 3658u);  // 01:00:58
  // The sum stops at the largest value. The start is one below it, so adding 5 would otherwise
  // wrap round to 3.
  EXPECT_EQ(running_seconds({{"A", ""}, seen, ~0ull - 1}, seen + 5s), ~0ull);
}

// A process list the test changes while the thread scans it.
struct ScriptedSystem {
  // Guards the fields below, which the detection thread reads through the probe while the test
  // changes them.
  std::mutex mutex;
  std::vector<os::ProcessEntry> processes;
  std::vector<std::vector<os::ProcessEntry>> script;  // one list per scan, then the last stays
  std::size_t scans = 0;
  std::map<std::uint32_t, std::int64_t> starts;

  // The callbacks for the process list and start times keep a pointer to this object, so it must
  // outlive the thread that uses the probe. The tests declare it before the thread or its owner,
  // which makes it the last to be destroyed.
  GameProbe probe() {
    GameProbe p;
    p.processes = [this] {
      std::lock_guard lock(mutex);
      // Scan n takes script[n]; once the script runs out, the last list stays in force. The count
      // goes up as the list is handed over, before the thread has matched it, so tests wait for
      // later scans before they look at results.
      if (scans < script.size()) processes = script[scans];
      ++scans;
      return processes;
    };
    p.start_time = [this](std::uint32_t pid) -> std::optional<std::int64_t> {
      std::lock_guard lock(mutex);
      auto it = starts.find(pid);
      // An unknown process id gives no start time, which the thread reports as 0 seconds elapsed.
      return it == starts.end() ? std::nullopt : std::optional(it->second);
    };
    p.icon = [](std::uint32_t, const std::string&) { return jpeg_icon(3); };
    // A fixed time, so a start written as this value minus 120 always means 120 seconds elapsed.
    p.unix_now = [] { return std::int64_t{1'700'000'000}; };
    p.period = 1ms;
    return p;
  }
  void set(std::vector<os::ProcessEntry> list) {
    std::lock_guard lock(mutex);
    // Without this, a scan still inside the script would overwrite the list set here.
    script.clear();
    processes = std::move(list);
  }
  std::size_t scan_count() {
    std::lock_guard lock(mutex);
    return scans;
  }
};

// Polls the condition every millisecond for up to 20 seconds of real time and returns false when
// time runs out. The condition runs many times, so it may do work such as a frame, but it must
// bear repetition.
template <class F>
bool eventually(F condition) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(SessionActivity, ThreadReportsOnceThenTheEndThenARestart) {
  ScriptedSystem system;
  system.starts = {{41, 1'700'000'000 - 120}, {42, 1'700'000'000 - 3}};
  system.set({proc(41, "/g/dota2.exe")});
  const auto seen_at = std::chrono::steady_clock::time_point{} + 1h;
  DetectionThread thread({{{"Dota 2", ""}, "dota2.exe"}}, system.probe(), [=] { return seen_at; });
  ASSERT_TRUE(thread.started());
  std::vector<std::optional<TimedActivity>> seen;
  auto wait_scans = [&](std::size_t more) {
    // The target is relative to the scans already made, so at least one scan that used the newly
    // set list is complete when the wait ends. Results pile up in seen, which lets the test count
    // them over its whole length. A failed ASSERT leaves only this lambda, not the test.
    const std::size_t target = system.scan_count() + more;
    ASSERT_TRUE(eventually([&] { return system.scan_count() >= target; }));
    for (auto& r : thread.take_results())
      seen.push_back(std::move(r));
  };
  wait_scans(3);
  ASSERT_EQ(seen.size(), 1u);  // the same process again sends nothing
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->activity.title, "Dota 2");
  EXPECT_EQ(seen[0]->activity.icon, jpeg_icon(3));  // the rule had none
  EXPECT_EQ(seen[0]->elapsed, 120u);
  EXPECT_EQ(seen[0]->seen, seen_at);  // the given clock, not the machine's

  system.set({});
  wait_scans(3);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1]);  // exactly one "ended"

  // A different process of the same game counts as a new start, with its own elapsed time.
  system.set({proc(42, "/g/dota2.exe")});
  wait_scans(3);
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_TRUE(seen[2]);
  EXPECT_EQ(seen[2]->elapsed, 3u);

  // A process that cannot be read is still reported, with 0 seconds.
  system.set({proc(43, "/g/dota2.exe")});
  wait_scans(3);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3]->elapsed, 0u);
}

TEST(SessionActivity, ThreadEndsWhenDroppedAndWhenRestarted) {
  ScriptedSystem system;
  system.set({});
  GamePresence presence;
  presence.probe = system.probe();
  presence.probe.period = 1h;  // only the stop can end the wait
  restart_game_presence(presence, default_games(), std::nullopt);
  ASSERT_TRUE(presence.detection);
  // Lets the first scan happen, so that the restart meets a thread with an hour's wait ahead of
  // it.
  ASSERT_TRUE(eventually([&] { return system.scan_count() >= 1; }));
  restart_game_presence(presence, default_games(), std::nullopt);
  // A restart does not wait for the old thread: it is told to stop and set aside here.
  ASSERT_EQ(presence.retired.size(), 1u);
  ASSERT_TRUE(eventually([&] { return presence.retired[0]->finished(); }));
  auto queue = make_queue<WireItem>(4);
  // The poll clears away retired threads that have finished. It returns false, as there was
  // nothing to publish.
  EXPECT_FALSE(poll_game_presence(presence, queue.first));
  EXPECT_TRUE(presence.retired.empty());
  // Dropping the presence stops and joins its thread; the hour-long wait
  // would hold the test to its time limit otherwise.
  { GamePresence gone = std::move(presence); }
}

TEST(SessionActivity, NoThreadWithoutDetectableRulesOrInStreamerMode) {
  GamePresence presence;
  Games games;
  games.rules = {{{"Ручная", ""}, ""}};
  restart_game_presence(presence, games, std::nullopt);
  EXPECT_FALSE(presence.detection);
  games.rules.clear();
  restart_game_presence(presence, games, std::nullopt);
  EXPECT_FALSE(presence.detection);
  games = default_games();
  games.streamer = true;
  // Streamer mode keeps the manual choice but neither starts detection nor leaves anything to
  // publish, so the choice is still there when the mode ends.
  restart_game_presence(presence, games, games.rules[2].game);
  EXPECT_FALSE(presence.detection);
  EXPECT_FALSE(presence.pending);
  EXPECT_EQ(presence.manual, games.rules[2].game);
  games.rules[2].game.icon = jpeg_icon(3);  // the manual game no longer names a rule
  // The choice is compared with the rules as a whole, icon included. The rule now has an icon and
  // this game has none, so they differ and the choice is dropped.
  restart_game_presence(presence, games, Activity{"Dota 2", ""});
  EXPECT_FALSE(presence.manual);
}

// The session fixture with detection on a scripted process list.
struct PublishingFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the client and its detection thread go before the
  // process list that the thread's probe points to.
  TempFolder folder;
  ScriptedSystem system;
  std::unique_ptr<TestClient> ann;
  void SetUp() override {
    ann = std::make_unique<TestClient>("ann", folder);
    ann->state.activities = true;
    // Has to be in place before refresh_presence starts a thread, which would otherwise scan with
    // another probe.
    ann->state.presence.probe = system.probe();
  }
  void frame() { poll_server_messages(ann->state, std::nullopt); }
};

TEST_F(PublishingFixture, ThreeResultsOneRequestThenANullThenNothing) {
  system.starts = {{1, 1'700'000'000 - 10}, {2, 1'700'000'000 - 20}, {3, 1'700'000'000 - 30}};
  // Each of the first three scans sees a different process, so the thread produces three results
  // before the first frame reads any.
  system.script = {{proc(1, "/g/cs2.exe")}, {proc(2, "/g/cs2.exe")}, {proc(3, "/g/dota2.exe")}};
  refresh_presence(ann->state, std::nullopt);
  // The fourth scan is awaited, not the third, because a scan is counted before its list has been
  // matched.
  ASSERT_TRUE(eventually([&] { return system.scan_count() >= 4; }));
  // The game was seen on the session's clock: its running time follows that
  // clock, whatever the machine's has done meanwhile.
  ann->clock->advance(5s);
  frame();
  auto sent = ann->take_sent_of("activity");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["game"]["title"], "Dota 2");
  // Only the newest result is published: 30 seconds at detection plus the 5 the session clock
  // moved since.
  EXPECT_EQ(sent[0]["elapsed"], 35);
  EXPECT_TRUE(ann->state.presence.published);

  system.set({});
  // Publishing happens in frames while the thread reports in its own time, so the condition runs a
  // frame on each try.
  ASSERT_TRUE(eventually([&] {
    frame();
    return !ann->state.presence.published;
  }));
  sent = ann->take_sent_of("activity");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], nlohmann::json({{"t", "activity"}, {"game", nullptr}, {"elapsed", nullptr}}));

  refresh_presence(ann->state, std::nullopt);  // nothing on show: nothing to take down
  frame();
  EXPECT_TRUE(ann->take_sent_of("activity").empty());
}

TEST_F(PublishingFixture, AFullQueueIsRetriedWithTheRunningTimeOfThatFrame) {
  const Activity game = ann->state.settings.games.rules[6].game;
  std::size_t filler = 0;
  // Fills the queue with harmless requests until one is refused.
  while (send_command(ann->state.connection.outgoing, {{"t", "probe"}, {"id", filler}}))
    ++filler;
  refresh_presence(ann->state, game);
  frame();
  // The refused game stays pending and is not marked as published, so a later frame tries again.
  ASSERT_TRUE(ann->state.presence.pending);
  EXPECT_FALSE(ann->state.presence.published);
  ann->clock->advance(12500ms);
  EXPECT_EQ(ann->take_sent_of("activity").size(), 0u);  // empties the queue
  frame();
  auto sent = ann->take_sent_of("activity");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["game"]["title"], "League of Legends");
  // Counted when it is sent: 12.5 seconds after the choice, with the half second dropped.
  EXPECT_EQ(sent[0]["elapsed"], 12);
  EXPECT_FALSE(ann->state.presence.pending);
}

}  // namespace
}  // namespace lumeko
