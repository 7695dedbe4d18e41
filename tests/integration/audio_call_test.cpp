// Two clients in a call through lumeko-test-server, each with the real audio
// engine on virtual devices: a tone into ann's microphone is found at bob's
// speakers at the expected delay and level; nothing while ann is muted or has
// push-to-talk released; bob's volume for ann applies; loss and jitter in the
// server's relay give the playout buffer's behaviour; a vanished microphone
// gives its text, or its recovery when another device is there.
//
// Stepped runs move in lockstep ticks of 10 ms: ann's microphone delivers a
// buffer; when that completed a sent frame, the test waits until it reached
// bob's mixer; then bob's speakers play a buffer. Device time is therefore
// exact whatever the load, and only the server and the network run freely.
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/engine.h"
#include "audio/virtual_device.h"
#include "session/voice.h"
#include "tests/integration/session_calls_clients.h"
#include "tests/support/audio_signals.h"

namespace lumeko::testing_support {
namespace {

using audio::DeviceEngine;
using audio::VirtualAudio;
using audio::VirtualDeviceSpec;

constexpr double tone_hz = 440;
constexpr double tone_level = 0.3;
constexpr std::size_t buffer_frames = 480;  // 10 ms a tick
constexpr auto tick = std::chrono::milliseconds(10);

VirtualDeviceSpec device(std::string name, bool input) {
  VirtualDeviceSpec spec;
  spec.name = std::move(name);
  spec.input = input;
  spec.config = input ? audio::StreamConfig{48000, 1, audio::SampleFormat::i16}
                      : audio::StreamConfig{48000, 2, audio::SampleFormat::f32};
  spec.buffer_frames = buffer_frames;
  return spec;
}

// One side of the call: its devices and its engine.
struct Side {
  explicit Side(VirtualAudio::Pacing pacing) : world(pacing) {
    world.add_device(device("Микрофон", true));
    world.add_device(device("Динамики", false));
  }
  std::unique_ptr<AudioEngine> make_engine() {
    auto made = audio::new_device_engine(world.layer());
    engine = made.get();
    return made;
  }
  // The microphone hears the tone while `on` is set.
  void speak(std::shared_ptr<std::atomic<bool>> on, std::string mic = "Микрофон") {
    world.set_signal(mic, [on](double t, std::size_t) {
      return *on ? tone_sample(tone_hz, tone_level, t) : 0.0f;
    });
  }
  std::size_t buffered(std::uint8_t slot) {
    std::lock_guard voice(engine->voice->mutex);
    std::lock_guard mixer(engine->voice->mixer->mutex);
    auto found = engine->voice->mixer->peer_buffers.find(slot);
    return found == engine->voice->mixer->peer_buffers.end() ? 0 : found->second.size();
  }
  std::uint32_t target_ms(std::uint8_t slot) {
    std::lock_guard voice(engine->voice->mutex);
    std::lock_guard mixer(engine->voice->mixer->mutex);
    auto found = engine->voice->mixer->peer_timing.find(slot);
    return found == engine->voice->mixer->peer_timing.end() ? 0 : found->second.target_ms;
  }
  std::vector<float> heard() {
    std::vector<float> all;
    for (const auto& p : world.played("Динамики"))
      all.insert(all.end(), p.samples.begin(), p.samples.end());
    return all;
  }

  VirtualAudio world;
  std::string microphone = "Микрофон";  // the one the ticks step
  DeviceEngine* engine = nullptr;
  std::unique_ptr<CallClient> client;
};

class AudioCall : public CallServer {
 protected:
  explicit AudioCall(std::vector<std::string> relay = {},
                     VirtualAudio::Pacing pacing = VirtualAudio::Pacing::stepped)
      : CallServer(std::move(relay)), ann(pacing), bob(pacing) {}

