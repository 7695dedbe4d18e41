// Frame CPU time of a page of 2,000 text rows (layout, painting into the draw
// lists, the toolkit's frame end), painting every row or only the rows inside
// the visible clip rectangle.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "gui/texture.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

constexpr int kRows = 2000;
constexpr float kRowHeight = 24;

std::vector<std::string> row_texts() {
  std::vector<std::string> t;
  for (int i = 0; i < kRows; ++i)
    t.push_back("Строка " + std::to_string(i) + " — сообщение с текстом… → 😀");
  return t;
}

void run_page(benchmark::State& state, bool clip) {
  GuiContext ctx;
  install_fonts(ctx);
  const auto texts = row_texts();
  double t = 1;
  auto frame = [&] {
    begin_frame(ctx, {t += 1.0 / 60, {900, 600}, 1, {}});
    Painter p = background_painter(ctx);
    if (!clip) p.clip = {0, 0, 900, kRows * kRowHeight};  // nothing is left out
    const Color text = text_color();
    for (int i = 0; i < kRows; ++i) {
      const Rect r{10, i * kRowHeight, 890, (i + 1) * kRowHeight};
      if (clip && !is_visible(p, r)) continue;
      LayoutJob job;
      job.append(texts[std::size_t(i)], {text_font(14, i % 3 == 0), std::nullopt});
      job.wrap = {r.width(), 1, true, "…"};
      const Galley g = layout_text(ctx, job);
      paint_galley(with_clip(p, r), {r.left, r.center().y - g.size.y / 2}, g, text);
    }
    end_frame(ctx);
  };
  for (int i = 0; i < 3; ++i)
    frame();  // fonts baked
  for (auto _ : state)
    frame();
  state.counters["rows"] = kRows;
}

void BM_TextPage_AllRows(benchmark::State& s) {
  run_page(s, false);
}
void BM_TextPage_ClippedRows(benchmark::State& s) {
  run_page(s, true);
}
// Baking the font atlas for the sizes the interface uses, both families, with
// a few emoji: the cost of the first frame and of a frame meeting a new size.
void BM_FontBake(benchmark::State& state) {
  GuiContext ctx;
  install_fonts(ctx);
  const float sizes[] = {11, 11.5f, 12, 13, 14, 15, 16, 18, 19, 22};
  double t = 1;
  for (auto _ : state) {
    begin_frame(ctx, {t += 1, {400, 300}, 1, {}});
    for (float s : sizes)
      for (bool bold : {false, true})
        want_glyphs(ctx, resolve_font(ctx, text_font(s, bold)),
                    std::string_view("😀🎉🦊👍"));
    end_frame(ctx);
    set_fonts(ctx, FontDefinitions(font_definitions(ctx)));  // forces the next bake
  }
}
BENCHMARK(BM_FontBake)->Unit(benchmark::kMillisecond);

// A frame meeting one emoji not seen before, with the common sizes baked: the
// character is added in place to every baked font.
void BM_NewEmoji(benchmark::State& state) {
  GuiContext ctx;
  install_fonts(ctx);
  double t = 1;
  char32_t next = 0x1F600;
  auto frame = [&](char32_t c) {
    std::string text;
    append_utf8(text, c);
    begin_frame(ctx, {t += 1, {400, 300}, 1, {}});
    want_glyphs(ctx, resolve_font(ctx, text_font(14, false)), std::string_view(text));
    end_frame(ctx);
  };
  frame(next++);
  frame(next++);
  const auto bakes = font_bake_count(ctx);
  for (auto _ : state) {
    frame(next++);    // notes the character
    frame(next - 1);  // bakes it
  }
  state.counters["full_bakes"] = double(font_bake_count(ctx) - bakes);
  const Image atlas = font_atlas_image(ctx);
  state.counters["atlas_w"] = atlas.width;
  state.counters["atlas_h"] = atlas.height;
}
BENCHMARK(BM_NewEmoji)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK(BM_TextPage_AllRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPage_ClippedRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
