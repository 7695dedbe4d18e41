// Joining, leaving and the own voice state; the microphone switch, peer gains
// and the gate of event sounds.
#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/session_calls_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;
using nlohmann::json;

// Tests with a single scenario use the inherited client and rooms; table tests build a fresh
// CallScene for each row, so a joined room or a queued message of one row cannot reach the next.
class Voice : public CallTest {};

// The same join has two outcomes, chosen by whether bob is already in voice. If he is not,
// calling_since is set and the message says answering false; if he is, no ringing starts and
// answering is true.
TEST_F(Voice, JoiningADirectChatRingsOrAnswers) {
  struct Case {
    const char* name;
    bool bob_voice;
    bool ringing;
    bool answering;
  };
  for (const Case& c : {Case{"bob not in voice: ringing", false, true, false},
                        Case{"bob in voice: answering his call", true, false, true}}) {
    SCOPED_TRACE(c.name);
    CallScene t;
    t.direct_members(false, c.bob_voice);
    // Drops whatever the member list made the client send, so the voice message counted below
    // comes from the join itself.
    t.ann.take_sent();
    join_voice_room(t.ann.state, t.direct());
    ASSERT_TRUE(t.ann.state.voice_room);
    EXPECT_EQ(*t.ann.state.voice_room, t.direct());
    EXPECT_TRUE(t.ann.state.joined_at);
    EXPECT_EQ(t.ann.state.calling_since.has_value(), c.ringing);
    EXPECT_FALSE(t.ann.state.call_offer);  // answering drops bob's ringing offer
    ASSERT_TRUE(t.ann.audio->capture_target);
    EXPECT_EQ(t.ann.audio->capture_target->room, "d:ann:bob");
    // Joining opens the microphone for this room but does not yet make it live.
    EXPECT_FALSE(t.ann.audio->capture->live);
    const auto voice = t.ann.take_sent_of("voice");
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0]["answering"], c.answering);
    // The value false sets a join apart from a later change of state: toggle_mute sends the same
    // message with update true.
    EXPECT_EQ(voice[0]["update"], false);
  }
}

// Only direct chats ring or answer. In a group both stay off, even when another member is already
// in voice, which is the case that would count as answering in a direct chat.
TEST_F(Voice, JoiningAGroupNeverRings) {
  for (bool someone_in : {false, true}) {
    CallScene t;
    t.team_members(false, someone_in, false);
    t.ann.take_sent();
    join_voice_room(t.ann.state, t.team());
    EXPECT_FALSE(t.ann.state.calling_since);
    const auto voice = t.ann.take_sent_of("voice");
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0]["answering"], false);
  }
}

// Three refusals that differ in what the user sees: an offline peer gives a notice, an unknown
// room gives none, and a microphone failure shows the engine's own text. None of them may leave
// voice_room set.
TEST_F(Voice, JoinFailuresJoinNothing) {
  // The other person offline.
  direct_members(false, false, false);
  join_voice_room(ann.state, direct());
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_EQ(ann.state.notice, peer_offline_text);
  EXPECT_FALSE(ann.audio->capturing);

  // A room the session does not know.
  ann.state.notice.reset();
  join_voice_room(ann.state, ChatTarget{"g:none", "none", true, false});
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_FALSE(ann.state.notice);

  // No microphone: the ringing call is declined and the engine's text shown.
  team_members(false, false, false);
  // Bob in voice while the user is not makes the direct chat ring. The room joined below is the
  // group, so the decline at the end concerns a different room from the one that failed.
  direct_members(false, true);
  ASSERT_TRUE(ann.state.call_offer);
  ann.take_sent();
  ann.audio->capture_failure = "Микрофон не найден";
  join_voice_room(ann.state, team());
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_FALSE(ann.state.call_offer);
  EXPECT_EQ(ann.state.notice, "Микрофон не найден");
  const auto sent = ann.take_sent();
  // Exactly one message: the decline goes out, but no voice message does, so the server never
  // hears of a join that failed.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json{{"t", "decline"}, {"room", "d:ann:bob"}}));
}

// A user is in one voice room at a time. Moving needs no separate leave call: the join sends the
// leave for the old room first and then announces the new one.
TEST_F(Voice, JoiningAnotherRoomLeavesTheFirst) {
  join_voice_room(ann.state, team());
  ann.take_sent();
  ann.audio->played.clear();
  direct_members(false, true);  // bob calls: busy, declined at once
  // Taking the decline here also removes it from the outgoing queue; otherwise the batch checked
  // below would hold three messages instead of two.
  EXPECT_EQ(ann.take_sent_of("decline").size(), 1u);
  join_voice_room(ann.state, direct());
  const auto sent = ann.take_sent();
  ASSERT_EQ(sent.size(), 2u);
  // The order matters: the leave names the old room and must come before the join message for the
  // new one.
  EXPECT_EQ(sent[0], (json{{"t", "voice"}, {"on", false}, {"room", "g:team"}}));
  EXPECT_EQ(sent[1]["room"], "d:ann:bob");
  // Moving plays the leaving sound once and adds no sound of its own for the join.
  EXPECT_EQ(ann.audio->played, std::vector<SoundKind>{SoundKind::leaving});
}

