#include "kit/emoji_text.h"

#include <algorithm>
#include <cmath>

#include "emoji/emoji.h"
#include "kit/emoji_paint.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr float kLabelFontSize = 13.0f;
constexpr std::size_t kLabelChars = 64;

// The transparent colour is the mark itself: split_emoji_segments sets it on emoji sections and
// the painter looks for it here.
bool is_placeholder(const TextFormat& f) {
  return f.color && *f.color == kTransparent;
}

}  // namespace

EmojiText split_emoji_segments(GuiContext& ctx, std::string_view text, float font_size,
                               float wrap_width, Color color, bool large) {
  const std::vector<EmojiSegment> segments = find_emoji_segments(emoji_catalog(), text);
  const FontChoice plain_font{font_size, std::string(kProportionalFamily)};
  LayoutJob job;
  job.wrap.max_width = wrap_width;
  EmojiText out;
  const bool any =
      std::any_of(segments.begin(), segments.end(), [](const EmojiSegment& s) { return s.emoji; });
  // Without emoji the layout has one plain section, or none for an empty text; the keys then stay
  // empty too, which keeps both lists in step with the sections.
  if (!any) {
    if (!text.empty()) {
      job.append(text, {plain_font, color});
      out.keys.emplace_back();
      out.line_heights.push_back(0);
    }
    out.galley = layout_text(ctx, job);
    return out;
  }
  const float side = inline_emoji_side(segments, font_size, large);
  for (const EmojiSegment& s : segments) {
    if (!s.emoji) {
      job.append(s.text, {plain_font, color});
      out.keys.emplace_back();
      out.line_heights.push_back(0);
      continue;
    }
    // The key's own text, invisible, scaled to about the picture's width.
    const float width_at_20 =
        layout_line(ctx, s.text, {20.0f, std::string(kProportionalFamily)}).size.x;
    // Whole points: every new size is a font bake, and the placeholder is
    // invisible, so half a point of width does not matter.
    const float size = std::round(emoji_placeholder_font_size(side, width_at_20));
    // The floor of 2 points keeps a very wide key from rounding down to a font size of zero.
    const FontChoice font{std::max(size, 2.0f), std::string(kProportionalFamily)};
    job.append(s.text, {font, kTransparent});
    out.keys.emplace_back(s.text);
    out.line_heights.push_back(side + 4);
  }
  out.galley = layout_text(ctx, job);
  return out;
}

void paint_inline_emoji(const Painter& p, float x, float y, const EmojiText& text) {
  const Galley& g = text.galley;
  if (std::none_of(g.formats.begin(), g.formats.end(), is_placeholder)) return;
  std::optional<std::uint32_t> previous;
  for (const TextRow& row : g.rows) {
    for (const PlacedGlyph& glyph : row.glyphs) {
      // A key can span several glyphs, so a picture is painted at the first one only. The previous
      // section carries over from row to row, so a key broken by wrapping still gets one picture.
      const bool opens = !previous || *previous != glyph.section;
      previous = glyph.section;
      if (!opens || glyph.section >= g.formats.size() || !is_placeholder(g.formats[glyph.section]))
        continue;
      // Plain text laid out in a transparent colour also passes the placeholder test; its empty
      // key stops it here.
      if (glyph.section >= text.keys.size() || text.keys[glyph.section].empty()) continue;
      const float line = text.line_heights[glyph.section];
      // Undoes the side + 4 stored at layout: a line height of 48 gives a side of 44 and a half of
      // 22, so the picture starts 1 point right of the glyph.
      const float half = line > 0 ? (line - 4) / 2 : 10;
      const float cx = glyph.x + half + 1 + x;
      const float cy = row.top + row.height / 2 + y;
      paint_catalog_item(p, {cx - half, cy - half, cx + half, cy + half}, text.keys[glyph.section]);
    }
  }
}

void paint_emoji_galley(const Painter& p, float x, float y, const EmojiText& text) {
  paint_inline_emoji(p, x, y, text);
  if (text.galley.formats.empty()) return;
  paint_galley(p, {x, y}, text.galley, text_color());
}

void paint_emoji_label(const Painter& p, const Rect& rect, std::string_view text) {
  if (!p.ctx) return;
  const Painter clipped = with_clip(p, rect);
  const std::string line = first_line(text, kLabelChars);
  const EmojiText laid =
      split_emoji_segments(*p.ctx, line, kLabelFontSize, std::numeric_limits<float>::infinity(),
                           muted_text_color(), false);
  // Centring uses the laid-out height, so a line made taller by an emoji still sits in the middle.
  paint_emoji_galley(clipped, rect.left, rect.center().y - laid.galley.size.y / 2, laid);
}

}  // namespace lumeko
