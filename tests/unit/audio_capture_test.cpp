// The capture chain stepped by hand: resampling, downmix, the gate's hold,
// the suppressor's warm-up, call-state gating, talking while muted, the
// outgoing queue's limit, speech counting and the recording branch.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

#include "audio/capture.h"
#include "net/queue.h"
#include "net/voice_items.h"
#include "tests/support/audio_signals.h"

namespace lumeko::audio {
namespace {

using testing_support::tone;

Sound plain_sound() {
  Sound s = default_sound();
  s.highpass = false;  // keeps sample values easy to follow
  return s;
}

struct Capture {
  explicit Capture(Sound sound = plain_sound(), std::uint32_t rate = 48000,
                   std::size_t channels = 1, bool call = false) {
    std::optional<VoiceTarget> target;
    if (call) {
      auto [sender, receiver] = make_queue<WireItem>(448);
      outgoing = std::move(receiver);
      target = VoiceTarget{std::move(sender), "g:team"};
      flags->live = true;
    }
    context =
        new_capture_context(sound, std::move(target), flags, channels, rate, std::nullopt, nullptr);
  }
  void feed(const std::vector<float>& samples) { capture_buffer<float>(*context, samples); }
  std::size_t sent() const { return outgoing.size(); }

  std::shared_ptr<CaptureFlags> flags = std::make_shared<CaptureFlags>();
  WireReceiver outgoing;
  std::unique_ptr<CaptureContext> context;
};

// [SECTION] resampling and channels

TEST(AudioCapture, DeviceRatesResampleTo48kHz) {
  struct Case {
    std::uint32_t rate;
    std::size_t device_frames;
    std::size_t resampled;
  };
  for (const Case c : {Case{16000, 160, 480}, Case{32000, 320, 480}, Case{44100, 441, 480},
                       Case{48000, 480, 480}, Case{96000, 960, 480}, Case{44100, 882, 0}}) {
    Capture capture(plain_sound(), c.rate);
    capture.context->sound.gate = -80;
    capture.feed(tone(440, 0.3, c.device_frames, c.rate));
    // 882 frames at 44.1 kHz make exactly one 960-sample frame, processed at once.
    EXPECT_EQ(capture.context->pending.size(), c.resampled) << c.rate << " Hz, " << c.device_frames;
  }
  // The values: a ramp of the device's samples read at the 48 kHz instants by
  // linear interpolation. Output k lies at (k + 1) x rate / 48000 - 1 device
  // samples; before the first sample the input counts as silence.
  for (const std::uint32_t rate : {16000u, 22050u, 32000u, 44100u, 96000u}) {
    SCOPED_TRACE(rate);
    constexpr double kStep = 1e-4;  // per device sample
    Capture capture(plain_sound(), rate);
    const std::size_t inputs = std::size_t(900.0 * rate / 48000);  // under one 960-sample frame
    std::vector<float> ramp(inputs);
    for (std::size_t i = 0; i < inputs; ++i)
      ramp[i] = float(kStep * double(i));
    capture.feed(ramp);
    const std::vector<float>& out = capture.context->pending;
    ASSERT_GE(out.size(), 880u);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double at = double(k + 1) * rate / 48000.0 - 1.0;
      EXPECT_NEAR(out[k], kStep * std::max(at, 0.0), 2e-6) << "sample " << k;
    }
  }
}

// The high-pass filter (on by default): a first-order filter at 85 Hz, its
// coefficient from the device rate, applied before resampling. A step decays
// by the coefficient every device sample; hum below the voice band loses most
// of its level, a voice tone keeps it.
TEST(AudioCapture, HighPassFiltersBeforeResampling) {
  ASSERT_TRUE(default_sound().highpass);
  {
    Capture capture(default_sound(), 48000);
    capture.feed(std::vector<float>(200, 0.5f));
    const double c = std::exp(-2 * M_PI * 85 / 48000);
    ASSERT_EQ(capture.context->pending.size(), 200u);
    for (std::size_t n = 0; n < 200; ++n)
      EXPECT_NEAR(capture.context->pending[n], 0.5 * std::pow(c, double(n + 1)), 1e-5) << n;
  }
  {
    // At 16 kHz the step decays per device sample; the 48 kHz samples between
    // two device samples are interpolated from the filtered values.
    Capture capture(default_sound(), 16000);
    capture.feed(std::vector<float>(100, 0.5f));
    const double c = std::exp(-2 * M_PI * 85 / 16000);
    ASSERT_EQ(capture.context->pending.size(), 300u);
    for (std::size_t i = 1; i < 100; ++i)
      EXPECT_NEAR(capture.context->pending[3 * i + 2], 0.5 * std::pow(c, double(i + 1)), 1e-5) << i;
  }
  struct Case {
    bool highpass;
    double frequency;
    double kept_min, kept_max;  // output amplitude / input amplitude
  };
  for (const Case k :
       {Case{true, 20, 0.0, 0.3}, Case{true, 1000, 0.97, 1.01}, Case{false, 20, 0.97, 1.01}}) {
    SCOPED_TRACE(::testing::Message() << k.highpass << " " << k.frequency << " Hz");
    Sound sound = default_sound();
    sound.highpass = k.highpass;
    Capture capture(sound, 44100);
    // Half a second, taken out of the pending samples before a frame is due.
    const std::vector<float> in = tone(k.frequency, 0.4, 22050, 44100);
    std::vector<float> out;
    for (std::size_t at = 0; at < in.size(); at += 441) {
      capture.feed(std::vector<float>(in.begin() + std::ptrdiff_t(at),
                                      in.begin() + std::ptrdiff_t(at + 441)));
      out.insert(out.end(), capture.context->pending.begin(), capture.context->pending.end());
      capture.context->pending.clear();
    }
    ASSERT_EQ(out.size(), 24000u);
    // After the filter settled: the last quarter of a second.
    const std::span<const float> tail(out.data() + 12000, 12000);
    const double kept = testing_support::goertzel_amplitude(tail, k.frequency, 48000) / 0.4;
    EXPECT_GE(kept, k.kept_min);
    EXPECT_LE(kept, k.kept_max);
  }
}

TEST(AudioCapture, OnlyWholeDeviceFramesAreUsed) {
  Capture stereo(plain_sound(), 48000, 2);
  stereo.feed({0.1f, 0.3f, 0.5f, 0.7f, 0.9f});
  ASSERT_EQ(stereo.context->pending.size(), 2u);
  EXPECT_FLOAT_EQ(stereo.context->pending[0], 0.2f);  // (left + right) / 2
  EXPECT_FLOAT_EQ(stereo.context->pending[1], 0.6f);

  Capture four(plain_sound(), 48000, 4);
  four.feed({0.1f, 0.2f, 0.3f, 0.6f});
  ASSERT_EQ(four.context->pending.size(), 1u);
  EXPECT_FLOAT_EQ(four.context->pending[0], 0.3f);  // the mean
}

// [SECTION] frame processing

// Pending holds one frame of `value`; the result of processing it.
std::optional<std::vector<std::int16_t>> process(Capture& capture, float value) {
  capture.context->pending.assign(capture.context->frame_samples, value);
  const auto out = process_capture_frame(*capture.context);
  if (!out) return std::nullopt;
  return std::vector<std::int16_t>(out->begin(), out->end());
}

TEST(AudioCapture, GateHoldsTwelveFramesAfterTheLastLoudOne) {
  Capture capture;
  ASSERT_TRUE(process(capture, 0.5f));
  for (int held = 0; held < 12; ++held)
    EXPECT_TRUE(process(capture, 0.0f)) << "held frame " << held + 1;
  EXPECT_FALSE(process(capture, 0.0f));
  EXPECT_FALSE(process(capture, 0.0f));
  EXPECT_TRUE(process(capture, 0.5f)) << "a loud frame opens it again";
}

TEST(AudioCapture, GateThresholdAndReleaseTable) {
  struct Case {
    float gate;
    float release;
    bool legacy;
    float level;
    int passed;  // of one frame at `level` followed by 30 silent ones
  };
  for (const Case c : {Case{-58, 240, false, 0.5f, 13}, Case{-58, 240, true, 0.5f, 7},
                       Case{-58, 0, false, 0.5f, 1}, Case{-58, 5000, false, 0.5f, 31},
                       Case{-58, 250, false, 0.5f, 14},  // 12.5 frames round away from zero
                       Case{-80, 240, false, 0.0f, 31}, Case{-20, 240, false, 0.05f, 0}}) {
    Sound sound = plain_sound();
    sound.gate = c.gate;
    sound.release = c.release;
    sound.legacy_voice = c.legacy;
    Capture capture(sound);
    int passed = process(capture, c.level) ? 1 : 0;
    for (int i = 0; i < 30; ++i)
      passed += process(capture, 0.0f) ? 1 : 0;
    EXPECT_EQ(passed, c.passed) << "gate " << c.gate << " release " << c.release;
  }
}

TEST(AudioCapture, MicrophoneAtZeroPassesNothingAndReadsNoLevel) {
  Sound sound = plain_sound();
  sound.mic = 0;
  sound.gate = -80;
  Capture capture(sound);
  EXPECT_FALSE(process(capture, 0.5f));
  EXPECT_EQ(capture.flags->level, 0.0f);
  EXPECT_TRUE(capture.context->pending.empty());
}

// The capture limiter's 16-bit output for a gained sample above 0.8.
std::int16_t limited(float m) {
  return static_cast<std::int16_t>((0.8f + 0.2f * std::tanh((m - 0.8f) * 5.0f)) * 32767.0f);
}

TEST(AudioCapture, LevelGainAndLimiter) {
  struct Case {
    float mic;
    bool limiter;
    float in;
    std::int16_t out;
  };
  for (const Case c :
       {Case{100, true, 0.5f, 16383}, Case{50, true, 0.5f, 8191}, Case{200, false, 0.5f, 32767},
        Case{100, false, -1.0f, -32767}, Case{100, true, 1.0f, limited(1.0f)},
        Case{300, true, 0.5f, limited(1.5f)}}) {
    Sound sound = plain_sound();
    sound.mic = c.mic;
    sound.limiter = c.limiter;
    Capture capture(sound);
    const auto out = process(capture, c.in);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->front(), c.out) << "mic " << c.mic << " in " << c.in;
    EXPECT_FLOAT_EQ(capture.flags->level, std::fabs(c.in) * c.mic / 100.0f);
  }
}

