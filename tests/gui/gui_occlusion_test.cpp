// Skipping what a later opaque quad paints over: which quads count as opaque
// covers, what is left of a rectangle beside one, and frames drawn that way
// compared pixel for pixel with the same draw data drawn whole.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/occlusion.h"
#include "gui/paint.h"
#include "gui/renderer_gl.h"
#include "gui/texture.h"
#include "tests/support/gui_harness.h"

namespace lumeko {
namespace {

constexpr ImU32 kOpaque = IM_COL32(200, 120, 40, 255);

struct Vertex {
  float x, y;
  ImU32 col = kOpaque;
};

// One draw list of the given vertices and commands (index ranges).
struct ListFixture {
  struct Command {
    std::vector<ImDrawIdx> indices;
    ImVec4 clip{0, 0, 1000, 1000};
    ImTextureID texture = 7;
    ImDrawCallback callback = nullptr;
  };
  ImDrawList list{nullptr};
  ImDrawData data;
  ImDrawList* lists[1] = {&list};

  ListFixture(const std::vector<Vertex>& vertices, const std::vector<Command>& commands) {
    for (const Vertex& v : vertices) {
      ImDrawVert d{};
      d.pos = ImVec2(v.x, v.y);
      d.col = v.col;
      list.VtxBuffer.push_back(d);
    }
    for (const Command& c : commands) {
      ImDrawCmd cmd;
      cmd.ClipRect = c.clip;
      cmd.TextureId = c.texture;
      cmd.IdxOffset = unsigned(list.IdxBuffer.Size);
      cmd.ElemCount = unsigned(c.indices.size());
      cmd.UserCallback = c.callback;
      for (ImDrawIdx i : c.indices)
        list.IdxBuffer.push_back(i);
      list.CmdBuffer.push_back(cmd);
    }
    data.Valid = true;
    data.CmdListsCount = 1;
    data.CmdLists.push_back(&list);
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(1000, 1000);
    data.FramebufferScale = ImVec2(1, 1);
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
  }
};

// The four corners of x0,y0 .. x1,y1 in the toolkit's order: top left, top
// right, bottom right, bottom left.
std::vector<Vertex> corners(float x0, float y0, float x1, float y1, ImU32 col = kOpaque) {
  return {{x0, y0, col}, {x1, y0, col}, {x1, y1, col}, {x0, y1, col}};
}
const std::vector<ImDrawIdx> kQuad = {0, 1, 2, 0, 2, 3};

TEST(GuiOcclusion, OnlyWholeOpaqueAxisAlignedQuadsCover) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Vertex> one_translucent = corners(10, 20, 50, 60);
  one_translucent[2].col = IM_COL32(200, 120, 40, 254);
  std::vector<Vertex> two_quads = corners(10, 20, 50, 60);
  for (const Vertex& v : corners(100, 100, 300, 200))
    two_quads.push_back(v);
  const struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    std::vector<ImDrawIdx> indices;
    bool texture_opaque;
    PixelBox scissor, expected;
  } cases[] = {
      {"whole pixels", corners(10, 20, 50, 60), kQuad, true, {0, 0, 1000, 1000}, {10, 20, 50, 60}},
      {"cut to the scissor",
       corners(10, 20, 50, 60),
       kQuad,
       true,
       {30, 0, 1000, 40},
       {30, 20, 50, 40}},
      // Only pixels whose centres lie inside: 10.5 .. 49.5 covers 11 .. 48.
      {"half pixels",
       corners(10.5f, 20.5f, 49.5f, 59.5f),
       kQuad,
       true,
       {0, 0, 1000, 1000},
       {11, 21, 49, 59}},
      {"other diagonal",
       corners(10, 20, 50, 60),
       {0, 1, 3, 1, 2, 3},
       true,
       {0, 0, 1000, 1000},
       {10, 20, 50, 60}},
      {"texture with see-through texels",
       corners(10, 20, 50, 60),
       kQuad,
       false,
       {0, 0, 1000, 1000},
       {}},
      {"one vertex short of full alpha", one_translucent, kQuad, true, {0, 0, 1000, 1000}, {}},
      // Both triangles leave out neighbouring corners: a notch stays open.
      {"triangles overlapping",
       corners(10, 20, 50, 60),
       {0, 1, 2, 0, 1, 3},
       true,
       {0, 0, 1000, 1000},
       {}},
      {"one triangle twice",
       corners(10, 20, 50, 60),
       {0, 1, 2, 0, 1, 2},
       true,
       {0, 0, 1000, 1000},
       {}},
      {"a single triangle", corners(10, 20, 50, 60), {0, 1, 2}, true, {0, 0, 1000, 1000}, {}},
      {"turned", {{30, 10}, {50, 30}, {30, 50}, {10, 30}}, kQuad, true, {0, 0, 1000, 1000}, {}},
      {"flat", corners(10, 20, 50, 20), kQuad, true, {0, 0, 1000, 1000}, {}},
      {"thinner than a pixel centre",
       corners(10.6f, 20, 11.4f, 60),
       kQuad,
       true,
       {0, 0, 1000, 1000},
       {}},
      {"not a number", corners(10, 20, nan, 60), kQuad, true, {0, 0, 1000, 1000}, {}},
      {"beyond any framebuffer",
       corners(-1e30f, 20, 1e30f, 60),
       kQuad,
       true,
       {0, 0, 1000, 1000},
       {}},
      {"index past the vertices",
       corners(10, 20, 50, 60),
       {0, 1, 2, 0, 2, 9},
       true,
       {0, 0, 1000, 1000},
       {}},
      {"the larger of two quads",
       two_quads,
       {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7},
       true,
       {0, 0, 1000, 1000},
       {100, 100, 300, 200}},
      {"a quad among other triangles",
       two_quads,
       {0, 1, 4, 4, 5, 6, 4, 6, 7, 0, 2, 3},
       true,
       {0, 0, 1000, 1000},
       {100, 100, 300, 200}},
  };
  for (const Case& c : cases) {
    ListFixture f(c.vertices, {{c.indices}});
    const PixelBox got =
        opaque_quad_pixels(f.list, f.list.CmdBuffer[0], 0, 0, 1, 1, c.scissor, c.texture_opaque);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.x0 << "," << got.y0 << " " << got.x1 << ","
                               << got.y1;
  }
  // Points at two pixels each, seen from a display position.
  ListFixture f(corners(15, 20, 35, 40), {{kQuad}});
  EXPECT_EQ(opaque_quad_pixels(f.list, f.list.CmdBuffer[0], 5, 10, 2, 2, {0, 0, 1000, 1000}, true),
            (PixelBox{20, 20, 60, 60}));
}

