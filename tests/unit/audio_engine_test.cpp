// The engine on virtual devices: every device text, what a reset keeps and
// what it ends, sounds and loops in the mixer, the speaker test's channel,
// the own voice through monitoring, device faults and their recovery, and a
// call with device threads running for the thread checker.
#include <gtest/gtest.h>

#include <thread>

#include "audio/codec.h"
#include "audio/engine.h"
#include "audio/mixer.h"
#include "audio/sounds.h"
#include "audio/virtual_device.h"
#include "net/queue.h"
#include "tests/support/audio_signals.h"

namespace lumeko::audio {
namespace {

using testing_support::goertzel_amplitude;

// Runs the device engine against simulated devices, so that device failures, stream counts and
// played samples can be checked without hardware. Tests describe devices with specs, inject faults
// through spec fields and let the engine open streams through the world's layer. With stepped
// pacing audio moves when a test calls step, 480 frames a time at 48 kHz, which makes exact sample
// positions testable. The mixer is shared with the device side, so its fields are read and written
// under its mutex. The last test swaps stepping for clock-paced threads.
VirtualDeviceSpec microphone(std::string name = "Микрофон", std::uint32_t rate = 48000) {
  VirtualDeviceSpec spec;
  spec.name = std::move(name);
  spec.input = true;
  spec.config = {rate, 1, SampleFormat::i16};
  return spec;
}
VirtualDeviceSpec speakers(std::string name = "Динамики", std::uint16_t channels = 2) {
  VirtualDeviceSpec spec;
  spec.name = std::move(name);
  spec.config = {48000, channels, SampleFormat::f32};
  return spec;
}

struct AudioDevices : ::testing::Test {
  AudioDevices() {
    world.add_device(microphone());
    world.add_device(speakers());
    engine = new_device_engine(world.layer());
  }
  // Keeps the receiving end in the fixture so the queue still has a reader while the capture
  // sends. Another call replaces it and so drops the previous receiver.
  VoiceTarget target() {
    auto [sender, receiver] = make_queue<WireItem>(448);
    outgoing = std::move(receiver);
    return VoiceTarget{std::move(sender), "g:team"};
  }
  // Looked up through the engine at each call, because a reset puts a new mixer in place. Do not
  // hold the reference across a call that may reset.
  Mixer& mixer() { return *engine->voice->mixer; }

