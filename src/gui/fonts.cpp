#include "gui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <span>

#include "gui/context.h"
#include "gui/font_store.h"
#include "gui/texture.h"

namespace lumeko {

namespace {

// The standard characters: Latin-1, the Russian and Ukrainian Cyrillic
// letters, the spaces, dashes, quotes and dots of punctuation, the euro, the
// rouble, the numero and trade mark signs, the plain arrows, the minus sign and
// check marks. The toolkit's own font holds them up front; every other size
// holds only kEverySize at first and gets each character when a text first
// shows it there.
constexpr ImWchar kStandardRanges[] = {
    0x0020, 0x00FF, 0x0400, 0x045F, 0x0490, 0x0491, 0x2000, 0x2027, 0x2030, 0x203A,
    0x2060, 0x2064, 0x20AC, 0x20AC, 0x20BD, 0x20BD, 0x2116, 0x2116, 0x2122, 0x2122,
    0x2190, 0x2195, 0x2212, 0x2212, 0x2713, 0x2716, 0xFFFD, 0xFFFD,
};
// What the toolkit's built-in font holds.
constexpr ImWchar kBuiltinRange[] = {0x0020, 0x00FF};
// What the toolkit needs of every font: the space, its fallback characters
// and the ellipsis of cut texts.
constexpr ImWchar kEverySize[] = {0x0020, 0x0020, 0x002E, 0x002E, 0x003F,
                                  0x003F, 0x2026, 0x2026, 0xFFFD, 0xFFFD};
// Most characters outside the standard ones looked for, and sizes per family.
constexpr std::size_t kMaxExtraChars = 4096;
constexpr std::size_t kMaxSizesPerFamily = 32;

bool in_standard_ranges(char32_t c) {
  for (std::size_t i = 0; i + 1 < std::size(kStandardRanges); i += 2)
    if (c >= kStandardRanges[i] && c <= kStandardRanges[i + 1]) return true;
  return false;
}

int size_key(float size) {
  return std::clamp(int(std::lround(size * 2)), 2, 800);
}

}  // namespace

// [SECTION] UTF-8

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = s[i];
    char32_t c;
    int n;
    if (b < 0x80) {
      c = b, n = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, n = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, n = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, n = 3;
    } else {
      out.push_back(0xFFFD), ++i;
      continue;
    }
    bool ok = i + std::size_t(n) < s.size();
    for (int k = 1; ok && k <= n; ++k) {
      unsigned char cb = s[i + k];
      if ((cb & 0xC0) != 0x80)
        ok = false;
      else
        c = c << 6 | (cb & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(0xFFFD), ++i;
      continue;
    }
    out.push_back(c);
    i += n + 1;
  }
  return out;
}

// [SECTION] Font store

FontStore::FontStore() {
  FT_Init_FreeType(&library);
}

FontStore::~FontStore() {
  reset_faces();
  FT_Done_FreeType(library);
}

void FontStore::reset_faces() {
  for (auto& [name, f] : faces_)
    if (f.face) FT_Done_Face(f.face);
  faces_.clear();
}

const FontStore::Face& FontStore::face(const std::string& name) {
  auto it = faces_.find(name);
  if (it != faces_.end()) return it->second;
  Face f;
  auto d = defs.font_data.find(name);
  if (d != defs.font_data.end()) {
    const std::span<const std::uint8_t> bytes = font_bytes(d->second);
    if (is_builtin_font(d->second)) {
      f.builtin = f.opened = true;
    } else if (!bytes.empty() && FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()),
                                                    FT_Long(d->second.index), &f.face) == 0) {
      f.opened = true;
      if (FT_IS_SCALABLE(f.face)) {
        f.height_per_em = float(f.face->ascender - f.face->descender) /
                          float(std::max<int>(f.face->units_per_EM, 1));
      } else if (FT_HAS_COLOR(f.face) && f.face->num_fixed_sizes > 0) {
        f.color_bitmap = true;
        FT_Select_Size(f.face, 0);
      } else {
        FT_Done_Face(f.face);  // plain bitmap fonts are not supported
        f.face = nullptr;
        f.opened = false;
      }
    }
  }
  return faces_.emplace(name, f).first->second;
}

bool FontStore::has_glyph(const std::string& name, char32_t c) {
  const Face& f = face(name);
  if (!f.opened) return false;
  if (f.builtin) return c >= char32_t(kBuiltinRange[0]) && c <= char32_t(kBuiltinRange[1]);
  return FT_Get_Char_Index(f.face, FT_ULong(c)) != 0;
}

