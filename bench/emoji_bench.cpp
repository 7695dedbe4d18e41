// Catalogue load time at start and the per-text cost of finding inline emoji.
#include <benchmark/benchmark.h>

#include <string>

#include "emoji/emoji.h"
#include "kit/emoji_cache.h"
#include "kit/emoji_paint.h"

namespace lumeko {
namespace {

// The one-time build the first caller pays: reading and checking every table.
void BM_ReadEmojiTables(benchmark::State& state) {
  const EmojiTables tables = embedded_emoji_tables();
  for (auto _ : state) {
    auto catalog = read_emoji_tables(tables, nullptr);
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["records"] = static_cast<double>(emoji_catalog().records.size());
}
BENCHMARK(BM_ReadEmojiTables)->Unit(benchmark::kMillisecond);

void BM_CatalogLookup(benchmark::State& state) {
  const EmojiCatalog& c = emoji_catalog();
  const std::string keys[] = {"😀", "👨‍👩‍👧‍👦", "☺", "\U000F0000", "нет"};
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(catalog_lookup(c, keys[i++ % 5]));
}
BENCHMARK(BM_CatalogLookup);

void BM_FindEmojiSegments(benchmark::State& state) {
  const EmojiCatalog& c = emoji_catalog();
  const std::string prose =
      "Привет! Завтра в 10:30 встречаемся у входа, не опаздывай. See you there, ok? ";
  const std::string mixed =
      "Привет 👋🏽 как дела? 😀😃 🇷🇺 1️⃣ ❤️‍🔥 "
      "👨‍👩‍👧‍👦 "
      "ok ";
  const std::string& text = state.range(0) == 0 ? prose : mixed;
  for (auto _ : state)
    benchmark::DoNotOptimize(find_emoji_segments(c, text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindEmojiSegments)->Arg(0)->Arg(1);

// A hit: one lock, one hash lookup, a handle copy.
void BM_CachedTextureHit(benchmark::State& state) {
  TextureStore store;
  SpriteTextureCache cache;
  Image pixel;
  pixel.width = pixel.height = 1;
  pixel.rgba.assign(4, 255);
  for (std::uint64_t k = 0; k < 256; ++k) {
    cached_texture(cache, k,
                   [&] { return std::optional<Texture>(store.create("sprites", pixel, {})); });
  }
  std::uint64_t k = 0;
  const auto never = []() -> std::optional<Texture> { return std::nullopt; };
  for (auto _ : state)
    benchmark::DoNotOptimize(cached_texture(cache, k++ & 255, never));
}
BENCHMARK(BM_CachedTextureHit);

void BM_DecodedTextureHit(benchmark::State& state) {
  TextureStore store;
  SpriteTextureCache cache;
  const TextureMaker make = [&](const Image& image) { return store.create("sprites", image, {}); };
  const auto decode = [] {
    Image pixel;
    pixel.width = pixel.height = 1;
    pixel.rgba.assign(4, 255);
    return std::optional<Image>(pixel);
  };
  for (std::uint64_t k = 0; k < 256; ++k) {
    cached_texture_decoded(cache, k, decode, make);
    cached_texture_decoded(cache, k, decode, make);
  }
  std::uint64_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(cached_texture_decoded(cache, k++ & 255, decode, make));
}
BENCHMARK(BM_DecodedTextureHit);

// What a miss would cost the UI thread if the sheet were decoded there: the
// largest sheets (46 frames of 160-pixel cells) and a 56-pixel emoji pack sheet.
void BM_DecodeSheet(benchmark::State& state) {
  const EmojiRecord& r =
      category_records(emoji_catalog(), static_cast<std::size_t>(state.range(0))).front();
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_sticker_slice(embedded_sticker_region(), r.a, r.b));
  state.counters["frames"] = static_cast<double>(r.frames);
}
BENCHMARK(BM_DecodeSheet)->Arg(11)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeAtlas(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_png_image(embedded_emoji_atlas_png()));
}
BENCHMARK(BM_DecodeAtlas)->Unit(benchmark::kMillisecond);

// What a miss costs the UI thread now that the sheet is decoded elsewhere:
// the entry and the hand-over of the job (the runner here only drops it).
void BM_DecodedTextureMiss(benchmark::State& state) {
  TextureStore store;
  SpriteTextureCache cache;
  cache.run_decode = [](std::function<void()> job) { benchmark::DoNotOptimize(job); };
  const TextureMaker make = [&](const Image& image) { return store.create("sprites", image, {}); };
  const EmojiRecord& r = category_records(emoji_catalog(), 11).front();
  std::uint64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cached_texture_decoded(
        cache, k++, [&r] { return decode_sticker_slice(embedded_sticker_region(), r.a, r.b); },
        make));
  }
}
BENCHMARK(BM_DecodedTextureMiss);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
