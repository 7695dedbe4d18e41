// Synthesized sounds: lengths and peaks of every kind, the ringtone melodies
// and timbres, and the tiny sounds of an unknown rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/sounds.h"
#include "tests/support/audio_signals.h"

namespace lumeko::audio {
namespace {

// Largest magnitude, 0 for an empty sound. A NaN sample is passed over, because std::max keeps its
// first argument when the comparison is false.
float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s)
    p = std::max(p, std::fabs(v));
  return p;
}

TEST(AudioSounds, WaitingToneIsExactly3_15Seconds) {
  const auto tone = synth_tone(SoundKind::waiting, 48000, 0);
  // 3.15 s * 48000 = 151200 samples, plus one.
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
  // A sound lasts until its last note ends, plus a tail. For sign_in that is 1.02 + 0.12 = 1.14 s,
  // or 54720 samples and one more. Ringtone note times are multiplied by the melody's time scale,
  // but the tail is not: melody 0 ends at 9.0 * 0.49 = 4.41 s and lasts 5.38 s with its tail.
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
    // NaN is the one value that differs from itself, so this fails for NaN alone. The peak check
    // above would not notice it.
    EXPECT_EQ(tone.back(), tone.back()) << "no NaN at the end";
  }
}

// Every note sounds at its pitch: the loudest frequency within three semitones
// of the note's equal-tempered frequency (A4 = 440 Hz), over the note's own
// samples, lies within 30 cents of it. Notes that another note within three
// semitones overlaps (its echoes included) are left out.
TEST(AudioSounds, EveryNoteSoundsAtItsPitch) {
  struct N {
    double start;
    int midi;
    double duration;
  };
  // The factor h turns note times into seconds. It is 1 where the table already holds seconds; in
  // ringtone 1 the note at 0.5 with duration 1.3 sounds from 0.215 s to 0.774 s.
  struct Case {
    SoundKind kind;
    std::uint64_t ringtone;
    double h;
    std::vector<N> notes;  // start, MIDI note, duration before the time scale
  };
  using enum SoundKind;
  const Case cases[] = {
      {waiting, 0, 1.0, {{0, 52, 1.1}, {0, 64, 0.66}, {0.17, 71, 0.89}, {0.58, 68, 0.91}}},
      {sign_in,
       0,
       1.0,
       {{0, 50, 0.8}, {0, 62, 0.49}, {0.09, 69, 0.49}, {0.17, 73, 0.52}, {0.3, 78, 0.72}}},
      {sending, 0, 1.0, {{0, 62, 0.13}, {0.044, 69, 0.17}}},
      {message, 0, 1.0, {{0, 67, 0.34}, {0.08, 74, 0.42}, {0.104, 59, 0.4}}},
      {entering, 0, 1.0, {{0, 59, 0.36}, {0.077, 66, 0.34}, {0.146, 71, 0.47}}},
      {leaving, 0, 1.0, {{0, 69, 0.29}, {0.088, 64, 0.32}, {0.162, 57, 0.41}}},
      {click, 0, 1.0, {{0, 67, 0.07}, {0.006, 55, 0.082}}},
      {copying, 0, 1.0, {{0, 71, 0.11}, {0.048, 76, 0.17}}},
      {saving, 0, 1.0, {{0, 62, 0.27}, {0.056, 69, 0.22}, {0.12, 78, 0.38}}},
      {mic_off, 0, 1.0, {{0, 67, 0.15}, {0.088, 60, 0.22}, {0.098, 48, 0.24}}},
      {mic_on, 0, 1.0, {{0, 60, 0.16}, {0.086, 67, 0.22}, {0.11, 72, 0.27}}},
      {screen_share, 0, 1.0, {{0, 55, 0.44}, {0, 67, 0.3}, {0.075, 71, 0.38}, {0.16, 79, 0.49}}},
      {attachment, 0, 1.0, {{0, 62, 0.25}, {0.076, 66, 0.24}, {0.145, 73, 0.38}}},
      {ringtone, 0, 0.49, {{0, 50, 2.25},    {0, 66, 1.9},   {0, 74, 1.2},     {0.5, 78, 1.25},
                           {0.75, 81, 1.65}, {1.5, 76, 1.8}, {2, 47, 2.2},     {2, 66, 1.9},
                           {2.5, 74, 1.15},  {3, 71, 1.8},   {3.75, 69, 1.25}, {4, 43, 2.45},
                           {4, 62, 1.8},     {4, 71, 1.6},   {4.5, 74, 1.1},   {4.75, 78, 1.7},
                           {5.5, 76, 1.9},   {6, 50, 2.2},   {6, 69, 1.8},     {6.25, 73, 1.5},
                           {7, 74, 2}}},
      {ringtone, 1, 0.43, {{0, 45, 2.4},   {0, 64, 1.3},     {0, 71, 1},      {0.5, 73, 1.3},
                           {1.25, 76, 1},  {1.75, 69, 1.6},  {2, 47, 2},      {2.5, 66, 1.4},
                           {2.5, 71, 1.3}, {3.25, 73, 0.87}, {3.75, 76, 1.8}, {4, 49, 2.1},
                           {4, 68, 1.7},   {4.5, 80, 1},     {5, 78, 1.3},    {5.5, 76, 1.6},
                           {6, 45, 2},     {6, 64, 2},       {6.25, 73, 1.5}, {7, 71, 1.75},
                           {7.5, 69, 1.6}}},
      {ringtone, 2, 0.59, {{0, 41, 3},       {0, 60, 2.5},      {0, 69, 2.2},     {0.333, 72, 1.4},
                           {0.667, 79, 1.4}, {1.333, 76, 2.2},  {2, 45, 2},       {2, 67, 1.7},
                           {2, 72, 1.8},     {2.667, 69, 1.55}, {3.333, 67, 1.4}, {4, 48, 3},
                           {4, 64, 2.7},     {4, 72, 2},        {4.333, 74, 1.4}, {4.667, 79, 1.7},
                           {5.333, 76, 1.7}, {6, 43, 1.8},      {6, 62, 2},       {6, 71, 1.5},
                           {6.667, 67, 1.5}}},
  };
  constexpr double kRate = 48000;
  for (const Case& c : cases) {
    // Counts the notes that were really measured, so that a case whose notes are all left out
    // fails instead of passing unseen.
    int checked = 0;
    const std::vector<float> tone = synth_tone(c.kind, std::uint32_t(kRate), c.ringtone);
    // The waiting tone and the ringtones have much longer echoes than the short sounds: 0.245 s
    // for ringtone 0 against 0.047 s.
    const bool looped = c.kind == waiting || c.kind == ringtone;
    const double echo = looped ? 0.5 * c.h : 0.047;  // the longest echo delay
    for (const N& n : c.notes) {
      SCOPED_TRACE(::testing::Message()
                   << int(c.kind) << "/" << c.ringtone << " note " << n.midi << " at " << n.start);
      const double begin = n.start * c.h, end = (n.start + n.duration) * c.h;
      bool crowded = false;
      for (const N& o : c.notes) {
        // The note itself is recognised by address, not by value. Notes more than three semitones
        // away lie outside the searched range of 300 cents and cannot win the search at their own
        // pitch.
        if (&o == &n || std::abs(o.midi - n.midi) > 3) continue;
        // Two intervals overlap when each starts before the other ends. Only the other note's end
        // is extended by the echo, since echoes follow their note. In ringtone 0 the note 76
        // starts at 0.735 s while 78 sounds until about 0.858 s, so both are left out.
        crowded = crowded || (o.start * c.h < end && (o.start + o.duration) * c.h + echo > begin);
      }
      if (crowded) continue;
      const std::size_t first = std::size_t(begin * kRate);
      // The window is cut at the end of the tone, so a rounding difference in the length cannot
      // lead to a read past it.
      const std::size_t count = std::min(std::size_t((end - begin) * kRate), tone.size() - first);
      std::vector<float> window(tone.begin() + std::ptrdiff_t(first),
                                tone.begin() + std::ptrdiff_t(first + count));
      // Fading both ends to zero keeps strong notes outside the searched range from leaking into
      // it. The division needs at least two samples; the shortest note, 0.07 s, has about 3360.
      for (std::size_t i = 0; i < count; ++i)  // Hann
        window[i] *= float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1)));
      // Twelve semitones double the frequency, so note 57 is 220 Hz and note 81 is 880 Hz.
      const double f = 440.0 * std::pow(2.0, (n.midi - 69) / 12.0);
      int best_cents = 0;
      // Starts below any amplitude, so the first probe is always taken. A silent window then stays
      // at -300 cents and fails the check, where a start of 0 would have left the result at 0
      // cents and passed.
      double best = -1;
      // A semitone is 100 cents. The probes are 5 cents apart, well inside the 30 cents allowed.
      for (int cents = -300; cents <= 300; cents += 5) {
        const double a =
            testing_support::goertzel_amplitude(window, f * std::pow(2.0, cents / 1200.0), kRate);
        // The comma joins both assignments under the one condition, so the amplitude and its
        // position change together.
        if (a > best) best = a, best_cents = cents;
      }
      EXPECT_LE(std::abs(best_cents), 30) << "loudest at " << best_cents << " cents";
      ++checked;
    }
    EXPECT_GT(checked, 0) << "kind " << int(c.kind) << "/" << c.ringtone;
  }
}

