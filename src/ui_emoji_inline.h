// Emoji inside laid-out text: the text is cut into plain runs and emoji runs
// (the longest catalogue key starting at a character other than a Latin or
// Cyrillic letter or a space); each emoji run becomes a transparent
// placeholder of an emoji image's width, and after the text is painted the
// images are painted over the placeholders.
//
// The catalogue is reached through InlineEmojiSource, so that any catalogue
// (the program's, or a small one in a test) can serve.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/fonts.h"
#include "gui/geometry.h"

namespace lumeko {

struct Painter;
class GuiContext;

struct InlineEmojiSource {
  // Byte length of the longest catalogue key that starts at text[pos]; 0: none.
  std::function<std::size_t(std::string_view text, std::size_t pos)> longest_key;
  // Paints the catalogue item of the key into the square.
  std::function<void(const Painter&, std::string_view key, const Rect& square)> paint;
};

struct TextSegment {
  std::size_t begin = 0, end = 0;  // bytes of the text
  bool emoji = false;
};

// The runs of the text, in order, covering it whole.
std::vector<TextSegment> split_emoji_runs(std::string_view text, const InlineEmojiSource& source);

// The side of an emoji image inline at a font size: 1.28 x size, or 44 in the
// large mode (a short text of at most five runs, all emoji or blank).
float inline_emoji_side(std::string_view text, const std::vector<TextSegment>& runs, float size,
                        bool large);

// A text laid out with placeholders, for painting: each piece is a run placed
// at x on a row.
struct InlineLayout {
  struct Piece {
    std::size_t begin = 0, end = 0;
    bool emoji = false;
    float x = 0, width = 0;
    int row = 0;
  };
  std::vector<Piece> pieces;
  std::vector<float> row_top;  // per row, from the layout's top
  float row_height = 0;        // every row's height
  float emoji_side = 0;        // 0 when no emoji
  FontChoice font;
  Vec2 size;
};

// Lays the text out in the proportional font at the size (rows broken at line
// breaks and, when finite, at the wrap width).
InlineLayout split_emoji_segments(GuiContext& ctx, std::string_view text, float size,
                                  float wrap_width, const InlineEmojiSource* source, bool large);
// The same in any font.
InlineLayout layout_inline(GuiContext& ctx, std::string_view text, const FontChoice& font,
                           float wrap_width, const InlineEmojiSource* source, bool large);

// Paints the plain runs of the layout at pos in the colour.
void paint_inline_text(const Painter& p, Vec2 pos, std::string_view text,
                       const InlineLayout& layout, Color color);
// Paints the emoji images over the placeholders: squares centred on each
// placeholder and on its row's vertical centre.
void paint_inline_emoji(const Painter& p, Vec2 pos, std::string_view text,
                        const InlineLayout& layout, const InlineEmojiSource& source);

}  // namespace lumeko
