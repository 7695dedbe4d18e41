// The microphone and sound sections without a window: the meter maths, the
// delayed application of edited settings while a slider is held, the end of
// the microphone test after 15 s, what "Сбросить микрофон" keeps, the speaker
// test on a virtual device and the playing windows of the sounds list.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "audio/engine.h"
#include "audio/virtual_device.h"
#include "settings/audio_pages.h"
#include "tests/support/fake_audio.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeAudioEngine;
using testing_support::TempFolder;
using testing_support::TestClient;

// Drives the audio side of a settings view with the time passed in as an argument: a test edits
// view.sound, and audio_preview_step carries the edits to the preview engine, restarts a running
// microphone test and ends it when its time is up. The fixture puts in a fake engine through the
// factory given to new_settings_view, and the tests read the fake's counters and last settings.
// Meter, reset and key choice are checked as plain functions without a view. The last test uses a
// device engine on a simulated layer instead of the fake.
struct PreviewFixture : ::testing::Test {
  PreviewFixture() : client("anna", folder) {
    view = new_settings_view(client.state, 1,
                             SettingsDevices{[this] {
                                               // The view owns the engine; the raw pointer kept
                                               // here is only borrowed and is good for as long as
                                               // the view keeps that engine.
                                               auto e = std::make_unique<FakeAudioEngine>();
                                               engine = e.get();
                                               return e;
                                             },
                                             {}});
    engine->settings_applied = 0;
  }
  Instant now() const { return client.clock->now; }
  void advance(std::chrono::milliseconds d) { client.clock->advance(d); }

  TempFolder folder;
  TestClient client;
  FakeAudioEngine* engine = nullptr;
  SettingsView view;
};

TEST(MicrophoneMeter, DecibelsMapOntoTheMeterAndItRisesFastFallsSlowly) {
  struct Case {
    float level, db, target;
  };
  // Decibels are 20 * log10(level) with a floor at -80, which also covers the logarithm of 0. The
  // meter maps -80 to 0 dB onto 0 to 1: level 0.1 gives -20 and (-20 + 80) / 80 = 0.75, and level
  // 2 would give 1.075 but stops at 1.
  for (const Case& c : {Case{0.0f, -80, 0}, Case{0.0001f, -80, 0}, Case{0.01f, -40, 0.5f},
                        Case{0.1f, -20, 0.75f}, Case{1.0f, 0, 1}, Case{2.0f, 6.0206f, 1}}) {
    EXPECT_NEAR(level_db(c.level), c.db, 1e-3) << c.level;
    EXPECT_NEAR(meter_target(c.level), c.target, 1e-5) << c.level;
  }
  // A rise covers 65 % of the gap in one call, 0.2 to 0.72, and a fall only 15 %, 0.8 to 0.68.
  EXPECT_FLOAT_EQ(smooth_meter(0.2f, 1.0f), 0.2f + 0.8f * 0.65f);
  EXPECT_FLOAT_EQ(smooth_meter(0.8f, 0.0f), 0.8f - 0.8f * 0.15f);
  EXPECT_FLOAT_EQ(smooth_meter(0.5f, 0.5f), 0.5f);
}

TEST(MicrophoneMeter, SegmentsLightUpToTheMeterInThreeColours) {
  set_ui_colors(Theme{});
  const float meter = 1.0f;
  // Segment 36 sits at 0.78 (green), 37 at 0.804 (amber), 43 at 0.935 (red).
  EXPECT_EQ(meter_segment_color(36, meter, false), rgb(86, 214, 167));
  // The full meter lights all segments, so the colour depends on position alone. 42 / 46 = 0.913
  // is still amber, which puts the change to red between it and segment 43.
  EXPECT_EQ(meter_segment_color(37, meter, false), rgb(255, 195, 98));
  EXPECT_EQ(meter_segment_color(42, meter, false), rgb(255, 195, 98));
  EXPECT_EQ(meter_segment_color(43, meter, false), rgb(255, 124, 136));
  EXPECT_EQ(meter_segment_color(43, meter, true), rgb(188, 47, 74));
  EXPECT_EQ(meter_segment_color(0, meter, true), rgb(4, 137, 89));
  // Lit while p = i / 46 < meter.
  EXPECT_TRUE(meter_segment_lit(22, 0.5f));
  // 23 / 46 is exactly 0.5 and the comparison is strict, so this segment stays dark and takes the
  // divider colour.
  EXPECT_FALSE(meter_segment_lit(23, 0.5f));
  EXPECT_EQ(meter_segment_color(23, 0.5f, false), divider_color());
  EXPECT_FLOAT_EQ(gate_position(-80), 0);
  EXPECT_FLOAT_EQ(gate_position(-40), 0.5f);
  EXPECT_FLOAT_EQ(gate_position(-58), 22.0f / 80);
}

