// The real program against lumeko-test-server under a private Xvfb with
// openbox, the test tray host, a private D-Bus bus with the test notification
// service, and a headless second client ("bob"): anna signs in on the card and
// the desktop shows; bob's friend request opens the request dialog by itself;
// accepting it gives both the direct room; with the window hidden in the tray
// bob's message shows a desktop notification, and clicking it opens that chat;
// stopping and restarting the server signs the program in again by itself;
// logging out returns to the sign-in card and the server saw the logout. A
// call from bob shows the incoming-call card, and answering it puts both in
// the call on the server. In an open chat bob's texts, reply, reaction and edit show as they
// arrive, anna's read mark reaches him, and a reaction chip and the message menu act. Screenshots:
// <build>/screenshots/e2e_desktop_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/wire.h"
#include "session/session.h"
#include "session/voice.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;

// Command lines of this test run on its display.
constexpr auto run = &display_shell;

class DesktopProgram : public ::testing::Test, public ProgramWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    d_ = display_.name();
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    notify_ = start_notify_service(bus_.address);
    ASSERT_TRUE(notify_.running()) << "no notification service";
    host_ = start_tray_host(d_);
    ASSERT_TRUE(host_.running()) << "no tray host";
    root_.emplace("lumeko-desktop-e2e");
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_->path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}}))
        << "no test server";
  }
  void TearDown() override {
    ProgramWindow::stop();
    server_.stop();
    for (Child* c : {&host_, &notify_})
      if (c->running()) c->stop();
    bus_.process.stop();
    display_.stop();
    root_.reset();
  }

  void start_server() { ASSERT_TRUE(server_.restart()) << "no test server"; }
  void start_program(std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env{"LOCALAPPDATA=" + root_->path().string(),
                                 "HOME=" + root_->path().string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus_.address};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    ASSERT_EQ(start(d_, LUMEKO_E2E_PROGRAM, env), "");
    window_ = id();
    ASSERT_TRUE(host_.wait_for("docked", 5s)) << "the icon did not dock";
  }
  void screenshot(const std::string& name) {
    ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_desktop_" + name);
  }
  // Signs anna in on the card, accepting the rules, and waits for the desktop.
  void sign_in_anna() { ASSERT_EQ(sign_in_on_card("anna", "anna-password"), ""); }

  TestDisplay display_;
  lumeko::testing::Bus bus_;
  std::string d_, window_;
  Child notify_, host_;
  TestServer server_;
  std::optional<TestRoot> root_;
};

TEST_F(DesktopProgram, FriendRequestNotificationReSignInAndLogout) {
  start_program();
  sign_in_anna();
  if (HasFatalFailure()) return;
  screenshot("signed_in");

  // Bob asks to be friends: the request dialog opens by itself.
  HeadlessClient bob;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;  // the request dialog's content
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  screenshot("friend_request");
  click(dx + 304, dy + 171);  // "Принять"
  EXPECT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "d:anna:bob") != nullptr; }))
      << "no direct room for bob";
  // The room's row in anna's chat list: its avatar on the sidebar.
  EXPECT_TRUE(eventually([&] { return !(pixel(36, 37 + 64 + 28) == kSidebar); }))
      << "no direct room in the chat list";
  screenshot("direct_room");

  // Hidden in the tray, bob's message shows a notification; its click opens the chat.
  click(W - 131 + 84 + 19, 19);
  ASSERT_TRUE(eventually([&] { return !viewable(); })) << "close did not hide";
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "chat"},
                                                           {"room", "d:anna:bob"},
                                                           {"ch", 0},
                                                           {"text", "Привет из трея"},
                                                           {"silent", false},
                                                           {"reply", nullptr}}));
  auto shown = notify_.wait_for("notify ", 20000ms);
  ASSERT_TRUE(shown) << "no notification";
  EXPECT_NE(shown->find("Lumeko"), std::string::npos) << *shown;
  const std::string id = shown->substr(7, shown->find(' ', 7) - 7);
  notify_.write_line("click " + id);
  ASSERT_TRUE(eventually([&] { return viewable(); })) << "the click did not show the window";
  // The contact's avatar in the conversation's header, where the home page is
  // plain background.
  EXPECT_TRUE(eventually([&] {
    const Rgb8 avatar = pixel(int(0.3f * W + 24 + 21), 37 + 38);
    return !(avatar == kBackground) && !(avatar == kSidebar);
  })) << "the chat did not open";
  screenshot("chat_from_notification");

  // The server goes away and comes back: signed in again by itself.
  server_.stop();
  EXPECT_TRUE(eventually([&] { return !desktop_shown(); })) << "the ended session stayed";
  start_server();
  EXPECT_TRUE(eventually([&] { return desktop_shown(); }, 40000ms)) << "no automatic sign-in";
  screenshot("signed_in_again");

  // Log out in the settings window (928 by 706, centred; "Выйти" at the
  // bottom of its sidebar): the card again, and the server saw it.
  click(32, H - 32);
  click((W - 928) / 2 + 100, (H - 706) / 2 + 706 - 41);
  EXPECT_TRUE(server_.wait_for("logout anna", 10000ms)) << "the server saw no logout";
  EXPECT_TRUE(eventually([&] {
    return pixel(int(W - 20), 700) == kBackground && !desktop_shown();
  })) << "not back on the sign-in card";
  screenshot("logged_out");
}

