// The fox model renderer: pictures pinned by hash for the pose table, one
// primitive's projection, lighting and fur worked out by hand, mirrored
// primitives, the picture's edges, and the parts each pose value switches on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "tests/unit/desktop_fox_poses.h"
#include "tests/unit/desktop_fox_reference.h"

namespace lumeko {
namespace {

using fox_test::pose_table;

// Size in bytes of a finished picture: four bytes (red, green, blue, alpha) for each pixel of the
// square, with no padding between rows.
constexpr std::size_t kBytes = std::size_t(kFoxSide) * kFoxSide * 4;

// Row-major lookup with no bounds check, so callers keep col and row within 0..kFoxSide-1. The
// pointer goes into the canvas's own buffer and dies if that buffer is moved or resized.
const std::uint8_t* pixel(const FoxCanvas& c, int col, int row) {
  return &c.rgba[(std::size_t(row) * kFoxSide + std::size_t(col)) * 4];
}
// Alpha alone tells a drawn pixel from an untouched one, since a black pixel may have been drawn
// on purpose.
bool drawn(const FoxCanvas& c, int col, int row) {
  return pixel(c, col, row)[3] != 0;
}
// Steps through the alpha bytes, which sit at offsets 3, 7, 11 and so on, and adds one for each
// that is not zero.
std::size_t drawn_count(const std::vector<std::uint8_t>& rgba) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    n += rgba[i] != 0;
  return n;
}

// Builds the simplest primitive to predict: a negative fur value turns off lighting and hair, so
// its pixels carry the colour exactly as given. With z 10 and rz 1 the depth at the middle is 11.
// Tests that need another finish overwrite fur, colour or z afterwards.
FoxPrimitive flat(float x, float y, float rx, float ry, float angle = 0) {
  FoxPrimitive p;
  p.x = x;
  p.y = y;
  p.z = 10;
  p.rx = rx;
  p.ry = ry;
  p.rz = 1;
  p.angle = angle;
  p.color = {200, 100, 50};
  p.fur = -1;
  return p;
}

// [SECTION] whole pictures

// Pinned from pictures that were looked at on the contact sheet
// (<build>/screenshots/desktop_fox_sheet.png). A change of the renderer or of
// the figure changes these on purpose only.
const std::map<std::string_view, std::uint64_t> kGolden{
    {"rest", 0x0a310e3c104b090dull},
    {"look up left", 0x4a5934e87c13e04aull},
    {"look down right", 0xeb686b649364009bull},
    {"blink", 0xb18c7ea04a072664ull},
    {"asleep", 0xdeb06ac5b3ec6a0bull},
    {"hop", 0x6ebc8c4ab60a7f5aull},
    {"star", 0x8641a7d01d9a51aeull},
    {"wave", 0xc910a9b64a25180full},
    {"paws together", 0x04fc7126a0a1555cull},
    {"yawn", 0x8f9225fe03765413ull},
    {"waking", 0x6b9e789348450610ull},
    {"message", 0x788de6ed51f787f4ull},
    {"call", 0x3ca8090a9879f19aull},
    {"headset", 0x41e6a5a7f7b1fe14ull},
    {"black accent", 0x18aaf0eb3065a3d4ull},
    {"white accent", 0x2d8c087213bb5010ull},
    {"orange accent", 0x786c93ad8982ae40ull},
};

TEST(FoxModel, PoseTablePicturesMatchTheirPinnedHashes) {
  // Collects the hashes so that two poses drawing the same picture fail the test, even if both
  // match their pinned values.
  std::set<std::uint64_t> seen;
  for (const auto& c : pose_table()) {
    const FoxImage img = render_fox_model(c.pose, c.accent);
    ASSERT_EQ(img.width, kFoxSide) << c.name;
    ASSERT_EQ(img.height, kFoxSide) << c.name;
    // The size is asserted before hashing, so a picture of the wrong format is reported as such
    // and not as a changed hash.
    ASSERT_EQ(img.rgba.size(), kBytes) << c.name;
    const std::uint64_t hash = fox_test::picture_hash(img.rgba);
    // Asserted first because map::at throws on an unknown name; a pose added to the table
    // therefore needs a pinned hash here too.
    ASSERT_TRUE(kGolden.contains(c.name)) << c.name;
    // On a mismatch the message prints the new hash in hexadecimal, in the same form as the pinned
    // entries.
    EXPECT_EQ(hash, kGolden.at(c.name)) << c.name << ": 0x" << std::hex << hash;
    EXPECT_TRUE(seen.insert(hash).second) << c.name << " looks like another pose";
  }
}

// Renders a pose on this thread, then on a fresh one, then here again. The last render would
// expose state that an earlier render left behind.
TEST(FoxModel, SamePoseGivesTheSameBytesOnAnyThread) {
  const auto table = pose_table();
  for (const auto& c : {table[1], table[13]}) {
    const FoxImage here = render_fox_model(c.pose, c.accent);
    FoxImage there;
    // The join comes before the comparison, so the write to there has finished when the bytes are
    // read.
    std::thread([&] { there = render_fox_model(c.pose, c.accent); }).join();
    EXPECT_EQ(here.rgba, there.rgba) << c.name;
    EXPECT_EQ(render_fox_model(c.pose, c.accent).rgba, here.rgba) << c.name;
  }
}

TEST(FoxModel, BuffersGivenToTheRenderHoldThePictureWithTheSameBytes) {
  // The mascot reserves the memory on its own thread; the render must draw
  // into it, whatever it held before, and hand it back as the picture.
  const auto table = pose_table();
  FoxCanvas used = reserve_fox_canvas();
  // Fills colour and depth with values that an empty canvas would not have. If the render failed
  // to clear either buffer, the leftover bytes or depths would change the picture.
  used.rgba.assign(std::size_t(kFoxSide) * kFoxSide * 4, 0xAB);  // left from an earlier use
  used.depth.assign(std::size_t(kFoxSide) * kFoxSide, 77.0f);
  struct Case {
    const char* what;
    FoxCanvas buffers;
  };
  // Moving used into the array hands over its buffers, so used itself must not be read after this
  // line.
  Case cases[] = {{"reserved", reserve_fox_canvas()}, {"used before", std::move(used)}};
  for (Case& c : cases) {
    // The address is taken before the canvas is moved away. Moving a vector keeps its storage, so
    // the same address in the result proves that the render neither reallocated nor copied the
    // buffer.
    const std::uint8_t* memory = c.buffers.rgba.data();
    const FoxImage img = render_fox_model(table[5].pose, table[5].accent, std::move(c.buffers));
    EXPECT_EQ(img.rgba.data(), memory) << c.what;
    EXPECT_EQ(img.rgba, render_fox_model(table[5].pose, table[5].accent).rgba) << c.what;
  }
}

TEST(FoxModel, EveryPixelIsUntouchedOrOpaque) {
  const FoxImage img = render_fox_model(fox_test::awake(), fox_test::kDefaultAccent);
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    const std::uint8_t a = img.rgba[i + 3];
    ASSERT_TRUE(a == 0 || a == 255) << "pixel " << i / 4;
    if (a == 0) {
      // The bitwise or is zero only if red, green and blue are all zero, so an untouched pixel
      // must be fully blank and not just transparent.
      ASSERT_EQ(img.rgba[i] | img.rgba[i + 1] | img.rgba[i + 2], 0) << "pixel " << i / 4;
    } else {
      ++opaque;
    }
  }
  // The figure fills a good part of the square and leaves a margin around it.
  EXPECT_GT(opaque, img.rgba.size() / 4 / 5);
  // Pixel (0, i) lies i whole rows into the buffer and pixel (i, 0) lies i pixels in, so one loop
  // walks the left column and the top row.
  for (int i = 0; i < kFoxSide; ++i) {
    EXPECT_EQ(img.rgba[(std::size_t(i) * kFoxSide) * 4 + 3], 0) << "left edge " << i;
    EXPECT_EQ(img.rgba[std::size_t(i) * 4 + 3], 0) << "top edge " << i;
  }
}

