// The real program's conversation dialogs against lumeko-test-server under a
// private Xvfb: anna signs in on the card and owns the group "club" with bob
// and carol, headless sessions of the test. Anna edits her own post and bob
// sees the edit; she forwards it into her chat with bob; she renames the
// group's channel (carol sees it), removes bob (his session sees it), makes
// the group invitation-only and bans carol (her session sees both). A new
// account sees the tour once and never again after a restart.
// Screenshots: <build>/screenshots/e2e_dialogs_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/wire.h"
#include "session/session.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight, T = kTitleBarHeight;
// The dialogs window centres a kind's content area of this height.
constexpr float dialog_left = W / 2 - 200.5f;
float dialog_top(float height) {
  return H / 2 - height / 2;
}

class DialogsProgram : public ::testing::Test, public ProgramWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    host_ = start_tray_host(display_.name());
    ASSERT_TRUE(host_.running()) << "no tray host";
    std::ofstream(root_.path() / "rooms.json") << R"([
      {"room": "g:club", "members": ["anna", "bob", "carol"], "channels": ["общий", "новости"]},
      {"room": "d:anna:bob", "members": ["anna", "bob"]}])";
    ASSERT_TRUE(server_.start(
        LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
        {{"anna", "anna-password"}, {"bob", "bob-password"}, {"carol", "carol-password"}},
        {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
  }
  void TearDown() override {
    ProgramWindow::stop();
    server_.stop();
    if (host_.running()) host_.stop();
    bus_.process.stop();
    display_.stop();
  }
  void start_program() {
    ASSERT_EQ(start(display_.name(), LUMEKO_E2E_PROGRAM,
                    {"SDL_AUDIODRIVER=dummy", "LOCALAPPDATA=" + root_.path().string(),
                     "HOME=" + root_.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address}),
              "");
  }
  void screenshot(const std::string& name) {
    ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_dialogs_" + name);
  }
  // The desktop shows on several polls in a row and no dialog came over it.
  bool desktop_stays_bare() {
    int steady = 0;
    bool dialog = false;
    eventually([&] {
      dialog |= dialog_over_desktop();
      steady = desktop_shown() ? steady + 1 : 0;
      return dialog || steady >= 5;
    });
    return !dialog && steady >= 5;
  }

  TestRoot root_{"lumeko-dialogs-e2e"};
  TestDisplay display_;
  lumeko::testing::Bus bus_;
  Child host_;
  TestServer server_;
};

const Post* post_with(SessionState& s, const std::string& room_id, const std::string& text) {
  const ChatTarget* key = find_room_key(s, room_id);
  if (!key) return nullptr;
  for (const Post& p : s.rooms.at(*key).page)
    if (p.text == text) return &p;
  return nullptr;
}

bool everyone_has_keys(const SessionState& s, const std::string& room_id, std::size_t members) {
  const ChatTarget* key = find_room_key(s, room_id);
  if (!key) return false;
  const Room& room = s.rooms.at(*key);
  if (room.members.size() != members) return false;
  for (const Member& m : room.members)
    if (m.bundle.empty()) return false;
  return true;
}

TEST_F(DialogsProgram, TheTourGreetsANewAccountOnceAndNeverAfterARestart) {
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password", kBackground, kAccent, true), "");
  const float x1 = dialog_left + 401, y0 = dialog_top(398);
  // "Дальше", the tour's primary button, over the darkened desktop.
  ASSERT_TRUE(eventually([&] {
    return dialog_over_desktop() && pixel(int(x1 - 10), int(y0 + 47 + 327)) == kAccent;
  })) << "no tour after the first sign-in";
  screenshot("tour");
  click(x1 - 60, y0 + 47 + 327);  // "Дальше": the second page's dot lights up
  const float cx = dialog_left + 200.5f, dots_y = y0 + 47 + 283;
  ASSERT_TRUE(eventually([&] { return near(pixel(int(cx - 8), int(dots_y)), kAccent, 30); }))
      << "the tour did not turn its page";
  key("Escape");
  ASSERT_TRUE(eventually([&] { return desktop_shown(); })) << "Escape did not close the tour";

  // Signed in again after a restart: neither the tour nor the notes.
  ProgramWindow::stop();
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password", kBackground, kAccent, true), "");
  EXPECT_TRUE(desktop_stays_bare()) << "a greeting showed again";
  screenshot("after_restart");
}

TEST_F(DialogsProgram, EditForwardRenameAndRemoveReachTheOthers) {
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");
  HeadlessClient bob, carol;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  carol.sign_in(server_.endpoint(), "carol", "carol-password");
  ASSERT_TRUE(bob.signed_in && carol.signed_in);
  ASSERT_TRUE(bob.frames_until([&] {
    return everyone_has_keys(bob.state, "g:club", 3) &&
           everyone_has_keys(bob.state, "d:anna:bob", 2);
  })) << "bob never saw everybody's keys";

  // The group from the sidebar's "Группы" tab; its selection pill on the rail
  // shows while no dialog darkens the desktop.
  const float s = 0.3f * W, Rc = W - 24;
  const auto no_dialog = [&] { return near(pixel(20, int(T + 12 + 70 + 12)), kAccent, 2); };
  click(36, T + 12 + 70 + 30);
  click(s / 2 + 40, T + 153 + 30);
  ASSERT_TRUE(eventually([&] { return !(pixel(int(s + 24 + 21), int(T + 38)) == kBackground); }))
      << "the group did not open";

  // Anna's post from the composer.
  // Plain letters: xdotool types them without remapping keys.
  const std::string first = "the first version of a post to edit and then to forward";
  click(700, H - 56);
  type(first);
  key("Return");
  ASSERT_TRUE(bob.frames_until([&] { return post_with(bob.state, "g:club", first) != nullptr; }))
      << "bob did not get anna's post";
  // Her bubble on the right of the list, below the channel tabs.
  const int list_top = int(T + 130), list_bottom = int(H - 100);
  int bubble_y = -1;
  const float menu_x = 760;
  // Entries of an own post: В избранное, Ответить, Переслать, Изменить сообщение, ...
  const auto menu_entry = [&](int index) {
    ASSERT_TRUE(eventually([&] {
      // The tallest run: the bubble (the tabs' divider may lie above it).
      const auto r = runs(strip(int(Rc - 30), list_top, 1, list_bottom - list_top));
      const auto tallest = std::max_element(r.begin(), r.end(), [](auto a, auto b) {
        return a.second - a.first < b.second - b.first;
      });
      if (tallest == r.end() || tallest->second - tallest->first < 30) return false;
      bubble_y = list_top + (tallest->first + tallest->second) / 2;
      return true;
    })) << "no own bubble";
    // The composer keeps the keyboard (and the pointer's hover) until a click
    // on the empty list takes it away. The menu opens at the pointer, over the
    // empty list below the bubble.
    click(760, float(list_bottom - 20));
    const auto menu_area = [&] { return digest(int(menu_x), bubble_y + 40, 217, 200); };
    const std::string before = menu_area();
    move(menu_x, float(bubble_y));
    shell("xdotool mousemove --window " + id() + " " + std::to_string(int(menu_x)) + " " +
          std::to_string(bubble_y) + " click 3");
    const bool opened = eventually([&] { return menu_area() != before; });
    screenshot("menu_" + std::to_string(index));
    ASSERT_TRUE(opened) << "the menu did not open";
    click(menu_x + 100, float(bubble_y + 8 + index * 38 + 18));
  };

  // Edit: the field holds the text; all of it is replaced and Enter saves.
  menu_entry(3);
  if (HasFatalFailure()) return;
  const float e1 = dialog_left + 401, e0 = dialog_top(274);
  ASSERT_TRUE(eventually([&] { return pixel(int(e1 - 10), int(e0 + 250)) == kAccent; }))
      << "no edit dialog";
  screenshot("edit");
  // The caret stands after the text: what is typed goes on from there.
  type(" (v2)");
  key("Return");
  ASSERT_TRUE(bob.frames_until([&] {
    const Post* p = post_with(bob.state, "g:club", first + " (v2)");
    return p && p->revision == 1;
  })) << "bob did not see the text continued at its end";
  ASSERT_TRUE(eventually(no_dialog)) << "the edit dialog stayed";
  menu_entry(3);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return pixel(int(e1 - 10), int(e0 + 250)) == kAccent; }))
      << "no edit dialog the second time";
  const std::string second = "the edited version of the post that is forwarded next";
  // Ctrl+A selects the whole text (the selection shows) before the new one is typed.
  const auto field = [&] { return digest(int(dialog_left + 12), int(e0 + 59), 377, 105); };
  const std::string unselected = field();
  key("ctrl+a");
  ASSERT_TRUE(eventually([&] { return field() != unselected; })) << "nothing selected";
  type(second);
  key("Return");
  ASSERT_TRUE(bob.frames_until([&] {
    const Post* p = post_with(bob.state, "g:club", second);
    return p && p->revision == 2;
  })) << "bob did not see the edit";
  screenshot("edit_saved");
  ASSERT_TRUE(eventually(no_dialog)) << "the edit dialog stayed";

  // Forward into the chat with bob: the search leaves one destination.
  menu_entry(2);
  if (HasFatalFailure()) return;
  const float f0 = dialog_top(355);
  ASSERT_TRUE(eventually([&] { return !no_dialog(); })) << "no forward dialog";
  type("bob");
  const float row = f0 + 47 + 49 + 20;
  ASSERT_TRUE(eventually([&] {
    return !(pixel(int(dialog_left + 10), int(row)) == kBackground) &&
           pixel(int(dialog_left + 10), int(row + 49)) == kBackground;
  })) << "the search did not leave one destination";
  screenshot("forward");
  click(dialog_left + 100, row);
  ASSERT_TRUE(bob.frames_until([&] {
    const Post* p = post_with(bob.state, "d:anna:bob", second);
    return p && p->forward == "anna";
  })) << "bob did not get the forwarded post in his chat with anna";
  ASSERT_TRUE(eventually(no_dialog)) << "the forward dialog stayed";

  // The details' "Управление", then the management panel.
  click(Rc - 15, T + 38);
  const float d0 = dialog_top(452);
  ASSERT_TRUE(eventually([&] { return !no_dialog(); })) << "no details dialog";
  screenshot("details");
  click(dialog_left + 80, d0 + 452 - 22);
  // The panel's window reaches up to 33 points from the top.
  ASSERT_TRUE(eventually([&] { return pixel(567, 45) == kBackground; })) << "no management panel";
  // The cards, each in its frame: access, the channel's (its name field and
  // "Переименовать"), then the members' cards.
  click(565, 410);  // the new channel name
  type("games");
  click(474, 460);  // "Переименовать"
  ASSERT_TRUE(carol.frames_until([&] {
    const ChatTarget* key = find_room_key(carol.state, "g:club");
    return key && carol.state.rooms.at(*key).channels.front() == "games";
  })) << "carol did not see the channel renamed";
  // The access switch: invitation only, and carol's session sees the group so.
  click(725, 176);  // "Вступление только по приглашению"
  ASSERT_TRUE(carol.frames_until([&] {
    const ChatTarget* key = find_room_key(carol.state, "g:club");
    return key && carol.state.rooms.at(*key).is_private;
  })) << "carol did not see the access change";
  // Down to the members: bob's card comes first, "Исключить", then
  // "Подтвердить исключение" below it.
  scroll(565, 600, 3);
  ASSERT_TRUE(eventually([&] { return !(pixel(458, 477) == pixel(458, 440)); }))
      << "the panel did not scroll";
  const Rgb8 below = pixel(420, 523);
  click(458, 477);
  ASSERT_TRUE(eventually([&] { return !(pixel(420, 523) == below); })) << "no confirmation";
  screenshot("manage");
  click(512, 523);
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "g:club") == nullptr; }))
      << "bob is still in the group";
  // Carol's card, now the last, at the bottom of the panel: "Заблокировать",
  // then its confirmation, which the panel scrolls down to.
  screenshot("manage_carol");
  const Rgb8 above_confirmation = pixel(512, 619);
  click(619, 664);
  scroll(565, 600, 3);
  ASSERT_TRUE(eventually([&] { return !(pixel(512, 619) == above_confirmation); }))
      << "no confirmation of the ban";
  screenshot("manage_ban");
  click(512, 665);
  ASSERT_TRUE(carol.frames_until([&] { return find_room_key(carol.state, "g:club") == nullptr; }))
      << "carol is still in the group";
  EXPECT_TRUE(server_.wait_for("moderate g:club ban carol on", 10000ms)) << "the server saw no ban";
}

