// The call audio engine on a device layer: the one output stream that plays
// every sound, ringtone and call, the capture stream of a call, a recording
// or a microphone test, and the state both share with the device threads
// (see session/audio.h). Used on the UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "audio/devices.h"
#include "session/audio.h"
#include "session/state.h"

namespace lumeko::audio {

class DeviceEngine final : public AudioEngine {
 public:
  explicit DeviceEngine(std::shared_ptr<DeviceLayer> layer);
  ~DeviceEngine() override;

  // [SECTION] the session's interface
  bool apply_sound_settings(const Sound& sound) override;
  std::optional<std::string> start_capture(std::optional<VoiceTarget> target,
                                           bool monitor) override;
  void stop_call_audio() override;
  void set_loop_tone(SoundKind kind) override;
  std::optional<std::string> play_sound(SoundKind kind) override;
  bool capture_open() const override { return capture_stream_ != nullptr; }
  bool output_open() const override { return output_stream_ != nullptr; }
  void close_output() override { output_stream_.reset(); }
  std::uint32_t output_rate() const override { return output_rate_; }

  // [SECTION] devices and the settings window
  std::optional<std::string> ensure_output_stream() override;
  // Channel 0 left, 1 right, anything else both.
  std::optional<std::string> play_speaker_test(std::size_t channel);
  // True when a device fault was flagged since the last call: the call audio
  // is stopped, the output closed and a fresh mixer installed.
  bool recover_audio_devices();

  DeviceLayer& layer() { return *layer_; }
  // The layer itself, for another engine on the same devices.
  std::shared_ptr<DeviceLayer> shared_layer() const { return layer_; }

 private:
  std::shared_ptr<Mixer> mixer() const { return voice->mixer; }

  std::shared_ptr<DeviceLayer> layer_;
  std::unique_ptr<AudioStream> output_stream_;
  std::unique_ptr<AudioStream> capture_stream_;
  std::uint32_t output_rate_ = 0;  // Hz; 0 until an output stream was opened
};

std::unique_ptr<DeviceEngine> new_device_engine(std::shared_ptr<DeviceLayer> layer);

// [SECTION] call strip

// "Замер…" without samples, else the last round trip ("—" when unanswered)
// and the share of unanswered probes: "42 мс · 0%".
std::string call_quality_text(const std::deque<RttSample>& samples);

// The speaking indicator of a slot: when it last spoke, if within the marks.
std::optional<AudioInstant> speaking_mark(const AudioEngine& engine, std::uint8_t slot);

}  // namespace lumeko::audio
