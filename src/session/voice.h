// Voice rooms from the UI's side: joining and leaving a call, the "voice"
// request that tells the server the own state, the microphone switch, the
// screen-sharing flag with the game presence it changes, and the time limits of
// the call rules the dispatch runs every frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "session/session.h"

namespace lumeko {

// [SECTION] texts shown to the user
inline constexpr std::string_view peer_offline_text = "Собеседник не в сети";
inline constexpr std::string_view call_dropped_text = "Звонок прерван. Очередь отправки заполнена";
inline constexpr std::string_view join_failed_text = "Не удалось присоединиться к звонку";
inline constexpr std::string_view no_answer_text = "Нет ответа";
inline constexpr std::string_view devices_switched_text =
    "Звук переключён на устройства по умолчанию. Микрофон выключен";
inline constexpr std::string_view no_audio_device_text = "Нет доступного звукового устройства";

// [SECTION] voice room control

// Leaves any other call first. A direct chat needs the other person online;
// failures land in `notice`.
void join_voice_room(SessionState& state, ChatTarget target);
// The own user is in that call as the server lists it; a direct chat also
// needs the other person in voice.
bool in_voice_room(const SessionState& state, const ChatTarget& target);
// Tells the server the own state in the voice room. When it cannot be queued
// the call is left and `notice` says why; false then and without a room.
bool send_voice_state(SessionState& state, bool update, bool answering);
void toggle_mute(SessionState& state);
// Mutes without a sound and without telling the server (rejoining, device
// recovery).
void mute_microphone(SessionState& state);

// [SECTION] screen sharing and game presence

// Re-announces the game activity (a ringing call is declined first while the
// screen is shared or streamer mode is on). Sharing the screen publishes as in
// streamer mode.
void refresh_presence(SessionState& state, std::optional<Activity> manual);
void set_sharing_screen(SessionState& state, bool on);

// Whole seconds from `since` to `now`; negative when the clock went back.
inline std::int64_t whole_seconds(Instant since, Instant now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

}  // namespace lumeko