// Feeds NaN, both infinities and huge values into one group of pose fields at a time, then checks
// that the picture is well formed, that the parts that should not move are still there, and that
// it matches the reference.
TEST(FoxModel, NonFiniteOrHugePoseValuesStillGiveAWholePicture) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    const char* what;
    FoxPose pose;
  };
  FoxPose base = fox_test::awake();
  std::vector<Case> cases;
  for (float v : {nan, inf, -inf, 1e30f, -1e30f}) {
    FoxPose p = base;
    p.time = v;
    cases.push_back({"time", p});
    // Going back to base before each group keeps a bad value from one case out of the next, so a
    // failure points at the fields named in what.
    p = base;
    p.hop = v;
    cases.push_back({"hop", p});
    p = base;
    p.paw_left = v;
    p.paw_right = v;
    cases.push_back({"paws", p});
    p = base;
    p.tilt = v;
    p.look_x = v;
    cases.push_back({"tilt and look", p});
    p = base;
    p.sleep = v;
    p.eyes_open = v;
    p.mouth = v;
    cases.push_back({"sleep, eyes, mouth", p});
  }
  // The hind legs hang on nothing but the canvas centre, which only the hop
  // moves: pixels near their middles, (+-27, 60) in model units.
  const int thigh_row = 239 + 2 * 60, thigh_cols[] = {219 - 54, 219 + 54};
  for (const Case& c : cases) {
    const FoxImage img = render_fox_model(c.pose, fox_test::kDefaultAccent);
    ASSERT_EQ(img.rgba.size(), kBytes) << c.what;
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
      const std::uint8_t a = img.rgba[i + 3];
      // Partly transparent pixels are rejected, and so are transparent ones with colour left in
      // them: either alpha is 255 or the four bytes are all zero.
      ASSERT_TRUE(a == 255 || (a | img.rgba[i] | img.rgba[i + 1] | img.rgba[i + 2]) == 0)
          << c.what << ", pixel " << i / 4;
      opaque += a == 255;
    }
    // Wrapped in a string_view so that the text is compared; == between two const char pointers
    // would compare addresses.
    const bool moved_away = std::string_view(c.what) == "hop";
    if (moved_away) {
      EXPECT_EQ(opaque, 0u) << c.what << ": the figure left the picture";
    } else {
      // Model units are half-pixels, so the thighs 27 units either side of column 219 and 60 below
      // row 239 are probed at columns 165 and 273 of row 359.
      for (int col : thigh_cols) {
        EXPECT_EQ(img.rgba[(std::size_t(thigh_row) * kFoxSide + col) * 4 + 3], 255)
            << c.what << ": thigh at " << col;
      }
      EXPECT_GT(opaque, 10000u) << c.what;
    }
    // Odd values take the plain per-pixel path, whose bytes must not differ.
    EXPECT_TRUE(img.rgba == fox_test::reference_render(c.pose, fox_test::kDefaultAccent).rgba)
        << c.what;
  }
}

