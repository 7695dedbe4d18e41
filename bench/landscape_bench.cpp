// Landscape costs at the main window's 1136 by 754 points: building each
// layer of each scene, a whole GUI frame painting a cached landscape, and a
// frame whose motion layer is rebuilt (the animated case, up to 25 a second).
// Run by hand: build/main/bench/landscape_bench
#include <benchmark/benchmark.h>

#include "gui/context.h"
#include "gui/paint.h"
#include "landscape/landscape.h"
#ifdef LUMEKO_BENCH_GL
#include "tests/support/gui_harness.h"
#endif

namespace lumeko {
namespace {

LandscapeParams window_params(std::int64_t scene) {
  return LandscapeParams{
      {0, 0, 1136, 754}, std::uint64_t(scene), rgb(17, 23, 36), rgb(116, 173, 255), 0.8f};
}

void scene_args(benchmark::internal::Benchmark* b) {
  for (int scene = 0; scene < 8; ++scene)
    b->Arg(scene);
}

void BM_StaticLayer(benchmark::State& state) {
  const LandscapeParams p = window_params(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(landscape_scene_shapes(p));
  state.SetLabel(std::string(LANDSCAPE_SCENES[p.scene].id));
}
BENCHMARK(BM_StaticLayer)->Apply(scene_args)->Unit(benchmark::kMicrosecond);

void BM_MotionLayer(benchmark::State& state) {
  const LandscapeParams p = window_params(state.range(0));
  float t = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(landscape_motion_layer(p, t += 0.04f));
  state.SetLabel(std::string(LANDSCAPE_SCENES[p.scene].id));
}
BENCHMARK(BM_MotionLayer)->Apply(scene_args)->Unit(benchmark::kMicrosecond);

// A whole GUI frame (frame start, painting into the draw list, frame end);
// `step` is how far the clock moves a frame: 0 keeps both layers cached, 0.05 s
// rebuilds the motion layer every frame.
void run_frames(benchmark::State& state, double step) {
  const LandscapeParams p = window_params(state.range(0));
  GuiContext ctx;
  double t = 1;
  auto frame = [&] {
    begin_frame(ctx, {t += step, {1136, 754}, 1, {}});
    paint_landscape(background_painter(ctx), p, true);
    end_frame(ctx);
  };
  frame();
  for (auto _ : state)
    frame();
  state.SetLabel(std::string(LANDSCAPE_SCENES[p.scene].id));
}

void BM_FrameCached(benchmark::State& state) {
  run_frames(state, 0);
}
BENCHMARK(BM_FrameCached)->Apply(scene_args)->Unit(benchmark::kMicrosecond);

void BM_FrameMotionRebuilt(benchmark::State& state) {
  run_frames(state, 0.05);
}
BENCHMARK(BM_FrameMotionRebuilt)->Apply(scene_args)->Unit(benchmark::kMicrosecond);

#ifdef LUMEKO_BENCH_GL
// The same with the frame rendered by Mesa's software rasteriser offscreen (an
// upper bound: a real GPU draws these few thousand triangles far faster).
void BM_FrameRenderedSoftwareGl(benchmark::State& state) {
  const LandscapeParams p = window_params(state.range(0));
  test::GuiHarness h({1136, 754});
  auto page = [&](GuiContext& ctx) { paint_landscape(window_painter(ctx), p, true); };
  h.frame(page);
  for (auto _ : state) {
    h.advance(0.05);
    h.frame(page);
  }
  state.SetLabel(std::string(LANDSCAPE_SCENES[p.scene].id));
}
BENCHMARK(BM_FrameRenderedSoftwareGl)->Apply(scene_args)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
