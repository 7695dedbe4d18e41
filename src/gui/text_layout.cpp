/*
 * Breaks styled text into rows of placed glyphs and draws those rows into a toolkit draw list.
 * layout_text resolves one font per section, then walks the characters, closing a row at a newline
 * or when the next glyph would pass the maximum width. Each glyph keeps its section's index, which
 * must stay in step with the galley's formats: paint_galley uses it to find the font, resolved
 * again, and the colour. Glyph positions are relative to their row, and row tops to the galley.
 */
#include "gui/text_layout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/context.h"
#include "gui/paint.h"

namespace lumeko {

void LayoutJob::append(std::string_view s, TextFormat format) {
  const std::size_t begin = text.size();
  text.append(s);
  sections.push_back({begin, text.size(), std::move(format)});
}

// Joins the rows with newlines, so a wrapped row also ends in one and the result can differ from
// the job's text.
std::u32string Galley::text() const {
  std::u32string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += U'\n';
    for (const auto& g : rows[r].glyphs)
      out += g.c;
  }
  return out;
}

namespace {

// With a font baked at 30 and drawn at 15, scale is 0.5; baked advances and glyph boxes are
// multiplied by it.
struct SectionFont {
  ResolvedFont font;
  float scale = 1;  // draw size over baked size
};

float advance_of(const SectionFont& f, char32_t c) {
  if (!f.font.font) return 0;
  return f.font.font->GetCharAdvance(ImWchar(c)) * f.scale;
}

bool is_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == 0x3000;
}

// Characters that take no room and show nothing: controls, joiners, direction
// marks, variation selectors and tags. Without shaping they are left out.
bool is_invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// The width includes trailing spaces. Height and ascent come from the sections listed for the row,
// not from its glyphs, so a blank row keeps the height of its font.
void finish_row(TextRow& row, const std::vector<SectionFont>& fonts,
                const std::vector<std::uint32_t>& row_sections) {
  row.width = row.glyphs.empty() ? 0 : row.glyphs.back().x + row.glyphs.back().advance;
  float h = 0, asc = 0;
  for (std::uint32_t s : row_sections) {
    h = std::max(h, fonts[s].font.pixel_size);
    asc = std::max(asc, fonts[s].font.ascent);
  }
  row.height = h;
  row.ascent = asc;
}

}  // namespace

