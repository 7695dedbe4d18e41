// Two people chatting through the real program: two copies of `lumeko`, each
// on its own private Xvfb with openbox, against one lumeko-test-server. Anna
// asks bob to be friends on the friends page, bob accepts in the request
// dialog that opens by itself, anna types "Привет 👋" in the composer and
// presses Enter, bob's window shows it, bob answers and anna's window shows
// the answer. Every post the server took is printed by it: only sealed texts
// pass it. Screenshots: <build>/screenshots/e2e_chat_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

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

// One person at one window: a display of its own, the program and its folder.
class Side : public ProgramWindow {
 public:
  Side(std::string name, fs::path folder) : name_(std::move(name)), folder_(std::move(folder)) {}

  void start_display() { ASSERT_TRUE(display_.start()) << name_ << ": no Xvfb or window manager"; }
  void start_program(const std::string& bus) {
    fs::create_directories(folder_);
    ASSERT_EQ(start(display_.name(), LUMEKO_E2E_PROGRAM,
                    {"LOCALAPPDATA=" + folder_.string(), "HOME=" + folder_.string(),
                     "DBUS_SESSION_BUS_ADDRESS=" + bus}),
              "")
        << name_;
  }
  void stop() {
    ProgramWindow::stop();
    display_.stop();
  }
  void sign_in(const std::string& password) { ASSERT_EQ(sign_in_on_card(name_, password), ""); }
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
  void screenshot(const std::string& shot) {
    ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_chat_" + shot);
  }

  // The first chat of the direct chats' list.
  void open_first_chat() {
    click(36, kTop + 42);  // "Личные"
    ASSERT_TRUE(eventually([&] { return ink(81 + 10, int(kTop + 160), 240, 50, kSidebar) > 200; }))
        << name_ << ": no chat in the list";
    click(200, kTop + 185);
    ASSERT_TRUE(eventually([&] {
      return ink(int(kMainLeft + 24), int(kComposerTop + 10), 500, 50, kBackground) > 500;
    })) << name_
        << ": no composer";
  }
  // Types into the composer's draft and sends with Enter.
  void send(const std::string& text) {
    click(kMainLeft + 24 + 200, kComposerTop + 35);
    type(text);
    key("Return");
  }

 private:
  std::string name_;
  fs::path folder_;
  TestDisplay display_;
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
}

}  // namespace
}  // namespace lumeko
