// Calls between two and three headless clients through the real test server:
// ringing, answering, voice on the right slot, hanging up, time-outs, busy
// declines, rejoining after a lost connection, mute and volumes, probes.
#include <gtest/gtest.h>

#include "session/voice.h"
#include "tests/integration/session_calls_clients.h"

namespace lumeko {
namespace {

using namespace testing_support;

// Samples of one decoded packet of the fake decoder.
constexpr std::size_t frame_samples = 960;

class Calls : public CallServer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->ready());
    ann = signed_in("ann");
    bob = signed_in("bob");
    ASSERT_TRUE(ann && bob);
    ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] {
      const Member* b = ann->member("d:ann:bob", "bob");
      const Member* a = bob->member("d:ann:bob", "ann");
      return a && b && a->online && b->online;
    }));
  }

  // Ann calls bob and bob answers; both hear the connected sound.
  void connect_ann_and_bob() {
    join_voice_room(ann->state, *ann->key("d:ann:bob"));
    ASSERT_TRUE(
        frames_until({ann.get(), bob.get()}, [&] { return bob->state.call_offer.has_value(); }));
    join_voice_room(bob->state, *bob->state.call_offer);
    ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] {
      return in_voice_room(ann->state, *ann->key("d:ann:bob")) &&
             in_voice_room(bob->state, *bob->key("d:ann:bob")) && ann->audio->capture->live &&
             bob->audio->capture->live;
    }));
  }

  std::unique_ptr<CallClient> ann, bob;
};

TEST_F(Calls, DirectCallRingsIsAnsweredCarriesVoiceAndHangsUp) {
  const ChatTarget direct = *ann->key("d:ann:bob");
  join_voice_room(ann->state, direct);
  EXPECT_TRUE(ann->state.calling_since);
  ASSERT_TRUE(
      frames_until({ann.get(), bob.get()}, [&] { return bob->state.call_offer.has_value(); }));
  EXPECT_EQ(bob->state.call_offer->room, "d:ann:bob");
  EXPECT_EQ(bob->audio->loop_tone, SoundKind::ringtone);
  EXPECT_EQ(ann->audio->loop_tone, SoundKind::waiting);
  EXPECT_TRUE(ann->state.calling_since);  // listed in voice, still ringing at bob
  EXPECT_FALSE(ann->audio->capture->live);

  join_voice_room(bob->state, *bob->state.call_offer);
  EXPECT_FALSE(bob->state.calling_since);  // answering rings nobody
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] {
    return in_voice_room(ann->state, direct) && in_voice_room(bob->state, *bob->key("d:ann:bob"));
  }));
  ASSERT_TRUE(
      frames_until({ann.get(), bob.get()}, [&] { return ann->played(SoundKind::entering); }));
  EXPECT_TRUE(bob->played(SoundKind::entering));
  EXPECT_FALSE(ann->state.calling_since);
  EXPECT_EQ(ann->audio->loop_tone, SoundKind::none);
  EXPECT_EQ(bob->audio->loop_tone, SoundKind::none);

  // Voice both ways, each on the slot the server gave the speaker.
  const std::uint64_t ann_slot = bob->member("d:ann:bob", "ann")->id;
  const std::uint64_t bob_slot = ann->member("d:ann:bob", "bob")->id;
  ASSERT_NE(ann_slot, bob_slot);
  ASSERT_TRUE(ann_slot >= 1 && ann_slot <= 32 && bob_slot >= 1 && bob_slot <= 32);
  for (std::uint8_t i = 0; i < 3; ++i)
    ASSERT_TRUE(ann->speak(i));
  ASSERT_TRUE(bob->speak(7));
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] {
    return bob->heard(ann_slot).size() == 3 * frame_samples &&
           ann->heard(bob_slot).size() == frame_samples;
  }));
  EXPECT_TRUE(bob->heard(bob_slot).empty());
  EXPECT_TRUE(ann->heard(ann_slot).empty());

  // Hanging up ends it for both.
  leave_voice_room(ann->state);
  EXPECT_TRUE(ann->played(SoundKind::leaving));
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] { return !bob->state.voice_room; }));
  EXPECT_TRUE(bob->played(SoundKind::leaving));
  EXPECT_FALSE(bob->audio->capturing);
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] {
    const Member* a = bob->member("d:ann:bob", "ann");
    return a && !a->voice;
  }));
  EXPECT_FALSE(bob->state.call_offer);
}

