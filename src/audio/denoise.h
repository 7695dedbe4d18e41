// The noise suppressor behind the capture chain: blocks of 480 samples at
// 48 kHz in the 16-bit sample range, 480 out for 480 in. Its insides are
// WebRTC's noise suppression (chosen by the suppressor benchmark in bench/).
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace lumeko::audio {

inline constexpr std::size_t denoise_block = 480;  // samples, 10 ms at 48 kHz

class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;
  // In place; samples in [-32768, 32767].
  virtual void process(std::span<float, denoise_block> block) = 0;
};

std::unique_ptr<NoiseSuppressor> new_noise_suppressor();

}  // namespace lumeko::audio
