// The landscape painters on the real GUI: the eight scenes at three sizes and
// two scene times rendered offscreen and compared with the reference contact
// sheets in data/landscape/; still versus animated pictures, focus, redraw
// requests; the fox emblem over the panel backdrop.
//
// Screenshots: <build>/screenshots/landscape_sheet_t0.png, landscape_sheet_t10.png
// (full size), landscape_panel.png. A missing reference is written beside
// them as landscape_reference_t*.png (to be looked at, then copied into
// data/landscape/).
#include <gtest/gtest.h>
#include <lumeko_source_paths.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "gui/context.h"
#include "gui/paint.h"
#include "landscape/landscape.h"
#include "tests/support/gui_harness.h"

namespace lumeko {
namespace {

// Paints landscapes through an offscreen harness and judges them by the pixels read back and by
// whether the frame asked for another repaint. The fixture's render() paints one frame over a grey
// fill, crop(), shrink() and blit() assemble such frames into contact sheets, and compare()
// reduces two images to two numbers. Scene time comes from the harness clock, so a test moves the
// clock before it renders. The repaint request belongs to the last frame, so it is checked before
// the next render. The emblem test at the end uses a harness of its own.
constexpr Color BASE = rgb(17, 23, 36);
constexpr Color ACCENT = rgb(116, 173, 255);
constexpr Vec2 WINDOW{1136, 754};
constexpr Rect PREVIEW{0, 0, 216, 136};
constexpr Rect TILE{0, 0, 72, 44};

// Built from the source directory, so the references are found whatever directory the test runs
// in.
const std::filesystem::path REFERENCE_DIR =
    std::filesystem::path(LUMEKO_SOURCE_DIR) / "tests/gui/data/landscape";

// Only the scene and the rect vary between tests; colours and strength stay fixed so that pictures
// can be compared with each other and with the stored sheets.
LandscapeParams params(std::uint64_t scene, Rect rect) {
  return LandscapeParams{rect, scene, BASE, ACCENT, 0.8f};
}

// Pixels of a region of the last frame (straight RGBA, opaque here).
Image crop(const Image& src, int x0, int y0, int w, int h) {
  // Nothing is clipped: the region must lie inside the source, or the row pointers below run past
  // its pixels.
  Image out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), false};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &src.rgba[(std::size_t(y0 + y) * src.width + x0) * 4];
    std::copy(row, row + w * 4, &out.rgba[std::size_t(y) * w * 4]);
  }
  return out;
}

// Box filter by an integer factor.
Image shrink(const Image& src, int factor) {
  // Integer division drops the remainder: 1136 x 754 by 8 gives 142 x 94, and the last two source
  // rows are not read. By 2 it divides evenly into 568 x 377.
  int w = src.width / factor, h = src.height / factor;
  Image out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), false};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < factor; ++dy) {
          for (int dx = 0; dx < factor; ++dx) {
            sum += src.rgba[(std::size_t(y * factor + dy) * src.width + x * factor + dx) * 4 + c];
          }
        }
        // Adding half the divisor rounds to nearest. With factor 2 a sum of 10 gives (10 + 2) / 4
        // = 3, and the largest sum, 1020, gives 255, so the byte cannot overflow.
        out.rgba[(std::size_t(y) * w + x) * 4 + c] =
            std::uint8_t((sum + factor * factor / 2) / (factor * factor));
      }
    }
  }
  return out;
}

// Overwrites whole rows, alpha included, without blending or clipping; the caller must place the
// source fully inside the target.
void blit(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.height; ++y) {
    std::copy(&src.rgba[std::size_t(y) * src.width * 4],
              &src.rgba[std::size_t(y + 1) * src.width * 4],
              &dst.rgba[(std::size_t(y0 + y) * dst.width + x0) * 4]);
  }
}

Image blank(int w, int h) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), false};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = 40;
    img.rgba[i + 3] = 255;
  }
  return img;
}

struct Difference {
  double mean = 0;          // mean absolute channel difference
  double off_fraction = 0;  // share of pixels with a channel off by more than 8
};

Difference compare(const Image& a, const Image& b) {
  Difference d;
  // Sizes that differ count as the worst possible result, so every limit used here fails, and the
  // loop below never indexes two buffers of unequal length.
  if (a.width != b.width || a.height != b.height) return {255, 1};
  std::size_t off = 0, pixels = a.rgba.size() / 4;
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) {
      int diff = std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c]));
      // The sum takes in all four channels, while a pixel counts as off once, by its worst
      // channel. A pixel wrong by 9 in red alone adds 9 to the sum and 1 to the count.
      sum += diff;
      worst = std::max(worst, diff);
    }
    if (worst > 8) ++off;
  }
  d.mean = sum / double(a.rgba.size());
  d.off_fraction = double(off) / double(pixels);
  return d;
}

class LandscapeSheet : public ::testing::Test {
 protected:
  test::GuiHarness h{WINDOW};

