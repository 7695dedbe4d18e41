// Messages about the account rather than one room.
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "net/network.h"
#include "records/json.h"
#include "session/session.h"

namespace lumeko {
namespace {

// An array of exactly three integers 0..255.
std::optional<Rgb> read_color(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_array() || it->size() != 3) return std::nullopt;
  std::array<std::uint8_t, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& v = (*it)[i];
    // The kind check refuses negative numbers and fractions before get runs, and the bound of 255
    // keeps the cast below lossless; one bad component voids the whole colour.
    if (json::kind_of(v) != json::Kind::unsigned_int || v.get<std::uint64_t>() > 255)
      return std::nullopt;
    c[i] = static_cast<std::uint8_t>(v.get<std::uint64_t>());
  }
  return Rgb{c[0], c[1], c[2]};
}

std::optional<std::vector<std::string>> read_texts(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& v : *it) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// The number of the request the next account reply answers; 0 when every
// queued request was answered already.
std::uint64_t next_account_reply(SessionState& state) {
  // Replies are matched to requests by order: with 3 requests sent and 1 answered, the next reply
  // gets 2. A surplus reply gets 0 and leaves the counter alone, so it cannot shift later numbers.
  if (state.account_replies >= state.account_requests) return 0;
  return ++state.account_replies;
}

}  // namespace

std::optional<std::uint64_t> send_account_request(SessionState& state, std::string request) {
  WireItem item{std::move(request)};
  if (state.connection.outgoing.try_send(item) != SendStatus::sent) {
    // A refused request is wiped over the string's whole capacity; sodium_memzero is not optimised
    // away, as a plain memset before destruction could be.
    if (auto* text = std::get_if<std::string>(&item); text && text->capacity() != 0)
      sodium_memzero(text->data(), text->capacity());
    return std::nullopt;
  }
  // Only a queued request is counted, so its number is its place in the order of replies;
  // numbering starts at 1 and keeps 0 free for no request.
  return ++state.account_requests;
}

void on_note(SessionState& state, const nlohmann::json& message) {
  const auto text = read_text(message, "text");
  // An account note reports the failure of the oldest unanswered request, uses up its reply number
  // and stops here, leaving the call and the general notice untouched.
  if (read_true(message, "account")) {
    state.account_message =
        AccountMessage{false, sanitize_server_error(text ? *text : std::string(retry_text)),
                       next_account_reply(state)};
    return;
  }
  const auto voice_room = read_text(message, "voice_room");
  // Only a note naming the room of the current call ends it; one about a room left earlier does
  // not cut off a newer call.
  if (state.voice_room && voice_room && *voice_room == state.voice_room->room)
    end_call_locally(state);
  if (text)
    state.notice = sanitize_server_error(*text);
  else
    state.notice.reset();
}

void on_account(SessionState& state, const nlohmann::json& message) {
  const auto action = read_text(message, "action");
  if (!action) return;
  struct Row {
    std::string_view action;
    bool forget_signin;
    std::string_view text;
  };
  static constexpr Row rows[] = {
      {"password", true, "Пароль изменён"},
      {"disable", true, "Защита через приложение отключена"},
      {"forget", true, "Автоматический вход отключён"},
      {"email_start", false, "Проверьте почту. Код действует 10 минут."},
      {"email_remove", false, "Почта отвязана"},
      {"email_confirm", false, "Почта подтверждена"},
  };
  // An action without a row changes neither the message nor the reply counter, so a new action
  // that answers a request needs its row here to keep the numbering in step.
  for (const Row& row : rows) {
    if (row.action != *action) continue;
    if (row.forget_signin) delete_saved_signin(state.data_dir, state.endpoint);
    state.account_message = AccountMessage{true, std::string(row.text), next_account_reply(state)};
    return;
  }
}

void on_privacy(SessionState& state, const nlohmann::json& message) {
  state.remaining = read_u64(message, "remaining").value_or(0);
  // Defaults come first, so missing or unreadable settings reset privacy rather than keep the
  // values of an earlier message.
  state.privacy = Privacy{};
  if (auto it = message.find("settings"); it != message.end())
    if (auto privacy = privacy_from_value(*it)) state.privacy = *privacy;
  state.blocked = read_texts(message, "blocked").value_or(std::vector<std::string>{});
  state.factor = read_true(message, "factor");
  state.mail_enabled = read_true(message, "mail_enabled");
  state.email = read_text(message, "email").value_or("");
}

void on_request(SessionState& state, const nlohmann::json& message) {
  FriendRequest request{read_text(message, "name").value_or(""), read_color(message, "color")};
  if (!state.pending_request)
    state.pending_request = std::move(request);
  else if (state.queued_requests.size() < max_queued_requests)
    state.queued_requests.push_back(std::move(request));
  play_event_sound(state, SoundKind::message);
}

void on_withdrawn(SessionState& state, const nlohmann::json& message) {
  const std::string name = read_text(message, "name").value_or("");
  std::erase_if(state.queued_requests, [&](const FriendRequest& r) { return r.name == name; });
  // This leaves the pending place empty even when others wait; promote_request moves the next one
  // up.
  if (state.pending_request && state.pending_request->name == name) state.pending_request.reset();
}

void promote_request(SessionState& state) {
  if (state.pending_request || state.queued_requests.empty()) return;
  state.pending_request = std::move(state.queued_requests.front());
  state.queued_requests.pop_front();
}

void on_activity(SessionState& state, const nlohmann::json& message) {
  const std::string name = read_text(message, "name").value_or("");
  auto game = message.find("game");
  if (game == message.end() || game->is_null()) {
    state.member_activities.erase(name);
    return;
  }
  auto activity = activity_from_value(*game);
  // An unreadable or invalid game changes nothing, while a missing or null one above removes the
  // member's entry.
  if (!activity || !is_valid_activity(*activity)) return;
  state.member_activities.insert_or_assign(
      name, new_timed_activity(std::move(*activity), state.now(),
                               read_u64(message, "elapsed").value_or(0)));
}

void delete_saved_signin(const std::filesystem::path& data_dir, std::string_view endpoint) {
  const auto name = saved_signin_file_name(endpoint);
  // Without a data directory the joined path would be relative and name a file in the working
  // directory.
  if (!name || data_dir.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove(data_dir / *name, ec);
}

}  // namespace lumeko
