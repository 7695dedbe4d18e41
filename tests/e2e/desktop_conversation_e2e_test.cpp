// The real program in a group of three against lumeko-test-server under a
// private Xvfb: anna signs in on the card, bob and cleo are headless sessions
// of the test. The group "team" has three channels; bob posts into each.
// Switching channels shows each channel's posts (the message area changes and
// comes back the same), "Ранее" loads the older page of a long channel, the
// search row and the gallery tabs open, and once everybody joins the group
// call the call strip shows its tiles, and bob's voice rings his tile.
// Screenshots: <build>/screenshots/e2e_conversation_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "audio/codec.h"
#include "net/voice_items.h"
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

class ConversationProgram : public ::testing::Test, public ProgramWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    host_ = start_tray_host(display_.name());
    ASSERT_TRUE(host_.running()) << "no tray host";
    // Channel names longer than a tab shows, so that every tab is 216 points wide.
    std::ofstream(root_.path() / "rooms.json") << R"([{"room": "g:team",
      "members": ["anna", "bob", "cleo"],
      "channels": ["первый канал с длинным названием", "второй канал с длинным названием",
                   "третий канал с длинным названием"]}])";
    ASSERT_TRUE(server_.start(
        LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
        {{"anna", "anna-password"}, {"bob", "bob-password"}, {"cleo", "cleo-password"}},
        {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
    endpoint_ = server_.endpoint();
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
  // A digest of the window's pixels in a rectangle.
  std::string area_digest(int x, int y, int w, int h) { return digest(x, y, w, h); }
  void screenshot(const std::string& name) {
    ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_conversation_" + name);
  }

  TestRoot root_{"lumeko-conversation-e2e"};
  TestDisplay display_;
  lumeko::testing::Bus bus_;
  Child host_;
  TestServer server_;
  std::string endpoint_;
};

bool everyone_has_keys(const SessionState& s) {
  const ChatTarget* key = find_room_key(s, "g:team");
  if (!key) return false;
  const Room& room = s.rooms.at(*key);
  if (room.members.size() != 3) return false;
  for (const Member& m : room.members)
    if (m.bundle.empty()) return false;
  return true;
}

TEST_F(ConversationProgram, DISABLED_ChannelsPagingSearchGalleryAndCall) {
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");

  HeadlessClient bob, cleo;
  bob.sign_in(endpoint_, "bob", "bob-password");
  cleo.sign_in(endpoint_, "cleo", "cleo-password");
  ASSERT_TRUE(bob.signed_in && cleo.signed_in);
  ASSERT_TRUE(bob.frames_until([&] { return everyone_has_keys(bob.state); }))
      << "bob never saw the keys of all three";
  // 105 posts ("post N") in the first channel (one page is 100), one in the second, two in the
  // third.
  for (int i = 0; i < 105; ++i)
    ASSERT_EQ(testing_support::send_sealed(bob.state, "g:team", 0, "post " + std::to_string(i)),
              std::nullopt);
  ASSERT_EQ(testing_support::send_sealed(bob.state, "g:team", 1, "во втором канале"), std::nullopt);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(testing_support::send_sealed(bob.state, "g:team", 2, "третий " + std::to_string(i)),
              std::nullopt);

  // The group from the sidebar's "Группы" tab.
  const float s = 0.3f * W, T = 37, Lc = s + 24, Rc = W - 24;
  click(36, T + 12 + 70 + 30);
  click(s / 2 + 40, T + 153 + 30);
  // The header's divider below the group's header, the tabs' row below it.
  ASSERT_TRUE(eventually([&] { return !(pixel(int(Lc + 21), int(T + 38)) == kBackground); }))
      << "the group did not open";
  const auto tab = [&](int n) { return Lc + 216 * n + 108; };
  const float tab_y = T + 77 + 7 + 4 + 18;
  const float paging_y = T + 130;
  // "Ранее" fills the paging row from its left edge; x = Lc + 40 lies between
  // the list's author avatars (Lc .. Lc + 34) and others' bubbles (from Lc + 46).
  const auto paging_shown = [&] {
    return !(pixel(int(Lc + 40), int(paging_y + 20)) == kBackground);
  };
  // Without the paging and loading rows the list starts 12 below the channel row: the first
  // bubble then covers this point (a loading row or an empty channel leave it bare).
  const auto first_bubble_on_top = [&] {
    return !(pixel(int(Lc + 60), int(paging_y + 32)) == kBackground);
  };
  // The first channel holds more than a page: "Ранее" shows.
  ASSERT_TRUE(eventually(paging_shown)) << "no paging button for the long channel";
  screenshot("first_channel");
  // The message list below the channel row.
  // The list above the composer band (91 high at the bottom, whose draft field
  // blinks its caret while it has the focus).
  const int ax = int(Lc), ay = int(paging_y) + 1, aw = int(Rc - Lc), ah = int(H - 91 - ay - 4);

  // The list's picture once it has not changed for a second and `ready` holds; empty when it
  // never does (a busy machine may show one in-between frame for a while).
  const auto settled_digest = [&](const std::function<bool()>& ready) {
    std::string last;
    auto since = std::chrono::steady_clock::now();
    const bool settled = eventually([&] {
      const std::string now = area_digest(ax, ay, aw, ah);
      const auto at = std::chrono::steady_clock::now();
      if (now != last || !ready()) {
        last = now;
        since = at;
        return false;
      }
      return at - since >= 1s;
    });
    return settled ? last : std::string();
  };
  const auto channel_post_shown = [&] { return !paging_shown() && first_bubble_on_top(); };

  // Switching channels: each shows its own posts; coming back shows the same again.
  click(tab(1), tab_y);
  const std::string second = settled_digest(channel_post_shown);
  ASSERT_FALSE(second.empty())
      << "the second channel's post did not show in place of the paging button";
  screenshot("second_channel");
  click(tab(2), tab_y);
  ASSERT_TRUE(eventually([&] {
    return channel_post_shown() && area_digest(ax, ay, aw, ah) != second;
  })) << "the third channel looks like the second";
  screenshot("third_channel");
  click(tab(1), tab_y);
  EXPECT_TRUE(eventually([&] { return area_digest(ax, ay, aw, ah) == second; }))
      << "the second channel did not come back";

  // The long channel again, then its older page.
  click(tab(0), tab_y);
  const std::string newest = settled_digest(paging_shown);
  ASSERT_FALSE(newest.empty()) << "the long channel did not show its paging button again";
  click(Lc + 58, paging_y + 20);  // "Ранее"
  EXPECT_TRUE(eventually([&] {
    return !paging_shown() && first_bubble_on_top() && area_digest(ax, ay, aw, ah) != newest;
  })) << "the older page did not load";
  screenshot("older_page");

  // The search row, a word, and the gallery tabs.
  click(Rc - 63, T + 38);
  ASSERT_TRUE(eventually([&] { return !(pixel(int(Rc - 92), int(paging_y + 30)) == kBackground); }))
      << "no search row";
  click(Lc + 200, paging_y + 30);
  type("post");
  std::this_thread::sleep_for(500ms);
  screenshot("search");
  click(Rc - 92, paging_y + 30);  // "Галерея"
  EXPECT_TRUE(eventually([&] { return !(pixel(int(Lc + 6), int(paging_y + 59)) == kBackground); }))
      << "no gallery tabs";
  screenshot("gallery");
  click(Rc - 18, paging_y + 28);  // close the search

  // The group call: anna joins from the header, bob and cleo from their sessions.
  click(Rc - 114, T + 38);
  const ChatTarget team = *find_room_key(bob.state, "g:team");
  join_voice_room(bob.state, team);
  ASSERT_TRUE(cleo.frames_until([&] { return find_room_key(cleo.state, "g:team") != nullptr; }));
  join_voice_room(cleo.state, *find_room_key(cleo.state, "g:team"));
  ASSERT_TRUE(bob.frames_until([&] {
    const Room& r = bob.state.rooms.at(team);
    return std::count_if(r.members.begin(), r.members.end(),
                         [](const Member& m) { return m.voice; }) == 3;
  })) << "the server does not list all three in the call";
  // The strip below the channel row and the paging row of the long channel.
  const float strip_y = paging_y + 39;
  ASSERT_TRUE(eventually([&] {
    return !(pixel(int(Lc + 60), int(strip_y + 80)) == kBackground) &&
           !(pixel(int(Lc + 117 + 53), int(strip_y + 36)) == kBackground);
  })) << "no call strip";

  // Bob speaks: a loud tone in his voice packets rings his tile (the second)
  // in the success colour.
  audio::VoiceEncoder encoder = audio::new_voice_encoder(false);
  std::vector<std::int16_t> tone(960);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = std::int16_t(9000 * std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
  const float bob_cx = Lc + 117 + 106 + 53, cy = strip_y + 36;
  const auto ring_shown = [&] {
    for (float dx = 18; dx <= 22; dx += 1) {
      const Rgb8 c = pixel(int(bob_cx + dx), int(cy));
      if (std::abs(c.r - 0x56) < 40 && std::abs(c.g - 0xD6) < 40 && std::abs(c.b - 0xA7) < 40)
        return true;
    }
    return false;
  };
  EXPECT_FALSE(ring_shown()) << "nobody speaks yet";
  EXPECT_TRUE(eventually([&] {
    for (int i = 0; i < 10; ++i) {
      auto packet = audio::encode_voice_frame(encoder, tone);
      if (!packet) return false;
      auto item = build_voice_item("g:team", VoicePacket(*packet));
      if (item) (void)bob.state.connection.outgoing.try_send(*item);
    }
    poll_server_messages(bob.state, std::nullopt);
    poll_server_messages(cleo.state, std::nullopt);
    return ring_shown();
  })) << "bob's speaking ring did not show";
  screenshot("call");
}

}  // namespace
}  // namespace lumeko