std::span<const std::uint8_t> font_bytes(const FontData& data) {
  if (data.bytes) return {data.bytes->data(), data.bytes->size()};
  return data.view;
}

bool is_builtin_font(const FontData& data) {
  return !data.bytes && data.view.empty();
}

FontDefinitions default_font_definitions() {
  FontDefinitions d;
  d.font_data[std::string(kBuiltinFontName)] = FontData{};
  d.families[std::string(kProportionalFamily)] = {std::string(kBuiltinFontName)};
  d.families[std::string(kMonospaceFamily)] = {std::string(kBuiltinFontName)};
  return d;
}

void set_fonts(GuiContext& ctx, FontDefinitions defs) {
  FontStore& s = ctx.fonts();
  s.reset_faces();
  s.defs = std::move(defs);
  s.dirty = s.full_bake = true;
}

const FontDefinitions& font_definitions(const GuiContext& ctx) {
  return ctx.fonts().defs;
}
bool fonts_need_bake(const GuiContext& ctx) {
  return ctx.fonts().dirty;
}
std::uint64_t font_atlas_version(const GuiContext& ctx) {
  return ctx.fonts().atlas_version;
}
std::uint64_t font_bake_count(const GuiContext& ctx) {
  return ctx.fonts().bakes;
}

Image font_atlas_image(GuiContext& ctx) {
  Image img;
  ImFontAtlas* atlas = ctx.imgui()->IO.Fonts;
  // Handed to a renderer that keeps it (take_font_atlas_update): no pixels here.
  if (ctx.fonts().pixels_released && !atlas->TexPixelsRGBA32) return img;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (!pixels || w <= 0 || h <= 0) return img;
  img.width = w;
  img.height = h;
  img.rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
  premultiply(img.rgba);
  img.premultiplied = true;
  return img;
}

FontAtlasUpdate take_font_atlas_update(GuiContext& ctx, std::uint64_t known) {
  FontStore& s = ctx.fonts();
  FontAtlasUpdate out;
  out.version = s.atlas_version;
  if (known == s.atlas_version) return out;
  if (known != 0 && known >= s.whole_version) {
    for (auto& [version, patch] : s.patches)
      if (version > known) out.patches.push_back(std::move(patch));
    s.patches.clear();
    return out;
  }
  ImFontAtlas* atlas = ctx.imgui()->IO.Fonts;
  if (!atlas->TexPixelsRGBA32) {
    // Already handed over to another holder: built again before the next frame.
    s.dirty = s.full_bake = true;
    out.version = known;
    return out;
  }
  out.whole = font_atlas_image(ctx);
  s.patches.clear();
  // The renderer's texture is the one copy from now on; glyphs added later
  // reach it as patches.
  atlas->ClearTexData();
  s.pixels_released = true;
  return out;
}

bool font_has_glyph(GuiContext& ctx, std::string_view font_name, char32_t c) {
  return ctx.fonts().has_glyph(std::string(font_name), c);
}

ResolvedFont resolve_font(GuiContext& ctx, const FontChoice& choice) {
  FontStore& s = ctx.fonts();
  const int key = size_key(choice.size);
  const float size = std::max(choice.size, 1.0f);
  auto make = [&](const FontStore::Baked& b) {
    const float k = size / b.em;
    return ResolvedFont{b.font, b.font->FontSize * k, b.font->Ascent * k};
  };
  if (auto it = s.baked.find(std::pair<std::string, int>(choice.family, key));
      it != s.baked.end() && it->second.font)
    return make(it->second);

  const bool family_known = s.defs.families.contains(choice.family);
  if (family_known && !s.sizes.contains(std::pair<std::string, int>(choice.family, key))) {
    std::size_t in_family = 0;
    for (const auto& [fam, k] : s.sizes)
      in_family += fam == choice.family;
    if (in_family < kMaxSizesPerFamily) {
      s.sizes.emplace(choice.family, key);
      // Once an atlas exists a size joins it in place; before, with the first bake.
      if (s.bakes > 0) s.new_sizes.emplace(choice.family, key);
      s.dirty = true;
    }
  }
  // Until the next bake: the nearest size of the family, else of any family.
  const FontStore::Baked* best = nullptr;
  float best_d = 1e9f;
  for (int pass = 0; pass < 2 && !best; ++pass) {
    for (const auto& [k, b] : s.baked) {
      if (!b.font || (pass == 0 && k.first != choice.family)) continue;
      const float d = std::abs(b.em - size);
      if (d < best_d) best_d = d, best = &b;
    }
  }
  if (best) return make(*best);
  ImFontAtlas* atlas = ctx.imgui()->IO.Fonts;
  if (atlas->Fonts.Size > 0 && atlas->IsBuilt()) {
    ImFont* f = atlas->Fonts[0];
    const float k = size / f->FontSize;
    return {f, f->FontSize * k, f->Ascent * k};
  }
  return {};
}

