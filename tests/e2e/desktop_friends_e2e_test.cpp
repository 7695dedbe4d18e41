// Two people meeting through the real program: two copies of `lumeko`, each
// on its own private Xvfb with openbox and its own home folder, against one
// lumeko-test-server that starts without accounts. Both sign up on the sign-up
// card; anna asks bob to be friends on the friends page, bob accepts in the
// request dialog; each friends list shows the other online; anna opens the
// chat from the friend row, the chat row stands in both chat lists, and anna
// blocks bob from the chat row's menu: the server takes the block.
// Screenshots: <build>/screenshots/e2e_friends_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/e2e.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
constexpr float kMainLeft = 0.3f * W, kTop = kTitleBarHeight;
// The friends page's content: 24 points inside the main area.
constexpr float L = kMainLeft + 24, T = kTop + 24, R = W - 24;
// The first friend row, 70 high, below the filter buttons (no request pending).
constexpr float kFirstFriendTop = T + 193 + 52;
constexpr Rgb8 kOnlineGreen{0x56, 0xD6, 0xA7};

class FriendsPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen, {}))
        << "no test server";
    for (TestPerson* p : {&anna_, &bob_}) {
      ASSERT_EQ(p->start_display(), "");
      ASSERT_EQ(p->start_program(LUMEKO_E2E_PROGRAM, {"SDL_AUDIODRIVER=dummy"}), "");
    }
  }
  void TearDown() override {
    for (TestPerson* p : {&anna_, &bob_})
      p->stop();
    server_.stop();
  }

  // The rail's "Друзья" and the page, its "Добавить друга" panel drawn.
  static bool open_friends_page(const ProgramWindow& w) {
    w.click(36, kTop + 12 + 140 + 30);
    return eventually([&] {
      return w.pixel(36, int(kTop) + 12 + 140 + 4) == kAccent &&
             !(w.pixel(int(L + 300), int(T + 70)) == kBackground);
    });
  }
  // The first friend row's presence line in the online green.
  static bool first_friend_online(const ProgramWindow& w) {
    return w.count(int(L + 74), int(kFirstFriendTop + 36), 200, 22,
                   [](Rgb8 c) { return near(c, kOnlineGreen, 40); }) > 20;
  }
  // A chat row in the sidebar's list.
  static bool chat_row_shown(const ProgramWindow& w) {
    return w.ink(81 + 10, int(kTop + 160), 240, 50, kSidebar) > 200;
  }
  // The composer band of an open chat.
  static bool composer_shown(const ProgramWindow& w) {
    return w.ink(int(kMainLeft + 24), int(H - 91 + 10), 500, 50, kBackground) > 500;
  }

  TestRoot root_{"lumeko-friends-e2e"};
  TestServer server_;
  TestPerson anna_{"anna", root_.path() / "anna", LUMEKO_SCREENSHOT_DIR, "e2e_friends_anna_"};
  TestPerson bob_{"bob", root_.path() / "bob", LUMEKO_SCREENSHOT_DIR, "e2e_friends_bob_"};
};

TEST_F(FriendsPrograms, SignUpBefriendOpenTheChatAndBlock) {
  const ProgramWindow& anna = anna_;
  const ProgramWindow& bob = bob_;
  ASSERT_EQ(anna.sign_up_on_card("anna", "anna-password"), "");
  ASSERT_EQ(bob.sign_up_on_card("bob", "bob-password"), "");
  anna_.screenshot("signed_up");

  // Anna asks for bob by name on the friends page.
  ASSERT_TRUE(open_friends_page(anna)) << "no friends page for anna";
  anna.click(L + 200, T + 133);
  anna.type("bob");
  anna.click(R - 85, T + 133);  // "Добавить"
  anna_.screenshot("asked");

  // Bob's request dialog opens by itself; he accepts.
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] {
    return bob.pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent;
  })) << "the request dialog did not open for bob";
  bob_.screenshot("request");
  bob.click(dx + 304, dy + 171);  // "Принять"

  // Each friends list shows the other, online.
  EXPECT_TRUE(eventually([&] { return first_friend_online(anna); }))
      << "bob is not online at anna's";
  anna_.screenshot("friends");
  ASSERT_TRUE(open_friends_page(bob)) << "no friends page for bob";
  EXPECT_TRUE(eventually([&] { return first_friend_online(bob); }))
      << "anna is not online at bob's";
  bob_.screenshot("friends");

  // Anna opens the chat from the friend row; the chat row stands in both lists.
  anna.click(L + 200, kFirstFriendTop + 35);
  ASSERT_TRUE(eventually([&] { return composer_shown(anna); })) << "the chat did not open";
  bob.click(36, kTop + 42);  // "Личные"
  EXPECT_TRUE(eventually([&] { return chat_row_shown(anna); })) << "no chat row at anna's";
  EXPECT_TRUE(eventually([&] { return chat_row_shown(bob); })) << "no chat row at bob's";
  anna_.screenshot("chat");
  bob_.screenshot("chats");

  // The chat row's menu: a right click opens it below the pointer, its last
  // entry is "Заблокировать". The pointer walks up from just above the menu's
  // bottom edge until a click closes the menu: the first entry it meets is
  // that one.
  const float mx = 200, my = kTop + 185;
  const auto column = [&] { return anna.strip(int(mx + 60), int(my), 1, int(H - my - 1)); };
  const std::vector<Rgb8> before = column();
  anna.click(mx, my, 3);
  std::vector<Rgb8> open;
  ASSERT_TRUE(eventually([&] {
    open = column();
    return open != before;
  })) << "the chat menu did not open";
  anna_.screenshot("menu");
  int bottom = 0;
  for (int i = 0; i < int(open.size()) && i < int(before.size()); ++i)
    if (!(open[i] == before[i])) bottom = i;
  bool closed = false;
  for (int y = bottom - 14; y > 0 && !closed; y -= 6) {
    anna.click(mx + 60, my + float(y));
    // Closed: the menu's bottom padding, never highlighted, shows what lay
    // under it again.
    closed = eventually(
        [&] { return anna.pixel(int(mx + 60), int(my) + bottom - 3) == before[bottom - 3]; },
        3000ms);
  }
  ASSERT_TRUE(closed) << "no entry of the menu took the click";
  const auto block = server_.wait_for("block ", 20000ms);
  ASSERT_TRUE(block) << "the server saw no block";
  EXPECT_EQ(*block, "block anna bob on");
  anna_.screenshot("blocked");
  EXPECT_TRUE(anna_.running() && bob_.running());
}

}  // namespace
}  // namespace lumeko
