// The noise suppressor on WebRTC's audio processing module: its noise
// suppression alone, at the high level, on 10 ms blocks of 48 kHz mono. (The
// suppressor benchmark in bench/ measured it beside speexdsp's: the same time
// a block, about 4 dB more noise removed.)
#include "audio/denoise.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>

namespace lumeko::audio {
namespace {

class WebrtcSuppressor final : public NoiseSuppressor {
 public:
  WebrtcSuppressor() : apm_(webrtc::AudioProcessing::Create()) {
    apm_->high_pass_filter()->Enable(false);
    apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    apm_->noise_suppression()->Enable(true);
    frame_.sample_rate_hz_ = 48000;
    frame_.num_channels_ = 1;
    frame_.samples_per_channel_ = denoise_block;
  }
  ~WebrtcSuppressor() override { delete apm_; }
  WebrtcSuppressor(const WebrtcSuppressor&) = delete;
  WebrtcSuppressor& operator=(const WebrtcSuppressor&) = delete;

  void process(std::span<float, denoise_block> block) override {
    for (std::size_t i = 0; i < denoise_block; ++i)
      frame_.data_[i] =
          static_cast<std::int16_t>(std::lround(std::clamp(block[i], -32768.0f, 32767.0f)));
    if (apm_->ProcessStream(&frame_) != webrtc::AudioProcessing::kNoError) return;
    for (std::size_t i = 0; i < denoise_block; ++i)
      block[i] = frame_.data_[i];
  }

 private:
  webrtc::AudioProcessing* apm_;  // owned; the module's factory hands out a raw pointer
  webrtc::AudioFrame frame_;
};

}  // namespace

std::unique_ptr<NoiseSuppressor> new_noise_suppressor() {
  return std::make_unique<WebrtcSuppressor>();
}

}  // namespace lumeko::audio
