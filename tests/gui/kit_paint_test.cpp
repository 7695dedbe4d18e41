// The kit's painters in a real offscreen frame: the icon sheet at two sizes,
// labels cut with an ellipsis inside their rectangle, the fox texture cache,
// and a gallery of buttons, fields, avatars and badges in both themes.
// Screenshots: <build>/screenshots/kit_*.png.
#include <chrono>
#include <string>
#include <thread>

#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/emoji_paint.h"
#include "kit/field.h"
#include "kit/fox.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/preferences_media.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "profile/image_codec.h"
#include "profile/image_import.h"
#include "records/encoding.h"
#include "records/games.h"
#include "tests/gui/kit_gui_common.h"

namespace lumeko {
namespace {

using kit_test::KitGui;
using kit_test::themed;

using KitPaint = KitGui;

TEST_F(KitPaint, IconSheetAtTwoSizes) {
  // Every icon the screens ask for by name is in the set.
  for (const std::string_view name :
       {"settings", "gear", "smile", "attach", "send", "search", "x", "bookmark", "expand"})
    EXPECT_FALSE(icon_shapes(name, 12, 12, 24).empty()) << name;
  test::GuiHarness h({940, 660});
  install_fonts(h.ctx());
  const auto names = icon_names();
  const auto cell = [](int i, float size) {
    const float step = size == 24 ? 44 : 78;
    const float left = size == 24 ? 20 : 350;
    return Rect::from_size({left + step * float(i % 7), 20 + float(i / 7) * (step + 12)},
                           {step, step});
  };
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    const Painter p = window_painter(ctx);
    for (float size : {24.0f, 48.0f}) {
      for (int i = 0; i < int(names.size()); ++i) {
        const Rect c = cell(i, size);
        paint_icon(p, c.center().x, c.center().y - 6, names[i], size, text_color());
        paint_text_centered(p, {c.left, c.bottom - 4, c.right, c.bottom + 6}, names[i], 10,
                            muted_text_color(), false);
      }
    }
    paint_icon(p, 150, 520, "nope", 48, text_color());
    paint_icon(p, 250, 520, "X", 48, text_color());
  });
  h.settle(page);
  h.screenshot("kit_icons");
  for (float size : {24.0f, 48.0f}) {
    for (int i = 0; i < int(names.size()); ++i) {
      Rect c = cell(i, size);
      c.bottom -= 12;  // leave the name out
      EXPECT_TRUE(kit_test::any_pixel_differs(h, c, background_color())) << names[i] << " " << size;
    }
  }
  EXPECT_FALSE(kit_test::any_pixel_differs(h, {100, 490, 300, 550}, background_color()));
}

// A label too long for its rectangle ends in "…" at the right edge and
// nothing of it lies outside the rectangle; a short one is drawn whole.
TEST_F(KitPaint, LongLabelsEndInAnEllipsisInsideTheirRectangle) {
  test::GuiHarness h({520, 200});
  install_fonts(h.ctx());
  const Rect cut{40, 40, 240, 70}, whole{40, 120, 480, 150};
  const std::string text = "Очень длинное имя пользователя, которое не помещается";
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    const Painter p = window_painter(ctx);
    paint_label(p, cut, text, 15, text_color(), true);
    paint_label(p, whole, "Анна", 15, text_color(), false);
  });
  h.settle(page);
  h.screenshot("kit_label_ellipsis");
  const Color bg = background_color();
  EXPECT_FALSE(kit_test::any_pixel_differs(h, {cut.right, 0, 520, 100}, bg)) << "right of it";
  EXPECT_FALSE(kit_test::any_pixel_differs(h, {0, 0, cut.left, 100}, bg)) << "left of it";
  EXPECT_FALSE(kit_test::any_pixel_differs(h, {0, 0, 520, cut.top}, bg)) << "above it";
  EXPECT_TRUE(kit_test::any_pixel_differs(h, {cut.right - 14, cut.top, cut.right, cut.bottom}, bg))
      << "the ellipsis reaches the right edge";

  // The cut row's last character is the ellipsis.
  LayoutJob job;
  job.append(text, {text_font(15, true), text_color()});
  job.wrap = {cut.width(), 1, true, "…"};
  const Galley g = layout_text(h.ctx(), job);
  ASSERT_FALSE(g.rows.empty());
  EXPECT_EQ(g.rows[0].glyphs.back().c, U'…');
  EXPECT_LE(g.size.x, cut.width());

  // The short label is whole, left-aligned and vertically centred.
  const Galley w = layout_line(h.ctx(), "Анна", text_font(15, false));
  EXPECT_TRUE(
      kit_test::any_pixel_differs(h, {whole.left, whole.top, whole.left + 6, whole.bottom}, bg));
  EXPECT_FALSE(kit_test::any_pixel_differs(
      h, {whole.left + w.size.x + 2, whole.top, whole.right, whole.bottom}, bg));
}

