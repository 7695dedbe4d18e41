// Fonts of a GUI context: font data by name, families as ordered fallback lists
// of names, and the toolkit fonts baked from them per size.
//
// A family draws each character with the first of its fonts that has it. Sizes
// are em sizes in points. A size holds the characters its texts met; a size or
// character not baked yet is drawn with the nearest baked font and added to the
// atlas in place before the next frame (run_frame lays such a frame out again
// before it is shown), so any size and any character of the fonts become
// available without building the atlas anew.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/texture.h"
#include "records/text.h"  // append_utf8

struct ImFont;

namespace lumeko {

class GuiContext;

// Per-font adjustments, as fractions of the em size where so named.
struct FontTweak {
  float scale = 1.0f;            // glyph size relative to the family's size
  float y_offset_factor = 0.0f;  // vertical shift as a fraction of the size (negative: up)
  float y_offset = 0.0f;         // vertical shift in points
  float baseline_offset_factor = 0.0f;
  friend bool operator==(const FontTweak&, const FontTweak&) = default;
};

struct FontData {
  // File bytes (TrueType/OpenType); null stands for the toolkit's built-in font.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;  // face index within the file
  FontTweak tweak;
  // Instead of bytes: bytes held elsewhere (a mapped file) and what keeps them.
  std::span<const std::uint8_t> view = {};
  std::shared_ptr<const void> keeper = {};
};
// The font's bytes, from whichever of the two holds them; every size of every
// context reads these, none keeps a copy.
std::span<const std::uint8_t> font_bytes(const FontData& data);
// The toolkit's built-in font: neither bytes nor a view.
bool is_builtin_font(const FontData& data);

inline constexpr std::string_view kProportionalFamily = "proportional";
inline constexpr std::string_view kMonospaceFamily = "monospace";
inline constexpr std::string_view kBuiltinFontName = "ProggyClean";

struct FontDefinitions {
  std::map<std::string, FontData, std::less<>> font_data;
  std::map<std::string, std::vector<std::string>, std::less<>> families;
};

// The toolkit's own definitions: the built-in font in the proportional and the
// monospace family.
FontDefinitions default_font_definitions();

// A font of a given em size in points and a family.
struct FontChoice {
  float size = 14.0f;
  std::string family{kProportionalFamily};
  friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

// A baked toolkit font and the pixel size to draw it at (its line height).
struct ResolvedFont {
  ImFont* font = nullptr;
  float pixel_size = 0;  // draw size: what the toolkit calls the font size
  float ascent = 0;      // baseline below the line top, in points
};

void set_fonts(GuiContext& ctx, FontDefinitions defs);
const FontDefinitions& font_definitions(const GuiContext& ctx);

// Resolves a font choice for painting in this frame; registers the size for baking.
ResolvedFont resolve_font(GuiContext& ctx, const FontChoice& choice);
// Notes characters of a text that the font lacks so the next bake adds them
// (when some font of the family has them). Returns true when all are present.
bool want_glyphs(GuiContext& ctx, const ResolvedFont& font, std::u32string_view text);
bool want_glyphs(GuiContext& ctx, const ResolvedFont& font, std::string_view utf8);
// The same for a text the toolkit's own widgets draw in their current font in
// the current frame (texts of the program's own, such as names).
void note_toolkit_text(std::string_view utf8);
// A font the toolkit's own widgets draw with: it holds the standard characters
// (Latin-1, Cyrillic, common punctuation) up front, as those widgets do not
// note what they draw.
ResolvedFont resolve_toolkit_font(GuiContext& ctx, const FontChoice& choice);

// Whether a font of the definitions has a glyph for the character.
bool font_has_glyph(GuiContext& ctx, std::string_view font_name, char32_t c);

// Bakes what was registered since the last bake; called between frames.
// Returns true when the toolkit's font atlas changed.
bool bake_fonts(GuiContext& ctx);
// Number of bakes so far (tests check that nothing is rebuilt needlessly).
std::uint64_t font_bake_count(const GuiContext& ctx);
// Number of bakes that only added characters to the fonts already built.
std::uint64_t font_glyph_additions(const GuiContext& ctx);

// The font atlas as premultiplied RGBA (the texture kFontTexture), for renderers
// of our own, and its version, which changes with every bake. Empty once a
// renderer took the atlas over (below) until the next full bake.
Image font_atlas_image(GuiContext& ctx);
std::uint64_t font_atlas_version(const GuiContext& ctx);
// Sizes or characters were met that the atlas lacks: what was laid out since
// used the nearest baked font in their place, and the next bake (before the
// frame is shown) brings the real ones, with a new atlas version.
bool fonts_need_bake(const GuiContext& ctx);

// For the one renderer of a context that keeps the atlas in a texture of its
// own: what changed since the version it holds (0: none). After a full bake
// that is the whole image, and the context then lets go of its own pixels, so
// the texture is the only copy; glyphs added in place later come as patches.
struct FontAtlasPatch {
  int x = 0, y = 0;  // where the image goes in the atlas, in pixels
  Image image;       // premultiplied
};
struct FontAtlasUpdate {
  std::uint64_t version = 0;  // what the renderer holds afterwards
  std::optional<Image> whole;
  std::vector<FontAtlasPatch> patches;
};
FontAtlasUpdate take_font_atlas_update(GuiContext& ctx, std::uint64_t known);

// UTF-8 to code points; invalid bytes become U+FFFD (the writer is records/text.h).
std::u32string decode_utf8(std::string_view s);

}  // namespace lumeko
