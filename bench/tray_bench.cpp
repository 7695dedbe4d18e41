// Cost of one tray popup frame drawn on the CPU: the offscreen GUI frame with
// its rasterisation, and the rasteriser alone. Run by hand:
//   build/main/bench/tray_bench
#include <benchmark/benchmark.h>

#include "overlay/layered.h"
#include "overlay/overlay.h"
#include "tray/platform/popup.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Holds one popup with fixed content and the bitmap it is drawn into. host is made from main and
// declared after it, so it is destroyed first; keep that order.
struct Popup {
  GuiContext main;
  LayeredWindow host;
  TrayPopup popup;
  explicit Popup(float scale) {
    install_fonts(main);
    host = new_offscreen_context(main, nullptr);
    set_ui_colors(nullptr);
    popup.status = {3, 1, false, false, true};
    popup.rows = popup_rows(popup.status);
    popup.active = true;
    popup.index = 0;
    popup.scale = scale;
    // The bitmap is sized in device pixels, while frame passes the unscaled size and the scale
    // separately. Both must use the same row count.
    prepare_bitmap(host, nearest_pixels(kPopupWidth * scale),
                   nearest_pixels(popup_height(popup.rows.size()) * scale));
  }
  void frame(double t) {
    run_layered_frame(host, {kPopupWidth, popup_height(popup.rows.size())}, popup.scale, t,
                      [&](const Painter& p) { paint_tray_popup(p, popup, 1, 1); });
  }
};

void PopupFrame(benchmark::State& state) {
  Popup p(static_cast<float>(state.range(0)));
  double t = 1;
  // One frame is drawn before the loop, so first-frame work is not timed.
  p.frame(t);
  for (auto _ : state) {
    p.frame(t += 0.016);
    benchmark::DoNotOptimize(p.host.pixels.data());
  }
}
// The argument is the scale; 2 doubles both sides and so gives about four times the pixels.
BENCHMARK(PopupFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void OverlayFrame(benchmark::State& state) {
  GuiContext main;
  install_fonts(main);
  set_ui_colors(nullptr);
  LayeredWindow host = new_offscreen_context(main, nullptr);
  std::vector<OverlayEntry> entries;
  // Eight entries that alternate between two states by parity, with entry 3 alone differing in one
  // more flag.
  for (int i = 0; i < 8; ++i) {
    entries.push_back({"member" + std::to_string(i), "Участник " + std::to_string(i), nullptr, 0, 1,
                       i % 2 ? 1.0f : 0.0f, i == 3, false, i % 2 == 1});
  }
  Options o;
  o.scale = 100;
  const Vec2 size = overlay_size(o, entries.size());
  prepare_bitmap(host, nearest_pixels(size.x), nearest_pixels(size.y));
  double t = 1;
  for (auto _ : state) {
    // The clock moves on 50 ms per iteration, so successive frames do not share a time.
    run_layered_frame(host, size, 1, t += 0.05, [&](const Painter& p) {
      paint_overlay(o, p, {0, 0}, entries, true);
    });
    benchmark::DoNotOptimize(host.pixels.data());
  }
}
BENCHMARK(OverlayFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