TEST_F(KitPaint, TextRunsAndPlacedText) {
  test::GuiHarness h({400, 160});
  install_fonts(h.ctx());
  Rect at, centered;
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    const Painter p = window_painter(ctx);
    const TextRun runs[] = {{"Анна ", rgb(255, 120, 80)}, {"печатает…", muted_text_color()}};
    paint_text_runs(p, {20, 20, 380, 50}, runs, 14);
    paint_text_runs(p, {20, 60, 380, 90}, {}, 14);
    at = paint_text_at(p, {20, 120}, "точка", 14, text_color(), false);
    centered =
        paint_text_centered(p, {300, 110, 310, 130}, "широкий текст", 14, text_color(), true);
    paint_divider(p, 20, 100, 0);
  });
  h.settle(page);
  h.screenshot("kit_text_runs");
  EXPECT_FALSE(kit_test::any_pixel_differs(h, {20, 60, 380, 90}, background_color()));
  EXPECT_EQ(at.left, 20);
  EXPECT_NEAR(at.center().y, 120, 0.01);
  EXPECT_GT(centered.width(), 10);
  EXPECT_NEAR(centered.center().x, 305, 0.01);
  // The name run is painted in its own colour.
  const Image img = h.read_pixels();
  bool warm = false;
  for (int y = 20; y < 50; ++y)
    for (int x = 20; x < 60; ++x) {
      const std::uint8_t* px = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      warm |= px[0] > 150 && px[2] < 120;
    }
  EXPECT_TRUE(warm);
}

// The same colours give the same texture; new colours build one anew and the
// old texture goes once nobody holds it.
TEST_F(KitPaint, FoxTextureIsRebuiltOnlyWhenTheColoursChange) {
  test::GuiHarness h({300, 160});
  Texture first, second, third;
  Theme t = kit_test::dark_theme();
  int step = 0;
  auto page = [&](GuiContext& ctx) {
    set_ui_colors(t);
    apply_theme_style(ctx, true);
    const Painter p = window_painter(ctx);
    fill_rect(p, {0, 0, 300, 160}, 0, background_color());
    Texture tex = themed_fox_texture(ctx);
    if (step == 0) first = tex;
    if (step == 1) second = tex;
    if (step == 2) third = tex;
    paint_image(p, {10, 10, 138, 138}, tex);
    paint_image(p, {160, 10, 288, 138}, brand_fox_texture(ctx));
  };
  h.frame(page);
  const std::size_t live = texture_count(h.ctx());
  step = 1;
  h.frame(page);
  EXPECT_EQ(first, second);
  EXPECT_EQ(texture_count(h.ctx()), live);
  h.screenshot("kit_fox_dark");

  t = kit_test::light_theme();
  step = 2;
  h.frame(page);
  EXPECT_FALSE(third == first);
  first = second = Texture{};
  h.frame(page);
  EXPECT_EQ(texture_count(h.ctx()), live) << "the old texture was released";
  h.screenshot("kit_fox_light");
}