// Bob writes, replies, reacts and edits while anna's chat is open: each shows
// as it arrives, anna's read mark reaches bob, and a click on a reaction chip,
// the context menu's reaction (through the emoji choice) and its deletion of
// anna's own post (through the confirmation dialog) reach the server.
TEST_F(DesktopProgram, MessagesArriveAndRowActionsReachTheServer) {
  start_program();
  sign_in_anna();
  if (HasFatalFailure()) return;
  HeadlessClient bob;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  click(dx + 304, dy + 171);  // "Принять"
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "d:anna:bob") != nullptr; }));
  ASSERT_TRUE(eventually([&] { return !(pixel(36, 37 + 64 + 28) == kSidebar); }));
  click(205, 222);  // the chat's row
  // The contact's avatar in the conversation's header.
  ASSERT_TRUE(eventually([&] {
    const Rgb8 avatar = pixel(int(0.3f * W + 24 + 21), 37 + 38);
    return !(avatar == kBackground) && !(avatar == kSidebar);
  })) << "the chat did not open";

  // The pane starts at 0.3 W below the 37-point title bar; the list starts 12 below the
  // conversation header (76 points and its 1-point divider), and others' bubbles 46 right of
  // the list's left edge (pane left + 24).
  constexpr int kHeaderHeight = 76, kListInset = 12;
  const int column_x = int(0.3f * W) + 24 + 46 + 9, list_top = 37 + kHeaderHeight + 1 + kListInset;
  // Down to the composer band (91 high at the bottom).
  auto column = [&] { return runs(strip(column_x, list_top, 1, int(H) - 91 - 4 - list_top)); };
  const ChatTarget room = *find_room_key(bob.state, "d:anna:bob");
  auto say = [&](const std::string& text, nlohmann::json reply) {
    ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "chat"},
                                                             {"room", room.room},
                                                             {"ch", 0},
                                                             {"text", text},
                                                             {"silent", false},
                                                             {"reply", reply}}));
  };
  auto bob_post = [&](std::size_t index) -> const Post* {
    poll_server_messages(bob.state, std::nullopt);
    const Room* r = find_room(bob.state, room);
    return r && r->page.size() > index ? &r->page[index] : nullptr;
  };
  // Anna's own post first, typed in the composer (91 high at the bottom): it
  // stands at the top of the list on the right, where its menu has room below.
  click(0.3f * W + 24 + 200, H - 91 + 35);
  type("Удалю это");
  key("Return");
  ASSERT_TRUE(bob.frames_until([&] {
    const Post* p = bob_post(0);
    return p && p->name == "anna" && p->text == "Удалю это";
  })) << "anna's post did not reach bob";
  const std::string own = bob_post(0)->mid;
  // Own bubbles end 15 inside the list's right edge (pane right - 24).
  const int own_x = int(W) - 24 - 30;
  auto own_column = [&] { return runs(strip(own_x, list_top, 1, int(H) - 91 - 4 - list_top)); };
  ASSERT_TRUE(eventually([&] { return own_column().size() == 1; }))
      << "anna's own bubble did not show on the right";

  say("Привет!", nullptr);
  ASSERT_TRUE(eventually([&] { return column().size() == 1; })) << "the first text did not show";
  say("Раз", nullptr);
  ASSERT_TRUE(eventually([&] { return column().size() == 2; })) << "the second text did not show";
  ASSERT_TRUE(bob.frames_until([&] { return bob_post(2) != nullptr; }));
  const std::string first = bob_post(1)->mid, second = bob_post(2)->mid;
  say("Ответ на первое", {{"mid", first}, {"name", "bob"}, {"text", ""}});
  ASSERT_TRUE(eventually([&] { return column().size() == 3; })) << "the reply did not show";
  const auto before_reaction = column();
  ASSERT_TRUE(send_command(bob.state.connection.outgoing,
                           {{"t", "react"}, {"room", room.room}, {"mid", first}, {"emoji", "👍"}}));
  ASSERT_TRUE(eventually([&] { return column().size() == 4; })) << "the reaction chip did not show";
  screenshot("messages_arrived");

  // The edit widens the second bubble.
  const auto rows = column();
  const int second_y = list_top + (rows[2].first + rows[2].second) / 2;
  auto right_edge = [&] {
    const auto r = runs(strip(column_x, second_y, int(W) - 30 - column_x, 1));
    return r.empty() ? 0 : r.back().second;
  };
  const int narrow = right_edge();
  ASSERT_TRUE(
      send_command(bob.state.connection.outgoing,
                   {{"t", "edit"},
                    {"room", room.room},
                    {"mid", second},
                    {"revision", 0},
                    {"text", "Раз, два, три — исправленный и намного более длинный текст"}}));
  ASSERT_TRUE(eventually([&] { return right_edge() > narrow + 100; })) << "the edit did not show";
  screenshot("message_edited");

  // Anna's window has the newest in view: her read mark reaches bob.
  ASSERT_TRUE(bob.frames_until([&] {
    const Room* r = find_room(bob.state, room);
    if (!r || r->page.empty()) return false;
    const auto marks = r->read_marks.find("anna");
    if (marks == r->read_marks.end()) return false;
    const auto seen = marks->second.find(0);
    return seen != marks->second.end() && seen->second >= r->page.back().seq;
  })) << "no read mark from anna";

  // A click on bob's reaction chip adds anna to it on the server.
  const auto now_rows = column();
  ASSERT_EQ(now_rows.size(), 4u);
  click(float(column_x + 10), float(list_top + (now_rows[1].first + now_rows[1].second) / 2));
  ASSERT_TRUE(bob.frames_until([&] {
    const Post* p = bob_post(1);
    if (!p) return false;
    const auto it = p->reactions.find("👍");
    return it != p->reactions.end() &&
           std::find(it->second.begin(), it->second.end(), "anna") != it->second.end();
  })) << "the chip's reaction did not reach the server";

  // The context menu of the second bubble: "Добавить реакцию" opens the
  // emoji choice for that message (the backdrop darkens the list).
  const Rgb8 free_spot = pixel(int(W) - 40, int(H) - 40);
  const float menu_y = float(list_top + (now_rows[2].first + now_rows[2].second) / 2);
  // Entries for another's message: В избранное, Ответить, Переслать, Добавить реакцию, ...
  // rows of 36 points 2 apart below the pointer, after the popup's padding.
  const struct { float x, y; } entry{float(column_x + 20 + 100), menu_y + 8 + 3 * 38 + 18};
  const Rgb8 under_menu = pixel(int(entry.x), int(entry.y));
  run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(column_x + 20) + " " +
              std::to_string(int(menu_y)) + " click 3");
  ASSERT_TRUE(eventually([&] { return !(pixel(int(entry.x), int(entry.y)) == under_menu); }))
      << "the menu did not open";
  screenshot("message_menu");
  click(entry.x, entry.y);
  ASSERT_TRUE(eventually([&] { return !(pixel(int(W) - 40, int(H) - 40) == free_spot); }))
      << "the emoji choice did not open";
  screenshot("message_menu_reaction");
  // The first emoji of "Добавить реакцию" (the dialog's content, 504 by 552,
  // is centred; the picker's set bar, title row and group bar stand above
  // its grid): anna's reaction on the second post reaches the server, and
  // the dialog closes.
  const float picker_grid_top = H / 2 - 276 + 47 + 54 + 8 + 39 + 8 + 36 + 8;
  click(W / 2 - 252 + 22, picker_grid_top + 22);
  EXPECT_TRUE(bob.frames_until([&] {
    const Post* p = bob_post(2);
    if (!p) return false;
    return std::any_of(p->reactions.begin(), p->reactions.end(), [](const auto& r) {
      return std::find(r.second.begin(), r.second.end(), "anna") != r.second.end();
    });
  })) << "the menu's reaction did not reach the server";
  ASSERT_TRUE(eventually([&] { return pixel(int(W) - 40, int(H) - 40) == free_spot; }))
      << "the emoji choice stayed open";

  // The menu of anna's own post: В избранное, Ответить, Переслать, Изменить сообщение,
  // Добавить реакцию, Удалить у всех…; the last opens the confirmation.
  const auto own_rows = own_column();
  ASSERT_EQ(own_rows.size(), 1u);
  const float own_y = float(list_top + (own_rows[0].first + own_rows[0].second) / 2);
  const float own_menu_x = float(own_x - 60);
  const struct { float x, y; } remove{own_menu_x + 100, own_y + 8 + 5 * 38 + 18};
  const Rgb8 under_own_menu = pixel(int(remove.x), int(remove.y));
  run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(int(own_menu_x)) + " " +
              std::to_string(int(own_y)) + " click 3");
  ASSERT_TRUE(eventually([&] { return !(pixel(int(remove.x), int(remove.y)) == under_own_menu); }))
      << "the own post's menu did not open";
  screenshot("own_message_menu");
  click(remove.x, remove.y);
  // The dialog's danger button: its label "Удалить у всех" is the one text in the danger colour
  // (#FF7B88) over the dimmed window.
  const auto danger = [](Rgb8 c) { return near(c, {0xFF, 0x7B, 0x88}, 40); };
  int danger_x = 0, danger_y = 0;
  ASSERT_TRUE(eventually([&] {
    const int x0 = int(W / 2) - 300, y0 = int(H / 2) - 250;
    const auto px = strip(x0, y0, 600, 500);
    int n = 0;
    long sx = 0, sy = 0;
    for (int i = 0; i < int(px.size()); ++i)
      if (danger(px[i])) {
        ++n;
        sx += i % 600;
        sy += i / 600;
      }
    if (n < 30) return false;
    danger_x = x0 + int(sx / n);
    danger_y = y0 + int(sy / n);
    return true;
  })) << "no confirmation with its danger button";
  screenshot("delete_confirmation");
  click(float(danger_x), float(danger_y));
  EXPECT_TRUE(bob.frames_until([&] {
    const Room* r = find_room(bob.state, room);
    return r && std::none_of(r->page.begin(), r->page.end(),
                             [&](const Post& p) { return p.mid == own; });
  })) << "the deletion did not reach the server";
  EXPECT_TRUE(eventually([&] { return own_column().empty(); }))
      << "anna's deleted post stayed in her window";
  screenshot("own_message_deleted");
}

}  // namespace
// Bob calls from his headless client: the real window shows the incoming-call
// card over everything; a click on "Ответить" answers, and the server lists
// both in the call.
TEST_F(DesktopProgram, IncomingCallCardAnswersIntoTheCall) {
  // SDL's file-backed audio stands in for the missing sound card: silence in,
  // nothing out.
  start_program(
      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=/dev/zero", "SDL_DISKAUDIOFILE=/dev/null"});
  const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
  const float x0 = (L + W - 350) / 2, y0 = (H + 37) / 2 - 414.0f / 2;
  ASSERT_TRUE(eventually([&] { return pixel(int(W - 20), 700) == kBackground; }))
      << "no sign-in page";
  click(x0 + 175, y0 + 171);
  type("anna");
  click(x0 + 150, y0 + 232);
  type("anna-password");
  click(x0 + 175, y0 + 414 - 44);  // "Войти"
  const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
  ASSERT_TRUE(eventually([&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; }))
      << "no rules page";
  click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  ASSERT_EQ(close_greeting(), "");

  // Friends first: bob asks, anna accepts in the dialog that opens by itself.
  HeadlessClient bob;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  click(dx + 304, dy + 171);  // "Принять"
  const ChatTarget* key = nullptr;
  ASSERT_TRUE(bob.frames_until([&] {
    key = find_room_key(bob.state, "d:anna:bob");
    if (!key) return false;
    const Room& room = bob.state.rooms.at(*key);
    return room.members.size() == 2 && std::all_of(room.members.begin(), room.members.end(),
                                                   [](const Member& m) { return m.online; });
  })) << "no direct room with anna online";

  // Bob calls: the card shows over the dimmed desktop.
  join_voice_room(bob.state, *key);
  ASSERT_TRUE(bob.state.voice_room) << bob.state.notice.value_or("");
  const float cx = W / 2, top = H / 2 - 338.0f / 2;
  const auto green = [](Rgb8 p) { return p.g > p.r + 60 && p.g > p.b + 20; };
  const auto red = [](Rgb8 p) { return p.r > p.g + 60 && p.r > p.b + 40; };
  ASSERT_TRUE(eventually([&] {
    return green(pixel(int(cx + 64), int(top + 293))) && red(pixel(int(cx - 64), int(top + 293)));
  })) << "no incoming-call card";
  EXPECT_FALSE(desktop_shown()) << "the desktop is not dimmed";
  screenshot("incoming_call");

  click(cx + 64, top + 293);  // "Ответить"
  EXPECT_TRUE(bob.frames_until([&] { return in_voice_room(bob.state, *key); }))
      << "the server does not list both in the call";
  EXPECT_TRUE(eventually([&] { return !green(pixel(int(cx + 64), int(top + 293))); }))
      << "the card stayed";
  screenshot("in_call");
}

}  // namespace lumeko
