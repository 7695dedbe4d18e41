#include <gtest/gtest.h>

#include "kit/preferences_media.h"

namespace lumeko {
namespace {

TEST(ProfilePainters, SheetShapes) {
  struct Case {
    const SheetFamily* family;
    std::uint64_t frames;
    std::uint32_t w, h;
    bool fits;
  };
  const Case cases[] = {
      {&kAvatarSheet, 8, 704, 88, true},    {&kAvatarSheet, 8, 704, 96, false},
      {&kAvatarSheet, 12, 704, 176, true},  {&kAvatarSheet, 3, 264, 88, true},
      {&kAvatarSheet, 3, 265, 88, false},   {&kAvatarSheet, 1, 88, 88, true},
      {&kAvatarSheet, 60, 704, 704, true},  {&kAvatarSheet, 0, 88, 88, false},
      {&kBannerSheet, 12, 1620, 324, true}, {&kBannerSheet, 12, 1620, 325, false},
      {&kBannerSheet, 7, 1365, 182, true},  {&kBannerSheet, 2, 648, 108, true},
      {&kBannerSheet, 2, 648, 109, false},  {&kBannerSheet, 1, 420, 140, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sheet_fits_family(*c.family, c.frames, c.w, c.h), c.fits)
        << c.frames << " " << c.w << "x" << c.h;
}

TEST(ProfilePainters, FramesAndRedraws) {
  // A banner of 12 frames at 2.55 s shows frame 1; the next is due in 0.05 s.
  const auto banner = sheet_frame_at(kBannerSheet, 12, 2.55, true);
  EXPECT_EQ(banner.frame, 1u);
  ASSERT_TRUE(banner.redraw_after);
  EXPECT_NEAR(*banner.redraw_after, 0.05, 1e-9);
  // A single frame, or animation off: a still, no redraw.
  EXPECT_FALSE(sheet_frame_at(kAvatarSheet, 1, 3.3, true).redraw_after);
  EXPECT_EQ(sheet_frame_at(kAvatarSheet, 8, 3.3, false).frame, 0u);
  EXPECT_FALSE(sheet_frame_at(kAvatarSheet, 8, 3.3, false).redraw_after);
  // Just before a step the redraw is clamped to 8 ms.
  const auto late = sheet_frame_at(kAvatarSheet, 30, 1.0 / 12 - 1e-6, true);
  EXPECT_EQ(late.frame, 0u);
  EXPECT_DOUBLE_EQ(*late.redraw_after, 0.008);
  EXPECT_EQ(sheet_frame_at(kAvatarSheet, 30, 2.5, true).frame, 0u);  // 30 mod 30
}

TEST(ProfilePainters, CellCoordinates) {
  // A banner of 12: 5 columns by 3 rows; frame 7 is column 2 of row 1.
  const UvRect uv = sheet_cell_uv(kBannerSheet, 12, 7, 1620, 324);
  EXPECT_FLOAT_EQ(uv.left, 2.0f / 5 + 0.5f / 1620);
  EXPECT_FLOAT_EQ(uv.top, 1.0f / 3 + 0.5f / 324);
  EXPECT_FLOAT_EQ(uv.right, 3.0f / 5 - 0.5f / 1620);
  EXPECT_FLOAT_EQ(uv.bottom, 2.0f / 3 - 0.5f / 324);
  // Three avatar frames: three columns, one row.
  const UvRect three = sheet_cell_uv(kAvatarSheet, 3, 2, 264, 88);
  EXPECT_FLOAT_EQ(three.left, 2.0f / 3 + 0.5f / 264);
  EXPECT_FLOAT_EQ(three.bottom, 1.0f - 0.5f / 88);
}

TEST(ProfilePainters, CoverCrop) {
  struct Case {
    Vec2 texture, rect;
    UvRect uv;
  };
  const Case cases[] = {
      {{1000, 500}, {300, 100}, {0, 1.0f / 6, 1, 5.0f / 6}},
      {{1000, 500}, {100, 100}, {0.25f, 0, 0.75f, 1}},
      {{900, 300}, {900, 300}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const UvRect uv = cover_crop_uv(c.texture, c.rect);
    EXPECT_NEAR(uv.left, c.uv.left, 1e-5);
    EXPECT_NEAR(uv.top, c.uv.top, 1e-5);
    EXPECT_NEAR(uv.right, c.uv.right, 1e-5);
    EXPECT_NEAR(uv.bottom, c.uv.bottom, 1e-5);
  }
}

}  // namespace
}  // namespace lumeko
