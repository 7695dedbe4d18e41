// The real program watching a screen share: anna signs in on the card, joins
// the call of the group "team" from its header and presses "Смотреть" when
// bob, a headless session of the test, presents a private Xvfb screen that
// the test paints in one colour. The viewer window opens over the desktop
// with bob's colour in it; "Закрыть" closes it and ends the program's
// decoder. Screenshot: <build>/screenshots/e2e_share_viewer.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "media/screen_share.h"
#include "session/session.h"
#include "session/state.h"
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
constexpr float W = kWindowWidth, H = kWindowHeight, T = kTitleBarHeight;
constexpr Rgb8 kShared{200, 50, 50};

// FFmpeg processes whose parent is the given process.
int ffmpeg_children_of(pid_t parent) {
  return static_cast<int>(child_processes_named(parent, "ffmpeg").size());
}

class ShareProgram : public ::testing::Test, public ProgramWindow {
 protected:
  void SetUp() override {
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
    // Bob's screen: a display of its own in one colour.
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
  void TearDown() override {
    presenting_.reset();
    ProgramWindow::stop();
    server_.stop();
    if (host_.running()) host_.stop();
    if (bus_.process.running()) bus_.process.stop();
    display_.stop();
  }
  void start_program() {
    ASSERT_EQ(start(display_.name(), LUMEKO_E2E_PROGRAM,
                    {"SDL_AUDIODRIVER=dummy", "LOCALAPPDATA=" + root_.path().string(),
                     "HOME=" + root_.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address}),
              "");
  }
  void present(HeadlessClient& bob) {
    ShareServices services;
    services.runtime = &bob.runtime;
    services.env.program_file = root_.path() / "bob-program" / "lumeko";
    services.env.display = screen_.display;
    services.env.monitors = [] { return std::vector<MonitorRect>{{0, 0, 1280, 720}}; };
    services.env.screen_size = [] { return std::string("1280x720"); };
    services.encoders = std::make_shared<EncoderChoice>();
    presenting_ = std::make_unique<ScreenShareHandle>(start_screen_share(
        services, transfer_auth(bob.state), "g:team", std::nullopt, ShareOptions{}));
  }

  TestRoot root_{"lumeko-share-e2e"};
  TestDisplay display_;
  XServer screen_;
  lumeko::testing::Bus bus_;
  Child host_;
  TestServer server_;
  std::unique_ptr<ScreenShareHandle> presenting_;
};

TEST_F(ShareProgram, ViewerWindowShowsThePresentedScreen) {
  start_program();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");
  HeadlessClient bob;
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

  present(bob);
  ASSERT_TRUE(server_.wait_for("share publish g:team bob", 30s)) << "bob's share did not open";
  // The strip below the header, the channel row and the call strip: "Смотреть".
  const float strip_y = T + 77 + 53 + 88;
  ASSERT_TRUE(eventually([&] {
    const Rgb8 p = pixel(int(Rc - 125 + 8), int(strip_y + 28));
    return near(p, kAccent, 40);
  })) << "no \"Смотреть\" button";
  click(Rc - 125 + 60, strip_y + 28);
  ASSERT_TRUE(server_.wait_for("share watch g:team anna", 30s)) << "anna never watched";

  // The viewer window over the desktop: bob's colour fills its video (away
  // from the middle, where bob's screen has its pointer).
  ASSERT_TRUE(eventually([&] {
    return near(pixel(int(W / 4), int(H / 3)), kShared, 16) &&
           near(pixel(int(W * 3 / 4), int(H * 3 / 4)), kShared, 16);
  })) << "the viewer does not show the shared screen";
  const int shared = count(int(W / 2) - 400, int(H / 2) + 60, 800, 200,
                           [](Rgb8 p) { return near(p, kShared, 16); });
  EXPECT_GT(shared, 800 * 200 * 9 / 10);
  ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_share_viewer");
  EXPECT_EQ(ffmpeg_children_of(process().pid()), 1) << "one decoder";

  // "Закрыть" ends the watching: the window goes, and with it the decoder.
  // The pointer in the header brings its buttons back, fading in: the click
  // waits until the button is drawn and no longer changes.
  move(W / 2, 60);
  const int close_x = int(W - 23 - 112 + 54), close_y = 30 + 19;
  std::optional<Rgb8> last;
  ASSERT_TRUE(eventually([&] {
    const Rgb8 now = pixel(close_x, close_y);
    const bool settled = !near(now, kShared, 16) && last && *last == now;
    last = now;
    return settled;
  })) << "no \"Закрыть\" in the viewer's header";
  click(close_x, close_y);
  EXPECT_TRUE(eventually([&] { return !near(pixel(int(W / 4), int(H / 3)), kShared, 16); }))
      << "the viewer stayed";
  EXPECT_TRUE(eventually([&] { return ffmpeg_children_of(process().pid()) == 0; }))
      << "the decoder outlived the share";
}

}  // namespace
}  // namespace lumeko
