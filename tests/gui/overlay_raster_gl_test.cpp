// The CPU rasteriser against the OpenGL painter of the main window: one page of
// shapes, text and a picture is drawn by both and the pixels compared.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/paint.h"
#include "gui/text_layout.h"
#include "overlay/layered.h"
#include "tests/support/gui_harness.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Draws one page with the OpenGL painter and with the CPU rasteriser, at one and two pixels per
// point, and bounds the difference. The page function takes just a painter, so both run the same
// calls. The OpenGL frame is read back first because its pixel size sets the size of the CPU
// bitmap; compare then walks the two buffers in step, and as_image turns the CPU one into a
// picture for the screenshots.
constexpr WidgetId kPictureSlot = 0x7A1;

// A gradient picture with soft alpha, kept per context.
Texture picture(GuiContext& ctx) {
  // A reference into the context's memory, so the texture loaded below stays there and later
  // frames skip the load.
  Texture& t = ctx.memory().get<Texture>(kPictureSlot);
  if (!t) {
    Image img;
    img.width = 24;
    img.height = 16;
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) {
        // Red ends at 23 * 10 = 230, green goes from 255 down to 255 - 15 * 12 = 75 and alpha ends
        // at 80 + 23 * 7 = 241, so no channel wraps and no pixel is fully opaque.
        img.rgba.insert(img.rgba.end(), {std::uint8_t(x * 10), std::uint8_t(255 - y * 12),
                                         std::uint8_t(120), std::uint8_t(80 + x * 7)});
      }
    }
    t = load_texture(ctx, "gradient", img);
  }
  return t;
}

void page(const Painter& p) {
  GuiContext& ctx = *p.ctx;
  fill_rect(p, {4, 4, 258, 150}, 19, rgb(0x14, 0x1B, 0x2A));
  fill_circle(p, {42, 38}, 22, Color{20, 40, 70, 160});
  fill_rect(p, {207, 16, 243, 38}, 11, rgb(0x2A, 0x40, 0x66));
  line_segment(p, {24, 68}, {238, 68}, {1, rgb(0x30, 0x38, 0x48)});
  stroke_circle(p, {200, 110}, 13.4f, {1.7f, Color{116, 173, 255, 255}});
  paint_image(p, {150, 80, 198, 112}, picture(ctx), {0, 0, 1, 1}, kWhite, 6);
  fill_convex(p, std::vector<Vec2>{{20, 90}, {60, 84}, {44, 130}}, Color{120, 40, 60, 200});
  paint_galley(p, {76, 20}, layout_line(ctx, "Lumeko", text_font(18, true)), text_color());
  paint_galley(p, {76, 42}, layout_line(ctx, "Чаты и звонки", text_font(12, false)),
               muted_text_color());
  paint_galley(p, {70, 120}, layout_line(ctx, "Выйти из Lumeko", text_font(14, true)),
               danger_color());
}

struct Diff {
  int max = 0;
  double mean = 0;
  double share_over_8 = 0;  // share of pixels with a channel off by more than 8
};

// Needs a non-empty gl and a cpu buffer at least as long. The mean runs over colour channels, the
// share over pixels: differences of 0, 9 and 3 add 12 to the sum, 3 to n and one to over. Alpha is
// left out.
Diff compare(const Image& gl, const std::vector<std::uint8_t>& cpu) {
  Diff d;
  std::size_t over = 0, n = 0;
  double sum = 0;
  for (int i = 0; i < gl.width * gl.height; ++i) {
    const std::uint8_t* g = &gl.rgba[std::size_t(i) * 4];
    const std::uint8_t* c = &cpu[std::size_t(i) * 4];
    // Over the black clear colour a premultiplied pixel reads as its own channels.
    const int diffs[3] = {std::abs(g[0] - c[2]), std::abs(g[1] - c[1]), std::abs(g[2] - c[0])};
    int worst = 0;
    for (int v : diffs) {
      worst = std::max(worst, v);
      sum += v;
      ++n;
    }
    d.max = std::max(d.max, worst);
    if (worst > 8) ++over;
  }
  d.mean = sum / double(n);
  d.share_over_8 = double(over) / double(gl.width * gl.height);
  return d;
}

Image as_image(const std::vector<std::uint8_t>& bgra, int w, int h) {
  Image img;
  img.width = w;
  img.height = h;
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    // Swaps BGRA to RGBA and sets alpha to 255, so the premultiplied colours show as they would
    // over black.
    img.rgba.insert(img.rgba.end(), {bgra[i + 2], bgra[i + 1], bgra[i], 255});
  }
  return img;
}

TEST(RasterAgainstGl, AFrameMatchesTheOpenGlPainter) {
  for (float ppp : {1.0f, 2.0f}) {
    test::GuiHarness h({262, 156}, {ppp, rgb(0, 0, 0), false});
    install_fonts(h.ctx());
    set_ui_colors(nullptr);
    auto gl_page = [](GuiContext& ctx) { page(background_painter(ctx)); };
    h.settle(gl_page);
    const Image gl = h.read_pixels();

    LayeredWindow host = new_offscreen_context(h.ctx(), nullptr);
    ASSERT_TRUE(prepare_bitmap(host, std::uint32_t(gl.width), std::uint32_t(gl.height)));
    for (int i = 0; i < 3; ++i)
      run_layered_frame(host, {262, 156}, ppp, 1.0, page);
    // compare indexes both buffers by the OpenGL size, so a shorter CPU buffer has to stop the
    // test here.
    ASSERT_EQ(host.pixels.size(), gl.rgba.size());

    const std::string tag = ppp == 1.0f ? "1x" : "2x";
    h.screenshot("tray_raster_gl_" + tag);
    test::write_png(test::screenshot_dir() / ("tray_raster_cpu_" + tag + ".png"),
                    as_image(host.pixels, gl.width, gl.height));
    const Diff d = compare(gl, host.pixels);
    // Measured here: mean 0.014 (1x) and 0.018 (2x), largest difference 2 and 4.
    EXPECT_LE(d.mean, 0.1) << tag;
    EXPECT_EQ(d.share_over_8, 0.0) << tag;
    EXPECT_LE(d.max, 12) << tag;
  }
}

}  // namespace
}  // namespace lumeko
