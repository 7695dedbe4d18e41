// UI kit costs: recolouring the brand fox (only when the colours change)
// against the cached lookup of every other frame, the character boundaries and
// one keystroke of a full draft, and a whole frame of a 2000-character draft
// field with inline emoji and one frame of the emoji picker's sticker view
// (offscreen GL).
// Run by hand: build/main/bench/kit_bench
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "gui/context.h"
#include "kit/edit.h"
#include "kit/fox.h"
#include "ui/ui.h"
#ifdef LUMEKO_BENCH_GL
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "kit/emoji_paint.h"
#include "kit/emoji_picker.h"
#include "kit/field.h"
#include "tests/support/gui_harness.h"
#endif

namespace lumeko {
namespace {

using bench::process_cpu_seconds;

std::string draft_text(int chars) {
  std::string s;
  const char* pieces[] = {"Привет", " ", "😀", " ", "как", " ", "дела", "?", " ", "👍🏽"};
  for (int n = 0; count_scalars(s) < std::size_t(chars); ++n)
    s += pieces[n % 10];
  while (count_scalars(s) > std::size_t(chars))
    s.erase(prev_char_boundary(s, s.size()));
  return s;
}

void BM_TintBrandFox(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tint_brand_fox(rgb(0x74, 0xAD, 0xFF), rgb(0x11, 0x17, 0x24)));
  }
}
BENCHMARK(BM_TintBrandFox)->Unit(benchmark::kMicrosecond);

void BM_FoxTextureUnchangedColours(benchmark::State& state) {
  GuiContext ctx;
  fox_texture(ctx, "themed-fox", rgb(0x74, 0xAD, 0xFF), rgb(0x11, 0x17, 0x24));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fox_texture(ctx, "themed-fox", rgb(0x74, 0xAD, 0xFF), rgb(0x11, 0x17, 0x24)));
  }
}
BENCHMARK(BM_FoxTextureUnchangedColours)->Unit(benchmark::kNanosecond);

void BM_CharBoundaries(benchmark::State& state) {
  const std::string s = draft_text(int(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(char_boundaries(s));
}
BENCHMARK(BM_CharBoundaries)->Arg(220)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInFullDraft(benchmark::State& state) {
  const std::string start = draft_text(1999);
  const TextEditLimits limits{2000, false, false};
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = start;
    TextEditState st;
    edit_move_to(text, st, text.size() / 2, false);
    state.ResumeTiming();
    edit_insert(text, st, "ж", limits);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_KeystrokeInFullDraft)->Unit(benchmark::kMicrosecond);

#ifdef LUMEKO_BENCH_GL
void BM_DraftFieldFrame(benchmark::State& state) {
  test::GuiHarness h({900, 200});
  install_fonts(h.ctx());
  std::string draft = draft_text(int(state.range(0)));
  auto page = [&](GuiContext& ctx) {
    set_ui_colors(nullptr);
    apply_theme_style(ctx, true);
    text_field(ctx, {20, 60, 880, 110}, "draft", draft, "Сообщение", "", false);
  };
  h.settle(page, 60, 0.05);
  for (auto _ : state)
    h.frame(page);
}
BENCHMARK(BM_DraftFieldFrame)->Arg(0)->Arg(220)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The first emoji typed into the focused draft field of a fresh context with
// the program's fonts (Cyrillic typed before): the frames from the key to a
// settled field, each timed as CPU of the whole process (the GL driver's
// threads too) up to its pixels read back. The iteration time is the slowest
// of them; goal: under 15 ms.
void BM_DraftFirstEmoji(benchmark::State& state) {
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      test::GuiHarness h({900, 200});
      install_fonts(h.ctx());
      std::string draft;
      auto page = [&](GuiContext& ctx) {
        set_ui_colors(nullptr);
        apply_theme_style(ctx, true);
        text_field(ctx, {20, 60, 880, 110}, "draft", draft, "Сообщение", "", false);
      };
      h.settle(page, 60, 0.05);
      h.click({400, 85}, page);
      h.type("Привет ", page);
      h.settle(page, 60, 0.05);
      state.ResumeTiming();
      h.text("😀");
      double slowest = 0;
      for (frames = 0; frames < 30; ++frames) {
        const double start = process_cpu_seconds();
        const FrameOutput out = h.frame(page);
        (void)h.pixel(0, 0);
        slowest = std::max(slowest, process_cpu_seconds() - start);
        h.advance(0.05);
        if (!out.repaint_after || *out.repaint_after > 0) break;
      }
      state.SetIterationTime(slowest);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["frames"] = frames + 1;
}
BENCHMARK(BM_DraftFirstEmoji)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of the picker with the sticker view open, every visible sticker
// decoded (animated, so each frame draws new cells).
void BM_PickerStickerFrame(benchmark::State& state) {
  test::GuiHarness h({420, 560});
  install_fonts(h.ctx());
  PickerState picker;
  picker_switch_view(picker, true);
  auto page = [&](GuiContext& ctx) {
    set_ui_colors(nullptr);
    apply_theme_style(ctx, true);
    emoji_picker_panel(picker, ctx, {10, 10, 410, 550});
  };
  h.frame(page);
  for (int i = 0; i < 4000 && pending_sprite_decodes(h.ctx()) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.frame(page);
  }
  for (auto _ : state) {
    h.advance(1.0 / 60);
    h.frame(page);
  }
}
BENCHMARK(BM_PickerStickerFrame)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
