// Reading and writing the settings document and a server message, against
// nlohmann's own parser and writer as the baseline.
#include <benchmark/benchmark.h>

#include "records/json.h"
#include "records/post.h"
#include "records/settings.h"

namespace lumeko {
namespace {

// Fills three collections with 500 entries each. The content depends on the index alone, so the
// reading and writing benchmarks and their baselines all work on the same document. The Cyrillic
// strings bring in multi-byte UTF-8, and the levels, from 0 to about 349.3, are mostly fractions.
Settings big_settings() {
  Settings s;
  for (int i = 0; i < 500; ++i) {
    s.bookmarks.push_back({"g:" + std::to_string(i), static_cast<std::uint64_t>(i),
                           "mid-" + std::to_string(i), "автор",
                           "Сообщение номер " + std::to_string(i) + " с текстом средней длины",
                           FileInfo{"f" + std::to_string(i), "файл.pdf", 12345}});
    s.hidden_posts.insert("hidden-" + std::to_string(i));
    s.levels["user" + std::to_string(i)] = static_cast<float>(i) * 0.7f;
  }
  return s;
}

const std::string kMessage =
    R"({"t":"chat","room":"g:42","silent":false,"name":"ann","ch":1,"text":"Привет! Как дела?",)"
    R"("time":1766800000000,"seq":981,"mid":"m-981","reactions":{"👍":["bob","carl"]},)"
    R"("reply":{"mid":"m-970","name":"bob","text":"вопрос"}})";

void BM_ReadSettings(benchmark::State& state) {
  // Written once before the loop, so only reading is timed.
  const std::string text = write_settings(big_settings());
  for (auto _ : state)
    benchmark::DoNotOptimize(read_settings(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSettings);

// The baseline stops at a generic JSON tree and fills no Settings, which matters when comparing it
// with BM_ReadSettings.
void BM_NlohmannParseSettings(benchmark::State& state) {
  const std::string text = write_settings(big_settings());
  for (auto _ : state)
    benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseSettings);

void BM_WriteSettings(benchmark::State& state) {
  const Settings s = big_settings();
  for (auto _ : state)
    benchmark::DoNotOptimize(write_settings(s));
}
BENCHMARK(BM_WriteSettings);

void BM_NlohmannDumpSettings(benchmark::State& state) {
  // The tree comes from write_settings() output, so both writers put out the same data. Parsing
  // stays outside the timed loop.
  const auto v = nlohmann::json::parse(write_settings(big_settings()));
  for (auto _ : state)
    benchmark::DoNotOptimize(v.dump());
}
BENCHMARK(BM_NlohmannDumpSettings);

void BM_ParseMessageAndPost(benchmark::State& state) {
  for (auto _ : state) {
    // Parsing and building the post are timed together. The result is used unchecked, so kMessage
    // must stay valid JSON.
    auto v = json::parse(kMessage);
    benchmark::DoNotOptimize(post_from_value(*v));
  }
}
BENCHMARK(BM_ParseMessageAndPost);

// Parses only, with no post built from the tree.
void BM_NlohmannParseMessage(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(nlohmann::json::parse(kMessage));
}
BENCHMARK(BM_NlohmannParseMessage);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
