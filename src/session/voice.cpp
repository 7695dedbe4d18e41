// Joining a voice room, the own voice state and the microphone switch.
#include "session/voice.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace lumeko {
namespace {

bool someone_else_in_voice(const Room& room, const std::string& user_name) {
  return std::any_of(room.members.begin(), room.members.end(),
                     [&](const Member& m) { return m.voice && m.name != user_name; });
}

void clear_call_quality(SessionState& state) {
  state.rtt_samples.clear();
  state.last_probe_at.reset();
  state.muted_talk_at.reset();
  state.pending_probe.reset();
  state.probe_counter = 0;
  state.muted_talk_frames = 0;
}

// The muted flag flipped in one atomic step; returns the new value.
bool flip_muted(std::atomic<bool>& muted) {
  bool was = muted.load();
  // On failure compare_exchange_weak stores the current value in was, so the next try flips what
  // another thread has just written. It may also fail without a change, which is why this is a
  // loop.
  while (!muted.compare_exchange_weak(was, !was)) {
  }
  return !was;
}

void clear_capture_counters(AudioEngine& audio) {
  audio.capture->level = 0;
  audio.capture->spoke = 0;
  audio.speaking.erase(0);
}

}  // namespace

// The old call is left before any check, so a failed join leaves the user in no call. target is
// passed by value and stays valid while leaving changes the state.
void join_voice_room(SessionState& state, ChatTarget target) {
  leave_voice_room(state);
  const Room* room = find_room(state, target);
  if (!room) return;
  if (!target.group) {
    const bool peer_online =
        std::any_of(room->members.begin(), room->members.end(),
                    [&](const Member& m) { return m.name == target.name && m.online; });
    if (!peer_online) {
      state.notice = std::string(peer_offline_text);
      return;
    }
  }
  const bool someone_in = someone_else_in_voice(*room, state.user_name);

  // Not live: the dispatch sets it once the server lists us.
  if (auto failure = state.audio->start_call_capture(
          VoiceTarget{state.connection.outgoing, target.room}, false)) {
    // voice_room is not set yet, so there is no joined call to undo here. The notice is written
    // after decline_call so that the capture failure is the text that remains.
    decline_call(state);
    state.notice = std::move(*failure);
    return;
  }
  state.call_offer.reset();
  const Instant now = state.now();
  state.joined_at = now;
  // Only a direct chat with nobody else in voice counts as calling. If the other person is already
  // in, this join is the answer, and a group does not ring at all.
  if (!target.group && !someone_in) state.calling_since = now;
  clear_call_quality(state);
  // Read before target is moved from on the next line.
  const bool answering = !target.group && someone_in;
  state.voice_room = std::move(target);
  // Comes last because send_voice_state needs voice_room set, and because a full queue makes it
  // leave the call again, which must find the finished state.
  send_voice_state(state, false, answering);
}

bool in_voice_room(const SessionState& state, const ChatTarget& target) {
  if (!state.voice_room || !(*state.voice_room == target)) return false;
  const auto found = state.rooms.find(target);
  if (found == state.rooms.end()) return false;
  const std::vector<Member>& members = found->second.members;
  if (!member_in_voice(members, state.user_name)) return false;
  if (target.group) return true;
  // With exactly two members, both in voice means the other person has joined too; until then a
  // direct call is still ringing and this returns false.
  return members.size() == 2 &&
         std::all_of(members.begin(), members.end(), [](const Member& m) { return m.voice; });
}

bool send_voice_state(SessionState& state, bool update, bool answering) {
  if (!state.voice_room) return false;
  nlohmann::json request = {{"t", "voice"},
                            {"on", true},
                            {"room", state.voice_room->room},
                            {"mute", state.audio->capture->muted.load()},
                            {"update", update},
                            {"answering", answering}};
  if (send_command(state.connection.outgoing, std::move(request))) return true;
  // A state the server did not get would leave the two sides disagreeing, so the call ends. The
  // notice follows the leave so that it is the last one written.
  leave_voice_room(state);
  state.notice = std::string(call_dropped_text);
  return false;
}

void toggle_mute(SessionState& state) {
  if (!state.voice_room) return;
  AudioEngine& audio = *state.audio;
  audio.capture->muted_talk_ms.exchange(0);
  // The flag flips before the voice request is built, since send_voice_state reads it from the
  // capture itself.
  const bool muted = flip_muted(audio.capture->muted);
  clear_capture_counters(audio);
  play_event_sound(state, muted ? SoundKind::mic_off : SoundKind::mic_on);
  send_voice_state(state, true, false);
}

void mute_microphone(SessionState& state) {
  AudioEngine& audio = *state.audio;
  // exchange returns the earlier value: a microphone that was already muted keeps its counters,
  // and a repeated call changes nothing.
  if (audio.capture->muted.exchange(true)) return;
  audio.capture->muted_talk_ms = 0;
  clear_capture_counters(audio);
}

}  // namespace lumeko
