// Opus voice: exactly 80 bytes a packet in both modes, what is refused, and a
// tone that survives the round trip.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/codec.h"
#include "tests/support/audio_signals.h"

namespace lumeko::audio {
namespace {

// Feeds synthetic 48 kHz tones through the voice encoder and decoder and checks packet size,
// refused lengths and the level that comes back; the last two tests check the float-to-integer
// conversions without a codec. Opus keeps state from frame to frame, so a test builds its own
// encoder and decoder. tone16 makes the input, and its offset lets consecutive frames continue one
// waveform instead of starting again at phase zero.
std::vector<std::int16_t> tone16(double frequency, double amplitude, std::size_t count,
                                 std::size_t offset = 0) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int16_t>(
        32767 * testing_support::tone_sample(frequency, amplitude, (i + offset) / 48000.0));
  return out;
}

TEST(AudioCodec, EveryAcceptedFrameIsEightyBytesInBothModes) {
  for (const bool legacy : {false, true}) {
    VoiceEncoder encoder = new_voice_encoder(legacy);
    // Both frame lengths fill the same 80 bytes: 960 samples are 20 ms, which is 32 kbit/s, and
    // 1920 samples are 40 ms, which is 16 kbit/s.
    const std::size_t n = legacy ? 1920 : 960;
    for (const double amplitude : {0.0, 0.001, 0.3, 1.0}) {
      const auto packet = encode_voice_frame(encoder, tone16(440, amplitude, n));
      ASSERT_TRUE(packet) << "legacy " << legacy << " amplitude " << amplitude;
      EXPECT_EQ(packet->size(), 80u);
    }
  }
}

TEST(AudioCodec, WrongFrameLengthsGiveNoPacket) {
  VoiceEncoder encoder = new_voice_encoder(false);
  // Zero, one sample either side of both accepted lengths, and twice the longer one. A refusal
  // shows as an empty optional.
  for (const std::size_t n : {0u, 1u, 959u, 961u, 1919u, 1921u, 3840u})
    EXPECT_FALSE(encode_voice_frame(encoder, std::vector<std::int16_t>(n, 0))) << n;
  // A 40 ms frame is accepted by the normal encoder too: the codec takes it.
  EXPECT_TRUE(encode_voice_frame(encoder, std::vector<std::int16_t>(1920, 0)));
}

TEST(AudioCodec, PacketsOfAnotherSizeDisappear) {
  // The same encoder with variable bit rate makes short packets for silence:
  // such a frame gives no packet rather than a short one.
  EncoderSettings settings = voice_encoder_settings(false);
  // The settings are built by hand because new_voice_encoder takes just the legacy flag and leaves
  // no way to change the bit rate mode.
  settings.vbr = true;
  VoiceEncoder variable(settings);
  EXPECT_FALSE(encode_voice_frame(variable, std::vector<std::int16_t>(960, 0)));
}

TEST(AudioCodec, DecoderRefusesOtherPacketSizes) {
  VoiceDecoder decoder;
  VoiceEncoder encoder = new_voice_encoder(false);
  const auto packet = encode_voice_frame(encoder, tone16(440, 0.3, 960));
  ASSERT_TRUE(packet);
  std::vector<std::uint8_t> bytes(packet->begin(), packet->end());
  // The untouched packet goes first, to show that this decoder works; the empty results below then
  // come from the size alone.
  EXPECT_EQ(decode_voice_packet(decoder, bytes).size(), 960u);
  bytes.push_back(0);
  EXPECT_TRUE(decode_voice_packet(decoder, bytes).empty()) << "81 bytes";
  // Going from 81 to 79 drops the added zero and also the last real byte.
  bytes.resize(79);
  EXPECT_TRUE(decode_voice_packet(decoder, bytes).empty()) << "79 bytes";
}

TEST(AudioCodec, DecoderFollowsTheFrameLength) {
  // The decoder is not told the mode. An Opus packet states its own frame duration in its first
  // byte, so the same decoder yields 960 or 1920 samples.
  VoiceDecoder decoder;
  VoiceEncoder legacy = new_voice_encoder(true);
  const auto packet = encode_voice_frame(legacy, tone16(440, 0.3, 1920));
  ASSERT_TRUE(packet);
  EXPECT_EQ(decode_voice_packet(decoder, std::span<const std::uint8_t>(*packet)).size(), 1920u);
}

TEST(AudioCodec, ToneSurvivesTheRoundTrip) {
  for (const bool legacy : {false, true}) {
    VoiceEncoder encoder = new_voice_encoder(legacy);
    VoiceDecoder decoder;
    const std::size_t n = legacy ? 1920 : 960;
    std::vector<float> decoded;
    for (std::size_t frame = 0; frame < 25; ++frame) {
      // The offset of frame * n keeps the phase continuous; a jump at each frame edge would spread
      // energy away from 440 Hz.
      const auto packet = encode_voice_frame(encoder, tone16(440, 0.3, n, frame * n));
      ASSERT_TRUE(packet);
      for (std::int16_t s : decode_voice_packet(decoder, std::span<const std::uint8_t>(*packet)))
        decoded.push_back(s / 32768.0f);
    }
    // Past the codec's start-up, the tone is there at its level.
    const std::span<const float> steady(decoded.data() + 9600, decoded.size() - 9600);
    // Dropping 9600 samples (200 ms) leaves 14400 in normal mode and 38400 in legacy mode. Both
    // hold whole periods of 440 Hz and of 1000 Hz (132 and 300 in the shorter one), so the tone
    // does not leak into the 1000 Hz check.
    EXPECT_NEAR(testing_support::goertzel_amplitude(steady, 440, 48000), 0.3, 0.03)
        << "legacy " << legacy;
    EXPECT_LT(testing_support::goertzel_amplitude(steady, 1000, 48000), 0.01);
  }
}

TEST(AudioCodec, DecodedSamplesAreClampedThenScaled) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // The scale is 32767 on both sides, so -32768 is not reached even from -1.5. 0.5 gives 16383.5,
  // cut to 16383, and -0.5 is cut toward zero as well. NaN has to become 0 explicitly, since
  // converting it to an integer is undefined.
  for (const Case c : {Case{1.2f, 32767}, Case{-1.5f, -32767}, Case{1.0f, 32767}, Case{0.5f, 16383},
                       Case{-0.5f, -16383}, Case{0.0f, 0}, Case{NAN, 0}})
    EXPECT_EQ(voice_sample(c.in), c.out) << c.in;
}

