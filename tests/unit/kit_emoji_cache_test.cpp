// The sprite texture cache's limits and eviction order, its remembered
// failures, the decoded path with its pending state, and the picture decoders.
// Textures come from a texture store of the test's own (no GPU).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "emoji/emoji.h"
#include "kit/emoji_cache.h"
#include "kit/emoji_paint.h"

namespace lumeko {
namespace {

// A square picture of side n, already premultiplied so that making it costs a copy.
Image square(int n) {
  Image image;
  image.width = n;
  image.height = n;
  image.rgba.assign(static_cast<std::size_t>(n) * n * 4, 255);
  image.premultiplied = true;
  return image;
}

struct Fixture {
  TextureStore store;  // stands in for the GPU: counts live textures
  SpriteTextureCache cache;
  int made = 0;

  std::function<std::optional<Texture>()> maker(int side) {
    return [this, side]() -> std::optional<Texture> {
      ++made;
      Texture t = store.create("sprites", square(side), {});
      store.take_uploads();  // drop the pixel copy the renderer would take
      return t;
    };
  }
  std::optional<Texture> get(std::uint64_t key, int side = 1) {
    return cached_texture(cache, key, maker(side));
  }
  bool holds(std::uint64_t key) const { return cache.entries.contains(key); }
};

TEST(SpriteTextureCache, The257thTextureEvictsTheLeastRecentlyUsed) {
  Fixture f;
  for (std::uint64_t k = 0; k < kSpriteCacheMaxEntries; ++k)
    ASSERT_TRUE(f.get(k));
  EXPECT_EQ(f.cache.entries.size(), 256u);
  f.get(0);  // a hit: key 0 is now the most recently used, key 1 the least
  EXPECT_EQ(f.made, 256);
  f.get(1000);
  EXPECT_EQ(f.cache.entries.size(), 256u);
  EXPECT_FALSE(f.holds(1));
  EXPECT_TRUE(f.holds(0));
  EXPECT_TRUE(f.holds(1000));
  EXPECT_EQ(f.store.live(), 256u) << "the evicted texture went with its last handle";
  EXPECT_EQ(f.cache.bytes, 256u * 4);
  f.get(1001);
  EXPECT_FALSE(f.holds(2)) << "then the next oldest";
}

TEST(SpriteTextureCache, ByteLimitOf64MiBEvictsOldestFirstButKeepsTwoEntries) {
  Fixture f;
  // 2048 x 2048 x 4 = 16 MiB: four fill the budget exactly, without going over.
  for (std::uint64_t k = 0; k < 4; ++k)
    f.get(k, 2048);
  EXPECT_EQ(f.cache.bytes, kSpriteCacheMaxBytes);
  EXPECT_EQ(f.cache.entries.size(), 4u);
  f.get(0, 2048);  // touch
  f.get(4, 2048);  // 80 MiB: the least recently used goes
  EXPECT_EQ(f.cache.entries.size(), 4u);
  EXPECT_FALSE(f.holds(1));
  EXPECT_TRUE(f.holds(0));
  EXPECT_EQ(f.cache.bytes, kSpriteCacheMaxBytes);

  // One texture larger than the whole budget stays: eviction stops at one entry,
  // and the one just inserted is never removed.
  Fixture big;
  big.get(1, 1);
  big.get(2, 4100);  // 4100 x 4100 x 4 > 64 MiB
  EXPECT_TRUE(big.holds(2));
  EXPECT_FALSE(big.holds(1));
  EXPECT_EQ(big.cache.entries.size(), 1u);
  EXPECT_GT(big.cache.bytes, kSpriteCacheMaxBytes);
  big.get(3, 1);
  EXPECT_FALSE(big.holds(2)) << "the oversized one is now the oldest";
  EXPECT_TRUE(big.holds(3));
  EXPECT_LE(big.cache.bytes, kSpriteCacheMaxBytes);
}

TEST(SpriteTextureCache, FailuresAreRememberedAndHandlesOutliveEviction) {
  Fixture f;
  int attempts = 0;
  auto fail = [&]() -> std::optional<Texture> {
    ++attempts;
    return std::nullopt;
  };
  EXPECT_FALSE(cached_texture(f.cache, 7, fail));
  EXPECT_FALSE(cached_texture(f.cache, 7, fail));
  EXPECT_EQ(attempts, 1) << "a failed make is not retried every frame";
  EXPECT_TRUE(f.holds(7));
  EXPECT_EQ(f.cache.bytes, 0u);

  // An empty handle counts as a failure, not as a texture of size 0.
  EXPECT_FALSE(cached_texture(f.cache, 8, [] { return std::optional<Texture>(Texture{}); }));

  f.cache.max_entries = 2;
  std::optional<Texture> held = f.get(20, 4);
  f.get(21);
  f.get(22);
  f.get(23);
  EXPECT_FALSE(f.holds(20));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->size().x, 4) << "a frame still drawing an evicted texture keeps it";
  const std::size_t live = f.store.live();
  held.reset();
  EXPECT_EQ(f.store.live(), live - 1);
}

// Jobs queued by the cache, run when the test says.
struct ManualRunner {
  std::vector<std::function<void()>> jobs;
  void run_all() {
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& j : now)
      j();
  }
};