// [SECTION] against the plain reference

// A reproducible stream of pose values: a small linear congruential source,
// so every run checks the same poses.
struct Dice {
  std::uint64_t state;
  float uniform(float lo, float hi) {
    // Unsigned arithmetic wraps modulo 2^64, which is well defined and is the modulus this kind of
    // generator relies on.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the top 24 bits, as many as a float holds exactly, and divides by 2^24 to get a
    // fraction from 0 to just under 1. A fraction of 0.25 between 8 and 12 gives 9.
    return lo + (hi - lo) * float(state >> 40) / float(1 << 24);
  }
  bool coin() { return uniform(0, 1) < 0.5f; }
};

// Returns an empty string for equal buffers, so callers can compare with "" and have the failure
// name the first wrong byte. Byte 5 is reported as pixel 1,0 channel 1, because 5 / 4 = 1 and 5 %
// 4 = 1.
std::string first_difference(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return "pixel " + std::to_string(i / 4 % kFoxSide) + "," + std::to_string(i / 4 / kFoxSide) +
             " channel " + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " +
             std::to_string(b[i]);
    }
  }
  return "";
}

// Runs the named poses and then 48 drawn ones through the fast path and the four-column path, and
// requires both to equal the reference byte for byte.
TEST(FoxModel, PicturesMatchThePlainReferenceOverManyPoses) {
  std::vector<fox_test::PoseCase> poses = pose_table();
  Dice dice{46};
  for (int n = 0; n < 48; ++n) {
    FoxPose p;
    p.time = dice.uniform(0, 400);
    p.look_x = dice.uniform(-1.2f, 1.2f);
    p.look_y = dice.uniform(-1.2f, 1.2f);
    p.head_dy = dice.uniform(-9, 6);
    p.tilt = dice.uniform(-0.6f, 0.6f);
    p.eyes_open = dice.uniform(0, 1);
    p.mouth = dice.uniform(0, 1);
    p.paw_left = dice.uniform(0, 1.6f);
    p.paw_right = dice.uniform(0, 1.6f);
    p.paws_in = dice.uniform(0, 1);
    p.hop = dice.uniform(0, 14);
    // The second draw happens only if the coin lands true, so about half of the poses are fully
    // awake. The number of draws per pose varies, but the sequence is the same in each run.
    p.sleep = dice.coin() ? dice.uniform(0, 1) : 0;
    p.stretch = dice.uniform(0, 1);
    p.in_voice = dice.coin();
    // 16777215 is 0xFFFFFF, so the accent ranges over 24-bit colours and leaves the top byte zero.
    const auto accent = std::uint32_t(dice.uniform(0, 16777215));
    poses.push_back({"random", p, accent});
  }
  for (std::size_t i = 0; i < poses.size(); ++i) {
    const auto& c = poses[i];
    const FoxImage fast = render_fox_model(c.pose, c.accent);
    const FoxImage plain = fox_test::reference_render(c.pose, c.accent);
    // The random poses share one name, so the index in the message is what identifies the failing
    // one.
    ASSERT_EQ(first_difference(fast.rgba, plain.rgba), "") << c.name << " #" << i;
    // The four-column path, which processors without AVX2 take.
    FoxCanvas four;
    four.wide_lanes = false;
    const FoxImage narrow = render_fox_model(c.pose, c.accent, std::move(four));
    ASSERT_EQ(first_difference(narrow.rgba, plain.rgba), "") << c.name << " #" << i << " by four";
  }
}

