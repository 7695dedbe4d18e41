#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "overlay/preview_raster.h"

namespace lumeko {
namespace {

using Px = std::array<std::uint8_t, 4>;  // B, G, R, A

constexpr RasterTextureKey kWhite = 1;
constexpr RasterTextureKey kPicture = 7;

struct Colour {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

RasterVertex vert(float x, float y, Colour c = {}, float u = 0.5f, float v = 0.5f) {
  return {x, y, u, v, c.r, c.g, c.b, c.a};
}

// A frame made of meshes whose vertex and index storage lives in the fixture.
class Frame {
 public:
  Frame(float w, float h, float ppp = 1.0f) : w_(w), h_(h), ppp_(ppp) {
    EXPECT_EQ(
        set_texture(
            cache, {kWhite, {TextureImage::Format::color, 1, 1, {255, 255, 255, 255}, {}}, {}, {}}),
        TextureSetResult::ok);
  }

  // Adds a mesh of triangles given as corner triples.
  void add(std::vector<RasterVertex> vs, std::vector<std::uint32_t> is,
           ClipRect clip = {0, 0, 1e6f, 1e6f}, RasterTextureKey tex = kWhite) {
    verts_.push_back(std::move(vs));
    idx_.push_back(std::move(is));
    clips_.push_back({clip, tex});
  }
  void add_tri(RasterVertex a, RasterVertex b, RasterVertex c, ClipRect clip = {0, 0, 1e6f, 1e6f}) {
    add({a, b, c}, {0, 1, 2}, clip);
  }
  void add_rect(float x0, float y0, float x1, float y1, Colour c,
                ClipRect clip = {0, 0, 1e6f, 1e6f}, RasterTextureKey tex = kWhite, float u = 0.5f,
                float v = 0.5f) {
    add({vert(x0, y0, c, u, v), vert(x1, y0, c, u, v), vert(x1, y1, c, u, v),
         vert(x0, y1, c, u, v)},
        {0, 1, 2, 0, 2, 3}, clip, tex);
  }

  RasterReport render() {
    std::vector<ClippedMesh> meshes;
    for (std::size_t i = 0; i < verts_.size(); ++i) {
      meshes.push_back({clips_[i].first, clips_[i].second, verts_[i], idx_[i], false});
    }
    report = rasterize_clipped_meshes(meshes, cache, w_, h_, ppp_, pixels);
    width = nearest_pixels(w_ * ppp_);
    return report;
  }
  Px at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t o = (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixels[o], pixels[o + 1], pixels[o + 2], pixels[o + 3]};
  }

  TextureCache cache;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  RasterReport report;

