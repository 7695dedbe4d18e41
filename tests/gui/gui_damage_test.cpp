// Redrawing only what changed: the tile rectangles a frame is redrawn in, and
// frames drawn with damage tracking compared pixel for pixel with the same
// draw data drawn whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/damage.h"
#include "gui/paint.h"
#include "gui/renderer_gl.h"
#include "gui/texture.h"
#include "tests/support/gui_harness.h"

namespace lumeko {
namespace {

constexpr int kTile = kDamageTilePixels;

struct BoxCase {
  const char* name;
  int columns, rows;
  std::vector<int> marked;         // tile indices, row by row
  int width, height;               // pixels
  std::vector<PixelBox> expected;  // empty: only the general properties are checked
};

// Every marked tile is inside a box, no two boxes overlap, and there are few.
void expect_sound(const BoxCase& c, const std::vector<PixelBox>& boxes) {
  EXPECT_LE(boxes.size(), std::size_t(kMaxDamageBoxes)) << c.name;
  for (int i : c.marked) {
    const PixelBox t = intersect({i % c.columns * kTile, i / c.columns * kTile,
                                  (i % c.columns + 1) * kTile, (i / c.columns + 1) * kTile},
                                 {0, 0, c.width, c.height});
    long long covered = 0;
    for (const PixelBox& b : boxes)
      covered += intersect(b, t).area();
    EXPECT_EQ(covered, t.area()) << c.name << ": tile " << i;
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_FALSE(boxes[i].empty()) << c.name;
    EXPECT_GE(boxes[i].x0, 0) << c.name;
    EXPECT_GE(boxes[i].y0, 0) << c.name;
    EXPECT_LE(boxes[i].x1, c.width) << c.name;
    EXPECT_LE(boxes[i].y1, c.height) << c.name;
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      EXPECT_TRUE(intersect(boxes[i], boxes[j]).empty()) << c.name << ": boxes overlap";
  }
}

TEST(GuiDamage, MarkedTilesGatherIntoFewNonOverlappingBoxes) {
  std::vector<int> checkerboard, ring;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) {
      if ((r + c) % 2 == 0) checkerboard.push_back(r * 20 + c);
      if (r == 0 || r == 19 || c == 0 || c == 19) ring.push_back(r * 20 + c);
    }
  const BoxCase cases[] = {
      {"nothing", 4, 3, {}, 128, 96, {}},
      {"one tile", 4, 3, {5}, 128, 96, {{32, 32, 64, 64}}},
      {"last tile cut to the frame", 4, 3, {11}, 120, 90, {{96, 64, 120, 90}}},
      {"a block", 6, 6, {7, 8, 9, 13, 14, 15, 19, 20, 21}, 192, 192, {{32, 32, 128, 128}}},
      {"two apart", 10, 10, {0, 99}, 320, 320, {{0, 0, 32, 32}, {288, 288, 320, 320}}},
      {"checkerboard", 20, 20, checkerboard, 640, 640, {}},
      {"ring", 20, 20, ring, 640, 640, {}},
  };
  for (const BoxCase& c : cases) {
    std::vector<bool> marked(std::size_t(c.columns) * c.rows);
    for (int i : c.marked)
      marked[std::size_t(i)] = true;
    std::vector<PixelBox> boxes =
        damage_boxes(marked, c.columns, c.rows, kTile, c.width, c.height, kMaxDamageBoxes);
    expect_sound(c, boxes);
    if (c.marked.empty()) {
      EXPECT_TRUE(boxes.empty()) << c.name;
    }
    if (!c.expected.empty()) {
      std::sort(boxes.begin(), boxes.end(), [](const PixelBox& a, const PixelBox& b) {
        return std::tie(a.y0, a.x0) < std::tie(b.y0, b.x0);
      });
      EXPECT_EQ(boxes, c.expected) << c.name;
    }
  }
}

long long damaged_area(const GlRenderer& r) {
  long long a = 0;
  for (const PixelBox& b : r.last_damage())
    a += b.area();
  return a;
}

bool damaged(const GlRenderer& r, int x, int y) {
  for (const PixelBox& b : r.last_damage())
    if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) return true;
  return false;
}