TEST_F(Voice, LeavingWithoutARoomStillStopsTheCallAudio) {
  // Compared as a difference, because building the scene may already have stopped the audio.
  const int stops = ann.audio->stops;
  leave_voice_room(ann.state);
  EXPECT_EQ(ann.audio->stops, stops + 1);
  EXPECT_TRUE(sent_texts().empty());
  EXPECT_TRUE(ann.audio->played.empty());
}

// Clears the room and the join time on this side only. Unlike moving to another room, it sends no
// message with on false and plays no leaving sound.
TEST_F(Voice, StopVoiceLeavesSilently) {
  join_voice_room(ann.state, team());
  ann.take_sent();
  ann.audio->played.clear();
  stop_voice(ann.state);
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_FALSE(ann.state.joined_at);
  EXPECT_TRUE(sent_texts().empty());
  EXPECT_TRUE(ann.audio->played.empty());
}

// A state the server cannot be told about must not live on locally: when the queue is full, the
// send returns false, the room is left, the microphone closes and the notice explains it.
TEST_F(Voice, VoiceStateThatCannotBeQueuedLeavesTheCall) {
  join_voice_room(ann.state, team());
  ann.take_sent();
  fill_outgoing();
  EXPECT_FALSE(send_voice_state(ann.state, true, false));
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_EQ(ann.state.notice, call_dropped_text);
  EXPECT_FALSE(ann.audio->capturing);
  // Without a room there is nothing to send.
  ann.take_sent();
  // The queue was emptied just before, so this false comes from the missing room and not from lack
  // of space. Callers get the same result for both reasons.
  EXPECT_FALSE(send_voice_state(ann.state, false, false));
  EXPECT_TRUE(sent_texts().empty());
}

// Two conditions must hold together: the user joined the room here, and the server's list shows
// the user in voice there. A direct chat also needs the other person in voice, while a group
// counts with the user alone.
TEST_F(Voice, InVoiceRoomNeedsTheServersList) {
  struct Case {
    const char* name;
    std::function<void(CallScene&)> arrange;
    bool direct_in;
    bool team_in;
  };
  const std::vector<Case> cases = {
      {"asked to join, not listed yet",
       [](CallScene& t) { join_voice_room(t.ann.state, t.direct()); }, false, false},
      {"direct chat with only the user in voice",
       [](CallScene& t) {
         join_voice_room(t.ann.state, t.direct());
         t.direct_members(true, false);
       },
       false, false},
      {"direct chat with both in voice",
       [](CallScene& t) {
         join_voice_room(t.ann.state, t.direct());
         t.direct_members(true, true);
       },
       true, false},
      {"group with only the user in voice",
       [](CallScene& t) {
         join_voice_room(t.ann.state, t.team());
         t.team_members(true, false, false);
       },
       false, true},
      {"listed in voice in a room the user did not join",
       [](CallScene& t) { t.team_members(true, true, false); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallScene t;
    c.arrange(t);
    // Both rooms are asked in each row, so that being in one is also shown not to count for the
    // other.
    EXPECT_EQ(in_voice_room(t.ann.state, t.direct()), c.direct_in);
    EXPECT_EQ(in_voice_room(t.ann.state, t.team()), c.team_in);
  }
}

// Each toggle flips the flag, clears what was measured from the user's microphone before it, and
// sends one voice message with update true. Outside a room it does nothing at all.
TEST_F(Voice, ToggleMuteFlipsTheFlagAndTellsTheServer) {
  toggle_mute(ann.state);  // without a room: nothing
  EXPECT_FALSE(ann.audio->capture->muted);
  EXPECT_TRUE(sent_texts().empty());

  join_voice_room(ann.state, team());
  ann.take_sent();
  ann.audio->played.clear();
  for (bool expect_muted : {true, false}) {
    // The readings are seeded again on each pass, so both muting and unmuting have something to
    // clear. Entry 0 must vanish together with the capture's own readings, while entry 2 must
    // survive.
    ann.audio->speaking[0] = ann.clock->now;
    ann.audio->speaking[2] = ann.clock->now;
    ann.audio->capture->muted_talk_ms = 40;
    ann.audio->capture->level = 0.5f;
    ann.audio->capture->spoke = 3;
    toggle_mute(ann.state);
    EXPECT_EQ(ann.audio->capture->muted, expect_muted);
    EXPECT_EQ(ann.audio->capture->muted_talk_ms, 0u);
    EXPECT_EQ(ann.audio->capture->level, 0.0f);
    EXPECT_EQ(ann.audio->capture->spoke, 0u);
    EXPECT_FALSE(ann.audio->speaking.contains(0));
    EXPECT_TRUE(ann.audio->speaking.contains(2));
    const auto voice = ann.take_sent_of("voice");
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0]["mute"], expect_muted);
    EXPECT_EQ(voice[0]["update"], true);
    EXPECT_EQ(voice[0]["answering"], false);
  }
  EXPECT_EQ(ann.audio->played, (std::vector<SoundKind>{SoundKind::mic_off, SoundKind::mic_on}));
}