TEST(AudioCapture, AutomaticGainFallsFastAndRisesSlowly) {
  Sound sound = plain_sound();
  sound.auto_gain = true;
  Capture capture(sound);
  ASSERT_TRUE(process(capture, 0.6f));  // goal 0.3: down by 60 % of the way
  EXPECT_FLOAT_EQ(capture.context->agc_gain, 1.0f + (0.3f - 1.0f) * 0.6f);
  const float before = capture.context->agc_gain;
  ASSERT_TRUE(process(capture, 0.03f));  // goal 4.0: up by 8 %
  EXPECT_FLOAT_EQ(capture.context->agc_gain, before + (4.0f - before) * 0.08f);
}

TEST(AudioCapture, SuppressorWarmUpIsSilenceAfterEveryStart) {
  Sound sound = plain_sound();
  sound.denoise = true;
  sound.gate = -80;
  Capture capture(sound, 48000, 1, true);
  const auto frame = [&] {
    capture.context->pending = tone(440, 0.5, 960);
    const auto out = process_capture_frame(*capture.context);
    EXPECT_TRUE(out);
    return std::vector<std::int16_t>(out->begin(), out->end());
  };
  const auto loud = [](const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    return std::any_of(s.begin() + from, s.begin() + to, [](std::int16_t v) { return v != 0; });
  };
  auto first = frame();
  EXPECT_FALSE(loud(first, 0, 480)) << "the first block after the start";
  EXPECT_TRUE(loud(first, 480, 960));
  EXPECT_TRUE(loud(frame(), 0, 480));

  capture.flags->muted = true;
  capture.feed(tone(440, 0.5, 480));  // skipped: the chain starts again
  capture.flags->muted = false;
  auto after_mute = frame();
  EXPECT_FALSE(loud(after_mute, 0, 480)) << "the first block after a mute";
  EXPECT_TRUE(loud(after_mute, 480, 960));
}

