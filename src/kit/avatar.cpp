/*
 * Paints avatars, game icons and activity labels, trying a picture first and falling back to a
 * coloured shape with a letter or icon. The fallback depends only on the name or title and the
 * theme, so a person or game looks the same wherever it is painted. The paint functions draw into
 * a rectangle or circle given by the caller; activity_card alone takes its own place in the layout
 * and senses the pointer.
 */
#include "kit/avatar.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/fonts.h"
#include "gui/paint.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Gives a whole corner radius from 0 to 255: 13.6 becomes 14 and 300 becomes 255.
float whole_radius(float r) {
  return std::clamp(std::round(r), 0.0f, 255.0f);
}

// An offset of 0.72 r on both axes puts the dot's centre about 1.02 r from the avatar's centre,
// just past its rim at the lower right. The larger disc leaves a ring 1.5 wide in the sidebar's
// colour. The dot's size does not follow r.
void presence_dot(const Painter& p, float cx, float cy, float r, Color dot) {
  const Vec2 c{cx + 0.72f * r, cy + 0.72f * r};
  fill_circle(p, c, 6, sidebar_color());
  fill_circle(p, c, 4.5f, dot);
}

}  // namespace

// For "ab" this gives 97 * 31 + 98 = 3105, and 3105 mod 6 = 3. Changing the hash, or the size or
// order of the palette, changes the colours people already have.
std::size_t name_palette_index(std::string_view name) {
  std::uint64_t h = 0;
  for (unsigned char b : name)
    h = h * 31 + b;
  return static_cast<std::size_t>(h % avatar_palette.size());
}

std::string initial_letter(std::string_view text) {
  if (text.empty()) return "?";
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  // U8_NEXT gives a negative value for malformed UTF-8.
  if (c < 0) return "?";
  // A code point outside the basic plane takes two UTF-16 units, and U16_APPEND_UNSAFE does not
  // check for room.
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar up[16];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = u_strToUpper(up, 16, src, n, "", &err);
  std::string out;
  // If the conversion fails, the character is returned in its original case.
  if (U_FAILURE(err) || len <= 0 || len > 16) {
    append_utf8(out, static_cast<char32_t>(c));
    return out;
  }
  // Upper-casing can yield several characters, and surrogate pairs must be joined again before
  // they are written as UTF-8.
  for (int32_t k = 0; k < len;) {
    UChar32 u;
    U16_NEXT(up, k, len, u);
    append_utf8(out, static_cast<char32_t>(u));
  }
  return out;
}

// Titles match exactly, case included; other titles share the last colour.
Color game_color(std::string_view title) {
  if (title == "Dota 2" || title == "VALORANT") return rgb(0xB5, 0x36, 0x43);
  if (title == "Counter-Strike 2") return rgb(0xC6, 0x75, 0x19);
  if (title == "Fortnite") return rgb(0x46, 0x63, 0xE0);
  return rgb(0x35, 0x5C, 0x98);
}

// A mood other than these two, an empty one included, gets the success colour.
Color presence_color(std::string_view mood) {
  if (mood == "Не беспокоить") return danger_color();
  if (mood == "Отошёл") return rgb(0xFF, 0xD7, 0x00);
  return success_color();
}

void paint_initial_avatar(const Painter& p, float cx, float cy, std::string_view name, bool online,
                          float r) {
  const Color tone = avatar_palette[name_palette_index(name)];
  // The palette colour is only a tint over the background, weaker in the light theme, so that the
  // letter in the text colour stands out.
  fill_circle(p, {cx, cy}, r, mix(background_color(), tone, is_light_theme() ? 0.23f : 0.36f));
  paint_text_centered(p, {cx - r, cy - r, cx + r, cy + r}, initial_letter(name), r, text_color(),
                      true);
  if (online) presence_dot(p, cx, cy, r, success_color());
}

