// The session's side of calls: voice items reaching the UI thread, probes,
// the voice flags of member lists, leaving a voice room and event sounds.
// The call state machine and the per-frame call timers are in
// call_rules.cpp.
#include <nlohmann/json.hpp>

#include "session/session.h"

namespace lumeko {
namespace {

// Keeps the newest max_rtt_samples results by dropping the oldest before adding.
void add_rtt_sample(SessionState& state, RttSample sample) {
  if (state.rtt_samples.size() >= max_rtt_samples) state.rtt_samples.pop_front();
  state.rtt_samples.push_back(sample);
}

// Levels are percentages and a name without one plays unchanged: a missing entry gives 1.0, a
// stored 150 gives 1.5.
float member_gain(const SessionState& state, const std::string& name) {
  auto it = state.settings.levels.find(name);
  return (it == state.settings.levels.end() ? 100.0f : it->second) / 100.0f;
}

}  // namespace

void on_pong(SessionState& state, const nlohmann::json& message) {
  const auto id = read_u64(message, "id");
  // Only the answer to the outstanding probe counts. One that arrives after run_probes gave up on
  // its probe finds no match, so it is not counted a second time.
  if (!state.pending_probe || !id || *id != state.pending_probe->id) return;
  const auto elapsed = state.now() - state.pending_probe->sent;
  state.pending_probe.reset();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // The seconds are truncated, so 2999 ms is still in time and 3000 ms is recorded as lost.
  const bool in_time = seconds.count() < 3;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  add_rtt_sample(state,
                 RttSample{in_time ? 1u : 0u,
                           in_time ? static_cast<std::uint32_t>(std::max<long long>(ms, 0)) : 0u});
}

void on_room_decline(SessionState& state, const ChatTarget& key) {
  if (!state.voice_room || !(*state.voice_room == key)) return;
  leave_voice_room(state);
  state.notice = "Звонок отклонён или абонент занят";
}

void on_voice_item(SessionState& state, const BinaryItem& item) {
  const auto view = parse_voice_item(WireItem(item));
  // Packets for a room other than the current call are dropped, such as those still arriving after
  // a switch of rooms.
  if (!view || !state.voice_room || state.voice_room->room != view->room) return;
  const Room* room = find_room(state, *state.voice_room);
  if (!room || !state.audio->output_open()) return;
  SharedVoice& voice = *state.audio->voice;
  // The lock is held over the whole item, since decoding writes to the voice state that
  // update_speaking_marks also reads under this mutex.
  std::lock_guard lock(voice.mutex);
  // Each record is one slot byte followed by the packet, so the first has its slot at 0 and its
  // packet from 1. The loop relies on records holding whole records.
  for (std::size_t at = 0; at < view->records.size(); at += voice_record_size) {
    const std::uint8_t slot = view->records[at];
    const Member* speaker = nullptr;
    for (const Member& m : room->members)
      if (m.id == slot && m.voice && !m.muted && m.name != state.user_name) {
        speaker = &m;
        break;
      }
    // A slot is decoded only if the member list shows it in voice, unmuted and not this user, so
    // one's own voice is not played back.
    if (!speaker) continue;
    decode_peer_packet(voice, slot, view->records.subspan(at + 1, voice_packet_size),
                       member_gain(state, speaker->name));
  }
}

VoiceFlags voice_flags(const SessionState& state, const std::vector<Member>& old_list,
                       const std::vector<Member>& new_list) {
  // The values are positional: others before and after, then this user before and after.
  // Reordering the fields of VoiceFlags would silently swap them.
  return VoiceFlags{other_member_in_voice(old_list, state.user_name),
                    other_member_in_voice(new_list, state.user_name),
                    member_in_voice(old_list, state.user_name),
                    member_in_voice(new_list, state.user_name)};
}

void release_left_voice_slots(SessionState& state, const ChatTarget& key,
                              const std::vector<Member>& old_list,
                              const std::vector<Member>& new_list) {
  if (!state.voice_room || !(*state.voice_room == key) || old_list.empty()) return;
  for (const Member& old : old_list) {
    if (!old.voice || old.name == state.user_name) continue;
    // Id and name must both match, so a slot handed to another person is released before the
    // newcomer uses it. Muting releases the slot too.
    const bool still = std::any_of(new_list.begin(), new_list.end(), [&](const Member& m) {
      return m.id == old.id && m.name == old.name && m.voice && !m.muted;
    });
    // The range is checked before narrowing: an id of 257 would otherwise become slot 1 and
    // release someone else's voice.
    if (!still && old.id < 256) release_voice_slot(*state.audio, static_cast<std::uint8_t>(old.id));
  }
}

// Clears the call without telling the server or playing a sound.
void end_call_locally(SessionState& state) {
  state.joined_at.reset();
  state.calling_since.reset();
  state.audio->stop_call_audio();
  state.voice_room.reset();
}

void update_speaking_marks(SessionState& state) {
  AudioEngine& audio = *state.audio;
  const Instant now = state.now();
  {
    // The marks are moved to the session's own map under the lock, and the rest of the work runs
    // after it is released.
    std::lock_guard lock(audio.voice->mutex);
    for (const auto& [slot, at] : audio.voice->state.speaking)
      audio.speaking[slot] = at;
    audio.voice->state.speaking.clear();
  }
  // Slot 0 stands for this user's microphone, while update_peer_gains gives peers slots from 1.
  // The counter is emptied even when muted, so old speech does not light the mark after unmuting.
  if (audio.capture->spoke.exchange(0) != 0 && !audio.capture->muted) audio.speaking[0] = now;
  std::erase_if(audio.speaking,
                [&](const auto& mark) { return now - mark.second >= speaking_hold; });
}

void note_session_end(SessionState& state) {
  // Only an established call is remembered for rejoining. This has to run before leave_voice_room,
  // which clears the fields read here.
  if (state.voice_room && !state.joined_at && !state.calling_since)
    state.rejoin = Rejoin{state.voice_room->room, state.now()};
  else
    state.rejoin.reset();
}

void stop_voice(SessionState& state) {
  state.joined_at.reset();
  state.calling_since.reset();
  state.audio->stop_call_audio();
  state.voice_room.reset();
}

void leave_voice_room(SessionState& state) {
  state.joined_at.reset();
  state.calling_since.reset();
  state.audio->stop_call_audio();
  // Taking the room out makes a repeated call harmless: the second finds none, so the command and
  // the sound go out once.
  auto left = std::exchange(state.voice_room, std::nullopt);
  if (!left) return;
  (void)send_command(state.connection.outgoing,
                     {{"t", "voice"}, {"on", false}, {"room", left->room}});
  play_event_sound(state, SoundKind::leaving);
}

void update_peer_gains(SessionState& state) {
  if (!state.voice_room) return;
  // Slots start at their default, so a member who left or muted gets no gain set. The id is
  // checked against voice_slots before it is used as an index.
  SlotGains gains{};
  if (const Room* room = find_room(state, *state.voice_room))
    for (const Member& m : room->members)
      if (m.voice && !m.muted && m.name != state.user_name && m.id >= 1 && m.id < voice_slots)
        gains[m.id] = SlotGain{true, member_gain(state, m.name)};
  if (!state.audio->capture_open()) return;
  state.audio->assign_voice_gains(state.voice_room->room, gains);
}

void play_event_sound(SessionState& state, SoundKind kind) {
  const Sound& sound = state.settings.audio;
  const bool streaming = state.sharing_screen || state.settings.games.streamer;
  bool allowed = false;
  using enum SoundKind;
  const bool feedback_kind = kind == sending || kind == click || kind == copying || kind == saving;
  const bool alert_kind = kind == message || kind == attachment;
  // While streaming, message, attachment and ringtone sounds are dropped outright. The rest still
  // follow their own switch: sending follows feedback, entering follows calls.
  if (streaming) {
    if (alert_kind || kind == ringtone) return;
    allowed = feedback_kind ? sound.feedback : sound.calls;
  } else if (feedback_kind) {
    allowed = sound.feedback;
  } else if (alert_kind) {
    allowed = sound.alerts;
  } else {
    allowed = sound.calls;
  }
  if (!allowed || !state.settings.theme.sound) return;
  // Do-not-disturb is applied last and does not affect call sounds such as entering and leaving.
  if (state.settings.card.mood == do_not_disturb && (kind == message || kind == click)) return;
  (void)state.audio->play_sound(kind);
}

}  // namespace lumeko