// A picture background under a veil of the background colour that thins as
// the intensity grows (none at 100, nothing at all at 0); "scene:none" paints
// nothing; the landscape switch governs the empty value only. The picture is a
// wall imported the way the background page imports one (a 2400 x 1350 photo
// fitted to 1920 x 1080), painted by the real cover painter.
TEST_F(KitPaint, WallpaperVeilsAPictureByTheIntensity) {
  test::GuiHarness h({300, 120});
  install_fonts(h.ctx());
  install_profile_media_painters(h.ctx());
  constexpr std::uint32_t kPhotoWidth = 2400, kPhotoHeight = 1350;  // pixels
  RgbImage photo{kPhotoWidth, kPhotoHeight,
                 std::vector<std::uint8_t>(std::size_t{kPhotoWidth} * kPhotoHeight * 3, 255)};
  const auto jpeg = encode_jpeg(photo, 90);
  ASSERT_TRUE(jpeg.ok());
  const auto wall = import_image_bytes(*jpeg, "wall");
  ASSERT_TRUE(wall.ok()) << wall.error();
  const auto imported = from_base64(*wall);
  ASSERT_TRUE(imported);
  const auto size = read_image_size(*imported);
  ASSERT_TRUE(size);
  ASSERT_EQ(size->width, 1920u) << "the wall is fitted to the background box";
  ASSERT_EQ(size->height, 1080u);

  struct Case {
    std::string value;
    float intensity;
    bool landscape;
    Color centre;  // bg #111724 under white at intensity %
  };
  const Case cases[] = {
      {*wall, 100, true, kWhite},
      {*wall, 50, true, rgb(136, 139, 145)},
      {*wall, 0, true, rgb(17, 23, 36)},
      {*wall, 50, false, rgb(136, 139, 145)},
      {"scene:none", 100, true, rgb(17, 23, 36)},
  };
  for (const Case& c : cases) {
    Theme t = kit_test::dark_theme();
    t.intensity = c.intensity;
    t.landscape = c.landscape;
    auto page = themed(t, [&](GuiContext& ctx) {
      paint_wallpaper(wallpaper_from_string(c.value), window_painter(ctx), {20, 20, 280, 100}, 12,
                      t, false);
    });
    h.frame(page);
    for (int i = 0; i < 4000 && pending_sprite_decodes(h.ctx()) > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      h.frame(page);
    }
    ASSERT_EQ(pending_sprite_decodes(h.ctx()), 0u);
    h.settle(page);
    const std::string what = c.value.substr(0, 10) + " " + std::to_string(int(c.intensity));
    const Color got = h.pixel(150, 60);
    EXPECT_NEAR(got.r, c.centre.r, 2) << what;
    EXPECT_NEAR(got.g, c.centre.g, 2) << what;
    EXPECT_NEAR(got.b, c.centre.b, 2) << what;
    EXPECT_EQ(h.pixel(21, 21), rgb(17, 23, 36)) << "the corner radius";
    if (c.intensity == 50 && c.landscape) h.screenshot("kit_wallpaper_picture");
  }
}

void gallery(GuiContext& ctx, std::string& name, std::string& pw, std::string& empty) {
  const Painter p = window_painter(ctx);
  paint_text_at(p, {24, 24}, "Кнопки", 15, text_color(), true);
  button(ctx, {24, 44, 184, 84}, "save", "Сохранить", "", true);
  button(ctx, {196, 44, 356, 84}, "send", "Отправить", "send", true);
  button(ctx, {368, 44, 528, 84}, "cancel", "Отмена", "", false);
  button(ctx, {540, 44, 584, 84}, "more", "", "plus", true);
  icon_button(ctx, {600, 48, 636, 80}, "settings", "gear", "Настройки", muted_text_color());
  icon_button(ctx, {644, 48, 680, 80}, "mic", "mic", "Микрофон", muted_text_color());
  call_button(ctx, {696, 46, 736, 82}, false, false);
  {
    ImGui::PushID("in-call");
    call_button(ctx, {748, 46, 788, 82}, true, false);
    ImGui::PopID();
  }

  paint_text_at(p, {24, 116}, "Поля", 15, text_color(), true);
  text_field(ctx, {24, 136, 374, 182}, "name", name, "Имя пользователя", "user", false);
  text_field(ctx, {390, 136, 740, 182}, "password", pw, "Пароль", "lock", true);
  text_field(ctx, {24, 194, 374, 240}, "search", empty, "Поиск по чатам", "search", false);

  paint_text_at(p, {24, 272}, "Аватары", 15, text_color(), true);
  const char* names[] = {"anna", "иван", "ivan", "ßtefan", "", "Мария", "a"};
  for (int i = 0; i < 7; ++i) {
    paint_initial_avatar(p, 48 + i * 60.0f, 318, names[i], i % 2 == 0, 22);
  }
  Card away, busy;
  away.mood = "Отошёл";
  busy.mood = "Не беспокоить";
  paint_avatar(away, p, 470, 318, "Отошедший", true, 22);
  paint_avatar(busy, p, 530, 318, "Занятой", true, 22);
  paint_room_avatar(p, 600, 318, 22, "");

  paint_text_at(p, {24, 370}, "Игры", 15, text_color(), true);
  const char* games[] = {"Dota 2", "Counter-Strike 2", "Fortnite", "osu!"};
  for (int i = 0; i < 4; ++i) {
    paint_game_icon(p, Rect::from_size({24 + i * 56.0f, 390}, {44, 44}), Activity{games[i], ""});
  }
  Rect badge{260, 400, 560, 424};
  paint_playing_badge(p, badge, Activity{"Counter-Strike 2", ""});
  Rect long_badge{260, 430, 420, 454};
  paint_playing_badge(p, long_badge, Activity{"Очень длинное название игры", ""});
}

