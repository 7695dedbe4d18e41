// Signals and measurements for audio tests: tones, the Goertzel amplitude of
// one frequency, the first loud sample of a channel.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace lumeko::testing_support {

inline float tone_sample(double frequency, double amplitude, double seconds) {
  return static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * seconds));
}

// `count` samples of a tone at `rate`, starting at phase 0.
inline std::vector<float> tone(double frequency, double amplitude, std::size_t count,
                               double rate = 48000.0) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = tone_sample(frequency, amplitude, static_cast<double>(i) / rate);
  return out;
}

// The amplitude of `frequency` in the samples (every `stride`-th from
// `first`, for one channel of interleaved audio).
inline double goertzel_amplitude(std::span<const float> samples, double frequency, double rate,
                                 std::size_t stride = 1, std::size_t first = 0) {
  const double w = 2.0 * M_PI * frequency / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  std::size_t n = 0;
  for (std::size_t i = first; i < samples.size(); i += stride, ++n) {
    const double s0 = samples[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  if (n == 0) return 0;
  const double real = s1 - s2 * std::cos(w);
  const double imag = s2 * std::sin(w);
  return 2.0 * std::sqrt(real * real + imag * imag) / static_cast<double>(n);
}

// Index of the first sample of the channel whose magnitude exceeds `level`.
inline std::optional<std::size_t> first_loud(std::span<const float> samples, float level,
                                             std::size_t stride = 1, std::size_t first = 0) {
  for (std::size_t i = first; i < samples.size(); i += stride)
    if (std::fabs(samples[i]) > level) return (i - first) / stride;
  return std::nullopt;
}

}  // namespace lumeko::testing_support