// "Удалить группу" in the details of a group anna owns: after the
// confirmation the group is gone from the members' lists too, and nobody owns
// it after her.
TEST_F(DialogsProgram, TheOwnerRemovesTheGroupForEveryone) {
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");
  HeadlessClient bob, carol;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  carol.sign_in(server_.endpoint(), "carol", "carol-password");
  ASSERT_TRUE(bob.signed_in && carol.signed_in);
  for (HeadlessClient* c : {&bob, &carol})
    ASSERT_TRUE(c->frames_until([&] { return find_room_key(c->state, "g:club") != nullptr; }));

  const float s = 0.3f * W, Rc = W - 24;
  // The selection pill of "Группы" on the rail, bright while no dialog darkens it.
  const auto no_dialog = [&] { return near(pixel(20, int(T + 12 + 70 + 12)), kAccent, 2); };
  click(36, T + 12 + 70 + 30);  // "Группы"
  click(s / 2 + 40, T + 153 + 30);
  ASSERT_TRUE(eventually([&] { return !(pixel(int(s + 24 + 21), int(T + 38)) == kBackground); }))
      << "the group did not open";
  click(Rc - 15, T + 38);  // the details
  const float d0 = dialog_top(452);
  ASSERT_TRUE(eventually([&] { return !no_dialog(); })) << "no details dialog";
  screenshot("remove_details");
  click(dialog_left + 184 + 100, d0 + 452 - 22);  // "Удалить группу"
  const float c0 = dialog_top(172);
  // "Подтвердить": the accent fill left of its label.
  const bool confirmation = eventually(
      [&] { return near(pixel(int(dialog_left + 204 + 14), int(c0 + 148)), kAccent, 8); });
  screenshot("remove_confirm");
  ASSERT_TRUE(confirmation) << "no confirmation";
  click(dialog_left + 300, c0 + 148);  // "Подтвердить"
  EXPECT_TRUE(server_.wait_for("group-removed g:club anna", 20000ms))
      << "the server kept the group";
  for (HeadlessClient* c : {&bob, &carol})
    EXPECT_TRUE(c->frames_until([&] { return find_room_key(c->state, "g:club") == nullptr; }))
        << c->state.user_name << " still lists the group";
  EXPECT_TRUE(eventually(no_dialog)) << "the dialog stayed";
  screenshot("removed");
}