bool want_glyphs(GuiContext& ctx, const ResolvedFont& font, std::u32string_view text) {
  if (!font.font) return false;
  FontStore& s = ctx.fonts();
  bool all = true;
  for (char32_t c : text) {
    if (c < 0x20 || c > 0x10FFFF || font.font->FindGlyphNoFallback(ImWchar(c))) continue;
    all = false;
    if (!s.extras.contains(c)) {
      // The standard characters are always taken; others up to a bound.
      if (s.attempted.contains(c) ||
          (s.attempted.size() >= kMaxExtraChars && !in_standard_ranges(c)))
        continue;
      s.attempted.insert(c);
      bool found = false;
      for (const auto& [name, data] : s.defs.font_data)
        if ((found = s.has_glyph(name, c))) break;
      if (!found) continue;
      s.extras.insert(c);  // in every size from the next full bake on
      s.dirty = true;
    }
    // Added in place to the baked size that lacks it, once (a stand-in for a
    // size not baked yet gets it too; the size itself asks when it is there).
    for (const auto& [key, baked] : s.baked) {
      if (baked.font != font.font) continue;
      if (s.held[key].insert(c).second) {
        s.wanted.emplace(key, c);
        s.dirty = true;
      }
      break;
    }
  }
  return all;
}

bool want_glyphs(GuiContext& ctx, const ResolvedFont& font, std::string_view utf8) {
  return want_glyphs(ctx, font, decode_utf8(utf8));
}

void note_toolkit_text(std::string_view utf8) {
  if (GuiContext* ctx = current_context())
    want_glyphs(*ctx, ResolvedFont{ImGui::GetFont()}, decode_utf8(utf8));
}

ResolvedFont resolve_toolkit_font(GuiContext& ctx, const FontChoice& choice) {
  FontStore& s = ctx.fonts();
  const FontStore::SizeKey key{choice.family, size_key(choice.size)};
  if (s.defs.families.contains(choice.family) && s.toolkit_sizes.insert(key).second) {
    // A size already baked gets the standard characters in place.
    if (auto it = s.baked.find(key); it != s.baked.end() && it->second.font) {
      for (std::size_t i = 0; i + 1 < std::size(kStandardRanges); i += 2)
        for (char32_t c = kStandardRanges[i]; c <= kStandardRanges[i + 1]; ++c)
          if (!it->second.font->FindGlyphNoFallback(ImWchar(c)) && s.held[key].insert(c).second)
            s.wanted.emplace(key, c);
      s.dirty = true;
    }
  }
  return resolve_font(ctx, choice);
}

// [SECTION] Baking

namespace {

struct ColorGlyph {
  int rect = 0;
  FT_FaceRec_* face = nullptr;
  char32_t c = 0;
  float scale = 1;  // target pixels per strike pixel
  ImFont* font = nullptr;
};

// Strike bitmaps of colour glyphs (premultiplied BGRA) and their metrics,
// decoded once for all the sizes a bake renders them at.
class StrikeCache {
 public:
  struct Bitmap {
    int width = 0, rows = 0;
    int left = 0, top = 0;  // bitmap_left, bitmap_top
    long advance = 0;       // 26.6 pixels of the strike
    std::vector<unsigned char> bgra;
  };
  const Bitmap* get(FT_FaceRec_* face, char32_t c) {
    auto [it, fresh] = cache_.try_emplace({face, c});
    if (fresh && FT_Load_Char(face, FT_ULong(c), FT_LOAD_COLOR) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && bm.width > 0 && bm.rows > 0) {
        Bitmap& b = it->second;
        b.width = int(bm.width);
        b.rows = int(bm.rows);
        b.left = face->glyph->bitmap_left;
        b.top = face->glyph->bitmap_top;
        b.advance = long(face->glyph->advance.x);
        b.bgra.resize(std::size_t(b.width) * b.rows * 4);
        for (int y = 0; y < b.rows; ++y)
          std::copy_n(bm.buffer + std::ptrdiff_t(y) * bm.pitch, b.width * 4,
                      b.bgra.data() + std::size_t(y) * b.width * 4);
      }
    }
    return it->second.width > 0 ? &it->second : nullptr;
  }

