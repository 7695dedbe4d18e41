/*
 * Lays text out and paints it at computed positions. Labels and coloured runs become a layout job
 * that paint_text_in_rect limits to one row and clips; the point and centre variants lay out a
 * whole line and return the rectangle it takes up, so callers can place things beside it.
 */
#include "kit/text.h"

#include "gui/paint.h"
#include "ui/ui.h"

namespace lumeko {

void paint_label(const Painter& p, const Rect& r, std::string_view text, float size, Color color,
                 bool bold) {
  LayoutJob job;
  job.append(text, {text_font(size, bold), color});
  paint_text_in_rect(p, r, std::move(job), color);
}

void paint_text_in_rect(const Painter& p, const Rect& r, LayoutJob job, Color fallback) {
  // These settings replace whatever wrap limits the caller's job had. Breaking anywhere lets a
  // long word fill the row up to the ellipsis.
  job.wrap.max_width = r.width();
  job.wrap.max_rows = 1;
  job.wrap.break_anywhere = true;
  job.wrap.overflow = "…";
  const Galley g = layout_text(*p.ctx, job);
  if (job.sections.empty()) return;
  const Painter clipped = with_clip(p, r);
  // Centring uses the laid-out height, so text taller than the rectangle is clipped equally at top
  // and bottom.
  paint_galley(clipped, {r.left, (r.top + r.bottom) / 2 - g.size.y / 2}, g, fallback);
}

void paint_text_runs(const Painter& p, const Rect& r, std::span<const TextRun> runs, float size) {
  LayoutJob job;
  for (const TextRun& run : runs)
    job.append(run.text, {text_font(size, true), run.color});
  paint_text_in_rect(p, r, std::move(job), text_color());
}

Rect paint_text_at(const Painter& p, Vec2 point, std::string_view text, float size, Color color,
                   bool bold) {
  const Galley g = layout_line(*p.ctx, text, text_font(size, bold), color);
  const Vec2 pos{point.x, point.y - g.size.y / 2};
  paint_galley(p, pos, g, color);
  return Rect::from_size(pos, g.size);
}

Rect paint_text_centered(const Painter& p, const Rect& r, std::string_view text, float size,
                         Color color, bool bold) {
  const Galley g = layout_line(*p.ctx, text, text_font(size, bold), color);
  const Vec2 c = r.center();
  const Vec2 pos{c.x - g.size.x / 2, c.y - g.size.y / 2};
  paint_galley(p, pos, g, color);
  return Rect::from_size(pos, g.size);
}

void paint_divider(const Painter& p, float x, float y, float width) {
  line_segment(p, {x, y}, {x + width, y}, {1, divider_color()});
}

}  // namespace lumeko