// The initial is the fallback for an animated avatar that cannot be painted as well as for a
// missing image. It is asked for without its dot, because the dot is drawn once at the end, on top
// of whichever picture was used and in the colour of the card's mood.
void paint_avatar(const Card& card, const Painter& p, float cx, float cy, std::string_view name,
                  bool online, float r) {
  if (card.avatar.size() > 3 && card.avatar.starts_with("ani:")) {
    if (!paint_animated_avatar_value(p, {cx, cy}, r, card.avatar)) {
      paint_initial_avatar(p, cx, cy, name, false, r);
    }
  } else if (auto tex = paint_image_value(*p.ctx, card.avatar, false); tex && *tex) {
    // A corner radius of half the square's side turns the picture into a circle.
    paint_image(p, {cx - r, cy - r, cx + r, cy + r}, *tex, {0, 0, 1, 1}, kWhite, whole_radius(r));
  } else {
    paint_initial_avatar(p, cx, cy, name, false, r);
  }
  if (online) presence_dot(p, cx, cy, r, presence_color(card.mood));
}

// The corner radius follows the size: r = 20 gives a square of 40 with corners of 13.6, rounded to
// 14 in the fallback, and an icon of 22.
void paint_room_avatar(const Painter& p, float cx, float cy, float r, std::string_view image) {
  const Rect sq{cx - r, cy - r, cx + r, cy + r};
  if (paint_cover_image(p, sq, image, false, 0.68f * r)) return;
  fill_rect(p, sq, whole_radius(0.68f * r), accent_tint_color());
  paint_icon(p, cx, cy, "group", 1.1f * r, accent_color());
}

Color user_color(const Card& card) {
  const Color c = rgb(card.color.r, card.color.g, card.color.b);
  // Only a bright colour in the light theme is changed; other colours are returned as the card has
  // them.
  if (!is_light_theme() || !is_bright(c)) return c;
  return mix(c, text_color(), 0.4f);
}

// The letter scales with the height, 27.36 for an icon of 48, but the corner radius is fixed at 9,
// which makes the fallback in an 18-point badge a circle.
void paint_game_icon(const Painter& p, const Rect& r, const Activity& activity) {
  if (paint_cover_image(p, r, activity.icon, false, 9)) return;
  fill_rect(p, r, 9, game_color(activity.title));
  paint_text_centered(p, r, initial_letter(activity.title), 0.57f * r.height(), text_color(), true);
}

void paint_playing_badge(const Painter& p, Rect& r, const Activity& activity) {
  const float cy = r.center().y;
  paint_game_icon(p, {r.left, cy - 9, r.left + 18, cy + 9}, activity);
  // 18 for the icon and 6 for the gap. The caller's rectangle itself is changed, so pass a copy if
  // the full one is needed afterwards.
  r.left += 24;
  paint_label(p, r, "Играет в " + activity.title, 13, success_color(), false);
}

std::string running_time_text(std::uint64_t seconds) {
  const auto two = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
  return two(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

void activity_card(GuiContext& ctx, const Activity& activity, std::uint64_t seconds) {
  const bool light = is_light_theme();
  const Rect r = kit::take_rect({kit::available_width(), 72});
  // Only the hover state is used, for the tooltip; the card does nothing on a click and takes no
  // keyboard focus.
  const kit::Sensed s = kit::sense_click(ctx, r, kit::widget_id("activity-card"),
                                         CursorShape::Default, kit::Focusable::no);
  const Painter p = window_painter(ctx);
  fill_rect(p, r, 15, accent_tint_color());
  // A margin of 12 above and below the 48-point icon fills the height of 72; the text starts 14 to
  // the right of the icon.
  paint_game_icon(p, Rect::from_size({r.left + 12, r.top + 12}, {48, 48}), activity);
  const std::string playing = "Играет в " + activity.title;
  paint_label(p, {r.left + 74, r.top + 10, r.right - 10, r.top + 35}, playing, 16,
              light ? rgb(29, 40, 61) : rgb(237, 242, 252), true);
  fill_circle(p, {r.left + 78, r.top + 49}, 3.5f, light ? rgb(4, 119, 89) : rgb(86, 214, 167));
  paint_label(p, {r.left + 90, r.top + 39, r.right - 10, r.top + 59}, running_time_text(seconds),
              14, light ? rgb(56, 73, 100) : rgb(198, 211, 233), false);
  if (s.hovered) kit::tooltip(playing);
  request_repaint_after(ctx, 1.0);
}

}  // namespace lumeko