 private:
  std::map<std::pair<FT_FaceRec_*, char32_t>, Bitmap> cache_;
};

// Pixels to render a glyph into: width by height at `pixels`, rows `stride`
// pixels apart, straight alpha RGBA as the toolkit keeps its atlas.
struct GlyphTarget {
  unsigned char* pixels = nullptr;
  int stride = 0, width = 0, height = 0;
};

GlyphTarget atlas_target(ImFontAtlas* atlas, const ImFontAtlasCustomRect& r) {
  auto* base = reinterpret_cast<unsigned char*>(atlas->TexPixelsRGBA32);
  if (!base) return {};
  return {base + (std::ptrdiff_t(r.Y) * atlas->TexWidth + r.X) * 4, atlas->TexWidth, r.Width,
          r.Height};
}

// Renders a glyph of a colour bitmap font, scaled by box filtering.
void blit_color_glyph(const GlyphTarget& t, const ColorGlyph& g, StrikeCache& strikes) {
  const StrikeCache::Bitmap* src = t.pixels ? strikes.get(g.face, g.c) : nullptr;
  if (!src) return;
  struct {
    unsigned width, rows;
    int pitch;
    const unsigned char* buffer;
  } bm{unsigned(src->width), unsigned(src->rows), src->width * 4, src->bgra.data()};
  const float inv = 1.0f / g.scale;
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      const int sx0 = int(x * inv), sx1 = std::min(int((x + 1) * inv), int(bm.width));
      const int sy0 = int(y * inv), sy1 = std::min(int((y + 1) * inv), int(bm.rows));
      float acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int sy = sy0; sy < std::max(sy1, sy0 + 1) && sy < int(bm.rows); ++sy) {
        const unsigned char* row = bm.buffer + std::ptrdiff_t(sy) * bm.pitch;
        for (int sx = sx0; sx < std::max(sx1, sx0 + 1) && sx < int(bm.width); ++sx) {
          const unsigned char* p = row + sx * 4;  // premultiplied B, G, R, A
          acc[0] += p[2], acc[1] += p[1], acc[2] += p[0], acc[3] += p[3];
          ++n;
        }
      }
      unsigned char* d = t.pixels + (std::ptrdiff_t(y) * t.stride + x) * 4;
      if (n == 0 || acc[3] <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      const float a = acc[3] / n;
      for (int k = 0; k < 3; ++k)
        d[k] = (unsigned char)std::clamp(std::lround(acc[k] / n * 255.0f / a), 0L, 255L);
      d[3] = (unsigned char)std::lround(a);
    }
  }
}

}  // namespace