// A member's id is the slot number and the stored percentage becomes the gain: bob's 50 gives 0.5,
// and cid, who has no entry, gets 1.0. The user's own slot 1 stays disabled despite a stored 10.
// Slots also stay disabled for dan with his extra flag, for fay outside voice and for gus with id
// 0; hal's id 33 must enable none.
TEST_F(Voice, PeerGainsFollowTheStoredVolumes) {
  ann.state.settings.levels = {{"bob", 50}, {"eve", 0}, {"ann", 10}};
  ann.apply(members_message("g:team", "team",
                            {voice_member("ann", 1, true), voice_member("bob", 2, true),
                             voice_member("cid", 3, true), voice_member("dan", 4, true, true),
                             voice_member("eve", 5, true), voice_member("fay", 6, false),
                             voice_member("gus", 0, true), voice_member("hal", 33, true)}));
  join_voice_room(ann.state, team());
  update_peer_gains(ann.state);
  SlotGains gains;
  {
    // The slots are copied under the mutex and compared after it is released. The inner scope also
    // frees it before the later frame, which writes the gains again.
    std::lock_guard lock(ann.audio->voice->mutex);
    EXPECT_EQ(ann.audio->voice->state.room, "g:team");
    gains = ann.audio->voice->state.slots;
  }
  struct Expect {
    std::size_t slot;
    bool enabled;
    float gain;
  };
  // Slot 5 shows that a volume of 0 is not the same as a disabled slot: eve stays enabled with
  // gain 0.
  for (const Expect& e :
       {Expect{0, false, 0}, Expect{1, false, 0}, Expect{2, true, 0.5f}, Expect{3, true, 1.0f},
        Expect{4, false, 0}, Expect{5, true, 0.0f}, Expect{6, false, 0}}) {
    SCOPED_TRACE(e.slot);
    EXPECT_EQ(gains[e.slot].enabled, e.enabled);
    EXPECT_FLOAT_EQ(gains[e.slot].gain, e.gain);
  }
  for (std::size_t slot = 7; slot < voice_slots; ++slot)
    EXPECT_FALSE(gains[slot].enabled);

  // A changed volume reaches the receiver with the next frame.
  ann.state.settings.levels["cid"] = 150;
  // No explicit update here: the frame itself picks up the new level. 150 percent gives 1.5, so
  // gains above 1 are not cut off.
  frame_after(std::chrono::milliseconds(16));
  std::lock_guard lock(ann.audio->voice->mutex);
  EXPECT_FLOAT_EQ(ann.audio->voice->state.slots[3].gain, 1.5f);
}

// Setting voice_room by hand skips the join and with it the opening of the microphone. Without
// that stream the gains are not filled in, even though the room matches.
TEST_F(Voice, PeerGainsNeedACaptureStream) {
  team_members(false, true, false);
  ann.state.voice_room = team();  // in the room but the microphone never opened
  update_peer_gains(ann.state);
  std::lock_guard lock(ann.audio->voice->mutex);
  EXPECT_FALSE(ann.audio->voice->state.slots[2].enabled);
}

