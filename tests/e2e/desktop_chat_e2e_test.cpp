// Two people chatting through the real program: two copies of `lumeko`, each
// on its own private Xvfb with openbox, against one lumeko-test-server. Anna
// asks bob to be friends on the friends page, bob accepts in the request
// dialog that opens by itself, anna types "Привет 👋" in the composer and
// presses Enter, bob's window shows it, bob answers and anna's window shows
// the answer. Bob replies to anna's post through its message menu and anna's
// window shows his quote; anna saves his post to her favourites, restarts her
// program and finds it in the favourites dialog. Every post the server took
// is printed by it: only sealed texts pass it. Screenshots:
// <build>/screenshots/e2e_chat_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
constexpr float kMainLeft = 0.3f * W, kTop = kTitleBarHeight;
constexpr float kComposerTop = H - 91;
// The message list starts 12 below the conversation header (76 and its divider).
constexpr int kListTop = int(kTop) + 77 + 12;

// One person at one window: a display of its own, the program and its folder.
class Side : public TestPerson {
 public:
  Side(std::string name, fs::path folder)
      : TestPerson(std::move(name), std::move(folder), LUMEKO_SCREENSHOT_DIR, "e2e_chat_") {}

  void start_display() { ASSERT_EQ(TestPerson::start_display(), ""); }
  void start_program(const std::string& bus) {
    ASSERT_EQ(TestPerson::start_program(LUMEKO_E2E_PROGRAM, {"DBUS_SESSION_BUS_ADDRESS=" + bus}),
              "");
  }
  void sign_in(const std::string& password) { ASSERT_EQ(sign_in_on_card(name(), password), ""); }
  void type(const std::string& text) { ProgramWindow::type(text, 40); }

  // Ink of the message area between the header and the composer band.
  int message_ink() {
    return ink(int(kMainLeft + 24), int(kTop + 80), int(W - kMainLeft - 48),
               int(kComposerTop - kTop - 90), kBackground);
  }
  // Ink in the left (others' bubbles) or right (own bubbles) half of the
  // message area.
  int half_ink(bool right) {
    const int w = int(W - kMainLeft - 48) / 2;
    return ink(int(kMainLeft + 24) + (right ? w : 0), int(kTop + 80), w,
               int(kComposerTop - kTop - 90), kBackground);
  }

  void open_first_chat() { ASSERT_EQ(TestPerson::open_first_chat(), ""); }
  // Runs of ink down the others' bubbles (the list's left edge + 46) or the
  // own ones (ending 15 inside its right edge), from the list's top to the composer's
  // strips.
  std::vector<std::pair<int, int>> bubbles(bool own) {
    const int x = own ? int(W - 24 - 30) : int(kMainLeft + 24 + 46 + 9);
    return runs(strip(x, kListTop, 1, int(kComposerTop) - 60 - kListTop));
  }
  // Opens the message menu of a bubble (a run of bubbles()) and clicks its
  // entry `row` (rows 36 high and 2 apart below the pointer after the
  // popup's padding); false when the menu did not open.
  bool menu_entry(std::pair<int, int> bubble, bool own, int row) {
    const float x = own ? W - 24 - 60 : kMainLeft + 24 + 46 + 29;
    const float y = float(kListTop + (bubble.first + bubble.second) / 2);
    const float ex = x + 100, ey = y + 8 + float(row) * 38 + 18;
    const Rgb8 before = pixel(int(ex), int(ey));
    click(x, y, 3);
    if (!eventually([&] { return !(pixel(int(ex), int(ey)) == before); })) return false;
    click(ex, ey);
    return true;
  }
  // Types into the composer's draft and sends with Enter.
  void send(const std::string& text) {
    click(kMainLeft + 24 + 200, kComposerTop + 35);
    type(text);
    key("Return");
  }
};

class TwoPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    anna_.emplace("anna", root_.path() / "anna");
    bob_.emplace("bob", root_.path() / "bob");
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    notify_ = start_notify_service(bus_.address);
    ASSERT_TRUE(notify_.running()) << "no notification service";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}}))
        << "no test server";
    anna_->start_display();
    bob_->start_display();
  }
  void TearDown() override {
    if (anna_) anna_->stop();
    if (bob_) bob_->stop();
    server_.stop();
    if (notify_.running()) notify_.stop();
    if (bus_.process.running()) bus_.process.stop();
  }

  // The next post the server took: its room, author and text.
  struct Post {
    std::string room, author, text;
  };
  std::optional<Post> next_post() {
    auto line = server_.wait_for("post ", 20000ms);
    if (!line) return std::nullopt;
    std::istringstream in(line->substr(5));
    Post p;
    in >> p.room >> p.author;
    std::getline(in >> std::ws, p.text);
    return p;
  }

  TestRoot root_{"lumeko-chat-e2e"};
  lumeko::testing::Bus bus_;
  Child notify_;
  TestServer server_;
  std::optional<Side> anna_, bob_;
};

TEST_F(TwoPrograms, FriendsThroughTheFriendsPageThenSealedMessagesBothWays) {
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address);
  bob.start_program(bus_.address);
  anna.sign_in("anna-password");
  bob.sign_in("bob-password");

  // Anna asks for bob on the friends page.
  anna.click(36, kTop + 12 + 140 + 30);  // "Друзья"
  const float L = kMainLeft + 24, T = kTop + 24, R = W - 24;
  // The rail's pill under "Друзья", then the page's "Добавить друга" panel.
  ASSERT_TRUE(eventually([&] {
    return anna.pixel(36, int(kTop) + 12 + 140 + 4) == kAccent &&
           !(anna.pixel(int(L + 300), int(T + 70)) == kBackground);
  })) << "no friends page";
  anna.click(L + 200, T + 133);
  anna.type("bob");
  anna.click(R - 85, T + 133);  // "Добавить"
  anna.screenshot("friend_asked");

  // Bob's request dialog opens by itself; he accepts.
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] {
    return bob.pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent;
  })) << "the request dialog did not open for bob";
  bob.screenshot("friend_request");
  bob.click(dx + 304, dy + 171);  // "Принять"

  anna.open_first_chat();
  bob.open_first_chat();
  const int bob_before = bob.message_ink();

  // Anna writes; the server sees only a sealed text; bob's window shows it.
  anna.send("Привет 👋");
  auto post = next_post();
  ASSERT_TRUE(post) << "the server took no post";
  EXPECT_EQ(post->room, "d:anna:bob");
  EXPECT_EQ(post->author, "anna");
  EXPECT_TRUE(post->text.starts_with("\"lm1.")) << post->text;
  EXPECT_EQ(post->text.find("Привет"), std::string::npos) << "plaintext passed the server";
  EXPECT_TRUE(eventually([&] { return bob.message_ink() > bob_before + 100; }))
      << "bob's window does not show the message";
  // Anna's own bubble stands on the right, bob's copy of it on the left.
  EXPECT_TRUE(eventually([&] { return anna.half_ink(true) > 100 && bob.half_ink(false) > 100; }))
      << "the bubbles are not on their sides";
  anna.screenshot("anna_sent");
  bob.screenshot("bob_received");

  // Bob answers; anna's window shows the answer above her own message.
  const int anna_before = anna.message_ink();
  bob.send("Привет, Аня");
  post = next_post();
  ASSERT_TRUE(post) << "the server took no answer";
  EXPECT_EQ(post->author, "bob");
  EXPECT_EQ(post->text.find("Аня"), std::string::npos) << "plaintext passed the server";
  EXPECT_TRUE(eventually([&] { return anna.message_ink() > anna_before + 100; }))
      << "anna's window does not show the answer";
  EXPECT_TRUE(eventually([&] { return bob.half_ink(true) > 100 && anna.half_ink(false) > 100; }))
      << "the answer's bubbles are not on their sides";
  anna.screenshot("anna_received");
  bob.screenshot("bob_sent");

  // The record button starts a voice note on the device engine: without a
  // microphone the toast says so, with one the recording row shows; Escape
  // ends either and the composer box is back.
  const float M = kComposerTop + 35.5f;
  anna.click(W - 24 - 133 + 18, M);
  const auto recording = [&] {
    const Rgb8 dot = anna.pixel(int(kMainLeft + 24 + 24), int(M));
    return dot.r > dot.g + 60;
  };
  // The status toast sits centred above the composer band.
  const auto toast = [&] {
    return !(anna.pixel(int(W / 2), int(kComposerTop - 15)) == kBackground);
  };
  EXPECT_TRUE(eventually([&] { return recording() || toast(); }))
      << "neither a recording nor a notice";
  anna.screenshot("anna_record");
  anna.key("Escape");
  EXPECT_TRUE(eventually([&] { return !recording(); })) << "the recording did not end";
  EXPECT_TRUE(anna.running()) << "the program ended";

  // Bob replies to anna's post through its menu ("Ответить", the second entry):
  // the reply strip shows above his composer, and his answer carries the quote.
  ASSERT_TRUE(eventually([&] { return bob.bubbles(false).size() == 1; }))
      << "bob's window lost anna's post";
  ASSERT_TRUE(bob.menu_entry(bob.bubbles(false)[0], false, 1)) << "no menu on anna's post";
  EXPECT_TRUE(eventually([&] {
    return bob.ink(int(kMainLeft + 24), int(kComposerTop) - 50, 400, 40, kBackground) > 200;
  })) << "no reply strip above bob's composer";
  bob.screenshot("bob_replying");
  const auto plain = anna.bubbles(false);
  ASSERT_EQ(plain.size(), 1u) << "anna's window does not show bob's first answer alone";
  const int plain_height = plain[0].second - plain[0].first;
  bob.send("Цитирую");
  post = next_post();
  ASSERT_TRUE(post) << "the server took no reply";
  EXPECT_EQ(post->text.find("Цитирую"), std::string::npos) << "plaintext passed the server";
  // Anna's window: a second bubble from bob, taller than the plain one by the quote in it.
  std::vector<std::pair<int, int>> answers;
  EXPECT_TRUE(eventually([&] {
    answers = anna.bubbles(false);
    return answers.size() == 2 && answers[1].second - answers[1].first > plain_height + 20;
  })) << "anna's window does not show bob's reply with its quote";
  anna.screenshot("anna_sees_quote");
  ASSERT_EQ(answers.size(), 2u);

  // Anna saves the reply to her favourites ("В избранное", the first entry).
  ASSERT_TRUE(anna.menu_entry(answers[1], false, 0)) << "no menu on bob's reply";
  // The status toast centred above the composer band says it was added.
  EXPECT_TRUE(eventually([&] { return toast(); })) << "no toast for the favourite";

  // Her program again, signed in by itself or on the card.
  anna.ProgramWindow::stop();
  anna.start_program(bus_.address);
  ASSERT_TRUE(eventually([&] {
    return anna.desktop_shown() || anna.pixel(int(W - 20), 700) == kBackground;
  })) << "anna's program did not come back";
  if (!anna.desktop_shown()) anna.sign_in("anna-password");
  ASSERT_TRUE(eventually([&] { return anna.desktop_shown(); })) << "anna is not signed in again";
  // The bookmark button of the chat list's header opens "Избранное": the rail's pill dims
  // behind it. Its window (401 by 570 inside margins of 24, centred, the background colour)
  // lists the saved post as a panel row 77 high under the title (body from 47 down), where an
  // empty list shows its hint in the middle of the body.
  anna.click(264, kTop + 28);
  const float fx = W / 2 - 401.0f / 2, fy = H / 2 - 570.0f / 2 + 47;
  EXPECT_TRUE(eventually([&] {
    return !anna.desktop_shown() &&
           near(anna.pixel(int(fx + 250), int(H / 2 + 260)), kBackground, 2) &&
           !near(anna.pixel(int(fx + 250), int(fy + 70)), kBackground, 6);
  })) << "the favourites dialog does not list the saved post";
  anna.screenshot("anna_favourites");
}

}  // namespace
}  // namespace lumeko
