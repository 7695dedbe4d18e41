// Fox mascot costs: one software render of the 464 by 464 picture the home
// page shows (per pose), and the UI thread's CPU time per frame while the
// mascot animates on the home page of the 1136 by 754 window, frames paced at
// the mascot's own 26 a second with the renders running on the blocking pool.
// Run by hand: build/bench/desktop_fox_bench
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "desktop/fox/mascot.h"
#include "desktop/fox/model.h"
#include "gui/context.h"
#include "gui/paint.h"
#include "gui/texture.h"
#include "kit/emoji_paint.h"
#include "kit/widget.h"
#include "net/runtime.h"
#include "session/state.h"
#include "tests/unit/desktop_fox_poses.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

void pose_args(benchmark::internal::Benchmark* b) {
  for (int i : {0, 4, 5, 13})  // rest, asleep, hop, headset
    b->Arg(i);
}

void BM_RenderFoxModel(benchmark::State& state) {
  const auto c = fox_test::pose_table()[std::size_t(state.range(0))];
  for (auto _ : state)
    benchmark::DoNotOptimize(render_fox_model(c.pose, c.accent));
  state.SetLabel(std::string(c.name));
}
BENCHMARK(BM_RenderFoxModel)->Apply(pose_args)->Unit(benchmark::kMillisecond);

// The same render as the mascot runs it: into the memory of the picture
// before, so without fresh pages.
void BM_RenderFoxModelIntoThePictureBefore(benchmark::State& state) {
  const auto c = fox_test::pose_table()[std::size_t(state.range(0))];
  FoxCanvas buffers = reserve_fox_canvas();
  for (auto _ : state) {
    FoxImage picture = render_fox_model(c.pose, c.accent, std::move(buffers));
    benchmark::DoNotOptimize(picture.rgba.data());
    buffers = FoxCanvas{};
    buffers.rgba = std::move(picture.rgba);
    buffers.depth = std::move(picture.depth);
  }
  state.SetLabel(std::string(c.name));
}
BENCHMARK(BM_RenderFoxModelIntoThePictureBefore)->Apply(pose_args)->Unit(benchmark::kMillisecond);

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One GUI frame of the home page with the mascot, without the OpenGL drawing
// (the renderer's upload of a new picture is not counted). The pointer circles
// over the fox so it strokes, looks around and renders a new picture every
// frame it can.
void BM_MascotFrameUiThread(benchmark::State& state) {
  const Vec2 window{1136, 754};
  const Rect area{300, 36, 1136, 754};
  GuiContext ctx;
  install_fonts(ctx);
  Runtime runtime(1, 1);
  SessionState session;
  FoxState fox;
  std::atomic<int> pictures{0};
  const FoxJobs jobs{&runtime, [&] { pictures.fetch_add(1); }};
  set_ui_colors(session.settings.theme);
  const Vec2 home = fox_home(area, 100);
  double t = 100;
  int frame = 0;
  double worst = 0, fox_worst = 0, total = 0;
  // Warm-up, not measured: the font glyphs of the tooltip and the emoji
  // catalogue with its atlas behind the bubbles are built on first use, for
  // any painter that needs them (about 4 and 19 ms once).
  for (int i = 0; i < 40 || pending_sprite_decodes(ctx) > 0; ++i) {
    InputEvent move;
    move.pos = home;
    begin_frame(ctx, {t += 0.038, window, 1, {move}});
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({window.x, window.y});
    ImGui::Begin("home", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    kit::tooltip("Погладьте или перетащите лисёнка. Двойной щелчок вернёт его в центр.");
    paint_catalog_item(window_painter(ctx), {0, 0, 22, 22}, "⭐");
    paint_catalog_item(window_painter(ctx), {0, 0, 22, 22}, "❤️");
    ImGui::End();
    end_frame(ctx);
    ctx.textures().take_uploads();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(38);
    std::this_thread::sleep_until(next);
    const float a = float(frame++) * 0.25f;
    FrameInput in{t += 0.038, window, 1, {}};
    InputEvent focus;
    focus.kind = InputEvent::Kind::Focus;
    focus.down = true;
    InputEvent move;
    move.pos = {home.x + 60 * std::cos(a), home.y + 40 * std::sin(a)};
    in.events = {focus, move};
    const double start = thread_cpu_seconds();
    begin_frame(ctx, in);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({window.x, window.y});
    ImGui::Begin("home", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    fill_rect(window_painter(ctx), area, 0, background_color());
    const double fox_start = thread_cpu_seconds();
    fox_mascot(fox, ctx, area, home, session, false, jobs);
    const double fox_cost = thread_cpu_seconds() - fox_start;
    ImGui::End();
    end_frame(ctx);
    const double cost = thread_cpu_seconds() - start;
    ctx.textures().take_uploads();  // what the renderer takes, not counted here
    state.SetIterationTime(cost);
    worst = std::max(worst, cost);
    fox_worst = std::max(fox_worst, fox_cost);
    total += fox_cost;
  }
  state.counters["worst_frame_ms"] = worst * 1e3;
  state.counters["worst_fox_ms"] = fox_worst * 1e3;
  state.counters["mean_fox_ms"] = total / double(state.iterations()) * 1e3;
  state.counters["pictures"] = pictures.load();
}
BENCHMARK(BM_MascotFrameUiThread)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
