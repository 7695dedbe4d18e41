// Painting catalogue items: standard emoji from the atlas texture, pack items
// from their WebP frame sheets (animated at 15 frames a second), still
// previews, the adult pack's "18+" cover and the picker's still pack icons.
// Everything runs on the UI thread while a frame is painted; sheets are decoded
// on the sprite cache's decoder threads (an item appears a frame or two after
// it is first asked for).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "emoji/emoji.h"
#include "gui/geometry.h"
#include "gui/paint.h"
#include "gui/texture.h"

namespace lumeko {

class GuiContext;

// Display settings the desktop writes into the GUI context's memory every frame.
struct EmojiDisplay {
  std::optional<bool> animate_stickers{};  // the Theme's `gif` switch; absent counts as on
  std::optional<bool>
      show_adult_stickers{};  // the Theme's `adult_stickers`; only true shows pack 19
};
void set_emoji_display(GuiContext& ctx, const EmojiDisplay& display);
EmojiDisplay emoji_display(GuiContext& ctx);

// A slice of the sticker region decoded as premultiplied RGBA; none when the
// slice does not lie inside the region or the bytes are not a WebP picture of a
// sensible size. Safe on any thread.
std::optional<Image> decode_sticker_slice(std::span<const std::uint8_t> region,
                                          std::uint64_t offset, std::uint64_t length);
// A PNG as premultiplied RGBA, or none.
std::optional<Image> decode_png_image(std::span<const std::uint8_t> bytes);

struct OpaqueFrame {
  std::uint64_t count = 0;  // opaque samples
  std::uint64_t index = 0;  // frame
};
// The frame of a sheet (7 columns of w x h cells) in first..end with the most
// samples of alpha above 80, sampling every 4th pixel across and down; a tie
// goes to the later frame.
OpaqueFrame most_opaque_frame(const Image& sheet, std::uint64_t cell_width,
                              std::uint64_t cell_height, std::uint64_t first, std::uint64_t end,
                              OpaqueFrame best);
// The cell that best stands for a pack, cut out of its first item's sheet.
std::optional<Image> pack_still_image(const Image& sheet, std::uint64_t frames);

// Paints the catalogue item of `key` into the rectangle; nothing for a key that
// is not in the catalogue or a picture that failed to decode.
void paint_catalog_item(const Painter& p, const Rect& rect, std::string_view key);
// The item's still preview; the item itself when it has none, or when
// `prefer_animation` (the pointer is over it) and animations are on.
void paint_sticker_preview(const Painter& p, const EmojiRecord& record, const Rect& rect,
                           bool prefer_animation);
// Keeps a cache texture alive until the frame after this one (the draw list
// refers to textures by id only).
void hold_sprite_for_frame(GuiContext& ctx, const Texture& texture);
// The standard emoji atlas (a 2108 x 2108 texture, about 17 MiB) is let go
// once no standard emoji was painted for this long; the next one decodes it
// again, showing nothing until it is ready, like the first.
inline constexpr double kEmojiAtlasRestSeconds = 30;
// A decode of it that nobody asked for again this long (an emoji shown for a
// frame or two) is dropped, picture and all.
inline constexpr double kUnclaimedAtlasDecodeSeconds = 1;
// Once a frame: lets the atlas go after its rest, and an unclaimed decode
// after its shorter one.
void release_unused_emoji_atlas(GuiContext& ctx);
// Whether the atlas texture is held now.
bool emoji_atlas_loaded(GuiContext& ctx);
// Pictures asked for and still being decoded (sheets, previews, icons, the atlas).
std::size_t pending_sprite_decodes(GuiContext& ctx);

// The still icon of a pack for the picker's pack bar; none until it is decoded
// (or when it cannot be).
std::optional<Texture> pack_icon_texture(GuiContext& ctx, std::uint64_t category);

}  // namespace lumeko
