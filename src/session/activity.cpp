#include "session/activity.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "records/encoding.h"
#include "records/text.h"

namespace lumeko {

TimedActivity new_timed_activity(Activity activity, std::chrono::steady_clock::time_point seen,
                                 std::uint64_t elapsed) {
  return TimedActivity{std::move(activity), seen, elapsed};
}

namespace {

bool is_space_at(std::string_view text, std::size_t at) {
  const Utf8Char c = utf8_char_at(text, at);
  const char32_t v = c.value;
  return v == U' ' || (v >= U'\t' && v <= U'\r') || v == 0x85 || v == 0xA0 || v == 0x1680 ||
         (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F ||
         v == 0x3000;
}

}  // namespace

bool is_valid_activity(const Activity& activity) {
  const std::string& title = activity.title;
  if (title.empty()) return false;
  std::size_t count = 0;
  std::size_t last = 0;
  for (std::size_t at = 0; at < title.size();) {
    const Utf8Char c = utf8_char_at(title, at);
    if (c.bytes == 0) return false;
    if (c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F)) return false;
    last = at;
    at += c.bytes;
    ++count;
  }
  if (count > 48) return false;
  if (is_space_at(title, 0) || is_space_at(title, last)) return false;
  if (activity.icon.empty()) return true;
  if (activity.icon.size() > 4096) return false;
  return from_base64(activity.icon).has_value();
}

namespace {

bool matches_rule(const Games& games, const Activity& game) {
  return std::any_of(games.rules.begin(), games.rules.end(),
                     [&](const Rule& r) { return r.game.title == game.title; });
}

}  // namespace

void restart_game_presence(GamePresence& presence, const Games& games,
                           std::optional<Activity> manual) {
  presence.detecting = false;
  if (manual && !(games.enabled && matches_rule(games, *manual))) manual.reset();
  presence.manual = manual;
  presence.pending.reset();
  if (presence.published) presence.pending = PendingPublish{};
  if (games.enabled && !games.streamer && manual) presence.pending = PendingPublish{manual, 0};
}

void poll_game_presence(GamePresence& presence, WireSender& outgoing) {
  if (!presence.pending) return;
  nlohmann::json request = {{"t", "activity"}, {"game", nullptr}, {"elapsed", nullptr}};
  if (presence.pending->game) {
    request["game"] = activity_record_value(*presence.pending->game);
    if (presence.pending->elapsed) request["elapsed"] = *presence.pending->elapsed;
  }
  const bool publishing = presence.pending->game.has_value();
  if (!send_command(outgoing, std::move(request))) return;
  presence.published = publishing;
  presence.pending.reset();
}

}  // namespace lumeko