TEST(AudioCodec, PlaybackFormatsSaturateAndTruncate) {
  // Unlike voice_sample, the scale here is 32768: 1.0 would give 32768 and saturates to 32767,
  // while -1.0 fits exactly.
  EXPECT_EQ(output_sample<std::int16_t>(1.0f), 32767);
  EXPECT_EQ(output_sample<std::int16_t>(-1.0f), -32768);
  EXPECT_EQ(output_sample<std::int16_t>(0.5f), 16384);
  EXPECT_EQ(output_sample<std::int16_t>(-0.00002f), 0);  // toward zero
  EXPECT_EQ(output_sample<std::int16_t>(NAN), 0);
  EXPECT_EQ(output_sample<std::int32_t>(1.0f), 2147483647);
  EXPECT_EQ(output_sample<std::int32_t>(-1.0f), -2147483647 - 1);
  EXPECT_EQ(output_sample<std::int32_t>(0.25f), 1 << 29);
  EXPECT_EQ(output_sample<std::int32_t>(NAN), 0);
  // Unsigned output is centred on 32768, so silence is not 0; 1.0 would land on 65536 and
  // saturates.
  EXPECT_EQ(output_sample<std::uint16_t>(0.0f), 32768);
  EXPECT_EQ(output_sample<std::uint16_t>(-1.0f), 0);
  EXPECT_EQ(output_sample<std::uint16_t>(1.0f), 65535);
  EXPECT_EQ(output_sample<float>(-0.25f), -0.25f);
}

}  // namespace
}  // namespace lumeko::audio