// The gallery in a theme, checked for what it shows: the icon buttons' icons
// in their colour at rest and in the accent when hovered, the call buttons'
// fills (accent, or danger in a call) with their icons in the contrasting
// content colour, a focused field's accent outline and the typed text kept.
void show_gallery(const Theme& theme, const char* shot) {
  test::GuiHarness h({820, 480});
  install_fonts(h.ctx());
  std::string name = "Анна 😀", pw = "секрет", empty;
  auto page = themed(theme, [&](GuiContext& ctx) { gallery(ctx, name, pw, empty); });
  h.settle(page);
  // Hover the microphone button and focus the name field for the picture.
  h.click({200, 160}, page);
  h.move({662, 64});
  h.advance(0.2);
  h.settle(page);
  h.screenshot(shot);
  EXPECT_EQ(name, "Анна 😀");

  using kit_test::pixels_near;
  const Rect gear{600, 48, 636, 80}, mic{644, 48, 680, 80};
  EXPECT_GT(pixels_near(h, gear, muted_text_color()), 15) << "the resting icon's colour";
  EXPECT_EQ(pixels_near(h, gear, accent_color(), 20), 0) << "a resting icon in the accent";
  EXPECT_GT(pixels_near(h, mic, accent_color()), 15) << "a hovered icon turns to the accent";
  EXPECT_EQ(pixels_near(h, mic, muted_text_color(), 4), 0);

  // The call buttons: body at rest in its colour, icon in the content colour
  // on it (#0D1729 on a bright fill, #F8FBFF on a dark one).
  const struct {
    Rect body;
    Color fill;
  } calls[] = {{{696, 46, 736, 82}, accent_color()}, {{748, 46, 788, 82}, danger_color()}};
  for (const auto& c : calls) {
    EXPECT_EQ(h.pixel(int(c.body.left) + 4, int(c.body.center().y)), c.fill);
    const Color icon = content_color_on(c.fill);
    const Color other = is_bright(c.fill) ? rgb(0xF8, 0xFB, 0xFF) : rgb(0x0D, 0x17, 0x29);
    EXPECT_GT(pixels_near(h, c.body.shrink(8), icon), 15) << "no icon in the content colour";
    EXPECT_EQ(pixels_near(h, c.body.shrink(8), other, 20), 0) << "the icon would not contrast";
  }
  // The focused name field's outline is in the accent.
  EXPECT_EQ(h.pixel(24, 159), accent_color());
}

TEST_F(KitPaint, GalleryDark) {
  show_gallery(kit_test::dark_theme(), "kit_gallery_dark");
}
TEST_F(KitPaint, GalleryLight) {
  show_gallery(kit_test::light_theme(), "kit_gallery_light");
}

}  // namespace
}  // namespace lumeko
