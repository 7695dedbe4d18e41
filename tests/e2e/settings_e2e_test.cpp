// The settings window in the real program against lumeko-test-server under a
// private Xvfb with openbox, with a headless friend ("bob"): anna changes her
// display name, about text, theme colours and background scene and saves;
// bob receives the new card; after a restart of the program the settings are
// as saved; with the settings folder made unwritable a save reports the
// failure and the edited copy stays open.
// Screenshots: <build>/screenshots/e2e_settings_*.png.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "net/runtime.h"
#include "net/sign_in_jobs.h"
#include "net/wire.h"
#include "records/settings.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = 1136, H = 754;
// The settings window on the program's window: 928 by 706, centred.
constexpr float x0 = (W - 928) / 2, y0 = (H - 706) / 2, x1 = x0 + 928, y1 = y0 + 706;

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};
constexpr Rgb8 kBackground{0x11, 0x17, 0x24}, kAccent{0x74, 0xAD, 0xFF};
constexpr Rgb8 kSnowBackground{0xF0, 0xF4, 0xFB}, kSnowAccent{0x2D, 0x63, 0xD0};

bool near(Rgb8 a, Rgb8 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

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

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
  bool frames_until(const std::function<bool()>& done) {
    return eventually([&] {
      poll_server_messages(state, std::nullopt);
      return done();
    });
  }
};

class SettingsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    d_ = x_.display;
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + d_});
    ASSERT_TRUE(eventually([&] {
      return run(d_, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    }));
    std::string templ = (fs::temp_directory_path() / "lumeko-settings-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    state_ = root_ / "server";
    fs::create_directories(state_);
    fs::copy_file(fs::path(LUMEKO_E2E_STATE) / "server.key", state_ / "server.key");
    std::ofstream(root_ / "seed.json") << R"([
      {"name": "anna", "password": "anna-password"},
      {"name": "bob", "password": "bob-password"}])";
    server_ = Child::start({LUMEKO_TEST_SERVER, "--listen", kListen, "--state", state_.string(),
                            "--seed", (root_ / "seed.json").string()});
    auto line = server_.wait_for("endpoint ", 10000ms);
    ASSERT_TRUE(line) << "no test server";
    endpoint_ = line->substr(9);
  }
  void TearDown() override {
    for (Child* c : {&app_, &server_, &wm_})
      if (c->running()) c->stop();
    x_.process.stop();
    std::error_code ec;
    fs::permissions(data_folder(), fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  fs::path data_folder() const { return root_ / "Lumeko" / "online"; }
  fs::path settings_file() const { return data_folder() / settings_file_name(endpoint_, "anna"); }

  void start_program() {
    app_ = Child::start({LUMEKO_E2E_PROGRAM}, {"DISPLAY=" + d_, "LOCALAPPDATA=" + root_.string(),
                                               "HOME=" + root_.string()});
    ASSERT_TRUE(eventually([&] {
      window_ = run(d_,
                    "for w in $(xdotool search --onlyvisible --name '^Lumeko$'); do "
                    "xdotool getwindowgeometry --shell $w | grep -q 'WIDTH=1136' && echo $w; "
                    "done | head -n1");
      return !window_.empty();
    })) << "no window";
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
  // Mouse wheel notches down over a point.
  void scroll_down(float x, float y, int notches) {
    run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(int(x)) + " " +
                std::to_string(int(y)) + " click --repeat " + std::to_string(notches) +
                " --delay 30 5");
    std::this_thread::sleep_for(300ms);
  }
  Rgb8 pixel(int x, int y) {
    const std::string s = run(d_, "import -window " + window_ + " -crop 1x1+" + std::to_string(x) +
                                      "+" + std::to_string(y) + " -depth 8 txt:- | tail -n1");
    Rgb8 c;
    const auto open = s.find('(');
    if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
  }
  // Pixels of the area that differ from `fill` by more than 60 in a channel.
  int ink(int x, int y, int w, int h, Rgb8 fill) {
    const std::string s = run(d_, "import -window " + window_ + " -crop " + std::to_string(w) +
                                      "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                      std::to_string(y) + " -depth 8 txt:-");
    int count = 0;
    std::istringstream lines(s);
    for (std::string line; std::getline(lines, line);) {
      const auto open = line.find('(');
      Rgb8 c;
      if (open == std::string::npos ||
          std::sscanf(line.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b) != 3)
        continue;
      if (!near(c, fill, 60)) ++count;
    }
    return count;
  }
  void screenshot(const std::string& name) {
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    run(d_, "import -window " + window_ + " " + (dir / ("e2e_settings_" + name + ".png")).string());
  }
  // The settings window's "Сохранить" in the accent of the theme it shows,
  // where the desktop has its plain background.
  bool settings_open(Rgb8 accent) { return near(pixel(int(x1 - 45), int(y1 - 30)), accent, 10); }
  // The selection pill of "Личные" on the desktop's rail, in the theme's accent.
  bool desktop_shown(Rgb8 accent) { return near(pixel(36, 37 + 12 + 4), accent, 2); }
  void open_settings() {
    click(32, H - 32);  // the gear at the bottom of the sidebar
  }
  struct Point {
    float x, y;
  };
  // Name and password on the sign-in card, then "Войти".
  void sign_in_anna() {
    const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
    const float sx = (L + W - 350) / 2, sy = (H + 37) / 2 - 414.0f / 2;
    click(sx + 175, sy + 171);
    type("anna");
    click(sx + 150, sy + 232);
    type("anna-password");
    click(sx + 175, sy + 414 - 44);
  }
  Point nav(int position) {
    const float top = 118 + position * 45 + 34 * (position < 3 ? 0 : position < 5 ? 1 : 2);
    return {x0 + 100, y0 + top + 22};
  }

  lumeko::testing::XServer x_;
  std::string d_, window_, endpoint_;
  Child wm_, server_, app_;
  fs::path root_, state_;
};

TEST_F(SettingsProgram, ProfileAndLookAreSavedSentAndKeptAndAFailedWriteKeepsTheWindow) {
  start_program();
  ASSERT_TRUE(eventually([&] { return pixel(int(W - 20), 700) == kBackground; }))
      << "no sign-in page";
  sign_in_anna();
  const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
  ASSERT_TRUE(eventually([&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; }))
      << "no rules page";
  click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  ASSERT_TRUE(eventually([&] { return desktop_shown(kAccent); })) << "no desktop";

  // Bob becomes a friend, so that he shares a room with anna.
  HeadlessClient bob;
  bob.sign_in(endpoint_, "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;  // the request dialog's content
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  click(dx + 304, dy + 171);  // "Принять"
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "d:anna:bob") != nullptr; }));
  ASSERT_TRUE(eventually([&] { return desktop_shown(kAccent); })) << "no home page";

  // The settings window: the profile page first.
  open_settings();
  ASSERT_TRUE(eventually([&] { return settings_open(kAccent); })) << "no settings window";
  screenshot("profile");
  click(x0 + 400, 630);  // the display name field, just above the page's end
  type("Anna Settings");
  // The page's end: the about field.
  scroll_down(x0 + 500, 400, 40);
  click(x0 + 400, 265);
  type("Hello from settings");
  screenshot("profile_edited");
  // The appearance page: the ready-made theme "Снег" and the scene "Прибой".
  click(nav(2).x, nav(2).y);
  click(x0 + 485, 150);
  click(x0 + 489, 460);
  screenshot("appearance");
  click(x1 - 97, y1 - 39);  // "Сохранить"

  // The desktop in the new colours, the card at the server and at bob's.
  EXPECT_TRUE(eventually([&] { return desktop_shown(kSnowAccent); }))
      << "the new theme did not apply";
  EXPECT_TRUE(server_.wait_for("card anna", 10000ms)) << "the server saw no card";
  EXPECT_TRUE(bob.frames_until([&] {
    const ChatTarget* key = find_room_key(bob.state, "d:anna:bob");
    if (!key) return false;
    const auto& cards = bob.state.rooms.at(*key).cards;
    const auto card = cards.find("anna");
    return card != cards.end() && card->second.display == "Anna Settings" &&
           card->second.bio == "Hello from settings";
  })) << "bob did not receive the new card";
  screenshot("saved");
  {
    auto stored = read_settings(read_all(settings_file()));
    ASSERT_TRUE(stored) << "no settings file";
    EXPECT_EQ(stored->card.display, "Anna Settings");
    EXPECT_EQ(stored->card.bio, "Hello from settings");
    EXPECT_EQ(stored->theme.bg, (Rgb{0xF0, 0xF4, 0xFB}));
    EXPECT_EQ(stored->theme.wallpaper.text(), "scene:tide");
  }

  // A restart: the sign-in page already in the saved look (its effect file),
  // then the desktop in the saved theme.
  app_.stop();
  start_program();
  ASSERT_TRUE(eventually([&] { return near(pixel(int(W - 20), 700), kSnowBackground, 8); }))
      << "the sign-in page is not in the saved look";
  screenshot("sign_in_after_restart");
  sign_in_anna();
  if (!eventually([&] { return desktop_shown(kSnowAccent); })) {
    screenshot("restart_failed");
    FAIL() << "the saved theme did not come back";
  }
  open_settings();
  ASSERT_TRUE(eventually([&] { return settings_open(kSnowAccent); })) << "no settings window";
  screenshot("after_restart");

  // The settings file can no longer be written: a read-only folder, and for a
  // user whom permissions do not stop, its temporary name taken by a folder.
  ::chmod(data_folder().c_str(), 0500);
  if (::geteuid() == 0) {
    ::chmod(data_folder().c_str(), 0700);
    fs::create_directory(settings_file().string() + "." + std::to_string(app_.pid()) + ".tmp");
    ::chmod(data_folder().c_str(), 0500);
  }
  const std::string before = read_all(settings_file());
  click(nav(2).x, nav(2).y);
  click(x0 + 653, 150);  // "Лён"
  const Rgb8 linen_fill{0xFB * 89 / 100, 0xF6 * 89 / 100, 0xEC * 89 / 100};
  const int notice_before = ink(int(x0 + 237), int(y1 - 60), 300, 42, linen_fill);
  click(x1 - 97, y1 - 39);  // "Сохранить"
  // The window stays open, in the edited look, with the failure in its notice.
  EXPECT_TRUE(eventually(
      [&] { return ink(int(x0 + 237), int(y1 - 60), 300, 42, linen_fill) > notice_before + 100; },
      20000ms))
      << "no failure notice";
  EXPECT_TRUE(settings_open(Rgb8{0x9D, 0x49, 0x22})) << "the window closed";
  screenshot("write_failed");
  EXPECT_EQ(read_all(settings_file()), before);
}

}  // namespace
}  // namespace lumeko
