// Text painters: the ways screens paint text at computed positions (names in
// lists, captions of buttons and rows, headings, badges, counters) and
// separator lines. Text is UTF-8, sizes in points; bold selects the family
// "bold".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "gui/geometry.h"
#include "gui/text_layout.h"

namespace lumeko {

struct Painter;

struct TextRun {
  std::string text;
  Color color;
};

// One line in a rectangle: left-aligned, vertically centred, cut with "…" when
// too long; nothing is painted outside the rectangle.
void paint_label(const Painter& p, const Rect& r, std::string_view text, float size, Color color,
                 bool bold);
// The general form: a prepared text limited to one row of the rectangle's width.
void paint_text_in_rect(const Painter& p, const Rect& r, LayoutJob job, Color fallback);
// One bold line of several runs, each in its own colour, cut as a whole.
void paint_text_runs(const Painter& p, const Rect& r, std::span<const TextRun> runs, float size);
// Text starting at a point, vertically centred on it; returns its rectangle.
Rect paint_text_at(const Painter& p, Vec2 point, std::string_view text, float size, Color color,
                   bool bold);
// Text centred on a rectangle, neither cut nor clipped; returns its rectangle.
Rect paint_text_centered(const Painter& p, const Rect& r, std::string_view text, float size,
                         Color color, bool bold);
// A 1-point horizontal line in the divider colour.
void paint_divider(const Painter& p, float x, float y, float width);

}  // namespace lumeko
