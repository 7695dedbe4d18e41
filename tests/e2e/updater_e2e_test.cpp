// The updater end to end: an installed copy of the program (a copy in a
// temporary folder with its marker) checks the local test server, downloads
// the fake installer over a connection the server cuts after two blocks,
// resumes, verifies it and shows it ready; a package replaced on disk after
// that check is refused and not run; the next check fetches it again, and
// "Обновить и перезапустить" starts it with the update's switches from the
// updates folder, after which the program ends.
// Screenshots: <build>/screenshots/e2e_updater_*.png.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

// Command lines of this test run on its display.
constexpr auto shell = &lumeko::testing::display_shell;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

struct Rgb8 {
  int r = 0, g = 0, b = 0;
};

// Polls a condition: the program and the server may be slow on a busy machine.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 30000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    d_ = x_.display;
    std::string templ = (fs::temp_directory_path() / "lumeko-updater-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    if (app_.running()) app_.stop();
    if (server_.running()) server_.stop();
    x_.process.stop();
    fs::remove_all(root_);
  }

  Rgb8 pixel(int x, int y) {
    const std::string s =
        shell(d_, "import -window " + window_ + " -crop 1x1+" + std::to_string(x) + "+" +
                      std::to_string(y) + " -depth 8 txt:- | tail -n1");
    Rgb8 c;
    const auto open = s.find('(');
    if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
  }
  bool pixel_near(int x, int y, Rgb8 want, int tolerance = 4) {
    const Rgb8 c = pixel(x, y);
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
  }
  // Some pixel of the row from x0 over width w is in the failure colour #FF7B88.
  bool failure_colour_in_row(int x0, int y, int w) {
    const std::string s =
        shell(d_, "import -window " + window_ + " -crop " + std::to_string(w) + "x1+" +
                      std::to_string(x0) + "+" + std::to_string(y) + " -depth 8 txt:-");
    for (std::size_t at = s.find('('); at != std::string::npos; at = s.find('(', at + 1)) {
      Rgb8 c;
      if (std::sscanf(s.c_str() + at, "(%d,%d,%d", &c.r, &c.g, &c.b) == 3 && c.r > 200 &&
          c.g < 150 && c.b < 160)
        return true;
    }
    return false;
  }
  void click(int x, int y) {
    shell(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
                  std::to_string(y) + " click 1");
    std::this_thread::sleep_for(250ms);
    // Off every button again, so no hover changes their colours.
    shell(d_, "xdotool mousemove --window " + window_ + " 568 120");
    std::this_thread::sleep_for(100ms);
  }
  void screenshot(const std::string& name) {
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    shell(d_,
          "import -window " + window_ + " " + (dir / ("e2e_updater_" + name + ".png")).string());
  }

  lumeko::testing::XServer x_;
  std::string d_;
  Child server_, app_;
  fs::path root_;
  std::string window_;
};

