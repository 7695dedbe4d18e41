// Painters, renderer and harness: pixels of known shapes, premultiplied
// blending, per-corner radii, inside strokes, meshes, textures.
#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "tests/support/gui_harness.h"

namespace lumeko {
namespace {

constexpr Color kBg = rgb(17, 23, 36);

void background(GuiContext& ctx) {
  fill_rect(window_painter(ctx), {0, 0, 4000, 4000}, 0, kBg);
}

TEST(GuiPaint, FilledRectangleCoversExactlyItsPixels) {
  test::GuiHarness h({64, 48});
  auto page = [](GuiContext& ctx) {
    background(ctx);
    fill_rect(window_painter(ctx), {10, 10, 30, 20}, 0, rgb(200, 40, 60));
  };
  h.settle(page);
  EXPECT_EQ(h.pixel(10, 10), rgb(200, 40, 60));
  EXPECT_EQ(h.pixel(29, 19), rgb(200, 40, 60));
  EXPECT_EQ(h.pixel(9, 10), kBg);
  EXPECT_EQ(h.pixel(30, 15), kBg);
  EXPECT_EQ(h.pixel(15, 20), kBg);
}

TEST(GuiPaint, TranslucentPremultipliedColourBlendsOnce) {
  test::GuiHarness h({32, 32});
  // White at half strength, premultiplied: (128, 128, 128, 128).
  auto page = [](GuiContext& ctx) {
    fill_rect(window_painter(ctx), {0, 0, 32, 32}, 0, kBlack);
    fill_rect(window_painter(ctx), {4, 4, 28, 28}, 0, Color{128, 128, 128, 128});
  };
  h.settle(page);
  const Color c = h.pixel(16, 16);
  EXPECT_NEAR(c.r, 128, 1);
  EXPECT_NEAR(c.g, 128, 1);
  EXPECT_EQ(c.a, 255);
}

TEST(GuiPaint, CornerRadiiApplyPerCorner) {
  test::GuiHarness h({80, 80});
  // Only the north-west and south-east corners are rounded.
  auto page = [](GuiContext& ctx) {
    background(ctx);
    fill_rect(window_painter(ctx), {10, 10, 70, 70}, CornerRadii(20, 0, 0, 20), kWhite);
  };
  h.settle(page);
  EXPECT_EQ(h.pixel(11, 11), kBg);     // rounded away
  EXPECT_EQ(h.pixel(68, 68), kBg);     // rounded away
  EXPECT_EQ(h.pixel(68, 11), kWhite);  // square corner
  EXPECT_EQ(h.pixel(11, 68), kWhite);  // square corner
  EXPECT_EQ(h.pixel(40, 40), kWhite);
  h.screenshot("paint_corner_radii");
}

TEST(GuiPaint, InsideStrokeStaysWithinTheRectangle) {
  test::GuiHarness h({60, 60});
  auto page = [](GuiContext& ctx) {
    background(ctx);
    stroke_rect_inside(window_painter(ctx), {10, 10, 50, 50}, 0, {2, rgb(0, 255, 0)});
  };
  h.settle(page);
  EXPECT_EQ(h.pixel(9, 30), kBg);
  EXPECT_EQ(h.pixel(10, 30), rgb(0, 255, 0));
  EXPECT_EQ(h.pixel(11, 30), rgb(0, 255, 0));
  EXPECT_EQ(h.pixel(12, 30), kBg);
  EXPECT_EQ(h.pixel(49, 30), rgb(0, 255, 0));
  EXPECT_EQ(h.pixel(50, 30), kBg);
}

TEST(GuiPaint, ClipRectangleCutsShapes) {
  test::GuiHarness h({60, 60});
  auto page = [](GuiContext& ctx) {
    background(ctx);
    Painter p = with_clip(window_painter(ctx), {0, 0, 30, 60});
    fill_rect(p, {10, 10, 50, 50}, 0, kWhite);
  };
  h.settle(page);
  EXPECT_EQ(h.pixel(29, 20), kWhite);
  EXPECT_EQ(h.pixel(30, 20), kBg);
}

TEST(GuiPaint, MeshesAppendWithPremultipliedColoursAndBrokenMeshesDrawNothing) {
  test::GuiHarness h({40, 40});
  auto page = [](GuiContext& ctx) {
    Painter p = window_painter(ctx);
    background(ctx);
    const Vec2 w = white_uv(p);
    Mesh quad;
    const std::uint32_t c = pack(Color{0, 0, 100, 100});  // translucent blue, premultiplied
    for (Vec2 v : {Vec2{0, 0}, Vec2{20, 0}, Vec2{20, 20}, Vec2{0, 20}})
      quad.vertices.push_back({v.x, v.y, w.x, w.y, c});
    quad.indices = {0, 1, 2, 0, 2, 3};
    append_mesh(p, quad);
    Mesh broken = quad;
    broken.indices = {0, 1, 9};
    for (auto& v : broken.vertices)
      v.x += 20, v.color = pack(kWhite);
    append_mesh(p, broken);
  };
  h.settle(page);
  const Color c = h.pixel(10, 10);
  // 100 of blue over the background scaled by 155/255.
  EXPECT_NEAR(c.b, 100 + 36 * 155 / 255, 1);
  EXPECT_NEAR(c.r, 17 * 155 / 255, 1);
  EXPECT_EQ(h.pixel(30, 10), kBg);
}

TEST(GuiPaint, TexturesUploadDrawAndRelease) {
  test::GuiHarness h({40, 40});
  Image img{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
  Texture t = load_texture(h.ctx(), "pair", img, {TextureFilter::Nearest, TextureFilter::Nearest});
  ASSERT_TRUE(t);
  EXPECT_EQ(texture_count(h.ctx()), 1u);
  auto page = [&](GuiContext& ctx) {
    background(ctx);
    if (t) paint_image(window_painter(ctx), {0, 0, 40, 20}, t);
  };
  h.settle(page);
  EXPECT_EQ(h.pixel(5, 10), rgb(255, 0, 0));
  EXPECT_EQ(h.pixel(35, 10), rgb(0, 0, 255));
  t = Texture();
  EXPECT_EQ(texture_count(h.ctx()), 0u);
  h.settle(page);
  EXPECT_EQ(h.pixel(5, 10), kBg);
  // Images without pixels give no texture.
  EXPECT_FALSE(load_texture(h.ctx(), "empty", Image{0, 0, {}}));
  EXPECT_FALSE(load_texture(h.ctx(), "short", Image{4, 4, std::vector<std::uint8_t>(10)}));
}

TEST(GuiPaint, AnimatedAmountFollowsTheClock) {
  test::GuiHarness h({40, 40});
  float amount = -1;
  bool target = false;
  auto page = [&](GuiContext& ctx) { amount = animate_bool_over(ctx, 7, target, 0.2f); };
  h.frame(page);
  EXPECT_EQ(amount, 0.0f);  // first sight: at the target
  target = true;
  h.advance(0.05);
  auto out = h.frame(page);
  EXPECT_NEAR(amount, 0.25f, 1e-4);
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_EQ(*out.repaint_after, 0.0);
  h.advance(1.0);
  out = h.frame(page);
  EXPECT_EQ(amount, 1.0f);
  EXPECT_FALSE(out.repaint_after.has_value());
}

TEST(GuiPaint, MemoryKeepsValuesByIdAndType) {
  GuiContext ctx;
  ctx.memory().set<int>(5, 42);
  ctx.memory().set<std::string>(5, "x");
  EXPECT_EQ(*ctx.memory().find<int>(5), 42);
  EXPECT_EQ(*ctx.memory().find<std::string>(5), "x");
  EXPECT_EQ(ctx.memory().find<int>(6), nullptr);
  ctx.memory().remove<int>(5);
  EXPECT_EQ(ctx.memory().find<int>(5), nullptr);
  EXPECT_EQ(ctx.memory().get<double>(9, 2.5), 2.5);
}

TEST(GuiPaint, ScriptedClickReachesToolkitWidgets) {
  test::GuiHarness h({200, 100});
  int clicks = 0;
  auto page = [&](GuiContext&) {
    ImGui::SetCursorPos(ImVec2(20, 20));
    if (ImGui::Button("press me", ImVec2(100, 30))) ++clicks;
  };
  h.settle(page);
  h.click({60, 35}, page);
  EXPECT_EQ(clicks, 1);
  h.click({180, 90}, page);
  EXPECT_EQ(clicks, 1);
}

// The window hands over a quick click in one read: move, press and release.
// The toolkit takes the release a frame after the press, and what the click
// asks for (here, as with the title bar's buttons, acted on by the next frame)
// needs one frame more. Run like the event loop: frames only while one is
// asked for at once, with no input after the click.
TEST(GuiPaint, AClickInOneReadIsActedOnBeforeTheLoopWaits) {
  test::GuiHarness h({200, 100});
  bool asked = false, acted = false;
  auto page = [&](GuiContext&) {
    if (asked) acted = true;
    ImGui::SetCursorPos(ImVec2(20, 20));
    if (ImGui::Button("close", ImVec2(100, 30))) asked = true;
  };
  h.settle(page);
  h.move({60, 35});
  h.settle(page);  // hovered, idle
  ASSERT_FALSE(h.last_output().repaint_after && *h.last_output().repaint_after == 0);
  h.press();
  h.release();
  const int frames = h.settle(page);
  EXPECT_TRUE(asked) << "the click did not reach the button";
  EXPECT_TRUE(acted) << "the loop would wait before acting on the click";
  EXPECT_LE(frames, 4) << "frames keep being asked for after the click";
  EXPECT_FALSE(h.last_output().repaint_after && *h.last_output().repaint_after == 0);
}

}  // namespace
}  // namespace lumeko
