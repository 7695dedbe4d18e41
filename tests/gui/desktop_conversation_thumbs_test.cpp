// The chat thumbnail cache under a stepped clock with a fetch the test
// answers: the 260 ms wait, one fetch at a time and the order two rows get
// theirs, the minute a failure is remembered, the caps of both lists, the
// sizes that never fetch; and the decoding's sizes and refusals.
#include <gtest/gtest.h>

#include "desktop/conversation/thumbs.h"
#include "profile/image_codec.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using testing_support::TestClient;

// Every fetch the cache starts, with the sending end of its reply.
struct FetchLog {
  struct Call {
    std::string room;
    FileInfo file;
    ThumbnailDecode decode;
    ReplySender<ThumbnailImage> reply;
  };
  std::vector<Call> calls;
  ThumbnailFetch fetch() {
    return [this](TransferAuth, std::string room, FileInfo file, ThumbnailDecode decode) {
      auto [sender, receiver] = make_reply<ThumbnailImage>();
      calls.push_back({std::move(room), std::move(file), std::move(decode), std::move(sender)});
      return std::move(receiver);
    };
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
      out.push_back(c.file.id);
    return out;
  }
};

RgbaImage solid(std::uint32_t w, std::uint32_t h, Rgb c = {200, 60, 30}) {
  RgbaImage image{w, h, {}};
  image.pixels.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = c.r;
    image.pixels[i + 1] = c.g;
    image.pixels[i + 2] = c.b;
    image.pixels[i + 3] = 255;
  }
  return image;
}

FileInfo picture(std::string id, std::uint64_t size = 5000) {
  return {std::move(id), "photo.png", size};
}

class Thumbs : public ::testing::Test {
 public:
  Thumbs() : h({200, 200}), client("anna", folder) {}
  // One row's request in a frame of its own.
  std::optional<Texture> ask(const FileInfo& file, bool allowed = true,
                             const std::string& room = "g:team") {
    std::optional<Texture> out;
    h.frame([&](GuiContext& ctx) {
      out = request_thumbnail(cache, ctx, client.state, room, file, allowed, log.fetch());
    });
    return out;
  }
  void poll() {
    h.frame([&](GuiContext& ctx) { poll_thumbnail_job(cache, ctx, client.state.now()); });
  }
  void wait(std::chrono::milliseconds d) { client.clock->advance(d); }
  // Asks, waits out the pause and asks again: the fetch starts.
  void fetch_now(const FileInfo& file, bool allowed = true) {
    ask(file, allowed);
    wait(kThumbnailDebounce);
    ask(file, allowed);
  }
  void answer(std::size_t call, ThumbnailImage image) {
    ASSERT_LT(call, log.calls.size());
    log.calls[call].reply.send(std::move(image));
    poll();
  }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  ThumbnailCache cache;
  FetchLog log;
};

TEST_F(Thumbs, ARequestMustStandItsPauseBeforeTheFetch) {
  const FileInfo a = picture("a");
  EXPECT_FALSE(ask(a));
  ASSERT_TRUE(h.last_output().repaint_after);
  EXPECT_NEAR(*h.last_output().repaint_after, 0.260, 0.001) << "the redraw that ends the pause";
  wait(100ms);
  EXPECT_FALSE(ask(a));
  EXPECT_NEAR(*h.last_output().repaint_after, 0.160, 0.001);
  wait(159ms);
  EXPECT_FALSE(ask(a));
  EXPECT_TRUE(log.calls.empty()) << "fetched before 260 ms";
  wait(1ms);
  EXPECT_FALSE(ask(a));
  ASSERT_EQ(log.ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(log.calls[0].room, "g:team");
  EXPECT_EQ(log.calls[0].file, a);
  EXPECT_TRUE(log.calls[0].decode) << "the thumbnail decoder goes with the fetch";
  EXPECT_FALSE(cache.pending);

  // The fetch ends: the texture is there from the next request on.
  RgbaImage image = solid(40, 20);
  answer(0, image);
  const std::optional<Texture> t = ask(a);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size().x, 40);
  EXPECT_EQ(t->size().y, 20);
  EXPECT_EQ(log.calls.size(), 1u);
  // The same attachment in another room is another thumbnail.
  EXPECT_FALSE(ask(a, true, "g:other"));
}

