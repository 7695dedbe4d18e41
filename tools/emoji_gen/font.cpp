/*
 * Opens a colour bitmap font with FreeType, turns a code point sequence into a single glyph and
 * draws that glyph as a square image. The constructor opens the face, selects its first bitmap
 * size and then fills lookups_ from the GSUB table, one map per ligature lookup, keyed by first
 * glyph. glyph_for maps code points to glyphs and passes them through those maps in order. render
 * loads into the one glyph slot of the face, so threads must not share an EmojiFont.
 */
#include "tools/emoji_gen/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <span>
#include <stdexcept>

namespace lumeko::emoji_gen {

// The face goes first, because closing the library would already destroy it. The null checks
// matter when the constructor throws halfway and only part was opened.
struct EmojiFont::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// Big-endian reads that stay inside the table: a short table reads as zeros,
// which the walkers below treat as "nothing here".
struct Table {
  std::span<const std::uint8_t> bytes;
  std::uint16_t u16(std::size_t at) const {
    // In a 10-byte table the last readable position is 8; at 9 the second byte would lie outside.
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
  }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2);
  }
};

// Coverage index of each glyph the coverage table lists.
std::vector<std::pair<std::uint16_t, std::uint16_t>> read_coverage(const Table& t, std::size_t at) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
  const std::uint16_t format = t.u16(at);
  if (format == 1) {
    const std::uint16_t count = t.u16(at + 2);
    for (std::uint16_t i = 0; i < count; ++i)
      out.emplace_back(t.u16(at + 4 + 2 * i), i);
  } else if (format == 2) {
    const std::uint16_t ranges = t.u16(at + 2);
    for (std::uint16_t r = 0; r < ranges; ++r) {
      const std::size_t rec = at + 4 + 6 * r;
      const std::uint16_t first = t.u16(rec);
      const std::uint16_t last = t.u16(rec + 2);
      const std::uint16_t index = t.u16(rec + 4);
      // The counter is wider than a glyph id on purpose: with 16 bits a range ending at 0xFFFF
      // would wrap to 0 and never finish.
      for (std::uint32_t g = first; g <= last; ++g) {
        // A range of glyphs 40 to 42 that starts at index 5 gives 40 as 5, 41 as 6 and 42 as 7.
        out.emplace_back(static_cast<std::uint16_t>(g),
                         static_cast<std::uint16_t>(index + g - first));
      }
    }
  }
  return out;
}

}  // namespace

EmojiFont::EmojiFont(const std::string& path) : handles_(std::make_unique<Handles>()) {
  if (FT_Init_FreeType(&handles_->library) != 0)
    throw std::runtime_error("FreeType failed to start");
  if (FT_New_Face(handles_->library, path.c_str(), 0, &handles_->face) != 0) {
    throw std::runtime_error("cannot open font " + path);
  }
  // Bitmaps load only for a selected size, so a strike must be chosen before any glyph is
  // rendered.
  if (handles_->face->num_fixed_sizes < 1 || FT_Select_Size(handles_->face, 0) != 0) {
    throw std::runtime_error("font has no bitmap strike: " + path);
  }
  read_ligatures();
}

// Defined here because unique_ptr needs the complete Handles type to delete it.
EmojiFont::~EmojiFont() = default;

