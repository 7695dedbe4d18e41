/*
 * Turns the catalogue's compressed pictures into textures and paints them. Pack items, previews
 * and pack icons go through the sprite cache, while the standard emoji share one atlas texture
 * kept in the context's memory. A lookup comes back empty while its decode runs; the painter then
 * draws nothing and a repaint is requested, so a later frame asks again. The decode functions
 * touch no GUI state and can therefore run on decoder threads, while textures are made on the
 * thread that paints. The time of the last atlas request decides when release_unused_emoji_atlas
 * may let the atlas go.
 */
#include "kit/emoji_paint.h"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/text_layout.h"
#include "kit/emoji_cache.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr WidgetId kEmojiDisplayId = 0x5C7E7A12;
constexpr WidgetId kAtlasId = 0x5C7E7A13;
// Also bounds the allocation: 8192 x 8192 x 4 bytes is 256 MiB, and a row of 8192 x 4 bytes fits
// easily in the int that WebP takes as its stride.
constexpr int kMaxPictureSide = 8192;      // no sheet or atlas of ours comes near this
constexpr double kPendingPoll = 1.0 / 60;  // seconds between looks at a running decode

}  // namespace

void set_emoji_display(GuiContext& ctx, const EmojiDisplay& display) {
  ctx.memory().set(kEmojiDisplayId, display);
}

EmojiDisplay emoji_display(GuiContext& ctx) {
  // Nothing is stored before the first set_emoji_display; the default has both settings absent,
  // which the painters read as animations on and adult stickers covered.
  const EmojiDisplay* d = ctx.memory().find<EmojiDisplay>(kEmojiDisplayId);
  return d ? *d : EmojiDisplay{};
}

// [SECTION] Decoding

std::optional<Image> decode_sticker_slice(std::span<const std::uint8_t> region,
                                          std::uint64_t offset, std::uint64_t length) {
  // The slice is checked against the region actually linked in.
  if (length == 0 || offset > region.size() || length > region.size() - offset) return std::nullopt;
  // The offset is tested before it is subtracted, so the subtraction cannot wrap, and no sum of
  // two 64-bit values is formed that could overflow. With a region of 100 bytes, offset 90 and
  // length 20 fail because 20 > 10.
  const std::uint8_t* data = region.data() + offset;
  const auto size = static_cast<std::size_t>(length);
  int width = 0, height = 0;
  // The header alone gives the size, so a picture too large is turned away before its pixels are
  // allocated.
  if (!WebPGetInfo(data, size, &width, &height)) return std::nullopt;
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    return std::nullopt;
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  if (!WebPDecodeRGBAInto(data, size, image.rgba.data(), image.rgba.size(), width * 4))
    return std::nullopt;
  // WebP delivers straight alpha. The flag has to change together with the bytes, as it is what
  // tells later code how to read them.
  premultiply(image.rgba);
  image.premultiplied = true;
  return image;
}

std::optional<Image> decode_png_image(std::span<const std::uint8_t> bytes) {
  png_image png;
  // libpng's simplified API expects a zeroed struct with the version filled in before the first
  // call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  if (png.width == 0 || png.height == 0 || png.width > kMaxPictureSide ||
      png.height > kMaxPictureSide) {
    // After a successful begin, libpng holds read state that belongs to `png`; leaving before the
    // finish step has to free it.
    png_image_free(&png);
    return std::nullopt;
  }
  // Set before PNG_IMAGE_SIZE, which works out the buffer size from the format: 4 bytes a pixel
  // here.
  png.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows. No background colour is needed, because the
  // output keeps its alpha channel.
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  premultiply(image.rgba);
  image.premultiplied = true;
  return image;
}

