// The real program's home page and game activity against lumeko-test-server
// under a private Xvfb with openbox, the test tray host and notification
// service:
// - the fox mascot in the real window: a click gives the heart, the fifth the
//   star; a drag moves it (clamped at the bottom of its range), the offset is
//   saved, and after a restart of the program the fox stands at its new place;
// - a game running on this machine (a copy of a small program named
//   "CS2.EXE") is published, and a headless friend ("bob") receives the
//   activity; its end reaches bob as well.
// Screenshots: <build>/screenshots/e2e_home_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "desktop/fox/model.h"
#include "net/wire.h"
#include "records/json.h"
#include "session/session.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight, kTop = kTitleBarHeight;

// Where the fox stands at home in a 1136 by 754 window: the main area right
// of the 340.8-point sidebar, centred, 91 points above the middle plus 17.
constexpr float kFoxX = (340.8f + W) / 2, kFoxY = (kTop + H) / 2 - 91 + 17;

constexpr auto run = &display_shell;

class HomeProgram : public ::testing::Test, public ProgramWindow {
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
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password", R"("activities": true)"},
                               {"bob", "bob-password", R"("activities": true)"}}))
        << "no test server";
    endpoint_ = server_.endpoint();
  }
  void TearDown() override {
    if (game_.running()) game_.stop();
    ProgramWindow::stop();
    server_.stop();
    for (Child* c : {&host_, &notify_})
      if (c->running()) c->stop();
    bus_.process.stop();
    display_.stop();
  }

  void start_program() {
    ASSERT_EQ(start(d_, LUMEKO_E2E_PROGRAM,
                    {"LOCALAPPDATA=" + root_.path().string(), "HOME=" + root_.path().string(),
                     "DBUS_SESSION_BUS_ADDRESS=" + bus_.address}),
              "");
    window_ = id();
    ASSERT_TRUE(host_.wait_for("docked", 5s)) << "the icon did not dock";
  }
  bool sign_in_page() { return pixel(int(W - 20), 700) == kBackground && !desktop_shown(); }
  void sign_in_on_card() { ASSERT_EQ(ProgramWindow::sign_in_on_card("anna", "anna-password"), ""); }
  // How many pixels of the square of `side` around (x, y) pass the test.
  int count(float x, float y, int side, const std::function<bool(Rgb8)>& test) {
    return ProgramWindow::count(int(x) - side / 2, int(y) - side / 2, side, side, test);
  }
  // Pixels of the fox's light fur colour (from the default accent) near (x, y).
  int fur(float x, float y, int side) {
    const FoxColor light = fox_palette(0x74ADFF).light;
    return count(x, y, side, [&](Rgb8 c) {
      return std::abs(c.r - int(light.r)) < 40 && std::abs(c.g - int(light.g)) < 40 &&
             std::abs(c.b - int(light.b)) < 40;
    });
  }
  void screenshot(const std::string& name) {
    ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_home_" + name);
  }
  // The offset the program saved for the fox; none before the first save.
  std::optional<std::pair<double, double>> saved_offset() {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root_.path(), ec)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      const std::string text = read_all(entry.path());
      if (text.find("\"fox_offset\"") == std::string::npos) continue;
      const auto value = nlohmann::json::parse(text, nullptr, false);
      if (value.is_discarded() || !value.contains("theme")) continue;
      const auto& offset = value["theme"]["fox_offset"];
      if (offset.is_array() && offset.size() == 2)
        return std::pair{offset[0].get<double>(), offset[1].get<double>()};
    }
    return std::nullopt;
  }

  TestRoot root_{"lumeko-home-e2e"};
  TestDisplay display_;
  lumeko::testing::Bus bus_;
  std::string d_, window_, endpoint_;
  Child notify_, host_, game_;
  TestServer server_;
};