Galley layout_text(GuiContext& ctx, const LayoutJob& job) {
  Galley g;
  std::vector<SectionFont> fonts;
  for (const auto& s : job.sections) {
    g.formats.push_back(s.format);
    ResolvedFont rf = resolve_font(ctx, s.format.font);
    fonts.push_back({rf, rf.font ? rf.pixel_size / rf.font->FontSize : 1});
  }
  // No sections means no rows, while a section of empty text still gives one empty row of its
  // font's height.
  if (job.sections.empty()) return g;

  const TextWrap& wrap = job.wrap;
  // A zero or negative width becomes 0. Rows then still take one glyph each, because wrapping
  // needs a row that already has a glyph.
  const float max_w = wrap.max_width > 0 ? wrap.max_width : 0;
  TextRow row;
  std::vector<std::uint32_t> row_sections;
  bool stop = false;
  float y = 0;

  auto push_row = [&](TextRow&& r, std::vector<std::uint32_t>& secs) {
    finish_row(r, fonts, secs);
    r.top = y;
    y += r.height;
    g.rows.push_back(std::move(r));
  };
  // Ends the last allowed row with the overflow character.
  auto elide = [&](TextRow& r, std::uint32_t section) {
    g.elided = true;
    const std::u32string over = decode_utf8(wrap.overflow);
    const SectionFont& f = fonts[r.glyphs.empty() ? section : r.glyphs.back().section];
    float ow = 0;
    for (char32_t c : over)
      ow += advance_of(f, c);
    while (!r.glyphs.empty() && r.glyphs.back().x + r.glyphs.back().advance + ow > max_w)
      r.glyphs.pop_back();
    const std::uint32_t sec = r.glyphs.empty() ? section : r.glyphs.back().section;
    float x = r.glyphs.empty() ? 0 : r.glyphs.back().x + r.glyphs.back().advance;
    for (char32_t c : over) {
      const float a = advance_of(fonts[sec], c);
      r.glyphs.push_back({c, x, a, sec});
      x += a;
    }
    want_glyphs(ctx, fonts[sec].font, over);
  };
  // The min keeps the unsigned subtraction from wrapping below zero.
  auto rows_left = [&] { return wrap.max_rows - std::min(wrap.max_rows, g.rows.size()); };

  for (std::uint32_t si = 0; si < job.sections.size() && !stop; ++si) {
    const auto& sec = job.sections[si];
    // Out-of-range sections are cut to the text, and an end before the beginning gives an empty
    // section.
    const std::size_t b = std::min(sec.begin, job.text.size());
    const std::size_t e = std::clamp(sec.end, b, job.text.size());
    std::u32string chars = decode_utf8(std::string_view(job.text).substr(b, e - b));
    // Newlines and tabs count as invisible but are handled below, so they are kept. A carriage
    // return is dropped, which makes CRLF a single break.
    std::erase_if(chars, [](char32_t c) { return c != U'\n' && c != U'\t' && is_invisible(c); });
    want_glyphs(ctx, fonts[si].font, chars);
    // Recorded before any glyph is placed, so even an empty section counts toward the row's
    // height.
    if (row_sections.empty() || row_sections.back() != si) row_sections.push_back(si);
    for (char32_t c : chars) {
      // True only when max_rows is 0: a break in the last allowed row elides instead of pushing.
      if (rows_left() == 0) {
        stop = true;
        break;
      }
      if (c == U'\n') {
        // A newline here elides even when nothing follows it: "ab\n" in one row becomes "ab…".
        if (rows_left() == 1) {
          elide(row, si);
          stop = true;
          break;
        }
        push_row(std::move(row), row_sections);
        row = {};
        row_sections = {si};
        continue;
      }
      if (c == U'\t') c = U' ';
      const float a = advance_of(fonts[si], c);
      float x = row.glyphs.empty() ? 0 : row.glyphs.back().x + row.glyphs.back().advance;
      // Spaces never start a new row; they may hang past the maximum width. A row's first glyph is
      // placed whatever its width, so the loop always moves on.
      if (x + a > max_w && !row.glyphs.empty() && !is_space(c)) {
        if (rows_left() == 1) {
          // The glyph that does not fit is added so that elide measures the overflow in its font;
          // elide then removes it, as it already ends past the maximum width.
          row.glyphs.push_back({c, x, a, si});
          elide(row, si);
          stop = true;
          break;
        }
        // Break after the last space of the row unless words may be cut.
        std::size_t cut = row.glyphs.size();
        // With advances of 10 and a width of 50, "ab cde" overflows at "e": the cut falls after
        // the space at 3, and "c" and "d" move from 30 and 40 to 0 and 10. Without a space the cut
        // stays at the row's end and the word is split.
        if (!wrap.break_anywhere) {
          for (std::size_t k = row.glyphs.size(); k-- > 0;) {
            if (is_space(row.glyphs[k].c)) {
              cut = k + 1;
              break;
            }
          }
        }
        TextRow next;
        const float shift = cut < row.glyphs.size() ? row.glyphs[cut].x : 0;
        for (std::size_t k = cut; k < row.glyphs.size(); ++k) {
          PlacedGlyph pg = row.glyphs[k];
          pg.x -= shift;
          next.glyphs.push_back(pg);
        }
        // The carried glyphs must go before push_row, which measures the width from the last
        // glyph.
        row.glyphs.resize(cut);
        push_row(std::move(row), row_sections);
        row = std::move(next);
        // Lists the sections of the carried glyphs for the new row's height. Repeats and order do
        // not matter to the maxima in finish_row, but si stays last for the check at the start of
        // a section.
        row_sections = {si};
        for (const auto& pg : row.glyphs)
          if (pg.section != row_sections.front())
            row_sections.insert(row_sections.begin(), pg.section);
        x = row.glyphs.empty() ? 0 : row.glyphs.back().x + row.glyphs.back().advance;
      }
      row.glyphs.push_back({c, x, a, si});
    }
  }
  // Pushes the unfinished or elided row, including the empty one after a final newline. The test
  // keeps max_rows of 0 at no rows.
  if (g.rows.size() < wrap.max_rows) push_row(std::move(row), row_sections);
  for (const auto& r : g.rows)
    g.size.x = std::max(g.size.x, r.width);
  g.size.y = y;
  return g;
}