void EmojiFont::read_ligatures() {
  FT_ULong length = 0;
  const FT_ULong tag = FT_MAKE_TAG('G', 'S', 'U', 'B');
  // The first call only asks for the length, the second fills the buffer. A font without the table
  // keeps lookups_ empty, and then only sequences that map to one glyph directly are found.
  if (FT_Load_Sfnt_Table(handles_->face, tag, 0, nullptr, &length) != 0) return;
  std::vector<std::uint8_t> bytes(length);
  if (FT_Load_Sfnt_Table(handles_->face, tag, 0, bytes.data(), &length) != 0) return;
  const Table t{bytes};

  const std::size_t list = t.u16(8);
  const std::uint16_t lookups = t.u16(list);
  for (std::uint16_t i = 0; i < lookups; ++i) {
    // Offsets in this table count from the start of the structure that holds them, here the lookup
    // list, not from the start of the table.
    const std::size_t lookup = list + t.u16(list + 2 + 2 * i);
    std::uint16_t type = t.u16(lookup);
    const std::uint16_t subtables = t.u16(lookup + 4);
    LigatureLookup found;
    for (std::uint16_t s = 0; s < subtables; ++s) {
      std::size_t sub = lookup + t.u16(lookup + 6 + 2 * s);
      std::uint16_t sub_type = type;
      if (type == 7) {  // extension: the real subtable lies further on
        sub_type = t.u16(sub + 2);
        // The 32-bit offset counts from the extension subtable itself.
        sub = sub + t.u32(sub + 4);
      }
      // Only ligature substitution (type 4, format 1) is read; other kinds of substitution are
      // ignored.
      if (sub_type != 4 || t.u16(sub) != 1) continue;
      const auto coverage = read_coverage(t, sub + t.u16(sub + 2));
      const std::uint16_t sets = t.u16(sub + 4);
      for (const auto& [first, index] : coverage) {
        if (index >= sets) continue;
        const std::size_t set = sub + t.u16(sub + 6 + 2 * index);
        const std::uint16_t count = t.u16(set);
        for (std::uint16_t l = 0; l < count; ++l) {
          const std::size_t lig = set + t.u16(set + 2 + 2 * l);
          Ligature entry;
          entry.glyph = t.u16(lig);
          const std::uint16_t components = t.u16(lig + 2);
          // The component count includes the first glyph, which the coverage table already gave.
          // With 3 components, two are read, at lig + 4 and lig + 6.
          for (std::uint16_t c = 1; c < components; ++c)
            entry.rest.push_back(t.u16(lig + 4 + 2 * (c - 1)));
          // Appending keeps the font's own order, which apply() needs to pick the preferred
          // ligature.
          found[first].push_back(std::move(entry));
        }
      }
    }
    if (!found.empty()) lookups_.push_back(std::move(found));
  }
}

std::vector<std::uint16_t> EmojiFont::apply(const LigatureLookup& lookup,
                                            std::vector<std::uint16_t> glyphs) const {
  std::vector<std::uint16_t> out;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    const auto it = lookup.find(glyphs[i]);
    bool matched = false;
    if (it != lookup.end()) {
      // The font lists its ligatures in order of preference.
      for (const Ligature& lig : it->second) {
        // With 3 glyphs, i at 1 and 2 more components, 4 exceeds 3 and the ligature cannot fit; a
        // shorter one may still follow.
        if (i + 1 + lig.rest.size() > glyphs.size()) continue;
        if (!std::equal(lig.rest.begin(), lig.rest.end(),
                        glyphs.begin() + static_cast<std::ptrdiff_t>(i) + 1))
          continue;
        out.push_back(lig.glyph);
        // Steps over the joined glyphs. The new glyph is not looked at again in this pass, but a
        // later lookup can join it further.
        i += 1 + lig.rest.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(glyphs[i++]);
  }
  return out;
}

std::uint32_t EmojiFont::glyph_for(const std::vector<char32_t>& sequence) const {
  std::vector<std::uint16_t> glyphs;
  for (char32_t c : sequence) {
    if (c == 0xFE0F || c == 0xFE0E) continue;
    const FT_UInt g = FT_Get_Char_Index(handles_->face, c);
    // Glyph 0 is FreeType's answer for a missing character; one such code point fails the whole
    // sequence.
    if (g == 0 || g > 0xFFFF) return 0;
    glyphs.push_back(static_cast<std::uint16_t>(g));
  }
  for (const LigatureLookup& lookup : lookups_)
    glyphs = apply(lookup, std::move(glyphs));
  return glyphs.size() == 1 ? glyphs[0] : 0;
}

Image EmojiFont::render(std::uint32_t glyph) const {
  FT_Face face = handles_->face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return {};
  const FT_Bitmap& bmp = face->glyph->bitmap;
  // Outline and grey glyphs give an empty image, which callers recognise by its zero width.
  if (bmp.pixel_mode != FT_PIXEL_MODE_BGRA) return {};
  const int w = static_cast<int>(bmp.width);
  const int h = static_cast<int>(bmp.rows);
  const int side = std::max(w, h);
  Image out(side, side);
  // A 136 by 128 bitmap gets a side of 136, with 4 empty rows above and below.
  const int ox = (side - w) / 2;
  const int oy = (side - h) / 2;
  for (int y = 0; y < h; ++y) {
    // Rows are found by pitch, as a row may be padded beyond its w * 4 bytes.
    const std::uint8_t* row = bmp.buffer + static_cast<std::ptrdiff_t>(y) * bmp.pitch;
    for (int x = 0; x < w; ++x) {
      // FreeType's colour bitmaps are premultiplied BGRA.
      out.at(ox + x, oy + y) = {row[x * 4 + 2] / 255.0f, row[x * 4 + 1] / 255.0f,
                                row[x * 4 + 0] / 255.0f, row[x * 4 + 3] / 255.0f};
    }
  }
  return out;
}

}  // namespace lumeko::emoji_gen
