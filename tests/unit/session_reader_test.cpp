// The session reader between the connection and the UI queue.
#include <gtest/gtest.h>

#include <thread>

#include "net/runtime.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;

// Checks which wire items a background reader hands straight to the voice receiver and which it
// queues in the inbox for the UI. The routing decision is tested alone through route_incoming; the
// Reader fixture then feeds a TestClient, starts the reader and watches the decoded count, the
// inbox size and the wake count. The reader works asynchronously, so tests wait with eventually,
// and poll_server_messages on the test's side empties the inbox.
WireItem voice_item(std::string_view room, std::size_t record_bytes, std::uint8_t slot = 3) {
  Bytes bytes = {0xFF, static_cast<std::uint8_t>(room.size())};
  bytes.insert(bytes.end(), room.begin(), room.end());
  // Records are 81 bytes and begin with their slot: 162 bytes put the slot at offsets 0 and 81,
  // with filler between.
  for (std::size_t i = 0; i < record_bytes; ++i)
    bytes.push_back(i % 81 == 0 ? slot : 0x55);
  return BinaryItem{std::make_shared<const Bytes>(std::move(bytes))};
}

template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more check after the last sleep, so a condition met during it still counts.
  return condition();
}

TEST(ReaderRoute, OnlyValidVoiceItemsWithNothingWaiting) {
  WireItem bad_name = voice_item("abcde", 81);
  {
    Bytes b = *std::get<BinaryItem>(bad_name).bytes;
    // Offsets 0 and 1 hold 0xFF and the name length, so 2 and 3 are the first two name letters;
    // the length stays correct.
    b[2] = 0xC3;  // a lead byte without its continuation
    b[3] = 0x28;
    bad_name = BinaryItem{std::make_shared<const Bytes>(b)};
  }
  struct Case {
    std::string name;
    WireItem item;
    std::size_t pending;
    ReaderRoute route;
  };
  const std::vector<Case> cases = {
      {"one record", voice_item("abcde", 81), 0, ReaderRoute::voice},
      {"seven records", voice_item("abcde", 567), 0, ReaderRoute::voice},
      {"80 record bytes", voice_item("abcde", 80), 0, ReaderRoute::ui},
      {"eight records", voice_item("abcde", 648), 0, ReaderRoute::ui},
      {"empty name", voice_item("", 81), 0, ReaderRoute::ui},
      {"name not UTF-8", bad_name, 0, ReaderRoute::ui},
      {"something waits", voice_item("abcde", 81), 1, ReaderRoute::ui},
      {"text", WireItem(std::string("{}")), 0, ReaderRoute::ui},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(route_incoming(c.item, c.pending), c.route);
  }
}

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(ann.audio->voice->mutex);
    ann.audio->voice->state.room = "g:team";
    // Slot 3 is the default slot of voice_item, so the fed records match an active slot.
    ann.audio->voice->state.slots[3] = SlotGain{true, 1.0f};
  }
  void start() {
    spawn_session_reader(ann.state, runtime, [this] { ++wakes; });
  }
  void feed(WireItem item) { ASSERT_EQ(ann.feed.try_send(item), SendStatus::sent); }

  TempFolder folder;
  TestClient ann{"ann", folder};
  std::atomic<int> wakes{0};
  // Declared last, so it is destroyed first, while ann and the counter used by the wake callback
  // still exist.
  Runtime runtime{1, 1};
};

TEST_F(Reader, VoiceGoesStraightToTheReceiverWhileNothingWaits) {
  start();
  feed(voice_item("g:team", 162));
  ASSERT_TRUE(eventually([&] { return *ann.audio->decoded == 2; }));
  EXPECT_EQ(ann.state.inbox.size(), 0u);
  // A text item waits: the next voice item queues behind it.
  feed(std::string(R"({"t":"note","text":"a"})"));
  // The waiting note makes pending 1, so this valid record joins the inbox and decoded stays at 2.
  feed(voice_item("g:team", 81));
  ASSERT_TRUE(eventually([&] { return ann.state.inbox.size() == 2; }));
  EXPECT_EQ(*ann.audio->decoded, 2);
  EXPECT_EQ(ann.state.reader->pending->load(), 2u);
  EXPECT_EQ(poll_server_messages(ann.state, std::nullopt), 2u);
  EXPECT_EQ(ann.state.reader->pending->load(), 0u);
  EXPECT_EQ(ann.state.notice, "a");
}

TEST_F(Reader, WakesOnlyWhenTheQueueWasEmpty) {
  feed(std::string(R"({"t":"note","text":"a"})"));
  feed(std::string(R"({"t":"note","text":"b"})"));
  // Both notes wait before the start: the first meets an empty inbox and wakes the UI, the second
  // does not.
  start();
  ASSERT_TRUE(eventually([&] { return ann.state.inbox.size() == 2; }));
  EXPECT_EQ(wakes.load(), 1);
  poll_server_messages(ann.state, std::nullopt);
  feed(std::string(R"({"t":"note","text":"c"})"));
  ASSERT_TRUE(eventually([&] { return wakes.load() == 2; }));
}

TEST_F(Reader, StartsOnceAndDrainsBeforeTheEnd) {
  start();
  // The counter's address identifies the reader state; a second start must not replace it.
  const auto* first = ann.state.reader->pending.get();
  start();
  EXPECT_EQ(ann.state.reader->pending.get(), first);
  for (int i = 0; i < 5; ++i)
    feed(std::string(R"({"t":"forwarded"})"));
  feed(std::string(R"({"t":"note","text":"последнее"})"));
  // Ends the feed after six items; the final note must still be applied before ended is seen.
  ann.feed.reset();
  ASSERT_TRUE(eventually([&] { return ann.state.inbox.closed() || ann.state.inbox.size() == 6; }));
  ASSERT_TRUE(eventually([&] { return wakes.load() >= 2; }));  // the end wakes the UI too
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_EQ(ann.state.notice, "последнее");
  EXPECT_TRUE(ann.state.ended);
}

}  // namespace
}  // namespace lumeko
