// The monitor list read through XRandR: a private Xvfb of a known size is
// one monitor of that size at the origin; without a display the list is
// empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/gui/monitors.h"
#include "tests/support/child.h"

namespace lumeko::os {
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

TEST(MonitorsWithoutDisplay, ListIsEmpty) {
  unsetenv("DISPLAY");
  EXPECT_TRUE(list_monitors().empty());
}

}  // namespace
}  // namespace lumeko::os