TEST_F(Calls, UnansweredCallEndsAfter40SecondsOfRinging) {
  join_voice_room(ann->state, *ann->key("d:ann:bob"));
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] {
    return bob->state.call_offer.has_value() && !ann->state.joined_at;  // listed, ringing
  }));
  ann->clock->advance(39999ms);
  ann->frame();
  EXPECT_TRUE(ann->state.voice_room);
  ann->clock->advance(1ms);
  ann->frame();
  EXPECT_FALSE(ann->state.voice_room);
  EXPECT_EQ(ann->state.notice, no_answer_text);
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] { return !bob->state.call_offer; }));
}

TEST_F(Calls, IncomingCallIsDeclinedAfter35Seconds) {
  join_voice_room(ann->state, *ann->key("d:ann:bob"));
  ASSERT_TRUE(
      frames_until({ann.get(), bob.get()}, [&] { return bob->state.call_offer.has_value(); }));
  bob->clock->advance(35s);
  bob->frame();
  EXPECT_FALSE(bob->state.call_offer);
  EXPECT_EQ(bob->audio->loop_tone, SoundKind::none);
  ASSERT_TRUE(frames_until({ann.get(), bob.get()}, [&] { return !ann->state.voice_room; }));
  EXPECT_EQ(ann->state.notice, "Звонок отклонён или абонент занят");
}

TEST_F(Calls, BusyCalleeDeclinesAutomatically) {
  auto cid = signed_in("cid");
  ASSERT_TRUE(cid);
  ASSERT_TRUE(frames_until({bob.get(), cid.get()}, [&] {
    const Member* c = bob->member("d:bob:cid", "cid");
    return c && c->online && cid->key("d:bob:cid");
  }));
  // Bob talks to cid.
  join_voice_room(cid->state, *cid->key("d:bob:cid"));
  ASSERT_TRUE(
      frames_until({bob.get(), cid.get()}, [&] { return bob->state.call_offer.has_value(); }));
  join_voice_room(bob->state, *bob->state.call_offer);
  ASSERT_TRUE(frames_until({bob.get(), cid.get()}, [&] {
    return in_voice_room(bob->state, *bob->key("d:bob:cid")) &&
           in_voice_room(cid->state, *cid->key("d:bob:cid"));
  }));
  // Ann's call reaches a busy bob: declined at once, bob's call goes on.
  join_voice_room(ann->state, *ann->key("d:ann:bob"));
  ASSERT_TRUE(
      frames_until({ann.get(), bob.get(), cid.get()}, [&] { return !ann->state.voice_room; }));
  EXPECT_EQ(ann->state.notice, "Звонок отклонён или абонент занят");
  EXPECT_FALSE(bob->state.call_offer);
  EXPECT_TRUE(in_voice_room(bob->state, *bob->key("d:bob:cid")));
}

TEST_F(Calls, ProbesMeasureTheRoundTripAndExpire) {
  // No sound opens ann's output, so no probe goes out before the test says.
  ann->state.settings.theme.sound = false;
  connect_ann_and_bob();
  EXPECT_FALSE(ann->state.pending_probe);
  ann->audio->output = true;
  ann->frame();
  ASSERT_TRUE(ann->state.pending_probe);
  EXPECT_EQ(ann->state.pending_probe->id, 1u);
  ann->clock->advance(250ms);
  ASSERT_TRUE(frames_until({ann.get()}, [&] { return !ann->state.rtt_samples.empty(); }));
  EXPECT_EQ(ann->state.rtt_samples.back().in_time, 1u);
  EXPECT_EQ(ann->state.rtt_samples.back().ms, 250u);

  // The next probe two seconds later; its pong is seen only 3 s after it left.
  ann->clock->advance(1750ms);
  ann->frame();
  ASSERT_TRUE(ann->state.pending_probe);
  EXPECT_EQ(ann->state.pending_probe->id, 2u);
  ann->clock->advance(3s);
  ASSERT_TRUE(frames_until({ann.get()}, [&] { return ann->state.rtt_samples.size() == 2; }));
  EXPECT_EQ(ann->state.rtt_samples.back().in_time, 0u);
  EXPECT_EQ(ann->state.rtt_samples.back().ms, 0u);
  EXPECT_EQ(ann->state.probe_counter, 3u);  // the next one went out in the same frame
}

