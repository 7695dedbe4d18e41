// The capture chain; see capture.h.
#include "audio/capture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "net/voice_items.h"

namespace lumeko::audio {
namespace {

// [SECTION] helpers

void add_saturated(std::atomic<std::uint32_t>& counter, std::uint64_t amount) {
  // The sum is formed in 64 bits and capped, so the counter stops at its maximum instead of
  // wrapping: 4294967290 plus 20 gives 4294967295. A failed exchange reloads `was`, so the next
  // round adds to the value another thread stored.
  std::uint32_t was = counter.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t sum = std::min<std::uint64_t>(std::uint64_t{was} + amount,
                                                      std::numeric_limits<std::uint32_t>::max());
    if (counter.compare_exchange_weak(was, static_cast<std::uint32_t>(sum),
                                      std::memory_order_relaxed))
      return;
  }
}

// NaN and out-of-range values are caught before the cast, where converting them would be
// undefined. 0.5 becomes 16383 and -1.0 becomes -32767; only an overshoot reaches -32768.
std::int16_t to_i16(float m) {
  const float scaled = m * 32767.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<std::int16_t>(scaled);  // truncated toward zero
}

// A skipped buffer starts resampling, filtering, suppression warm-up and gain
// again; only the gate's hold survives.
void reset_processing(CaptureContext& c) {
  c.flags->level.store(0, std::memory_order_relaxed);
  if (c.denoiser) c.denoise_fresh = true;
  c.pending.clear();
  c.phase = 0;
  c.last_sample = 0;
  c.hp_prev_in = 0;
  c.hp_prev_out = 0;
  c.agc_gain = 1.0f;
}

// A call passes sound only while it is live, not muted and, with push-to-talk on, the key is held.
// It is asked before a buffer is processed and again after encoding.
bool call_flags_open(const CaptureContext& c) {
  const CaptureFlags& f = *c.flags;
  return !f.muted.load(std::memory_order_relaxed) && f.live.load(std::memory_order_relaxed) &&
         (!c.sound.ptt || f.ptt_held.load(std::memory_order_relaxed));
}

// [SECTION] where a processed frame goes

void send_frame(CaptureContext& c, std::span<const std::int16_t> frame) {
  VoiceTarget& target = *c.target;
  // Tested before the encoder runs, so a congested queue costs no encoding: with 223 items waiting
  // the frame still goes out, with 224 it is dropped.
  if (target.outgoing.size() > max_waiting_voice_items) return;
  if (!c.encoder) return;
  const auto packet = encode_voice_frame(*c.encoder, frame);
  if (!packet) return;
  if (!call_flags_open(c)) return;  // muted or released while encoding
  auto item = build_voice_item(target.room, VoicePacket(packet->data(), packet->size()));
  if (!item || target.outgoing.try_send(*item) != SendStatus::sent) return;
  std::int64_t squares = 0;  // 64-bit: 1920 samples overflow 32 bits
  for (std::int16_t s : frame)
    squares += std::int64_t{s} * s;
  // The sum is compared with the threshold times the frame length, which spares a division: 960
  // samples need more than 16,224,000. Frames that were not sent have returned above and never
  // count as speech.
  if (squares > static_cast<std::int64_t>(c.frame_samples) * speech_mean_square)
    c.flags->spoke.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// A recording takes precedence over a call: while `record_buffer` is set, frames go there even
// when there is a target, and nothing is sent.
void deliver_frame(CaptureContext& c, std::span<const std::int16_t> frame) {
  if (c.flags->record_buffer) {
    append_recording(*c.flags->record_buffer, frame);
  } else if (!c.target) {
    if (!c.monitor) return;  // a silent microphone test: only the level counts
    // The device thread must not wait for the mixer, so a frame that finds it locked is lost to
    // the monitor.
    std::unique_lock lock(c.monitor->mixer->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    push_peer_samples(*c.monitor->mixer, 0, frame, c.monitor->output_rate, 1.0f,
                      c.clock ? c.clock() : std::chrono::steady_clock::now());
  } else {
    send_frame(c, frame);
  }
}

// [SECTION] context

std::unique_ptr<CaptureContext> new_capture_context(const Sound& sound,
                                                    std::optional<VoiceTarget> target,
                                                    std::shared_ptr<CaptureFlags> flags,
                                                    std::size_t channels, std::uint32_t input_rate,
                                                    std::optional<MonitorOut> monitor,
                                                    AudioClock clock) {
  auto c = std::make_unique<CaptureContext>();
  c->sound = sound;
  // Room for the longest frame, 1920 samples, plus a few that resampling may add past it, so that
  // the callback normally appends without allocating.
  c->pending.reserve(1924);
  c->frame_samples = sound.legacy_voice ? legacy_frame_samples : voice_frame_samples;
  if (sound.denoise) {
    c->denoiser = new_noise_suppressor();
    c->denoise_fresh = true;
  }
  if (target) c->encoder.emplace(voice_encoder_settings(sound.legacy_voice));
  c->target = std::move(target);
  c->flags = std::move(flags);
  // At least 1, because the callback divides the buffer size by it.
  c->channels = std::max<std::size_t>(channels, 1);
  c->monitor = std::move(monitor);
  c->input_rate = input_rate;
  // The filter runs before resampling, so its coefficient depends on the device rate: about 0.989
  // at 48000 Hz and 0.967 at 16000 Hz.
  c->hp_coeff = sound.highpass ? static_cast<float>(std::exp(-2.0 * M_PI * highpass_hz /
                                                             static_cast<double>(input_rate)))
                               : 0.0f;
  c->clock = std::move(clock);
  return c;
}

// [SECTION] frame processing

std::optional<std::span<const std::int16_t>> process_capture_frame(CaptureContext& c) {
  const std::size_t b = c.frame_samples;
  float* x = c.pending.data();
  const auto consume = [&] {
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(b));
  };

  // 1. Noise suppression, block by block; the first block after a start is
  // the suppressor's warm-up and is replaced by silence.
  if (c.denoiser) {
    // The suppressor is fed floats on the 16-bit scale, so samples are scaled up before it and
    // back to the range -1 to 1 after it.
    std::array<float, denoise_block> block{};
    for (std::size_t at = 0; at + denoise_block <= b; at += denoise_block) {
      for (std::size_t i = 0; i < denoise_block; ++i)
        block[i] = std::clamp(x[at + i], -1.0f, 1.0f) * 32767.0f;
      c.denoiser->process(block);
      if (c.denoise_fresh) {
        std::fill(x + at, x + at + denoise_block, 0.0f);
        c.denoise_fresh = false;
      } else {
        for (std::size_t i = 0; i < denoise_block; ++i)
          x[at + i] = std::clamp(block[i] * 0x1p-15f, -1.0f, 1.0f);
      }
    }
  }

  // 2. Level.
  double squares = 0;
  for (std::size_t i = 0; i < b; ++i)
    squares += static_cast<double>(x[i]) * x[i];
  // RMS after suppression, scaled by the microphone percentage but not by the automatic gain: an
  // RMS of 0.2 at 50 gives 0.1. It is stored before the gate decides, so the reading also moves
  // while nothing passes.
  const float level =
      static_cast<float>(std::sqrt(squares / static_cast<double>(b))) * c.sound.mic / 100.0f;
  c.flags->level.store(level, std::memory_order_relaxed);

  // 3. Gate.
  const float frame_ms = static_cast<float>(b) / 48.0f;
  // A gate of -80 dB or lower is always open. A loud enough frame reloads the hold: a release of
  // 200 ms with 20 ms frames gives 10 + 1, the extra one being used up by this frame itself. The
  // floor under the level keeps the logarithm finite in silence.
  if (c.sound.gate <= -80.0f || c.sound.gate <= 20.0f * std::log10(std::max(level, 0.00001f)))
    c.gate_hold = static_cast<std::uint32_t>(
                      std::round(std::clamp(c.sound.release, 0.0f, max_release_ms) / frame_ms)) +
                  1;

  // 4. Nothing passes a closed gate or a microphone at 0.
  if (c.sound.mic == 0 || c.gate_hold == 0) {
    // Held-back samples leave `pending` too; otherwise it would grow and old sound would come out
    // when the gate opens.
    consume();
    return std::nullopt;
  }
  // 5.
  c.gate_hold -= 1;

  // 6. Automatic gain: fast down, slow up.
  if (c.sound.auto_gain) {
    // Steers the level towards 0.12 with a gain between 0.3 and 4. From gain 1, a level of 0.06
    // (goal 2) moves it to 1.08, while a level of 0.4 (goal 0.3) drops it to 0.58 in one frame.
    const float goal = std::clamp(0.12f / std::max(level, 0.01f), 0.3f, 4.0f);
    c.agc_gain += (goal - c.agc_gain) * (c.agc_gain > goal ? 0.6f : 0.08f);
  }

  // 7. Gain, limiter, 16 bits.
  for (std::size_t i = 0; i < b; ++i) {
    float m = x[i] * c.agc_gain * c.sound.mic / 100.0f;
    // Above 0.8 the curve bends smoothly towards 1, starting with slope 1 so there is no kink: 1.0
    // comes out as about 0.952.
    if (c.sound.limiter && std::fabs(m) > 0.8f)
      m = std::copysign(0.8f + 0.2f * std::tanh((std::fabs(m) - 0.8f) * 5.0f), m);
    c.frame[i] = to_i16(m);
  }
  // 8.
  consume();
  // The span points into the context and is overwritten by the next frame, so it has to be
  // delivered before this runs again.
  return std::span<const std::int16_t>(c.frame.data(), b);
}

// [SECTION] the callback

template <class T>
void capture_buffer(CaptureContext& c, std::span<const T> samples) {
  CaptureFlags& flags = *c.flags;
  const bool muted = flags.muted.load(std::memory_order_relaxed);
  const bool live = flags.live.load(std::memory_order_relaxed);
  // 1. Gate on the call state.
  const bool skip = c.target ? !call_flags_open(c) : muted;
  if (skip) {
    // 2. Talking while muted.
    if (c.target && muted && live && !samples.empty()) {
      double squares = 0;
      for (T s : samples) {
        const double v = capture_sample(s);
        squares += v * v;
      }
      if (squares / static_cast<double>(samples.size()) > muted_talk_mean_square) {
        const std::uint64_t per_second = std::uint64_t{c.input_rate} * c.channels;
        // Interleaved samples become milliseconds, rounded up so that short buffers still count:
        // 960 stereo samples at 48000 Hz are 10 ms, 128 mono ones are 3.
        add_saturated(flags.muted_talk_ms, (samples.size() * 1000 + per_second - 1) / per_second);
      }
    }
    // 3.
    reset_processing(c);
    return;
  }

  // 4. Whole device frames only.
  const std::size_t frames = samples.size() / c.channels;
  for (std::size_t f = 0; f < frames; ++f) {
    const T* frame = samples.data() + f * c.channels;
    // 5.1 Downmix.
    float x;
    if (c.channels == 1) {
      x = capture_sample(frame[0]);
    } else if (c.channels == 2) {
      x = (capture_sample(frame[0]) + capture_sample(frame[1])) * 0.5f;
    } else {
      float sum = 0;
      for (std::size_t ch = 0; ch < c.channels; ++ch)
        sum += capture_sample(frame[ch]);
      x = sum / static_cast<float>(c.channels);
    }
    // 5.2 High-pass.
    if (c.hp_coeff > 0) {
      // A constant offset dies away, since only changes of the input add to the decaying previous
      // output.
      const float y = c.hp_coeff * (c.hp_prev_out + x - c.hp_prev_in);
      c.hp_prev_in = x;
      c.hp_prev_out = y;
      x = y;
    }
    // 5.3 Linear resampling to 48 kHz.
    c.phase += voice_rate;
    // Emits the output samples that fall between the previous input sample and this one. At 16000
    // Hz the phase runs 32000, 16000, 0, giving points one third, two thirds and all the way to
    // `x`; at 96000 Hz every second input yields one. The remainder carries over to the next
    // buffer.
    while (c.phase >= c.input_rate) {
      c.phase -= c.input_rate;
      c.pending.push_back(x + (c.last_sample - x) * static_cast<float>(c.phase) / 48000.0f);
    }
    c.last_sample = x;
    // 5.4
    if (c.pending.size() >= c.frame_samples)
      if (const auto out = process_capture_frame(c)) deliver_frame(c, *out);
  }
}

// The template's body is visible only here, so each device sample format needs its line here and
// its extern line in the header.
template void capture_buffer<float>(CaptureContext&, std::span<const float>);
template void capture_buffer<std::int32_t>(CaptureContext&, std::span<const std::int32_t>);
template void capture_buffer<std::int16_t>(CaptureContext&, std::span<const std::int16_t>);
template void capture_buffer<std::uint16_t>(CaptureContext&, std::span<const std::uint16_t>);

// [SECTION] recording

void append_recording(RecordBuffer& buffer, std::span<const std::int16_t> frame) {
  std::unique_lock lock(buffer.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const std::size_t frame_bytes = frame.size() * 2;
  // A frame is stored whole or not at all. Halving the rate halves its bytes: 960 samples become
  // 480, or 960 bytes, so the cap holds 6000 such frames.
  if (buffer.bytes.size() + frame_bytes / 2 > max_recording_bytes) return;
  for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
    // Summed as int, since two loud samples would overflow 16 bits. The low byte is written first:
    // -2 is stored as FE FF.
    const auto v = static_cast<std::int16_t>((int{frame[i]} + int{frame[i + 1]}) / 2);
    const auto u = static_cast<std::uint16_t>(v);
    buffer.bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    buffer.bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

}  // namespace lumeko::audio
