// What the UI does with the signed-in session: the session reader, the
// per-frame application of server messages, the session's requests, calls and
// voice rooms, and the saving of the account's settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/voice_items.h"
#include "session/state.h"

namespace lumeko {

class Runtime;

// [SECTION] texts shown to the user
inline constexpr std::string_view unavailable_text = "Сообщение недоступно на этом устройстве";
inline constexpr std::string_view retry_text = "Повторите действие";
inline constexpr std::string_view forwarded_text = "Сообщение переслано";
inline constexpr std::string_view history_expired_text =
    "Не удалось загрузить историю. Повторите запрос";
inline constexpr std::string_view history_request_failed_text = "Не удалось запросить историю";
inline constexpr std::string_view profiles_request_failed_text =
    "Не удалось запросить профили участников";
inline constexpr std::string_view settings_save_failed_text = "Не удалось сохранить настройки";
inline constexpr std::string_view do_not_disturb = "Не беспокоить";
inline constexpr std::string_view answer_failed_text =
    "Не удалось отправить ответ на запрос. Повторите попытку";
inline constexpr std::string_view decline_failed_text =
    "Не удалось отклонить звонок. Повторите попытку";

// [SECTION] session reader

// Called from the reader's task when the UI queue turns non-empty or closes.
using WakeUi = std::function<void()>;

// Starts the reader once: the connection's incoming receiver is handed to it
// and `inbox` becomes the UI queue. A second call does nothing.
void spawn_session_reader(SessionState& state, Runtime& runtime, WakeUi wake);

// The reader's decision for one item, without waiting.
enum class ReaderRoute { voice, ui };
// With nothing forwarded still waiting, a valid voice item goes to the
// receiver; everything else to the UI queue.
ReaderRoute route_incoming(const WireItem& item, std::size_t pending);

// [SECTION] server messages

// Once per frame on the UI thread; `looked_at` is the chat on screen, if any.
// Returns the number of items taken.
std::size_t poll_server_messages(SessionState& state, const std::optional<ChatTarget>& looked_at);

// One message, already parsed (its sealed text still closed). For tests and
// the frame above.
void apply_server_message(SessionState& state, nlohmann::json message,
                          const std::optional<ChatTarget>& looked_at);

// The timed rules run after each frame's messages.
void run_timed_rules(SessionState& state);

// Handlers, by group.
void on_note(SessionState& state, const nlohmann::json& message);
void on_account(SessionState& state, const nlohmann::json& message);
void on_privacy(SessionState& state, const nlohmann::json& message);
void on_request(SessionState& state, const nlohmann::json& message);
void on_withdrawn(SessionState& state, const nlohmann::json& message);
void on_activity(SessionState& state, const nlohmann::json& message);
void promote_request(SessionState& state);

void on_members(SessionState& state, const nlohmann::json& message);
void on_open(SessionState& state, const ChatTarget& key);
void on_removed(SessionState& state, const ChatTarget& key);
void on_card(Room& room, const nlohmann::json& message);
void on_group_photo(Room& room, const ChatTarget& key, const nlohmann::json& message);

void on_chat(SessionState& state, const ChatTarget& key, Room& room, const nlohmann::json& message,
             const std::optional<ChatTarget>& looked_at);
void on_edited(Room& room, const nlohmann::json& message);
void on_post_deleted(SessionState& state, const ChatTarget& key, Room& room,
                     const nlohmann::json& message);
void on_reactions(SessionState& state, Room& room, const nlohmann::json& message);
void on_seen(Room& room, const nlohmann::json& message);
void on_reset(Room& room, const nlohmann::json& message);
void on_loaded(SessionState& state, Room& room, const nlohmann::json& message);
void on_history_failed(SessionState& state, const nlohmann::json& message);
void expire_history_requests(SessionState& state);

// [SECTION] requests

// Queues the text of an "account" request; its number (from 1, counted per
// connection), or none when it was not queued (the text is then wiped, as the
// connection wipes it once written). The reply that answers it carries the
// same number in `account_message`.
std::optional<std::uint64_t> send_account_request(SessionState& state, std::string request);

// True when a receipt was queued; a refused one leaves the room's read state
// as it was, so the next call sends it.
bool send_seen(SessionState& state, const ChatTarget& target, std::string_view mid,
               std::int64_t seq);
Room* request_history(SessionState& state, const ChatTarget& target, std::string_view query,
                      bool files, std::string_view direction,
                      const std::optional<std::string>& anchor, std::uint8_t gallery);
Room* request_profiles(SessionState& state, const ChatTarget& target);
// True when the answer was queued; otherwise the request stays pending and
// `notice` says so.
bool answer_request(SessionState& state, bool accept);
// True when the decline was queued; otherwise the call keeps ringing and
// `notice` says so.
bool decline_call(SessionState& state);
// The same for an offer that rang too long, without the notice: the frame
// tries again every frame until the queue has room.
bool decline_expired_call(SessionState& state);

// [SECTION] calls and voice rooms
// The dispatch's entry points into the call state; see calls.cpp.

void on_pong(SessionState& state, const nlohmann::json& message);
void on_room_decline(SessionState& state, const ChatTarget& key);
void on_voice_item(SessionState& state, const BinaryItem& item);
// Called by "members" before the room's list is replaced (old) and after.
struct VoiceFlags {
  bool old_other = false;
  bool new_other = false;
  bool old_me = false;
  bool new_me = false;
};
VoiceFlags voice_flags(const SessionState& state, const std::vector<Member>& old_list,
                       const std::vector<Member>& new_list);
void release_left_voice_slots(SessionState& state, const ChatTarget& key,
                              const std::vector<Member>& old_list,
                              const std::vector<Member>& new_list);
void run_call_state_machine(SessionState& state, const ChatTarget& key, const VoiceFlags& flags);
// "removed" for the voice room, or a note naming it: the call ends locally.
void end_call_locally(SessionState& state);
void update_speaking_marks(SessionState& state);
void run_call_timers(SessionState& state);
// Closes the audio output once it had nothing to play outside a call for
// quiet_output_close; part of run_call_timers.
void close_quiet_output(SessionState& state, Instant now);
void note_session_end(SessionState& state);

void leave_voice_room(SessionState& state);
void stop_voice(SessionState& state);
void update_peer_gains(SessionState& state);
void play_event_sound(SessionState& state, SoundKind kind);

// [SECTION] settings

// Writes the settings through "<name>.tmp" and a rename. False (and the
// notice set) when either step failed.
bool save_settings(SessionState& state);
// The same with another document in the session's settings file (a commit
// that is written before it is applied).
bool save_settings(SessionState& state, const Settings& settings);
// Writes "login-effect.json" beside the settings file when its content
// changed. False when it had to be written and could not be.
bool save_login_effect(const SessionState& state);
// The text of "login-effect.json" for a theme.
std::string login_effect_text(const Theme& theme);

// Removes the saved sign-in of an endpoint from the data folder.
void delete_saved_signin(const std::filesystem::path& data_dir, std::string_view endpoint);

// [SECTION] small readers of message values

std::optional<std::uint64_t> read_u64(const nlohmann::json& message, const char* key);
std::optional<std::int64_t> read_i64(const nlohmann::json& message, const char* key);
std::optional<std::string> read_text(const nlohmann::json& message, const char* key);
bool read_true(const nlohmann::json& message, const char* key);

}  // namespace lumeko