TEST_F(PreviewFixture, AHeldSliderWaitsHalfASecondAndAppliesOnceMoreOnRelease) {
  toggle_mic_test(view, now());
  ASSERT_TRUE(view.mic_test_started);
  ASSERT_TRUE(engine->capturing);
  engine->settings_applied = 0;
  int restarts = 0;
  // To see a restart, the flag is lowered before the step: if it is raised afterwards, a capture
  // was started inside. Otherwise the old value is put back, or the running test would look
  // stopped.
  const auto step = [&](bool held) {
    const bool was = engine->capturing;
    engine->capturing = false;
    audio_preview_step(view, held, now());
    if (engine->capturing)
      ++restarts;
    else
      engine->capturing = was;
  };
  // Dragging the gain for 0.85 s in 50 ms steps: applied once, 0.45 s after
  // the first change, and the running test restarted with it.
  for (int i = 1; i <= 18; ++i) {
    // The value differs at every step, so a delay that began anew with each change would never run
    // out during the drag. The single application shows that it runs from the first unapplied
    // change.
    view.sound.mic = 100.0f + float(i);
    step(true);
    advance(50ms);
  }
  EXPECT_EQ(engine->settings_applied, 1);
  EXPECT_EQ(restarts, 1);
  EXPECT_NE(engine->sound, view.sound) << "the last changes wait while the slider is held";
  // Released: applied at once, with the test restarted on the new settings.
  step(false);
  EXPECT_EQ(engine->settings_applied, 2);
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(engine->sound, view.sound);
  // Nothing changed: nothing more happens.
  step(false);
  EXPECT_EQ(engine->settings_applied, 2);
}

TEST_F(PreviewFixture, AnEditWithoutAHeldPointerAppliesAtOnce) {
  view.sound.denoise = true;
  audio_preview_step(view, false, now());
  EXPECT_EQ(engine->settings_applied, 1);
  EXPECT_TRUE(engine->sound.denoise);
  EXPECT_FALSE(view.sound_apply_due);
  EXPECT_FALSE(engine->capturing) << "no test runs: no capture";
}

TEST_F(PreviewFixture, TheMicrophoneTestStopsAfterFifteenSeconds) {
  toggle_mic_test(view, now());
  ASSERT_TRUE(view.mic_test_started);
  EXPECT_EQ(mic_test_label(view, now()), "Стоп   ·   15 с");
  // This leaves 10.7 s, shown as 11.
  advance(4300ms);
  EXPECT_EQ(mic_test_label(view, now()), "Стоп   ·   11 с");
  advance(10700ms);  // 15.0 s
  audio_preview_step(view, false, now());
  EXPECT_TRUE(view.mic_test_started) << "15.0 s still runs";
  EXPECT_EQ(mic_test_label(view, now()), "Стоп   ·   0 с");
  const int stops = engine->stops;
  // With the label at 0 the test was still running; it ends only when more than 15 s have passed.
  advance(1ms);
  audio_preview_step(view, false, now());
  EXPECT_FALSE(view.mic_test_started);
  EXPECT_EQ(engine->stops, stops + 1);
  EXPECT_FALSE(engine->capturing);
  EXPECT_EQ(mic_test_label(view, now()), "Проверить");
}

TEST_F(PreviewFixture, ATestThatCannotStartShowsWhy) {
  engine->capture_failure = "Микрофон не найден";
  toggle_mic_test(view, now());
  EXPECT_FALSE(view.mic_test_started);
  EXPECT_EQ(view.notice, "Микрофон не найден");
  // A failed restart during a test ends it the same way.
  engine->capture_failure.reset();
  toggle_mic_test(view, now());
  ASSERT_TRUE(view.mic_test_started);
  engine->capture_failure = "Проверьте доступ к микрофону в системе";
  // The edit is what causes the restart: it applies at once, the capture is opened again, and this
  // time the fake refuses.
  view.sound.highpass = !view.sound.highpass;
  audio_preview_step(view, false, now());
  EXPECT_FALSE(view.mic_test_started);
  EXPECT_EQ(view.notice, "Проверьте доступ к микрофону в системе");
}

TEST(MicrophoneReset, KeepsThePlaybackHalfAndResetsTheMicrophoneHalf) {
  Sound edited;
  edited.input = "USB Mic";
  edited.prior_input = "Old Mic";
  edited.ptt_key = "F10";
  edited.release = 500;
  edited.mic = 180;
  edited.gate = -30;
  edited.denoise = true;
  edited.limiter = false;
  edited.auto_gain = true;
  edited.highpass = false;
  edited.ptt = true;
  edited.legacy_voice = true;
  edited.output = "Headphones";
  edited.ringtone = 2;
  edited.ring_level = 20;
  edited.voice = 150;
  edited.effects = 10;
  edited.feedback = false;
  edited.alerts = false;
  edited.calls = false;
  Sound expected = default_sound();
  expected.output = "Headphones";
  expected.ringtone = 2;
  expected.ring_level = 20;
  expected.voice = 150;
  expected.effects = 10;
  expected.feedback = false;
  expected.alerts = false;
  expected.calls = false;
  EXPECT_EQ(reset_microphone(edited), expected);
}