  // Ann calls bob, bob answers; call sounds are off so that bob's speakers
  // play only ann's voice.
  void connect(bool ann_push_to_talk = false) {
    ann.client = signed_in("ann", ann.make_engine());
    bob.client = signed_in("bob", bob.make_engine());
    ASSERT_TRUE(ann.client && bob.client);
    for (Side* side : {&ann, &bob}) {
      Sound& sound = side->client->state.settings.audio;
      sound.calls = false;
      if (side == &ann) sound.ptt = ann_push_to_talk;
      (void)side->engine->apply_sound_settings(sound);
    }
    ASSERT_TRUE(
        until([&] { return ann.client->key("d:ann:bob") && bob.client->key("d:ann:bob"); }));
    join_voice_room(ann.client->state, *ann.client->key("d:ann:bob"));
    ASSERT_FALSE(ann.client->state.notice) << *ann.client->state.notice;
    ASSERT_TRUE(until([&] { return bob.client->state.call_offer.has_value(); }));
    join_voice_room(bob.client->state, *bob.client->key("d:ann:bob"));
    ASSERT_TRUE(until([&] {
      return in_voice_room(ann.client->state, *ann.client->key("d:ann:bob")) &&
             in_voice_room(bob.client->state, *bob.client->key("d:ann:bob")) &&
             ann.engine->capture->live && bob.engine->capture->live &&
             bob.engine->voice->state.slots[ann_slot()].enabled;
    }));
  }
  std::uint8_t ann_slot() {
    const Member* m = bob.client->member("d:ann:bob", "ann");
    return m ? static_cast<std::uint8_t>(m->id) : 0;
  }
  bool until(const std::function<bool()>& done) {
    return frames_until({ann.client.get(), bob.client.get()}, done);
  }
  void frames() {
    ann.client->frame();
    bob.client->frame();
  }

  // One lockstep tick; `dropped` says whether the relay drops a sent frame.
  // Returns whether ann sent a frame.
  bool step(const std::function<bool(std::size_t)>& dropped = {}) {
    const std::uint8_t slot = ann_slot();
    const std::uint32_t spoke = ann.engine->capture->spoke.load();
    const std::size_t before = bob.buffered(slot);
    ann.world.step(ann.microphone, true);
    const bool sent = ann.engine->capture->spoke.load() > spoke;
    if (sent) ++sent_frames;
    if (sent && !(dropped && dropped(sent_frames)))
      EXPECT_TRUE(until([&] { return bob.buffered(slot) > before; })) << "frame " << sent_frames;
    else
      frames();
    bob.world.step("Динамики", false);
    ann.world.advance(tick);
    bob.world.advance(tick);
    return sent;
  }