TEST(GuiOcclusion, WhatIsLeftBesideACover) {
  const PixelBox area{10, 10, 50, 40};
  const struct {
    const char* name;
    PixelBox cover;
    std::vector<PixelBox> expected;
  } cases[] = {
      {"apart", {60, 10, 80, 40}, {area}},
      {"all of it", {0, 0, 100, 100}, {}},
      {"exactly it", area, {}},
      {"the top across", {0, 0, 100, 25}, {{10, 25, 50, 40}}},
      {"the bottom across", {5, 30, 60, 45}, {{10, 10, 50, 30}}},
      {"the left down", {0, 5, 20, 45}, {{20, 10, 50, 40}}},
      {"the right down", {45, 10, 50, 40}, {{10, 10, 45, 40}}},
      {"a corner", {0, 0, 20, 20}, {{10, 20, 50, 40}, {20, 10, 50, 20}}},
      {"a band through the middle", {0, 20, 100, 30}, {{10, 10, 50, 20}, {10, 30, 50, 40}}},
      {"a hole in the middle",
       {20, 20, 30, 30},
       {{10, 10, 50, 20}, {10, 30, 50, 40}, {10, 20, 20, 30}, {30, 20, 50, 30}}},
      {"empty cover", {30, 30, 30, 30}, {area}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uncovered_parts(area, c.cover), c.expected) << c.name;
  EXPECT_TRUE(uncovered_parts({}, {0, 0, 10, 10}).empty());
}

void reset_state(const ImDrawList*, const ImDrawCmd*) {}
void custom_draw(const ImDrawList*, const ImDrawCmd*) {}

TEST(GuiOcclusion, OnlyLaterCoversCountAndCallbacksStopIt) {
  // Command 0: a fill under everything; 1: an opaque cover of its left half;
  // 2: an opaque cover of the top; 3 and 4: translucent quads over it all.
  std::vector<Vertex> v = corners(0, 0, 200, 100);
  for (const Vertex& x : corners(0, 0, 100, 100))
    v.push_back(x);
  for (const Vertex& x : corners(0, 0, 200, 30))
    v.push_back(x);
  for (const Vertex& x : corners(0, 0, 200, 100, IM_COL32(255, 255, 255, 128)))
    v.push_back(x);
  auto quad_at = [](ImDrawIdx first) {
    std::vector<ImDrawIdx> q;
    for (ImDrawIdx i : kQuad)
      q.push_back(static_cast<ImDrawIdx>(first + i));
    return q;
  };
  const std::vector<ListFixture::Command> commands = {
      {kQuad}, {quad_at(4)}, {quad_at(8)}, {quad_at(12)}, {quad_at(12)}};
  const auto all_opaque = [](TextureId) { return true; };
  const PixelBox area{0, 0, 200, 100};
  using Pieces = std::vector<PixelBox>;
  {
    ListFixture f(v, commands);
    FrameOcclusion o;
    o.update(&f.data, 200, 100, all_opaque);
    const struct {
      std::size_t command;
      PixelBox area;
      std::size_t most;
      Pieces expected;
    } cases[] = {
        {0, area, 4, {{100, 30, 200, 100}}},  // left half, then the top
        {0, area, 1, {{100, 30, 200, 100}}},  // each cut leaves one rectangle
        {0, {0, 0, 100, 100}, 1, {}},         // wholly under the left half
        {1, area, 4, {{0, 30, 200, 100}}},    // only the top is later
        {1, {0, 0, 200, 50}, 1, {{0, 30, 200, 50}}},
        {2, area, 4, {area}},            // nothing opaque after it
        {3, area, 4, {area}},            // a translucent quad covers nothing
        {4, area, 4, {area}},            // the last
        {0, {150, 50, 150, 50}, 4, {}},  // an empty area stays empty
        {99, area, 4, {area}},           // past the last command
    };
    for (const auto& c : cases)
      EXPECT_EQ(o.visible_parts(c.command, c.area, c.most), c.expected) << "command " << c.command;
    // Without opaque textures nothing covers.
    o.update(&f.data, 200, 100, [](TextureId) { return false; });
    EXPECT_EQ(o.visible_parts(0, area, 4), Pieces{area});
  }
  {
    // A cover in the middle of the area: four pieces around it, unless
    // fewer are allowed, when the area is drawn whole.
    std::vector<Vertex> holed = corners(0, 0, 200, 100);
    for (const Vertex& x : corners(50, 20, 150, 80))
      holed.push_back(x);
    ListFixture f(holed, {{kQuad}, {{4, 5, 6, 4, 6, 7}}});
    FrameOcclusion o;
    o.update(&f.data, 200, 100, all_opaque);
    const Pieces four = o.visible_parts(0, area, 4);
    EXPECT_EQ(four,
              (Pieces{{0, 0, 200, 20}, {0, 80, 200, 100}, {0, 20, 50, 80}, {150, 20, 200, 80}}));
    EXPECT_EQ(o.visible_parts(0, area, 3), Pieces{area});
    EXPECT_EQ(o.visible_parts(0, {0, 0, 100, 100}, 3),
              (Pieces{{0, 0, 100, 20}, {0, 80, 100, 100}, {0, 20, 50, 80}}));
  }
  {
    // A state reset changes nothing; any other callback may draw anything.
    std::vector<ListFixture::Command> with_reset = commands;
    with_reset.insert(with_reset.begin() + 1, {{}, {0, 0, 1000, 1000}, 7, &reset_state});
    std::vector<ListFixture::Command> with_custom = commands;
    with_custom.push_back({{}, {0, 0, 1000, 1000}, 7, &custom_draw});
    ListFixture reset(v, with_reset);
    // The reset is not numbered: the commands keep their numbers.
    reset.list.CmdBuffer[1].UserCallback = ImDrawCallback_ResetRenderState;
    FrameOcclusion o;
    o.update(&reset.data, 200, 100, all_opaque);
    EXPECT_EQ(o.visible_parts(0, area, 4), (Pieces{{100, 30, 200, 100}}));
    ListFixture custom(v, with_custom);
    o.update(&custom.data, 200, 100, all_opaque);
    EXPECT_EQ(o.visible_parts(0, area, 4), Pieces{area});
  }
  {
    // A cover clipped away draws nothing and covers nothing.
    std::vector<ListFixture::Command> clipped = commands;
    clipped[1].clip = ImVec4(0, 0, 0, 0);
    ListFixture f(v, clipped);
    FrameOcclusion o;
    o.update(&f.data, 200, 100, all_opaque);
    EXPECT_EQ(o.visible_parts(0, area, 4), (Pieces{{0, 30, 200, 100}}));
  }
}

TEST(GuiOcclusion, BigCommandsAreSentOnlyTheTrianglesOfEachPiece) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Triangle 0 at the left, 1 in the middle, 2 at the right, 3 with a vertex
  // that is not a number, 4 reading past the vertices.
  const std::vector<Vertex> v = {{0, 0},    {20, 0},  {0, 20},  {100, 40}, {120, 40},
                                 {100, 60}, {300, 0}, {320, 0}, {320, 20}, {nan, 5}};
  ListFixture f(v, {{{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 1, 0, 1, 42}}});
  const ImDrawCmd& cmd = f.list.CmdBuffer[0];
  std::vector<PixelBox> bounds;
  triangle_bounds(f.list, cmd, 0, 0, 1, 1, 400, 300, bounds);
  ASSERT_EQ(bounds.size(), 5u);
  EXPECT_EQ(bounds[0], (PixelBox{-1, -1, 21, 21})) << "a pixel wider all round";
  EXPECT_EQ(bounds[3], (PixelBox{0, 0, 400, 300})) << "not a number: everywhere";
  EXPECT_EQ(bounds[4], (PixelBox{0, 0, 400, 300})) << "past the vertices: everywhere";
  const struct {
    const char* name;
    PixelBox piece;
    std::vector<unsigned> expected;
  } cases[] = {
      {"the left", {0, 0, 50, 50}, {0, 1, 2, 0, 9, 1, 0, 1, 42}},
      {"the middle", {90, 30, 130, 70}, {3, 4, 5, 0, 9, 1, 0, 1, 42}},
      {"at the corner of the middle one", {120, 60, 200, 200}, {3, 4, 5, 0, 9, 1, 0, 1, 42}},
      {"clear of the middle one", {121, 61, 200, 200}, {0, 9, 1, 0, 1, 42}},
      {"all", {0, 0, 400, 300}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 1, 0, 1, 42}},
  };
  std::vector<unsigned> got;
  for (const auto& c : cases) {
    triangles_meeting(f.list, cmd, bounds, c.piece, got);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // Indices past the buffer: nothing is picked (the command is drawn whole).
  ListFixture broken(v, {{{0, 1, 2}}});
  broken.list.CmdBuffer[0].ElemCount = 6;
  triangle_bounds(broken.list, broken.list.CmdBuffer[0], 0, 0, 1, 1, 400, 300, bounds);
  EXPECT_EQ(bounds, std::vector<PixelBox>(2, PixelBox{0, 0, 400, 300}));
  triangles_meeting(broken.list, broken.list.CmdBuffer[0], bounds, {0, 0, 50, 50}, got);
  EXPECT_TRUE(got.empty());
}