// The default wrap has no width limit, but a newline in the text still starts another row.
Galley layout_line(GuiContext& ctx, std::string_view text, const FontChoice& font,
                   std::optional<Color> color) {
  LayoutJob job;
  job.append(text, {font, color});
  return layout_text(ctx, job);
}

void paint_galley(const Painter& p, Vec2 pos, const Galley& g, Color fallback) {
  if (!p.list || p.clip.empty() || g.rows.empty()) return;
  GuiContext& ctx = *p.ctx;
  std::vector<SectionFont> fonts;
  fonts.reserve(g.formats.size());
  for (const auto& f : g.formats) {
    ResolvedFont rf = resolve_font(ctx, f.font);
    fonts.push_back({rf, rf.font ? rf.pixel_size / rf.font->FontSize : 1});
  }
  ImDrawList* l = p.list;
  // The false makes the painter's clip replace the draw list's current one instead of intersecting
  // it.
  l->PushClipRect(ImVec2(p.clip.left, p.clip.top), ImVec2(p.clip.right, p.clip.bottom), false);
  const bool other_texture = l->_CmdHeader.TextureId != kFontTexture;
  if (other_texture) l->PushTextureID(kFontTexture);
  // The origin is rounded apart from the glyph offsets, so spacing inside a row does not change
  // when the galley moves by a fraction.
  const float ox = std::round(pos.x), oy = std::round(pos.y);
  for (const TextRow& row : g.rows) {
    const float top = oy + row.top;
    if (top > p.clip.bottom || top + row.height < p.clip.top) continue;
    if (ox + row.width < p.clip.left || ox > p.clip.right) continue;
    // This count must use the same test as the drawing loop below: PrimReserve sets aside exactly
    // that space, and PrimRectUV fills it without growing it. Five visible glyphs need 30 indices
    // and 20 vertices.
    int visible = 0;
    for (const auto& pg : row.glyphs) {
      const ImFont* f = fonts[pg.section].font.font;
      const ImFontGlyph* gl = f ? f->FindGlyph(ImWchar(pg.c)) : nullptr;
      visible += gl && gl->Visible;
    }
    if (visible == 0) continue;
    l->PrimReserve(visible * 6, visible * 4);
    for (const auto& pg : row.glyphs) {
      const SectionFont& sf = fonts[pg.section];
      const ImFont* f = sf.font.font;
      const ImFontGlyph* gl = f ? f->FindGlyph(ImWchar(pg.c)) : nullptr;
      if (!gl || !gl->Visible) continue;
      const Color col = g.formats[pg.section].color.value_or(fallback);
      ImU32 c = toolkit_color(col);
      // Coloured glyphs carry their own colours in the atlas, so the tint becomes white and only
      // the alpha is kept.
      if (gl->Colored) c |= ~IM_COL32_A_MASK;
      const float k = sf.scale;
      // Puts all fonts of a row on one baseline: with a row ascent of 20, a font with ascent 12 is
      // moved down by 8.
      const float base_y = top + std::round(row.ascent - sf.font.ascent);
      const float x = ox + std::round(pg.x);
      l->PrimRectUV(ImVec2(x + gl->X0 * k, base_y + gl->Y0 * k),
                    ImVec2(x + gl->X1 * k, base_y + gl->Y1 * k), ImVec2(gl->U0, gl->V0),
                    ImVec2(gl->U1, gl->V1), c);
    }
  }
  if (other_texture) l->PopTextureID();
  l->PopClipRect();
}

}  // namespace lumeko