  Side ann;
  Side bob;
  std::size_t sent_frames = 0;
};

// Bob's speakers from output frame `from` to `to`: the tone's amplitude on
// both channels.
std::pair<double, double> tone_at(const std::vector<float>& heard, std::size_t from,
                                  std::size_t to) {
  const std::span<const float> part(heard.data() + 2 * from, 2 * (to - from));
  return {goertzel_amplitude(part, tone_hz, 48000, 2, 0),
          goertzel_amplitude(part, tone_hz, 48000, 2, 1)};
}

double loudest(const std::vector<float>& heard, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = 2 * from; i < 2 * to && i < heard.size(); ++i)
    peak = std::max(peak, double{std::fabs(heard[i])});
  return peak;
}

TEST_F(AudioCall, ToneCrossesWithItsDelayAndLevelSilentWhileMutedAtBobsVolume) {
  connect();
  auto on = std::make_shared<std::atomic<bool>>(false);
  ann.speak(on);
  for (int t = 0; t < 20; ++t)
    EXPECT_FALSE(step()) << "silence stays behind the gate";
  *on = true;  // from ann's microphone frame 9600
  for (int t = 20; t < 60; ++t)
    step();
  auto heard = bob.heard();
  const auto onset = first_loud(heard, 0.02f, 2);
  ASSERT_TRUE(onset);
  // 20 ms to fill a frame (less the 10 ms tick both sides share), 50 ms of
  // playout delay, and the codec's own few milliseconds.
  const std::size_t delay = *onset - 9600;
  std::printf("mouth to ear, device time: %.1f ms\n", static_cast<double>(delay) / 48.0);
  EXPECT_GE(delay, 2880u);
  EXPECT_LE(delay, 2880u + 480u);
  const auto [left, right] = tone_at(heard, *onset + 960, 60 * buffer_frames);
  EXPECT_NEAR(left, tone_level, tone_level * 0.12) << "the high-pass and the codec cost little";
  EXPECT_NEAR(right, left, 1e-6);

  // Muted: nothing leaves ann; bob's speakers go quiet once the buffer ran out.
  toggle_mute(ann.client->state);
  for (int t = 60; t < 100; ++t)
    EXPECT_FALSE(step());
  heard = bob.heard();
  EXPECT_LT(loudest(heard, 70 * buffer_frames, 100 * buffer_frames), 1e-4);

  // Bob turns ann down to half; unmuted, her voice returns at that level.
  bob.client->state.settings.levels["ann"] = 50;
  toggle_mute(ann.client->state);
  ASSERT_TRUE(until([&] {
    const Member* a = bob.client->member("d:ann:bob", "ann");
    std::lock_guard lock(bob.engine->voice->mutex);
    return a && !a->muted && bob.engine->voice->state.slots[ann_slot()].gain == 0.5f;
  }));
  for (int t = 100; t < 150; ++t)
    step();
  heard = bob.heard();
  const auto back = first_loud(heard, 0.01f, 2, 2 * 100 * buffer_frames);
  ASSERT_TRUE(back);
  const std::size_t from = 100 * buffer_frames + *back + 960;
  EXPECT_NEAR(tone_at(heard, from, 150 * buffer_frames).first, left / 2, left * 0.06);
}

TEST_F(AudioCall, PushToTalkSendsOnlyWhileTheKeyIsHeld) {
  connect(true);
  auto on = std::make_shared<std::atomic<bool>>(true);
  ann.speak(on);
  for (int t = 0; t < 30; ++t)
    EXPECT_FALSE(step());
  EXPECT_LT(loudest(bob.heard(), 0, 30 * buffer_frames), 1e-4);
  EXPECT_EQ(ann.engine->capture->level, 0.0f);
  ann.engine->capture->ptt_held = true;  // as the desktop writes it every frame
  for (int t = 30; t < 70; ++t)
    step();
  const auto heard = bob.heard();
  const auto onset = first_loud(heard, 0.02f, 2);
  ASSERT_TRUE(onset);
  EXPECT_GE(*onset, 30 * buffer_frames + 2880);
  EXPECT_NEAR(tone_at(heard, *onset + 960, 70 * buffer_frames).first, tone_level,
              tone_level * 0.12);
}

class AudioCallLossy : public AudioCall {
 protected:
  AudioCallLossy() : AudioCall({"--voice-drop-every", "5"}) {}
};

// Every fifth frame lost: each takes 20 ms from bob's buffer, and after the
// third the buffer runs dry; the next frame starts 10 ms later (2880 zeros)
// and the frames after it bring the target down again, 1 ms each.
TEST_F(AudioCallLossy, LostFramesDrainTheBufferAndRaiseThePlayoutDelay) {
  connect();
  auto on = std::make_shared<std::atomic<bool>>(true);
  ann.speak(on);
  const auto lost = [](std::size_t n) { return n % 5 == 0; };
  const std::uint8_t slot = ann_slot();
  std::vector<std::uint32_t> targets;  // after each sent frame that arrived
  std::size_t dry_at = 0;              // bob's output frame where the buffer ran out
  for (int t = 0; t < 80; ++t) {
    const bool was = bob.buffered(slot) > 0;
    if (step(lost) && !lost(sent_frames)) targets.push_back(bob.target_ms(slot));
    if (was && bob.buffered(slot) == 0 && dry_at == 0) dry_at = (t + 1) * buffer_frames;
  }
  ASSERT_GE(targets.size(), 20u);
  // Frames 1..14 arrive into a buffer that still holds audio: the target
  // stays at 50. Frame 16 finds it dry: 60, then 59, 58, ...
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_EQ(targets[i], 50u) << "arrival " << i;
  const std::size_t sixteenth = 16 - 16 / 5 - 1;  // index among the arrivals
  EXPECT_EQ(targets[sixteenth], 60u);
  EXPECT_EQ(targets[sixteenth + 1], 59u);
  EXPECT_EQ(targets[sixteenth + 2], 58u);
  ASSERT_GT(dry_at, 0u);
  // The gap at bob's speakers: silence until the 60 ms delay has played.
  const auto heard = bob.heard();
  const auto again = first_loud(heard, 0.02f, 2, 2 * dry_at);
  ASSERT_TRUE(again);
  EXPECT_GE(*again, 2880u);
  EXPECT_LE(*again, 2880u + buffer_frames);
}

class AudioCallJitter : public AudioCall {
 protected:
  AudioCallJitter() : AudioCall({"--voice-jitter-ms", "80"}, VirtualAudio::Pacing::clock) {}
};

// Real time: frames held back by up to 80 ms run bob's buffer dry; the
// underrun raises the target by 10 ms (never past 100), and the tone still
// comes through. (Once a late frame has set the delay, later ones rarely
// run it dry again: the delay is only set at the start of a buffer.)
TEST_F(AudioCallJitter, LateFramesRaiseThePlayoutDelayUpToItsLimit) {
  connect();
  auto on = std::make_shared<std::atomic<bool>>(true);
  ann.speak(on);
  const std::uint8_t slot = ann_slot();
  std::uint32_t highest = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (highest <= 50 && std::chrono::steady_clock::now() < give_up) {
    frames();
    highest = std::max(highest, bob.target_ms(slot));
    EXPECT_LE(bob.target_ms(slot), 100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Only an underrun lifts the target above 50 (and frames arriving while
  // audio waits bring it down 1 ms each, so the sampled value may be past
  // its peak).
  EXPECT_GT(highest, 50u) << "an underrun";
  // A second of voice after it, the delay within its limit.
  const auto listen_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < listen_until) {
    frames();
    EXPECT_LE(bob.target_ms(slot), 100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto heard = bob.heard();
  const auto onset = first_loud(heard, 0.02f, 2);
  ASSERT_TRUE(onset);
  const std::size_t frames_heard = heard.size() / 2;
  ASSERT_GT(frames_heard, *onset + 24000);
  // Window by window (the gaps break the tone's phase), most carry the tone.
  std::size_t windows = 0;
  std::size_t toned = 0;
  for (std::size_t at = *onset; at + 960 <= frames_heard; at += 960, ++windows)
    if (tone_at(heard, at, at + 960).first > tone_level * 0.7) ++toned;
  EXPECT_GT(toned * 10, windows * 7) << toned << " of " << windows;
}

TEST_F(AudioCall, VanishedMicrophoneEndsTheCallWithItsText) {
  connect();
  ann.world.remove_device("Микрофон", true);
  EXPECT_TRUE(ann.engine->capture->fault);
  frames();
  EXPECT_FALSE(ann.client->state.voice_room);
  EXPECT_EQ(ann.client->state.notice, no_audio_device_text);
  EXPECT_FALSE(ann.engine->capture_open());
}

TEST_F(AudioCall, VanishedMicrophoneSwitchesToTheDefaultMutedAndRecovers) {
  ann.world.add_device(device("Гарнитура", true));
  connect();
  auto on = std::make_shared<std::atomic<bool>>(true);
  ann.speak(on, "Гарнитура");
  ann.world.set_default(true, "Гарнитура");
  ann.world.remove_device("Микрофон", true);
  ann.microphone = "Гарнитура";
  frames();
  ASSERT_TRUE(ann.client->state.voice_room);
  EXPECT_EQ(ann.client->state.notice, devices_switched_text);
  EXPECT_TRUE(ann.engine->capture->muted);
  EXPECT_EQ(ann.world.open_streams("Гарнитура", true), 1u);
  toggle_mute(ann.client->state);
  ASSERT_TRUE(until([&] {
    const Member* a = bob.client->member("d:ann:bob", "ann");
    std::lock_guard lock(bob.engine->voice->mutex);
    return a && !a->muted && bob.engine->voice->state.slots[ann_slot()].enabled;
  }));
  for (int t = 0; t < 40; ++t)
    step();
  const auto heard = bob.heard();
  const auto onset = first_loud(heard, 0.02f, 2);
  ASSERT_TRUE(onset);
  EXPECT_NEAR(tone_at(heard, *onset + 960, 40 * buffer_frames).first, tone_level,
              tone_level * 0.12);
}

}  // namespace
}  // namespace lumeko::testing_support
