// The real program and screen sharing, through a local test server:
// - watching: anna signs in on the card, joins the call of the group "team"
//   from its header and presses "Смотреть" when bob, a headless session of
//   the test, presents a private Xvfb screen that the test paints in one
//   colour. The viewer window opens over the desktop with bob's colour in it;
//   "Закрыть" closes it and ends the program's decoder. Screenshot:
//   <build>/screenshots/e2e_share_viewer.png.
// - presenting: two copies of the program, each on its own Xvfb. Anna picks
//   her screen in the screen picker and starts the share; bob's program
//   watches it and shows the colour of anna's screen around her window.
//   Screenshots: <build>/screenshots/e2e_share_{picker,presented}.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "tests/e2e/share_watch.h"

namespace lumeko {
namespace {

using namespace lumeko::share_watch;

class ShareProgram : public ::testing::Test, public ShareWorld {
 protected:
  ShareProgram() : ShareWorld("lumeko-share-e2e") {}
  void SetUp() override { set_up_world(); }
  void TearDown() override { tear_down_world(); }
};

TEST_F(ShareProgram, ViewerWindowShowsThePresentedScreen) {
  HeadlessClient bob;
  both_in_the_team_call(bob);
  watch_bobs_share(bob);
  const int shared = count(int(W / 2) - 400, int(H / 2) + 60, 800, 200,
                           [](Rgb8 p) { return near(p, kShared, 16); });
  EXPECT_GT(shared, 800 * 200 * 9 / 10);
  ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_share_viewer");
  EXPECT_EQ(ffmpeg_children_of(process().pid()), 1) << "one decoder";

  // "Закрыть" ends the watching: the window goes, and with it the decoder.
  close_the_viewer();
  EXPECT_TRUE(eventually([&] { return !near(pixel(int(W / 4), int(H / 3)), kShared, 16); }))
      << "the viewer stayed";
  EXPECT_TRUE(eventually([&] { return ffmpeg_children_of(process().pid()) == 0; }))
      << "the decoder outlived the share";
}

// [SECTION] two programs

constexpr Rgb8 kAnnaScreen{40, 170, 90};

class Side : public TestPerson {
 public:
  Side(std::string name, fs::path folder)
      : TestPerson(std::move(name), std::move(folder), LUMEKO_SCREENSHOT_DIR, "e2e_share_") {}
  // The display painted in `screen` (the desktop's background, around the
  // window), then the program on it.
  void start_program(const std::string& bus, std::optional<Rgb8> screen) {
    ASSERT_EQ(TestPerson::start_display(), "");
    if (screen) {
      char colour[16];
      std::snprintf(colour, sizeof colour, "xc:#%02x%02x%02x", screen->r, screen->g, screen->b);
      (void)run({"/usr/bin/display", "-size", "1600x1000", "-window", "root", colour},
                {"DISPLAY=" + test_display().name()}, 20s);
    }
    ASSERT_EQ(TestPerson::start_program(
                  LUMEKO_E2E_PROGRAM, {"DBUS_SESSION_BUS_ADDRESS=" + bus, "SDL_AUDIODRIVER=dummy"}),
              "");
  }
  // The group from the sidebar's "Группы" tab, then its call from the header.
  void join_team_call() {
    const float s = 0.3f * W, Lc = s + 24, Rc = W - 24;
    click(36, T + 12 + 70 + 30);
    click(s / 2 + 40, T + 153 + 30);
    ASSERT_TRUE(eventually([&] { return !(pixel(int(Lc + 21), int(T + 38)) == kBackground); }))
        << name() << ": the group did not open";
    click(Rc - 114, T + 38);
  }
  // The window's top-left corner on its screen.
  std::pair<int, int> window_corner() const {
    const std::string out = shell("xdotool getwindowgeometry --shell " + id());
    int x = 0, y = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
    }
    return {x, y};
  }
};

class TwoPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_regular_file("/usr/bin/ffmpeg")) GTEST_SKIP() << "no /usr/bin/ffmpeg";
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    notify_ = start_notify_service(bus_.address);
    ASSERT_TRUE(notify_.running()) << "no notification service";
    std::ofstream(root_.path() / "rooms.json")
        << R"([{"room": "g:team", "members": ["anna", "bob"]}])";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}},
                              {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
  }
  void TearDown() override {
    if (anna_) anna_->stop();
    if (bob_) bob_->stop();
    server_.stop();
    if (notify_.running()) notify_.stop();
    if (bus_.process.running()) bus_.process.stop();
  }

  TestRoot root_{"lumeko-share-e2e-two"};
  lumeko::testing::Bus bus_;
  Child notify_;
  TestServer server_;
  std::optional<Side> anna_, bob_;
};