 private:
  float w_, h_, ppp_;
  std::vector<std::vector<RasterVertex>> verts_;
  std::vector<std::vector<std::uint32_t>> idx_;
  std::vector<std::pair<ClipRect, RasterTextureKey>> clips_;
};

TEST(RasterBuffer, SizeIsNearestPixelCount) {
  struct Case {
    float w, h, ppp;
    std::uint32_t W, H;
  } cases[] = {
      {10.4f, 3.0f, 1.0f, 10, 3}, {10.5f, 3.0f, 1.0f, 11, 3}, {5.25f, 2.25f, 2.0f, 11, 5},
      {-3.0f, 2.0f, 1.0f, 0, 2},  {0.0f, 0.0f, 1.0f, 0, 0},   {2.0f, 2.0f, 1.5f, 3, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(7, 1);
    rasterize_clipped_meshes({}, {}, c.w, c.h, c.ppp, pixels);
    EXPECT_EQ(pixels.size(), std::size_t{c.W} * c.H * 4) << c.w << "x" << c.h << "@" << c.ppp;
    for (auto b : pixels)
      ASSERT_EQ(b, 0);
  }
  EXPECT_EQ(nearest_pixels(std::nanf("")), 0u);
}

// A vertex alpha of 128 over white gives alpha 128 once and 192 when filled twice,
// so any pixel covered by two triangles of a shared edge shows.
TEST(RasterEdges, SharedEdgesFillEachPixelCentreOnce) {
  const Colour half{128, 128, 128, 128};
  struct Square {
    float x0, y0, x1, y1;
  };
  // Squares whose corners and diagonal run through pixel centres, and one on pixel edges.
  const Square squares[] = {
      {0.5f, 0.5f, 3.5f, 3.5f}, {0.0f, 0.0f, 4.0f, 4.0f}, {0.5f, 0.0f, 3.5f, 4.0f}};
  for (const Square& q : squares) {
    for (int winding = 0; winding < 4; ++winding) {
      Frame f(5, 5);
      const RasterVertex a = vert(q.x0, q.y0, half), b = vert(q.x1, q.y0, half),
                         c = vert(q.x1, q.y1, half), d = vert(q.x0, q.y1, half);
      // Both halves across the a-c diagonal, each clockwise or anticlockwise.
      if (winding & 1)
        f.add_tri(a, b, c);
      else
        f.add_tri(a, c, b);
      if (winding & 2)
        f.add_tri(a, c, d);
      else
        f.add_tri(a, d, c);
      f.render();
      for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
          const Px p = f.at(x, y);
          const float cx = x + 0.5f, cy = y + 0.5f;
          const bool inside = cx > q.x0 && cx < q.x1 && cy > q.y0 && cy < q.y1;
          if (inside) {
            EXPECT_EQ(p[3], 128) << "square " << q.x0 << " winding " << winding << " at " << x
                                 << "," << y;
          } else {
            EXPECT_TRUE(p[3] == 0 || p[3] == 128) << "double fill at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(RasterEdges, FanAroundAPixelCentreFillsItOnce) {
  const Colour half{128, 128, 128, 128};
  const float c = 2.5f;  // the centre vertex sits on the centre of pixel (2, 2)
  const RasterVertex m = vert(c, c, half);
  const RasterVertex ring[] = {vert(0, 0, half), vert(5, 0, half), vert(5, 5, half),
                               vert(0, 5, half)};
  for (bool reversed : {false, true}) {
    Frame f(5, 5);
    for (int i = 0; i < 4; ++i) {
      if (reversed)
        f.add_tri(m, ring[(i + 1) % 4], ring[i]);
      else
        f.add_tri(m, ring[i], ring[(i + 1) % 4]);
    }
    f.render();
    for (std::uint32_t y = 0; y < 5; ++y)
      for (std::uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(f.at(x, y)[3], 128) << x << "," << y;
  }
}

TEST(RasterTriangles, TinyOrFlatTrianglesLeaveTheBufferUnchanged) {
  Frame f(4, 4);
  f.add_rect(0, 0, 4, 4, {10, 20, 30, 255});
  f.add_tri(vert(0, 0), vert(0.001f, 0), vert(0, 0.001f));  // area 1e-6
  f.add_tri(vert(0, 0), vert(2, 2), vert(4, 4));            // collinear
  f.add_tri(vert(0, 0), vert(4, 0), vert(4, 0));            // repeated corner
  f.render();
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(f.at(x, y), (Px{30, 20, 10, 255}));
}

TEST(RasterBlend, PremultipliedSourceOver) {
  struct Case {
    const char* what;
    Colour below, above;
    Px expected;
  } cases[] = {
      {"opaque replaces", {255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}},
      {"zero colour and alpha keeps", {255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}},
      {"half blue over red", {255, 0, 0, 255}, {0, 0, 128, 128}, {128, 0, 127, 255}},
      {"additive glow keeps alpha", {0, 0, 0, 128}, {100, 0, 0, 0}, {0, 0, 100, 128}},
      {"half over half", {128, 0, 0, 128}, {0, 128, 0, 128}, {0, 128, 64, 192}},
  };
  for (const Case& c : cases) {
    Frame f(2, 2);
    f.add_rect(0, 0, 2, 2, c.below);
    f.add_rect(0, 0, 2, 2, c.above);
    f.render();
    EXPECT_EQ(f.at(1, 1), c.expected) << c.what;
  }
}

TEST(RasterBlend, VertexColoursInterpolateBeforeRounding) {
  // Red 0 at the left edge, 255 at the right: pixel centre x = 0.5 of 4 gets 255 * 0.125.
  Frame f(4, 1);
  const Colour l{0, 0, 0, 255}, r{255, 0, 0, 255};
  f.add({vert(0, 0, l), vert(4, 0, r), vert(4, 1, r), vert(0, 1, l)}, {0, 1, 2, 0, 2, 3});
  f.render();
  const std::uint8_t expected[] = {32, 96, 159, 223};  // nearest(31.875), nearest(95.625) ...
  for (std::uint32_t x = 0; x < 4; ++x)
    EXPECT_EQ(f.at(x, 0)[2], expected[x]) << x;
}

TEST(RasterClip, NothingOutsideTheClipOrTheFrame) {
  struct Case {
    float ppp;
    ClipRect clip;
    std::uint32_t x0, y0, x1, y1;  // expected filled pixel box, end excluded
  } cases[] = {
      {1.0f, {2, 2, 5, 6}, 2, 2, 5, 6},
      {1.0f, {-5, -5, 100, 100}, 0, 0, 8, 8},
      {2.0f, {1, 1, 2, 2}, 2, 2, 4, 4},
      {1.0f, {6, 6, 3, 3}, 0, 0, 0, 0},  // inverted clip: nothing
  };
  for (const Case& c : cases) {
    Frame f(8 / c.ppp, 8 / c.ppp, c.ppp);
    // One triangle far larger than the frame.
    f.add_tri(vert(-1000, -1000), vert(3000, -1000), vert(-1000, 3000), c.clip);
    f.render();
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        EXPECT_EQ(f.at(x, y)[3], in ? 255 : 0)
            << "clip " << c.clip.min_x << " at " << x << "," << y;
      }
    }
  }
}

TEST(RasterClip, HugeOrBrokenCoordinatesStayInTheClipAndEnd) {
  // Corners far past the integer range of a pixel index, infinite or not a
  // number: the triangle draws only inside its clip (or not at all), the call
  // returns at once, and the meshes after it are still drawn.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {1e20f, -1e20f, 1.7e38f, -1.7e38f, inf, -inf, nan};
  const ClipRect clip{2, 2, 6, 6};
  for (const float v : values) {
    for (int corner = 0; corner < 3; ++corner) {
      for (const bool on_x : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << "value " << v << " corner " << corner << (on_x ? " x" : " y"));
        RasterVertex corners[] = {vert(0, 0), vert(7, 1), vert(3, 7)};
        (on_x ? corners[corner].x : corners[corner].y) = v;
        Frame f(8, 8);
        f.add_tri(corners[0], corners[1], corners[2], clip);
        f.add_rect(0, 7, 1, 8, {0, 0, 255, 255});  // a later mesh, outside the clip
        f.render();
        for (std::uint32_t y = 0; y < 8; ++y) {
          for (std::uint32_t x = 0; x < 8; ++x) {
            const bool in_clip = x >= 2 && x < 6 && y >= 2 && y < 6;
            const bool later = x == 0 && y == 7;
            if (later) {
              EXPECT_EQ(f.at(x, y), (Px{255, 0, 0, 255}));
            } else if (!in_clip) {
              EXPECT_EQ(f.at(x, y)[3], 0) << "at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(RasterTexture, FontCoverageCurve) {
  struct Case {
    float c;
    std::uint8_t v;
  } cases[] = {{0.0f, 0},  {1.0f, 255}, {0.5f, 174}, {0.25f, 119},
               {0.1f, 72}, {-1.0f, 0},  {2.0f, 255}, {std::nanf(""), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(font_coverage_byte(c.c), c.v) << c.c;

  // Text drawn with a font texture in white keeps the curve as its alpha.
  Frame f(2, 2);
  ASSERT_EQ(
      set_texture(f.cache, {kPicture, {TextureImage::Format::font, 1, 1, {}, {0.5f}}, {}, {}}),
      TextureSetResult::ok);
  f.add_rect(0, 0, 2, 2, {255, 255, 255, 255}, {0, 0, 2, 2}, kPicture);
  f.render();
  EXPECT_EQ(f.at(0, 0), (Px{174, 174, 174, 174}));
}

TEST(RasterTexture, BilinearSampleRoundsAfterEachStep) {
  // 2 x 2 texture, red channel [[0, 255], [255, 255]]; the centre sample mixes all four.
  const std::vector<std::uint8_t> rgba = {0,   0, 0, 255, 255, 0, 0, 255,
                                          255, 0, 0, 255, 255, 0, 0, 255};
  struct Case {
    float u, v;
    std::uint8_t red;
  } cases[] = {
      {0.5f, 0.5f, 192},  // top 128, bottom 255, then 192 (unrounded 191.25)
      {0.0f, 0.0f, 0},    // clamped to the first texel
      {0.25f, 0.25f, 0},  // exactly on the first texel centre
      {1.0f, 0.0f, 255},  // clamped to the last column
      {0.5f, 0.0f, 128},  // between the two top texels
  };
  for (const Case& c : cases) {
    Frame f(1, 1);
    ASSERT_EQ(
        set_texture(f.cache, {kPicture, {TextureImage::Format::color, 2, 2, rgba, {}}, {}, {}}),
        TextureSetResult::ok);
    f.add_rect(0, 0, 1, 1, {255, 255, 255, 255}, {0, 0, 1, 1}, kPicture, c.u, c.v);
    f.render();
    EXPECT_EQ(f.at(0, 0)[2], c.red) << c.u << "," << c.v;
  }
}

TEST(RasterTexture, PatchesAndTheirBounds) {
  TextureCache cache;
  auto colour_image = [](std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    return TextureImage{TextureImage::Format::color,
                        w,
                        h,
                        std::vector<std::uint8_t>(std::size_t{w} * h * 4, value),
                        {}};
  };
  ASSERT_EQ(set_texture(cache, {kPicture, colour_image(4, 4, 0), {}, {}}), TextureSetResult::ok);
  ASSERT_EQ(set_texture(cache, {kPicture, colour_image(2, 2, 9), 1u, 2u}), TextureSetResult::ok);
  const RasterTexture& t = cache.at(kPicture);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const bool patched = x >= 1 && x < 3 && y >= 2;
      EXPECT_EQ(t.texels[(y * 4 + x) * 4], patched ? 9 : 0) << x << "," << y;
    }
  }

  const std::vector<std::uint8_t> before = t.texels;
  struct Bad {
    const char* what;
    TextureChange change;
    TextureSetResult result;
  } bad[] = {
      {"reaches right", {kPicture, colour_image(2, 2, 1), 3u, 0u}, TextureSetResult::patch_outside},
      {"reaches down", {kPicture, colour_image(1, 1, 1), 0u, 4u}, TextureSetResult::patch_outside},
      {"huge offset",
       {kPicture, colour_image(1, 1, 1), 0xFFFFFFFFu, 0u},
       TextureSetResult::patch_outside},
      {"missing texture",
       {kWhite, colour_image(1, 1, 1), 0u, 0u},
       TextureSetResult::missing_texture},
      {"short data",
       {kPicture, {TextureImage::Format::color, 2, 2, {1, 2, 3}, {}}, {}, {}},
       TextureSetResult::bad_image},
      {"empty", {kPicture, colour_image(0, 3, 1), {}, {}}, TextureSetResult::bad_image},
      {"font data short",
       {kPicture, {TextureImage::Format::font, 2, 1, {}, {0.5f}}, {}, {}},
       TextureSetResult::bad_image},
      {"half a position", {kPicture, colour_image(1, 1, 1), 1u, {}}, TextureSetResult::bad_image},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(set_texture(cache, b.change), b.result) << b.what;
    EXPECT_EQ(cache.at(kPicture).texels, before) << b.what;
    EXPECT_FALSE(cache.contains(kWhite)) << b.what;
  }

  // A font patch is converted like a font image.
  ASSERT_EQ(set_texture(cache, {kPicture, {TextureImage::Format::font, 1, 1, {}, {1.0f}}, 0u, 0u}),
            TextureSetResult::ok);
  EXPECT_EQ(cache.at(kPicture).texels[0], 255);
  free_texture(cache, kPicture);
  EXPECT_TRUE(cache.empty());
}

TEST(RasterInput, BrokenMeshesAreSkippedAndTheRestDrawn) {
  Frame f(4, 1);
  const Colour c{255, 255, 255, 255};
  // Mesh on a texture the cache does not hold.
  f.add_rect(0, 0, 1, 1, c, {0, 0, 4, 1}, RasterTextureKey{3});
  // Index past the vertices, then a good triangle pair, then a dangling index pair.
  f.add({vert(1, 0, c), vert(2, 0, c), vert(2, 1, c), vert(1, 1, c)},
        {0, 1, 9, 0, 1, 2, 0, 2, 3, 0, 1});
  f.render();
  EXPECT_EQ(f.report.missing_textures, 1u);
  EXPECT_EQ(f.report.bad_triangles, 1u);
  EXPECT_EQ(f.at(0, 0)[3], 0);
  EXPECT_EQ(f.at(1, 0)[3], 255);
  EXPECT_EQ(f.at(2, 0)[3], 0);

  // A texture put into the cache with texels that do not match its size.
  Frame g(1, 1);
  g.cache[kPicture] = RasterTexture{8, 8, std::vector<std::uint8_t>(4, 255)};
  g.add_rect(0, 0, 1, 1, c, {0, 0, 1, 1}, kPicture);
  g.render();
  EXPECT_EQ(g.report.missing_textures, 1u);
  EXPECT_EQ(g.at(0, 0)[3], 0);

  // Callback primitives are not drawn and not reported.
  std::vector<std::uint8_t> pixels;
  const RasterVertex vs[] = {vert(0, 0, c), vert(1, 0, c), vert(0, 1, c)};
  const std::uint32_t is[] = {0, 1, 2};
  const ClippedMesh callback{{0, 0, 1, 1}, RasterTextureKey{9}, vs, is, true};
  const RasterReport r = rasterize_clipped_meshes({&callback, 1}, {}, 1, 1, 1, pixels);
  EXPECT_EQ(r.missing_textures, 0u);
  EXPECT_EQ(pixels[3], 0);
}

}  // namespace
}  // namespace lumeko