TEST_F(Updater, InstalledCopyUpdatesItselfThroughACutConnection) {
  // The package: the fake installer, padded past two blocks (an ELF file
  // ignores what follows it).
  const fs::path package = root_ / "package.bin";
  fs::copy_file(LUMEKO_FAKE_INSTALLER, package);
  { std::ofstream(package, std::ios::binary | std::ios::app) << std::string(100000, '\0'); }
  fs::permissions(package, fs::perms::owner_all);
  const std::string package_bytes = read_text(package);

  // The server with the build's keys, cutting the first download after two blocks.
  const fs::path state = root_ / "server";
  fs::create_directories(state);
  for (const char* key : {"server.key", "update.key"})
    fs::copy_file(fs::path(LUMEKO_UPDATER_E2E_STATE) / key, state / key);
  server_ =
      Child::start({LUMEKO_TEST_SERVER, "--listen", "127.0.0.1:" LUMEKO_E2E_PORT, "--state",
                    state.string(), "--installer", package.string(), "--update-cut-after", "2"});
  ASSERT_TRUE(server_.wait_for("endpoint ", 10000ms)) << "no test server";

  // The installed copy: the program file "lumeko" with its marker, in a folder
  // whose name has a blank.
  const fs::path app = root_ / "Lumeko App";
  fs::create_directories(app);
  fs::copy_file(LUMEKO_UPDATER_PROGRAM, app / "lumeko");
  std::ofstream(app / "Lumeko.installed");
  const fs::path data = root_ / "data";
  const fs::path updates = data / "Lumeko" / "online" / "updates";
  app_ =
      Child::start({(app / "lumeko").string()}, {"DISPLAY=" + d_, "LOCALAPPDATA=" + data.string()});
  ASSERT_TRUE(eventually(
      [&] {
        window_ = shell(d_, "xdotool search --onlyvisible --name '^Lumeko$' | head -n1");
        return !window_.empty() || app_.exited();
      },
      90000ms));
  ASSERT_FALSE(window_.empty()) << (app_.exited() ? "the program ended at its start" : "no window");

  // Found, cut after two blocks, resumed from the kept blocks, verified.
  const fs::path log = state / "update-requests.log";
  ASSERT_TRUE(eventually([&] { return fs::exists(updates / "Lumeko-Setup.exe"); }, 60000ms))
      << "no verified installer";
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{"get", "get 31200"}));
  EXPECT_TRUE(read_text(updates / "Lumeko-Setup.exe") == package_bytes);
  // The badge reads "Обновить": highlighted (the accent tint), narrower than
  // the download's label.
  const Rgb8 tint{0x25, 0x35, 0x50}, bar{0x0C, 0x11, 0x1B};
  ASSERT_TRUE(eventually([&] { return pixel_near(985, 18, tint, 8) && pixel_near(866, 18, bar); }))
      << "the badge does not show a ready update";
  screenshot("badge_ready");

  // The window in its ready state.
  click(950, 18);
  const int x0 = (1136 - 472) / 2, y0 = (754 - 354) / 2;
  const Rgb8 accent{0x74, 0xAD, 0xFF};
  ASSERT_TRUE(eventually([&] { return pixel_near(x0 + 440, y0 + 290, accent, 6); }))
      << "no restart button";
  screenshot("window_ready");

  // Another program put in its place after the check: refused, not run.
  const fs::path evil = root_ / "evil.sh";
  { std::ofstream(evil) << "#!/bin/sh\ntouch \"" << (root_ / "evil-ran").string() << "\"\n"; }
  fs::permissions(evil, fs::perms::owner_all);
  fs::rename(evil, updates / "Lumeko-Setup.exe");
  click(x0 + 300, y0 + 305);  // "Обновить и перезапустить"
  // The refusal makes a new check due at once (the window stays open and
  // follows it): the installer is fetched whole again and ready once more.
  ASSERT_TRUE(eventually(
      [&] {
        return lines_of(log).size() == 3 &&
               read_text(updates / "Lumeko-Setup.exe") == package_bytes;
      },
      60000ms))
      << "no new download";
  EXPECT_EQ(lines_of(log).back(), "get");
  // The refusal stays in view until the user acts, while the next check has
  // made the update ready again behind it.
  EXPECT_TRUE(eventually([&] { return failure_colour_in_row(x0 + 26, y0 + 203, 420); }))
      << "the refusal is not shown";
  screenshot("window_refused");
  // Closed and opened again, the window shows the ready update.
  click(x0 + 472 - 35, y0 + 32);
  ASSERT_TRUE(eventually([&] { return !pixel_near(x0 + 440, y0 + 290, accent, 6); }))
      << "the window did not close";
  click(950, 18);
  ASSERT_TRUE(eventually([&] {
    return !failure_colour_in_row(x0 + 26, y0 + 203, 420) &&
           pixel_near(x0 + 440, y0 + 290, accent, 6);
  })) << "not ready again";
  EXPECT_FALSE(fs::exists(root_ / "evil-ran"));
  EXPECT_TRUE(app_.running());
  screenshot("window_ready_again");

  // Started with the update's switches from the updates folder; the program ends.
  const pid_t pid = app_.pid();
  click(x0 + 300, y0 + 305);
  ASSERT_TRUE(eventually([&] { return fs::exists(updates / "installer-ran.txt"); }))
      << "the installer did not run";
  EXPECT_EQ(lines_of(updates / "installer-ran.txt"),
            (std::vector<std::string>{updates.string(), (updates / "Lumeko-Setup.exe").string(),
                                      "/S", "/UPDATE", "/WAITPID=" + std::to_string(pid),
                                      "/RESTART", "/D=" + app.string()}));
  EXPECT_EQ(app_.wait_exit(30000ms), 0) << "the program did not end";
  EXPECT_FALSE(fs::exists(root_ / "evil-ran"));
}

}  // namespace
}  // namespace lumeko
