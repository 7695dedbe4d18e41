// An audio engine without devices that records what the session asked of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/audio.h"

namespace lumeko::testing_support {

// Counts packets and gives one 20 ms frame at half scale per packet.
inline constexpr std::int16_t counted_sample = 16384;  // 0.5 in the mixer
class CountingDecoder final : public PeerDecoder {
 public:
  // The counter is shared with whoever made the decoder, so it can still be read after the decoder
  // is gone.
  explicit CountingDecoder(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {}
  std::vector<std::int16_t> decode(std::span<const std::uint8_t>) override {
    ++*count_;
    // The packet's bytes are not looked at, so even an empty packet counts and yields a full
    // frame: 960 samples at 48000 Hz are 20 ms.
    return std::vector<std::int16_t>(960, counted_sample);
  }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

class FakeAudioEngine final : public AudioEngine {
 public:
  FakeAudioEngine() {
    // The lambda holds its own copy of the shared counter, not a pointer to the engine. Decoders
    // of every peer add to the same total, and they may outlive the engine.
    decoder_factory = [count = decoded] { return std::make_unique<CountingDecoder>(count); };
    voice->state.make_decoder = decoder_factory;
  }
  bool apply_sound_settings(const Sound& s) override {
    sound = s;
    ++settings_applied;
    // The reset goes through stop_call_audio(), so it also raises `stops` and ends a running
    // capture.
    if (reset_on_apply) stop_call_audio();
    return reset_on_apply;
  }
  std::optional<std::string> start_capture(std::optional<VoiceTarget> target, bool) override {
    // A set failure returns before anything changes: `capturing` and `capture_target` keep their
    // earlier values.
    if (capture_failure) return capture_failure;
    capturing = true;
    capture_target = std::move(target);
    return std::nullopt;
  }
  // Ends only the call side: `output`, `played` and `capture_target` stay as they were for the
  // test to check.
  void stop_call_audio() override {
    ++stops;
    capturing = false;
    loop_tone = SoundKind::none;
    capture->live = false;
    speaking.clear();
    reset_voice({});
  }
  void set_loop_tone(SoundKind kind) override { loop_tone = kind; }
  std::optional<std::string> play_sound(SoundKind kind) override {
    played.push_back(kind);
    output = true;
    return std::nullopt;
  }
  bool capture_open() const override { return capturing; }
  bool output_open() const override { return output; }
  void close_output() override { output = false; }
  std::uint32_t output_rate() const override { return 48000; }

  std::shared_ptr<std::atomic<int>> decoded = std::make_shared<std::atomic<int>>(0);
  std::vector<SoundKind> played;
  SoundKind loop_tone = SoundKind::none;
  std::optional<std::string> capture_failure;
  std::optional<VoiceTarget> capture_target;
  bool capturing = false;
  bool output = false;
  int stops = 0;
  int settings_applied = 0;
  bool reset_on_apply = false;  // new settings stop the call side, as a device change does
};

}  // namespace lumeko::testing_support
