// One click acts: the real program signed in against lumeko-test-server under a
// private Xvfb with openbox and no tray, the home screen idle (nothing asks for
// frames), the pointer resting on the title bar's close button; one press and
// release there, and no input after it, ends the program. Waits for states
// only; the bound is far below the idle screen's own redraw (60 s).
// Screenshot: <build>/screenshots/e2e_click_close_hover.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/e2e.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth;
constexpr Rgb8 kCloseHover{0x86, 0x31, 0x42};

class OneClick : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}}))
        << "no test server";
  }
  void TearDown() override {
    win_.stop();
    server_.stop();
    display_.stop();
  }

  TestRoot root_{"lumeko-click-e2e"};
  TestDisplay display_;
  TestServer server_;
  ProgramWindow win_;
};

TEST_F(OneClick, CloseButtonOfTheSignedInScreenActsOnOneClick) {
  // No tray host and no session bus: the close button quits.
  ASSERT_EQ(win_.start(display_.name(), LUMEKO_E2E_PROGRAM,
                       {"LOCALAPPDATA=" + root_.path().string(), "HOME=" + root_.path().string()}),
            "");
  ASSERT_EQ(win_.sign_in_on_card("anna", "anna-password"), "");

  // The pointer on the close button: it turns red (the hover frame ran).
  const float bx = W - 47 + 4, by = 19;
  win_.move(W - 28, by);
  ASSERT_TRUE(eventually([&] { return win_.pixel(int(bx), int(by)) == kCloseHover; }))
      << "the close button shows no hover";
  win_.screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_click_close_hover");
  // One press and release, then nothing: the program ends by itself.
  win_.shell("xdotool click 1");
  EXPECT_EQ(win_.process().wait_exit(20000ms), 0) << "one click on the close button did not act";
}

}  // namespace
}  // namespace lumeko
