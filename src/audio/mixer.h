// The playback callback and the sounds it plays: per output frame the loop
// tone, the two one-shot queues, the voice-message clip and every speaker's
// playout buffer, mixed and soft-limited, written in the device's format.
// The sounds are synthesized from note tables (audio/sounds.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "session/audio.h"

namespace lumeko::audio {

// The mix passes unchanged up to this magnitude and bends toward 1.0 above it.
inline constexpr float limiter_knee = 0.86f;

struct PlaybackContext {
  std::shared_ptr<Mixer> mixer;
  std::size_t channels = 1;
  float voice_gain = 1.0f;  // `Sound`.`voice` / 100 when the stream was built
};

// Continuous with slope 1 at the knee, never above 1.0 in magnitude.
float soft_limit(float s);

// One device buffer of interleaved frames; holds the mixer's lock throughout.
template <class T>
void playback_buffer(PlaybackContext& c, std::span<T> out);
extern template void playback_buffer<float>(PlaybackContext&, std::span<float>);
extern template void playback_buffer<std::int32_t>(PlaybackContext&, std::span<std::int32_t>);
extern template void playback_buffer<std::int16_t>(PlaybackContext&, std::span<std::int16_t>);
extern template void playback_buffer<std::uint16_t>(PlaybackContext&, std::span<std::uint16_t>);

}  // namespace lumeko::audio
