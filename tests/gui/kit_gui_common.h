// Shared pieces of the kit's GUI tests: themes, a page that sets the colours
// and paints the background, and pixel helpers.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "gui/context.h"
#include "gui/paint.h"
#include "records/theme.h"
#include "tests/support/gui_harness.h"
#include "ui/ui.h"

namespace lumeko::kit_test {

inline Theme dark_theme() {
  return Theme{};
}

inline Theme light_theme() {
  Theme t;
  t.bg = {0xF4, 0xF6, 0xFA};
  t.sidebar = {255, 255, 255};
  t.accent = {0x2F, 0x6F, 0xEB};
  return t;
}

// Runs `body` inside a page with the theme's colours and style applied and
// the background painted.
inline test::Page themed(const Theme& theme, std::function<void(GuiContext&)> body) {
  return [theme, body](GuiContext& ctx) {
    set_ui_colors(theme);
    apply_theme_style(ctx, theme.animation);
    const Vec2 s = screen_size(ctx);
    fill_rect(window_painter(ctx), {0, 0, s.x, s.y}, 0, background_color());
    body(ctx);
  };
}

// Whether any pixel of the rectangle differs from the colour.
inline bool any_pixel_differs(test::GuiHarness& h, Rect r, Color c) {
  const Image img = h.read_pixels();
  for (int y = int(r.top); y < int(r.bottom); ++y) {
    for (int x = int(r.left); x < int(r.right); ++x) {
      if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
      const std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      if (p[0] != c.r || p[1] != c.g || p[2] != c.b) return true;
    }
  }
  return false;
}

// Pixels of the rectangle within `tolerance` of the colour in every channel.
inline int pixels_near(test::GuiHarness& h, Rect r, Color c, int tolerance = 8) {
  return test::count_pixels(h.read_pixels(), r, [&](Color p) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
           std::abs(p.b - c.b) <= tolerance;
  });
}

// Leaves the colours as other tests expect them.
class KitGui : public ::testing::Test {
 protected:
  void TearDown() override { set_ui_colors(nullptr); }
};

}  // namespace lumeko::kit_test