// `best` is the frame to beat, so a search can be continued over a second range by passing in the
// result of the first. An empty range returns it unchanged.
OpaqueFrame most_opaque_frame(const Image& sheet, std::uint64_t cell_width,
                              std::uint64_t cell_height, std::uint64_t first, std::uint64_t end,
                              OpaqueFrame best) {
  const auto w = static_cast<std::uint64_t>(std::max(sheet.width, 0));
  const auto h = static_cast<std::uint64_t>(std::max(sheet.height, 0));
  for (std::uint64_t f = first; f < end; ++f) {
    // Frames fill the sheet row by row: with 7 columns, frame 9 is in column 2 of row 1.
    const std::uint64_t x0 = (f % kSheetColumns) * cell_width;
    const std::uint64_t y0 = (f / kSheetColumns) * cell_height;
    std::uint64_t count = 0;
    for (std::uint64_t y = 0; y < cell_height; y += 4) {
      for (std::uint64_t x = 0; x < cell_width; x += 4) {
        if (x0 + x >= w || y0 + y >= h) continue;  // a cell hanging off the sheet
        // The alpha byte is the fourth of its pixel. In a sheet 100 wide, the sample at x = 4, y =
        // 8 is byte (8 x 100 + 4) x 4 + 3 = 3219.
        const std::size_t at = static_cast<std::size_t>(((y0 + y) * w + x0 + x) * 4 + 3);
        if (at < sheet.rgba.size() && sheet.rgba[at] > 80) ++count;
      }
    }
    if (count >= best.count) best = {count, f};
  }
  return best;
}

std::optional<Image> pack_still_image(const Image& sheet, std::uint64_t frames) {
  if (sheet.width <= 0 || sheet.height <= 0) return std::nullopt;
  // A frame count of 0 is treated as 1, so there is a cell to measure and the layout is not asked
  // for an empty sheet.
  frames = std::clamp<std::uint64_t>(frames, 1, kMaxSheetFrames);
  const SheetLayout layout = sheet_layout(frames);
  // Whole division drops leftover pixels, and a sheet with fewer pixels across than columns gives
  // a cell width of 0, refused below.
  const std::uint64_t cw = static_cast<std::uint64_t>(sheet.width) / layout.columns;
  const std::uint64_t ch = static_cast<std::uint64_t>(sheet.height) / layout.rows;
  if (cw == 0 || ch == 0) return std::nullopt;
  // Frame 0 sets the mark and the others must reach it. If each frame counts the same, for
  // instance 0 in a fully transparent sheet, the last one is taken.
  const OpaqueFrame first = most_opaque_frame(sheet, cw, ch, 0, 1, {0, 0});
  const OpaqueFrame best = most_opaque_frame(sheet, cw, ch, 1, frames, first);
  // The chosen cell, clamped to the sheet.
  const auto x0 =
      static_cast<int>(std::min<std::uint64_t>((best.index % kSheetColumns) * cw, sheet.width));
  const auto y0 =
      static_cast<int>(std::min<std::uint64_t>((best.index / kSheetColumns) * ch, sheet.height));
  const int x1 = std::min<int>(sheet.width, x0 + static_cast<int>(cw));
  const int y1 = std::min<int>(sheet.height, y0 + static_cast<int>(ch));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  Image cell;
  cell.width = x1 - x0;
  cell.height = y1 - y0;
  cell.premultiplied = sheet.premultiplied;
  cell.rgba.resize(static_cast<std::size_t>(cell.width) * cell.height * 4);
  for (int y = 0; y < cell.height; ++y) {
    // Source rows are a whole sheet width apart while the cell's rows are packed, so the copy goes
    // row by row. The bytes stay as they are, which is why the premultiplied flag is carried over.
    const auto* src = sheet.rgba.data() + (static_cast<std::size_t>(y0 + y) * sheet.width + x0) * 4;
    std::copy_n(src, static_cast<std::size_t>(cell.width) * 4,
                cell.rgba.data() + static_cast<std::size_t>(y) * cell.width * 4);
  }
  return cell;
}

// [SECTION] Textures