TEST(FoxRaster, PrimitivesMatchThePlainReferenceDepthsIncluded) {
  // Overlapping primitives of every shape and finish on sheared, rolled
  // canvases, across the picture's edges, thin and tiny ones included: the
  // depth each leaves behind decides what the next one may cover.
  const FoxShape shapes[] = {FoxShape::plain, FoxShape::chest, FoxShape::ruff, FoxShape::head,
                             FoxShape::iris};
  Dice dice{7};
  for (int scene = 0; scene < 60; ++scene) {
    FoxCanvas fast = new_fox_canvas(dice.uniform(0, 464), dice.uniform(0, 464));
    fast.kx = dice.uniform(-0.3f, 0.3f);
    fast.ky = dice.uniform(-0.3f, 0.3f);
    fast.roll = dice.uniform(-3.2f, 3.2f);
    // Both copies are made after the shear and roll are set, so the three canvases start out
    // identical and may differ later only through the rasteriser that draws on them.
    FoxCanvas plain = fast;
    FoxCanvas four = fast;
    four.wide_lanes = false;
    for (int n = 0; n < 12; ++n) {
      FoxPrimitive p;
      p.x = dice.uniform(-140, 140);
      p.y = dice.uniform(-140, 140);
      p.z = dice.uniform(-60, 60);
      const bool tiny = dice.uniform(0, 1) < 0.2f;
      // About one primitive in five is tiny, with an x radius of 0.05 to 1.5 units, that is from a
      // tenth of a pixel to three pixels.
      p.rx = tiny ? dice.uniform(0.05f, 1.5f) : dice.uniform(1, 60);
      // About one in five is a sliver 8 to 30 times as long in y as in x. With rx 60 that reaches
      // up to 1800 units, far past the picture on both sides, which exercises clipping.
      p.ry = dice.uniform(0, 1) < 0.2f ? p.rx * dice.uniform(8, 30) : dice.uniform(0.5f, 50);
      p.rz = dice.uniform(0, 40);
      // A little more than pi in both directions, so a full turn is covered, including angles just
      // past the half turn.
      p.angle = dice.uniform(-3.2f, 3.2f);
      // Braced values are evaluated left to right, so the three draws go to the three channels in
      // a fixed order.
      p.color = {dice.uniform(0, 255), dice.uniform(0, 255), dice.uniform(0, 255)};
      p.color2 = {dice.uniform(0, 255), dice.uniform(0, 255), dice.uniform(0, 255)};
      p.color3 = {dice.uniform(0, 255), dice.uniform(0, 255), dice.uniform(0, 255)};
      const float finish = dice.uniform(0, 1);
      // A quarter of the primitives are flat (-1), the next 15 percent are lit but smooth (0), and
      // the remaining 60 percent have fur of 0.1 to 4.
      p.fur = finish < 0.25f ? -1 : finish < 0.4f ? 0 : dice.uniform(0.1f, 4);
      // The cast drops the fraction, so a draw from 0 to 4.999 picks index 0 to 4 and cannot step
      // past the five shapes.
      p.shape = shapes[int(dice.uniform(0, 4.999f))];
      raster_ellipse(fast, p);
      fox_test::reference_raster_ellipse(plain, p);
      // Checked after each primitive, not once per scene: later primitives build on the depths
      // left so far, so the first mismatch names the primitive that caused it.
      ASSERT_EQ(first_difference(fast.rgba, plain.rgba), "") << "scene " << scene << " #" << n;
      // Depths must be equal exactly, without a tolerance, because a tiny difference could let a
      // later primitive win a pixel in one canvas and lose it in the other.
      ASSERT_TRUE(fast.depth == plain.depth) << "scene " << scene << " #" << n;
      raster_ellipse(four, p);
      ASSERT_EQ(first_difference(four.rgba, plain.rgba), "") << "scene " << scene << " by four";
      ASSERT_TRUE(four.depth == plain.depth) << "scene " << scene << " #" << n << " by four";
    }
  }
}

// [SECTION] one primitive

TEST(FoxRaster, FlatEllipseCoversHalfPixelUnitsStrictlyInside) {
  FoxCanvas c = new_fox_canvas(100, 100);
  raster_ellipse(c, flat(0, 0, 10, 5));
  // Model units are half-pixels: radii 10 and 5 reach 20 and 10 pixels, and
  // the rim itself (q = 0) stays empty.
  struct Case {
    int col, row;
    bool drawn;
  };
  // With radii of 20 and 10 pixels, (119, 100) is 19/20 of the way out and drawn, while (120, 100)
  // lies on the rim. Off the axes, (114, 107) gives 0.49 + 0.49 = 0.98, inside, and (115, 108)
  // gives 0.5625 + 0.64, about 1.2, outside.
  const Case cases[] = {{100, 100, true}, {119, 100, true}, {120, 100, false}, {81, 100, true},
                        {80, 100, false}, {100, 109, true}, {100, 110, false}, {100, 91, true},
                        {100, 90, false}, {114, 107, true}, {115, 108, false}};
  for (const Case& k : cases)
    EXPECT_EQ(drawn(c, k.col, k.row), k.drawn) << k.col << "," << k.row;
  const std::uint8_t* centre = pixel(c, 100, 100);
  EXPECT_EQ((std::array<int, 4>{centre[0], centre[1], centre[2], centre[3]}),
            (std::array<int, 4>{200, 100, 50, 255}));  // flat: the colour as given
  EXPECT_FLOAT_EQ(c.depth[100 * kFoxSide + 100], 11);  // rz n_z + z at the middle
}