TEST(AudioSounds, UnknownRateSynthesizesAtOneHertz) {
  const auto tone = synth_tone(SoundKind::waiting, 0, 0);
  EXPECT_EQ(tone.size(), 5u);  // ceil(3.15) + 1
  // The click lasts 0.088 + 0.12 = 0.208 s, which rounds up to one sample, plus one.
  EXPECT_LE(synth_tone(SoundKind::click, 0, 0).size(), 2u);
}

TEST(AudioSounds, RingtoneValuePicksMelodyAndTimbre) {
  const auto sever = synth_tone(SoundKind::ringtone, 48000, 0);
  const auto moon = synth_tone(SoundKind::ringtone, 48000, 2);
  const auto five = synth_tone(SoundKind::ringtone, 48000, 5);
  // Five plays the melody of 0 (its length and peak level) ...
  EXPECT_EQ(five.size(), sever.size());
  EXPECT_FLOAT_EQ(peak(five), 0.24f);
  // Length and peak are the same, so what differs is the timbre.
  EXPECT_NE(five, sever);
  // ... with the attack of 2: 35 ms instead of 11 ms, so its first 5 ms are
  // quieter. Every value from 3 up does the same.
  const auto onset = [](const std::vector<float>& s) {
    double sum = 0;
    // 240 samples are 5 ms at 48 kHz. The sum of their squares measures how loud the attack is.
    for (std::size_t i = 0; i < 240; ++i)
      sum += double{s[i]} * s[i];
    return sum;
  };
  EXPECT_LT(onset(five), onset(sever) * 0.5);
  EXPECT_EQ(synth_tone(SoundKind::ringtone, 48000, 3), five);
  // Melody 2 lasts 8.167 * 0.59 + 0.97, about 5.79 s, against 5.38 s for melody 0.
  EXPECT_NE(moon.size(), five.size()) << "2 has a melody of its own";
}

// The vectors are compared sample by sample, so the setting may not change even the timbre of the
// other sounds.
TEST(AudioSounds, OnlyTheRingtoneFollowsTheRingtoneSetting) {
  EXPECT_EQ(synth_tone(SoundKind::message, 48000, 2), synth_tone(SoundKind::message, 48000, 0));
  EXPECT_EQ(synth_tone(SoundKind::waiting, 48000, 1), synth_tone(SoundKind::waiting, 48000, 0));
}

}  // namespace
}  // namespace lumeko::audio