// A connection blip: the server goes away and comes back on its state folder.
// The program shows the sign-in screen meanwhile, signs in again by itself and
// opens the chat that was open before.
TEST_F(DialogsProgram, AfterAConnectionBlipTheOpenChatOpensAgain) {
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");
  const float s = 0.3f * W;
  // The open chat: its header and its empty message list on the plain
  // background (the home page shows the theme's landscape there), and the
  // composer's band.
  const auto composer = [&] {
    return pixel(int(s + 300), int(T + 20)) == kBackground &&
           pixel(int(s + 300), int(H - 150)) == kBackground &&
           ink(int(s + 24), int(H - 91 + 10), 500, 50, kBackground) > 500;
  };
  click(36, T + 42);  // "Личные"
  ASSERT_TRUE(eventually([&] { return ink(81 + 10, int(T + 160), 240, 50, kSidebar) > 200; }))
      << "no chat in the list";
  click(200, T + 185);
  ASSERT_TRUE(eventually(composer)) << "the chat did not open";
  screenshot("blip_before");

  server_.stop();
  ASSERT_TRUE(eventually([&] { return !desktop_shown(); }))
      << "the program did not notice the blip";
  screenshot("blip_signing_in");
  ASSERT_TRUE(server_.restart()) << "the server did not come back";
  ASSERT_TRUE(eventually([&] { return desktop_shown(); })) << "not signed in again";
  EXPECT_TRUE(eventually(composer)) << "the chat did not open again";
  screenshot("blip_after");
}

}  // namespace
}  // namespace lumeko