TEST(SpriteTextureCache, DecodedPicturesArePendingUntilTheirJobHasRun) {
  Fixture f;
  ManualRunner runner;
  f.cache.run_decode = [&](std::function<void()> job) { runner.jobs.push_back(std::move(job)); };
  const TextureMaker make = [&](const Image& image) {
    return f.store.create("sprites", image, {});
  };
  int decodes = 0;
  auto decode = [&](int side) {
    return [&decodes, side]() -> std::optional<Image> {
      ++decodes;
      if (side == 0) return std::nullopt;
      return square(side);
    };
  };

  DecodedLookup first = cached_texture_decoded(f.cache, 1, decode(8), make);
  EXPECT_TRUE(first.pending);
  EXPECT_FALSE(first.texture);
  EXPECT_EQ(decodes, 0) << "nothing is decoded on the calling thread";
  EXPECT_TRUE(cached_texture_decoded(f.cache, 1, decode(8), make).pending);
  EXPECT_EQ(runner.jobs.size(), 1u) << "one decode per key";
  runner.run_all();
  DecodedLookup ready = cached_texture_decoded(f.cache, 1, decode(8), make);
  EXPECT_FALSE(ready.pending);
  ASSERT_TRUE(ready.texture);
  EXPECT_EQ(ready.texture->size().x, 8);
  EXPECT_EQ(f.cache.bytes, 8u * 8 * 4);

  // A picture that does not decode is remembered as a failure.
  cached_texture_decoded(f.cache, 2, decode(0), make);
  runner.run_all();
  DecodedLookup failed = cached_texture_decoded(f.cache, 2, decode(0), make);
  EXPECT_FALSE(failed.pending);
  EXPECT_FALSE(failed.texture);
  cached_texture_decoded(f.cache, 2, decode(0), make);
  EXPECT_TRUE(runner.jobs.empty());
  EXPECT_EQ(decodes, 2);

  // A pending entry evicted before its job runs leaves nothing behind.
  f.cache.max_entries = 2;
  cached_texture_decoded(f.cache, 3, decode(4), make);  // evicts key 1
  cached_texture_decoded(f.cache, 4, decode(4), make);  // evicts key 2
  cached_texture_decoded(f.cache, 5, decode(4), make);  // evicts pending key 3
  EXPECT_FALSE(f.holds(3));
  const std::size_t live = f.store.live();
  runner.run_all();
  EXPECT_EQ(f.store.live(), live) << "a dropped decode makes no texture";
  EXPECT_TRUE(cached_texture_decoded(f.cache, 3, decode(4), make).pending)
      << "asked again: decoded again";
}

TEST(SpriteTextureCache, DecoderThreadsFinishJobsAndStopCleanly) {
  Fixture f;
  auto workers = std::make_unique<DecodeWorkers>(2);
  f.cache.run_decode = [&](std::function<void()> job) { workers->post(std::move(job)); };
  const TextureMaker make = [&](const Image& image) {
    return f.store.create("sprites", image, {});
  };
  const auto region = embedded_sticker_region();
  const auto& items = category_records(emoji_catalog(), 11);
  ASSERT_GE(items.size(), 4u);
  std::size_t ready = 0;
  for (int round = 0; round < 2000 && ready < 4; ++round) {
    ready = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const EmojiRecord& r = items[i];
      const auto found = cached_texture_decoded(
          f.cache, sprite_key("tg", r.key),
          [&region, r] { return decode_sticker_slice(region, r.a, r.b); }, make);
      if (!found.pending) {
        ASSERT_TRUE(found.texture) << i;
        ++ready;
      }
    }
    if (ready < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ready, 4u);
  // Dropping the workers with jobs queued neither hangs nor runs them later.
  for (std::uint64_t k = 100; k < 140; ++k) {
    cached_texture_decoded(
        f.cache, k, [] { return std::optional<Image>(square(64)); }, make);
  }
  workers.reset();
}

TEST(SpriteTextureCache, KeysAreStableAndSaltBoundaryMatters) {
  EXPECT_EQ(sprite_key("tg", "😀"), sprite_key("tg", "😀"));
  EXPECT_NE(sprite_key("tg", "😀"), sprite_key("sticker-preview", "😀"));
  EXPECT_NE(sprite_key("ab", "c"), sprite_key("a", "bc"));
  EXPECT_NE(sprite_key("", ""), sprite_key("", std::string_view("\0", 1)));
}

