// Game activity: the detection of running games on the "game-presence"
// thread, the publishing of the user's game through the session's outgoing
// queue, and the checks of a game and of a game rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/wire.h"
#include "os/processes.h"
#include "records/games.h"

namespace lumeko {

// An activity with the moment it was seen and the seconds already played then.
struct TimedActivity {
  Activity activity;
  std::chrono::steady_clock::time_point seen;
  std::uint64_t elapsed = 0;
};

TimedActivity new_timed_activity(Activity activity, std::chrono::steady_clock::time_point seen,
                                 std::uint64_t elapsed);
// `elapsed` plus the whole seconds since `seen`, saturating.
std::uint64_t running_seconds(const TimedActivity& activity,
                              std::chrono::steady_clock::time_point now);

// Title non-empty without surrounding white space, at most 48 characters and
// no control characters; icon empty or at most 4096 bytes of padded standard
// Base64 of a JPEG.
bool is_valid_activity(const Activity& activity);
// A valid game and an empty `exe`, or a bare ".exe" file name without path.
bool is_valid_rule(const Rule& rule);
// The rules, in order, with a non-empty `exe` that pass is_valid_rule.
std::vector<Rule> detectable_rules(const std::vector<Rule>& rules);

// [SECTION] detection

inline constexpr std::chrono::milliseconds game_scan_period{5000};
inline constexpr std::uint64_t max_game_seconds = 31'536'000;  // 365 days

// What the detection reads of the system; tests replace parts of it.
struct GameProbe {
  std::function<std::vector<os::ProcessEntry>()> processes = [] { return os::list_processes(); };
  // Seconds since 1970 of a process's start; none when it cannot be read.
  std::function<std::optional<std::int64_t>(std::uint32_t pid)> start_time = [](std::uint32_t pid) {
    return os::process_start_time(pid);
  };
  // The Base64 JPEG of a program file's icon; empty when it has none.
  std::function<std::string(std::uint32_t pid, const std::string& path)> icon;
  std::function<std::int64_t()> unix_now;  // empty: the system clock
  std::chrono::milliseconds period = game_scan_period;
};

// The clock of a game's running time: the moment a game is seen, on the
// detection thread, and the moment it is published, on the UI thread, are read
// from the same one. Called from both threads.
using PresenceClock = std::function<std::chrono::steady_clock::time_point()>;

// The rule index and the process of one scan's hit; `path` is the executable
// or first argument whose name matched.
struct GameHit {
  std::size_t rule = 0;
  std::uint32_t pid = 0;
  std::string path;
};

// Whether a process name matches a rule's `exe`: equal ignoring ASCII case,
// or, for an `exe` with non-ASCII characters, equal in full lower case.
bool exe_name_matches(std::string_view name, std::string_view exe);
// The best hit of a process list: the lowest rule index; the first process on
// a tie. A process matches by the last component of its executable's path or
// of its first argument.
std::optional<GameHit> find_running_game(const std::vector<Rule>& rules,
                                         const std::vector<os::ProcessEntry>& processes);
// Seconds between a start and now, at least 0 and at most 365 days.
std::uint64_t elapsed_seconds(std::optional<std::int64_t> start, std::int64_t now);
// The running time of the hit's process; fills an empty icon of the game.
std::uint64_t read_game_process(const GameProbe& probe, const GameHit& hit, Activity& game);
// The Base64 JPEG of the icon in a Windows program file; empty without one.
std::string program_icon(std::uint32_t pid, const std::string& path);

// The channels between the UI thread and one detection thread, and the thread.
struct DetectionLink;
class DetectionThread {
 public:
  DetectionThread(std::vector<Rule> rules, GameProbe probe, PresenceClock clock);
  DetectionThread(const DetectionThread&) = delete;
  DetectionThread& operator=(const DetectionThread&) = delete;
  // Stops the thread and waits for it: its wait ends at once, a scan under way
  // finishes first.
  ~DetectionThread();
  bool started() const;
  // Asks the thread to end without waiting for it.
  void stop();
  bool finished() const;
  // Every result waiting: a game, or none for "the reported game ended".
  std::vector<std::optional<TimedActivity>> take_results();

 private:
  std::shared_ptr<DetectionLink> link_;
};

// [SECTION] publishing

// What waits to be published: a game, or none for "no game" (null).
struct PendingPublish {
  std::optional<TimedActivity> game;
};

struct GamePresence {
  std::unique_ptr<DetectionThread> detection;  // present while a thread runs
  // Threads told to stop that may still finish a scan; joined once finished,
  // and at the latest when the presence is dropped.
  std::vector<std::unique_ptr<DetectionThread>> retired;
  std::optional<Activity> manual;
  std::optional<PendingPublish> pending;
  bool published = false;
  GameProbe probe;
  // A session sets its own clock here; the detection threads read it too.
  PresenceClock clock = [] { return std::chrono::steady_clock::now(); };
};

void restart_game_presence(GamePresence& presence, const Games& games,
                           std::optional<Activity> manual);
// Takes the thread's newest result and sends what is pending; a full or closed
// queue keeps it for the next call, with the running time of that call.
bool poll_game_presence(GamePresence& presence, WireSender& outgoing);

}  // namespace lumeko