namespace {

using SizeKey = FontStore::SizeKey;

// The atlas is this wide; it grows in height only.
constexpr int kAtlasWidth = 1024;
// Room for sizes and characters met after a bake (narrower than the atlas,
// less the toolkit's padding, or it is not packed).
constexpr int kSpareWidth = 1016, kSpareHeight = 768;
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT | FT_LOAD_COLOR;

// Pixel height the toolkit bakes a family's size at, and the em size.
struct BakedSize {
  float em = 0;
  float px = 0;
};

BakedSize baked_size(FontStore& s, const std::vector<std::string>& names, int key) {
  BakedSize b{key / 2.0f, key / 2.0f};
  for (const auto& n : names) {
    const auto& f = s.face(n);
    if (f.opened && !f.builtin && !f.color_bitmap) {
      b.px = b.em * f.height_per_em;
      break;
    }
  }
  return b;
}

std::vector<std::string> opened_fonts(FontStore& s, const std::vector<std::string>& family) {
  std::vector<std::string> names;
  for (const auto& n : family)
    if (s.face(n).opened) names.push_back(n);
  return names;
}

// Finds room in the spare region of the atlas, with one pixel between glyphs
// and around them all: the region may touch the atlas's edge, across which a
// filtered sample reads the other side.
bool take_spare(FontStore::Spare& sp, int w, int h, int& x, int& y) {
  if (sp.rect < 0 || w + 2 > sp.w || h + 2 > sp.h) return false;
  sp.cursor_x = std::max(sp.cursor_x, 1);
  sp.cursor_y = std::max(sp.cursor_y, 1);
  if (sp.cursor_x + w + 1 > sp.w) {
    sp.cursor_x = 1;
    sp.cursor_y += sp.row_height;
    sp.row_height = 0;
  }
  if (sp.cursor_y + h + 1 > sp.h) return false;
  x = sp.x + sp.cursor_x;
  y = sp.y + sp.cursor_y;
  sp.cursor_x += w + 1;
  sp.row_height = std::max(sp.row_height, h + 1);
  return true;
}

// Puts straight-alpha pixels into the atlas: into the toolkit's own pixels
// while it has them, and as a patch for the renderer that took it over.
void put_pixels(FontStore& s, ImFontAtlas* atlas, FontAtlasPatch&& patch) {
  if (auto* pixels = reinterpret_cast<unsigned char*>(atlas->TexPixelsRGBA32)) {
    for (int row = 0; row < patch.image.height; ++row)
      std::copy_n(patch.image.rgba.data() + std::size_t(row) * patch.image.width * 4,
                  patch.image.width * 4,
                  pixels + (std::ptrdiff_t(patch.y + row) * atlas->TexWidth + patch.x) * 4);
  }
  if (s.pixels_released) {
    premultiply(patch.image.rgba);
    patch.image.premultiplied = true;
    s.patches.emplace_back(s.atlas_version, std::move(patch));
  }
}

bool atlas_writable(const FontStore& s, ImFontAtlas* atlas) {
  return atlas->TexWidth > 0 && atlas->TexHeight > 0 && s.spare.rect >= 0 &&
         (atlas->TexPixelsRGBA32 || s.pixels_released);
}

void prepare_atlas(ImFontAtlas* atlas) {
  atlas->TexID = kFontTexture;
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags =
      ImGuiFreeTypeBuilderFlags_LightHinting | ImGuiFreeTypeBuilderFlags_LoadColor;
  atlas->TexGlyphPadding = 1;
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
}

// What the sizes of one build need until the atlas is built: their character
// lists (the toolkit reads them while building) and their colour glyphs.
struct SizeSources {
  std::deque<std::vector<ImWchar>> ranges;
  std::vector<ColorGlyph> color_glyphs;
  StrikeCache strikes;
};

// The characters a size is built with: those every size holds, the standard
// ones for the toolkit's sizes, all of the built-in font's when it leads the
// family (it cannot be added to in place: it has no file to render from), and
// the ones the size met.
std::vector<ImWchar> size_ranges(FontStore& s, const SizeKey& key,
                                 const std::vector<std::string>& names) {
  std::vector<ImWchar> r(std::begin(kEverySize), std::end(kEverySize));
  if (s.toolkit_sizes.contains(key))
    r.insert(r.end(), std::begin(kStandardRanges), std::end(kStandardRanges));
  if (!names.empty() && s.face(names.front()).builtin)
    r.insert(r.end(), std::begin(kBuiltinRange), std::end(kBuiltinRange));
  if (auto it = s.held.find(key); it != s.held.end())
    for (char32_t c : it->second)
      r.push_back(ImWchar(c)), r.push_back(ImWchar(c));
  r.push_back(0);
  return r;
}

// Adds one size of a family to an atlas about to be built: its fonts merged
// in fallback order, and room for the colour glyphs no earlier font has.
ImFont* add_size(FontStore& s, ImFontAtlas* atlas, const SizeKey& key, SizeSources& src) {
  auto fam = s.defs.families.find(key.first);
  if (fam == s.defs.families.end()) return nullptr;
  const std::vector<std::string> names = opened_fonts(s, fam->second);
  const BakedSize size = baked_size(s, names, key.second);
  src.ranges.push_back(size_ranges(s, key, names));
  const ImWchar* ranges = src.ranges.back().data();
  ImFont* dst = nullptr;
  for (const std::string& name : names) {
    const FontData& data = s.defs.font_data.find(name)->second;
    const auto& f = s.face(name);
    if (f.color_bitmap) continue;
    ImFontConfig cfg;
    cfg.MergeMode = dst != nullptr;
    cfg.SizePixels = std::max(size.px * data.tweak.scale, 1.0f);
    cfg.GlyphOffset = ImVec2(0, data.tweak.y_offset_factor * size.em + data.tweak.y_offset);
    cfg.OversampleH = cfg.OversampleV = 1;
    cfg.PixelSnapH = false;
    // Built straight into RGBA, the one format the atlas is kept in.
    cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LoadColor;
    ImFormatString(cfg.Name, sizeof(cfg.Name), "%s %s %.1f", name.c_str(), key.first.c_str(),
                   size.em);
    cfg.GlyphRanges = ranges;
    ImFont* added;
    if (f.builtin) {
      added = atlas->AddFontDefault(&cfg);
    } else {
      const std::span<const std::uint8_t> bytes = font_bytes(data);
      cfg.FontData = const_cast<std::uint8_t*>(bytes.data());
      cfg.FontDataSize = int(bytes.size());
      // Marked as the atlas's own, the toolkit takes the bytes as they are
      // instead of copying the file for every size; then unmarked, so that
      // it never frees them. The definitions keep them alive (atlas_sources).
      cfg.FontDataOwnedByAtlas = true;
      cfg.FontNo = int(data.index);
      added = atlas->AddFont(&cfg);
      atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    }
    if (!dst) dst = added;
  }
  if (!dst) return nullptr;
  auto held = s.held.find(key);
  if (held == s.held.end()) return dst;
  // Colour bitmap fonts: characters no earlier font of the family has.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& f = s.face(names[i]);
    if (!f.color_bitmap) continue;
    const FontData& data = s.defs.font_data.find(names[i])->second;
    const float ppem = float(std::max<int>(f.face->size->metrics.y_ppem, 1));
    const float scale = size.em * data.tweak.scale / ppem;
    for (char32_t c : held->second) {
      if (!s.has_glyph(names[i], c)) continue;
      bool earlier = false;
      for (std::size_t j = 0; j < i && !earlier; ++j)
        earlier = s.has_glyph(names[j], c);
      const StrikeCache::Bitmap* strike = earlier ? nullptr : src.strikes.get(f.face, c);
      if (!strike) continue;
      const int w = std::max(1, int(std::ceil(strike->width * scale)));
      const int h = std::max(1, int(std::ceil(strike->rows * scale)));
      const float advance = float(strike->advance) / 64.0f * scale;
      const ImVec2 offset(
          strike->left * scale,
          -strike->top * scale + data.tweak.y_offset_factor * size.em + data.tweak.y_offset);
      const int rect = atlas->AddCustomRectFontGlyph(dst, ImWchar(c), w, h, advance, offset);
      src.color_glyphs.push_back({rect, f.face, c, scale, dst});
    }
  }
  return dst;
}

