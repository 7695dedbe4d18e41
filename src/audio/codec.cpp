// Opus voice, the device sample formats and the stream builders; see codec.h.
#include "audio/codec.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "audio/capture.h"
#include "audio/mixer.h"

namespace lumeko::audio {

// [SECTION] Opus

EncoderSettings voice_encoder_settings(bool legacy) {
  // Both modes must fill an 80-byte packet: 16000 bit/s over 1920 samples at 48 kHz (40 ms) is 640
  // bits, and 32000 bit/s over 960 samples (20 ms) is 640 bits as well. Variable bitrate stays off
  // because encode_voice_frame rejects a packet of another size. Change bitrate and frame length
  // together.
  if (legacy) return {OPUS_APPLICATION_VOIP, 16000, legacy_frame_samples, 8, false};
  return {OPUS_APPLICATION_AUDIO, 32000, voice_frame_samples, 8, false};
}

VoiceEncoder::VoiceEncoder(const EncoderSettings& settings) {
  int error = OPUS_OK;
  encoder_ =
      opus_encoder_create(static_cast<opus_int32>(voice_rate), 1, settings.application, &error);
  // A failed creation is not reported to the caller; the object stays without an encoder, and
  // encode_voice_frame then returns none because get() is null.
  if (error != OPUS_OK || !encoder_) {
    encoder_ = nullptr;
    return;
  }
  // These calls need a live encoder, hence the early return above.
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(settings.bitrate));
  opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(settings.complexity));
  opus_encoder_ctl(encoder_, OPUS_SET_VBR(settings.vbr ? 1 : 0));
}

VoiceEncoder::~VoiceEncoder() {
  if (encoder_) opus_encoder_destroy(encoder_);
}

// The source is left with null, so its destructor skips the destroy call and the encoder is freed
// once.
VoiceEncoder::VoiceEncoder(VoiceEncoder&& other) noexcept
    : encoder_(std::exchange(other.encoder_, nullptr)) {}

VoiceEncoder& VoiceEncoder::operator=(VoiceEncoder&& other) noexcept {
  // Swapping hands the old encoder to `other`, whose destructor frees it. Assigning an object to
  // itself changes nothing.
  std::swap(encoder_, other.encoder_);
  return *this;
}

VoiceDecoder::VoiceDecoder() {
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(static_cast<opus_int32>(voice_rate), 1, &error);
  // As with the encoder, failure shows as a null get(), which decode_voice_packet turns into an
  // empty result.
  if (error != OPUS_OK) decoder_ = nullptr;
}

VoiceDecoder::~VoiceDecoder() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

VoiceEncoder new_voice_encoder(bool legacy) {
  return VoiceEncoder(voice_encoder_settings(legacy));
}

std::optional<VoicePacketBytes> encode_voice_frame(VoiceEncoder& encoder,
                                                   std::span<const std::int16_t> pcm) {
  const std::size_t n = pcm.size();
  // This length check also keeps the copy below in bounds, since the input array holds 1920
  // samples, the longer of the two accepted lengths.
  if ((n != voice_frame_samples && n != legacy_frame_samples) || !encoder.get())
    return std::nullopt;
  std::array<opus_int16, legacy_frame_samples> input{};
  std::copy(pcm.begin(), pcm.end(), input.begin());
  VoicePacketBytes packet{};
  // Opus reads `n` samples, so the zero tail behind a 960-sample frame is not encoded. The
  // packet's size caps what Opus may write.
  const opus_int32 written = opus_encode(encoder.get(), input.data(), static_cast<int>(n),
                                         packet.data(), static_cast<opus_int32>(packet.size()));
  // Opus returns a negative code on error and the byte count otherwise, so one comparison covers
  // both a failure and a packet shorter than 80 bytes.
  if (written != static_cast<opus_int32>(voice_packet_bytes)) return std::nullopt;
  return packet;
}

