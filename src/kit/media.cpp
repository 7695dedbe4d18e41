/*
 * Keeps a replaceable set of picture painters in the context's memory and routes avatars, images,
 * covers and name badges to them. Each painter is tested before it is called, so an unset one
 * gives a "not painted" result, or the catalogue picture in the case of a badge.
 */
#include "kit/media.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/emoji_paint.h"
#include "kit/text.h"
#include "records/card.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

WidgetId media_key() {
  return ImHashStr("kit/media-painters");
}

}  // namespace

void set_media_painters(GuiContext& ctx, MediaPainters painters) {
  ctx.memory().set(media_key(), std::move(painters));
}

const MediaPainters& media_painters(GuiContext& ctx) {
  return ctx.memory().get<MediaPainters>(media_key());
}

bool paint_animated_avatar_value(const Painter& p, Vec2 center, float radius,
                                 std::string_view value) {
  const auto& m = media_painters(*p.ctx);
  return m.animated_avatar && m.animated_avatar(p, center, radius, value);
}

std::optional<Texture> paint_image_value(GuiContext& ctx, std::string_view value, bool large) {
  const auto& m = media_painters(ctx);
  if (value.empty() || !m.image) return std::nullopt;
  return m.image(ctx, value, large);
}

bool paint_cover_image(const Painter& p, const Rect& r, std::string_view value, bool large,
                       float radius) {
  const auto& m = media_painters(*p.ctx);
  if (value.empty() || !m.cover) return false;
  // Outside the clip the cover counts as painted: the painter is not run and the caller is not
  // told to fall back.
  if (!r.intersects(p.clip)) return true;
  return m.cover(p, r, value, large, radius);
}

void paint_name_with_badge(const Card* card, const Painter& p, Rect& r, std::string_view text,
                           float size, Color color, bool bold) {
  const auto& m = media_painters(*p.ctx);
  if (card && !card->emoji_status.empty()) {
    const float side = std::min({r.height(), size + 5, r.width()});
    if (side > 8) {
      const float w = layout_line(*p.ctx, text, text_font(size, bold)).size.x;
      // With size 15 and a row 200 wide and 24 high from x = 0, a 60-point name puts the 20-point
      // badge at 65 and r ends at 61. A 190-point name pins the badge at 180 and leaves 176 for
      // the text.
      const float x = std::min(r.right - side, r.left + w + 5);
      const float top = r.center().y - side / 2;
      const Rect square{x, top, x + side, top + side};
      if (m.emoji_status) {
        m.emoji_status(p, card->emoji_status, square);
      } else {
        paint_catalog_item(p, square, card->emoji_status);
      }
      // The caller sees the shortened r. When 4 points or less remain, only the badge is painted.
      r.right = x - 4;
      if (r.width() <= 4) return;
    }
  }
  paint_label(p, r, text, size, color, bold);
}

}  // namespace lumeko