Image solid(Color c, int w = 8, int h = 8) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), false};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = c.r, img.rgba[i + 1] = c.g, img.rgba[i + 2] = c.b, img.rgba[i + 3] = c.a;
  }
  return img;
}

// Layers under and over pictures that may or may not cover them: the frames
// drawn with damage tracking and occlusion against the same draw data drawn
// whole, while the pictures move, change and turn see-through.
TEST(GuiOcclusion, FramesDrawnOverCoversMatchTheWholeDrawing) {
  test::GuiHarness h({320, 200});
  Texture opaque = load_texture(h.ctx(), "opaque", solid(rgb(20, 200, 90)));
  Image holed = solid(rgb(200, 60, 20));
  holed.rgba[3] = 0;  // one see-through texel
  Texture see_through = load_texture(h.ctx(), "holed", holed);
  // One texel each: white (drawn as the vertex colours alone) and grey.
  Texture white = load_texture(h.ctx(), "white", solid(kWhite, 1, 1));
  Texture grey = load_texture(h.ctx(), "grey", solid(rgb(128, 128, 128), 1, 1));
  // A strip of many small translucent triangles across the bottom: big enough
  // to be sent per piece.
  Mesh strip;
  for (int i = 0; i < 160; ++i) {
    const float x = float(i) * 2;
    const std::uint32_t col = 0x80000000u | std::uint32_t(i * 37 % 255) << 8 | 0x40u;
    const std::uint32_t first = std::uint32_t(strip.vertices.size());
    strip.vertices.push_back({x, 170, 0, 0, col});
    strip.vertices.push_back({x + 7, 176, 0, 0, col});
    strip.vertices.push_back({x + 1, 190, 0, 0, col});
    strip.indices.insert(strip.indices.end(), {first, first + 1, first + 2});
  }
  struct Scene {
    float picture_x = 40, dot_x = 60, strip_dot_x = 280;
    Color tint = kWhite;
    bool holed = false;
    CornerRadii radii{};
  } scene;
  const test::Page page = [&](GuiContext& ctx) {
    Painter p = window_painter(ctx);
    fill_rect(p, {0, 0, 320, 200}, 0, rgb(200, 30, 30));           // under everything
    fill_rect(p, {30, 30, 150, 150}, 8, Color{30, 30, 220, 200});  // translucent, rounded
    paint_image(p, {scene.picture_x, 40, scene.picture_x + 120, 160},
                scene.holed ? see_through : opaque, Rect{0, 0, 1, 1}, scene.tint, scene.radii);
    fill_rect(p, {scene.dot_x, 90, scene.dot_x + 20, 110}, 0, Color{250, 250, 250, 120});
    append_mesh(p, strip, white.id());
    paint_image(p, {230, 150, 300, 168}, grey, Rect{0, 0, 1, 1}, Color{255, 255, 255, 200});
    fill_rect(p, {scene.strip_dot_x, 165, scene.strip_dot_x + 12, 195}, 0, Color{20, 20, 20, 160});
  };
  const auto check = [&](const std::string& step) {
    const Image tracked = h.read_pixels();
    EXPECT_EQ(test::differing_pixels(tracked, h.read_whole_redraw()), 0) << step;
  };
  h.frame(page);
  check("first");
  // Under the opaque picture neither the red fill nor the blue square shows;
  // the translucent dot over it does.
  EXPECT_EQ(h.pixel(70, 60), rgb(20, 200, 90));
  EXPECT_NE(h.pixel(70, 100), rgb(20, 200, 90));
  const struct {
    const char* name;
    std::function<void()> change;
    int x, y;  // a pixel to look at after the change
    Color expected;
  } steps[] = {
      {"dot moved over the picture", [&] { scene.dot_x = 100; }, 70, 100, rgb(20, 200, 90)},
      // Two rectangles apart, one over a part of the strip.
      {"dots at both ends", [&] { scene.dot_x = 60, scene.strip_dot_x = 250; }, 100, 60,
       rgb(20, 200, 90)},
      {"picture moved off the square", [&] { scene.picture_x = 180; }, 35, 80, Color{0, 0, 0, 0}},
      {"picture back", [&] { scene.picture_x = 40; }, 100, 60, rgb(20, 200, 90)},
      {"translucent tint",
       [&] {
         scene.tint = Color{255, 255, 255, 200};
       },
       100, 60, Color{0, 0, 0, 0}},
      {"opaque again", [&] { scene.tint = kWhite; }, 100, 60, rgb(20, 200, 90)},
      {"see-through texel", [&] { scene.holed = true; }, 0, 0, Color{0, 0, 0, 0}},
      {"rounded corners", [&] { scene.holed = false, scene.radii = CornerRadii{12}; }, 0, 0,
       Color{0, 0, 0, 0}},
      {"new pixels, now see-through",
       [&] {
         scene.radii = CornerRadii{};
         Image half = solid(rgb(20, 200, 90));
         half.rgba[7] = 100;
         update_texture(h.ctx(), opaque, half);
       },
       0, 0, Color{0, 0, 0, 0}},
  };
  for (const auto& s : steps) {
    s.change();
    h.advance(0.04);
    h.frame(page);
    check(s.name);
    if (s.expected.a != 0) {
      EXPECT_EQ(h.pixel(s.x, s.y), s.expected) << s.name;
    }
  }
  // Where the moved picture left the square, its blue over the red shows.
  h.screenshot("gui_occlusion_layers");
  const Color under = h.pixel(35, 80);
  EXPECT_GT(under.b, under.g) << "the translucent square is missing";
  EXPECT_GT(under.r, 0) << "the red fill under it is missing";
  const int strip_pixels = test::count_pixels(h.read_pixels(), {0, 170, 320, 190},
                                              [](Color c) { return c != rgb(200, 30, 30); });
  EXPECT_GT(strip_pixels, 320 * 20 / 3) << "the strip is missing";
}

}  // namespace
}  // namespace lumeko
