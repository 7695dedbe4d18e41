// Catalogue items painted in a real GL frame: sheets decoded off the UI
// thread, animation timing, the "18+" cover, previews with animations off, and
// a screenshot of sheets, stickers and emoji.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "emoji/emoji.h"
#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "kit/emoji_cache.h"
#include "kit/emoji_paint.h"
#include "kit/emoji_text.h"
#include "tests/support/gui_harness.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Checks catalogue painting by counting and comparing pixels read back from a real GL window. A
// test builds a page lambda, runs it through the fixture's harness until the decoder threads have
// delivered, then looks at the framebuffer, the sprite cache and the repaint request. The clock
// moves only where a test advances it, so animation and expiry are tested without waiting. This
// colour ties it together: the window is cleared to it, and a pixel counts as painted when it
// differs from it.
constexpr Color kBg = rgb(17, 23, 36);

// Returns an owned copy of the key, so page lambdas can capture it and run many times. The index
// is not checked: the category must hold more than index records.
std::string pack_item(std::uint64_t category, std::size_t index) {
  return std::string(category_records(emoji_catalog(), category)[index].key);
}

// The tolerance is inclusive, holds for each channel on its own, and alpha is ignored. With kBg
// and 12, red passes from 5 to 29 and fails at 30.
bool near(Color a, Color b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

class EmojiPaint : public ::testing::Test {
 protected:
  // options() is static because it is called while h is still being built. Fonts go in before the
  // first frame, so text such as the "18+" cover can be laid out in it.
  EmojiPaint() : h({760, 540}, options()) { install_fonts(h.ctx()); }
  static test::HarnessOptions options() {
    test::HarnessOptions o;
    o.clear = kBg;
    return o;
  }
  // Frames until every picture asked for is decoded (the decoder threads are real).
  void frames_until_decoded(const test::Page& page) {
    // The page has to run once before the loop, since painting is what asks for pictures;
    // otherwise the pending count would be 0 and the wait would end at once.
    h.frame(page);
    // Up to 4000 rounds of at least 1 ms each, so a stuck decoder ends in a failed assertion
    // rather than a hang.
    for (int i = 0; i < 4000 && pending_sprite_decodes(h.ctx()) > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      h.frame(page);
    }
    // A fatal assertion returns from this helper only; the test that called it carries on with the
    // failure recorded.
    ASSERT_EQ(pending_sprite_decodes(h.ctx()), 0u);
    h.frame(page);  // the textures made in the last frame are drawn in this one
  }
  // Pixels of the rectangle that differ from the background.
  int painted(const Rect& r, int tolerance = 12) {
    // Read once per count, as the whole framebuffer comes back. Rectangle coordinates serve
    // directly as pixel indexes and are not clipped, so the rectangle must lie inside the window.
    const Image px = h.read_pixels();
    int n = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
      for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
        // Rows are packed, four bytes to a pixel: in a picture 760 wide, x = 20, y = 20 starts at
        // byte (20 * 760 + 20) * 4 = 60880.
        const std::uint8_t* p = &px.rgba[(static_cast<std::size_t>(y) * px.width + x) * 4];
        if (!near({p[0], p[1], p[2], 255}, kBg, tolerance)) ++n;
      }
    }
    return n;
  }
  // The opposite measure to painted(): counts pixels close to a given colour, so a test can tell
  // what was painted and not just that something was.
  int coloured(const Rect& r, Color c, int tolerance) {
    const Image px = h.read_pixels();
    int n = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
      for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
        const std::uint8_t* p = &px.rgba[(static_cast<std::size_t>(y) * px.width + x) * 4];
        if (near({p[0], p[1], p[2], 255}, c, tolerance)) ++n;
      }
    }
    return n;
  }
  test::GuiHarness h;
};

