// The capture callback: device buffers into 48 kHz mono frames of 20 ms
// (40 ms with `legacy_voice`), noise-suppressed, levelled and gated, then
// each frame goes to exactly one place: the voice-message recording, the own
// ear (monitoring), or Opus and the connection's outgoing queue. Runs on the
// capture device's thread and never waits: locks are only tried and a full
// queue drops the frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/codec.h"
#include "audio/denoise.h"
#include "records/sound.h"
#include "session/audio.h"

namespace lumeko::audio {

// [SECTION] limits, with their units

// A call frame is dropped while more items than this wait in the outgoing
// queue (which holds 448).
inline constexpr std::size_t max_waiting_voice_items = 223;
// Mean square of a buffer (f32 samples) above which talking while muted counts.
inline constexpr double muted_talk_mean_square = 0.0016;
// Mean square of a sent frame (16-bit samples) above which it counts as speech:
// an RMS of 130.
inline constexpr std::int64_t speech_mean_square = 16900;
// High-pass corner, Hz.
inline constexpr double highpass_hz = 85.0;
// The gate's hold time is clamped to this, ms.
inline constexpr float max_release_ms = 800;
// A voice-message recording stops growing here: 120 s of 24 kHz 16-bit PCM.
inline constexpr std::size_t max_recording_bytes = 5'760'000;

struct CaptureContext {
  std::optional<VoiceEncoder> encoder;  // only with a target
  Sound sound;                          // as at stream start
  std::vector<float> pending;           // resampled 48 kHz samples not yet processed
  std::size_t frame_samples = voice_frame_samples;
  std::unique_ptr<NoiseSuppressor> denoiser;
  bool denoise_fresh = false;  // the next block's output is discarded
  std::uint32_t gate_hold = 0;
  float agc_gain = 1.0f;
  std::uint32_t phase = 0;  // resampler accumulator
  float last_sample = 0;
  float hp_prev_in = 0;
  float hp_prev_out = 0;
  std::optional<VoiceTarget> target;
  std::shared_ptr<CaptureFlags> flags;
  std::size_t channels = 1;
  std::optional<MonitorOut> monitor;
  std::uint32_t input_rate = voice_rate;
  float hp_coeff = 0;                                      // 0: no high-pass
  AudioClock clock;                                        // arrival time of a monitored frame
  std::array<std::int16_t, legacy_frame_samples> frame{};  // the last processed frame
};

std::unique_ptr<CaptureContext> new_capture_context(const Sound& sound,
                                                    std::optional<VoiceTarget> target,
                                                    std::shared_ptr<CaptureFlags> flags,
                                                    std::size_t channels, std::uint32_t input_rate,
                                                    std::optional<MonitorOut> monitor,
                                                    AudioClock clock);

// One device buffer of interleaved samples.
template <class T>
void capture_buffer(CaptureContext& c, std::span<const T> samples);
extern template void capture_buffer<float>(CaptureContext&, std::span<const float>);
extern template void capture_buffer<std::int32_t>(CaptureContext&, std::span<const std::int32_t>);
extern template void capture_buffer<std::int16_t>(CaptureContext&, std::span<const std::int16_t>);
extern template void capture_buffer<std::uint16_t>(CaptureContext&, std::span<const std::uint16_t>);

// The first `frame_samples` of `pending`: suppression, level, gate, gain,
// limiter. The 16-bit frame (in `frame`), or none when the gate holds it back
// or the microphone level is 0; the samples leave `pending` either way.
std::optional<std::span<const std::int16_t>> process_capture_frame(CaptureContext& c);
// Where a processed frame goes: the recording, the own ear, or (in a call)
// Opus and the outgoing queue, the call's flags read once more after encoding.
void deliver_frame(CaptureContext& c, std::span<const std::int16_t> frame);

// Appends a 48 kHz frame to a recording as 24 kHz (pairs averaged), unless
// the buffer is busy or the frame would pass the 120 s cap.
void append_recording(RecordBuffer& buffer, std::span<const std::int16_t> frame);

}  // namespace lumeko::audio
