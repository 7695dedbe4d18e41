/*
 * Cuts text into plain runs and emoji keys, places both on rows of equal height, and paints words
 * and images in two separate passes over that one layout. layout_inline does the placing: it gets
 * the runs from split_emoji_runs and the placeholder width from inline_emoji_side. Pieces hold
 * byte offsets and no text, so both painters must be given the very text the layout was made from,
 * and the same position.
 */
#include "ui_emoji_inline.h"

#include <algorithm>
#include <cmath>

#include "gui/paint.h"
#include "gui/text_layout.h"
#include "ui.h"

namespace lumeko {
namespace {

// The code point at text[pos] and its length (1 for a stray byte).
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t* len) {
  const auto b = static_cast<unsigned char>(text[pos]);
  std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text counts as one byte, so the loop below cannot read
  // past the end.
  if (pos + n > text.size()) n = 1;
  // The shift leaves the lead byte's payload bits: 0xD0 0x96 gives 0x10, then 0x10 << 6 | 0x16 =
  // 0x416.
  char32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  *len = n;
  return cp;
}

// Letters and blanks never begin an emoji run (so "a" followed by a keycap
// stays text).
bool never_starts_emoji(char32_t c) {
  // Digits are not listed, because a keycap emoji begins with one; 0xD7 and 0xF7 are the signs ×
  // and ÷ among the Latin letters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x400 && c <= 0x52F) ||
         c == ' ';
}

float line_height(GuiContext& ctx, const FontChoice& font) {
  return layout_line(ctx, "Ag", font).size.y;
}

}  // namespace

std::vector<TextSegment> split_emoji_runs(std::string_view text, const InlineEmojiSource& source) {
  std::vector<TextSegment> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    const char32_t c = code_point_at(text, pos, &len);
    std::size_t key = 0;
    // Calling an empty std::function throws, so a source without longest_key leaves the whole text
    // plain.
    if (!never_starts_emoji(c) && source.longest_key) {
      key = std::min(source.longest_key(text, pos), text.size() - pos);
    }
    if (key > 0) {
      out.push_back({pos, pos + key, true});
      pos += key;
      continue;
    }
    // Plain characters extend the last run, while each emoji key keeps a run of its own. "hi"
    // followed by two 4-byte keys gives 0–2 plain, 2–6 emoji and 6–10 emoji.
    if (out.empty() || out.back().emoji) out.push_back({pos, pos, false});
    pos += len;
    out.back().end = pos;
  }
  return out;
}

float inline_emoji_side(std::string_view text, const std::vector<TextSegment>& runs, float size,
                        bool large) {
  // Blank runs count too: three emoji with spaces between them make five runs and stay large, a
  // fourth makes seven and does not.
  if (large && runs.size() <= 5) {
    const bool all = std::all_of(runs.begin(), runs.end(), [&](const TextSegment& s) {
      if (s.emoji) return true;
      const std::string_view t = text.substr(s.begin, s.end - s.begin);
      return t.find_first_not_of(" \n\t") == std::string_view::npos;
    });
    if (all) return 44;
  }
  return 1.28f * size;
}

InlineLayout split_emoji_segments(GuiContext& ctx, std::string_view text, float size,
                                  float wrap_width, const InlineEmojiSource* source, bool large) {
  return layout_inline(ctx, text, text_font(size, false), wrap_width, source, large);
}

InlineLayout layout_inline(GuiContext& ctx, std::string_view text, const FontChoice& font,
                           float wrap_width, const InlineEmojiSource* source, bool large) {
  InlineLayout out;
  out.font = font;
  const float size = font.size;
  const std::vector<TextSegment> runs =
      source ? split_emoji_runs(text, *source) : std::vector<TextSegment>{{0, text.size(), false}};
  const bool any_emoji = std::any_of(runs.begin(), runs.end(), [](auto& s) { return s.emoji; });
  out.emoji_side = any_emoji ? inline_emoji_side(text, runs, size, large) : 0;
  // The 4 points are spare height around the image; paint_inline_emoji subtracts them again to get
  // its square.
  out.row_height = std::max(line_height(ctx, font), any_emoji ? out.emoji_side + 4 : 0.0f);

  int row = 0;
  float x = 0, widest = 0;
  const auto place = [&](std::size_t b, std::size_t e, bool emoji, float w) {
    // Without x > 0, a piece wider than the wrap width would leave an empty row before it. Such a
    // piece is not split but overhangs its row. With a width of 100, x = 80 and w = 30 start a new
    // row.
    if (x > 0 && x + w > wrap_width) {
      widest = std::max(widest, x);
      ++row;
      x = 0;
    }
    out.pieces.push_back({b, e, emoji, x, w, row});
    x += w;
  };
  for (const TextSegment& s : runs) {
    if (s.emoji) {
      place(s.begin, s.end, true, out.emoji_side);
      continue;
    }
    // Plain runs go in words (each ending after its blanks) so rows can break.
    std::size_t b = s.begin;
    while (b < s.end) {
      // A line break makes no piece, only a new row, so one at the end of the text still adds an
      // empty row to the height.
      if (text[b] == '\n') {
        widest = std::max(widest, x);
        ++row;
        x = 0;
        ++b;
        continue;
      }
      // Since text[b] is no line break, one of the two loops moves e forward and the outer loop
      // ends. Leading blanks become a piece of their own.
      std::size_t e = b;
      while (e < s.end && text[e] != ' ' && text[e] != '\n')
        ++e;
      while (e < s.end && text[e] == ' ')
        ++e;
      place(b, e, false, layout_line(ctx, text.substr(b, e - b), font).size.x);
      b = e;
    }
  }
  widest = std::max(widest, x);
  // row is the last index, not a count: even empty text has one row and its full height.
  for (int r = 0; r <= row; ++r)
    out.row_top.push_back(static_cast<float>(r) * out.row_height);
  out.size = {widest, static_cast<float>(row + 1) * out.row_height};
  return out;
}

void paint_inline_text(const Painter& p, Vec2 pos, std::string_view text,
                       const InlineLayout& layout, Color color) {
  const FontChoice& font = layout.font;
  for (const auto& piece : layout.pieces) {
    if (piece.emoji) continue;
    const Galley g =
        layout_line(*p.ctx, text.substr(piece.begin, piece.end - piece.begin), font, color);
    // Emoji can make a row taller than its text, so each word is centred in the row.
    const float top = layout.row_top[piece.row] + (layout.row_height - g.size.y) / 2;
    paint_galley(p, {pos.x + piece.x, pos.y + top}, g, color);
  }
}

void paint_inline_emoji(const Painter& p, Vec2 pos, std::string_view text,
                        const InlineLayout& layout, const InlineEmojiSource& source) {
  if (!source.paint) return;
  for (const auto& piece : layout.pieces) {
    if (!piece.emoji) continue;
    // When the emoji set the row height, this is half of emoji_side, and the square fills its
    // placeholder exactly.
    const float half = layout.row_height > 0 ? (layout.row_height - 4) / 2 : 10;
    const Vec2 c{pos.x + piece.x + piece.width / 2,
                 pos.y + layout.row_top[piece.row] + layout.row_height / 2};
    source.paint(p, text.substr(piece.begin, piece.end - piece.begin),
                 {c.x - half, c.y - half, c.x + half, c.y + half});
  }
}

}  // namespace lumeko