TEST_F(EmojiPaint, SheetsAreDecodedOffTheUiThreadAndThenAnimateAt15Fps) {
  const std::string key = pack_item(11, 0);  // a 46-frame sticker
  ASSERT_EQ(catalog_lookup(key)->frames, 46u);
  const Rect rect{20, 20, 180, 180};
  auto page = [&](GuiContext& ctx) { paint_catalog_item(window_painter(ctx), rect, key); };

  // A single frame instead of frames_until_decoded(), because the state before the decode is what
  // is checked next.
  h.frame(page);
  // The first frame only asks: nothing is drawn yet, and a look is due soon.
  EXPECT_EQ(pending_sprite_decodes(h.ctx()), 1u);
  EXPECT_EQ(painted(rect), 0);
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(h.last_output().repaint_after);
  EXPECT_LE(*h.last_output().repaint_after, 1.0 / 60 + 1e-6);

  frames_until_decoded(page);
  EXPECT_GT(painted(rect), 4000);
  // The clock stands at a whole number of 1/15 s: the next frame is one step away.
  ASSERT_TRUE(h.last_output().repaint_after);
  EXPECT_NEAR(*h.last_output().repaint_after, 1.0 / 15, 1e-3);
  const Image before = h.read_pixels();
  // One step of the 15 fps clock must change the picture; the whole framebuffer is compared, and
  // the sheet is the only thing on the page.
  h.advance(1.0 / 15);
  h.frame(page);
  EXPECT_NE(h.read_pixels().rgba, before.rgba) << "the next frame of the sheet is shown";
  h.advance(46.0 / 15);  // one whole loop later: the same frame again
  h.frame(page);
  const Image loop = h.read_pixels();
  // Forward and back with no frame between: the clock is where it was for the loop picture, so
  // what is drawn must depend on the time alone and not on how often it moved.
  h.advance(1.0 / 15);
  h.advance(-1.0 / 15);
  h.frame(page);
  EXPECT_EQ(h.read_pixels().rgba, loop.rgba);
}