// After the build: the colour glyphs' pixels, and their place on the baseline
// (the toolkit places custom glyphs from the line top).
void finish_color_glyphs(ImFontAtlas* atlas, SizeSources& src) {
  for (const auto& g : src.color_glyphs) {
    if (const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g.rect))
      blit_color_glyph(atlas_target(atlas, *r), g, src.strikes);
    if (auto* glyph = const_cast<ImFontGlyph*>(g.font->FindGlyphNoFallback(ImWchar(g.c)))) {
      glyph->Y0 += g.font->Ascent;
      glyph->Y1 += g.font->Ascent;
      glyph->Colored = 1;
    }
  }
}

// Adds the sizes asked for since the last bake to the atlas without building
// it again: each is built alone, exactly as a full bake builds it, in an atlas
// of its own, and its font and glyphs are moved into the spare region.
// False when the region is full (a full bake follows).
bool add_sizes_in_place(GuiContext& ctx) {
  FontStore& s = ctx.fonts();
  const std::set<SizeKey> fresh = std::move(s.new_sizes);
  s.new_sizes.clear();
  ImFontAtlas* atlas = ctx.imgui()->IO.Fonts;
  std::vector<SizeKey> keys;
  for (const SizeKey& key : fresh)
    if (!s.baked.contains(key) && s.sizes.contains(key)) keys.push_back(key);
  if (keys.empty()) return true;
  if (!atlas_writable(s, atlas)) return false;
  ImFontAtlas alone;
  prepare_atlas(&alone);
  alone.Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
  SizeSources src;
  std::vector<std::pair<SizeKey, ImFont*>> built;
  for (const SizeKey& key : keys)
    if (ImFont* f = add_size(s, &alone, key, src)) built.emplace_back(key, f);
  if (built.empty()) return true;
  if (!alone.Build() || !alone.TexPixelsRGBA32) return false;
  finish_color_glyphs(&alone, src);
  const auto* pixels = reinterpret_cast<const unsigned char*>(alone.TexPixelsRGBA32);
  const int aw = alone.TexWidth, ah = alone.TexHeight;
  // The atlas on screen owns the fonts from here on.
  for (auto& [key, font] : built) {
    alone.Fonts.find_erase(font);
    font->ContainerAtlas = atlas;
    font->ConfigData = nullptr;
    font->ConfigDataCount = 0;
    atlas->Fonts.push_back(font);
    s.baked[key] = {font, key.second / 2.0f};
  }
  const float tw = float(atlas->TexWidth), th = float(atlas->TexHeight);
  for (auto& [key, font] : built) {
    for (ImFontGlyph& g : font->Glyphs) {
      if (!g.Visible) continue;
      const int sx = int(std::lround(g.U0 * aw)), sy = int(std::lround(g.V0 * ah));
      const int w = int(std::lround(g.U1 * aw)) - sx, h = int(std::lround(g.V1 * ah)) - sy;
      if (w <= 0 || h <= 0 || sx + w > aw || sy + h > ah) continue;
      int x = 0, y = 0;
      if (!take_spare(s.spare, w, h, x, y)) return false;
      FontAtlasPatch patch{x, y,
                           Image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), false}};
      for (int row = 0; row < h; ++row)
        std::copy_n(pixels + (std::ptrdiff_t(sy + row) * aw + sx) * 4, w * 4,
                    patch.image.rgba.data() + std::size_t(row) * w * 4);
      put_pixels(s, atlas, std::move(patch));
      g.U0 = float(x) / tw, g.V0 = float(y) / th;
      g.U1 = float(x + w) / tw, g.V1 = float(y + h) / th;
    }
  }
  return true;
}

