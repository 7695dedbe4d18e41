// The profile media painters in a real offscreen frame: animated avatars as
// circles stepping at 12 frames a second, a banner at 10, a still cover cropped
// around its centre, an emoji status after a name, and fallbacks for sheets of
// the wrong shape, in both themes. Screenshots: <build>/screenshots/kit_profile_media_*.png.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "emoji/emoji.h"
#include "kit/emoji_paint.h"
#include "kit/media.h"
#include "kit/preferences_media.h"
#include "kit/text.h"
#include "profile/animated_import.h"
#include "records/card.h"
#include "records/encoding.h"
#include "tests/gui/kit_gui_common.h"

namespace lumeko {
namespace {

using kit_test::themed;

Color frame_colour(std::size_t i) {
  return rgb(static_cast<std::uint8_t>(40 + i * 17), static_cast<std::uint8_t>(220 - i * 13),
             static_cast<std::uint8_t>(i * 29 % 256));
}

RgbaImage flat(std::uint32_t w, std::uint32_t h, Color c) {
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    out.pixels[i * 4] = c.r;
    out.pixels[i * 4 + 1] = c.g;
    out.pixels[i * 4 + 2] = c.b;
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

// A lossless sheet of `n` flat frames of w x h in up to `columns` columns.
std::string sheet_value(std::string_view prefix, std::size_t n, std::uint32_t w, std::uint32_t h,
                        std::uint32_t columns, std::uint32_t extra_rows = 0) {
  std::vector<RgbaImage> frames;
  for (std::size_t i = 0; i < n; ++i)
    frames.push_back(flat(w, h, frame_colour(i)));
  RgbaImage sheet = lay_out_sheet(frames, columns);
  sheet.height += extra_rows;
  sheet.pixels.resize(std::size_t{sheet.width} * sheet.height * 4, 0);
  return std::string(prefix) + std::to_string(n) + ":" + to_base64(*encode_webp_lossless(sheet));
}

std::string still_value(std::uint32_t w, std::uint32_t h) {
  // Left half red, right half blue.
  RgbImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 3];
      p[0] = x < w / 2 ? 220 : 20;
      p[1] = 30;
      p[2] = x < w / 2 ? 20 : 220;
    }
  return to_base64(*encode_jpeg(image, 90));
}

bool near(Color a, Color b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

class ProfileMediaPaint : public kit_test::KitGui {
 protected:
  ProfileMediaPaint() : h({640, 420}) {
    install_fonts(h.ctx());
    install_profile_media_painters(h.ctx());
  }
  // Frames until every picture asked for is decoded (the decoder threads are real).
  void frames_until_decoded(const test::Page& page) {
    h.frame(page);
    for (int i = 0; i < 4000 && pending_sprite_decodes(h.ctx()) > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      h.frame(page);
    }
    ASSERT_EQ(pending_sprite_decodes(h.ctx()), 0u);
    h.frame(page);
  }
  test::GuiHarness h;
};

TEST_F(ProfileMediaPaint, AvatarsBannersCoversAndStatusInBothThemes) {
  const std::string avatar8 = sheet_value("ani:", 8, 88, 88, 8);        // 704 x 88
  const std::string avatar_bad = sheet_value("ani:", 8, 88, 88, 8, 8);  // 704 x 96
  const std::string avatar1 = sheet_value("ani:", 1, 88, 88, 8);
  const std::string banner12 = sheet_value("banner:", 12, 324, 108, 5);  // 1620 x 324
  const std::string cover = still_value(1000, 500);
  Card card;
  card.emoji_status = std::string(emoji_catalog().records[5].key);
  for (const bool light : {false, true}) {
    const Theme theme = light ? kit_test::light_theme() : kit_test::dark_theme();
    bool painted8 = false, painted_bad = true, painted1 = false, banner = false, still = false,
         zero = true;
    auto page = themed(theme, [&](GuiContext& ctx) {
      const Painter p = window_painter(ctx);
      painted8 = paint_animated_avatar_value(p, {70, 70}, 44, avatar8);
      painted_bad = paint_animated_avatar_value(p, {190, 70}, 44, avatar_bad);
      if (!painted_bad) fill_circle(p, {190, 70}, 44, rgb(128, 128, 128));  // the fallback
      painted1 = paint_animated_avatar_value(p, {310, 70}, 44, avatar1);
      banner = paint_cover_image(p, {20, 140, 344, 248}, banner12, true, 12);
      still = paint_cover_image(p, {364, 140, 664 - 44, 240}, cover, true, 0);
      zero = paint_cover_image(p, {20, 260, 200, 320}, "banner:0:QUJD", true, 0);
      Rect name{20, 340, 260, 364};
      paint_name_with_badge(&card, p, name, "Аня Петрова", 15, text_color(), true);
    });
    frames_until_decoded(page);
    EXPECT_TRUE(painted8);
    EXPECT_FALSE(painted_bad) << "704 x 96 is not a sheet of 8 square frames";
    EXPECT_TRUE(painted1);
    EXPECT_TRUE(banner);
    EXPECT_TRUE(still);
    EXPECT_FALSE(zero);
    // At 1.0 s (the harness's start): avatar frame 12 mod 8 = 4, banner frame 10 mod 12 = 10.
    const auto frame_at = [&](double fps, std::size_t n) {
      return static_cast<std::size_t>(std::floor(fps * h.now())) % n;
    };
    if (!light) {
      EXPECT_EQ(frame_at(12, 8), 4u);
      EXPECT_EQ(frame_at(10, 12), 10u);
    }
    EXPECT_TRUE(near(h.pixel(70, 70), frame_colour(frame_at(12, 8)))) << light;
    EXPECT_TRUE(near(h.pixel(182, 198), frame_colour(frame_at(10, 12)))) << light;
    EXPECT_TRUE(near(h.pixel(310, 70), frame_colour(0)));
    // A circle: the corner of the square stays background.
    EXPECT_TRUE(near(h.pixel(30, 30), background_color()));
    // The still keeps its full width in a 256 x 100 rect: red left, blue right.
    EXPECT_GT(h.pixel(370, 190).r, 150);
    EXPECT_GT(h.pixel(614, 190).b, 150);
    // The emoji status sits after the name.
    EXPECT_TRUE(kit_test::any_pixel_differs(h, {120, 340, 260, 364}, background_color()));
    h.screenshot(light ? "kit_profile_media_light" : "kit_profile_media_dark");
    // One twelfth of a second later the avatar shows frame 5; a tenth later the banner 11.
    const std::size_t avatar_frame = frame_at(12, 8), banner_frame = frame_at(10, 12);
    h.advance(1.0 / 12 + 1e-4);
    h.frame(page);
    EXPECT_TRUE(near(h.pixel(70, 70), frame_colour((avatar_frame + 1) % 8)));
    h.advance(0.1 - 1.0 / 12);
    h.frame(page);
    EXPECT_TRUE(near(h.pixel(182, 198), frame_colour((banner_frame + 1) % 12)));
  }
}

}  // namespace
}  // namespace lumeko