TEST_F(EmojiPaint, AdultPackShowsItsCoverUnlessAllowed) {
  const std::string key = pack_item(kAdultCategory, 0);
  const Rect wide{20, 20, 80, 80};      // 60 wide: "18+" at 16 pt
  const Rect narrow{120, 20, 150, 50};  // 30 wide: at 10 pt
  const Color muted = muted_text_color();
  struct Case {
    const char* what;
    std::optional<bool> allowed;
    bool cover;
  };
  // An absent flag must act like false: only an explicit true uncovers the pack.
  const Case cases[] = {
      {"flag absent", std::nullopt, true}, {"flag off", false, true}, {"flag on", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = [&](GuiContext& ctx) {
      // Set before the items are painted and repeated in every frame, so both rectangles are drawn
      // under the flag of the current case.
      set_emoji_display(ctx, {.animate_stickers = std::nullopt, .show_adult_stickers = c.allowed});
      paint_catalog_item(window_painter(ctx), wide, key);
      paint_catalog_item(window_painter(ctx), narrow, key);
    };
    frames_until_decoded(page);
    h.frame(page);
    if (c.cover) {
      // The wide tolerance of 40 lets in glyph edges that are blended with the background.
      EXPECT_GT(coloured(wide, muted, 40), 15) << "the cover text in the muted colour";
      EXPECT_GT(painted(narrow), 15) << "and small in the narrow one";
      // The upper bound is what tells a cover from a sticker: of 60 * 60 = 3600 pixels the text
      // may touch fewer than 600, while the sticker has to exceed 1500.
      EXPECT_LT(painted(wide), 600) << "no sticker behind it";
    } else {
      EXPECT_GT(painted(wide), 1500) << "the sticker itself";
    }
  }
}

TEST_F(EmojiPaint, AnimationsOffShowFrameZeroOrTheStillPreview) {
  const std::string with_preview = pack_item(11, 0);
  const std::string without = pack_item(2, 0);
  // These three checks keep the test meaningful: one item has a still preview, the other has none
  // but has several frames, so it would animate if it were allowed to.
  ASSERT_TRUE(catalog_lookup(with_preview)->has_preview);
  ASSERT_FALSE(catalog_lookup(without)->has_preview);
  ASSERT_GE(catalog_lookup(without)->frames, 2u);
  auto page = [&](GuiContext& ctx) {
    set_emoji_display(ctx, {.animate_stickers = false});
    paint_catalog_item(window_painter(ctx), {20, 20, 120, 120}, with_preview);
    paint_catalog_item(window_painter(ctx), {140, 20, 196, 76}, without);
  };
  frames_until_decoded(page);
  EXPECT_FALSE(h.last_output().repaint_after) << "nothing animates";
  const SpriteTextureCache& cache = sprite_cache(h.ctx());
  // One item can be cached under two keys, "sticker-preview" for the still picture and "tg" for
  // the sheet, so the entries show which of them was asked for.
  EXPECT_TRUE(cache.entries.contains(sprite_key("sticker-preview", with_preview)));
  EXPECT_FALSE(cache.entries.contains(sprite_key("tg", with_preview)))
      << "its sheet is never decoded";
  // With no preview to fall back on, the sheet itself has to be decoded to show frame zero.
  EXPECT_TRUE(cache.entries.contains(sprite_key("tg", without)));
  EXPECT_GT(painted({20, 20, 120, 120}), 2000);
  EXPECT_GT(painted({140, 20, 196, 76}), 500);

  // Under the pointer the sticker animates after all.
  auto hover = [&](GuiContext& ctx) {
    // A default display no longer passes the false of the page above, and the last argument below
    // marks the sticker as hovered. The "tg" entry missing earlier must now appear.
    set_emoji_display(ctx, {});
    paint_sticker_preview(window_painter(ctx), *catalog_lookup(with_preview), {20, 20, 120, 120},
                          true);
  };
  frames_until_decoded(hover);
  EXPECT_TRUE(sprite_cache(h.ctx()).entries.contains(sprite_key("tg", with_preview)));
}

TEST_F(EmojiPaint, ItemsOutsideTheClipOrUnknownPaintNothing) {
  auto page = [&](GuiContext& ctx) {
    const Painter p = with_clip(window_painter(ctx), {0, 0, 100, 100});
    paint_catalog_item(p, {200, 200, 260, 260}, pack_item(13, 0));  // outside the clip
    // This rectangle is inside the clip, so only the failed key lookup can keep it empty.
    paint_catalog_item(p, {10, 10, 60, 60}, "not a key");
  };
  frames_until_decoded(page);
  EXPECT_TRUE(sprite_cache(h.ctx()).entries.empty()) << "nothing was even decoded";
  EXPECT_EQ(painted({0, 0, 760, 540}), 0);
}

TEST_F(EmojiPaint, ScreenshotOfStickerSheetsStickersAndEmoji) {
  const EmojiCatalog& c = emoji_catalog();
  const EmojiRecord& sheet = category_records(c, 11)[0];
  auto page = [&](GuiContext& ctx) {
    set_emoji_display(ctx, {.show_adult_stickers = false});
    const Painter p = window_painter(ctx);
    // A whole 46-frame sheet.
    const DecodedLookup whole = cached_texture_decoded(
        sprite_cache(ctx), sprite_key("whole-sheet", sheet.key),
        [&] { return decode_sticker_slice(embedded_sticker_region(), sheet.a, sheet.b); },
        sprite_texture_maker(ctx));
    // The texture is absent until the decode ends; the frames before that simply leave the area
    // clear.
    if (whole.texture) paint_image(p, {10, 10, 330, 330}, *whole.texture);
    // The first item of every sticker pack, animated.
    float x = 345, y = 10;
    for (std::uint64_t k = 11; k <= 23; ++k) {
      paint_catalog_item(p, {x, y, x + 80, y + 80}, pack_item(k, 0));
      x += 82;
      // Five stickers fit in a row: x runs 345, 427, 509, 591, 673, and the next value, 755,
      // wraps. The 13 packs take three rows.
      if (x > 700) x = 345, y += 82;
    }
    // Emoji packs at 48 points, then standard emoji of every picker group.
    x = 10, y = 340;
    // Takes the fourth item, so each of these packs needs at least four records.
    for (std::uint64_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 24, 25, 26}) {
      paint_catalog_item(p, {x, y, x + 48, y + 48}, pack_item(k, 3));
      x += 54;
    }
    x = 10, y = 400;
    for (std::uint64_t g = 0; g < 10; ++g) {
      int shown = 0;
      for (const EmojiRecord& r : category_records(c, 0)) {
        // Skips other groups and stops painting a group after three emoji, though the scan runs on
        // to the end of the category.
        if (r.group != g || shown == 3) continue;
        paint_catalog_item(p, {x, y, x + 32, y + 32}, r.key);
        x += 36;
        ++shown;
      }
      // Checked between groups only, so the emoji of one group stay on one row. With three each, a
      // group takes 108 points, and the seventh leaves x at 766, which starts a new row.
      if (x > 700) x = 10, y += 40;
    }
    paint_catalog_item(p, {10, 470, 70, 530}, pack_item(kAdultCategory, 0));
    paint_catalog_item(p, {80, 485, 110, 515}, pack_item(kAdultCategory, 1));
    paint_catalog_item(p, {130, 470, 194, 534}, "😀");
    paint_catalog_item(p, {200, 470, 264, 534}, "👨‍👩‍👧‍👦");
    paint_catalog_item(p, {270, 470, 334, 534}, "🇷🇺");
  };
  frames_until_decoded(page);
  h.screenshot("emoji_sticker_sheet");
  EXPECT_GT(painted({10, 10, 330, 330}), 20000);
  EXPECT_GT(painted({130, 470, 194, 534}), 1500) << "a standard emoji from the atlas";
}

