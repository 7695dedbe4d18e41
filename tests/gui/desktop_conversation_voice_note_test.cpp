// Voice messages from the microphone to the player: a recording on a stepped
// virtual microphone through the real capture chain (390 ms refused, 400 ms
// a 19,244-byte file with the golden header, its own flags unmuted), the
// 120 s cap, the texts before a recording starts, and the desktop playing a
// clip or refusing a damaged one with its toast.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/capture.h"
#include "audio/engine.h"
#include "audio/note.h"
#include "audio/recording.h"
#include "audio/virtual_device.h"
#include "desktop/conversation/voice_note.h"
#include "tests/support/fake_audio.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using audio::VirtualAudio;
using audio::VirtualDeviceSpec;
using testing_support::FakeAudioEngine;

struct Microphone : ::testing::Test {
  Microphone() {
    VirtualDeviceSpec mic;
    mic.name = "Микрофон";
    mic.input = true;
    mic.config = {48000, 1, audio::SampleFormat::i16};
    mic.buffer_frames = 480;  // 10 ms a callback
    world.add_device(mic);
    VirtualDeviceSpec speaker;
    speaker.name = "Динамики";
    world.add_device(speaker);
    world.set_signal("Микрофон", [](double t, std::size_t) {
      return 0.3f * static_cast<float>(std::sin(2 * 3.14159265 * 440 * t));
    });
  }
  // A recording of `buffers` microphone callbacks (10 ms each).
  std::variant<std::string, RecordedVoice> record(std::size_t buffers, bool engine_muted = false) {
    auto engine = audio::new_device_engine(world.layer());
    engine->capture->muted = engine_muted;
    Sound sound;
    sound.gate = -30;  // the user's gate: the recording passes every frame anyway
    Result<VoiceRecorder> r = start_voice_recording(std::move(engine), sound, {});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return std::string("no recording");
    EXPECT_EQ(r->engine->sound.gate, -80);
    for (std::size_t i = 0; i < buffers; ++i) {
      world.step("Микрофон", true, 1);
      world.advance(std::chrono::milliseconds(10));
    }
    return finish_voice_recording(std::move(*r));
  }
  VirtualAudio world{VirtualAudio::Pacing::stepped};
};

TEST_F(Microphone, RecordingsShorterThan400MsAreRefused) {
  const auto short_one = record(39);
  ASSERT_TRUE(std::holds_alternative<std::string>(short_one));
  EXPECT_EQ(std::get<std::string>(short_one), "Запишите хотя бы полсекунды");

  const auto note = record(40);
  ASSERT_TRUE(std::holds_alternative<RecordedVoice>(note));
  const RecordedVoice& v = std::get<RecordedVoice>(note);
  EXPECT_EQ(v.ms, 400u);
  ASSERT_EQ(v.wav->size(), 19244u);
  const VoiceNoteHeader header = *voice_note_header(400);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), v.wav->begin()));
  // The tone arrives (after the suppressor's first silent block).
  int loud = 0;
  for (std::size_t at = 44 + 4800; at + 1 < v.wav->size(); at += 2) {
    const auto s = static_cast<std::int16_t>((*v.wav)[at] | ((*v.wav)[at + 1] << 8));
    if (std::abs(s) > 1000) ++loud;
  }
  EXPECT_GT(loud, 1000) << "the recording is silent";
}

TEST_F(Microphone, TheRecorderHasFlagsOfItsOwn) {
  // An engine that comes muted (as the call's would be) records all the same.
  const auto note = record(40, true);
  ASSERT_TRUE(std::holds_alternative<RecordedVoice>(note));
  EXPECT_EQ(std::get<RecordedVoice>(note).wav->size(), 19244u);
}

TEST(VoiceRecording, PastTwoMinutesTheFileStopsGrowing) {
  Result<VoiceRecorder> r = start_voice_recording(std::make_unique<FakeAudioEngine>(), Sound{}, {});
  ASSERT_TRUE(r);
  RecordBuffer& buffer = *r->engine->capture->record_buffer;
  const std::vector<std::int16_t> frame(960, 1000);  // 20 ms at 48 kHz
  for (int i = 0; i < 6000 + 25; ++i)
    audio::append_recording(buffer, frame);
  const auto note = finish_voice_recording(std::move(*r));
  ASSERT_TRUE(std::holds_alternative<RecordedVoice>(note));
  EXPECT_EQ(std::get<RecordedVoice>(note).ms, 120000u);
  EXPECT_EQ(std::get<RecordedVoice>(note).wav->size(), 5760044u);
}

TEST(VoiceRecording, WhatStopsARecordingFromStarting) {
  struct Case {
    const char* name;
    float mic;
    std::optional<std::string> device_error;
    std::string text;
  };
  for (const Case& c : {Case{"microphone at 0", 0, std::nullopt, "Проверьте громкость микрофона"},
                        Case{"microphone missing", 100, "Микрофон не найден", "Микрофон не найден"},
                        Case{"access refused", 100, "Проверьте доступ к микрофону в Windows",
                             "Проверьте доступ к микрофону в Windows"}}) {
    auto engine = std::make_unique<FakeAudioEngine>();
    FakeAudioEngine* seen = engine.get();
    engine->capture_failure = c.device_error;
    Sound sound;
    sound.mic = c.mic;
    Result<VoiceRecorder> r = start_voice_recording(std::move(engine), sound, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
    if (c.mic == 0) {
      EXPECT_EQ(seen->settings_applied, 0) << "the engine was touched at 0";
    }
  }
  // Without gate and in 20 ms frames whatever the user chose.
  Sound sound;
  sound.gate = -20;
  sound.legacy_voice = true;
  Result<VoiceRecorder> r = start_voice_recording(std::make_unique<FakeAudioEngine>(), sound, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->engine->sound.gate, -80);
  EXPECT_FALSE(r->engine->sound.legacy_voice);
  EXPECT_TRUE(static_cast<FakeAudioEngine&>(*r->engine).capturing);
  EXPECT_EQ(static_cast<FakeAudioEngine&>(*r->engine).capture_target, std::nullopt);
}

TEST(VoicePlayer, TheDesktopPlaysAClipOrRefusesADamagedOne) {
  testing_support::TempFolder folder;
  testing_support::TestClient client("anna", folder);
  DesktopState desktop = new_desktop_state(std::move(client.state));
  std::vector<std::uint8_t> clip(19244, 0);
  const VoiceNoteHeader header = *voice_note_header(400);
  std::copy(header.begin(), header.end(), clip.begin());
  auto good = std::make_shared<const std::vector<std::uint8_t>>(clip);
  clip.pop_back();
  auto damaged = std::make_shared<const std::vector<std::uint8_t>>(clip);

  play_voice_note(desktop, damaged, 400, "m1");
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, "Повреждённое голосовое сообщение");
  EXPECT_FALSE(desktop.chat_media.playing_clip);
  EXPECT_FALSE(voice_playback_progress(*desktop.session_state.audio));

  play_voice_note(desktop, good, 420, "m1");  // the size says 400 ms, the post 420
  EXPECT_FALSE(desktop.chat_media.playing_clip);

  play_voice_note(desktop, good, 400, "m2");
  EXPECT_EQ(desktop.chat_media.playing_clip, std::string("m2"));
  EXPECT_EQ(voice_playback_progress(*desktop.session_state.audio), 0.0f);
  reset_chat_media(desktop);
  EXPECT_FALSE(voice_playback_progress(*desktop.session_state.audio)) << "still playing";
}

}  // namespace
}  // namespace lumeko
