// The colour emoji font: sequence shaping through the font's ligature table and
// rendering of its colour bitmaps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/emoji_gen/raster.h"

namespace lumeko::emoji_gen {

class EmojiFont {
 public:
  // Throws std::runtime_error when the file cannot be opened or holds no colour strike.
  explicit EmojiFont(const std::string& path);
  ~EmojiFont();
  EmojiFont(const EmojiFont&) = delete;
  EmojiFont& operator=(const EmojiFont&) = delete;

  // Glyph of a whole emoji sequence, or 0 when the font has no single glyph for it.
  // Variation selectors are dropped first: the font keeps them out of its tables.
  std::uint32_t glyph_for(const std::vector<char32_t>& sequence) const;

  // The glyph's colour bitmap as premultiplied RGBA, centred in a square canvas of
  // the strike's width. Not thread-safe: render everything before sharing the results.
  Image render(std::uint32_t glyph) const;

 private:
  struct Ligature {
    std::vector<std::uint16_t> rest;  // components after the first
    std::uint16_t glyph = 0;
  };
  using LigatureLookup = std::map<std::uint16_t, std::vector<Ligature>>;

  void read_ligatures();
  std::vector<std::uint16_t> apply(const LigatureLookup& lookup,
                                   std::vector<std::uint16_t> glyphs) const;

  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::vector<LigatureLookup> lookups_;  // in the font's lookup order
};

}  // namespace lumeko::emoji_gen