TEST_F(EmojiPaint, TheAtlasGoesAfterItsRestAndComesBackForTheNextEmoji) {
  const Rect rect{20, 20, 84, 84};
  // Captured by reference, so flipping it changes what the same page paints in its next frame.
  bool shown = true;
  auto page = [&](GuiContext& ctx) {
    if (shown) paint_catalog_item(window_painter(ctx), rect, "⭐");
    // Runs after the painting in every frame, so an emoji painted in this frame already counts as
    // use when the release is decided.
    release_unused_emoji_atlas(ctx);
  };
  frames_until_decoded(page);
  ASSERT_TRUE(emoji_atlas_loaded(h.ctx()));
  const Image first = h.read_pixels();
  ASSERT_GT(painted(rect), 1000);
  // Baseline with the atlas loaded: the release must lower it by exactly one, and the reload must
  // bring it back.
  const std::size_t textures = texture_count(h.ctx());

  // Painted in every frame, it stays however long that goes on.
  for (int i = 0; i < 4; ++i) {
    // Four half rests add up to two whole ones, yet no gap between paints reaches the rest, so the
    // atlas must stay.
    h.advance(kEmojiAtlasRestSeconds / 2);
    h.frame(page);
  }
  EXPECT_TRUE(emoji_atlas_loaded(h.ctx()));
  EXPECT_EQ(pending_sprite_decodes(h.ctx()), 0u) << "not decoded again";

  // Not painted: kept through the rest, gone after it.
  shown = false;
  h.frame(page);
  // One second short of the rest, then two more: the checks fall on both sides of the limit.
  h.advance(kEmojiAtlasRestSeconds - 1);
  h.frame(page);
  EXPECT_TRUE(emoji_atlas_loaded(h.ctx()));
  h.advance(2);
  h.frame(page);
  EXPECT_FALSE(emoji_atlas_loaded(h.ctx()));
  EXPECT_EQ(texture_count(h.ctx()), textures - 1);
  EXPECT_EQ(painted(rect), 0);

  // The next emoji decodes it again, and it looks the same.
  shown = true;
  frames_until_decoded(page);
  EXPECT_TRUE(emoji_atlas_loaded(h.ctx()));
  EXPECT_EQ(texture_count(h.ctx()), textures);
  EXPECT_EQ(h.read_pixels().rgba, first.rgba);

  // Asked for in one frame only (a bubble gone before the decode ended): the
  // decode is kept a moment for the next frame, then dropped with its picture.
  h.advance(kEmojiAtlasRestSeconds + 1);
  shown = false;
  h.frame(page);
  ASSERT_FALSE(emoji_atlas_loaded(h.ctx()));
  shown = true;
  // The only frame that asks. No later frame claims the decode, so it stays pending even if its
  // thread has finished.
  h.frame(page);
  shown = false;
  EXPECT_EQ(pending_sprite_decodes(h.ctx()), 1u);
  h.advance(kUnclaimedAtlasDecodeSeconds / 2);
  h.frame(page);
  EXPECT_EQ(pending_sprite_decodes(h.ctx()), 1u);
  // Now one and a half times the limit since the request, past the point where an unclaimed decode
  // is dropped.
  h.advance(kUnclaimedAtlasDecodeSeconds);
  h.frame(page);
  EXPECT_EQ(pending_sprite_decodes(h.ctx()), 0u);
  EXPECT_FALSE(emoji_atlas_loaded(h.ctx()));
}

