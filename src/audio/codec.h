// Call voice through Opus: one 80-byte packet per frame of 48 kHz mono, 20 ms
// normally and 40 ms in the compatibility mode; the sample conversions of the
// device formats; and the stream builders, one per device format, that wire a
// device stream to the capture chain or the playback mixer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/devices.h"
#include "records/sound.h"
#include "session/audio.h"

struct OpusEncoder;
struct OpusDecoder;

namespace lumeko::audio {

// [SECTION] Opus

inline constexpr std::uint32_t voice_rate = 48000;         // Hz, both codec sides
inline constexpr std::size_t voice_frame_samples = 960;    // 20 ms
inline constexpr std::size_t legacy_frame_samples = 1920;  // 40 ms, `legacy_voice`
inline constexpr std::size_t voice_packet_bytes = 80;

using VoicePacketBytes = std::array<std::uint8_t, voice_packet_bytes>;

// The encoder's fixed settings; both modes give 640 bits a frame.
struct EncoderSettings {
  int application = 0;  // Opus application value
  int bitrate = 0;      // bit/s
  std::size_t frame_samples = 0;
  int complexity = 8;
  bool vbr = false;
};
EncoderSettings voice_encoder_settings(bool legacy);

class VoiceEncoder {
 public:
  explicit VoiceEncoder(const EncoderSettings& settings);
  ~VoiceEncoder();
  VoiceEncoder(const VoiceEncoder&) = delete;
  VoiceEncoder& operator=(const VoiceEncoder&) = delete;
  VoiceEncoder(VoiceEncoder&& other) noexcept;
  VoiceEncoder& operator=(VoiceEncoder&& other) noexcept;
  OpusEncoder* get() const { return encoder_; }

 private:
  OpusEncoder* encoder_ = nullptr;
};

class VoiceDecoder {
 public:
  VoiceDecoder();
  ~VoiceDecoder();
  VoiceDecoder(const VoiceDecoder&) = delete;
  VoiceDecoder& operator=(const VoiceDecoder&) = delete;
  OpusDecoder* get() const { return decoder_; }

 private:
  OpusDecoder* decoder_ = nullptr;
};

VoiceEncoder new_voice_encoder(bool legacy);
// One frame of 960 or 1920 samples into exactly 80 bytes; none for any other
// length, a codec error or a packet of another size.
std::optional<VoicePacketBytes> encode_voice_frame(VoiceEncoder& encoder,
                                                   std::span<const std::int16_t> pcm);
// An 80-byte packet into 960 or 1920 samples; empty for anything else.
std::vector<std::int16_t> decode_voice_packet(VoiceDecoder& decoder,
                                              std::span<const std::uint8_t> packet);
// A decoded sample: clamped to [-1, 1], times 32767, truncated toward zero.
std::int16_t voice_sample(float decoded);

// The receive path's decoder of one slot.
class OpusPeerDecoder final : public PeerDecoder {
 public:
  std::vector<std::int16_t> decode(std::span<const std::uint8_t> packet) override;

 private:
  VoiceDecoder decoder_;
};

// [SECTION] device sample formats

// Capture: a device sample as f32.
inline float capture_sample(float x) {
  return x;
}
inline float capture_sample(std::int32_t x) {
  return static_cast<float>(x) * 0x1p-31f;
}
inline float capture_sample(std::int16_t x) {
  return static_cast<float>(x) * 0x1p-15f;
}
inline float capture_sample(std::uint16_t x) {
  return static_cast<float>(static_cast<int>(x) - 32768) * 0x1p-15f;
}

// Playback: a mixed sample in the device format.
template <class T>
T output_sample(float s);
template <>
float output_sample<float>(float s);
template <>
std::int16_t output_sample<std::int16_t>(float s);
template <>
std::int32_t output_sample<std::int32_t>(float s);
template <>
std::uint16_t output_sample<std::uint16_t>(float s);

// [SECTION] stream builders

// Where the own microphone plays while the user listens to it.
struct MonitorOut {
  std::shared_ptr<Mixer> mixer;
  std::uint32_t output_rate = 0;
};

// A capture stream whose callback owns a fresh capture context (an encoder
// only with a target). The error callback sets `flags`' fault.
Result<std::unique_ptr<AudioStream>> build_capture_stream(
    AudioDevice& device, const StreamConfig& config, std::optional<VoiceTarget> target,
    std::shared_ptr<CaptureFlags> flags, const Sound& sound, std::optional<MonitorOut> monitor,
    AudioClock clock);
// An output stream playing `mixer`; the error callback sets `output_fault`.
Result<std::unique_ptr<AudioStream>> build_playback_stream(
    AudioDevice& device, const StreamConfig& config, std::shared_ptr<Mixer> mixer,
    std::shared_ptr<std::atomic<bool>> output_fault, float voice_gain);

}  // namespace lumeko::audio
