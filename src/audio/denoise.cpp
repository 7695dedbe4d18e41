// The noise suppressor on speexdsp's preprocessor: denoising only (no gain
// control, voice detection or dereverberation, which the capture chain does
// itself or not at all).
#include "audio/denoise.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumeko::audio {
namespace {

class SpeexSuppressor final : public NoiseSuppressor {
 public:
  SpeexSuppressor() : state_(speex_preprocess_state_init(static_cast<int>(denoise_block), 48000)) {
    int on = 1;
    int off = 0;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_VAD, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexSuppressor() override { speex_preprocess_state_destroy(state_); }
  SpeexSuppressor(const SpeexSuppressor&) = delete;
  SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

  void process(std::span<float, denoise_block> block) override {
    std::array<spx_int16_t, denoise_block> samples;
    for (std::size_t i = 0; i < denoise_block; ++i)
      samples[i] = static_cast<spx_int16_t>(std::lround(std::clamp(block[i], -32768.0f, 32767.0f)));
    speex_preprocess_run(state_, samples.data());
    for (std::size_t i = 0; i < denoise_block; ++i)
      block[i] = samples[i];
  }

 private:
  SpeexPreprocessState* state_;
};

}  // namespace

std::unique_ptr<NoiseSuppressor> new_noise_suppressor() {
  return std::make_unique<SpeexSuppressor>();
}

}  // namespace lumeko::audio
