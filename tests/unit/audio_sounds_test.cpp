// Synthesized sounds: lengths and peaks of every kind, the ringtone melodies
// and timbres, and the tiny sounds of an unknown rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/sounds.h"

namespace lumeko::audio {
namespace {

float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s)
    p = std::max(p, std::fabs(v));
  return p;
}

TEST(AudioSounds, WaitingToneIsExactly3_15Seconds) {
  const auto tone = synth_tone(SoundKind::waiting, 48000, 0);
  EXPECT_EQ(tone.size(), 151201u);
  EXPECT_FLOAT_EQ(peak(tone), 0.15f);
  EXPECT_EQ(synth_tone(SoundKind::waiting, 44100, 0).size(), 138916u);  // ceil(138915) + 1
}

TEST(AudioSounds, EveryKindHasItsLengthAndPeak) {
  struct Case {
    SoundKind kind;
    std::uint64_t ringtone;
    double last_note_end;  // s, after the time scale
    double tail;           // s
    float peak;
  };
  using enum SoundKind;
  const Case cases[] = {{sign_in, 0, 1.02, 0.12, 0.17},
                        {sending, 0, 0.214, 0.12, 0.084},
                        {message, 0, 0.504, 0.12, 0.16},
                        {entering, 0, 0.616, 0.12, 0.16},
                        {leaving, 0, 0.572, 0.12, 0.14},
                        {click, 0, 0.088, 0.12, 0.052},
                        {ringtone, 0, 9.0 * 0.49, 0.97, 0.24},
                        {ringtone, 1, 9.1 * 0.43, 0.97, 0.235},
                        {ringtone, 2, 8.167 * 0.59, 0.97, 0.225},
                        {copying, 0, 0.218, 0.12, 0.087},
                        {saving, 0, 0.5, 0.12, 0.118},
                        {mic_off, 0, 0.338, 0.12, 0.143},
                        {mic_on, 0, 0.38, 0.12, 0.145},
                        {screen_share, 0, 0.65, 0.12, 0.15},
                        {attachment, 0, 0.525, 0.12, 0.14}};
  for (const Case& c : cases) {
    const auto tone = synth_tone(c.kind, 48000, c.ringtone);
    const double n = std::ceil((c.last_note_end + c.tail) * 48000);
    // The note times are single-precision numbers: a sample either way.
    EXPECT_NEAR(static_cast<double>(tone.size()), n + 1, 1.0)
        << static_cast<int>(c.kind) << "/" << c.ringtone;
    EXPECT_FLOAT_EQ(peak(tone), c.peak) << static_cast<int>(c.kind) << "/" << c.ringtone;
    EXPECT_EQ(tone.back(), tone.back()) << "no NaN at the end";
  }
}

TEST(AudioSounds, UnknownRateSynthesizesAtOneHertz) {
  const auto tone = synth_tone(SoundKind::waiting, 0, 0);
  EXPECT_EQ(tone.size(), 5u);  // ceil(3.15) + 1
  EXPECT_LE(synth_tone(SoundKind::click, 0, 0).size(), 2u);
}

TEST(AudioSounds, RingtoneValuePicksMelodyAndTimbre) {
  const auto sever = synth_tone(SoundKind::ringtone, 48000, 0);
  const auto moon = synth_tone(SoundKind::ringtone, 48000, 2);
  const auto five = synth_tone(SoundKind::ringtone, 48000, 5);
  // Five plays the melody of 0 (its length and peak level) ...
  EXPECT_EQ(five.size(), sever.size());
  EXPECT_FLOAT_EQ(peak(five), 0.24f);
  EXPECT_NE(five, sever);
  // ... with the attack of 2: 35 ms instead of 11 ms, so its first 5 ms are
  // quieter. Every value from 3 up does the same.
  const auto onset = [](const std::vector<float>& s) {
    double sum = 0;
    for (std::size_t i = 0; i < 240; ++i)
      sum += double{s[i]} * s[i];
    return sum;
  };
  EXPECT_LT(onset(five), onset(sever) * 0.5);
  EXPECT_EQ(synth_tone(SoundKind::ringtone, 48000, 3), five);
  EXPECT_NE(moon.size(), five.size()) << "2 has a melody of its own";
}

TEST(AudioSounds, OnlyTheRingtoneFollowsTheRingtoneSetting) {
  EXPECT_EQ(synth_tone(SoundKind::message, 48000, 2), synth_tone(SoundKind::message, 48000, 0));
  EXPECT_EQ(synth_tone(SoundKind::waiting, 48000, 1), synth_tone(SoundKind::waiting, 48000, 0));
}

}  // namespace
}  // namespace lumeko::audio
