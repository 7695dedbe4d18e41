// Catalogue load time at start and the per-text cost of finding inline emoji.
#include <benchmark/benchmark.h>

#include <string>

#include "emoji.h"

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

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
