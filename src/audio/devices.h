// The audio device layer the engine runs on: devices found by name, their
// default configuration, and streams in the device's own sample format whose
// data and error callbacks run on the device's thread. Two layers implement
// it: SDL's (audio/sdl/sdl_devices.h) and the virtual one of the tests
// (audio/virtual_device.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/result.h"
#include "session/audio.h"

namespace lumeko::audio {

enum class SampleFormat : std::uint8_t { f32, i32, i16, u16, other };

std::size_t sample_bytes(SampleFormat format);

struct StreamConfig {
  std::uint32_t rate = 0;  // Hz
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
  bool operator==(const StreamConfig&) const = default;
};

// One device buffer of interleaved samples in the stream's format: read by a
// capture stream's callback, filled by an output stream's.
using StreamData = std::function<void(std::span<std::byte> buffer)>;
// The device failed or disappeared; the stream calls back no more.
using StreamError = std::function<void()>;

// An open stream. Dropping it stops the device thread: no callback runs once
// the destructor has returned.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Nothing, or the layer's own description of why it cannot start.
  [[nodiscard]] virtual std::optional<std::string> play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // None when the layer cannot tell the name.
  virtual std::optional<std::string> name() const = 0;
  // The failure text is the layer's own.
  virtual Result<StreamConfig> default_config() const = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_stream(const StreamConfig& config,
                                                            StreamData data, StreamError error) = 0;
};

class DeviceLayer {
 public:
  virtual ~DeviceLayer() = default;
  // In the layer's order; none when the list cannot be read.
  virtual std::optional<std::vector<std::unique_ptr<AudioDevice>>> devices(bool input) = 0;
  // None when there is no default device.
  virtual std::unique_ptr<AudioDevice> default_device(bool input) = 0;
  // The time the device threads run by: arrival times of voice frames.
  virtual AudioInstant now() = 0;
};

// [SECTION] texts shown to the user
inline constexpr std::string_view no_microphone_text = "Микрофон не найден";
inline constexpr std::string_view no_output_text = "Устройство вывода не найдено";
inline constexpr std::string_view microphone_access_text = "Проверьте доступ к микрофону в системе";
inline constexpr std::string_view microphone_rate_text = "Нужен микрофон с частотой от 16 кГц";
inline constexpr std::string_view microphone_format_text = "Формат микрофона не поддерживается";
inline constexpr std::string_view output_format_text = "Формат динамиков не поддерживается";
inline constexpr std::string_view microphone_unavailable_text = "Микрофон недоступен";

// The lowest microphone rate the capture chain accepts, Hz.
inline constexpr std::uint32_t min_capture_rate = 16000;

// The empty name is the default device; otherwise the first device whose name
// equals `name` byte for byte (devices without a readable name are skipped).
// Fails with "Микрофон не найден" or "Устройство вывода не найдено".
Result<std::unique_ptr<AudioDevice>> find_audio_device(DeviceLayer& layer, bool input,
                                                       const std::string& name);
// The readable names in the layer's order; empty when the list cannot be read.
std::vector<std::string> list_audio_devices(DeviceLayer& layer, bool input);

}  // namespace lumeko::audio