TEST_F(EmojiPaint, InlineEmojiPlaceholdersAndSides) {
  struct Case {
    const char* what;
    std::string text;
    float size;
    bool large;
    std::size_t emoji;
    float side;
  };
  // Inline emoji are 1.28 times the text size: 14 gives 17.92, 16 gives 20.48, 10 gives 12.8. The
  // large flag yields 44 only for the row of two emoji; a word beside the emoji, or six of them,
  // keeps the inline side.
  const Case cases[] = {
      {"word and emoji", "Привет 😀", 14, false, 1, 17.92f},
      {"two emoji, message row", "😀😀", 14, true, 2, 44},
      {"emoji then a word", "😀 Привет", 14, true, 1, 17.92f},
      {"six emoji", "😀😀😀😀😀😀", 10, true, 6, 12.8f},
      {"keycap, flag and ZWJ family", "1️⃣ 🇷🇺 👨‍👩‍👧‍👦", 16, false, 3,
       20.48f},
      {"alias without U+FE0F", "☺ ok", 16, false, 1, 20.48f},
      {"no emoji", "просто текст 123", 16, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t emoji = 0;
    auto page = [&](GuiContext& ctx) {
      const EmojiText t = split_emoji_segments(ctx, c.text, c.size, 400, text_color(), c.large);
      // The page runs many times while decoding, so the count starts afresh in each frame.
      emoji = 0;
      for (std::size_t k = 0; k < t.keys.size(); ++k) {
        // keys, line_heights and galley.formats run in parallel, one entry per section; an empty
        // key marks plain text.
        if (t.keys[k].empty()) continue;
        ++emoji;
        EXPECT_FLOAT_EQ(t.line_heights[k], c.side + 4);
        ASSERT_TRUE(t.galley.formats[k].color);
        EXPECT_EQ(*t.galley.formats[k].color, kTransparent) << "placeholders are invisible";
      }
      EXPECT_EQ(t.galley.formats.size(), t.keys.size());
      // Paints only the pictures, not the galley's text, which is why a text without emoji must
      // leave the window clear.
      paint_inline_emoji(window_painter(ctx), 10, 10, t);
    };
    frames_until_decoded(page);
    EXPECT_EQ(emoji, c.emoji);
    if (c.emoji == 0) {
      EXPECT_EQ(painted({0, 0, 760, 540}), 0) << "nothing painted over a plain text";
    }
  }
}

TEST_F(EmojiPaint, ScreenshotOfTextWithInlineEmoji) {
  const std::string lines[] = {
      "Привет, мир! 😀 Как дела? 👋🏽",
      "Flags 🇷🇺 🇫🇷 🏴󠁧󠁢󠁥󠁮󠁧󠁿, keycaps 1️⃣ #️⃣, ZWJ "
      "❤️‍🔥 "
      "👨‍👩‍👧‍👦 "
      "🧑🏻‍❤️‍💋‍🧑🏼",
      "Стикеры из наборов: \U000F0000 \U000F0201 \U000F2E00 и снова текст",
      "A long message that wraps over several rows, with emoji 🎉 in the middle of it 🚀 and at the "
      "end 🌍",
  };
  float first_emoji_x = 0, first_row_mid = 0;
  auto page = [&](GuiContext& ctx) {
    const Painter p = window_painter(ctx);
    float y = 14;
    for (const std::string& line : lines) {
      const EmojiText t = split_emoji_segments(ctx, line, 16, 560, text_color(), false);
      paint_emoji_galley(p, 20, y, t);
      // y still has its exact starting value only for the first line, so the position is taken
      // from that line alone.
      if (y == 14) {
        for (const PlacedGlyph& g : t.galley.rows[0].glyphs) {
          // A glyph's section indexes keys, so the first glyph with a non-empty key is the first
          // placeholder. Its x is relative to the galley, hence the 20 added.
          if (!t.keys[g.section].empty()) {
            first_emoji_x = 20 + g.x;
            first_row_mid = 14 + t.galley.rows[0].top + t.galley.rows[0].height / 2;
            break;
          }
        }
      }
      y += t.galley.size.y + 14;
    }
    const EmojiText big = split_emoji_segments(ctx, "😍🔥", 16, 560, text_color(), true);
    paint_emoji_galley(p, 20, y, big);
    y += big.galley.size.y + 14;
    fill_rect(p, {16, y - 4, 380, y + 24}, 6, rgb(28, 36, 54));
    paint_emoji_label(p, {24, y, 372, y + 20}, "Анна: посмотри 👀 на это 🎁\nвторая строка не видна");
  };
  frames_until_decoded(page);
  h.screenshot("emoji_inline_text");
  ASSERT_GT(first_emoji_x, 0);
  // Half the inline side: 1.28 * 16 / 2 = 10.24, so the area checked below is a square of 20.48
  // around the middle of the row.
  const float half = 1.28f * 16 / 2;
  EXPECT_GT(painted({first_emoji_x + 1, first_row_mid - half, first_emoji_x + 1 + 2 * half,
                     first_row_mid + half}),
            120)
      << "the picture sits over its placeholder";
}

TEST_F(EmojiPaint, ATextureEvictedAfterItWasPaintedIsStillDrawnThatFrame) {
  const std::string key = pack_item(13, 0);
  const Rect rect{20, 20, 120, 120};
  bool crowd = false;
  auto page = [&](GuiContext& ctx) {
    paint_catalog_item(window_painter(ctx), rect, key);
    if (!crowd) return;
    // Later in the same frame other users fill the cache past its limit.
    SpriteTextureCache& cache = sprite_cache(ctx);
    // The limit of two is below the three keys added next, which forces the sticker painted above
    // out of the cache while the frame is still being built.
    cache.max_entries = 2;
    for (std::uint64_t k = 1; k <= 3; ++k) {
      cached_texture(ctx, k, [&] {
        Image pixel;
        pixel.width = pixel.height = 1;
        pixel.rgba.assign(4, 255);
        return std::optional<Texture>(load_texture(ctx, "sprites", pixel));
      });
    }
  };
  frames_until_decoded(page);
  const int shown = painted(rect);
  ASSERT_GT(shown, 2000);
  crowd = true;
  h.frame(page);
  // Without proof of the eviction, the equal pixel count below would show nothing. The painted
  // texture has to outlive its cache entry until the frame is drawn.
  EXPECT_FALSE(sprite_cache(h.ctx()).entries.contains(sprite_key("tg", key))) << "evicted";
  EXPECT_EQ(painted(rect), shown) << "but drawn in the frame that painted it";
}

}  // namespace
}  // namespace lumeko