TEST_F(Thumbs, ARowScrolledPastStartsNothing) {
  // "a" is drawn for 200 ms, then only "b" asks: "a" is never fetched.
  ask(picture("a"));
  wait(200ms);
  ask(picture("a"));
  wait(100ms);
  ask(picture("b"));  // "a" stood its time but is not asked again: "b" waits now
  ASSERT_TRUE(cache.pending);
  EXPECT_EQ(cache.pending->first, thumbnail_key("g:team", picture("b")));
  EXPECT_NEAR(*h.last_output().repaint_after, 0.260, 0.001);
  wait(260ms);
  ask(picture("b"));
  EXPECT_EQ(log.ids(), std::vector<std::string>{"b"});
}

TEST_F(Thumbs, OneFetchAtATimeInTheOrderRowsAsked) {
  // Two rows ask in every frame, "a" first.
  const FileInfo a = picture("a"), b = picture("b");
  const auto both = [&] {
    ask(a);
    ask(b);
  };
  both();
  wait(260ms);
  both();
  EXPECT_EQ(log.ids(), std::vector<std::string>{"a"}) << "b must wait for the running fetch";
  for (int i = 0; i < 5; ++i) {
    wait(300ms);
    both();
    poll();
  }
  EXPECT_EQ(log.calls.size(), 1u) << "a second fetch while one runs";
  answer(0, solid(8, 8));
  both();  // "a" is ready; "b" becomes pending now
  EXPECT_EQ(log.calls.size(), 1u);
  wait(260ms);
  both();
  EXPECT_EQ(log.ids(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Thumbs, AFailureIsRememberedForAMinute) {
  struct Case {
    const char* name;
    std::function<void(Thumbs&)> fail;
  };
  const Case cases[] = {
      {"no picture", [](Thumbs& t) { t.answer(0, std::nullopt); }},
      {"the task ended without a reply",
       [](Thumbs& t) {
         t.log.calls[0].reply = {};
         t.poll();
       }},
      {"an empty picture", [](Thumbs& t) { t.answer(0, RgbaImage{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache = {};
    log.calls.clear();
    const FileInfo a = picture("a");
    fetch_now(a);
    ASSERT_EQ(log.calls.size(), 1u);
    c.fail(*this);
    EXPECT_FALSE(cache.job);
    ASSERT_EQ(cache.failed.size(), 1u);
    // The row stays visible for 59.9 s: no new fetch.
    for (int i = 0; i < 230; ++i) {
      wait(260ms);
      EXPECT_FALSE(ask(a));
    }
    EXPECT_EQ(log.calls.size(), 1u) << "retried within the minute";
    wait(60s - 230 * 260ms);  // exactly a minute after the failure
    fetch_now(a);
    EXPECT_EQ(log.calls.size(), 2u) << "not fetched again after the minute";
  }
}

TEST_F(Thumbs, BothListsKeepOnlyTheNewest) {
  // 25 thumbnails: the first drops out of the 24 held and would be fetched again.
  for (int i = 0; i < 25; ++i) {
    fetch_now(picture("r" + std::to_string(i)));
    answer(log.calls.size() - 1, solid(4, 4));
  }
  EXPECT_EQ(cache.ready.size(), kReadyThumbnails);
  EXPECT_FALSE(ask(picture("r0"))) << "the oldest is still held";
  cache.pending.reset();
  EXPECT_TRUE(ask(picture("r1")));
  EXPECT_TRUE(ask(picture("r24")));
  EXPECT_EQ(cache.ready.front().first, thumbnail_key("g:team", picture("r24")));

  // 33 failures: the first is forgotten and fetched again at once (after the
  // pause), although its minute has not passed.
  log.calls.clear();
  for (int i = 0; i < 33; ++i) {
    fetch_now(picture("f" + std::to_string(i)));
    answer(log.calls.size() - 1, std::nullopt);
  }
  EXPECT_EQ(cache.failed.size(), kFailedThumbnails);
  fetch_now(picture("f1"));
  EXPECT_EQ(log.calls.size(), 33u) << "a remembered failure was fetched";
  fetch_now(picture("f0"));
  EXPECT_EQ(log.calls.size(), 34u) << "a forgotten failure was not fetched";
}

TEST_F(Thumbs, SizesAndPermissionThatNeverFetch) {
  struct Case {
    const char* name;
    FileInfo file;
    bool allowed;
    bool fetched;
  };
  for (const Case& c : {Case{"empty file", picture("z", 0), true, false},
                        Case{"above 25 MiB", picture("big", 26214401), true, false},
                        Case{"exactly 25 MiB", picture("max", 26214400), true, true},
                        Case{"one byte", picture("one", 1), true, true},
                        Case{"not allowed by the row", picture("hidden", 100), false, false}}) {
    cache = {};
    log.calls.clear();
    fetch_now(c.file, c.allowed);
    wait(1s);
    fetch_now(c.file, c.allowed);
    EXPECT_EQ(log.calls.size(), c.fetched ? 1u : 0u) << c.name;
    if (!c.fetched) {
      EXPECT_FALSE(cache.pending) << c.name << ": it should not even wait";
    }
  }
}

TEST_F(Thumbs, DroppingTheCacheDropsTheFetch) {
  fetch_now(picture("a"));
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_FALSE(log.calls[0].reply.cancelled()) << "the running fetch is still wanted";
  cache = {};
  EXPECT_TRUE(log.calls[0].reply.cancelled()) << "the fetch was not told to stop";
}

// [SECTION] decoding

TEST(ThumbnailDecode, SizesAndRefusals) {
  struct Case {
    std::uint32_t w, h;
    std::optional<ImageSize> shown;
  };
  for (const Case& c : {Case{2000, 2000, ImageSize{274, 274}}, Case{1000, 100, ImageSize{668, 67}},
                        Case{300, 200, ImageSize{300, 200}}, Case{668, 274, ImageSize{668, 274}},
                        Case{8192, 10, ImageSize{668, 1}}, Case{9000, 10, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto bytes = encode_webp_lossless(solid(c.w, c.h));
    ASSERT_TRUE(bytes);
    const std::optional<RgbaImage> out = decode_thumbnail(*bytes);
    ASSERT_EQ(out.has_value(), c.shown.has_value());
    if (!out) continue;
    EXPECT_EQ(out->width, c.shown->width);
    EXPECT_EQ(out->height, c.shown->height);
    ASSERT_EQ(out->pixels.size(), std::size_t(out->width) * out->height * 4);
    // A plain colour stays that colour through the filter.
    const std::size_t mid = (std::size_t(out->height / 2) * out->width + out->width / 2) * 4;
    EXPECT_NEAR(out->pixels[mid], 200, 2);
    EXPECT_NEAR(out->pixels[mid + 1], 60, 2);
    EXPECT_NEAR(out->pixels[mid + 2], 30, 2);
    EXPECT_EQ(out->pixels[mid + 3], 255);
  }
  const std::vector<std::uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_thumbnail(junk));
  EXPECT_FALSE(decode_thumbnail({}));
}

TEST(ThumbnailDecode, TheFilterKeepsAnEdgeSharp) {
  // Black and white halves, 1336 wide, halved to 668: the flat parts keep
  // their values (the weights add up to one) and the edge stays in place.
  RgbaImage image = solid(1336, 20, {0, 0, 0});
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 668; x < 1336; ++x)
      for (int c = 0; c < 3; ++c)
        image.pixels[(std::size_t(y) * 1336 + x) * 4 + c] = 255;
  const auto bytes = encode_webp_lossless(image);
  ASSERT_TRUE(bytes);
  const auto out = decode_thumbnail(*bytes);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width, 668u);
  ASSERT_EQ(out->height, 10u);
  const auto at = [&](std::uint32_t x) { return int(out->pixels[(5 * 668 + x) * 4]); };
  EXPECT_EQ(at(10), 0);
  EXPECT_EQ(at(320), 0);
  EXPECT_EQ(at(348), 255);
  EXPECT_EQ(at(660), 255);
  EXPECT_GT(at(334), 60);
  EXPECT_LT(at(333), 200);
}

}  // namespace
}  // namespace lumeko