// Adds the characters met since the last bake to the sizes that met them,
// rendering them into the spare region, so a new character costs no rebuild
// of the atlas. False when the region is full (a full bake follows).
bool add_glyphs_in_place(GuiContext& ctx) {
  FontStore& s = ctx.fonts();
  ImFontAtlas* atlas = ctx.imgui()->IO.Fonts;
  if (!atlas_writable(s, atlas)) return false;
  const int tw = atlas->TexWidth, th = atlas->TexHeight;
  auto place = [&](int x, int y, int w, int h) {
    return FontAtlasPatch{x, y,
                          Image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), false}};
  };
  StrikeCache strikes;
  // Only the sizes that met a character get it: a text at one size costs no
  // room in every other size.
  std::map<std::pair<std::string, int>, std::vector<char32_t>> wanted;
  for (const auto& [key, c] : s.wanted)
    wanted[key].push_back(c);
  s.wanted.clear();
  for (auto& [k, fresh] : wanted) {
    auto found = s.baked.find(k);
    if (found == s.baked.end()) continue;
    ImFont* font = found->second.font;
    auto fam = s.defs.families.find(k.first);
    if (!font || fam == s.defs.families.end()) continue;
    const std::vector<std::string> names = opened_fonts(s, fam->second);
    const BakedSize size = baked_size(s, names, k.second);
    const int glyphs_before = font->Glyphs.Size;
    for (char32_t c : fresh) {
      if (font->FindGlyphNoFallback(ImWchar(c))) continue;
      const std::string* source = nullptr;
      for (const auto& n : names) {
        if (s.has_glyph(n, c)) {
          source = &n;
          break;
        }
      }
      if (!source) continue;
      // The built-in font has no file to render a character from: the size
      // gets it with a full bake, which builds it with what it met.
      if (s.face(*source).builtin) return false;
      const auto& f = s.face(*source);
      const FontTweak& tweak = s.defs.font_data.find(*source)->second.tweak;
      const float y_offset = tweak.y_offset_factor * size.em + tweak.y_offset;
      if (f.color_bitmap) {
        // Decoded once for every size (the strikes are compressed pictures).
        const StrikeCache::Bitmap* strike = strikes.get(f.face, c);
        if (!strike) continue;
        const float ppem = float(std::max<int>(f.face->size->metrics.y_ppem, 1));
        const float scale = size.em * tweak.scale / ppem;
        const int w = std::max(1, int(std::ceil(strike->width * scale)));
        const int h = std::max(1, int(std::ceil(strike->rows * scale)));
        int x = 0, y = 0;
        if (!take_spare(s.spare, w, h, x, y)) return false;
        const float gx = strike->left * scale;
        const float gy = -strike->top * scale + y_offset + font->Ascent;
        const float adv = float(strike->advance) / 64.0f * scale;
        // Rendered through the same box filter as at bake time.
        FontAtlasPatch patch = place(x, y, w, h);
        blit_color_glyph({patch.image.rgba.data(), w, w, h}, {0, f.face, c, scale, font}, strikes);
        put_pixels(s, atlas, std::move(patch));
        font->AddGlyph(nullptr, ImWchar(c), gx, gy, gx + w, gy + h, float(x) / tw, float(y) / th,
                       float(x + w) / tw, float(y + h) / th, adv);
        font->Glyphs.back().Colored = 1;
        continue;
      }
      FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0,
                             FT_Long(std::uint32_t(std::max(size.px * tweak.scale, 1.0f))) * 64, 0,
                             0};
      if (FT_Request_Size(f.face, &req) != 0) continue;
      const FT_UInt index = FT_Get_Char_Index(f.face, FT_ULong(c));
      if (FT_Load_Glyph(f.face, index, kLoadFlags) != 0 ||
          FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        continue;
      const FT_GlyphSlot slot = f.face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      const int w = int(bm.width), h = int(bm.rows);
      const float adv = float((slot->advance.x + 63) >> 6);
      int x = 0, y = 0;
      if (w > 0 && h > 0) {
        if (!take_spare(s.spare, w, h, x, y)) return false;
        FontAtlasPatch patch = place(x, y, w, h);
        for (int row = 0; row < h; ++row) {
          const unsigned char* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
          unsigned char* dst = patch.image.rgba.data() + std::ptrdiff_t(row) * w * 4;
          for (int col = 0; col < w; ++col) {
            const bool color = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
            const unsigned char a = color ? src[col * 4 + 3] : src[col];
            dst[col * 4 + 0] = color && a ? (unsigned char)(src[col * 4 + 2] * 255 / a) : 255;
            dst[col * 4 + 1] = color && a ? (unsigned char)(src[col * 4 + 1] * 255 / a) : 255;
            dst[col * 4 + 2] = color && a ? (unsigned char)(src[col * 4 + 0] * 255 / a) : 255;
            dst[col * 4 + 3] = a;
          }
        }
        put_pixels(s, atlas, std::move(patch));
      }
      const float gx = float(slot->bitmap_left);
      const float gy = float(-slot->bitmap_top) + y_offset + std::round(font->Ascent);
      font->AddGlyph(nullptr, ImWchar(c), gx, gy, gx + w, gy + h, float(x) / tw, float(y) / th,
                     float(x + w) / tw, float(y + h) / th, adv);
      if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) font->Glyphs.back().Colored = 1;
    }
    if (font->Glyphs.Size != glyphs_before) font->BuildLookupTable();
  }
  return true;
}

}  // namespace

