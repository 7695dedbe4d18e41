// The world of a screen share watched by the real program: anna is the
// program on a display of its own, bob a headless session of the test
// process that presents a private Xvfb screen painted in one colour, both
// members of the group "team" on a local test server. Shared by the share's
// end-to-end test and its watcher benchmark; the including target gives
// LUMEKO_E2E_PROGRAM, LUMEKO_E2E_PORT and the server's settings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/screen_share.h"
#include "session/session.h"
#include "session/state.h"
#include "session/voice.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko::share_watch {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

inline constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
inline constexpr float W = kWindowWidth, H = kWindowHeight, T = kTitleBarHeight;
// Bob's screen colour.
inline constexpr Rgb8 kShared{200, 50, 50};
// The share strip's "Смотреть", below the header, the channel row and the
// call strip, and the viewer header's "Закрыть".
inline constexpr float kStripY = T + 77 + 53 + 88;
inline constexpr float kWatchX = W - 24 - 125, kCloseX = W - 23 - 112 + 54, kCloseY = 30 + 19;

// FFmpeg processes whose parent is the given process.
inline int ffmpeg_children_of(pid_t parent) {
  return static_cast<int>(child_processes_named(parent, "ffmpeg").size());
}

class ShareWorld : public ProgramWindow {
 protected:
  explicit ShareWorld(const std::string& root_prefix) : root_(root_prefix) {}

  // Call from SetUp: the display, bus, tray host, server and bob's screen.
  void set_up_world() {
    if (!fs::is_regular_file("/usr/bin/ffmpeg")) GTEST_SKIP() << "no /usr/bin/ffmpeg";
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    host_ = start_tray_host(display_.name());
    ASSERT_TRUE(host_.running()) << "no tray host";
    std::ofstream(root_.path() / "rooms.json")
        << R"([{"room": "g:team", "members": ["anna", "bob"]}])";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}},
                              {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
    auto x = start_xvfb(1280, 720);
    ASSERT_TRUE(x) << "no Xvfb for the presenter";
    screen_ = std::move(*x);
    char colour[16];
    std::snprintf(colour, sizeof colour, "xc:#%02x%02x%02x", kShared.r, kShared.g, kShared.b);
    (void)run({"/usr/bin/display", "-size", "1280x720", "-window", "root", colour},
              {"DISPLAY=" + screen_.display}, 20s);
    fs::create_directories(root_.path() / "bob-program" / "media");
    fs::create_symlink("/usr/bin/ffmpeg", root_.path() / "bob-program" / "media" / "ffmpeg");
  }
  // Call from TearDown.
  void tear_down_world() {
    presenting_.reset();
    ProgramWindow::stop();
    server_.stop();
    if (host_.running()) host_.stop();
    if (bus_.process.running()) bus_.process.stop();
    display_.stop();
  }

  // Anna's program, signed in on the card, and bob's session, signed in;
  // then both join the call of "team" (anna from the group's header).
  void both_in_the_team_call(HeadlessClient& bob) {
    ASSERT_EQ(start(display_.name(), LUMEKO_E2E_PROGRAM,
                    {"SDL_AUDIODRIVER=dummy", "LOCALAPPDATA=" + root_.path().string(),
                     "HOME=" + root_.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address}),
              "");
    ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");
    bob.sign_in(server_.endpoint(), "bob", "bob-password");
    ASSERT_TRUE(bob.signed_in);
    ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "g:team") != nullptr; }));
    const ChatTarget team = *find_room_key(bob.state, "g:team");

    // The group from the sidebar's "Группы" tab, and its call from the header.
    const float s = 0.3f * W, Lc = s + 24, Rc = W - 24;
    click(36, T + 12 + 70 + 30);
    click(s / 2 + 40, T + 153 + 30);
    ASSERT_TRUE(eventually([&] { return !(pixel(int(Lc + 21), int(T + 38)) == kBackground); }))
        << "the group did not open";
    click(Rc - 114, T + 38);
    join_voice_room(bob.state, team);
    ASSERT_TRUE(bob.frames_until([&] {
      const Room& r = bob.state.rooms.at(team);
      return std::count_if(r.members.begin(), r.members.end(),
                           [](const Member& m) { return m.voice; }) == 2;
    })) << "the server does not list both in the call";
  }

  // Bob presents his screen (at the given quality, else the default one).
  void present(HeadlessClient& bob, std::optional<int> quality = std::nullopt) {
    ShareServices services;
    services.runtime = &bob.runtime;
    services.env.program_file = root_.path() / "bob-program" / "lumeko";
    services.env.display = screen_.display;
    services.env.monitors = [] { return std::vector<MonitorRect>{{0, 0, 1280, 720}}; };
    services.env.screen_size = [] { return std::string("1280x720"); };
    services.encoders = std::make_shared<EncoderChoice>();
    ShareOptions options;
    if (quality) {
      options.quality_set = true;
      options.quality = std::uint8_t(*quality);
    }
    presenting_ = std::make_unique<ScreenShareHandle>(
        start_screen_share(services, transfer_auth(bob.state), "g:team", std::nullopt, options));
  }

  // Bob presents, anna presses "Смотреть", and the viewer shows bob's colour.
  void watch_bobs_share(HeadlessClient& bob, std::optional<int> quality = std::nullopt) {
    present(bob, quality);
    ASSERT_TRUE(server_.wait_for("share publish g:team bob", 30s)) << "bob's share did not open";
    ASSERT_TRUE(eventually([&] {
      return near(pixel(int(kWatchX + 8), int(kStripY + 28)), kAccent, 40);
    })) << "no \"Смотреть\" button";
    click(kWatchX + 60, kStripY + 28);
    ASSERT_TRUE(server_.wait_for("share watch g:team anna", 30s)) << "anna never watched";
    // Away from the middle, where bob's screen has its pointer.
    ASSERT_TRUE(eventually([&] {
      return near(pixel(int(W / 4), int(H / 3)), kShared, 16) &&
             near(pixel(int(W * 3 / 4), int(H * 3 / 4)), kShared, 16);
    })) << "the viewer does not show the shared screen";
  }

  // The pointer in the viewer's header brings its buttons back, fading in:
  // "Закрыть" is clicked once it is drawn and no longer changes.
  void close_the_viewer() {
    move(W / 2, 60);
    std::optional<Rgb8> last;
    ASSERT_TRUE(eventually([&] {
      const Rgb8 now = pixel(int(kCloseX), int(kCloseY));
      const bool settled = !near(now, kShared, 16) && last && *last == now;
      last = now;
      return settled;
    })) << "no \"Закрыть\" in the viewer's header";
    click(kCloseX, kCloseY);
  }

  TestRoot root_;
  TestDisplay display_;
  XServer screen_;
  lumeko::testing::Bus bus_;
  Child host_;
  TestServer server_;
  std::unique_ptr<ScreenShareHandle> presenting_;
};

}  // namespace lumeko::share_watch
