// The call state machine that member lists drive, and the timed call rules of
// every frame: ringing and joining limits, rejoining after a reconnect, loop
// tones, audio device recovery, the talking-while-muted hint and round-trip
// probes.
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "session/voice.h"

namespace lumeko {
namespace {

// A lost probe is stored as zero answers and zero milliseconds, the same form on_pong gives an
// answer that came too late. The oldest sample is dropped first once the list is full.
void add_lost_sample(SessionState& state) {
  if (state.rtt_samples.size() >= max_rtt_samples) state.rtt_samples.pop_front();
  state.rtt_samples.push_back(RttSample{0, 0});
}

void call_connected(SessionState& state) {
  state.audio->set_loop_tone(SoundKind::none);
  play_event_sound(state, SoundKind::entering);
}

// Used when a member list already shows the call as over, so it clears the call through
// stop_voice, which sends no "voice" command, unlike leave_voice_room.
void call_ended(SessionState& state) {
  stop_voice(state);
  play_event_sound(state, SoundKind::leaving);
}

bool busy(const SessionState& state) {
  return state.sharing_screen || state.settings.games.streamer || state.voice_room ||
         state.call_offer || state.settings.card.mood == do_not_disturb;
}

// An unset time counts as not old, so a timer that is not running cannot expire.
bool older_than(const std::optional<Instant>& since, Instant now, std::int64_t seconds) {
  return since && whole_seconds(*since, now) >= seconds;
}

// [SECTION] after-drain steps, in the order they run

void expire_call_offer(SessionState& state, Instant now) {
  if (state.call_offer && whole_seconds(state.call_offer_at, now) >= offer_ring_seconds)
    (void)decline_expired_call(state);
}

void rejoin_lost_call(SessionState& state, Instant now) {
  // The stored rejoin is taken out first, so each return below drops it for good except the one
  // that puts it back for a room not listed yet. That retry is still bounded by the age check on
  // the next frame.
  auto rejoin = std::exchange(state.rejoin, std::nullopt);
  if (!rejoin || state.voice_room) return;
  const std::int64_t age = whole_seconds(rejoin->lost_at, now);
  if (age < 0 || age > rejoin_seconds) return;
  const ChatTarget* listed = find_room_key(state, rejoin->room);
  if (!listed) {
    state.rejoin = std::move(rejoin);  // its "members" may come in a later frame
    return;
  }
  const ChatTarget key = *listed;
  const Room* room = find_room(state, key);
  if (!room || room->restricted) return;
  // An offer from another room wins over the old call. An offer from the same room does not block
  // the rejoin, since joining answers it.
  if (state.call_offer && !(*state.call_offer == key)) return;
  // Muting comes before the join, so the resumed call starts with the microphone off.
  mute_microphone(state);
  state.chat_to_open = key;
  join_voice_room(state, key);
}

void expire_joining(SessionState& state, Instant now) {
  // leave_voice_room clears both joined_at and calling_since, so when this limit fires the
  // no-answer check below finds nothing and cannot replace the notice.
  if (older_than(state.joined_at, now, join_seconds)) {
    leave_voice_room(state);
    state.notice = std::string(join_failed_text);
  }
  if (older_than(state.calling_since, now, no_answer_seconds)) {
    leave_voice_room(state);
    state.notice = std::string(no_answer_text);
  }
}

SoundKind wanted_loop_tone(const SessionState& state) {
  const Sound& sound = state.settings.audio;
  if (!state.settings.theme.sound || !sound.calls || !(sound.ring_level > 0) || state.ended)
    return SoundKind::none;
  // An incoming offer takes priority over the waiting tone. Under do_not_disturb the offer is
  // passed over and the waiting tone may still be chosen.
  if (state.call_offer && state.settings.card.mood != do_not_disturb) return SoundKind::ringtone;
  if (state.calling_since) return SoundKind::waiting;
  return SoundKind::none;
}

void recover_audio_devices(SessionState& state) {
  AudioEngine& audio = *state.audio;
  // Both flags are read and cleared before either is tested. Testing them in one short-circuit
  // expression could leave the second set and cause another full recovery on the next frame.
  const bool output_fault = audio.output_fault->exchange(false);
  const bool capture_fault = audio.capture->fault.exchange(false);
  if (!output_fault && !capture_fault) return;
  audio.stop_call_audio();
  audio.close_output();
  audio.replace_mixer();
  if (!state.voice_room) return;
  mute_microphone(state);
  // A true result means capture did not start, so the call is left. The last argument is true just
  // for an established call, one that is neither joining nor waiting for an answer.
  if (audio.start_call_capture(VoiceTarget{state.connection.outgoing, state.voice_room->room},
                               !state.joined_at && !state.calling_since)) {
    leave_voice_room(state);
    state.notice = std::string(no_audio_device_text);
    return;
  }
  update_peer_gains(state);
  // A voice state that could not be queued has left the call and says so.
  if (send_voice_state(state, true, false)) state.notice = std::string(devices_switched_text);
}

void hint_muted_talk(SessionState& state, Instant now) {
  AudioEngine& audio = *state.audio;
  // The counter is emptied even when the microphone is not muted, so speech from before muting is
  // not counted towards the hint.
  const std::uint32_t count = audio.capture->muted_talk_ms.exchange(0);
  if (!audio.capture->muted) {
    state.muted_talk_at.reset();
    state.muted_talk_frames = 0;
    return;
  }
  // One frame without muted speech restarts the count, so the hint needs speech in an unbroken run
  // of frames.
  if (count == 0) {
    state.muted_talk_frames = 0;
    return;
  }
  // The addition stops at the type's maximum instead of wrapping to a small number. With 10 left
  // and a count of 25, only 10 is added.
  const std::uint32_t room_left =
      std::numeric_limits<std::uint32_t>::max() - state.muted_talk_frames;
  state.muted_talk_frames += std::min(count, room_left);
  if (state.muted_talk_frames >= muted_talk_hint_frames) {
    state.muted_talk_at = now;
    state.muted_talk_frames = 0;
  }
}

void run_probes(SessionState& state, Instant now) {
  // Expiry runs before the sending conditions, so a lost probe is recorded even while new ones are
  // held back, and its place is free for a new probe in the same frame.
  if (state.pending_probe &&
      whole_seconds(state.pending_probe->sent, now) > probe_interval_seconds) {
    add_lost_sample(state);
    state.pending_probe.reset();
  }
  if (!state.audio->output_open() || state.joined_at || state.calling_since || state.pending_probe)
    return;
  if (state.last_probe_at && whole_seconds(*state.last_probe_at, now) < probe_interval_seconds)
    return;
  const std::uint64_t id = ++state.probe_counter;
  state.last_probe_at = now;
  // A probe that could not be queued counts as lost at once. It leaves nothing pending, so the
  // next try waits for the interval from last_probe_at.
  if (send_command(state.connection.outgoing, {{"t", "probe"}, {"id", id}}))
    state.pending_probe = PendingProbe{id, now};
  else
    add_lost_sample(state);
}

}  // namespace

void run_call_state_machine(SessionState& state, const ChatTarget& key, const VoiceFlags& flags) {
  if (state.voice_room && *state.voice_room == key) {
    // Capture goes live only while both this user and someone else are in voice.
    state.audio->capture->live = flags.new_other && flags.new_me;
    if (flags.new_me) {
      const bool was_joining = std::exchange(state.joined_at, std::nullopt).has_value();
      if (flags.new_other) {
        // When this user called first, the earlier list cleared joined_at but left calling_since
        // set. The other member's arrival therefore ends the wait here, and the connected sound
        // plays once.
        if (state.calling_since) {
          state.calling_since.reset();
          call_connected(state);
        } else if (was_joining) {
          call_connected(state);
        }
      } else if (flags.old_other && !key.group) {
        // In a direct room the call ends when the other member leaves. A group call goes on with
        // this user alone in it.
        call_ended(state);
      } else if (was_joining && !state.calling_since) {
        call_connected(state);
      }
    } else if (flags.old_me) {
      call_ended(state);
    } else if (!key.group && !flags.new_other && flags.old_other) {
      // The other member hung up before this user was ever listed in voice, so the join has nobody
      // left to reach.
      call_ended(state);
    }
  } else if (!key.group && !flags.old_other && flags.new_other) {
    // busy also counts an offer that is already ringing, so a second caller is declined and the
    // first offer stays.
    if (busy(state)) {
      (void)send_command(state.connection.outgoing, {{"t", "decline"}, {"room", key.room}});
    } else {
      state.call_offer = key;
      state.call_offer_at = state.now();
    }
  }
  // The caller giving up, or leaving voice for another reason, withdraws the offer. This runs
  // after the branches above and also covers the room already joined.
  if (!flags.new_other && state.call_offer && *state.call_offer == key) state.call_offer.reset();
}

void close_quiet_output(SessionState& state, Instant now) {
  AudioEngine& audio = *state.audio;
  const bool call_side = state.voice_room || state.call_offer || state.calling_since ||
                         state.joined_at || audio.capture_open();
  // Any call activity or sound still in the mixer restarts the quiet period, so the output closes
  // only after quiet_output_close without a break.
  if (!audio.output_open() || call_side || !mixer_is_quiet(*audio.voice->mixer)) {
    audio.output_quiet_since.reset();
    return;
  }
  if (!audio.output_quiet_since) audio.output_quiet_since = now;
  if (now - *audio.output_quiet_since < quiet_output_close) return;
  audio.close_output();
  audio.output_quiet_since.reset();
}

void run_call_timers(SessionState& state) {
  // One time is used for all the steps. Expiry and rejoining run before the loop tone is chosen,
  // so an offer that has just expired stops ringing in the same frame.
  const Instant now = state.now();
  expire_call_offer(state, now);
  rejoin_lost_call(state, now);
  expire_joining(state, now);
  state.audio->set_loop_tone(wanted_loop_tone(state));
  recover_audio_devices(state);
  close_quiet_output(state, now);
  // Checked after the steps above, because they can leave or join a room.
  if (!state.voice_room) return;
  hint_muted_talk(state, now);
  run_probes(state, now);
}

}  // namespace lumeko
