// The first frames a screen shows, in the headless harness (Mesa's software
// OpenGL, offscreen): a fresh GUI context with the program's fonts paints the
// sign-in screen (or the rules page) frame after frame until it asks for no
// immediate frame. Measured: CPU time of the whole process (the GL driver's
// threads too) from the start of each frame to its pixels read back; the
// iteration time is the slowest of those frames, and the counters give the
// first frame, the start-up font bake before it (installing the program's
// fonts and sizes), the number of frames and the full font bakes they took.
// Goal: every first frame under 30 ms. Run by hand:
//   build/bench/shell_first_frames_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "bench/bench_support.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "shell/login_screen.h"
#include "tests/support/gui_harness.h"
#include "tests/support/updater_fake_services.h"
#include "tests/unit/shell_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using bench::process_cpu_seconds;

void first_frames(benchmark::State& state, std::uint8_t rules_page) {
  const Vec2 size{1136, 754};
  int frames = 0;
  double first = 0, fonts = 0;
  std::uint64_t bakes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      test::GuiHarness h(size);
      bench::SignInScreen screen(rules_page);
      const test::Page page = [&](GuiContext& ctx) { screen.paint(ctx, size); };
      state.ResumeTiming();
      const double before_fonts = process_cpu_seconds();
      install_fonts(h.ctx());
      fonts = process_cpu_seconds() - before_fonts;
      double slowest = 0;
      frames = 0;
      for (; frames < 30; ++frames) {
        const double start = process_cpu_seconds();
        const FrameOutput out = h.frame(page);
        (void)h.pixel(0, 0);  // the frame's pixels are there
        const double spent = process_cpu_seconds() - start;
        if (frames == 0) first = spent;
        slowest = std::max(slowest, spent);
        h.advance(1.0 / 60);
        if (!out.repaint_after || *out.repaint_after > 0) break;
      }
      bakes = font_bake_count(h.ctx());
      state.SetIterationTime(slowest);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["first_ms"] = first * 1e3;
  state.counters["fonts_ms"] = fonts * 1e3;
  state.counters["frames"] = frames + 1;
  state.counters["full_bakes"] = double(bakes);
}

void BM_SignInFirstFrames(benchmark::State& state) {
  first_frames(state, kRulesPageCard);
}
BENCHMARK(BM_SignInFirstFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RulesPageFirstFrames(benchmark::State& state) {
  first_frames(state, kRulesPageRead);
}
BENCHMARK(BM_RulesPageFirstFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