  // One frame painting the landscapes; returns the rendered pixels.
  Image render(const std::function<void(const Painter&)>& paint) {
    h.frame([&](GuiContext& ctx) {
      Painter p = window_painter(ctx);
      // Painted first, so a pixel that the callback leaves alone is known to be grey 40.
      fill_rect(p, {0, 0, WINDOW.x, WINDOW.y}, 0, rgb(40, 40, 40));
      paint(p);
    });
    return h.read_pixels();
  }

  // Contact sheets: a full-size sheet to look at and the small reference.
  // Rows are scenes; columns the window (shrunk), the preview and the tile.
  void sheet(bool animated, const std::string& name) {
    // A row is 94 + 6 = 100 pixels, enough for the shrunk window, its tallest cell. The width is
    // 142 + 108 + 72 plus four gaps of 4, which makes 338.
    const int row_h = 754 / 8 + 6, ref_w = 142 + 108 + 72 + 4 * 4;
    Image reference = blank(ref_w, 8 * row_h + 4);
    // Two columns of half-size windows with three gaps of 8, and four rows: 1160 x 1548.
    Image look = blank(2 * 568 + 3 * 8, 4 * (377 + 8) + 8);
    for (std::uint64_t scene = 0; scene < 8; ++scene) {
      Image full = render([&](const Painter& p) {
        paint_landscape(p, params(scene, {0, 0, WINDOW.x, WINDOW.y}), animated);
      });
      if (animated) {
        // The assertion leaves the function when there is no request, which guards the dereference
        // on the next line.
        ASSERT_TRUE(h.last_output().repaint_after.has_value());
        EXPECT_NEAR(*h.last_output().repaint_after, 0.04, 1e-6);
      } else {
        EXPECT_FALSE(h.last_output().repaint_after.has_value());
      }
      Image small = render([&](const Painter& p) {
        paint_landscape(p, params(scene, PREVIEW), animated);
        // Shifted to x = 240, clear of the 216 wide preview, so one frame serves both crops.
        paint_landscape(p, params(scene, TILE.translate({240, 0})), animated);
      });
      const int y = int(scene) * row_h + 4;
      blit(reference, shrink(full, 8), 4, y);
      blit(reference, shrink(crop(small, 0, 0, 216, 136), 2), 4 + 142 + 4, y);
      blit(reference, crop(small, 240, 0, 72, 44), 4 + 142 + 4 + 108 + 4, y);
      // Scenes fill the sheet row by row: scene 5 goes to column 1, row 2, at x = 584 and y = 778.
      const int lx = 8 + int(scene % 2) * (568 + 8), ly = 8 + int(scene / 2) * (377 + 8);
      blit(look, shrink(full, 2), lx, ly);
      blit(look, crop(small, 0, 0, 216, 136), lx + 8, ly + 8);
      blit(look, crop(small, 240, 0, 72, 44), lx + 8 + 216 + 8, ly + 8);
    }
    // Written before the comparison, so the full-size sheet is there to look at when the
    // comparison fails.
    test::write_png(test::screenshot_dir() / ("landscape_sheet_" + name + ".png"), look);
    const auto ref_path = REFERENCE_DIR / ("sheet_" + name + ".png");
    std::optional<Image> expected = test::read_png(ref_path);
    // A missing reference fails the test instead of accepting the new picture unseen.
    if (!expected) {
      auto candidate = test::screenshot_dir() / ("landscape_reference_" + name + ".png");
      test::write_png(candidate, reference);
      FAIL() << "no reference " << ref_path << "; candidate written to " << candidate;
    }
    // The grey gaps count as pixels too. Of the 338 x 804 pixels, at most 1358 may be off by more
    // than 8 in a channel.
    Difference d = compare(reference, *expected);
    EXPECT_LT(d.mean, 1.0) << name;
    EXPECT_LT(d.off_fraction, 0.005) << name;
  }
};

TEST_F(LandscapeSheet, StillScenesMatchTheReferenceAtTimeZero) {
  sheet(false, "t0");
}

TEST_F(LandscapeSheet, AnimatedScenesMatchTheReferenceAtTenSeconds) {
  // advance() takes a step, not a time, so the difference is what lands the clock on 10.
  h.advance(10 - h.now());
  sheet(true, "t10");
}

TEST_F(LandscapeSheet, AnimatedPictureAtSceneTimeZeroEqualsTheStillOne) {
  for (std::uint64_t scene : {SCENE_ALPINE, SCENE_TIDE, SCENE_ORBIT}) {
    const LandscapeParams full = params(scene, {0, 0, WINDOW.x, WINDOW.y});
    Image still = render([&](const Painter& p) { paint_landscape(p, full, false); });
    h.advance(86400 - h.now());  // scene time wraps to 0
    Image animated = render([&](const Painter& p) { paint_landscape(p, full, true); });
    Difference d = compare(still, animated);
    // A mean of exactly 0 means that every channel of every pixel is equal; no tolerance applies
    // here.
    EXPECT_EQ(d.mean, 0) << LANDSCAPE_SCENES[scene].id;
  }
}

