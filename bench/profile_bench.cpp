// Picture import costs: a 12-megapixel and a 64-megapixel JPEG photo picked
// as an avatar (decode, crop, scale, encode ladder), and a 60-frame GIF
// imported as an animated avatar (frames, sheet, encoding).
// Run by hand: build/main/bench/profile_bench
#include <benchmark/benchmark.h>

#include "profile/animated_import.h"
#include "profile/image_import.h"
#include "tests/unit/profile_fixtures.h"

namespace lumeko {
namespace {

using namespace fixtures;

void BM_ImportPhoto(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const Bytes jpeg = *encode_jpeg(noisy(w, h, 40, 3), 90);
  for (auto _ : state) {
    auto value = import_image_bytes(jpeg, "avatar");
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetLabel(std::to_string(jpeg.size() / 1024) + " KiB JPEG");
}
BENCHMARK(BM_ImportPhoto)->Args({4000, 3000})->Args({8000, 8000})->Unit(benchmark::kMillisecond);

void BM_ImportAnimatedGif60(benchmark::State& state) {
  // 60 frames of 100 ms on a 480 x 480 canvas with moving blocks.
  Animation a{480, 480, {}, {}};
  for (int i = 0; i < 60; ++i) {
    RgbaImage f = solid(480, 480, 30, 40, 60);
    for (std::uint32_t y = 100; y < 300; ++y)
      for (std::uint32_t x = 0; x < 120; ++x) {
        std::uint8_t* p = &f.pixels[(std::size_t{y} * 480 + (x + i * 6) % 480) * 4];
        p[0] = static_cast<std::uint8_t>(80 + i * 2);
        p[1] = 200;
        p[2] = 90;
      }
    a.frames.push_back(std::move(f));
    a.delays_ms.push_back(100);
  }
  const Bytes gif = make_gif(a);
  for (auto _ : state) {
    auto value = import_animated_avatar(gif);
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetLabel(std::to_string(gif.size() / 1024) + " KiB GIF");
}
BENCHMARK(BM_ImportAnimatedGif60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
