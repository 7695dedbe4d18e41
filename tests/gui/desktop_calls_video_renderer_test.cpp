// The video renderer under Mesa: the OpenGL path's read-back equals the CPU
// fallback's conversion within 2 levels, planes are uploaded once per frame,
// a released renderer is made again, a shader that does not compile makes
// the first paint empty with a redraw asked and later paints go through the
// fallback, and the fallback's fixed conversions.
#include <gtest/gtest.h>

#include "desktop/calls/video_renderer.h"
#include "gui/paint.h"
#include "tests/support/gui_harness.h"

namespace lumeko {
namespace {

constexpr Vec2 kSize{1280, 720};

// Luma a diagonal ramp; chroma constant in 160 x 90 blocks of the chroma
// planes (320 x 180 pixels), a different pair in each.
std::shared_ptr<VideoFrame> fixture_frame(int seed = 0) {
  auto f = std::make_shared<VideoFrame>();
  f->data.resize(kFrameBytes);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x)
      f->data[std::size_t(y) * 1280 + std::size_t(x)] =
          std::uint8_t(16 + (x / 6 + y / 4 + seed) % 220);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) {
      const int block = (y / 90) * 4 + x / 160;
      f->data[kLumaBytes + std::size_t(y) * 640 + std::size_t(x)] = std::uint8_t(40 + block * 11);
      f->data[kLumaBytes + kChromaBytes + std::size_t(y) * 640 + std::size_t(x)] =
          std::uint8_t(220 - block * 10);
    }
  return f;
}

// Pixels next to a chroma block's edge mix two blocks in the filtered path.
bool near_chroma_edge(int x, int y) {
  const int dx = x % 320, dy = y % 180;
  return dx < 2 || dx > 317 || dy < 2 || dy > 177;
}

int worst_difference(const Image& got, const Image& want) {
  int worst = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      if (near_chroma_edge(x, y)) continue;
      const std::size_t i = (std::size_t(y) * 1280 + std::size_t(x)) * 4;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(got.rgba[i + std::size_t(c)]) -
                                         int(want.rgba[i + std::size_t(c)])));
    }
  return worst;
}

class VideoRendererTest : public ::testing::Test {
 protected:
  void TearDown() override {
    release_video_renderer();
    break_video_renderer_for_tests(false);
  }
  test::GuiHarness h{kSize, [] {
                       test::HarnessOptions o;
                       o.clear = rgb(0, 0, 0);
                       return o;
                     }()};
  CpuVideoTexture cpu;
  SharedFrame frame;
  test::Page page = [this](GuiContext& ctx) {
    video_frame_to_texture(cpu, window_painter(ctx), {0, 0, kSize.x, kSize.y}, frame);
  };
};

TEST_F(VideoRendererTest, OpenGlPathEqualsTheCpuConversion) {
  frame = fixture_frame();
  h.frame(page);
  ASSERT_FALSE(video_renderer_failed());
  const Image gl = h.read_pixels();
  ASSERT_EQ(gl.width, 1280);
  ASSERT_EQ(gl.height, 720);
  h.screenshot("video_renderer_gl");
  EXPECT_LE(worst_difference(gl, convert_video_frame(*frame)), 2);
  // (The luma ramp differs from row to row: a picture upside down fails.)
}

TEST_F(VideoRendererTest, PlanesAreUploadedOncePerFrame) {
  frame = fixture_frame();
  h.frame(page);
  h.frame(page);
  const VideoRenderer* r = current_video_renderer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->uploads, 1u);
  frame = fixture_frame(7);
  h.frame(page);
  EXPECT_EQ(current_video_renderer()->uploads, 2u);
  EXPECT_LE(worst_difference(h.read_pixels(), convert_video_frame(*frame)), 2);
  // Released (the program's exit): the next paint makes a new renderer.
  release_video_renderer();
  EXPECT_FALSE(current_video_renderer());
  h.frame(page);
  ASSERT_TRUE(current_video_renderer());
  EXPECT_EQ(current_video_renderer()->uploads, 1u);
}

TEST_F(VideoRendererTest, BrokenShaderFallsBackToTheCpuPicture) {
  break_video_renderer_for_tests(true);
  h.frame(page);  // no frame yet: the page's own background
  const Color empty = h.pixel(640, 360);
  frame = fixture_frame();
  h.frame(page);
  EXPECT_TRUE(video_renderer_failed());
  EXPECT_EQ(h.pixel(640, 360), empty);  // nothing shown yet
  h.frame(page);
  EXPECT_TRUE(cpu.texture);
  EXPECT_EQ(cpu.texture.name(), "screen");
  const Image shown = h.read_pixels();
  h.screenshot("video_renderer_cpu");
  EXPECT_LE(worst_difference(shown, convert_video_frame(*frame)), 2);
  // The same frame is converted once however often it is painted.
  const Texture before = cpu.texture;
  h.frame(page);
  EXPECT_EQ(cpu.texture, before);
  EXPECT_EQ(cpu.converted.lock(), frame);
}

TEST(VideoConversion, FixedColours) {
  struct Case {
    std::uint8_t y, u, v;
    std::array<std::uint8_t, 4> rgba;
  };
  const Case cases[] = {{16, 128, 128, {0, 0, 0, 255}},
                        {235, 128, 128, {255, 255, 255, 255}},
                        {81, 90, 240, {255, 0, 0, 255}}};
  for (const Case& c : cases) {
    VideoFrame f;
    f.data.assign(kFrameBytes, c.y);
    std::fill(f.data.begin() + kLumaBytes, f.data.begin() + kLumaBytes + kChromaBytes, c.u);
    std::fill(f.data.begin() + kLumaBytes + kChromaBytes, f.data.end(), c.v);
    const Image img = convert_video_frame(f);
    for (std::size_t i : {std::size_t(0), std::size_t(1280 * 719 + 1279)})
      EXPECT_EQ((std::array<std::uint8_t, 4>{img.rgba[4 * i], img.rgba[4 * i + 1],
                                             img.rgba[4 * i + 2], img.rgba[4 * i + 3]}),
                c.rgba);
  }
  // A short frame is opaque black rather than read past its end.
  VideoFrame short_frame;
  short_frame.data.assign(1000, 200);
  const Image black = convert_video_frame(short_frame);
  EXPECT_EQ(black.rgba[0], 0);
  EXPECT_EQ(black.rgba[3], 255);
}

}  // namespace
}  // namespace lumeko