// The tracked frame against the same draw data drawn whole.
void expect_same_as_whole(test::GuiHarness& h, const std::string& step) {
  const Image tracked = h.read_pixels();
  const Image whole = h.read_whole_redraw();
  EXPECT_EQ(test::differing_pixels(tracked, whole), 0) << step;
}

// A scene of plain shapes whose parts a test moves, recolours and reorders.
struct Scene {
  float box_x = 40;
  Color box = rgb(200, 40, 40);
  bool swapped = false;  // draws the two overlapping squares the other way round
  Texture picture;
  void operator()(GuiContext& ctx) const {
    Painter p = window_painter(ctx);
    fill_rect(p, {10, 10, 390, 290}, 6, rgb(30, 34, 48));
    fill_rect(p, {box_x, 200, box_x + 40, 240}, 4, box);
    const Rect a{250, 40, 330, 120}, b{290, 80, 370, 160};
    const Color ca{40, 160, 220, 200}, cb{240, 200, 60, 160};
    if (swapped) {
      fill_rect(p, b, 0, cb);
      fill_rect(p, a, 0, ca);
    } else {
      fill_rect(p, a, 0, ca);
      fill_rect(p, b, 0, cb);
    }
    if (picture) paint_image(p, {40, 40, 104, 104}, picture);
  }
};

Image solid(Color c) {
  Image img{8, 8, std::vector<std::uint8_t>(8 * 8 * 4), false};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = c.r, img.rgba[i + 1] = c.g, img.rgba[i + 2] = c.b, img.rgba[i + 3] = c.a;
  }
  return img;
}

TEST(GuiDamage, OnlyChangedPartsAreRedrawnAndTheFrameStaysTheSame) {
  test::GuiHarness h({400, 300});
  Scene scene;
  scene.picture = load_texture(h.ctx(), "picture", solid(rgb(20, 220, 90)));
  const test::Page page = [&](GuiContext& ctx) { scene(ctx); };
  const GlRenderer& r = h.renderer();
  const long long frame_area = 400 * 300;

  h.frame(page);
  EXPECT_EQ(damaged_area(r), frame_area) << "the first frame is drawn whole";
  expect_same_as_whole(h, "first");
  h.frame(page);
  EXPECT_TRUE(r.last_damage().empty()) << "an unchanged frame draws nothing";
  expect_same_as_whole(h, "unchanged");

  // A moved square: where it was and where it is, nothing far away.
  scene.box_x = 140;
  h.frame(page);
  EXPECT_TRUE(damaged(r, 60, 220)) << "the old place";
  EXPECT_TRUE(damaged(r, 160, 220)) << "the new place";
  EXPECT_FALSE(damaged(r, 360, 20));
  EXPECT_LT(damaged_area(r), frame_area / 4);
  expect_same_as_whole(h, "moved");
  EXPECT_EQ(h.pixel(160, 220), rgb(200, 40, 40));
  EXPECT_EQ(h.pixel(60, 220), rgb(30, 34, 48));

  const struct {
    const char* name;
    std::function<void()> change;
    int x, y;  // a pixel the change must reach
  } changes[] = {
      {"recoloured", [&] { scene.box = rgb(40, 200, 40); }, 160, 220},
      // The same shapes drawn in another order blend differently where they overlap.
      {"reordered", [&] { scene.swapped = true; }, 310, 100},
      // New pixels in a texture under unchanged geometry.
      {"texture contents", [&] { update_texture(h.ctx(), scene.picture, solid(rgb(220, 90, 20))); },
       70, 70},
  };
  for (const auto& c : changes) {
    c.change();
    h.frame(page);
    EXPECT_TRUE(damaged(r, c.x, c.y)) << c.name;
    EXPECT_FALSE(damaged(r, 395, 295)) << c.name;
    expect_same_as_whole(h, c.name);
  }
  EXPECT_EQ(h.pixel(70, 70), rgb(220, 90, 20));

  // A new size draws the whole frame again.
  h.resize({420, 310});
  h.frame(page);
  EXPECT_EQ(damaged_area(r), 420 * 310);
  expect_same_as_whole(h, "resized");
  h.frame(page);
  EXPECT_TRUE(r.last_damage().empty());
}

