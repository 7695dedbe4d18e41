// Internal: the font store behind fonts.h (one per GUI context).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/fonts.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace lumeko {

class FontStore {
 public:
  FontStore();
  ~FontStore();
  FontStore(const FontStore&) = delete;
  FontStore& operator=(const FontStore&) = delete;

  struct Face {
    FT_FaceRec_* face = nullptr;  // null: the built-in font, or data that did not open
    bool builtin = false;
    bool opened = false;
    bool color_bitmap = false;  // a colour font without outlines (bitmap strikes)
    float height_per_em = 1;    // (ascender - descender) / em
  };
  struct Baked {
    ImFont* font = nullptr;
    float em = 0;  // em size in points it was baked at
  };

  using SizeKey = std::pair<std::string, int>;  // family, size in half points

  FontDefinitions defs;
  bool dirty = true;        // something to bake before the next frame
  bool full_bake = true;    // definitions changed, or no room left: the atlas is built anew
  std::uint64_t bakes = 0;  // full bakes
  std::uint64_t glyph_additions = 0;  // bakes that only added sizes or characters in place
  std::uint64_t atlas_version = 0;
  std::set<SizeKey> sizes;
  // Sizes the toolkit's own widgets draw with: they hold the standard
  // characters up front, as those widgets do not note what they draw.
  std::set<SizeKey> toolkit_sizes;
  // Sizes asked for since the last bake, added in place.
  std::set<SizeKey> new_sizes;
  std::set<char32_t> extras;     // characters outside the standard ranges that some font has
  std::set<char32_t> attempted;  // characters already looked for
  // Characters each size met (besides the few every size holds); a full bake
  // renders them again.
  std::map<SizeKey, std::set<char32_t>> held;
  // Characters a baked size met since the last bake, to add to it in place.
  std::set<std::pair<SizeKey, char32_t>> wanted;
  // Room kept free in the atlas for sizes and characters met after a bake,
  // filled row by row.
  struct Spare {
    int rect = -1;
    int x = 0, y = 0, w = 0, h = 0;  // the region in atlas pixels
    int cursor_x = 0, cursor_y = 0, row_height = 0;
  } spare;
  std::map<SizeKey, Baked> baked;
  // The definitions the atlas was built from: the toolkit reads their bytes
  // in place, so they live until the next full bake.
  FontDefinitions atlas_sources;
  // The atlas as a renderer took it over (take_font_atlas_update): the full
  // bake it came from, whether the toolkit's pixels were released, and the
  // glyphs added since, by atlas version.
  std::uint64_t whole_version = 0;
  bool pixels_released = false;
  std::vector<std::pair<std::uint64_t, FontAtlasPatch>> patches;

  const Face& face(const std::string& name);
  bool has_glyph(const std::string& name, char32_t c);
  void reset_faces();

  FT_LibraryRec_* library = nullptr;

 private:
  std::map<std::string, Face, std::less<>> faces_;
};

bool fonts_need_bake(const GuiContext& ctx);
std::uint64_t font_atlas_version(const GuiContext& ctx);

}  // namespace lumeko