TEST_F(LandscapeSheet, FocusLossShowsTheStillPictureWithoutRedraws) {
  const LandscapeParams full = params(SCENE_SNOW, {0, 0, WINDOW.x, WINDOW.y});
  Image still = render([&](const Painter& p) { paint_landscape(p, full, false); });
  // Moves the scene away from time zero, so the unfocused frame has to return to the still picture
  // rather than merely stop.
  h.advance(5);
  render([&](const Painter& p) { paint_landscape(p, full, true); });
  EXPECT_TRUE(h.last_output().repaint_after.has_value());
  h.focus(false);
  Image unfocused = render([&](const Painter& p) { paint_landscape(p, full, true); });
  EXPECT_FALSE(h.last_output().repaint_after.has_value());
  EXPECT_EQ(compare(still, unfocused).mean, 0);
  // Time passing without focus must not start the requests again.
  h.advance(1);
  render([&](const Painter& p) { paint_landscape(p, full, true); });
  EXPECT_FALSE(h.last_output().repaint_after.has_value());
  h.focus(true);
  render([&](const Painter& p) { paint_landscape(p, full, true); });
  EXPECT_TRUE(h.last_output().repaint_after.has_value());
  // Minimised: the still picture again.
  set_landscape_window_minimized(h.ctx(), true);
  Image minimized = render([&](const Painter& p) { paint_landscape(p, full, true); });
  EXPECT_FALSE(h.last_output().repaint_after.has_value());
  EXPECT_EQ(compare(still, minimized).mean, 0);
}

TEST_F(LandscapeSheet, NothingOutsideTheRectIsTouched) {
  Image img = render([&](const Painter& p) {
    paint_landscape(p, params(SCENE_CITY, {100, 100, 400, 300}), false);
  });
  // The right and bottom edges are exclusive: the rect covers x 100 to 399 and y 100 to 299, so
  // 99, 400 and 300 are the first pixels outside.
  EXPECT_EQ(h.pixel(99, 150), rgb(40, 40, 40));
  EXPECT_EQ(h.pixel(400, 150), rgb(40, 40, 40));
  EXPECT_EQ(h.pixel(250, 99), rgb(40, 40, 40));
  EXPECT_EQ(h.pixel(250, 300), rgb(40, 40, 40));
  EXPECT_NE(h.pixel(101, 101), rgb(40, 40, 40));
  EXPECT_NE(h.pixel(398, 298), rgb(40, 40, 40));
}

// A stand-in fox picture: an orange face with two ears on transparency.
Image fox_picture() {
  const int n = 96;
  Image img{n, n, std::vector<std::uint8_t>(std::size_t(n) * n * 4), true};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Pixel centres are mapped to -0.5 to 0.5 with y pointing down, so the shapes do not depend
      // on the picture's size.
      float fx = (x + 0.5f) / n - 0.5f, fy = (y + 0.5f) / n - 0.5f;
      bool face = fx * fx + (fy - 0.08f) * (fy - 0.08f) < 0.1f;
      // Each ear is a triangle with its tip at fy = -0.48 that widens downwards: at fy = -0.2 its
      // half width is 0.28 * 0.35 = 0.098. The inner abs mirrors it to both sides.
      bool ear = fy < -0.05f && std::abs(std::abs(fx) - 0.28f) < (fy + 0.48f) * 0.35f;
      if (!face && !ear) continue;
      std::uint8_t* px = &img.rgba[(std::size_t(y) * n + x) * 4];
      // The pale muzzle starts 12 rows below the middle, so the colour probe 5 pixels below the
      // emblem's centre still meets orange.
      bool muzzle = fy > 0.12f && std::abs(fx) < 0.16f;
      px[0] = 255, px[1] = muzzle ? 240 : 132, px[2] = muzzle ? 225 : 42, px[3] = 255;
    }
  }
  return img;
}

TEST(LandscapePanel, EmblemOverTheBackdrop) {
  test::GuiHarness h({338, 500});
  Texture fox = load_texture(h.ctx(), "fox", fox_picture());
  const Color accent = rgb(255, 140, 66);
  auto page = [&](GuiContext& ctx) {
    Painter p = window_painter(ctx);
    paint_panel_backdrop(p, {0, 0, 338, 500}, accent, false);
    paint_fox_emblem(p, 169, 170, fox.id(), 96, accent, float(frame_time(ctx)) - 1);
  };
  auto brightness = [&](int x, int y) {
    Color c = h.pixel(x, y);
    return int(c.r) + c.g + c.b;
  };
  // The bare landscape, with the backdrop's own parameters, gives the brightness to compare
  // against. It has to be sampled before the next frame replaces the pixels.
  h.frame([&](GuiContext& ctx) {
    paint_landscape(window_painter(ctx), panel_backdrop_params({0, 0, 338, 500}, accent), false);
  });
  const int bare_top = brightness(10, 2), bare_beside = brightness(169 + 110, 170);
  h.frame(page);
  h.frame(page);
  h.screenshot("landscape_panel");
  // Time 0: the picture is centred; its middle shows the fox.
  EXPECT_EQ(h.pixel(169, 175), rgb(255, 132, 42));
  // The dark halo reaches beyond the rings; the top of the panel is shaded.
  EXPECT_LT(brightness(169 + 110, 170), bare_beside);
  EXPECT_LT(brightness(10, 2), bare_top);
}

}  // namespace
}  // namespace lumeko
