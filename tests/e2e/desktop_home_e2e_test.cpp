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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "desktop/fox/model.h"
#include "net/runtime.h"
#include "net/sign_in_jobs.h"
#include "net/wire.h"
#include "records/json.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = 1136, H = 754, kTop = 37;

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};
constexpr Rgb8 kBackground{0x11, 0x17, 0x24}, kAccent{0x74, 0xAD, 0xFF};

// Where the fox stands at home in a 1136 by 754 window: the main area right
// of the 340.8-point sidebar, centred, 91 points above the middle plus 17.
constexpr float kFoxX = (340.8f + W) / 2, kFoxY = (kTop + H) / 2 - 91 + 17;

constexpr auto run = &lumeko::testing::display_shell;

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 60000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// Bob: a session of our own over a real connection, its frames run by the test.
struct HeadlessClient {
  testing_support::TempFolder folder;
  Runtime runtime{2, 1};
  SessionState state;
  bool signed_in = false;

  void sign_in(const std::string& endpoint, const std::string& name, const std::string& password) {
    auto [sender, receiver] = make_reply<SignInReply>();
    SignInLimits limits;
    limits.attempt = 15s;
    sign_in_once(runtime, endpoint, name, password, "", "", false, {}, std::move(sender), limits);
    std::optional<SignInReply> reply;
    eventually([&] {
      auto polled = receiver.poll();
      if (polled.state == ReplyState::value) reply = std::move(polled.value);
      return polled.state != ReplyState::pending;
    });
    ASSERT_TRUE(reply && std::holds_alternative<LoginResult>(*reply)) << "bob did not sign in";
    auto& result = std::get<LoginResult>(*reply);
    SessionSetup setup;
    setup.user_name = name;
    setup.endpoint = endpoint;
    setup.connection = std::move(result.connection);
    setup.card = result.card;
    setup.data_dir = folder.data;
    setup.key_store = folder.store;
    setup.audio = std::make_unique<testing_support::FakeAudioEngine>();
    state = start_session(std::move(setup));
    spawn_session_reader(state, runtime, {});
    signed_in = true;
  }
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms) {
    return eventually(
        [&] {
          poll_server_messages(state, std::nullopt);
          return done();
        },
        limit);
  }
};

class HomeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    d_ = x_.display;
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + d_});
    ASSERT_TRUE(eventually([&] {
      return run(d_, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    }));
    notify_ = Child::start({lumeko::testing::support_program("lumeko_test_notify_service")},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address});
    ASSERT_TRUE(notify_.wait_for("ready", 5s)) << "no notification service";
    host_ = Child::start({lumeko::testing::support_program("lumeko_test_tray_host")},
                         {"DISPLAY=" + d_});
    auto ready = host_.wait_for("ready", 5s);
    ASSERT_TRUE(ready) << "no tray host";
    const std::string host_window = ready->substr(6);
    ASSERT_TRUE(eventually([&] {
      run(d_, "xdotool windowmap " + host_window + " windowmove " + host_window + " 1320 900");
      return run(d_, "xdotool getwindowgeometry --shell " + host_window).find("X=13") !=
             std::string::npos;
    }));

    std::string templ = (fs::temp_directory_path() / "lumeko-home-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    state_ = root_ / "server";
    fs::create_directories(state_);
    fs::copy_file(fs::path(LUMEKO_E2E_STATE) / "server.key", state_ / "server.key");
    std::ofstream(root_ / "seed.json") << R"([
      {"name": "anna", "password": "anna-password", "activities": true},
      {"name": "bob", "password": "bob-password", "activities": true}])";
    server_ = Child::start({LUMEKO_TEST_SERVER, "--listen", kListen, "--state", state_.string(),
                            "--seed", (root_ / "seed.json").string()});
    auto line = server_.wait_for("endpoint ", 10000ms);
    ASSERT_TRUE(line) << "no test server";
    endpoint_ = line->substr(9);
  }
  void TearDown() override {
    for (Child* c : {&game_, &app_, &server_, &host_, &notify_, &wm_})
      if (c->running()) c->stop();
    bus_.process.stop();
    x_.process.stop();
    fs::remove_all(root_);
  }

  void start_program() {
    app_ = Child::start({LUMEKO_E2E_PROGRAM},
                        {"DISPLAY=" + d_, "LOCALAPPDATA=" + root_.string(),
                         "HOME=" + root_.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address});
    ASSERT_TRUE(eventually([&] {
      window_ = run(d_,
                    "for w in $(xdotool search --onlyvisible --name '^Lumeko$'); do "
                    "xdotool getwindowgeometry --shell $w | grep -q 'WIDTH=1136' && echo $w; "
                    "done | head -n1");
      return !window_.empty();
    })) << "no window";
    ASSERT_TRUE(host_.wait_for("docked", 5s)) << "the icon did not dock";
  }
  // The selection pill of "Личные" on the rail.
  bool desktop_shown() { return pixel(36, int(kTop + 12 + 4)) == kAccent; }
  bool sign_in_page() { return pixel(int(W - 20), 700) == kBackground && !desktop_shown(); }
  void sign_in_on_card() {
    const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
    const float x0 = (L + W - 350) / 2, y0 = (H + kTop) / 2 - 414.0f / 2;
    ASSERT_TRUE(eventually([&] { return sign_in_page(); })) << "no sign-in page";
    click(x0 + 175, y0 + 171);
    type("anna");
    click(x0 + 150, y0 + 232);
    type("anna-password");
    click(x0 + 175, y0 + 414 - 44);  // "Войти"
    // The rules page the first time on this computer, then the desktop.
    const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
    const auto rules_page = [&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; };
    ASSERT_TRUE(eventually([&] { return rules_page() || desktop_shown(); }))
        << "neither the rules page nor the desktop";
    if (!desktop_shown()) click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
    ASSERT_TRUE(eventually([&] { return desktop_shown(); })) << "the desktop did not show";
  }
  void click(float x, float y) {
    run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(int(x)) + " " +
                std::to_string(int(y)) + " click 1");
    std::this_thread::sleep_for(250ms);
  }
  void type(const std::string& text) {
    run(d_, "xdotool type --delay 20 -- '" + text + "'");
    std::this_thread::sleep_for(200ms);
  }
  Rgb8 pixel(int x, int y) {
    const std::string s = run(d_, "import -window " + window_ + " -crop 1x1+" + std::to_string(x) +
                                      "+" + std::to_string(y) + " -depth 8 txt:- | tail -n1");
    Rgb8 c;
    const auto open = s.find('(');
    if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
  }
  // How many pixels of the square of `side` around (x, y) pass the test.
  int count(float x, float y, int side, const std::function<bool(Rgb8)>& test) {
    const std::string s =
        run(d_, "import -window " + window_ + " -crop " + std::to_string(side) + "x" +
                    std::to_string(side) + "+" + std::to_string(int(x) - side / 2) + "+" +
                    std::to_string(int(y) - side / 2) + " -depth 8 txt:-");
    std::istringstream lines(s);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
      const auto open = line.find('(');
      if (line.starts_with("#") || open == std::string::npos) continue;
      Rgb8 c;
      if (std::sscanf(line.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b) == 3 && test(c)) ++n;
    }
    return n;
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
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    run(d_, "import -window " + window_ + " " + (dir / ("e2e_home_" + name + ".png")).string());
  }
  // The offset the program saved for the fox; none before the first save.
  std::optional<std::pair<double, double>> saved_offset() {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.find("\"fox_offset\"") == std::string::npos) continue;
      const auto value = nlohmann::json::parse(text, nullptr, false);
      if (value.is_discarded() || !value.contains("theme")) continue;
      const auto& offset = value["theme"]["fox_offset"];
      if (offset.is_array() && offset.size() == 2)
        return std::pair{offset[0].get<double>(), offset[1].get<double>()};
    }
    return std::nullopt;
  }

  lumeko::testing::XServer x_;
  lumeko::testing::Bus bus_;
  std::string d_, window_, endpoint_;
  Child wm_, notify_, host_, server_, app_, game_;
  fs::path root_, state_;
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
  app_.stop();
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
  const fs::path game = root_ / "Counter-Strike 2" / "CS2.EXE";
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