TEST_F(HomeProgram, FoxClicksDragAndTheOffsetSurvivesARestart) {
  start_program();
  sign_in_on_card();
  ASSERT_TRUE(eventually([&] { return fur(kFoxX, kFoxY, 120) > 400; })) << "no fox at home";
  screenshot("fox_home");

  // The bubble stands above and right of the fox.
  const float bx = kFoxX + 71, by = kFoxY - 71;
  const auto red = [](Rgb8 c) { return c.r > 170 && c.g < 100 && c.b < 110; };
  const auto yellow = [](Rgb8 c) { return c.r > 200 && c.g > 140 && c.b < 110; };
  click(kFoxX, kFoxY);
  EXPECT_TRUE(eventually([&] { return count(bx, by, 30, red) > 15; }, 10000ms))
      << "a click gives the heart";
  screenshot("fox_heart");
  for (int i = 2; i <= 5; ++i) {
    std::this_thread::sleep_for(400ms);  // apart, so that no two make a double click
    click(kFoxX, kFoxY);
  }
  EXPECT_TRUE(eventually([&] { return count(bx, by, 30, yellow) > 15; }, 10000ms))
      << "the fifth click gives the star";
  screenshot("fox_star");

  // Drag left and down: the fox follows, stopping at the bottom of its range
  // (34 points below its home at this size).
  run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(int(kFoxX)) + " " +
              std::to_string(int(kFoxY)) + " mousedown 1");
  for (int i = 0; i < 5; ++i) {
    run(d_, "xdotool mousemove_relative -- -40 20");
    std::this_thread::sleep_for(120ms);
  }
  run(d_, "xdotool mouseup 1");
  std::optional<std::pair<double, double>> offset;
  ASSERT_TRUE(eventually([&] {
    offset = saved_offset();
    return offset && offset->first < -100;
  })) << "the drag was not saved";
  EXPECT_GT(offset->first, -201);
  EXPECT_NEAR(offset->second, 34, 0.5) << "clamped to the range";
  const float nx = kFoxX + float(offset->first), ny = kFoxY + float(offset->second);
  EXPECT_TRUE(eventually([&] { return fur(nx, ny, 100) > 300; }, 10000ms)) << "not moved";
  screenshot("fox_dragged");

  // A restart: signed in again from the saved sign-in (or on the card), the fox
  // stands where it was left.
  ProgramWindow::stop();
  start_program();
  ASSERT_TRUE(eventually([&] { return desktop_shown() || sign_in_page(); }));
  if (!desktop_shown()) sign_in_on_card();
  EXPECT_TRUE(eventually([&] { return fur(nx, ny, 100) > 300; })) << "the offset was lost";
  EXPECT_LT(fur(kFoxX + 60, kFoxY - 40, 60), 20) << "nothing left at home";
  screenshot("fox_after_restart");
}

TEST_F(HomeProgram, ARunningGameReachesAFriend) {
  start_program();
  sign_in_on_card();
  // Bob becomes anna's friend: his request, her "Принять".
  HeadlessClient bob;
  bob.sign_in(endpoint_, "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  click(dx + 304, dy + 171);  // "Принять"
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "d:anna:bob") != nullptr; }))
      << "no direct room for bob";

  // A game starts on this machine: anna's program finds it and bob hears of it.
  const fs::path game = root_.path() / "Counter-Strike 2" / "CS2.EXE";
  fs::create_directories(game.parent_path());
  fs::copy_file(LUMEKO_GAME_STUB, game);
  game_ = Child::start({game.string()});
  ASSERT_TRUE(game_.wait_for("ready", 10s));
  const auto playing = [&] {
    const auto it = bob.state.member_activities.find("anna");
    return it != bob.state.member_activities.end() &&
           it->second.activity.title == "Counter-Strike 2";
  };
  EXPECT_TRUE(bob.frames_until(playing)) << "bob never saw anna's game";
  screenshot("game_running");

  // The game ends: the activity goes away for bob too.
  game_.stop();
  EXPECT_TRUE(bob.frames_until([&] { return !playing(); })) << "the end did not reach bob";
}

}  // namespace
}  // namespace lumeko