TEST(StickerPictures, SlicesAreCheckedAgainstTheRegionActuallyLinkedIn) {
  const auto region = embedded_sticker_region();
  const EmojiRecord& last = category_records(emoji_catalog(), 26).back();
  const std::uint64_t end =
      last.has_preview ? last.preview_offset + last.preview_length : last.a + last.b;
  ASSERT_EQ(end, region.size()) << "the last picture ends the region";
  const auto preview = decode_sticker_slice(region, last.preview_offset, last.preview_length);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->width, 56);
  EXPECT_TRUE(preview->premultiplied);

  struct Case {
    const char* what;
    std::uint64_t offset, length;
  };
  const Case bad[] = {
      {"one byte past the end", last.preview_offset, last.preview_length + 1},
      {"offset past the end", region.size() + 1, 1},
      {"overflowing sum", ~std::uint64_t{0}, 2},
      {"empty", 0, 0},
      {"not at the start of a picture", 1, 200},
      {"cut short", last.a, last.b / 2},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode_sticker_slice(region, c.offset, c.length));
  }

  // A sheet has min(frames, 7) columns of its pack's cells.
  for (std::uint64_t k : {1u, 11u, 24u}) {
    const EmojiRecord& r = category_records(emoji_catalog(), k).front();
    const auto sheet = decode_sticker_slice(region, r.a, r.b);
    ASSERT_TRUE(sheet) << k;
    const int cell = k == 11 ? 160 : 56;
    EXPECT_EQ(sheet->width, static_cast<int>(sheet_layout(r.frames).columns) * cell) << k;
    EXPECT_EQ(sheet->height, static_cast<int>(sheet_layout(r.frames).rows) * cell) << k;
  }
  const auto atlas = decode_png_image(embedded_emoji_atlas_png());
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->width, 2108);
  EXPECT_EQ(atlas->height, 2108);
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_png_image(junk));
}

// A sheet of `frames` cells of side 8 in 7 columns; `opaque[f]` pixels of frame
// f are opaque, placed on the sampling grid (every 4th pixel) unless `off_grid`.
Image test_sheet(std::uint64_t frames, const std::vector<int>& opaque, bool off_grid = false) {
  const SheetLayout l = sheet_layout(frames);
  Image s;
  s.width = static_cast<int>(l.columns) * 8;
  s.height = static_cast<int>(l.rows) * 8;
  s.rgba.assign(static_cast<std::size_t>(s.width) * s.height * 4, 0);
  for (std::uint64_t f = 0; f < frames; ++f) {
    int left = opaque[f];
    for (int y = 0; y < 8 && left > 0; y += 4) {
      for (int x = 0; x < 8 && left > 0; x += 4, --left) {
        const int px = static_cast<int>(f % 7) * 8 + x + (off_grid ? 1 : 0);
        const int py = static_cast<int>(f / 7) * 8 + y;
        s.rgba[(static_cast<std::size_t>(py) * s.width + px) * 4 + 3] = 200;
      }
    }
  }
  return s;
}

TEST(StickerPictures, MostOpaqueFramePicksThePackIcon) {
  struct Case {
    const char* what;
    std::vector<int> opaque;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"clear winner", {1, 4, 2}, 1},
      {"tie: the later frame wins", {1, 3, 3}, 2},
      {"all empty: the last frame", {0, 0, 0}, 2},
      {"first frame best", {4, 1, 0, 2, 3, 1, 0, 2, 1}, 0},
      {"second row", {1, 1, 1, 1, 1, 1, 1, 4, 1}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image sheet = test_sheet(c.opaque.size(), c.opaque);
    const OpaqueFrame first = most_opaque_frame(sheet, 8, 8, 0, 1, {0, 0});
    EXPECT_EQ(most_opaque_frame(sheet, 8, 8, 1, c.opaque.size(), first).index, c.expected);
    const auto icon = pack_still_image(sheet, c.opaque.size());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 8);
    EXPECT_EQ(icon->height, 8);
    EXPECT_EQ(icon->rgba[3], c.opaque[c.expected] > 0 ? 200 : 0) << "the chosen cell was cut out";
  }
  // Pixels between the sample points do not count.
  const Image off = test_sheet(2, {0, 4}, true);
  EXPECT_EQ(most_opaque_frame(off, 8, 8, 0, 2, {0, 0}).count, 0u);
  EXPECT_FALSE(pack_still_image(Image{}, 3));
}

}  // namespace
}  // namespace lumeko
