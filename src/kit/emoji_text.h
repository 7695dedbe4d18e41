// Inline emoji in text: message texts, previews, names and drafts hold emoji
// and pack items as plain characters, which the fonts cannot draw (pack items)
// or draw in their own style. Such a text is laid out with a transparent
// placeholder where a catalogue key stands, and the catalogue picture is
// painted over it.
//
//   EmojiText t = split_emoji_segments(ctx, text, 14, wrap, text_color(), false);
//   paint_emoji_galley(painter, x, y, t);   // pictures, then the text
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "gui/geometry.h"
#include "gui/paint.h"
#include "gui/text_layout.h"

namespace lumeko {

class GuiContext;

// A text laid out with emoji placeholders: the layout and, for each of its
// sections, the catalogue key it stands for (empty for plain text) and its line
// height (the emoji side + 4; 0 for plain text, which keeps its font's own).
struct EmojiText {
  Galley galley;
  std::vector<std::string> keys;
  std::vector<float> line_heights;
};

// Lays the text out in the proportional family at `font_size`, wrapping at
// `wrap_width` (infinity: no wrapping) without a row limit. Emoji are drawn at
// 1.28 x the font size, or 44 points when `large` (the message row) and the text
// is a few emoji and blanks only. Never fails.
EmojiText split_emoji_segments(GuiContext& ctx, std::string_view text, float font_size,
                               float wrap_width, Color color, bool large);

// Paints the catalogue pictures over the placeholders of a text laid out at (x, y).
void paint_inline_emoji(const Painter& p, float x, float y, const EmojiText& text);
// The pictures, then the text itself in the main text colour where its sections
// set none.
void paint_emoji_galley(const Painter& p, float x, float y, const EmojiText& text);
// One line of text with inline emoji in the rectangle (chat-list previews,
// dialog rows): the first line, at most 64 characters, 13 points, muted colour,
// vertically centred, clipped to the rectangle.
void paint_emoji_label(const Painter& p, const Rect& rect, std::string_view text);

}  // namespace lumeko
