// The emoji and sticker packs (categories 1..26): their fixed shape (item count,
// cell size, frame range, previews) and the procedural drawing of their sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/emoji_gen/raster.h"

namespace lumeko::emoji_gen {

struct EmojiEntry;

enum class PackStyle {
  bounce,   // the emoji hops
  wobble,   // the emoji rocks from side to side
  pulse,    // the emoji beats
  spin,     // the emoji turns
  badge,    // still: the emoji on a round badge
  glow,     // a coloured halo that cycles through hues, with sparkles
  sticker,  // a die-cut sticker: shape, white rim, shadow, emoji on top
};

struct PackShape {
  int category = 0;
  const char* title = "";
  const char* extra_keywords = "";  // further search words after the title
  int items = 0;
  int cell = 0;  // pixels
  int min_frames = 1;
  int max_frames = 1;
  int previews = 0;
  int preview_side = 0;
  PackStyle style = PackStyle::bounce;
  std::vector<int> label_groups;  // picker groups the items' emoji come from
};

const std::vector<PackShape>& pack_shapes();  // categories 1..26 in order

struct PackItem {
  int category = 0;
  int index = 0;  // position in the pack
  int frames = 1;
  bool preview = false;
  std::string label;  // the standard emoji that describes the item
  std::vector<char32_t> label_code_points;
};

// Frame counts, previews and labels of every item of every pack; `pools[group]`
// holds the standard emoji (without skin tones) of a picker group, in order.
std::vector<PackItem> plan_items(const std::vector<std::vector<const EmojiEntry*>>& pools);

// The item's frame sheet (min(frames, 7) columns) and, when it has one, its still
// preview, as WebP files. `emoji` is the label emoji rendered at any size.
struct EncodedItem {
  std::vector<std::uint8_t> sheet;
  std::vector<std::uint8_t> preview;
};
EncodedItem draw_item(const PackShape& shape, const PackItem& item, const Image& emoji);

// Lossy WebP with alpha of an RGBA8 (straight alpha) picture; throws on failure.
std::vector<std::uint8_t> encode_webp(const std::uint8_t* rgba, int width, int height);

}  // namespace lumeko::emoji_gen
