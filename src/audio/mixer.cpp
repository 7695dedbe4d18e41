// The playback callback; see mixer.h.
#include "audio/mixer.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codec.h"

namespace lumeko::audio {
namespace {

constexpr std::size_t wav_header_bytes = 44;
// clip_sample adds this step times the speed for each output frame and divides by the clip's rate.
// With a rate of 48000 and speed 2 it adds 24000 a frame, so the index moves on every second
// frame.
constexpr std::uint64_t clip_rate_step = 12000;  // per speed unit: 2 = 24000 Hz

float next_sample(SoundQueue& queue) {
  return queue.empty() ? 0.0f : queue.samples[queue.next++];
}

float clip_sample(std::optional<VoiceClip>& clip) {
  if (!clip) return 0.0f;
  const std::uint64_t index = clip->rate ? clip->position / clip->rate : 0;
  const std::size_t size = clip->data ? clip->data->size() : 0;
  // The two bytes at the index must lie inside the data: with 46 bytes, index 0 needs 46 and
  // plays, while index 1 needs 48 and ends the clip. Missing data counts as size 0 and ends it
  // too.
  if (wav_header_bytes + 2 * index + 2 > size) {
    clip.reset();
    return 0.0f;
  }
  clip->position += clip->speed * clip_rate_step;
  const std::uint8_t* at = clip->data->data() + wav_header_bytes + 2 * index;
  // The bytes are joined low byte first, whatever the machine's byte order, then reinterpreted as
  // signed: 0x00 0x80 gives -32768, which becomes -1.0.
  const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
  return static_cast<float>(value) * 0x1p-15f;
}

template <class T>
T silence() {
  // Unsigned samples rest at the midpoint, the value output_sample gives for 0.0; zeros would be
  // full negative level.
  return std::is_same_v<T, std::uint16_t> ? T(32768) : T(0);
}

}  // namespace

float soft_limit(float s) {
  const float a = std::fabs(s);
  // The negated test also sends NaN back unchanged; the integer output conversions turn it into 0.
  if (!(a > limiter_knee)) return s;
  constexpr float room = 1.0f - limiter_knee;
  // The curve meets the straight part at the knee with the same slope and approaches 1.0 from
  // there, so loud sums are bent, not cut.
  return std::copysign(limiter_knee + room * std::tanh((a - limiter_knee) / room), s);
}

template <class T>
void playback_buffer(PlaybackContext& c, std::span<T> out) {
  Mixer& m = *c.mixer;
  // The lock is held for the whole buffer, so other threads should keep their own work under this
  // mutex short.
  std::lock_guard lock(m.mutex);
  if (m.loop_tone.samples.empty() && m.sound_queue.empty() && m.overlay_queue.empty() &&
      m.peer_buffers.empty() && !m.clip) {
    std::fill(out.begin(), out.end(), silence<T>());
    return;
  }
  const std::size_t channels = std::max<std::size_t>(c.channels, 1);
  const std::size_t frames = out.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    float loop = 0;
    if (!m.loop_tone.samples.empty()) {
      loop = m.loop_tone.samples[m.loop_tone.next];
      if (++m.loop_tone.next >= m.loop_tone.samples.size()) m.loop_tone.next = 0;
    }
    const float overlay = next_sample(m.overlay_queue);
    const float effect = next_sample(m.sound_queue);
    float voice = clip_sample(m.clip) * c.voice_gain;
    for (auto& [slot, buffer] : m.peer_buffers) {
      if (buffer.empty()) continue;
      voice += buffer.front() * c.voice_gain;
      buffer.pop_front();
    }
    const float shared = loop + overlay + voice;
    // The loop, overlay and voices go to all channels; the route applies to the effect alone.
    for (std::size_t ch = 0; ch < channels; ++ch) {
      const bool routed = channels == 1 || !m.route || *m.route == ch;
      out[f * channels + ch] = output_sample<T>(soft_limit(shared + (routed ? effect : 0.0f)));
    }
  }
  // Samples beyond the last whole frame are silenced: 7 samples on 2 channels make 3 frames and
  // leave 1.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(frames * channels), out.end(), silence<T>());
  // Drained peers are removed after the loop, since erasing inside it would break the iteration,
  // and this lets the silent shortcut above apply again.
  std::erase_if(m.peer_buffers, [](const auto& entry) { return entry.second.empty(); });
}

// The template's body is in this file, so a further device format needs its own line here, or the
// stream builders fail to link.
template void playback_buffer<float>(PlaybackContext&, std::span<float>);
template void playback_buffer<std::int32_t>(PlaybackContext&, std::span<std::int32_t>);
template void playback_buffer<std::int16_t>(PlaybackContext&, std::span<std::int16_t>);
template void playback_buffer<std::uint16_t>(PlaybackContext&, std::span<std::uint16_t>);

}  // namespace lumeko::audio
