// The call audio engine's real-time paths: the capture chain per 20 ms frame
// (without Opus), the two candidate noise suppressors (WebRTC's, which the
// chain uses, and speexdsp's) per 10 ms block with the noise each removes, Opus per frame both
// ways, and the playback callback with eight speakers. Run by hand: build/bench/audio_bench
#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <random>

#include "audio/capture.h"
#include "audio/codec.h"
#include "audio/denoise.h"
#include "audio/mixer.h"

namespace lumeko::audio {
namespace {

// Speech-like test input: a 440 Hz tone at 0.2 with white noise at 0.02.
std::vector<float> noisy_tone(std::size_t n, std::size_t channels, std::uint32_t seed = 1) {
  std::minstd_rand random(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> out(n * channels);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t ch = 0; ch < channels; ++ch)
      out[i * channels + ch] =
          0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0)) + noise(random);
  return out;
}

// [SECTION] capture chain

void BM_CaptureChainPerFrame(benchmark::State& state) {
  Sound sound = default_sound();
  sound.denoise = state.range(0) != 0;
  sound.auto_gain = true;
  auto flags = std::make_shared<CaptureFlags>();
  auto mixer = std::make_shared<Mixer>();
  // A microphone test without monitoring: every stage but Opus and the queue.
  auto context = new_capture_context(sound, std::nullopt, flags, 2, 48000, std::nullopt, nullptr);
  const auto input = noisy_tone(960 * 50, 2);
  std::size_t at = 0;
  for (auto _ : state) {
    capture_buffer<float>(*context, std::span<const float>(input.data() + at, 2 * 960));
    at = (at + 2 * 960) % input.size();
  }
  state.SetLabel(sound.denoise ? "stereo 48 kHz, suppressor on" : "stereo 48 kHz, suppressor off");
}
BENCHMARK(BM_CaptureChainPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// [SECTION] suppressors: time per 480-sample block, and the noise left in a
// noise-only signal after 2 s (dB relative to the input)

double noise_left_db(const std::function<void(std::span<float, denoise_block>)>& process) {
  std::minstd_rand random(7);
  std::normal_distribution<float> noise(0.0f, 600.0f);
  double in = 0, out = 0;
  for (std::size_t block = 0; block < 400; ++block) {
    std::array<float, denoise_block> b;
    for (float& s : b)
      s = noise(random);
    for (float s : b)
      if (block >= 200) in += double{s} * s;
    process(b);
    for (float s : b)
      if (block >= 200) out += double{s} * s;
  }
  return 10 * std::log10(out / in);
}

// The other candidate: speexdsp's preprocessor, denoising only.
struct SpeexSuppressor {
  SpeexSuppressor() : state(speex_preprocess_state_init(static_cast<int>(denoise_block), 48000)) {
    int on = 1;
    int off = 0;
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexSuppressor() { speex_preprocess_state_destroy(state); }
  void process(std::span<float, denoise_block> b) {
    std::array<spx_int16_t, denoise_block> samples;
    for (std::size_t i = 0; i < denoise_block; ++i)
      samples[i] = static_cast<spx_int16_t>(std::lround(std::clamp(b[i], -32768.0f, 32767.0f)));
    speex_preprocess_run(state, samples.data());
    for (std::size_t i = 0; i < denoise_block; ++i)
      b[i] = samples[i];
  }
  SpeexPreprocessState* state;
};

template <class Suppressor>
void run_suppressor(benchmark::State& state, Suppressor& suppressor, Suppressor& measured) {
  auto block = noisy_tone(denoise_block, 1);
  for (float& s : block)
    s *= 32767;
  for (auto _ : state) {
    std::array<float, denoise_block> b;
    std::copy(block.begin(), block.end(), b.begin());
    suppressor.process(b);
    benchmark::DoNotOptimize(b);
  }
  state.counters["noise_left_dB"] =
      noise_left_db([&](std::span<float, denoise_block> b) { measured.process(b); });
}

void BM_SuppressorSpeexdsp(benchmark::State& state) {
  SpeexSuppressor suppressor;
  SpeexSuppressor measured;
  run_suppressor(state, suppressor, measured);
}
BENCHMARK(BM_SuppressorSpeexdsp)->Unit(benchmark::kMicrosecond);

// The one the capture chain uses.
void BM_SuppressorWebrtc(benchmark::State& state) {
  auto suppressor = new_noise_suppressor();
  auto measured = new_noise_suppressor();
  run_suppressor(state, *suppressor, *measured);
}
BENCHMARK(BM_SuppressorWebrtc)->Unit(benchmark::kMicrosecond);

// [SECTION] Opus

std::vector<std::int16_t> pcm_frame(std::size_t frame) {
  const auto f = noisy_tone(960, 1, static_cast<std::uint32_t>(frame + 1));
  std::vector<std::int16_t> out(960);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(f[i] * 32767);
  return out;
}

void BM_OpusEncodePerFrame(benchmark::State& state) {
  VoiceEncoder encoder = new_voice_encoder(false);
  const auto pcm = pcm_frame(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(encode_voice_frame(encoder, pcm));
}
BENCHMARK(BM_OpusEncodePerFrame)->Unit(benchmark::kMicrosecond);

void BM_OpusDecodePerFrame(benchmark::State& state) {
  VoiceEncoder encoder = new_voice_encoder(false);
  std::vector<VoicePacketBytes> packets;
  for (std::size_t i = 0; i < 50; ++i)
    packets.push_back(*encode_voice_frame(encoder, pcm_frame(i)));
  VoiceDecoder decoder;
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decode_voice_packet(decoder, std::span<const std::uint8_t>(packets[at])));
    at = (at + 1) % packets.size();
  }
}
BENCHMARK(BM_OpusDecodePerFrame)->Unit(benchmark::kMicrosecond);

// [SECTION] playback

// One 10 ms device buffer (480 stereo frames) mixing eight speakers, a loop
// tone and a one-shot sound.
void BM_MixerEightSpeakers(benchmark::State& state) {
  PlaybackContext context{std::make_shared<Mixer>(), 2, 1.0f};
  Mixer& m = *context.mixer;
  m.loop_tone = LoopTone{std::vector<float>(48000, 0.1f), 0};
  std::vector<float> out(2 * 480);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint8_t slot = 1; slot <= 8; ++slot)
      m.peer_buffers[slot].assign(960, 0.05f);
    m.sound_queue = SoundQueue{std::vector<float>(960, 0.05f), 0};
    state.ResumeTiming();
    playback_buffer<float>(context, std::span<float>(out));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixerEightSpeakers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko::audio

BENCHMARK_MAIN();
