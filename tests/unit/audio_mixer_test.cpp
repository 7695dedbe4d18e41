// The playback callback on hand-filled mixers: what plays on which channel,
// the loop's rotation, gains, the soft limiter, draining buffers, the voice
// clip and silence in every device format.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mixer.h"

namespace lumeko::audio {
namespace {

// Each instance owns a fresh mixer, so nothing carries over from one case to the next. Tests fill
// the mixer by hand and then pull frames through the real callback.
struct Playback {
  explicit Playback(std::size_t channels = 2, float voice_gain = 1.0f)
      : context{std::make_shared<Mixer>(), channels, voice_gain} {}
  std::vector<float> run(std::size_t frames) {
    // The 99s make a sample that the callback skips, or adds to instead of overwriting, stand out
    // in the result.
    std::vector<float> out(frames * context.channels, 99.0f);
    playback_buffer<float>(context, std::span<float>(out));
    return out;
  }
  Mixer& mixer() { return *context.mixer; }
  PlaybackContext context;
};

TEST(AudioMixer, IdleMixerWritesSilenceInEveryFormat) {
  Playback p;
  EXPECT_EQ(p.run(4), std::vector<float>(8, 0.0f));
  std::vector<std::uint16_t> u16(8, 7);
  playback_buffer<std::uint16_t>(p.context, std::span<std::uint16_t>(u16));
  // Silence in unsigned 16-bit is the midpoint 32768; a zero there would be full negative
  // deflection. The 7s in the buffer show that the callback wrote every sample.
  EXPECT_EQ(u16, std::vector<std::uint16_t>(8, 32768));
  std::vector<std::int32_t> i32(8, 7);
  playback_buffer<std::int32_t>(p.context, std::span<std::int32_t>(i32));
  EXPECT_EQ(i32, std::vector<std::int32_t>(8, 0));
}

TEST(AudioMixer, RouteSendsOnlyTheOneShotSoundToOneChannel) {
  struct Case {
    std::size_t channels;
    std::optional<std::size_t> route;
    std::vector<float> frame;  // one output frame
  };
  // loop 0.1 + overlay 0.2 + effect 0.4 + a speaker 0.05
  for (const Case& c : {Case{2, 1, {0.35f, 0.75f}}, Case{2, 0, {0.75f, 0.35f}},
                        Case{2, std::nullopt, {0.75f, 0.75f}}, Case{1, 1, {0.75f}},
                        Case{3, 2, {0.35f, 0.35f, 0.75f}}}) {
    // With two channels and route 1 the left gets 0.1 + 0.2 + 0.05 = 0.35 and the right adds the
    // effect's 0.4 for 0.75. Without a route the effect goes to both channels. On mono, route 1
    // names a channel that does not exist, and the effect is still heard. All sums stay under the
    // limiter's knee at 0.86, so they come out unchanged.
    Playback p(c.channels);
    p.mixer().route = c.route;
    p.mixer().loop_tone = LoopTone{{0.1f}, 0};
    p.mixer().overlay_queue = SoundQueue{{0.2f}, 0};
    p.mixer().sound_queue = SoundQueue{{0.4f}, 0};
    p.mixer().peer_buffers[3] = {0.05f};
    const auto out = p.run(1);
    ASSERT_EQ(out.size(), c.frame.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_FLOAT_EQ(out[i], c.frame[i]) << c.channels << " channels, channel " << i;
  }
}

TEST(AudioMixer, LoopRepeatsWhileOneShotsPlayOnce) {
  Playback p(1);
  p.mixer().loop_tone = LoopTone{{0.1f, 0.2f, 0.3f}, 0};
  p.mixer().sound_queue = SoundQueue{{0.01f, 0.02f}, 0};
  // Seven frames are two full turns of the three-sample loop and one sample more, which is why the
  // read position ends at 1. The effect adds to the first two frames and is then used up.
  const auto out = p.run(7);
  const std::vector<float> want = {0.11f, 0.22f, 0.3f, 0.1f, 0.2f, 0.3f, 0.1f};
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_FLOAT_EQ(out[i], want[i]) << i;
  EXPECT_TRUE(p.mixer().sound_queue.empty());
  EXPECT_EQ(p.mixer().loop_tone.next, 1u);
}

TEST(AudioMixer, VoiceGainScalesSpeakersAndTheClipOnly) {
  Playback p(1, 0.5f);
  p.mixer().peer_buffers[1] = {0.2f};
  p.mixer().peer_buffers[2] = {0.4f};
  p.mixer().sound_queue = SoundQueue{{0.1f}, 0};
  // The speakers give (0.2 + 0.4) * 0.5 = 0.3, while the effect keeps its full 0.1.
  EXPECT_FLOAT_EQ(p.run(1)[0], 0.1f + 0.3f);
}

TEST(AudioMixer, DrainedBuffersLeaveTheMixer) {
  Playback p(1);
  p.mixer().peer_buffers[1] = {0.1f, 0.1f, 0.1f};
  p.mixer().peer_buffers[2] = {0.1f};
  // Two frames exhaust speaker 2, whose entry is erased, and leave speaker 1 one sample of its
  // three.
  p.run(2);
  EXPECT_FALSE(p.mixer().peer_buffers.contains(2));
  EXPECT_EQ(p.mixer().peer_buffers[1].size(), 1u);
  p.run(2);
  EXPECT_TRUE(p.mixer().peer_buffers.empty());
  // so the next frame of that speaker starts with a fresh playout delay
  push_peer_samples(p.mixer(), 2, std::vector<std::int16_t>(960, 1000), 48000, 1.0f,
                    std::chrono::steady_clock::now());
  // The 960 pushed samples are 20 ms at 48 kHz, and the 2400 in front of them are 50 ms of delay.
  // An entry left behind empty could be taken for a running stream and get no delay.
  EXPECT_EQ(p.mixer().peer_buffers[2].size(), 2400u + 960u);
}

TEST(AudioMixer, SoftLimiterBendsAboveTheKneeAndStaysBelowOne) {
  EXPECT_FLOAT_EQ(soft_limit(2.0f), 0.86f + 0.14f * std::tanh((2.0f - 0.86f) / 0.14f));
  EXPECT_FLOAT_EQ(soft_limit(-2.0f), -soft_limit(2.0f));
  // Just below 1.0 exactly (0.99999998), which single precision rounds to 1.0.
  EXPECT_LT(0.86 + 0.14 * std::tanh(8.142857), 1.0);
  EXPECT_LE(soft_limit(2.0f), 1.0f);
  // For huge input tanh saturates at 1, and the sum 0.86 + 0.14 must still not round above full
  // scale.
  EXPECT_LE(soft_limit(1e30f), 1.0f);
  // Up to and including the knee the sample passes through bit for bit, hence the exact
  // comparison.
  for (const float s : {0.0f, 0.5f, -0.86f, 0.86f})
    EXPECT_EQ(soft_limit(s), s);
  // continuous with slope 1 at the knee
  const float above = soft_limit(0.86f + 1e-4f);
  EXPECT_NEAR(above - 0.86f, 1e-4f, 1e-6f);
  float last = 0;
  for (float s = 0; s < 10; s += 0.01f) {
    const float v = soft_limit(s);
    EXPECT_GE(v, last);
    last = v;
  }

  Playback p(1);
  p.mixer().sound_queue = SoundQueue{{1.2f}, 0};
  p.mixer().loop_tone = LoopTone{{0.8f}, 0};
  // The limiter works on the finished sum, 1.2 + 0.8 = 2.0. Limiting each source alone would let
  // the total pass 1.
  EXPECT_FLOAT_EQ(p.run(1)[0], soft_limit(2.0f));
}

TEST(AudioMixer, ClipPlaysAtItsSpeedAndEnds) {
  // A 400 ms voice message: 9600 samples at 24 kHz after the 44-byte header.
  auto clip = std::make_shared<std::vector<std::uint8_t>>(44 + 19200, 0);
  for (std::size_t i = 0; i < 9600; ++i) {
    // The detour through a signed and then an unsigned 16-bit value keeps the two's complement
    // bits, so the low and high bytes can be split off without shifting a negative number.
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 2 ? 8192 : -8192));
    (*clip)[44 + 2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    (*clip)[45 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
  }
  struct Case {
    std::uint64_t speed;
    std::size_t frames;  // output frames at 48 kHz until it ends
  };
  // Speed counts in halves, so 2 is normal speed. The 9600 samples at 24 kHz fill 19200 frames at
  // 48 kHz, and 19200 * 2 / 3 = 12800.
  for (const Case c : {Case{2, 19200}, Case{3, 12800}, Case{4, 9600}}) {
    Playback p(1, 0.5f);
    p.mixer().clip = VoiceClip{clip, 0, c.speed, 48000};
    const auto out = p.run(c.frames);
    // 8192 / 32768 = 0.25, halved by the gain. The clip alternates in sign and starts negative, so
    // the magnitude is compared.
    EXPECT_FLOAT_EQ(std::fabs(out[0]), 0.125f) << "the sample times the voice gain";
    // The clip is still set after its last audible frame. The next frame finds no sample left and
    // drops it, so the end shows one frame late.
    EXPECT_TRUE(p.mixer().clip) << "speed " << c.speed;
    p.run(1);
    EXPECT_FALSE(p.mixer().clip) << "speed " << c.speed;
  }
}

}  // namespace
}  // namespace lumeko::audio
