/*
 * Checks games and game rules, and keeps the user's published game in step with the settings.
 * restart_game_presence retires the old detection thread and then picks a manual game, a new
 * thread or nothing; poll_game_presence takes the thread's newest result and sends what is
 * pending. Both work on one GamePresence: pending holds what is still to be sent, published
 * whether the last message sent named a game. Running time is worked out at sending, so it keeps
 * growing while a game waits.
 */
#include "session/activity.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "records/encoding.h"
#include "records/text.h"

namespace lumeko {

TimedActivity new_timed_activity(Activity activity, std::chrono::steady_clock::time_point seen,
                                 std::uint64_t elapsed) {
  return TimedActivity{std::move(activity), seen, elapsed};
}

std::uint64_t running_seconds(const TimedActivity& activity,
                              std::chrono::steady_clock::time_point now) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - activity.seen).count();
  const std::uint64_t more = since > 0 ? static_cast<std::uint64_t>(since) : 0;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Compared by subtraction because the sum itself could wrap; with 100 seconds elapsed and seen
  // 2.9 seconds ago the result is 102.
  return activity.elapsed > most - more ? most : activity.elapsed + more;
}

namespace {

constexpr std::size_t max_title_chars = 48;
constexpr std::size_t max_icon_bytes = 4096;
constexpr std::size_t max_exe_chars = 255;

bool is_space(char32_t v) {
  return v == U' ' || (v >= U'\t' && v <= U'\r') || v == 0x85 || v == 0xA0 || v == 0x1680 ||
         (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F ||
         v == 0x3000;
}

bool is_control(char32_t v) {
  return v < 0x20 || (v >= 0x7F && v <= 0x9F);
}

// The scalar values of a text; none when it is not UTF-8.
std::optional<std::u32string> scalars(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_char_at(text, at);
    if (c.bytes == 0) return std::nullopt;
    out.push_back(c.value);
    at += c.bytes;
  }
  return out;
}

bool ends_with_exe(std::string_view exe) {
  if (exe.size() < 4) return false;
  std::string tail(exe.substr(exe.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".exe";
}

}  // namespace

bool is_valid_activity(const Activity& activity) {
  const auto title = scalars(activity.title);
  // Length is counted in code points, not bytes: 48 Cyrillic letters take 96 bytes and still pass.
  if (!title || title->empty() || title->size() > max_title_chars) return false;
  if (is_space(title->front()) || is_space(title->back())) return false;
  if (std::any_of(title->begin(), title->end(), is_control)) return false;
  if (activity.icon.empty()) return true;
  if (activity.icon.size() > max_icon_bytes) return false;
  const auto bytes = from_base64(activity.icon);
  return bytes && bytes->size() >= 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8 &&
         (*bytes)[2] == 0xFF;
}

bool is_valid_rule(const Rule& rule) {
  if (!is_valid_activity(rule.game)) return false;
  if (rule.exe.empty()) return true;
  // The size test refuses a bare ".exe", which ends_with_exe alone would accept.
  if (rule.exe.size() <= 4 || !ends_with_exe(rule.exe)) return false;
  const auto exe = scalars(rule.exe);
  if (!exe || exe->size() > max_exe_chars) return false;
  constexpr std::u32string_view refused = U"|<>\"/?\\*:";
  return std::none_of(exe->begin(), exe->end(), [&](char32_t c) {
    return is_control(c) || refused.find(c) != std::u32string_view::npos;
  });
}

std::vector<Rule> detectable_rules(const std::vector<Rule>& rules) {
  std::vector<Rule> out;
  for (const Rule& r : rules)
    if (!r.exe.empty() && is_valid_rule(r)) out.push_back(r);
  return out;
}

namespace {

bool names_a_rule(const Games& games, const Activity& game) {
  return std::any_of(games.rules.begin(), games.rules.end(),
                     [&](const Rule& r) { return r.game == game; });
}

}  // namespace

void restart_game_presence(GamePresence& presence, const Games& games,
                           std::optional<Activity> manual) {
  if (presence.detection) {
    presence.detection->stop();
    // Destroying the thread here would block until a scan under way ends, so it is parked for
    // poll_game_presence to drop once finished.
    presence.retired.push_back(std::move(presence.detection));
  }
  // A manual choice lasts only while games are enabled and some rule still holds exactly that
  // game, so editing or removing the rule drops it.
  if (manual && !(games.enabled && names_a_rule(games, *manual))) manual.reset();
  presence.manual = std::move(manual);
  presence.pending.reset();
  // If a game is on show, its end is queued first; a manual game below, or a detection result
  // taken before the next send, replaces this entry.
  if (presence.published) presence.pending = PendingPublish{};
  // Streamer mode keeps the manual choice stored but stops before it is published.
  if (!games.enabled || games.streamer) return;
  if (presence.manual) {
    presence.pending = PendingPublish{new_timed_activity(*presence.manual, presence.clock(), 0)};
    return;
  }
  std::vector<Rule> rules = detectable_rules(games.rules);
  if (rules.empty()) return;
  auto thread = std::make_unique<DetectionThread>(std::move(rules), presence.probe, presence.clock);
  if (thread->started()) presence.detection = std::move(thread);
}

bool poll_game_presence(GamePresence& presence, WireSender& outgoing) {
  std::erase_if(presence.retired, [](const auto& t) { return t->finished(); });
  if (presence.detection) {
    auto results = presence.detection->take_results();
    if (!results.empty()) presence.pending = PendingPublish{std::move(results.back())};
  }
  if (!presence.pending) return false;
  nlohmann::json request = {{"t", "activity"}, {"game", nullptr}, {"elapsed", nullptr}};
  if (const auto& game = presence.pending->game) {
    request["game"] = activity_record_value(game->activity);
    request["elapsed"] = running_seconds(*game, presence.clock());
  }
  const bool publishing = presence.pending->game.has_value();
  if (!send_command(outgoing, std::move(request))) return false;
  // Both change only after a successful send: after a refusal pending is retried by the next call,
  // and published still describes the last message that went out.
  presence.published = publishing;
  presence.pending.reset();
  return true;
}

}  // namespace lumeko
