// The screen share without a server: the viewer's feeder on item fixtures
// (the first item fed at once, hidden then visible up to the next sequence
// parameter set, also split over items, a lone 0xFF, the quality texts, the
// bad items), the newest-frame channel, and the handle's poll (frame rate
// window, hidden frames, the final texts).
#include <gtest/gtest.h>

#include "media/screen_share.h"

namespace lumeko {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// The item carries a marker byte 0xFF ahead of the payload. Tests that need an item without it
// build a BinaryItem by hand.
WireItem binary(const Bytes8& payload) {
  return make_binary_item(payload);
}

Bytes8 written(const FeedStep& step) {
  return Bytes8(step.write.begin(), step.write.end());
}

// The low five bits of the byte after a start code give the NAL type: 0x67 and 0x27 are both 7, a
// sequence parameter set, while 0x65 is 5 and 0x68 is 8. After a hidden stretch nothing is written
// until type 7 appears, since the decoder cannot use pictures whose parameters it has not seen.
TEST(MediaFeeder, ItemFixtures) {
  const Bytes8 sps_item = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1F};
  struct Step {
    WireItem item;
    bool visible;
    Bytes8 expected;
  };
  // The steps of a case go through one feeder in order, because what is written depends on what
  // came before.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the split cases the zeros at the end of one item are kept and written in front of the next.
  // From 00 00 and then 01 67 4D, the first step writes nothing and the second writes the full 00
  // 00 01 67 4D. Bytes ahead of the start code are dropped.
  const Case cases[] = {
      {"the first item is fed at once",
       {{binary({0x00, 0x00, 0x01, 0x65, 0x88}), true, {0x00, 0x00, 0x01, 0x65, 0x88}}}},
      {"a lone 0xFF is an empty payload", {{binary({}), true, {}}}},
      {"hidden, then visible from the next SPS (four-byte start code loses a zero)",
       {{binary({1, 2, 3}), false, {}},
        {binary({0x00, 0x00, 0x01, 0x65, 0x11}), true, {}},
        {binary({0x09, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42}), true, {0x00, 0x00, 0x01, 0x67, 0x42}},
        {binary({0x65, 0x88}), true, {0x65, 0x88}}}},
      {"start code split 00 00 | 01 67",
       {{binary({7}), false, {}},
        {binary({0x41, 0x42, 0x00, 0x00}), true, {}},
        {binary({0x01, 0x67, 0x4D}), true, {0x00, 0x00, 0x01, 0x67, 0x4D}}}},
      {"start code split 00 | 00 01 | 27 (NAL type 7 with other high bits)",
       {{binary({7}), false, {}},
        {binary({0x55, 0x00}), true, {}},
        {binary({0x00, 0x01}), true, {}},
        {binary({0x27, 0x01}), true, {0x00, 0x00, 0x01, 0x27, 0x01}}}},
      {"a picture slice is not an SPS",
       {{binary({7}), false, {}},
        {binary({0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x01, 0x65}), true, {}},
        {binary(sps_item), true, {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1F}}}},
      {"hidden again drops the carry",
       {{binary({7}), false, {}},
        {binary({0x00, 0x00}), true, {}},
        {binary({9}), false, {}},
        {binary({0x01, 0x67}), true, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShareFeeder feeder;
    std::atomic<std::uint8_t> quality{2};
    int n = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(n++);
      FeedStep step = feeder.feed(s.item, s.visible, quality);
      // None of these items ends the share, not even the empty payload, which is valid and merely
      // writes nothing.
      EXPECT_FALSE(step.end);
      EXPECT_EQ(written(step), s.expected);
    }
  }
}

// Only the exact texts q0, q1 and q2 are accepted. A different case, a trailing space or a higher
// digit ends the share, as does binary data that is absent, empty or lacks its marker byte.
TEST(MediaFeeder, TextsAndBadItems) {
  struct Case {
    WireItem item;
    std::optional<std::string> end;
    std::uint8_t quality;
  };
  const Case cases[] = {
      {std::string("q1"), std::nullopt, 1},
      {std::string("q0"), std::nullopt, 0},
      {std::string("q2"), std::nullopt, 2},
      {std::string("q3"), "Ошибка видео", 9},
      {std::string("Q1"), "Ошибка видео", 9},
      {std::string("q1 "), "Ошибка видео", 9},
      {std::string("ok"), "Ошибка видео", 9},
      {BinaryItem{std::make_shared<const Bytes>(Bytes{})}, "Ошибка видео", 9},
      {BinaryItem{std::make_shared<const Bytes>(Bytes{0x00, 0x00, 0x01, 0x67})}, "Ошибка видео", 9},
      {BinaryItem{nullptr}, "Ошибка видео", 9},
  };
  for (const Case& c : cases) {
    ShareFeeder feeder;
    // Starts at 9, which no valid text can store, so a bad item that changed the quality would
    // show.
    std::atomic<std::uint8_t> quality{9};
    FeedStep step = feeder.feed(c.item, true, quality);
    EXPECT_EQ(step.end, c.end);
    EXPECT_EQ(quality.load(), c.quality);
    EXPECT_TRUE(step.write.empty());
  }
  // The same cells serve the whole loop, so the closing q0 shows that the label also goes back
  // down. q1 and q2 share a label because they differ in frame rate and not in size.
  ShareCells cells;
  for (const auto& [text, label] :
       {std::pair{"q0", "480p"}, {"q1", "720p"}, {"q2", "720p"}, {"q0", "480p"}}) {
    ShareFeeder feeder;
    (void)feeder.feed(WireItem{std::string(text)}, true, cells.quality);
    EXPECT_EQ(quality_label(cells), label) << text;
  }
  // Four quality texts have been fed by now and still do not count as data; only traffic does.
  EXPECT_FALSE(share_has_data(cells));
  cells.traffic = 1;
  EXPECT_TRUE(share_has_data(cells));
}

// The channel holds one frame. Putting in a new one hands back the frame it displaced if nobody
// had taken it, and null if there was none.
TEST(MediaFrames, NewestFrameChannel) {
  auto slot = std::make_shared<FrameSlot>();
  FrameReceiver receiver(slot);
  EXPECT_EQ(receiver.take_new(), nullptr);
  {
    // The inner scope ends the sender's life before the last check, with a frame still waiting in
    // the slot.
    FrameSender sender(slot);
    auto first = std::make_shared<VideoFrame>();
    first->data.assign(kFrameBytes, 1);
    EXPECT_EQ(sender.replace(first), nullptr);
    auto second = std::make_shared<VideoFrame>();
    EXPECT_EQ(sender.replace(second), first);
    EXPECT_EQ(receiver.take_new(), second);   // only the newest
    EXPECT_EQ(receiver.take_new(), nullptr);  // already seen
    (void)sender.replace(first);
  }
  // The sender is gone: nothing more is taken.
  EXPECT_EQ(receiver.take_new(), nullptr);
  // 1280 * 720 brightness bytes and half as many for colour: 921600 + 460800.
  EXPECT_EQ(kFrameBytes, 1'382'400u);
}

// The third field counts only when the second is true; otherwise the wish is 2, whatever the third
// says.
TEST(MediaShare, WishedQualityAndRequest) {
  EXPECT_EQ(wished_quality({}), 2);
  EXPECT_EQ(wished_quality({std::nullopt, true, 0}), 0);
  EXPECT_EQ(wished_quality({std::nullopt, true, 1}), 1);
  EXPECT_EQ(wished_quality({std::nullopt, true, 2}), 2);
  EXPECT_EQ(wished_quality({std::nullopt, false, 0}), 2);
}

// A handle without a task: the test plays the task's part.
struct FakeShare {
  // Must stay above sender: members are initialised in the order of declaration, and sender is
  // built from slot.
  std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
  FrameSender sender{slot};
  ReplySender<ShareResult> reply;
  ScreenShareHandle handle;
  // An invented clock. The tests pass their own times to the poll, so nothing sleeps and the rates
  // come out exact.
  std::chrono::steady_clock::time_point t0 =
      std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  FakeShare() {
    auto [s, r] = make_reply<ShareResult>();
    reply = std::move(s);
    handle.cells = std::make_shared<ShareCells>();
    handle.frames = FrameReceiver(slot);
    handle.result = std::move(r);
    handle.fps_window_start = t0;
  }
  // A second call before a poll replaces the waiting frame, so to have n frames counted a test
  // must poll after each one.
  void frame() { (void)sender.replace(std::make_shared<VideoFrame>()); }
};

TEST(MediaShare, PollCountsFramesInWholeSecondWindows) {
  FakeShare s;
  using ms = std::chrono::milliseconds;
  // 59 frames within 0.99 s: no rate yet.
  for (int i = 0; i < 59; ++i) {
    s.frame();
    EXPECT_EQ(poll_screen_share(s.handle, true, s.t0 + ms(i * 16)).state, SharePoll::running);
  }
  EXPECT_EQ(s.handle.frames_taken, 59u);
  (void)poll_screen_share(s.handle, true, s.t0 + ms(990));
  // The window is still shorter than a second, so no rate is worked out yet. Ten milliseconds
  // later 59 frames over 1000 ms give 59.
  EXPECT_EQ(s.handle.fps, 0u);
  (void)poll_screen_share(s.handle, true, s.t0 + ms(1000));
  EXPECT_EQ(s.handle.fps, 59u);
  // Hidden: frames stay in the channel, the rate is reset once.
  s.frame();
  (void)poll_screen_share(s.handle, false, s.t0 + ms(1100));
  EXPECT_EQ(s.handle.frames_taken, 59u);
  EXPECT_EQ(s.handle.fps, 0u);
  // The poll also passes visibility on to the task through the shared cells.
  EXPECT_FALSE(s.handle.cells->visible.load());
  (void)poll_screen_share(s.handle, false, s.t0 + ms(3000));
  EXPECT_EQ(s.handle.fps, 0u);
  // Visible again: the waiting frame is taken; 30 frames in 1.5 s give 20.
  (void)poll_screen_share(s.handle, true, s.t0 + ms(3000));
  EXPECT_EQ(s.handle.frames_taken, 60u);
  // With the waiting frame these make 30, and 30 * 1000 / 1500 = 20. The window therefore starts
  // at 3000 ms: counted from 1000 ms, the result would be 8.
  for (int i = 0; i < 29; ++i) {
    s.frame();
    (void)poll_screen_share(s.handle, true, s.t0 + ms(3010 + i));
  }
  (void)poll_screen_share(s.handle, true, s.t0 + ms(4500));
  EXPECT_EQ(s.handle.fps, 20u);
}

TEST(MediaShare, PollEndings) {
  {
    FakeShare s;
    (void)s.reply.send(std::string("Захват экрана завершился"));
    SharePollResult r = poll_screen_share(s.handle, true, s.t0);
    EXPECT_EQ(r.state, SharePoll::ended);
    EXPECT_EQ(r.text, "Захват экрана завершился");
  }
  {
    FakeShare s;
    (void)s.reply.send(std::nullopt);
    // An ending without a text is still an ending, and it is reported while the share is hidden
    // too.
    SharePollResult r = poll_screen_share(s.handle, false, s.t0);
    EXPECT_EQ(r.state, SharePoll::ended);
    EXPECT_EQ(r.text, std::nullopt);
  }
  {
    FakeShare s;
    s.reply = ReplySender<ShareResult>();  // the task ended without answering
    // A dropped sender counts as an ending with a text of its own, so the handle does not report
    // running forever.
    SharePollResult r = poll_screen_share(s.handle, true, s.t0);
    EXPECT_EQ(r.state, SharePoll::ended);
    EXPECT_EQ(r.text, "Передача прервана");
  }
}

}  // namespace
}  // namespace lumeko
