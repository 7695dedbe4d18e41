// One click acts: the real program signed in against lumeko-test-server under a
// private Xvfb with openbox and no tray, the home screen idle (nothing asks for
// frames), the pointer resting on the title bar's close button; one press and
// release there, and no input after it, ends the program. Waits for states
// only; the bound is far below the idle screen's own redraw (60 s).
// Screenshot: <build>/screenshots/e2e_click_close_hover.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/child.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing_support::Child;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = 1136, H = 754;

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};
constexpr Rgb8 kBackground{0x11, 0x17, 0x24}, kAccent{0x74, 0xAD, 0xFF},
    kCloseHover{0x86, 0x31, 0x42};

constexpr auto run = &lumeko::testing_support::display_shell;

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 60000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

class OneClick : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing_support::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    d_ = x_.display;
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + d_});
    ASSERT_TRUE(eventually([&] {
      return run(d_, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    }));
    std::string templ = (fs::temp_directory_path() / "lumeko-click-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    const fs::path state = root_ / "server";
    fs::create_directories(state);
    fs::copy_file(fs::path(LUMEKO_E2E_STATE) / "server.key", state / "server.key");
    std::ofstream(root_ / "seed.json") << R"([{"name": "anna", "password": "anna-password"}])";
    server_ = Child::start({LUMEKO_TEST_SERVER, "--listen", kListen, "--state", state.string(),
                            "--seed", (root_ / "seed.json").string()});
    ASSERT_TRUE(server_.wait_for("endpoint ", 10000ms)) << "no test server";
  }
  void TearDown() override {
    for (Child* c : {&app_, &server_, &wm_})
      if (c->running()) c->stop();
    x_.process.stop();
    fs::remove_all(root_);
  }

  void start_program() {
    // No tray host and no session bus: the close button quits.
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
  void move(float x, float y) {
    run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(int(x)) + " " +
                std::to_string(int(y)));
  }
  void click(float x, float y) {
    move(x, y);
    run(d_, "xdotool click 1");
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

  lumeko::testing_support::XServer x_;
  std::string d_, window_;
  Child wm_, server_, app_;
  fs::path root_;
};

TEST_F(OneClick, CloseButtonOfTheSignedInScreenActsOnOneClick) {
  start_program();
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
  ASSERT_TRUE(eventually([&] { return pixel(600, 200) == kBackground; }))
      << "the home screen did not show";

  // The pointer on the close button: it turns red (the hover frame ran).
  const float bx = W - 47 + 4, by = 19;
  move(W - 28, by);
  ASSERT_TRUE(eventually([&] { return pixel(int(bx), int(by)) == kCloseHover; }))
      << "the close button shows no hover";
  fs::create_directories(LUMEKO_SCREENSHOT_DIR);
  run(d_, "import -window " + window_ + " " +
              (fs::path(LUMEKO_SCREENSHOT_DIR) / "e2e_click_close_hover.png").string());
  // One press and release, then nothing: the program ends by itself.
  run(d_, "xdotool click 1");
  EXPECT_EQ(app_.wait_exit(20000ms), 0) << "one click on the close button did not act";
}

}  // namespace
}  // namespace lumeko
