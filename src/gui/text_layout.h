// Text layout: a text of one or more runs, each with its own font and colour,
// laid out in rows under wrapping settings (maximum width and rows, breaking
// inside words, the character that ends a cut row), then painted.
//
//   LayoutJob job;
//   job.append("Анна ", {{15, "bold"}, accent});
//   job.append("пишет…", {{15, "bold"}, muted});
//   job.wrap.max_width = 200; job.wrap.max_rows = 1; job.wrap.break_anywhere = true;
//   Galley g = layout_text(ctx, job);
//   paint_galley(painter, {x, y}, g, text_colour);
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/fonts.h"
#include "gui/geometry.h"

namespace lumeko {

class GuiContext;
struct Painter;

struct TextFormat {
  FontChoice font;
  std::optional<Color> color;  // none: the fallback colour given when painting
};

struct TextSection {
  std::size_t begin = 0, end = 0;  // byte range of the job's text
  TextFormat format;
};

struct TextWrap {
  float max_width = std::numeric_limits<float>::infinity();
  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  bool break_anywhere = false;  // a row may end inside a word
  std::string overflow = "…";   // ends a row cut by max_rows; empty: cut silently
};

struct LayoutJob {
  std::string text;
  std::vector<TextSection> sections;
  TextWrap wrap;
  void append(std::string_view s, TextFormat format);
};

struct PlacedGlyph {
  char32_t c = 0;
  float x = 0;  // left edge within the row
  float advance = 0;
  std::uint32_t section = 0;
};

struct TextRow {
  std::vector<PlacedGlyph> glyphs;
  float top = 0, height = 0, ascent = 0, width = 0;
};

struct Galley {
  std::vector<TextRow> rows;
  std::vector<TextFormat> formats;  // per section
  Vec2 size;
  bool elided = false;          // some text did not fit
  std::u32string text() const;  // the characters shown, row by row
};

Galley layout_text(GuiContext& ctx, const LayoutJob& job);
// One unwrapped row of a single run.
Galley layout_line(GuiContext& ctx, std::string_view text, const FontChoice& font,
                   std::optional<Color> color = std::nullopt);
// Paints with the top left corner at `pos`; rows outside the painter's clip
// are skipped.
void paint_galley(const Painter& p, Vec2 pos, const Galley& g, Color fallback);

}  // namespace lumeko
