// The call state that member lists and the frame's timed rules drive: offers,
// ringing and joining limits, the end of a call, loop tones, rejoining,
// device recovery, the talking-while-muted hint, probes and voice items.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "tests/unit/session_calls_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Ann calls bob and bob answers. The connected sound opens the fake's output,
// so the first probe is out and pending afterwards.
void connect_direct(CallScene& t) {
  // Goes through the stages in the order the server would: ann asks to join, a list with ann alone
  // means bob is being rung, and a list with both connects the call. Requests and sounds are
  // cleared at the end, so tests count only what they cause themselves.
  join_voice_room(t.ann.state, t.direct());
  t.direct_members(true, false);
  t.direct_members(true, true);
  t.ann.take_sent();
  t.ann.audio->played.clear();
}

// Each test gets its own scene, with both chats known, nobody in a call, an empty queue and no
// sounds played.
class Signalling : public CallTest {};

TEST_F(Signalling, OffersRingOnlyForFreeDirectChats) {
  // The offer column says whether a new offer appears, the declined column whether the caller is
  // refused at once. A group call does neither, while a busy ann declines without ringing.
  struct Case {
    const char* name;
    std::function<void(CallScene&)> arrange;
    bool group_call;  // the other member turns voice on in the group, not the direct chat
    bool offer;
    bool declined;
  };
  const std::vector<Case> cases = {
      {"free", [](CallScene&) {}, false, true, false},
      {"a group call never rings", [](CallScene&) {}, true, false, false},
      {"in another call", [](CallScene& t) { join_voice_room(t.ann.state, t.team()); }, false,
       false, true},
      {"sharing the screen", [](CallScene& t) { t.ann.state.sharing_screen = true; }, false, false,
       true},
      {"streamer mode", [](CallScene& t) { t.ann.state.settings.games.streamer = true; }, false,
       false, true},
      {"do not disturb",
       [](CallScene& t) { t.ann.state.settings.card.mood = std::string(do_not_disturb); }, false,
       false, true},
      {"another call rings",
       [](CallScene& t) {
         // Placed by hand for another chat, together with its start time, because the frame
         // measures how long an offer has been ringing from call_offer_at.
         t.ann.state.call_offer = ChatTarget{"d:ann:zed", "zed", false, false};
         t.ann.state.call_offer_at = t.ann.clock->now;
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallScene t;
    c.arrange(t);
    // In the last case an offer exists before bob calls. Comparing with it tells a new offer from
    // one that merely stayed.
    const auto offer_before = t.ann.state.call_offer;
    // Removes what arranging the case sent, such as the join request of the busy case.
    t.ann.take_sent();
    if (c.group_call)
      t.team_members(false, true, false);
    else
      t.direct_members(false, true);
    const bool offered = t.ann.state.call_offer && t.ann.state.call_offer != offer_before;
    EXPECT_EQ(offered, c.offer);
    const auto declines = t.ann.take_sent_of("decline");
    EXPECT_EQ(declines.size(), c.declined ? 1u : 0u);
    if (c.declined) {
      // The decline names bob's chat even while zed's call is ringing, so the offer that came
      // first is left alone.
      EXPECT_EQ(declines[0], (json{{"t", "decline"}, {"room", "d:ann:bob"}}));
    }
  }
}

TEST_F(Signalling, OfferEndsWhenTheCallerHangsUpOrAfter35Seconds) {
  direct_members(false, true);
  ASSERT_TRUE(ann.state.call_offer);
  // The ringing limit is measured from this moment on the session clock.
  EXPECT_EQ(ann.state.call_offer_at, ann.clock->now);
  direct_members(false, true);  // repeated list: still the same offer
  direct_members(false, false);
  EXPECT_FALSE(ann.state.call_offer);
  // The caller has already hung up, so there is nobody to decline.
  EXPECT_TRUE(ann.take_sent_of("decline").empty());

  direct_members(false, true);
  // One millisecond short of the limit; the next step reaches exactly 35 seconds, which already
  // counts as expired.
  frame_after(milliseconds(34999));
  EXPECT_TRUE(ann.state.call_offer);
  frame_after(milliseconds(1));
  EXPECT_FALSE(ann.state.call_offer);
  EXPECT_EQ(ann.take_sent_of("decline").size(), 1u);
}

TEST_F(Signalling, OutgoingCallConnectsWhenTheOtherJoins) {
  join_voice_room(ann.state, direct());
  frame_after(milliseconds(16));
  EXPECT_EQ(ann.audio->loop_tone, SoundKind::waiting);
  direct_members(true, false);  // the server lists ann: still ringing at bob
  // Once ann is listed joined_at is empty, while calling_since stays set until bob joins. These
  // two tell waiting for the server apart from ringing at the other side.
  EXPECT_FALSE(ann.state.joined_at);
  EXPECT_TRUE(ann.state.calling_since);
  // The microphone stays off while the other side is only being rung.
  EXPECT_FALSE(ann.audio->capture->live);
  EXPECT_TRUE(ann.audio->played.empty());
  direct_members(true, true);
  EXPECT_FALSE(ann.state.calling_since);
  EXPECT_TRUE(ann.audio->capture->live);
  // The waiting tone has to give way as soon as the call connects, or it would play over the
  // conversation.
  EXPECT_EQ(ann.audio->loop_tone, SoundKind::none);
  EXPECT_EQ(ann.audio->played, std::vector<SoundKind>{SoundKind::entering});
  EXPECT_TRUE(in_voice_room(ann.state, direct()));
}

TEST_F(Signalling, GroupCallConnectsAlone) {
  join_voice_room(ann.state, team());
  team_members(true, false, false);
  EXPECT_FALSE(ann.state.joined_at);
  EXPECT_FALSE(ann.audio->capture->live);  // nobody to talk to yet
  // A group call counts as connected with ann alone in it, unlike a direct chat, so the sound
  // plays before anyone else arrives.
  EXPECT_EQ(ann.audio->played, std::vector<SoundKind>{SoundKind::entering});
  team_members(true, true, false);
  EXPECT_TRUE(ann.audio->capture->live);
  EXPECT_EQ(ann.audio->played.size(), 1u);  // connected once
  team_members(true, false, false);         // bob leaves: the group call goes on
  EXPECT_TRUE(ann.state.voice_room);
  // Alone again, ann stays in the call but the microphone goes off, just as before bob came.
  EXPECT_FALSE(ann.audio->capture->live);
}

TEST_F(Signalling, CallEndsLocally) {
  // Ends that a member list reveals play the leaving sound; a removed room or a note from the
  // server ends the call silently.
  struct Case {
    const char* name;
    std::function<void(CallScene&)> end;
    bool sound;
  };
  const std::vector<Case> cases = {
      {"bob hangs up", [](CallScene& t) { t.direct_members(true, false); }, true},
      {"the server drops ann", [](CallScene& t) { t.direct_members(false, true); }, true},
      {"the room is removed",
       [](CallScene& t) {
         t.ann.apply({{"t", "removed"}, {"room", "d:ann:bob"}});
       },
       false},
      {"a note names the voice room",
       [](CallScene& t) {
         t.ann.apply({{"t", "note"}, {"text", "Звонок завершён"}, {"voice_room", "d:ann:bob"}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallScene t;
    // Starts from a connected call with the sound list cleared, so the comparison below sees only
    // sounds of the ending.
    connect_direct(t);
    c.end(t);
    EXPECT_FALSE(t.ann.state.voice_room);
    EXPECT_FALSE(t.ann.audio->capturing);
    EXPECT_TRUE(t.ann.take_sent_of("voice").empty());  // the server knows already
    EXPECT_EQ(t.ann.audio->played,
              c.sound ? std::vector<SoundKind>{SoundKind::leaving} : std::vector<SoundKind>{});
  }
}

TEST_F(Signalling, JoinerWhoseCallerLeftEnds) {
  direct_members(false, true);
  join_voice_room(ann.state, direct());  // answering bob
  direct_members(false, false);          // bob gave up before the server listed ann
  // A direct call with nobody at the other end stops here at once, without waiting for the joining
  // limit to run out.
  EXPECT_FALSE(ann.state.voice_room);
}

TEST_F(Signalling, DeclineFromTheServerEndsTheCall) {
  join_voice_room(ann.state, direct());
  // Drops the join request, so the one voice request counted below is the leaving one.
  ann.take_sent();
  ann.apply({{"t", "decline"}, {"room", "d:ann:bob"}});
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_EQ(ann.state.notice, "Звонок отклонён или абонент занят");
  EXPECT_EQ(ann.take_sent_of("voice").size(), 1u);  // ann leaves: on false
}

TEST_F(Signalling, JoiningAndRingingTimeOut) {
  struct Case {
    const char* name;
    bool group;
    milliseconds limit;
    std::string_view text;
  };
  // Two limits apply in turn: 12 seconds for the server to list ann and 40 seconds for the other
  // side to answer. Each case has its own text for the user.
  for (const Case& c : {Case{"the server never lists us", true, seconds(12), join_failed_text},
                        Case{"nobody answers", false, seconds(40), no_answer_text}}) {
    SCOPED_TRACE(c.name);
    CallScene t;
    join_voice_room(t.ann.state, c.group ? t.team() : t.direct());
    // Being listed ends the joining stage, so this call may last past 12 seconds and is held to
    // the ringing limit instead.
    if (!c.group) t.direct_members(true, false);  // listed, ringing at bob
    t.ann.take_sent();
    // Stops one millisecond early to show the call is still on; the next step lands exactly on the
    // limit and ends it.
    t.frame_after(c.limit - milliseconds(1));
    EXPECT_TRUE(t.ann.state.voice_room);
    t.frame_after(milliseconds(1));
    EXPECT_FALSE(t.ann.state.voice_room);
    EXPECT_EQ(t.ann.state.notice, c.text);
    const auto voice = t.ann.take_sent_of("voice");
    ASSERT_EQ(voice.size(), 1u);
    // Giving up is a local decision, so the server has to be told that ann left.
    EXPECT_EQ(voice[0]["on"], false);
  }
}

TEST_F(Signalling, LoopToneFollowsTheCallState) {
  struct Case {
    const char* name;
    std::function<void(CallScene&)> arrange;
    SoundKind tone;
  };
  // Shared by the cases that silence an offer which is already there.
  const auto ringing = [](CallScene& t) { t.direct_members(false, true); };
  const std::vector<Case> cases = {
      {"idle", [](CallScene&) {}, SoundKind::none},
      {"incoming call", ringing, SoundKind::ringtone},
      {"outgoing call", [](CallScene& t) { join_voice_room(t.ann.state, t.direct()); },
       SoundKind::waiting},
      {"incoming call with do not disturb",
       [&](CallScene& t) {
         // The offer has to arrive before the mood changes: with do not disturb already set, the
         // call would be declined and there would be no ringing to silence.
         ringing(t);
         t.ann.state.settings.card.mood = std::string(do_not_disturb);
       },
       SoundKind::none},
      {"theme sound off",
       [&](CallScene& t) {
         ringing(t);
         t.ann.state.settings.theme.sound = false;
       },
       SoundKind::none},
      {"call sounds off",
       [&](CallScene& t) {
         ringing(t);
         t.ann.state.settings.audio.calls = false;
       },
       SoundKind::none},
      {"ring level 0",
       [&](CallScene& t) {
         ringing(t);
         t.ann.state.settings.audio.ring_level = 0;
       },
       SoundKind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallScene t;
    c.arrange(t);
    // The tone is chosen anew in each frame, so one frame is needed for changed settings to take
    // effect.
    t.frame_after(milliseconds(16));
    EXPECT_EQ(t.ann.audio->loop_tone, c.tone);
  }
}

TEST_F(Signalling, ProbesMeasureAndExpire) {
  connect_direct(*this);  // probe 1 went out with the connected frame
  ASSERT_TRUE(ann.state.pending_probe);
  EXPECT_EQ(ann.state.pending_probe->id, 1u);
  // The round trip is measured from this time on the session clock, which is why the tests can
  // expect exact milliseconds.
  EXPECT_EQ(ann.state.pending_probe->sent, ann.clock->now);

  // Answered after 2.5 s: in time, 2500 ms.
  ann.clock->advance(milliseconds(2500));
  ann.apply({{"t", "pong"}, {"id", 1}});
  ASSERT_EQ(ann.state.rtt_samples.size(), 1u);
  EXPECT_EQ(ann.state.rtt_samples.back().in_time, 1u);
  EXPECT_EQ(ann.state.rtt_samples.back().ms, 2500u);
  // That frame sent the next probe (2 s since the last); a stale id is ignored.
  auto probes = ann.take_sent_of("probe");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0], (json{{"t", "probe"}, {"id", 2}}));
  // Probe 1 is already answered and probe 2 is the pending one, so neither this id nor the
  // negative one below matches.
  ann.apply({{"t", "pong"}, {"id", 1}});
  ann.apply({{"t", "pong"}, {"id", -2}});
  EXPECT_EQ(ann.state.rtt_samples.size(), 1u);

  // Unanswered: lost in the first frame after 3 s, and the next probe goes out.
  frame_after(milliseconds(2999));
  EXPECT_EQ(ann.state.rtt_samples.size(), 1u);
  // More than 2 seconds have passed since probe 2, but a new one waits until it is answered or
  // lost: one probe is pending at a time.
  EXPECT_TRUE(ann.take_sent_of("probe").empty());
  frame_after(milliseconds(1));
  ASSERT_EQ(ann.state.rtt_samples.size(), 2u);
  // A lost probe leaves a sample with both values 0, so it still counts among the probes sent.
  EXPECT_EQ(ann.state.rtt_samples.back().in_time, 0u);
  EXPECT_EQ(ann.state.rtt_samples.back().ms, 0u);
  probes = ann.take_sent_of("probe");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0]["id"], 3);
  EXPECT_EQ(ann.state.pending_probe->id, 3u);
}

TEST_F(Signalling, ProbeSamplesKeepTheLatest30) {
  connect_direct(*this);
  // Probe i is pending when round i begins. Its answer comes 2000 + i ms after it was sent, and
  // the frame that handles the answer sends the next probe, so the samples run from 2001 to 2031.
  for (std::uint32_t i = 1; i <= 31; ++i) {
    frame_after(seconds(2));
    ann.clock->advance(milliseconds(i));
    ann.apply({{"t", "pong"}, {"id", i}});
  }
  ASSERT_EQ(ann.state.rtt_samples.size(), max_rtt_samples);
  // Thirty-one samples arrived and thirty are kept, so the oldest, 2001, is gone.
  EXPECT_EQ(ann.state.rtt_samples.front().ms, 2002u);
  EXPECT_EQ(ann.state.rtt_samples.back().ms, 2031u);
}

TEST_F(Signalling, ProbesWaitForAnOpenOutputAndAJoinedCall) {
  ann.state.settings.theme.sound = false;  // no event sound opens the output
  join_voice_room(ann.state, direct());
  direct_members(true, false);
  // Opened by hand to show that an open output is not enough while bob is still being rung.
  ann.audio->output = true;
  frame_after(milliseconds(16));  // still ringing
  EXPECT_TRUE(ann.take_sent_of("probe").empty());
  ann.audio->output = false;
  // Now the call is connected but the output is closed, so the other condition is the one that
  // fails.
  direct_members(true, true);
  frame_after(milliseconds(16));
  EXPECT_TRUE(ann.take_sent_of("probe").empty());
  // A probe the queue refuses counts as lost at once.
  ann.audio->output = true;
  // The call is connected and the output open, so this frame does try to send a probe and has no
  // slot for it.
  fill_outgoing();
  frame_after(milliseconds(16));
  ASSERT_EQ(ann.state.rtt_samples.size(), 1u);
  EXPECT_EQ(ann.state.rtt_samples.back().in_time, 0u);
  EXPECT_FALSE(ann.state.pending_probe);
  // The refused probe used up number 1 although it never went out. It is not pending either, so
  // nobody waits 3 seconds for an answer that cannot come.
  EXPECT_EQ(ann.state.probe_counter, 1u);
}

TEST_F(Signalling, TalkingWhileMutedRaisesTheHintAfter180Frames) {
  connect_direct(*this);
  toggle_mute(ann.state);
  struct Step {
    std::uint32_t frames;
    bool muted;
    bool hint;  // raised in this frame
  };
  // The count follows the steps: 100, then 0 after the silent frame, then 100, 179 and 180, where
  // the hint is raised and the count starts over. The next 179 stay just below the threshold, and
  // unmuting brings the count back to 0.
  const std::vector<Step> steps = {
      {100, true, false}, {0, true, false},  // a silent frame starts the count again
      {100, true, false}, {79, true, false}, {1, true, true},  // 180 reached
      {179, true, false}, {5, false, false},                   // unmuting clears everything
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    // Toggles only on a difference, so consecutive steps with the same state do not flip it back.
    if (ann.audio->capture->muted != s.muted) toggle_mute(ann.state);
    // Cleared before each frame, so a value afterwards means that this very frame raised the hint.
    ann.state.muted_talk_at.reset();
    ann.audio->capture->muted_talk_ms = s.frames;
    frame_after(milliseconds(16));
    EXPECT_EQ(ann.state.muted_talk_at.has_value(), s.hint);
    // The frame takes over the number and leaves zero behind, so the same talking is not counted
    // twice.
    EXPECT_EQ(ann.audio->capture->muted_talk_ms, 0u);
  }
  EXPECT_EQ(ann.state.muted_talk_frames, 0u);
}

TEST_F(Signalling, LostConnectionRejoinsTheNextSessionMuted) {
  connect_direct(*this);
  ann.feed.reset();  // the connection ends
  poll_server_messages(ann.state, std::nullopt);
  ASSERT_TRUE(ann.state.ended);
  ASSERT_TRUE(ann.state.rejoin);
  EXPECT_EQ(ann.state.rejoin->room, "d:ann:bob");
  // Frames the ended session still sees change nothing: the end runs once.
  const auto played = ann.audio->played;
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_EQ(poll_server_messages(ann.state, std::nullopt), 0u);
  ASSERT_TRUE(ann.state.rejoin);
  EXPECT_EQ(ann.state.rejoin->room, "d:ann:bob");
  EXPECT_EQ(ann.audio->played, played);

  struct Case {
    const char* name;
    milliseconds members_after;  // from the loss
    bool restricted;
    bool rejoined;
  };
  // The offer to rejoin is good for less than 30 seconds: 29.999 still works and exactly 30 does
  // not. A restricted room is not rejoined however soon it appears.
  for (const Case& c : {Case{"within 29 s", seconds(29) + milliseconds(999), false, true},
                        Case{"30 s later", seconds(30), false, false},
                        Case{"restricted room", seconds(1), true, false}}) {
    SCOPED_TRACE(c.name);
    TestClient next{"ann", folder};
    // The age of the lost call is the difference between two sessions' clocks, so the new one must
    // start where the old one stopped.
    next.clock->now = ann.clock->now;
    next.state.rejoin = ann.state.rejoin;            // what the shell hands over
    poll_server_messages(next.state, std::nullopt);  // the room is not known yet
    // An unknown room is no reason to give up: the rejoin has to wait for the member list that
    // introduces it.
    EXPECT_TRUE(next.state.rejoin);
    next.clock->advance(c.members_after);
    // Bob is still in the call and ann is not. Without a rejoin waiting, such a list would ring as
    // a new offer.
    auto members = members_message("d:ann:bob", "bob",
                                   {voice_member("ann", 1, false), voice_member("bob", 2, true)});
    if (c.restricted) members["restricted"] = true;
    next.apply(members);
    // The first list of the room uses up the rejoin whether or not it succeeds, so a later list
    // cannot pull ann into the call.
    EXPECT_FALSE(next.state.rejoin);
    EXPECT_EQ(next.state.voice_room.has_value(), c.rejoined);
    if (!c.rejoined) continue;
    // Ann comes back muted, and the join request says so too, so the server and the capture agree.
    EXPECT_TRUE(next.audio->capture->muted);
    EXPECT_EQ(next.state.chat_to_open, next.state.voice_room);
    EXPECT_FALSE(next.state.call_offer);
    const auto voice = next.take_sent_of("voice");
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0]["mute"], true);
    EXPECT_EQ(voice[0]["answering"], true);
  }
}

TEST_F(Signalling, RingingOrJoiningCallIsNotRejoined) {
  join_voice_room(ann.state, direct());  // still ringing
  ann.feed.reset();
  poll_server_messages(ann.state, std::nullopt);
  // Only a connected call is worth resuming; one that was still ringing simply ends with the
  // connection.
  EXPECT_FALSE(ann.state.rejoin);
  EXPECT_FALSE(ann.state.voice_room);
}

TEST_F(Signalling, DeviceFaultRestartsCaptureMuted) {
  connect_direct(*this);
  ann.audio->output = true;
  // Kept to show that recovery builds a new mixer and does not go on with the one tied to the
  // failed device.
  const auto old_mixer = ann.audio->voice->mixer;
  // Raises the flag as a failing output would. The next frame notices it, clears it and restarts
  // the devices.
  ann.audio->output_fault->store(true);
  frame_after(milliseconds(16));
  EXPECT_FALSE(ann.audio->output_fault->load());
  EXPECT_NE(ann.audio->voice->mixer, old_mixer);
  EXPECT_FALSE(ann.audio->output);
  EXPECT_TRUE(ann.audio->capturing);
  EXPECT_TRUE(ann.audio->capture->muted);
  // The call goes on: capture is live again but muted until the user unmutes.
  EXPECT_TRUE(ann.audio->capture->live);
  EXPECT_EQ(ann.state.notice, devices_switched_text);
  const auto voice = ann.take_sent_of("voice");
  ASSERT_EQ(voice.size(), 1u);
  EXPECT_EQ(voice[0]["mute"], true);
  // Marked as an update, because the call itself never ended for the server.
  EXPECT_EQ(voice[0]["update"], true);
  {
    // The slot settings are shared with the audio side, so they are read under their mutex. A
    // rebuilt state has to be given each member's settings again, or bob would stay silent.
    std::lock_guard lock(ann.audio->voice->mutex);
    EXPECT_TRUE(ann.audio->voice->state.slots[2].enabled);  // bob's gain again
  }

  // No microphone any more: the call is left.
  ann.audio->capture_failure = "Микрофон не найден";
  // This time the fault is on the capture side, and the failure set above makes the restart fail,
  // so there is nothing to go on with.
  ann.audio->capture->fault = true;
  frame_after(milliseconds(16));
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_EQ(ann.state.notice, no_audio_device_text);
}

TEST_F(Signalling, DeviceFaultWithAFullQueueSaysTheCallDropped) {
  connect_direct(*this);
  ann.audio->capture->fault = true;
  // The restart itself can succeed here, but the update that tells the server about the mute has
  // no slot. The call is dropped with its own text, so the two sides do not disagree about the
  // mute.
  fill_outgoing();
  frame_after(milliseconds(16));
  EXPECT_FALSE(ann.state.voice_room);
  EXPECT_EQ(ann.state.notice, call_dropped_text);
}

// Voice items that reach the UI queue play on the speaker's slot with the
// speaker's volume; others are dropped.
TEST_F(Signalling, VoiceItemsFromTheQueueReachTheSpeakersSlot) {
  // A level of 50 is half volume and shows up in the samples expected at the end.
  ann.state.settings.levels["bob"] = 50;
  join_voice_room(ann.state, team());
  team_members(true, true, true);
  // The same members once more, now with cid muted, so that his packets should be dropped although
  // he is in the call.
  ann.apply(members_message("g:team", "team",
                            {voice_member("ann", 1, true), voice_member("bob", 2, true),
                             voice_member("cid", 3, true, true)}));
  ann.audio->output = true;
  // Builds a voice item: the byte 0xFF, the length of the room name, the name, then for each
  // packet one slot byte and voice_packet_size bytes of sound. For "g:team" the packets start at
  // byte 8. The length has one byte, so the name may not exceed 255 bytes.
  const auto item = [](std::string room, std::vector<std::uint8_t> slots) {
    Bytes bytes(2 + room.size());
    bytes[0] = 0xFF;
    bytes[1] = static_cast<std::uint8_t>(room.size());
    std::copy(room.begin(), room.end(), bytes.begin() + 2);
    for (std::uint8_t slot : slots) {
      bytes.push_back(slot);
      bytes.insert(bytes.end(), voice_packet_size, slot);
    }
    return WireItem(BinaryItem{std::make_shared<const Bytes>(std::move(bytes))});
  };
  // The second item is for a chat ann is not in a call with. The third names a room that is only
  // the beginning of the real name, so comparing a prefix would let it through.
  for (WireItem w : {item("g:team", {2, 3, 1, 9, 2}), item("d:ann:bob", {2}), item("g:tea", {2})})
    ASSERT_EQ(ann.feed.try_send(w), SendStatus::sent);
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_EQ(*ann.audio->decoded, 2);  // bob twice; cid is muted, 1 is ann, 9 nobody
  // The voice mutex is taken first and the mixer's second. Both are held to the end of the test,
  // since buffers refers to data inside the mixer.
  std::lock_guard voice_lock(ann.audio->voice->mutex);
  std::lock_guard mixer_lock(ann.audio->voice->mixer->mutex);
  const auto& buffers = ann.audio->voice->mixer->peer_buffers;
  ASSERT_TRUE(buffers.contains(2));
  // Dropped packets do not even create an empty buffer for their slot.
  EXPECT_EQ(buffers.size(), 1u);
  // 50 ms of playout delay at 48 kHz, then both frames at bob's half volume.
  std::deque<float> expected(2400, 0.0f);
  // Each packet decodes to 960 samples, 20 ms at 48 kHz, so with the delay the buffer holds 2400 +
  // 1920 = 4320. The delay is added once, before the first packet, and not again for the second.
  expected.insert(expected.end(), 2 * 960, 0.25f);
  EXPECT_EQ(buffers.at(2), expected);
}

TEST_F(Signalling, MemberWhoLeavesTheCallLosesItsSlot) {
  join_voice_room(ann.state, team());
  team_members(true, true, true);
  frame_after(milliseconds(16));
  {
    // Sound is planted for bob and cid, so that the test can see whose is removed. The block
    // releases the mutex before the next member list is applied, which changes the same data.
    std::lock_guard lock(ann.audio->voice->mutex);
    ann.audio->voice->mixer->peer_buffers[2] = {1.0f};
    ann.audio->voice->mixer->peer_buffers[3] = {1.0f};
  }
  ann.audio->speaking[2] = ann.clock->now;
  ann.audio->speaking[3] = ann.clock->now;
  // Bob still has voice on in this list and is only muted. That is enough to take his slot away,
  // while cid, whose flags are unchanged, keeps everything.
  ann.apply(members_message("g:team", "team",
                            {voice_member("ann", 1, true), voice_member("bob", 2, true, true),
                             voice_member("cid", 3, true)}));
  EXPECT_FALSE(ann.audio->speaking.contains(2));
  EXPECT_TRUE(ann.audio->speaking.contains(3));
  std::lock_guard lock(ann.audio->voice->mutex);
  // The slot is switched off and its waiting sound thrown away, so nothing old is heard when bob
  // speaks again.
  EXPECT_FALSE(ann.audio->voice->state.slots[2].enabled);
  EXPECT_TRUE(ann.audio->voice->state.slots[3].enabled);
  EXPECT_FALSE(ann.audio->voice->mixer->peer_buffers.contains(2));
  EXPECT_TRUE(ann.audio->voice->mixer->peer_buffers.contains(3));
}

}  // namespace
}  // namespace lumeko