TEST(MicrophonePushToTalk, UnknownKeysShowAsF8) {
  EXPECT_EQ(ptt_key_segment("V"), 0u);
  EXPECT_EQ(ptt_key_segment("F8"), 1u);
  EXPECT_EQ(ptt_key_segment("F10"), 3u);
  // A key without a segment of its own falls to segment 1, the one for F8, and so does an empty
  // name.
  EXPECT_EQ(ptt_key_segment("F12"), 1u);
  EXPECT_EQ(ptt_key_segment(""), 1u);
}

TEST_F(PreviewFixture, ListenEntriesPlayForTheirKindsTime) {
  struct Case {
    std::uint64_t row;
    SoundKind kind;
    std::chrono::milliseconds playing, stopped;
  };
  // The three kinds differ in length, and the end is exclusive: the ringtone still plays at 5899
  // ms and is over at 5900.
  for (const Case& c :
       {Case{0, SoundKind::ringtone, 5899ms, 5900ms}, Case{6, SoundKind::waiting, 1099ms, 1100ms},
        Case{9, SoundKind::sending, 499ms, 500ms}}) {
    SCOPED_TRACE(c.row);
    const Instant start = now();
    preview_sound(view, c.kind, c.row, start);
    EXPECT_EQ(engine->played.back(), c.kind);
    EXPECT_EQ(kListenSounds[c.row].kind, c.kind);
    EXPECT_TRUE(listen_entry_playing(view, c.row, start + c.playing));
    EXPECT_FALSE(listen_entry_playing(view, c.row, start + c.stopped));
    EXPECT_FALSE(listen_entry_playing(view, (c.row + 1) % 12, start));
  }
  for (std::size_t k = 0; k < 5; ++k) {
    // At time 0 bar k stands at 5 + 11 * |sin k|: 5 for k = 0 and about 14.26 for k = 1. A sine
    // between -1 and 1 cannot take such a bar out of the range 5 to 16.
    EXPECT_NEAR(listen_bar_height(k, 0), 5 + 11 * std::fabs(std::sin(double(k))), 1e-4);
    EXPECT_GE(listen_bar_height(k, 0.37), 5.0f);
    EXPECT_LE(listen_bar_height(k, 0.37), 16.0f);
  }
}

// On a virtual device under the session's engine: the window lists its
// devices, the speaker test plays on the chosen channel at the edited voice
// volume, and a device lost during a test ends it.
TEST(SoundSpeakerTest, PlaysOnTheChosenChannelsAndALostDeviceEndsTheTest) {
  TempFolder folder;
  TestClient client("anna", folder);
  audio::VirtualAudio world(audio::VirtualAudio::Pacing::stepped);
  audio::VirtualDeviceSpec phones;
  phones.name = "Phones";
  world.add_device(phones);
  audio::VirtualDeviceSpec mic;
  mic.name = "Mic";
  mic.input = true;
  mic.config = {48000, 1, audio::SampleFormat::f32};
  world.add_device(mic);
  world.set_default(false, "Phones");
  world.set_default(true, "Mic");
  // The window takes its devices from the session's engine, as the program
  // builds it: a preview engine of its own on the same layer.
  client.state.audio = audio::new_device_engine(world.layer());
  SettingsView view = new_settings_view(client.state, 4);
  EXPECT_EQ(view.output_devices, std::vector<std::string>{"Phones"});
  EXPECT_EQ(view.input_devices, std::vector<std::string>{"Mic"});
  // The cast shows that the preview runs on a DeviceEngine, and the next check that it is not the
  // session's own, so tests in the window have an engine to themselves.
  ASSERT_TRUE(dynamic_cast<audio::DeviceEngine*>(view.preview_engine.get()));
  EXPECT_NE(view.preview_engine.get(), client.state.audio.get());

  // Samples of the channels are interleaved, so the sum starts at the channel's index and advances
  // by the channel count. It gives 0 when nothing was played, which is why silence on channel 1
  // means something only together with sound on channel 0.
  const auto energy = [&](std::size_t channel) {
    const auto played = world.played("Phones");
    double sum = 0;
    if (played.empty()) return sum;
    const audio::PlayedAudio& last = played.back();
    for (std::size_t i = channel; i < last.samples.size(); i += last.channels)
      sum += double(last.samples[i]) * last.samples[i];
    return sum;
  };
  speaker_test(view, 0);
  EXPECT_TRUE(view.notice.empty()) << view.notice;
  world.step("Phones", false, 40);
  EXPECT_GT(energy(0), 0.0);
  EXPECT_EQ(energy(1), 0.0) << "the left-channel test sounded on the right";

  toggle_mic_test(view, client.clock->now);
  ASSERT_TRUE(view.mic_test_started) << view.notice;
  world.remove_device("Mic", true);
  audio_preview_step(view, false, client.clock->now);
  EXPECT_EQ(view.notice, device_lost_text);
  EXPECT_FALSE(view.mic_test_started);

  refresh_audio_devices(view);
  EXPECT_TRUE(view.input_devices.empty());
  EXPECT_EQ(view.notice, devices_refreshed_text);
}

}  // namespace
}  // namespace lumeko