// [SECTION] call state and sending

TEST(AudioCapture, MutedCallCountsTalkingAndSendsNothing) {
  Capture capture(plain_sound(), 48000, 2, true);
  capture.flags->muted = true;
  capture.feed(tone(440, 0.5, 960));  // 480 stereo frames = 10 ms
  capture.feed(tone(440, 0.5, 960));
  capture.feed(tone(440, 0.01, 960));  // quiet: not talking
  EXPECT_EQ(capture.flags->muted_talk_ms, 20u);
  EXPECT_EQ(capture.sent(), 0u);
  EXPECT_EQ(capture.flags->level, 0.0f);
  EXPECT_TRUE(capture.context->pending.empty());

  capture.flags->muted_talk_ms = std::numeric_limits<std::uint32_t>::max() - 3;
  capture.feed(tone(440, 0.5, 960));
  EXPECT_EQ(capture.flags->muted_talk_ms, std::numeric_limits<std::uint32_t>::max());

  capture.flags->live = false;  // not in a live call: no hint either
  capture.flags->muted_talk_ms = 0;
  capture.feed(tone(440, 0.5, 960));
  EXPECT_EQ(capture.flags->muted_talk_ms, 0u);
}

TEST(AudioCapture, PushToTalkSendsOnlyWhileHeld) {
  Sound sound = plain_sound();
  sound.ptt = true;
  Capture capture(sound, 48000, 1, true);
  for (int i = 0; i < 4; ++i)
    capture.feed(tone(440, 0.5, 480));
  EXPECT_EQ(capture.sent(), 0u);
  EXPECT_EQ(capture.flags->level, 0.0f);
  capture.flags->ptt_held = true;
  for (int i = 0; i < 4; ++i)
    capture.feed(tone(440, 0.5, 480));
  EXPECT_EQ(capture.sent(), 2u);
  EXPECT_GT(capture.flags->level, 0.3f);

  // Released: nothing goes out and the hold waits; held again, the held
  // frames count down from where they were.
  capture.flags->ptt_held = false;
  capture.feed(tone(440, 0.5, 960));
  EXPECT_EQ(capture.sent(), 2u);
  EXPECT_EQ(capture.context->gate_hold, 12u);
  capture.flags->ptt_held = true;
  capture.feed(std::vector<float>(960, 0.0f));
  EXPECT_EQ(capture.sent(), 3u);
  EXPECT_EQ(capture.context->gate_hold, 11u);
}