  // Declared before the engine and therefore destroyed after it: the engine is built on this
  // world's layer.
  VirtualAudio world{VirtualAudio::Pacing::stepped};
  std::unique_ptr<DeviceEngine> engine;
  WireReceiver outgoing;
};

// [SECTION] device texts

TEST_F(AudioDevices, EveryDeviceTextIsReachable) {
  struct Case {
    const char* what;
    std::function<void(VirtualAudio&, Sound&)> arrange;
    bool capture;  // start a call capture, else play a sound
    std::string text;
  };
  const Case cases[] = {
      {"named microphone missing", [](VirtualAudio&, Sound& s) { s.input = "USB"; }, true,
       "Микрофон не найден"},
      {"no default microphone", [](VirtualAudio& w, Sound&) { w.set_default(true, std::nullopt); },
       true, "Микрофон не найден"},
      {"microphone list unreadable",
       [](VirtualAudio& w, Sound& s) {
         // The microphone is present and asked for by its right name, yet a list that cannot be
         // read gives the same text as a missing device.
         w.fail_enumeration(true, true);
         s.input = "Микрофон";
       },
       true, "Микрофон не найден"},
      {"microphone name unreadable",
       [](VirtualAudio& w, Sound& s) {
         // The faulty spec reuses the healthy microphone's name, and the expected text shows that
         // it is the one the engine meets. The other cases with a faulty device work the same way.
         auto m = microphone();
         m.name_unreadable = true;
         w.add_device(m);
         s.input = "Микрофон";
       },
       true, "Микрофон не найден"},
      {"named output missing", [](VirtualAudio&, Sound& s) { s.output = "HDMI"; }, false,
       "Устройство вывода не найдено"},
      {"no default output", [](VirtualAudio& w, Sound&) { w.set_default(false, std::nullopt); },
       false, "Устройство вывода не найдено"},
      {"access denied",
       [](VirtualAudio& w, Sound&) {
         auto m = microphone();
         // The raw error code does not reach the user: it is turned into a hint to check
         // microphone access.
         m.config_error = "E_ACCESSDENIED";
         w.add_device(m);
       },
       true, "Проверьте доступ к микрофону в системе"},
      {"8 kHz microphone",
       [](VirtualAudio& w, Sound&) { w.add_device(microphone("Микрофон", 8000)); }, true,
       "Нужен микрофон с частотой от 16 кГц"},
      {"microphone format",
       [](VirtualAudio& w, Sound&) {
         auto m = microphone();
         m.config.format = SampleFormat::other;
         w.add_device(m);
       },
       true, "Формат микрофона не поддерживается"},
      {"output format",
       [](VirtualAudio& w, Sound&) {
         auto s = speakers();
         s.config.format = SampleFormat::other;
         w.add_device(s);
       },
       false, "Формат динамиков не поддерживается"},
      {"microphone does not start",
       [](VirtualAudio& w, Sound&) {
         auto m = microphone();
         // A start error of the microphone is replaced by a general text, whereas the build error
         // in the next case is passed on word for word.
         m.play_error = "busy";
         w.add_device(m);
       },
       true, "Микрофон недоступен"},
      {"microphone stream not built",
       [](VirtualAudio& w, Sound&) {
         auto m = microphone();
         m.build_error = "Ошибка драйвера микрофона";
         w.add_device(m);
       },
       true, "Ошибка драйвера микрофона"},
      {"output configuration unreadable",
       [](VirtualAudio& w, Sound&) {
         auto s = speakers();
         s.config_error = "Ошибка драйвера: конфигурация";
         w.add_device(s);
       },
       false, "Ошибка драйвера: конфигурация"},
      {"output stream not built",
       [](VirtualAudio& w, Sound&) {
         auto s = speakers();
         s.build_error = "Ошибка драйвера: поток";
         w.add_device(s);
       },
       false, "Ошибка драйвера: поток"},
      {"output does not start",
       [](VirtualAudio& w, Sound&) {
         auto s = speakers();
         // For outputs the start error is passed on unchanged, as are the configuration and build
         // errors above; the microphone hides its start error.
         s.play_error = "Ошибка драйвера: запуск";
         w.add_device(s);
       },
       false, "Ошибка драйвера: запуск"},
  };
  // Every case gets its own world and engine, so a fault arranged for one cannot leak into the
  // next. The engine is made after arrange has run.
  for (const Case& c : cases) {
    VirtualAudio w(VirtualAudio::Pacing::stepped);
    w.add_device(microphone());
    w.add_device(speakers());
    Sound sound = default_sound();
    c.arrange(w, sound);
    auto e = new_device_engine(w.layer());
    (void)e->apply_sound_settings(sound);
    const auto [sender, receiver] = make_queue<WireItem>(8);
    // Both calls return an optional error text, empty on success. The "(none)" fallback turns an
    // unexpected success into a readable mismatch.
    const auto failure = c.capture ? e->start_capture(VoiceTarget{sender, "g:team"}, false)
                                   : e->play_sound(SoundKind::message);
    EXPECT_EQ(failure.value_or("(none)"), c.text) << c.what;
    EXPECT_FALSE(e->capture_open()) << c.what;
    // Whatever step failed, no half-opened microphone stream may stay behind.
    EXPECT_EQ(w.open_streams("Микрофон", true), 0u) << c.what;
  }
}

TEST_F(AudioDevices, SixteenKilohertzIsEnoughAndTheDefaultIsWhatTheLayerSays) {
  world.add_device(microphone("Гарнитура", 16000));
  world.set_default(true, "Гарнитура");
  // EXPECT_FALSE means success here: the returned optional holds an error text. 16000 Hz is the
  // lowest rate that the refusal text for the 8 kHz microphone allows.
  EXPECT_FALSE(engine->start_capture(std::nullopt, false));
  EXPECT_EQ(world.open_streams("Гарнитура", true), 1u);
  EXPECT_EQ(list_audio_devices(world.layer().operator*(), true),
            (std::vector<std::string>{"Микрофон", "Гарнитура"}));
}

TEST_F(AudioDevices, CallCaptureWithoutOutputOpensNoMicrophone) {
  Sound sound = default_sound();
  sound.output = "HDMI";
  ASSERT_TRUE(engine->apply_sound_settings(sound));
  // The output is settled before the microphone is touched, so this failure leaves no input stream
  // to close.
  EXPECT_EQ(engine->start_capture(target(), false), "Устройство вывода не найдено");
  EXPECT_EQ(world.open_streams("Микрофон", true), 0u);
  // A recording or a silent test needs no output.
  EXPECT_FALSE(engine->start_capture(std::nullopt, false));
  EXPECT_EQ(world.open_streams("Динамики", false), 0u);
}

// [SECTION] stopping and settings

TEST_F(AudioDevices, StopOnAFreshEngineOpensNothing) {
  engine->stop_call_audio();
  EXPECT_FALSE(engine->output_open());
  EXPECT_FALSE(engine->capture_open());
  EXPECT_EQ(world.open_streams("Динамики", false) + world.open_streams("Микрофон", true), 0u);
  // A rate of 0 stands for no open output.
  EXPECT_EQ(engine->output_rate(), 0u);
}

TEST_F(AudioDevices, StopEndsTheCallButKeepsMuteOutputAndSounds) {
  ASSERT_FALSE(engine->start_call_capture(target(), true));
  ASSERT_FALSE(engine->play_sound(SoundKind::message));
  engine->set_loop_tone(SoundKind::waiting);
  // The state is set by hand, since no device is stepped in this test: each field needs a value
  // that the stop could visibly clear or keep.
  engine->capture->muted = true;
  engine->capture->ptt_held = true;
  engine->capture->level = 0.4f;
  engine->capture->spoke = 3;
  engine->speaking[2] = engine->layer().now();
  engine->assign_voice_gains("g:team", SlotGains{});
  {
    // The block releases the lock before stop_call_audio works on the same mixer.
    std::lock_guard lock(mixer().mutex);
    mixer().peer_buffers[2] = {0.1f};
    mixer().peer_timing[2] = PeerTiming{};
  }
  engine->stop_call_audio();
  EXPECT_FALSE(engine->capture_open());
  EXPECT_EQ(world.open_streams("Микрофон", true), 0u);
  EXPECT_TRUE(engine->output_open());
  // Mute outlives the call, while the held push-to-talk key, the level and the spoke counter go
  // back to rest.
  EXPECT_TRUE(engine->capture->muted);
  EXPECT_FALSE(engine->capture->live);
  EXPECT_FALSE(engine->capture->ptt_held);
  EXPECT_EQ(engine->capture->level, 0.0f);
  EXPECT_EQ(engine->capture->spoke, 0u);
  for (std::uint8_t slot = 0; slot < voice_slots; ++slot)
    EXPECT_FALSE(speaking_mark(*engine, slot));
  EXPECT_TRUE(engine->voice->state.room.empty());
  std::lock_guard lock(mixer().mutex);
  EXPECT_TRUE(mixer().peer_buffers.empty());
  EXPECT_TRUE(mixer().peer_timing.empty());
  EXPECT_EQ(mixer().loop_kind, SoundKind::none);
  EXPECT_FALSE(mixer().sound_queue.empty()) << "a one-shot sound plays on";
}

TEST_F(AudioDevices, SettingsThatTouchDevicesOrProcessingEndTheCapture) {
  struct Case {
    const char* what;
    std::function<void(Sound&)> change;
    bool reset;
  };
  // The last column is what apply_sound_settings returns: true when the change forces a reset.
  // Settings are compared, not devices: naming "Микрофон" explicitly resets even though it is
  // already the default in use.
  const Case cases[] = {
      {"effects", [](Sound& s) { s.effects = 20; }, false},
      {"ringtone", [](Sound& s) { s.ringtone = 2; }, false},
      {"ring level", [](Sound& s) { s.ring_level = 10; }, false},
      {"feedback", [](Sound& s) { s.feedback = false; }, false},
      {"mic", [](Sound& s) { s.mic = 80; }, true},
      {"gate", [](Sound& s) { s.gate = -40; }, true},
      {"input", [](Sound& s) { s.input = "Микрофон"; }, true},
      {"voice", [](Sound& s) { s.voice = 50; }, true},
      {"push-to-talk key", [](Sound& s) { s.ptt_key = "F9"; }, true},
      {"legacy voice", [](Sound& s) { s.legacy_voice = true; }, true},
  };
  for (const Case& c : cases) {
    auto e = new_device_engine(world.layer());
    ASSERT_FALSE(e->start_call_capture(target(), true));
    e->set_loop_tone(SoundKind::ringtone);
    // Taken before the change for comparison: a reset replaces the mixer, and a change without one
    // must leave the same mixer in place.
    const auto old_mixer = e->voice->mixer;
    Sound next = e->sound;
    c.change(next);
    EXPECT_EQ(e->apply_sound_settings(next), c.reset) << c.what;
    EXPECT_EQ(e->capture_open(), !c.reset) << c.what;
    EXPECT_EQ(e->output_open(), !c.reset) << c.what;
    EXPECT_EQ(e->voice->mixer != old_mixer, c.reset) << c.what;
    EXPECT_EQ(e->sound, next) << c.what;
    // A running loop also stops without a reset when its own tone or level changes; 0 and 80 are
    // the defaults. Ring level 10 thus ends the loop but keeps the capture, while effects 20
    // leaves both running.
    const bool loop_silenced = c.reset || next.ringtone != 0 || next.ring_level != 80;
    std::lock_guard lock(e->voice->mixer->mutex);
    EXPECT_EQ(e->voice->mixer->loop_kind == SoundKind::none, loop_silenced) << c.what;
  }
}

// [SECTION] sounds

TEST_F(AudioDevices, SoundsReplaceOnlyTheirOwnQueue) {
  ASSERT_FALSE(engine->play_sound(SoundKind::message));
  // Three steps of 480 frames put the read position at 1440.
  world.step("Динамики", false, 3);
  std::size_t message_at;
  {
    std::lock_guard lock(mixer().mutex);
    message_at = mixer().sound_queue.next;
    EXPECT_EQ(message_at, 1440u);
  }
  // This sound goes to the overlay queue, so the message keeps its position and both can play
  // together.
  ASSERT_FALSE(engine->play_sound(SoundKind::mic_off));
  {
    std::lock_guard lock(mixer().mutex);
    EXPECT_EQ(mixer().sound_queue.next, message_at) << "the message sound runs on";
    EXPECT_FALSE(mixer().overlay_queue.empty());
  }
  ASSERT_FALSE(engine->play_sound(SoundKind::message));
  std::lock_guard lock(mixer().mutex);
  EXPECT_EQ(mixer().sound_queue.next, 0u) << "the same sound again starts over";
}

TEST_F(AudioDevices, LoopToneStartsOnceAndStopsOnce) {
  // No sound is played first, yet the steps below advance the loop: setting a loop tone opens the
  // output by itself.
  engine->set_loop_tone(SoundKind::waiting);
  world.step("Динамики", false, 2);
  engine->set_loop_tone(SoundKind::waiting);
  {
    std::lock_guard lock(mixer().mutex);
    // Two steps make 960. A restart by the second call would have put the position back to 0.
    EXPECT_EQ(mixer().loop_tone.next, 960u) << "not restarted";
    EXPECT_EQ(mixer().loop_tone.samples.size(), 151201u);
    float loudest = 0;
    for (float v : mixer().loop_tone.samples)
      loudest = std::max(loudest, std::fabs(v));
    // The default ring level of 80 scales the 0.15 peak to 0.12 when the tone is made, so the
    // stored samples already carry the level.
    EXPECT_FLOAT_EQ(loudest, 0.15f * 0.8f) << "times the ring level";
  }
  engine->set_loop_tone(SoundKind::none);
  engine->set_loop_tone(SoundKind::none);
  std::lock_guard lock(mixer().mutex);
  EXPECT_TRUE(mixer().loop_tone.samples.empty());
}

TEST_F(AudioDevices, SpeakerTestOnTheRightPlaysOnlyThere) {
  engine->set_loop_tone(SoundKind::waiting);
  // Channels count from 0, so 1 is the right one. Loop and test sound are both set before the
  // first step, which lines up loop sample f with played frame f.
  ASSERT_FALSE(engine->play_speaker_test(1));
  world.step("Динамики", false, 20);
  const auto played = world.played("Динамики");
  ASSERT_EQ(played.size(), 1u);
  const auto& s = played[0].samples;
  // Left carries the loop alone, right the loop and the test sound.
  double difference = 0;
  for (std::size_t f = 0; f < s.size() / 2; ++f)
    difference = std::max<double>(difference, std::fabs(s[2 * f + 1] - s[2 * f]));
  EXPECT_GT(difference, 0.05);
  std::lock_guard lock(mixer().mutex);
  EXPECT_EQ(mixer().route, 1u);
  const auto& loop = mixer().loop_tone.samples;
  // 20 steps of 480 frames give 9600 frames, well inside the 151201-sample loop, so it has not
  // wrapped. The limiter applies even where the loop plays alone.
  for (std::size_t f = 0; f < 9600; ++f)
    ASSERT_FLOAT_EQ(s[2 * f], soft_limit(loop[f])) << f;
}

TEST_F(AudioDevices, SoundsFollowTheOutputRate) {
  VirtualAudio w(VirtualAudio::Pacing::stepped);
  auto s = speakers();
  s.config.rate = 44100;
  w.add_device(s);
  auto e = new_device_engine(w.layer());
  ASSERT_FALSE(e->play_sound(SoundKind::click));
  EXPECT_EQ(e->output_rate(), 44100u);
  std::lock_guard lock(e->voice->mixer->mutex);
  EXPECT_EQ(e->voice->mixer->sound_queue.samples, [] {
    // The expected tone is synthesised at 44100 Hz directly and scaled the same way, so the
    // samples can be compared exactly; a 48 kHz tone resampled afterwards would not match.
    auto t = synth_tone(SoundKind::click, 44100, 0);
    for (float& v : t)
      v *= 0.75f;
    return t;
  }());
}

// [SECTION] the own voice, faults

TEST_F(AudioDevices, MonitoringPlaysTheMicrophoneAfterThePlayoutDelay) {
  world.set_signal("Микрофон",
                   [](double t, std::size_t) { return testing_support::tone_sample(440, 0.4, t); });
  ASSERT_FALSE(engine->start_capture(std::nullopt, true));
  // The microphone steps before the speakers in each tick. The reverse order would let the
  // speakers play one more buffer before the first frame is whole and move the onset by 480
  // frames.
  for (int tick = 0; tick < 20; ++tick) {
    world.step("Микрофон", true);
    world.step("Динамики", false);
  }
  const auto played = world.played("Динамики");
  ASSERT_EQ(played.size(), 1u);
  const auto& s = played[0].samples;
  const auto onset = testing_support::first_loud(s, 0.01f, 2);
  ASSERT_TRUE(onset);
  // The first frame is whole after the second microphone buffer, when the
  // speakers have played one buffer; then 50 ms of playout delay. The tone's
  // first sample is 0, its second the first loud one.
  EXPECT_EQ(*onset, 480u + 2400u + 1u);
  // Skipping 4800 frames passes the onset at 2881 and leaves 4800 of the 9600 played, which is 44
  // whole periods of 440 Hz. The one-channel microphone must then appear on both sides at its own
  // level.
  const std::span<const float> steady(s.data() + 2 * 4800, s.size() - 2 * 4800);
  EXPECT_NEAR(goertzel_amplitude(steady, 440, 48000, 2, 0), 0.4, 0.02);
  EXPECT_NEAR(goertzel_amplitude(steady, 440, 48000, 2, 1), 0.4, 0.02);
}

TEST_F(AudioDevices, VanishedDevicesAreRecoveredOnce) {
  EXPECT_FALSE(engine->recover_audio_devices());
  ASSERT_FALSE(engine->start_call_capture(target(), true));
  world.remove_device("Микрофон", true);
  EXPECT_TRUE(engine->capture->fault);
  const auto old_mixer = engine->voice->mixer;
  // Losing just the microphone still resets everything, output and mixer included. Recovery
  // consumes the fault, so the second call returns false, and it does not restart the capture: the
  // caller has to do that.
  EXPECT_TRUE(engine->recover_audio_devices());
  EXPECT_FALSE(engine->capture_open());
  EXPECT_FALSE(engine->output_open());
  EXPECT_NE(engine->voice->mixer, old_mixer);
  EXPECT_FALSE(engine->recover_audio_devices());
  EXPECT_EQ(engine->start_capture(target(), false), "Микрофон не найден");

  world.add_device(microphone("Гарнитура"));
  world.set_default(true, "Гарнитура");
  EXPECT_FALSE(engine->start_capture(target(), false)) << "the default is whatever is there now";
  world.remove_device("Динамики", false);
  EXPECT_TRUE(engine->output_fault->load());
  EXPECT_TRUE(engine->recover_audio_devices());
  EXPECT_FALSE(engine->recover_audio_devices());
}

TEST(AudioCallQuality, TextOfTheLastSampleAndTheLoss) {
  struct Case {
    std::vector<RttSample> samples;
    std::string text;
  };
  // The first number tells whether a reply came, the second is its time in ms. Three lost out of
  // 30 make 10%, and the time shown is the last sample's, 57, not an average.
  std::vector<RttSample> thirty(30, RttSample{1, 20});
  thirty[3] = thirty[9] = thirty[20] = RttSample{0, 0};
  thirty.back() = RttSample{1, 57};
  // With no samples there is nothing to divide by, so a placeholder text appears. A lost last
  // sample shows a dash for the time but still counts as loss; one lost of three shows 33%.
  for (const Case& c :
       {Case{{}, "Замер…"}, Case{thirty, "57 мс · 10%"}, Case{{RttSample{0, 0}}, "— мс · 100%"},
        Case{{RttSample{1, 42}}, "42 мс · 0%"},
        Case{{RttSample{0, 0}, RttSample{1, 5}, RttSample{1, 9}}, "9 мс · 33%"}})
    EXPECT_EQ(call_quality_text(std::deque<RttSample>(c.samples.begin(), c.samples.end())), c.text);
}

// [SECTION] device threads

// A call with both device threads paced by the clock while the receive path
// is fed from another thread and the UI thread works the engine: the thread
// checker's test. Ends once the own voice went out and voice was heard.
TEST(AudioThreads, CallWithDeviceThreadsRunning) {
  VirtualAudio world(VirtualAudio::Pacing::clock);
  world.add_device(microphone());
  world.add_device(speakers());
  world.set_signal("Микрофон",
                   [](double t, std::size_t) { return testing_support::tone_sample(440, 0.4, t); });
  auto engine = new_device_engine(world.layer());
  auto [sender, receiver] = make_queue<WireItem>(448);
  ASSERT_FALSE(engine->start_call_capture(VoiceTarget{sender, "g:team"}, true));
  SlotGains gains{};
  // Slot 3 is the one the reader thread puts in its records, and the room name has to match as
  // well.
  gains[3] = SlotGain{true, 1.0f};
  engine->assign_voice_gains("g:team", gains);

  std::atomic<bool> stop{false};
  // The voice pointer is copied into the lambda, so this thread does not read the engine's own
  // member while the main thread uses the engine.
  std::thread reader([&, voice = engine->voice] {
    VoiceEncoder encoder = new_voice_encoder(false);
    std::vector<std::int16_t> pcm(960);
    for (std::size_t k = 0; !stop; ++k) {
      for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] =
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * (k * 960 + i) / 48000.0));
      auto packet = encode_voice_frame(encoder, pcm);
      // A received record is one slot byte followed by the 80-byte packet, 81 bytes in all.
      std::vector<std::uint8_t> record = {3};
      record.insert(record.end(), packet->begin(), packet->end());
      receive_voice_item(*voice, "g:team", record);
      // 20 ms is the length of one 960-sample frame, so the voice arrives at about the speed it is
      // played.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::size_t sent = 0;
  bool heard = false;
  // A deadline makes a silent failure end in the expectations below instead of a hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((sent < 10 || !heard) && std::chrono::steady_clock::now() < give_up) {
    std::optional<WireItem> item;
    while (receiver.try_take(item) == TakeStatus::item)
      ++sent;
    (void)engine->play_sound(SoundKind::click);
    engine->set_loop_tone(sent % 2 ? SoundKind::waiting : SoundKind::none);
    engine->capture->muted_talk_ms.exchange(0);
    engine->capture->spoke.exchange(0);
    (void)engine->capture->level.load();
    {
      // Two mutexes are held at once here, voice first and then mixer. Threads that nest them need
      // the same order, or they can deadlock.
      std::lock_guard voice(engine->voice->mutex);
      std::lock_guard mixer(engine->voice->mixer->mutex);
      // Latched, because a later look may find the buffer gone.
      heard = heard || engine->voice->mixer->peer_buffers.contains(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  // Joined before the engine is torn down, since the reader feeds its voice state; destroying a
  // thread that is still joinable would end the program.
  reader.join();
  EXPECT_GE(sent, 10u);
  EXPECT_TRUE(heard);
  engine->stop_call_audio();
  // stop_call_audio leaves the output open, so it is the engine's destruction that brings the
  // stream count to zero.
  engine.reset();
  EXPECT_EQ(world.open_streams("Микрофон", true) + world.open_streams("Динамики", false), 0u);
}

}  // namespace
}  // namespace lumeko::audio