TEST(FoxRaster, LightingAndFurNoiseAtTheCentreWorkedOutByHand) {
  // At the centre n = (0, 0, 1): L 0.54, shade 0.9608, shadow 0.0874, no rim,
  // gloss 0.22 (smooth) or 0.13 (fur) times 0.54^9; the fur hash of offset
  // (0, 0) is 0, so fur scales by 0.962.
  struct Case {
    const char* what;
    float fur;
    std::array<int, 3> rgb;
  };
  // The furry row is close to the smooth one scaled by 0.962: 180 becomes 173.2, 179 becomes 172.2
  // and 183 becomes 176.0. The different gloss factors hardly matter, since 0.54^9 is only about
  // 0.004.
  const Case cases[] = {{"smooth", 0, {180, 179, 183}}, {"furry", 1, {173, 172, 176}}};
  for (const Case& k : cases) {
    FoxCanvas c = new_fox_canvas(200, 200);
    FoxPrimitive p = flat(0, 0, 30, 30);
    p.color = {200, 200, 200};
    p.fur = k.fur;
    raster_ellipse(c, p);
    const std::uint8_t* px = pixel(c, 200, 200);
    EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), k.rgb) << k.what;
  }
}

// Draws a primitive, then its mirror image with x and angle negated, and compares the two canvases
// pixel by pixel about the centre column.
TEST(FoxRaster, MirroredPrimitivesGiveMirroredShapesAndDepths) {
  struct Case {
    const char* what;
    float x, y, rx, ry, angle, fur;
  };
  const Case cases[] = {
      {"flat, level", 17, -9, 12, 5, 0, -1},
      {"flat, turned", 30, 20, 14, 4, 0.6f, -1},
      {"smooth, turned", -25, 8, 9, 16, 1.3f, 0},
      {"flat dot", 3, 40, 0.75f, 0.75f, 0, -1},
  };
  for (const Case& k : cases) {
    FoxCanvas a = new_fox_canvas(232, 232), b = new_fox_canvas(232, 232);
    FoxPrimitive p = flat(k.x, k.y, k.rx, k.ry, k.angle);
    p.fur = k.fur;
    raster_ellipse(a, p);
    p.x = -k.x;
    p.angle = -k.angle;
    raster_ellipse(b, p);
    int count = 0;
    for (int row = 0; row < kFoxSide; ++row) {
      for (int col = 0; col < kFoxSide; ++col) {
        const int mirror = 464 - col;  // about column 232
        // Column 0 would mirror to 464, past the end of the row, so it has no partner to compare
        // with. A centre at x = 3 sits at column 238 and its mirror at 226.
        if (mirror >= kFoxSide) continue;
        ASSERT_EQ(drawn(a, col, row), drawn(b, mirror, row)) << k.what << " " << col << "," << row;
        // Past this point both pixels are drawn, so the depths compared were written by the
        // primitives and are not the background value.
        if (!drawn(a, col, row)) continue;
        ++count;
        ASSERT_EQ(a.depth[std::size_t(row) * kFoxSide + col],
                  b.depth[std::size_t(row) * kFoxSide + mirror])
            << k.what;
        // Flat pixels keep the colour as given, so they must match byte for byte. For the lit case
        // just the shape and the depths are compared.
        if (k.fur < 0) {
          ASSERT_EQ(0, std::memcmp(pixel(a, col, row), pixel(b, mirror, row), 4)) << k.what;
        }
      }
    }
    // Guards against an empty pass: two blank canvases would satisfy the mirror checks above.
    EXPECT_GT(count, 0) << k.what;
  }
}

// A larger z is nearer. The two ellipses overlap, and drawing them in either order must give the
// same picture, so the depth test decides and not the drawing order.
TEST(FoxRaster, NearerPrimitiveWinsInEitherOrder) {
  FoxPrimitive far = flat(0, 0, 20, 20);
  FoxPrimitive near = flat(10, 0, 20, 20);
  near.z = 14;
  near.color = {10, 20, 30};
  FoxCanvas first = new_fox_canvas(200, 200), second = new_fox_canvas(200, 200);
  raster_ellipse(first, far);
  raster_ellipse(first, near);
  raster_ellipse(second, near);
  raster_ellipse(second, far);
  EXPECT_EQ(first.rgba, second.rgba);
  // Pixel (210, 200) lies 10 pixels from both centres and so inside both ellipses. Its depth is
  // about 15 for near and 11 for far, so the red value must be near's 10.
  EXPECT_EQ(pixel(first, 210, 200)[0], 10);
}