// Something that changes under a panel: the panel opaque or see-through,
// square or with round corners.
struct Covered {
  float dot_x = 60;
  Color dot = rgb(200, 40, 40);
  Color panel = rgb(24, 28, 40);
  float rounding = 0;
  void operator()(GuiContext& ctx) const {
    Painter p = window_painter(ctx);
    fill_rect(p, {0, 0, 400, 300}, 0, rgb(70, 90, 130));
    fill_rect(p, {dot_x, 100, dot_x + 30, 130}, 0, dot);
    fill_rect(p, {32, 64, 288, 224}, rounding, panel);
    fill_rect(p, {100, 140, 140, 180}, 0, rgb(230, 230, 230));  // on the panel
  }
};

TEST(GuiDamage, ChangesUnderAnOpaquePanelAreNotRedrawn) {
  const struct {
    const char* name;
    Color panel;
    float rounding;
    bool dot_seen;  // the moved square shows through somewhere
  } cases[] = {
      {"opaque square panel", rgb(24, 28, 40), 0, false},
      {"see-through panel", Color{24, 28, 40, 200}, 0, true},
      // Round corners are no plain quad: no tile counts as covered.
      {"opaque round panel", rgb(24, 28, 40), 12, true},
  };
  for (const auto& c : cases) {
    test::GuiHarness h({400, 300});
    Covered scene;
    scene.panel = c.panel;
    scene.rounding = c.rounding;
    const test::Page page = [&](GuiContext& ctx) { scene(ctx); };
    const GlRenderer& r = h.renderer();
    h.frame(page);
    h.frame(page);
    ASSERT_TRUE(r.last_damage().empty()) << c.name;
    const struct {
      const char* name;
      std::function<void()> change;
    } changes[] = {
        {"moved", [&] { scene.dot_x = 180; }},
        {"recoloured", [&] { scene.dot = rgb(40, 200, 40); }},
    };
    for (const auto& change : changes) {
      change.change();
      h.frame(page);
      const std::string step = std::string(c.name) + ", " + change.name;
      EXPECT_EQ(damaged(r, 195, 115), c.dot_seen) << step;
      EXPECT_FALSE(damaged(r, 380, 280)) << step;
      expect_same_as_whole(h, step);
    }
  }

  // A change that reaches past the opaque panel's edge is redrawn there, and
  // the tiles the panel covers only in part with it.
  test::GuiHarness h({400, 300});
  Covered scene;
  const test::Page page = [&](GuiContext& ctx) { scene(ctx); };
  h.frame(page);
  scene.dot_x = 280;  // 280 .. 310 runs out of the panel at 288
  h.frame(page);
  EXPECT_TRUE(damaged(h.renderer(), 300, 115));
  EXPECT_FALSE(damaged(h.renderer(), 75, 115)) << "the panel's inside, where the square was";
  expect_same_as_whole(h, "past the edge");
  EXPECT_EQ(h.pixel(300, 115), rgb(200, 40, 40));
  EXPECT_EQ(h.pixel(70, 115), rgb(24, 28, 40));
}

TEST(GuiDamage, WithoutTrackingEveryFrameIsDrawnWhole) {
  test::GuiHarness h({200, 100});
  h.renderer().set_damage_tracking(false);
  const test::Page page = [](GuiContext& ctx) {
    fill_rect(window_painter(ctx), {20, 20, 60, 60}, 0, rgb(90, 90, 200));
  };
  for (int i = 0; i < 2; ++i) {
    h.frame(page);
    EXPECT_EQ(damaged_area(h.renderer()), 200 * 100);
  }
  EXPECT_EQ(h.pixel(40, 40), rgb(90, 90, 200));
}

}  // namespace
}  // namespace lumeko