std::uint64_t font_glyph_additions(const GuiContext& ctx) {
  return ctx.fonts().glyph_additions;
}

bool bake_fonts(GuiContext& ctx) {
  FontStore& s = ctx.fonts();
  if (!s.dirty) return false;
  s.dirty = false;
  ++s.atlas_version;
  if (!s.full_bake && add_sizes_in_place(ctx) && add_glyphs_in_place(ctx)) {
    ++s.glyph_additions;
    return true;
  }
  s.full_bake = false;
  ++s.bakes;

  ImFontAtlas* atlas = ctx.imgui()->IO.Fonts;
  atlas->Clear();
  prepare_atlas(atlas);
  atlas->TexDesiredWidth = kAtlasWidth;
  s.baked.clear();
  s.atlas_sources = s.defs;
  s.whole_version = s.atlas_version;
  s.patches.clear();
  s.pixels_released = false;
  s.new_sizes.clear();
  s.wanted.clear();

  // The body size of the style is always there, so every frame has a font.
  s.sizes.emplace(std::string(kProportionalFamily), size_key(14));
  SizeSources src;
  for (const SizeKey& key : s.sizes)
    if (ImFont* f = add_size(s, atlas, key, src)) s.baked[key] = {f, key.second / 2.0f};
  if (atlas->Fonts.Size == 0) {
    ImFontConfig cfg;
    atlas->AddFontDefault(&cfg);
  }
  s.spare = {};
  s.spare.rect = atlas->AddCustomRectRegular(kSpareWidth, kSpareHeight);
  atlas->Build();
  atlas->TexID = kFontTexture;  // the build resets it
  {
    // One copy of the pixels: RGBA (converted if the builder gave alpha only).
    unsigned char* rgba = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&rgba, &w, &h);
    if (atlas->TexPixelsAlpha8) IM_FREE(atlas->TexPixelsAlpha8);
    atlas->TexPixelsAlpha8 = nullptr;
  }
  if (const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.spare.rect);
      r && r->IsPacked()) {
    s.spare.x = r->X, s.spare.y = r->Y, s.spare.w = r->Width, s.spare.h = r->Height;
  } else {
    s.spare.rect = -1;
  }
  finish_color_glyphs(atlas, src);
  return true;
}

}  // namespace lumeko