TEST(FoxRaster, DegeneratePrimitivesDrawNothing) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    FoxPrimitive p;
  };
  FoxPrimitive zero_x = flat(0, 0, 0, 10), zero_y = flat(0, 0, 10, 0), zero = flat(0, 0, 0, 0);
  FoxPrimitive furry_zero = zero_x;
  // Fur is set on a few of these cases because hairs reach beyond the ellipse: a shape with no
  // area, or one far away, must not leave strands either.
  furry_zero.fur = 3;
  FoxPrimitive far_away = flat(5000, -3000, 30, 30);
  far_away.fur = 3;
  FoxPrimitive nan_centre = flat(nan, 0, 10, 10);
  nan_centre.fur = 2;
  FoxPrimitive nan_radius = flat(0, 0, nan, 10);
  const Case cases[] = {{"zero rx", zero_x},       {"zero ry", zero_y},
                        {"zero radii", zero},      {"zero rx with fur", furry_zero},
                        {"far outside", far_away}, {"NaN centre", nan_centre},
                        {"NaN radius", nan_radius}};
  for (const Case& k : cases) {
    FoxCanvas c = new_fox_canvas(232, 232);
    raster_ellipse(c, k.p);
    EXPECT_EQ(drawn_count(c.rgba), 0u) << k.what;
    // -500 is the depth of an empty canvas. Depth is checked as well as colour because a primitive
    // that wrote just depth would stay unseen yet hide what is drawn after it.
    EXPECT_TRUE(std::all_of(c.depth.begin(), c.depth.end(), [](float d) { return d == -500; }))
        << k.what;
  }
}

TEST(FoxRaster, HairAtThePictureEdgesNeverWrapsToTheOtherSide) {
  // Furry ellipses half outside each edge: their strands point outward too,
  // and a write past a row's end would show up at the start of the next row.
  struct Box {
    int left, top, right, bottom;  // pixels that may be drawn: left <= col < right ...
    bool contains(int col, int row) const {
      return col >= left && col < right && row >= top && row < bottom;
    }
  };
  struct Case {
    const char* what;
    float x, y;
    Box allowed;
  };
  // 116 units are 232 pixels, so each centre lies on an edge, at 0 or 464. The ellipse reaches 40
  // pixels inward and the box allows 60, which leaves 20 for hair. A write wrapping from the right
  // edge would land near column 0, outside its box.
  const Case cases[] = {
      {"left", -116, 0, {0, 150, 60, 320}},
      {"right", 116, 0, {404, 150, 464, 320}},
      {"top", 0, -116, {150, 0, 320, 60}},
      {"bottom", 0, 116, {150, 404, 320, 464}},
  };
  for (const Case& k : cases) {
    FoxCanvas c = new_fox_canvas(232, 232);
    FoxPrimitive p = flat(k.x, k.y, 20, 20);
    p.fur = 3.2f;
    raster_ellipse(c, p);
    ASSERT_EQ(c.rgba.size(), kBytes);
    int inside = 0;
    for (int row = 0; row < kFoxSide; ++row) {
      for (int col = 0; col < kFoxSide; ++col) {
        if (!drawn(c, col, row)) continue;
        ++inside;
        EXPECT_TRUE(k.allowed.contains(col, row)) << k.what << ": " << col << "," << row;
      }
    }
    EXPECT_GT(inside, 0) << k.what;
  }
}

TEST(FoxRaster, StrandsOfPixelsJustOutsideReachIn) {
  // The ellipse ends 2 pixels left of the picture; hairs from its right rim
  // grow rightward across the edge.
  FoxCanvas c = new_fox_canvas(232, 232);
  // The centre is at column 232 - 274 = -42, and the 40 pixel radius brings the rim to -2.
  // Whatever appears in the picture must therefore be hair.
  FoxPrimitive p = flat(-137, 0, 20, 20);  // right rim at pixel column -2
  p.fur = 3.2f;
  raster_ellipse(c, p);
  EXPECT_GT(drawn_count(c.rgba), 0u);
  for (int row = 0; row < kFoxSide; ++row) {
    // Hairs may fill columns 0 to 7. Pixels further in would mean strands much too long or written
    // to the wrong place.
    for (int col = 8; col < kFoxSide; ++col)
      ASSERT_FALSE(drawn(c, col, row)) << col << "," << row;
  }
}

// [SECTION] the figure's parts

std::size_t count_parts(const std::vector<FoxDraw>& list, FoxPart part) {
  return std::size_t(
      std::count_if(list.begin(), list.end(), [&](const FoxDraw& d) { return d.part == part; }));
}

// Returns the earliest entry in drawing order, or nullptr if there is none. The pointer refers
// into the caller's list, so the list must outlive it and stay unchanged.
const FoxDraw* first_part(const std::vector<FoxDraw>& list, FoxPart part) {
  for (const FoxDraw& d : list) {
    if (d.part == part) return &d;
  }
  return nullptr;
}