std::int16_t voice_sample(float decoded) {
  // NaN has to be caught first: std::clamp would let it through, and converting NaN to an integer
  // is undefined.
  if (std::isnan(decoded)) return 0;
  // The scale is 32767, so full level is symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5
  // gives 16383.5, which the cast cuts to 16383.
  const float scaled = std::clamp(decoded, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::vector<std::int16_t> decode_voice_packet(VoiceDecoder& decoder,
                                              std::span<const std::uint8_t> packet) {
  if (packet.size() != voice_packet_bytes || !decoder.get()) return {};
  // The buffer has room for the longer frame, so the same call serves both modes; the length Opus
  // returns tells which one the packet held. A packet that decodes to more than 1920 samples makes
  // Opus return an error.
  std::array<float, legacy_frame_samples> samples{};
  const int n =
      opus_decode_float(decoder.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                        samples.data(), static_cast<int>(samples.size()), 0);
  // Negative Opus error codes fail this test too, so `n` is known to be positive before it becomes
  // the vector's size.
  if (n != static_cast<int>(voice_frame_samples) && n != static_cast<int>(legacy_frame_samples))
    return {};
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = voice_sample(samples[i]);
  return pcm;
}

std::vector<std::int16_t> OpusPeerDecoder::decode(std::span<const std::uint8_t> packet) {
  // Opus carries state from one packet to the next, so each peer decoder owns its decoder; sharing
  // one between speakers would mix their histories.
  return decode_voice_packet(decoder_, packet);
}

// [SECTION] device sample formats

std::size_t sample_bytes(SampleFormat format) {
  // The 0 returned for `other` marks a format without a known size; check for it before dividing
  // by the result.
  switch (format) {
    case SampleFormat::f32:
    case SampleFormat::i32:
      return 4;
    case SampleFormat::i16:
    case SampleFormat::u16:
      return 2;
    case SampleFormat::other:
      break;
  }
  return 0;
}

template <>
float output_sample<float>(float s) {
  return s;
}

template <>
std::int16_t output_sample<std::int16_t>(float s) {
  // The factor 32768 mirrors capture_sample, so a captured value returns unchanged: 16384 becomes
  // 0.5 and then 16384 again. At 1.0 the product is 32768, one too many for the type, and the
  // clamp brings it to 32767.
  const float scaled = s * 32768.0f;
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

template <>
std::int32_t output_sample<std::int32_t>(float s) {
  // The arithmetic is done in double because float cannot hold 2147483647; it would round to
  // 2147483648 and overflow the cast. Here 1.0 gives exactly 2147483647 after the clamp.
  const double scaled = static_cast<double>(s) * 2147483648.0;
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

template <>
std::uint16_t output_sample<std::uint16_t>(float s) {
  // Unsigned samples are centred on 32768: -1.0 gives 0, 0.0 gives 32768 and 1.0 gives 65535. The
  // sum is computed as int, so it does not overflow, and NaN ends at the midpoint.
  return static_cast<std::uint16_t>(output_sample<std::int16_t>(s) + 32768);
}

// [SECTION] stream builders

namespace {

// The device's bytes as samples of T (the layer hands out aligned buffers).
template <class T>
std::span<T> samples_of(std::span<std::byte> bytes) {
  // The division drops a trailing partial sample: 10 bytes of a 4-byte format give 2 samples.
  return {reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T)};
}

template <class T>
StreamData capture_data(std::shared_ptr<CaptureContext> context) {
  // The callback shares ownership of the context, which therefore lives as long as a copy of the
  // callback does, even after the builder has returned.
  return [context = std::move(context)](std::span<std::byte> bytes) {
    const auto samples = samples_of<T>(bytes);
    capture_buffer<T>(*context, std::span<const T>(samples.data(), samples.size()));
  };
}

template <class T>
StreamData playback_data(std::shared_ptr<PlaybackContext> context) {
  return [context = std::move(context)](std::span<std::byte> bytes) {
    playback_buffer<T>(*context, samples_of<T>(bytes));
  };
}

}  // namespace

Result<std::unique_ptr<AudioStream>> build_capture_stream(
    AudioDevice& device, const StreamConfig& config, std::optional<VoiceTarget> target,
    std::shared_ptr<CaptureFlags> flags, const Sound& sound, std::optional<MonitorOut> monitor,
    AudioClock clock) {
  // `flags` is copied here, not moved, because the error callback below still needs it.
  std::shared_ptr<CaptureContext> context =
      new_capture_context(sound, std::move(target), flags, config.channels, config.rate,
                          std::move(monitor), std::move(clock));
  StreamData data;
  switch (config.format) {
    case SampleFormat::f32:
      data = capture_data<float>(context);
      break;
    case SampleFormat::i32:
      data = capture_data<std::int32_t>(context);
      break;
    case SampleFormat::i16:
      data = capture_data<std::int16_t>(context);
      break;
    case SampleFormat::u16:
      data = capture_data<std::uint16_t>(context);
      break;
    // A format without a converter ends here, before the device is asked for a stream, and `data`
    // is never left empty on the way to build_stream.
    case SampleFormat::other:
      return Result<std::unique_ptr<AudioStream>>::failure(std::string(microphone_format_text));
  }
  // This runs on the device's thread, so it just raises a flag;
  // DeviceEngine::recover_audio_devices picks it up later and does the teardown. Relaxed order is
  // enough because no other data is handed over with the flag.
  return device.build_stream(config, std::move(data), [flags = std::move(flags)] {
    flags->fault.store(true, std::memory_order_relaxed);
  });
}

Result<std::unique_ptr<AudioStream>> build_playback_stream(
    AudioDevice& device, const StreamConfig& config, std::shared_ptr<Mixer> mixer,
    std::shared_ptr<std::atomic<bool>> output_fault, float voice_gain) {
  // A channel count of 0 is raised to 1, since the playback callback divides the buffer length by
  // it. The gain is fixed here for the life of the stream, so a new voice level needs a new
  // stream.
  auto context = std::make_shared<PlaybackContext>(
      PlaybackContext{std::move(mixer), std::max<std::size_t>(config.channels, 1), voice_gain});
  StreamData data;
  switch (config.format) {
    case SampleFormat::f32:
      data = playback_data<float>(context);
      break;
    case SampleFormat::i32:
      data = playback_data<std::int32_t>(context);
      break;
    case SampleFormat::i16:
      data = playback_data<std::int16_t>(context);
      break;
    case SampleFormat::u16:
      data = playback_data<std::uint16_t>(context);
      break;
    case SampleFormat::other:
      return Result<std::unique_ptr<AudioStream>>::failure(std::string(output_format_text));
  }
  return device.build_stream(config, std::move(data), [fault = std::move(output_fault)] {
    fault->store(true, std::memory_order_relaxed);
  });
}

}  // namespace lumeko::audio