TEST_F(Calls, MuteAndVolumesReachTheEngine) {
  auto cid = signed_in("cid");
  ASSERT_TRUE(cid);
  std::vector<CallClient*> all = {ann.get(), bob.get(), cid.get()};
  cid->state.settings.audio.calls = false;  // cid hears no call sounds
  bob->state.settings.levels["ann"] = 50;
  ASSERT_TRUE(frames_until(all, [&] { return cid->key("g:team") && bob->key("g:team"); }));
  for (CallClient* c : all)
    join_voice_room(c->state, *c->key("g:team"));
  ASSERT_TRUE(frames_until(all, [&] {
    for (CallClient* c : all)
      if (!in_voice_room(c->state, *c->key("g:team")) || !c->audio->capture->live) return false;
    return true;
  }));
  EXPECT_TRUE(bob->played(SoundKind::entering));
  EXPECT_TRUE(cid->audio->played.empty());

  const std::uint8_t ann_slot = static_cast<std::uint8_t>(bob->member("g:team", "ann")->id);
  const std::uint8_t cid_slot = static_cast<std::uint8_t>(bob->member("g:team", "cid")->id);
  ASSERT_TRUE(ann->speak(1));
  ASSERT_TRUE(frames_until(all, [&] {
    return bob->heard(ann_slot).size() == frame_samples &&
           cid->heard(ann_slot).size() == frame_samples;
  }));
  EXPECT_EQ(bob->heard(ann_slot), std::vector<float>(frame_samples, 0.25f));
  EXPECT_EQ(cid->heard(ann_slot), std::vector<float>(frame_samples, 0.5f));

  // Ann mutes: the server lists her muted and nothing of hers plays, even a
  // packet sent regardless; cid's voice still comes through.
  toggle_mute(ann->state);
  EXPECT_TRUE(ann->played(SoundKind::mic_off));
  ASSERT_TRUE(frames_until(all, [&] {
    const Member* a = bob->member("g:team", "ann");
    return a && a->muted;
  }));
  EXPECT_FALSE(ann->speak(2));
  ASSERT_TRUE(ann->send_voice_packet("g:team", 2));
  ASSERT_TRUE(cid->speak(3));
  ASSERT_TRUE(frames_until(all, [&] { return bob->heard(cid_slot).size() == frame_samples; }));
  EXPECT_TRUE(bob->heard(ann_slot).empty());  // her slot was released
  toggle_mute(ann->state);
  EXPECT_TRUE(ann->played(SoundKind::mic_on));
  ASSERT_TRUE(frames_until(all, [&] {
    const Member* a = bob->member("g:team", "ann");
    return a && !a->muted && !ann->audio->capture->muted;
  }));
  ASSERT_TRUE(ann->speak(4));
  ASSERT_TRUE(frames_until(all, [&] { return bob->heard(ann_slot).size() == frame_samples; }));
}