TEST(FoxFigure, PaletteFollowsTheAccent) {
  const FoxPalette p = fox_palette(0x64C832);  // (100, 200, 50)
  // Allows a thousandth per channel, because the mixed colours are floats that need not hit the
  // decimal values exactly.
  const auto near = [](FoxColor c, FoxColor want) {
    return std::fabs(c.r - want.r) < 1e-3f && std::fabs(c.g - want.g) < 1e-3f &&
           std::fabs(c.b - want.b) < 1e-3f;
  };
  // The expected light tone lies 8 percent of the way from the accent to white: 100 + 0.08 * 155 =
  // 112.4. The cream fits 6 percent of the accent in (255, 248, 232): 6 + 239.7 = 245.7.
  EXPECT_TRUE(near(p.light, {112.4f, 204.4f, 66.4f}));
  EXPECT_TRUE(near(p.dark, {50.8f, 83.6f, 45.56f}));
  EXPECT_TRUE(near(p.cream, {245.7f, 245.12f, 221.08f}));
}

// Each case changes a fresh awake pose and lists the counts it cares about; parts it leaves out
// are not checked. Values at and just above a limit are paired to show that the limit itself still
// counts as off.
TEST(FoxFigure, PoseValuesSwitchPartsAtTheirThresholds) {
  struct Case {
    const char* what;
    std::function<void(FoxPose&)> set;
    std::map<FoxPart, std::size_t> counts;
  };
  // The counts are primitives, not body parts, so a curve contributes many. The 146 of the mouth
  // line and of the closed eyes is twice 73, the count of the headset band. Changing how finely a
  // curve is divided changes these numbers.
  const Case cases[] = {
      {"no headset outside a voice room",
       [](FoxPose& p) { p.in_voice = false; },
       {{FoxPart::headset_band, 0}, {FoxPart::headset_cup, 0}, {FoxPart::headset_pad, 0}}},
      {"headset in a voice room",
       [](FoxPose& p) { p.in_voice = true; },
       {{FoxPart::headset_band, 73}, {FoxPart::headset_cup, 2}, {FoxPart::headset_pad, 2}}},
      {"mouth 0.05 stays shut",
       [](FoxPose& p) { p.mouth = 0.05f; },
       {{FoxPart::open_mouth, 0}, {FoxPart::tongue, 0}, {FoxPart::mouth_line, 146}}},
      {"mouth above 0.05 opens",
       [](FoxPose& p) { p.mouth = 0.051f; },
       {{FoxPart::open_mouth, 1}, {FoxPart::tongue, 1}}},
      {"eyes 0.12 are arcs",
       [](FoxPose& p) { p.eyes_open = 0.12f; },
       {{FoxPart::closed_eye, 146}, {FoxPart::eye, 0}, {FoxPart::iris, 0}, {FoxPart::brow, 2}}},
      {"eyes above 0.12 are open",
       [](FoxPose& p) { p.eyes_open = 0.121f; },
       {{FoxPart::closed_eye, 0},
        {FoxPart::eye, 2},
        {FoxPart::iris, 2},
        {FoxPart::eye_highlight, 4}}},
      {"paws at 0.08 have no forearm",
       [](FoxPose& p) { p.paw_left = p.paw_right = 0.08f; },
       {{FoxPart::forearm, 0}, {FoxPart::paw, 2}, {FoxPart::toe_pad, 6}, {FoxPart::sole_pad, 0}}},
      {"one paw above 0.08",
       [](FoxPose& p) { p.paw_right = 0.081f; },
       {{FoxPart::forearm, 1}, {FoxPart::sole_pad, 0}}},
      {"paws above 0.55 show the sole",
       [](FoxPose& p) { p.paw_left = p.paw_right = 0.551f; },
       {{FoxPart::forearm, 2}, {FoxPart::sole_pad, 2}}},
      {"the rest of the figure",
       [](FoxPose&) {},
       {{FoxPart::tail, 33},
        {FoxPart::ear, 36},
        {FoxPart::inner_ear, 30},
        {FoxPart::ear_tuft, 8},
        {FoxPart::cheek_ruff, 6},
        {FoxPart::forehead_tuft, 3},
        {FoxPart::whisker, 6},
        {FoxPart::pendant_chain, 73},
        {FoxPart::nose, 2},
        {FoxPart::head, 1}}},
  };
  for (const Case& k : cases) {
    FoxPose pose = fox_test::awake();
    k.set(pose);
    const auto list = fox_draw_list(pose, fox_test::kDefaultAccent);
    for (const auto& [part, n] : k.counts)
      EXPECT_EQ(count_parts(list, part), n) << k.what << ", part " << int(part);
  }
}

TEST(FoxFigure, ToePadsTurnPinkAboveHalfWayAndTheLeftSideComesFirst) {
  // The first value sits on the threshold and must not be pink; the second is just above and must
  // be. Both outcomes go through the one comparison with p > 0.55f below.
  for (float p : {0.55f, 0.56f}) {
    FoxPose pose = fox_test::awake();
    pose.paw_left = pose.paw_right = p;
    const auto list = fox_draw_list(pose, fox_test::kDefaultAccent);
    const FoxDraw* pad = first_part(list, FoxPart::toe_pad);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->primitive.color == (FoxColor{255, 155, 153}), p > 0.55f) << p;
    EXPECT_LT(pad->primitive.x, 0) << p;
    EXPECT_LT(first_part(list, FoxPart::thigh)->primitive.x, 0);
    EXPECT_LT(first_part(list, FoxPart::ear)->primitive.x, 0);
  }
}