TEST_F(TwoPrograms, PresentingFromTheScreenPickerReachesTheOtherProgram) {
  anna_.emplace("anna", root_.path() / "anna");
  bob_.emplace("bob", root_.path() / "bob");
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address, kAnnaScreen);
  bob.start_program(bus_.address, std::nullopt);
  ASSERT_EQ(anna.sign_in_on_card("anna", "anna-password"), "");
  ASSERT_EQ(bob.sign_in_on_card("bob", "bob-password"), "");
  anna.join_team_call();
  bob.join_team_call();

  // Anna's screen button in the header opens the picker with her one screen
  // chosen; "Начать показ", the primary button right of "Отмена", starts it.
  const float Rc = W - 24;
  const float ox = W / 2 - 401.0f / 2, oy = H / 2 - 292.0f / 2;
  const auto picker_shown = [&] {
    return near(anna.pixel(int(ox + 300), int(oy + 245)), kAccent, 40);
  };
  ASSERT_TRUE(eventually([&] {
    anna.click(Rc - 184 + 20, T + 38);
    return eventually(picker_shown, 10000ms);
  })) << "no screen picker";
  anna.screenshot("picker");
  anna.click(ox + 300, oy + 259);
  ASSERT_TRUE(server_.wait_for("share publish g:team anna", 30s)) << "anna's share did not open";

  // Bob's strip offers "Смотреть"; his viewer shows anna's screen: her
  // colour where her window does not cover it.
  const float strip_y = T + 77 + 53 + 88;
  ASSERT_TRUE(eventually([&] {
    return near(bob.pixel(int(Rc - 125 + 8), int(strip_y + 28)), kAccent, 40);
  })) << "bob sees no \"Смотреть\"";
  bob.click(Rc - 125 + 60, strip_y + 28);
  ASSERT_TRUE(server_.wait_for("share watch g:team bob", 30s)) << "bob never watched";
  // Anna's screen of 1600 x 1000 fills the video of bob's viewer, the body
  // (23, 30)-(W - 23, H - 30) less 8 points on each side.
  const auto [wx, wy] = anna.window_corner();
  const float vx = 31, vy = 38, vw = W - 62, vh = H - 76;
  const auto on_bob = [&](float ax, float ay) {
    return std::pair<int, int>{int(vx + ax / 1600 * vw), int(vy + ay / 1000 * vh)};
  };
  // A point of anna's screen away from her window and her pointer.
  const float ax = wx > 200 ? 60.0f : 1600 - 60.0f, ay = wy > 200 ? 60.0f : 1000 - 60.0f;
  const auto [bx, by] = on_bob(ax, ay);
  ASSERT_TRUE(eventually([&] { return near(bob.pixel(bx, by), kAnnaScreen, 20); }))
      << "bob's viewer does not show anna's screen at (" << bx << ", " << by << ")";
  // The window of anna's program is in the picture too: a block of it in
  // its middle is not her screen's colour.
  const auto [cx, cy] = on_bob(float(wx) + W / 2, float(wy) + H / 2);
  EXPECT_FALSE(near(bob.pixel(cx, cy), kAnnaScreen, 20));
  bob.screenshot("presented");
  EXPECT_EQ(ffmpeg_children_of(anna.process().pid()), 1) << "anna's capture";
  EXPECT_EQ(ffmpeg_children_of(bob.process().pid()), 1) << "bob's decoder";

  // Anna stops from the header's button: her capture ends, bob's viewer goes.
  anna.click(Rc - 184 + 20, T + 38);
  EXPECT_TRUE(eventually([&] { return ffmpeg_children_of(anna.process().pid()) == 0; }))
      << "the capture outlived the share";
  EXPECT_TRUE(eventually([&] { return ffmpeg_children_of(bob.process().pid()) == 0; }))
      << "bob's decoder outlived the share";
}

}  // namespace
}  // namespace lumeko
