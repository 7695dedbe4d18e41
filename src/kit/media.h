// What the kit's painters need of the image services: animated avatars, decoded
// pictures from the shared texture cache, cover pictures and the emoji-status
// item. The image code installs its painters per GUI context; until it does,
// every picture counts as unavailable and the painters draw their fallbacks
// (emoji statuses come from the emoji catalogue).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "gui/geometry.h"
#include "gui/texture.h"

namespace lumeko {

class GuiContext;
struct Painter;
struct Card;

struct MediaPainters {
  // An "ani:" avatar value as a circle; true when the value was such a value.
  std::function<bool(const Painter&, Vec2 center, float radius, std::string_view value)>
      animated_avatar;
  // The decoded picture of an image value, or none.
  std::function<std::optional<Texture>(GuiContext&, std::string_view value, bool large)> image;
  // A cover picture filling the rectangle; false when there is nothing to show.
  std::function<bool(const Painter&, const Rect&, std::string_view value, bool large, float radius)>
      cover;
  // The catalogue item of an emoji-status key in the square (the catalogue's
  // own painter when not set).
  std::function<void(const Painter&, std::string_view key, const Rect& square)> emoji_status;
};

void set_media_painters(GuiContext& ctx, MediaPainters painters);
const MediaPainters& media_painters(GuiContext& ctx);

bool paint_animated_avatar_value(const Painter& p, Vec2 center, float radius,
                                 std::string_view value);
std::optional<Texture> paint_image_value(GuiContext& ctx, std::string_view value, bool large);
bool paint_cover_image(const Painter& p, const Rect& r, std::string_view value, bool large,
                       float radius);

// A name as one label in the rectangle, with the card's emoji status as a
// square badge after it; the rectangle's right edge moves in to 4 points left
// of the badge.
void paint_name_with_badge(const Card* card, const Painter& p, Rect& r, std::string_view text,
                           float size, Color color, bool bold);

}  // namespace lumeko