TEST(FoxFigure, HeadsetTouchesOnlyThePixelsAroundTheHead) {
  FoxPose pose = fox_test::awake();
  const FoxImage plain = render_fox_model(pose, fox_test::kDefaultAccent);
  pose.in_voice = true;
  const FoxImage headset = render_fox_model(pose, fox_test::kDefaultAccent);
  // Band, cups and pads span x -63..63 and y -45..19 of the head canvas, whose
  // centre sits at pixel (219, 205): pixels 93..345 by 111..249, a few hairs more.
  int changed = 0;
  // Both pictures come from the same pose except for in_voice, so a pixel that differs was changed
  // by the headset. The accepted box is the computed span widened by 3 pixels on each side for
  // hairs.
  for (int row = 0; row < kFoxSide; ++row) {
    for (int col = 0; col < kFoxSide; ++col) {
      const std::size_t i = (std::size_t(row) * kFoxSide + col) * 4;
      if (std::memcmp(&plain.rgba[i], &headset.rgba[i], 4) == 0) continue;
      ++changed;
      EXPECT_TRUE(col >= 90 && col <= 348 && row >= 108 && row <= 252) << col << "," << row;
    }
  }
  EXPECT_GT(changed, 1000);
  // The muzzle in the middle of the face is not covered.
  EXPECT_EQ(0, std::memcmp(&plain.rgba[(std::size_t(245) * kFoxSide + 219) * 4],
                           &headset.rgba[(std::size_t(245) * kFoxSide + 219) * 4], 4));
}

// Compares the whole picture, not just the part list, so a small mouth value may not shift or tint
// anything else either.
TEST(FoxFigure, MouthAtItsThresholdChangesNoPixel) {
  FoxPose shut = fox_test::awake();
  FoxPose edge = shut;
  edge.mouth = 0.05f;
  EXPECT_EQ(render_fox_model(shut, fox_test::kDefaultAccent).rgba,
            render_fox_model(edge, fox_test::kDefaultAccent).rgba);
}

// The ink pixels of the left eye's closed lid: the mean row at the middle of
// the arc minus the mean row at its two ends (positive: the middle hangs lower).
float lid_sag(const FoxImage& img, const FoxPose& pose) {
  const FoxPlacement head = fox_placement(pose, FoxLayer::head);
  // The eye's middle is taken as 40 pixels left of the head centre and 2 above it, and the window
  // extends 22 columns and 14 rows around that point.
  const int cx = int(head.cx) - 40, cy = int(head.cy) - 2;
  double mid = 0, ends = 0;
  int n_mid = 0, n_ends = 0;
  for (int row = cy - 14; row <= cy + 14; ++row) {
    for (int col = cx - 22; col <= cx + 22; ++col) {
      const std::uint8_t* p = &img.rgba[(std::size_t(row) * kFoxSide + col) * 4];
      // Matches the ink colour exactly, so the surrounding fur and shading do not enter the means.
      if (!(p[0] == 32 && p[1] == 29 && p[2] == 51)) continue;  // ink
      // The middle is the 7 columns around the centre and the ends are those 14 to 22 away. The
      // columns between are skipped, which keeps the two means well apart on a curved lid.
      if (std::abs(col - cx) <= 3) {
        mid += row;
        ++n_mid;
      } else if (std::abs(col - cx) >= 14) {
        ends += row;
        ++n_ends;
      }
    }
  }
  // Without ink in either zone a mean would divide by zero, so NAN reports that no lid was found.
  if (n_mid == 0 || n_ends == 0) return NAN;
  return float(mid / n_mid - ends / n_ends);
}

TEST(FoxFigure, ClosedEyesCurveDownOnlyWhenAsleep) {
  struct Case {
    float sleep;
    bool down;
  };
  for (const Case k : {Case{0, false}, Case{0.4f, false}, Case{0.41f, true}, Case{1, true}}) {
    FoxPose pose;
    pose.eyes_open = 0;
    pose.sleep = k.sleep;
    const float sag = lid_sag(render_fox_model(pose, fox_test::kDefaultAccent), pose);
    // Checked first so that a lid that was not found is reported as such and not as a curve of the
    // wrong shape.
    ASSERT_FALSE(std::isnan(sag)) << k.sleep;
    // The margin of 3 rows in either direction means that a nearly straight lid fails both ways.
    // The pair 0.4 and 0.41 places the switch just above 0.4.
    if (k.down) {
      EXPECT_GT(sag, 3) << k.sleep;
    } else {
      EXPECT_LT(sag, -3) << k.sleep;
    }
  }
}

}  // namespace
}  // namespace lumeko
