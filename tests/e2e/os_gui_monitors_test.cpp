// The monitor list read through XRandR: a private Xvfb of a known size is
// one monitor of that size at the origin; without a display the list is
// empty; with more monitors the screen picker and the share see them in the
// share's order, the one at the origin first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/calls/share_service.h"
#include "os/gui/monitors.h"
#include "tests/support/child.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace lumeko::os {
using lumeko::ffmpeg_screen_share;
using lumeko::MonitorRect;
using lumeko::Runtime;
using lumeko::system_monitors;
namespace {

using testing_support::display_shell;

class Monitors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "needs Xvfb";
    display_ = testing_support::start_xvfb(1600, 900);
    ASSERT_TRUE(display_) << "no Xvfb";
    setenv("DISPLAY", display_->display.c_str(), 1);
  }
  void TearDown() override { unsetenv("DISPLAY"); }
  std::optional<testing_support::XServer> display_;
};

TEST_F(Monitors, TheScreenIsOneMonitorOfItsSize) {
  std::vector<Monitor> list = list_monitors();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].x, 0);
  EXPECT_EQ(list[0].y, 0);
  EXPECT_EQ(list[0].width, 1600);
  EXPECT_EQ(list[0].height, 900);
}

// Adds a monitor of no output to the display's list.
void add_monitor(Display* d, const char* name, int x, int y, int width, int height, bool primary) {
  XRRMonitorInfo m{};
  m.name = XInternAtom(d, name, False);
  m.primary = primary ? True : False;
  m.automatic = False;
  m.x = x, m.y = y, m.width = width, m.height = height;
  m.mwidth = width / 4, m.mheight = height / 4;
  m.noutput = 0;
  m.outputs = nullptr;
  XRRSetMonitor(d, DefaultRootWindow(d), &m);
}

class MoreMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "needs Xvfb";
    display_ = testing_support::start_xvfb(4480, 1440);
    ASSERT_TRUE(display_) << "no Xvfb";
    setenv("DISPLAY", display_->display.c_str(), 1);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    // XRandR's order: the screen's own, then these two; the right one primary.
    add_monitor(d, "LUMEKO-RIGHT", 2560, 0, 1920, 1080, true);
    add_monitor(d, "LUMEKO-LOW", 0, 200, 1280, 720, false);
    XSync(d, False);
    XCloseDisplay(d);
  }
  void TearDown() override { unsetenv("DISPLAY"); }
  std::optional<testing_support::XServer> display_;
};

TEST_F(MoreMonitors, ThePickerAndTheShareListTheOriginFirstThenByPosition) {
  const std::vector<Monitor> raw = list_monitors();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].x, 2560) << "XRandR's primary first";
  const std::vector<MonitorRect> sorted{
      {0, 0, 4480, 1440}, {0, 200, 1280, 720}, {2560, 0, 1920, 1080}};
  EXPECT_EQ(system_monitors(), sorted);
  // The program's share service: what the screen picker reads.
  Runtime runtime(1, 1);
  EXPECT_EQ(ffmpeg_screen_share(runtime, [] {})->list_monitors(), sorted);
}

TEST(MonitorsWithoutDisplay, ListIsEmpty) {
  unsetenv("DISPLAY");
  EXPECT_TRUE(list_monitors().empty());
}

}  // namespace
}  // namespace lumeko::os
