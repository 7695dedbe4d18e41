// Publishing the user's game activity. The session holds a `GamePresence`;
// the background detection of running games plugs into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "net/wire.h"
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

// Title non-empty without surrounding white space, at most 48 characters and
// no control characters; icon empty or at most 4096 bytes of standard Base64.
bool is_valid_activity(const Activity& activity);

// What waits to be published: a game, or "no game" (null).
struct PendingPublish {
  std::optional<Activity> game;
  std::optional<std::uint64_t> elapsed;
};

struct GamePresence {
  bool detecting = false;  // a detection thread runs (none in this build)
  std::optional<Activity> manual;
  std::optional<PendingPublish> pending;
  bool published = false;
};

void restart_game_presence(GamePresence& presence, const Games& games,
                           std::optional<Activity> manual);
// Sends what is pending; a full queue keeps it for the next call.
void poll_game_presence(GamePresence& presence, WireSender& outgoing);

}  // namespace lumeko