// The call's flags are read once more after a frame was processed and
// encoded: a mute, a released push-to-talk key or a call that stopped being
// live in between drops the frame.
TEST(AudioCapture, AFrameProcessedBeforeAMuteIsNotSent) {
  struct Case {
    const char* what;
    bool ptt;
    std::function<void(CaptureFlags&)> change;
    std::size_t sent;
  };
  const Case cases[] = {
      {"nothing changes", false, [](CaptureFlags&) {}, 1},
      {"muted", false, [](CaptureFlags& f) { f.muted = true; }, 0},
      {"no longer live", false, [](CaptureFlags& f) { f.live = false; }, 0},
      {"push-to-talk released", true, [](CaptureFlags& f) { f.ptt_held = false; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sound sound = plain_sound();
    sound.ptt = c.ptt;
    Capture capture(sound, 48000, 1, true);
    capture.flags->ptt_held = true;
    const auto loud = tone(440, 0.5, 960);
    capture.context->pending.assign(loud.begin(), loud.end());
    const auto frame = process_capture_frame(*capture.context);
    ASSERT_TRUE(frame) << "a loud frame passes the gate";
    c.change(*capture.flags);
    deliver_frame(*capture.context, *frame);
    EXPECT_EQ(capture.sent(), c.sent);
    EXPECT_EQ(capture.flags->spoke, c.sent) << "a dropped frame is no speech either";
  }
}

TEST(AudioCapture, NotLiveSendsNothing) {
  Capture capture(plain_sound(), 48000, 1, true);
  capture.flags->live = false;
  capture.feed(tone(440, 0.5, 960));
  EXPECT_EQ(capture.sent(), 0u);
  EXPECT_EQ(capture.flags->muted_talk_ms, 0u);
}

TEST(AudioCapture, SentFrameIsOneVoiceItemWithAnEightyBytePacket) {
  Capture capture(plain_sound(), 48000, 1, true);
  capture.feed(tone(440, 0.5, 960));
  ASSERT_EQ(capture.sent(), 1u);
  std::optional<WireItem> item;
  ASSERT_EQ(capture.outgoing.try_take(item), TakeStatus::item);
  const auto view = parse_voice_item(*item);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->room, "g:team");
  ASSERT_EQ(view->count(), 1u);
  EXPECT_EQ(view->records[0], 0) << "own packets carry slot 0";
  EXPECT_EQ(capture.flags->spoke, 1u);
}

TEST(AudioCapture, FramesAreDroppedWhileMoreThan223ItemsWait) {
  for (const std::size_t waiting : {223u, 224u, 300u}) {
    Capture capture(plain_sound(), 48000, 1, true);
    auto [sender, receiver] = make_queue<WireItem>(448);
    capture.context->target->outgoing = sender;
    for (std::size_t i = 0; i < waiting; ++i) {
      WireItem filler = std::string("{}");
      ASSERT_EQ(sender.try_send(filler), SendStatus::sent);
    }
    capture.feed(tone(440, 0.5, 960));
    EXPECT_EQ(receiver.size(), waiting <= 223 ? waiting + 1 : waiting) << waiting << " waiting";
    EXPECT_EQ(capture.flags->spoke, waiting <= 223 ? 1u : 0u);
  }
}

TEST(AudioCapture, QuietFramesGoOutWithoutCountingAsSpeech) {
  Capture capture(plain_sound(), 48000, 1, true);
  capture.feed(tone(440, 0.005, 960));  // RMS about 116 in 16 bits, above the gate
  EXPECT_EQ(capture.sent(), 1u);
  EXPECT_EQ(capture.flags->spoke, 0u);
  capture.feed(tone(440, 0.006, 960));  // about 139
  EXPECT_EQ(capture.flags->spoke, 1u);
}

TEST(AudioCapture, LegacyVoiceSendsFortyMillisecondFrames) {
  Sound sound = plain_sound();
  sound.legacy_voice = true;
  Capture capture(sound, 48000, 1, true);
  capture.feed(tone(440, 0.5, 1919));
  EXPECT_EQ(capture.sent(), 0u);
  capture.feed(tone(440, 0.5, 1));
  EXPECT_EQ(capture.sent(), 1u);
}

// [SECTION] without a call

TEST(AudioCapture, MonitoringPlaysTheOwnVoiceUnlessTheMixerIsBusy) {
  auto mixer = std::make_shared<Mixer>();
  Sound sound = plain_sound();
  auto flags = std::make_shared<CaptureFlags>();
  const auto now = std::chrono::steady_clock::now();
  auto context = new_capture_context(sound, std::nullopt, flags, 1, 48000, MonitorOut{mixer, 48000},
                                     [now] { return now; });
  capture_buffer<float>(*context, std::span<const float>(tone(440, 0.5, 960)));
  {
    std::lock_guard lock(mixer->mutex);
    ASSERT_TRUE(mixer->peer_buffers.contains(0));
    EXPECT_EQ(mixer->peer_buffers[0].size(), 2400u + 960u);
  }
  {
    std::unique_lock lock(mixer->mutex);  // busy: the capture thread does not wait
    std::thread([&] {
      capture_buffer<float>(*context, std::span<const float>(tone(440, 0.5, 960)));
    }).join();
  }
  std::lock_guard lock(mixer->mutex);
  EXPECT_EQ(mixer->peer_buffers[0].size(), 2400u + 960u);
  EXPECT_GT(flags->level, 0.3f) << "a dropped frame still updates the level";
}

TEST(AudioCapture, MutedRecordingOrTestSkipsButUnmutedRecords) {
  auto flags = std::make_shared<CaptureFlags>();
  flags->record_buffer = std::make_shared<RecordBuffer>();
  Sound sound = plain_sound();
  sound.gate = -80;
  auto context = new_capture_context(sound, std::nullopt, flags, 1, 48000, std::nullopt, nullptr);
  capture_buffer<float>(*context, std::span<const float>(tone(440, 0.5, 960)));
  EXPECT_EQ(flags->record_buffer->bytes.size(), 960u) << "960 samples at 24 kHz in 16 bits";
  flags->muted = true;
  capture_buffer<float>(*context, std::span<const float>(tone(440, 0.5, 960)));
  EXPECT_EQ(flags->record_buffer->bytes.size(), 960u);
}

TEST(AudioCapture, RecordingAveragesPairsAndStopsAtTheCap) {
  RecordBuffer buffer;
  const std::vector<std::int16_t> frame = {100, 201, -7, -8, 32767, 32767, -32768, -32767};
  append_recording(buffer, frame);
  ASSERT_EQ(buffer.bytes.size(), 8u);
  const auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(buffer.bytes[2 * i] | (buffer.bytes[2 * i + 1] << 8));
  };
  EXPECT_EQ(sample(0), 150);
  EXPECT_EQ(sample(1), -7);  // truncated toward zero
  EXPECT_EQ(sample(2), 32767);
  EXPECT_EQ(sample(3), -32767);

  buffer.bytes.assign(max_recording_bytes - 959, 0);
  append_recording(buffer, std::vector<std::int16_t>(960, 1));
  EXPECT_EQ(buffer.bytes.size(), max_recording_bytes - 959)
      << "a frame past the cap is dropped whole";
  buffer.bytes.resize(max_recording_bytes - 960);
  append_recording(buffer, std::vector<std::int16_t>(960, 1));
  EXPECT_EQ(buffer.bytes.size(), max_recording_bytes);
}

TEST(AudioCapture, DeviceFormatsConvertAsTheTableSays) {
  EXPECT_FLOAT_EQ(capture_sample(std::int16_t{-32768}), -1.0f);
  EXPECT_FLOAT_EQ(capture_sample(std::int16_t{16384}), 0.5f);
  EXPECT_FLOAT_EQ(capture_sample(std::int32_t{1 << 30}), 0.5f);
  EXPECT_FLOAT_EQ(capture_sample(std::uint16_t{32768}), 0.0f);
  EXPECT_FLOAT_EQ(capture_sample(std::uint16_t{0}), -1.0f);
  EXPECT_FLOAT_EQ(capture_sample(std::uint16_t{49152}), 0.5f);
}

}  // namespace
}  // namespace lumeko::audio