TEST_F(Voice, AQuietOutputClosesOutsideCallsAfterItsRest) {
  // The output opened for an event sound; what it still has to play, or a
  // call around it, keeps it open.
  struct Case {
    const char* what;
    std::function<void(CallScene&)> set;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"nothing left to play", [](CallScene&) {}, true},
      {"a sound still playing",
       [](CallScene& s) {
         // Nothing in this test plays samples out, so the queue stays filled and holds the output
         // open for the whole row.
         s.ann.audio->voice->mixer->sound_queue = SoundQueue{{0.5f, 0.5f}, 0};
       },
       false},
      {"a tone looping",
       [](CallScene& s) { s.ann.audio->voice->mixer->loop_kind = SoundKind::ringtone; }, false},
      {"a voice message playing",
       [](CallScene& s) { s.ann.audio->voice->mixer->clip = VoiceClip{}; }, false},
      {"the microphone open",
       [](CallScene& s) { (void)s.ann.audio->start_capture(std::nullopt, true); }, false},
      {"in a voice room", [](CallScene& s) { s.ann.state.voice_room = s.team(); }, false},
  };
  for (const Case& c : cases) {
    CallScene scene;
    ASSERT_FALSE(scene.ann.audio->output_open());
    (void)scene.ann.audio->play_sound(SoundKind::message);
    ASSERT_TRUE(scene.ann.audio->output_open()) << c.what;
    c.set(scene);
    // The rest is counted from the first quiet frame, not from the sound. After this frame the
    // next step reaches the limit less 2 ms, still open, and the last 2 ms reach it exactly, which
    // is already enough to close.
    scene.frame_after(std::chrono::milliseconds(1));  // the rest starts
    scene.frame_after(quiet_output_close - std::chrono::milliseconds(2));
    EXPECT_TRUE(scene.ann.audio->output_open()) << c.what << ": closed before its rest";
    scene.frame_after(std::chrono::milliseconds(2));
    EXPECT_EQ(!scene.ann.audio->output_open(), c.closes) << c.what;
  }
}

// Two short quiet spells must not add up. If the first 3 seconds still counted, the frame at the
// limit less 100 ms would be far past it and the output would be closed; because the sound
// restarts the rest, only the following 200 ms cross the limit.
TEST_F(Voice, ASoundDuringTheRestStartsItAgain) {
  (void)ann.audio->play_sound(SoundKind::message);
  frame_after(std::chrono::milliseconds(1));
  frame_after(std::chrono::seconds(3));
  ann.audio->voice->mixer->sound_queue = SoundQueue{{0.5f}, 0};  // another message sound
  frame_after(std::chrono::milliseconds(10));
  ann.audio->voice->mixer->sound_queue = SoundQueue{};  // played out
  frame_after(std::chrono::milliseconds(10));
  frame_after(quiet_output_close - std::chrono::milliseconds(100));
  EXPECT_TRUE(ann.audio->output_open());
  frame_after(std::chrono::milliseconds(200));
  EXPECT_FALSE(ann.audio->output_open());
}

// Each kind hangs on exactly one switch: feedback has 2, 6, 8 and 9, alerts 3 and 13, calls the
// other nine. On top of that, theme sound off silences everything, do not disturb removes 3 and 6,
// and sharing the screen or streamer mode removes 3, 7 and 13.
TEST_F(Voice, EventSoundsPlayOnlyUnderTheirSwitches) {
  enum Mode { normal, sharing, streamer };
  struct Case {
    const char* name;
    Mode mode;
    bool feedback, alerts, calls, theme_sound, dnd;
    std::vector<std::uint8_t> heard;  // of kinds 0..14
  };
  const std::vector<std::uint8_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const std::vector<Case> cases = {
      {"everything on", normal, true, true, true, true, false, all},
      {"theme sound off", normal, true, true, true, false, false, {}},
      {"feedback only", normal, true, false, false, true, false, {2, 6, 8, 9}},
      {"alerts only", normal, false, true, false, true, false, {3, 13}},
      {"calls only", normal, false, false, true, true, false, {0, 1, 4, 5, 7, 10, 11, 12, 14}},
      {"do not disturb",
       normal,
       true,
       true,
       true,
       true,
       true,
       {0, 1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"sharing the screen",
       sharing,
       true,
       true,
       true,
       true,
       false,
       {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 14}},
      {"streamer mode, alerts only", streamer, false, true, false, true, false, {}},
      {"streamer mode, calls only",
       streamer,
       false,
       false,
       true,
       true,
       false,
       {0, 1, 4, 5, 10, 11, 12, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One client serves all rows, so every setting is written on each pass, including both mode
    // flags; otherwise the previous row would leak into this one.
    ann.state.sharing_screen = c.mode == sharing;
    ann.state.settings.games.streamer = c.mode == streamer;
    ann.state.settings.audio.feedback = c.feedback;
    ann.state.settings.audio.alerts = c.alerts;
    ann.state.settings.audio.calls = c.calls;
    ann.state.settings.theme.sound = c.theme_sound;
    // The mood is free text and only the do_not_disturb value silences sounds; another mood such
    // as the one used here changes nothing.
    ann.state.settings.card.mood = c.dnd ? std::string(do_not_disturb) : std::string("занят");
    ann.audio->played.clear();
    for (std::uint8_t kind : all)
      play_event_sound(ann.state, SoundKind{kind});
    std::vector<std::uint8_t> heard;
    for (SoundKind kind : ann.audio->played)
      heard.push_back(static_cast<std::uint8_t>(kind));
    EXPECT_EQ(heard, c.heard);
  }
}

}  // namespace
}  // namespace lumeko