// The server relays voice only from members in the call, on the speaker's own
// slot, and only to the others in that call.
TEST_F(Calls, VoiceRelayCarriesOnlyTheCallsMembers) {
  auto cid = signed_in("cid");
  ASSERT_TRUE(cid);
  std::vector<CallClient*> all = {ann.get(), bob.get(), cid.get()};
  connect_ann_and_bob();
  ASSERT_TRUE(frames_until(all, [&] { return bob->key("g:team") && cid->key("g:team"); }));
  join_voice_room(cid->state, *cid->key("g:team"));
  ASSERT_TRUE(frames_until(all, [&] { return in_voice_room(cid->state, *cid->key("g:team")); }));

  // Cid is no member of the direct chat, ann is not in the group's call, and
  // ann's own slot byte is not trusted.
  ASSERT_TRUE(cid->send_voice_packet("d:ann:bob", 1));
  ASSERT_TRUE(ann->send_voice_packet("g:team", 2));
  const std::uint8_t ann_slot = static_cast<std::uint8_t>(bob->member("d:ann:bob", "ann")->id);
  const std::uint8_t spoofed = ann_slot == 9 ? 10 : 9;
  ASSERT_TRUE(ann->send_voice_packet("d:ann:bob", 3, spoofed));
  ASSERT_TRUE(frames_until(all, [&] { return !bob->heard(ann_slot).empty(); }));
  // Each connection's items are handled in order: once cid's mute comes back
  // to her, anything relayed to her before has arrived too.
  toggle_mute(cid->state);
  ASSERT_TRUE(frames_until(all, [&] {
    const Member* c = cid->member("g:team", "cid");
    return c && c->muted;
  }));
  EXPECT_EQ(bob->heard_slots(), std::vector<std::uint8_t>{ann_slot});
  EXPECT_TRUE(ann->heard_slots().empty());
  EXPECT_TRUE(cid->heard_slots().empty());
}

TEST_F(Calls, LostSessionRejoinsTheRoomInTheNextOne) {
  std::vector<CallClient*> both = {ann.get(), bob.get()};
  ASSERT_TRUE(frames_until(both, [&] { return ann->key("g:team") && bob->key("g:team"); }));
  join_voice_room(ann->state, *ann->key("g:team"));
  join_voice_room(bob->state, *bob->key("g:team"));
  ASSERT_TRUE(frames_until(both, [&] {
    return in_voice_room(ann->state, *ann->key("g:team")) &&
           in_voice_room(bob->state, *bob->key("g:team"));
  }));

  // A new sign-in of ann replaces the first connection, which then ends.
  auto next = sign_in("ann");
  ASSERT_TRUE(next);
  ASSERT_TRUE(frames_until(both, [&] { return ann->state.ended; }));
  ASSERT_TRUE(ann->state.rejoin);
  EXPECT_EQ(ann->state.rejoin->room, "g:team");
  EXPECT_FALSE(ann->state.voice_room);

  next->clock->now = ann->clock->now + 2s;
  next->state.rejoin = ann->state.rejoin;  // what the shell hands over
  start_reader(*next);
  ann.reset();
  std::vector<CallClient*> now = {next.get(), bob.get()};
  ASSERT_TRUE(frames_until(now, [&] {
    const ChatTarget* team = next->key("g:team");
    return team && in_voice_room(next->state, *team) && !next->state.joined_at;
  }));
  EXPECT_TRUE(next->audio->capture->muted);
  ASSERT_TRUE(next->state.chat_to_open);
  EXPECT_EQ(next->state.chat_to_open->room, "g:team");
  ASSERT_TRUE(frames_until(now, [&] {
    const Member* a = bob->member("g:team", "ann");
    return a && a->voice && a->muted && a->online;
  }));
  EXPECT_TRUE(bob->state.voice_room);
}

// The server ends a direct call that rings past its own limit.
class ShortRing : public CallServer {
 protected:
  ShortRing() : CallServer({"--ring-ms", "300"}) {}
};

TEST_F(ShortRing, ServerEndsACallThatRingsTooLong) {
  ASSERT_TRUE(server->ready());
  auto ann = signed_in("ann");
  auto bob = signed_in("bob");
  ASSERT_TRUE(ann && bob);
  std::vector<CallClient*> both = {ann.get(), bob.get()};
  ASSERT_TRUE(frames_until(both, [&] {
    const Member* b = ann->member("d:ann:bob", "bob");
    return b && b->online;
  }));
  join_voice_room(ann->state, *ann->key("d:ann:bob"));
  ASSERT_TRUE(frames_until(both, [&] { return bob->state.call_offer.has_value(); }));
  ASSERT_TRUE(frames_until(both, [&] { return !ann->state.voice_room && !bob->state.call_offer; }));
  EXPECT_TRUE(ann->played(SoundKind::leaving));
}

}  // namespace
}  // namespace lumeko