namespace {

// Moves through three states: nothing held, a slot while a decode runs or its picture waits, then
// the texture with the slot gone. Releasing leads back to the first.
struct AtlasState {
  std::shared_ptr<DecodeSlot> slot;
  std::optional<Texture> texture;
  double last_asked = 0;  // frame time of the last standard emoji painted
};

// The standard emoji atlas: decoded off the UI thread on first use (and on
// the first use after release_unused_emoji_atlas let it go); none until it
// is ready.
std::optional<Texture> atlas_texture(GuiContext& ctx) {
  AtlasState& atlas = ctx.memory().get<AtlasState>(kAtlasId);
  // Stamped before the early returns, so a request that finds the decode still running also counts
  // as interest and keeps the slot from being dropped.
  atlas.last_asked = frame_time(ctx);
  if (atlas.texture) return atlas.texture;
  if (!atlas.slot) {
    atlas.slot = std::make_shared<DecodeSlot>();
    // The job owns a share of the slot, so it can finish even if the atlas state has let go of it.
    // Decoding happens outside the lock; the UI thread waits at most for the picture to be moved
    // in.
    auto job = [slot = atlas.slot] {
      std::optional<Image> image = decode_png_image(embedded_emoji_atlas_png());
      std::lock_guard lock(slot->mutex);
      slot->image = std::move(image);
      slot->done = true;
    };
    SpriteTextureCache& cache = sprite_cache(ctx);
    if (cache.run_decode) {
      cache.run_decode(std::move(job));
    } else {
      // Without a runner the picture is ready at once, and this same call goes on to make the
      // texture.
      job();
    }
  }
  std::optional<Image> image;
  {
    std::lock_guard lock(atlas.slot->mutex);
    if (!atlas.slot->done) {
      request_repaint_after(ctx, kPendingPoll);
      return std::nullopt;
    }
    // The slot is now empty though still marked done. It must not be read again, and is reset once
    // the texture exists.
    image = std::move(atlas.slot->image);
  }
  if (!image) {
    // The atlas is part of the program: a build defect.
    std::fprintf(stderr, "lumeko: the built-in emoji atlas does not decode\n");
    std::abort();
  }
  atlas.texture = load_texture(ctx, "apple", *image);
  atlas.slot.reset();
  return atlas.texture;
}

// A picture of the sticker region through the sprite cache, decoded off the UI thread.
std::optional<Texture> sticker_texture(GuiContext& ctx, std::string_view salt, std::string_view key,
                                       std::uint64_t offset, std::uint64_t length) {
  // The salt keeps an item's sheet and its preview apart in the cache, as both use the same item
  // key. The decode captures plain numbers, since it may run after this call has returned.
  const DecodedLookup found = cached_texture_decoded(
      sprite_cache(ctx), sprite_key(salt, key),
      [offset, length] { return decode_sticker_slice(embedded_sticker_region(), offset, length); },
      sprite_texture_maker(ctx));
  if (found.pending) request_repaint_after(ctx, kPendingPoll);
  return found.texture;
}

// Textures painted in the current frame: the draw list refers to them by id
// only, so they are kept until the frame after, even when the cache evicts them
// before this frame is rendered.
constexpr WidgetId kFrameTexturesId = 0x5C7E7A14;
struct FrameTextures {
  std::uint64_t frame = 0;
  std::vector<Texture> held;
};
void hold_for_frame(GuiContext& ctx, const Texture& texture) {
  FrameTextures& f = ctx.memory().get<FrameTextures>(kFrameTexturesId);
  // The first hold of a new frame lets the earlier frame's textures go. If no later frame holds a
  // texture, the old ones stay.
  if (f.frame != frame_number(ctx)) {
    f.frame = frame_number(ctx);
    f.held.clear();
  }
  f.held.push_back(texture);
}

void paint_texture(const Painter& p, const Rect& rect, const Texture& texture, const Rect& uv) {
  hold_for_frame(*p.ctx, texture);
  paint_image(p, rect, texture, uv, kWhite);
}

Rect to_rect(const UvRect& uv) {
  return {uv.left, uv.top, uv.right, uv.bottom};
}

void paint_adult_cover(const Painter& p, const Rect& rect) {
  GuiContext& ctx = *p.ctx;
  // A third of the width up to 16: a 30 wide cell gets size 10, a 60 wide one 16.
  const float size = std::min(rect.width() / 3, 16.0f);
  if (size <= 0) return;
  const Color colour = muted_text_color();
  const Galley g = layout_line(ctx, "18+", text_font(size, true), colour);
  const Vec2 c = rect.center();
  paint_galley(p, {c.x - g.size.x / 2, c.y - g.size.y / 2}, g, colour);
}

}  // namespace

void hold_sprite_for_frame(GuiContext& ctx, const Texture& texture) {
  hold_for_frame(ctx, texture);
}

void release_unused_emoji_atlas(GuiContext& ctx) {
  AtlasState* atlas = ctx.memory().find<AtlasState>(kAtlasId);
  if (!atlas || (!atlas->texture && !atlas->slot)) return;
  const double idle = frame_time(ctx) - atlas->last_asked;
  // The limit depends on the state: after 5 idle seconds an unclaimed decode is dropped, while a
  // finished texture stays until 30.
  if (idle < (atlas->texture ? kEmojiAtlasRestSeconds : kUnclaimedAtlasDecodeSeconds)) return;
  atlas->texture.reset();
  // A decode nobody came back for holds the whole picture: it goes too (one
  // still running frees it when it ends).
  atlas->slot.reset();
}

bool emoji_atlas_loaded(GuiContext& ctx) {
  const AtlasState* atlas = ctx.memory().find<AtlasState>(kAtlasId);
  return atlas && atlas->texture;
}

// [SECTION] Painters

void paint_catalog_item(const Painter& p, const Rect& rect, std::string_view key) {
  // Items outside the clip stop here, so they start no decode and do not renew the atlas's last
  // request time.
  if (!p.ctx || !rect.intersects(p.clip)) return;
  GuiContext& ctx = *p.ctx;
  const EmojiRecord* record = catalog_lookup(key);
  if (!record) return;
  const EmojiDisplay display = emoji_display(ctx);
  // An absent setting is not equal to true, so it covers the item too. The test comes before the
  // texture lookups, so a covered item is not decoded.
  if (record->category == kAdultCategory && display.show_adult_stickers != true) {
    paint_adult_cover(p, rect);
    return;
  }
  const bool animate = display.animate_stickers != false;
  // This function and paint_sticker_preview hand over to each other. No loop arises for one
  // record: this way needs a preview and animations off, the way back needs no preview or
  // animations on.
  if (record->has_preview && !animate) {
    paint_sticker_preview(p, *record, rect, false);
    return;
  }
  if (record->category != 0) {
    const auto texture = sticker_texture(ctx, "tg", record->key, record->a, record->b);
    if (!texture) return;
    const StickerFrame frame = sticker_frame_at(record->frames, frame_time(ctx), animate);
    // Schedules the next repaint for when the sticker's frame changes; a still picture gives no
    // time and so causes none.
    if (frame.redraw_after) request_repaint_after(ctx, *frame.redraw_after);
    const Vec2 size = texture->size();
    const UvRect uv = sheet_frame_uv(record->frames, frame.frame, size.x, size.y);
    paint_texture(p, rect, *texture, to_rect(uv));
    return;
  }
  const auto atlas = atlas_texture(ctx);
  if (!atlas) return;
  const Vec2 size = atlas->size();
  // The atlas is never evicted: no need to hold it for the frame.
  paint_image(p, rect, *atlas, to_rect(atlas_uv(*record, size.x, size.y)), kWhite);
}

void paint_sticker_preview(const Painter& p, const EmojiRecord& record, const Rect& rect,
                           bool prefer_animation) {
  if (!p.ctx) return;
  GuiContext& ctx = *p.ctx;
  if (!record.has_preview || (prefer_animation && emoji_display(ctx).animate_stickers != false)) {
    paint_catalog_item(p, rect, record.key);
    return;
  }
  const auto texture = sticker_texture(ctx, "sticker-preview", record.key, record.preview_offset,
                                       record.preview_length);
  if (texture) paint_texture(p, rect, *texture, {0, 0, 1, 1});
}

std::size_t pending_sprite_decodes(GuiContext& ctx) {
  std::size_t n = 0;
  // The slot counts until atlas_texture takes the picture, even when the decode itself has ended.
  if (const AtlasState* atlas = ctx.memory().find<AtlasState>(kAtlasId); atlas && atlas->slot) ++n;
  SpriteTextureCache& cache = sprite_cache(ctx);
  std::lock_guard lock(cache.mutex);
  for (const auto& [key, entry] : cache.entries)
    n += entry.pending ? 1 : 0;
  return n;
}

// The caller has to pass the texture to hold_sprite_for_frame before painting it, since the cache
// may evict it within the same frame.
std::optional<Texture> pack_icon_texture(GuiContext& ctx, std::uint64_t category) {
  const auto items = category_records(emoji_catalog(), static_cast<std::size_t>(category));
  if (items.empty() || category == 0) return std::nullopt;
  const EmojiRecord& first = items.front();
  const DecodedLookup found = cached_texture_decoded(
      sprite_cache(ctx), sprite_key("pack-still", first.key),
      [offset = first.a, length = first.b, frames = first.frames]() -> std::optional<Image> {
        // The whole sheet is decoded and cropped within the job, so just one cell becomes a
        // texture and the sheet is freed when the job ends.
        const auto sheet = decode_sticker_slice(embedded_sticker_region(), offset, length);
        if (!sheet) return std::nullopt;
        return pack_still_image(*sheet, frames);
      },
      sprite_texture_maker(ctx));
  if (found.pending) request_repaint_after(ctx, kPendingPoll);
  return found.texture;
}

}  // namespace lumeko
