// The real `wizard` under a private Xvfb with openbox, in an installation
// folder of its own beside a stand-in installer script (wizard_installer.sh),
// driven with xdotool: the options page and its keys, the rules page, the
// three stages of the progress page, the done and failed pages, and every way
// out writing "closed" once and last (watched with inotify). Screenshots:
// <build>/screenshots/e2e_wizard_*.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

// The name the program has in its installation folder: "wizard" is the
// installer's marker there.
constexpr const char* kProgramName = "wizard.bin";

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  friend bool operator==(Rgb8, Rgb8) = default;
};

constexpr Rgb8 kAccent{0x68, 0xA8, 0xFF}, kTrack{0x30, 0x3F, 0x58}, kStepBar{0x2E, 0x39, 0x4F},
    kFailure{0xFC, 0x84, 0x93}, kSwitchOff{0x3B, 0x45, 0x57}, kSecondaryButton{0x1E, 0x26, 0x35},
    kBackground{0x10, 0x14, 0x1E}, kBorder{0x28, 0x34, 0x4B};

// Command lines of this test run on its display.
constexpr auto run = &lumeko::testing::display_shell;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : " ") + n;
  return out;
}

// The markers as they appear in a folder, in order: files created there or
// renamed into it (temporaries left out).
class FolderEvents {
 public:
  explicit FolderEvents(const fs::path& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~FolderEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // Every name since the last call, joined by spaces.
  std::string take() {
    std::string out;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        const std::string name = e->len ? e->name : "";
        if (!name.empty() && !name.ends_with(".tmp")) out += (out.empty() ? "" : " ") + name;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
};

class WizardProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing::start_xvfb(1024, 768);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    d_ = x_.display;
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + d_});
    ASSERT_TRUE(eventually([&] {
      return run(d_, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    })) << "no window manager";
    std::string templ = (fs::temp_directory_path() / "lumeko-wizard-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    // The program in its installation folder, as the installer copied it.
    std::error_code error;
    fs::create_hard_link(WIZARD_PROGRAM, program(), error);
    if (error) fs::copy_file(WIZARD_PROGRAM, program());
    events_ = std::make_unique<FolderEvents>(folder_);
  }
  void TearDown() override {
    if (wizard_.running()) wizard_.stop();
    if (installer_.running()) installer_.stop();
    wm_.stop();
    x_.process.stop();
    events_.reset();
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
  }

  fs::path program() const { return folder_ / kProgramName; }

  // The installer's go-ahead, the installer and the wizard; returns once the
  // window shows its options page.
  void start_installation() {
    std::ofstream(folder_ / "wizard") << "";
    installer_ = Child::start({"/bin/sh", WIZARD_INSTALLER_SCRIPT, folder_.string()});
    wizard_ = Child::start({program().string()}, {"DISPLAY=" + d_});
    ASSERT_TRUE(installer_.wait_for("ready", 20000ms)) << "no ready marker";
    ASSERT_TRUE(eventually([&] {
      window_ = run(d_, "xdotool search --onlyvisible --name 'Lumeko$' | head -n1");
      return !window_.empty();
    })) << "no window";
    run(d_, "xdotool windowfocus --sync " + window_);
    // The pointer away from every button and link.
    run(d_, "xdotool mousemove --window " + window_ + " 180 490");
    ASSERT_TRUE(eventually([&] { return pixel(755, 288) == kAccent; })) << "no options page";
  }

  std::string geometry() {
    return run(d_, "xdotool getwindowgeometry --shell " + window_ + " | grep -E 'WIDTH|HEIGHT'");
  }
  void key(const std::string& name) { run(d_, "xdotool key " + name); }
  void click(int x, int y) {
    run(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
                std::to_string(y) + " click 1");
  }
  void screenshot(const std::string& name) {
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    run(d_, "import -window " + window_ + " " + (dir / ("e2e_wizard_" + name + ".png")).string());
  }
  Rgb8 pixel(int x, int y) {
    const std::string s = run(d_, "import -window " + window_ + " -crop 1x1+" + std::to_string(x) +
                                      "+" + std::to_string(y) + " -depth 8 txt:- | tail -n1");
    Rgb8 c{-1, -1, -1};
    const auto open = s.find('(');
    if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
  }
  // A digest of a region's pixels.
  std::string region(int x, int y, int w, int h) {
    return run(d_, "import -window " + window_ + " -crop " + std::to_string(w) + "x" +
                       std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                       " +repage -depth 8 rgb:- | md5sum");
  }
  // The program and the machine may be slow: wait for a state, up to a limit.
  template <class F>
  bool eventually(F condition, std::chrono::milliseconds limit = 60000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return condition();
  }
  // The installer creates a marker.
  void installer_makes(const std::string& marker) {
    installer_.write_line(marker);
    ASSERT_TRUE(installer_.wait_for("made " + marker, 10000ms)) << marker;
  }
  bool progress_stage(int stage) {
    // Segments before the stage are filled; the ones after it are empty tracks.
    const Rgb8 seg1 = pixel(480, 331), seg2 = pixel(600, 331), seg3 = pixel(720, 331);
    switch (stage) {
      case 1:
        return seg2 == kTrack && seg3 == kTrack;
      case 2:
        return seg1 == kAccent && seg3 == kTrack;
      default:
        return seg1 == kAccent && seg2 == kAccent;
    }
  }

  lumeko::testing::XServer x_;
  std::string d_;
  Child wm_, installer_, wizard_;
  fs::path folder_;
  std::unique_ptr<FolderEvents> events_;
  std::string window_;
};

TEST_F(WizardProgram, InstallsThroughTheMarkersAndLaunches) {
  ASSERT_NO_FATAL_FAILURE(start_installation());
  EXPECT_EQ(geometry(), "WIDTH=838\nHEIGHT=500");
  EXPECT_EQ(pixel(600, 97), kStepBar);  // step 2 not reached
  EXPECT_EQ(pixel(0, 250), kBorder);
  screenshot("options");

  // The rules page opens from the link, scrolls, and Escape returns.
  click(500, 384);
  ASSERT_TRUE(eventually([&] {
    return pixel(45, 457) == kSecondaryButton && pixel(20, 490) == kBackground;
  })) << "no rules page";
  screenshot("rules");
  const std::string top = region(38, 22, 762, 398);
  run(d_, "xdotool mousemove --window " + window_ + " 400 200 click --repeat 6 --delay 30 5");
  EXPECT_TRUE(eventually([&] { return region(38, 22, 762, 398) != top; })) << "no scrolling";
  screenshot("rules_scrolled");
  run(d_, "xdotool mousemove --window " + window_ + " 180 490");
  key("Escape");
  ASSERT_TRUE(eventually([&] { return pixel(755, 288) == kAccent; })) << "not back on options";
  EXPECT_FALSE(fs::exists(folder_ / "closed"));

  // Enter: "shortcut", then "begin"; the first stage.
  key("Return");
  ASSERT_TRUE(installer_.wait_for("begin", 20000ms)) << listing(folder_);
  EXPECT_TRUE(eventually([&] { return pixel(600, 97) == kAccent && progress_stage(1); }));
  screenshot("progress_1");
  // Neither Escape nor the window's close keys end an installation.
  key("Escape");
  key("alt+F4");
  ASSERT_NO_FATAL_FAILURE(installer_makes("media"));
  EXPECT_TRUE(eventually([&] { return progress_stage(2); })) << "no stage 2";
  screenshot("progress_2");
  EXPECT_EQ(wizard_.wait_exit(0ms), -1) << "the wizard ended while installing";
  EXPECT_FALSE(fs::exists(folder_ / "closed"));
  ASSERT_NO_FATAL_FAILURE(installer_makes("links"));
  EXPECT_TRUE(eventually([&] { return progress_stage(3); })) << "no stage 3";
  screenshot("progress_3");

  ASSERT_NO_FATAL_FAILURE(installer_makes("done"));
  ASSERT_TRUE(eventually([&] { return pixel(735, 97) == kAccent; })) << "no done page";
  screenshot("done");
  // Enter on the done page launches: "launch", then "closed", and the end.
  key("Return");
  installer_.write_line("closed");
  EXPECT_EQ(installer_.wait_for("closed", 20000ms), "closed launch");
  EXPECT_EQ(wizard_.wait_exit(20000ms), 0);
  EXPECT_EQ(events_->take(), "wizard ready shortcut begin media links done launch closed");
  for (const char* marker : {"ready", "shortcut", "begin", "launch", "closed"})
    EXPECT_EQ(read_file(folder_ / marker), "1") << marker;
}

TEST_F(WizardProgram, WithoutShortcutToTheFailedPage) {
  ASSERT_NO_FATAL_FAILURE(start_installation());
  // Space and a click on the box flip the option, one flip each; "begin" then
  // comes without "shortcut".
  key("space");
  ASSERT_TRUE(eventually([&] { return pixel(755, 288) == kSwitchOff; })) << "option still on";
  click(600, 340);
  ASSERT_TRUE(eventually([&] { return pixel(755, 288) == kAccent; })) << "option still off";
  key("space");
  ASSERT_TRUE(eventually([&] { return pixel(755, 288) == kSwitchOff; })) << "option still on";
  run(d_, "xdotool mousemove --window " + window_ + " 180 490");
  screenshot("options_no_shortcut");
  key("KP_Enter");
  EXPECT_EQ(installer_.wait_for("begin", 20000ms), "begin no-shortcut");

  ASSERT_NO_FATAL_FAILURE(installer_makes("failed"));
  ASSERT_TRUE(eventually([&] { return pixel(600, 97) == kFailure; })) << "no failed page";
  EXPECT_EQ(pixel(420, 433), kSecondaryButton);  // "Закрыть"
  screenshot("failed");
  // Enter does nothing here; Escape closes without launching.
  key("Return");
  key("Escape");
  EXPECT_EQ(wizard_.wait_exit(20000ms), 0);
  EXPECT_EQ(events_->take(), "wizard ready begin failed closed");
}

TEST_F(WizardProgram, DraggedByItsTopStripAndClosedByItsButton) {
  ASSERT_NO_FATAL_FAILURE(start_installation());
  const auto position = [&] {
    return run(d_, "xdotool getwindowgeometry --shell " + window_ + " | grep -E '^(X|Y)='");
  };
  const std::string before = position();
  // Held down on the strip, the pointer moves in small steps until the window
  // manager has the window and it follows.
  run(d_, "xdotool mousemove --window " + window_ + " 300 20 mousedown 1");
  EXPECT_TRUE(eventually([&] {
    run(d_, "xdotool mousemove_relative --sync 4 3");
    return position() != before;
  })) << "not moved: "
      << before;
  run(d_, "xdotool mouseup 1");
  EXPECT_EQ(geometry(), "WIDTH=838\nHEIGHT=500");
  click(810, 28);
  EXPECT_EQ(wizard_.wait_exit(20000ms), 0);
  EXPECT_EQ(events_->take(), "wizard ready closed");
}

// A termination or hang-up signal, or the X server going away, while
// installing: the program ends, and "closed" is its last marker, written once.
TEST_F(WizardProgram, ClosedOnSignalsAndALostDisplay) {
  struct Way {
    const char* name;
    int signal;  // 0: the X server ends
    int status;
  };
  // The X server goes last: it does not come back.
  for (const Way way :
       {Way{"SIGTERM", SIGTERM, 0}, Way{"SIGHUP", SIGHUP, 0}, Way{"the X server gone", 0, 1}}) {
    SCOPED_TRACE(way.name);
    for (const char* marker : {"wizard", "ready", "shortcut", "begin", "closed", "media"})
      fs::remove(folder_ / marker);
    events_->take();
    ASSERT_NO_FATAL_FAILURE(start_installation());
    key("Return");
    ASSERT_TRUE(installer_.wait_for("begin", 20000ms));
    ASSERT_NO_FATAL_FAILURE(installer_makes("media"));
    if (way.signal != 0) {
      ::kill(wizard_.pid(), way.signal);
    } else {
      x_.process.stop();
    }
    EXPECT_EQ(wizard_.wait_exit(20000ms), way.status);
    EXPECT_EQ(events_->take(), "wizard ready shortcut begin media closed");
    EXPECT_EQ(read_file(folder_ / "closed"), "1");
    installer_.stop();
  }
}

TEST_F(WizardProgram, NoWindowWithoutTheInstallersMarker) {
  struct Row {
    const char* name;
    bool folder_marker;  // "wizard" as a folder; otherwise no entry at all
  };
  for (const Row row : {Row{"no marker", false}, Row{"a folder named wizard", true}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_ / "wizard");
    if (row.folder_marker) fs::create_directory(folder_ / "wizard");
    const std::string before = listing(folder_);
    Child wizard = Child::start({program().string()}, {"DISPLAY=" + d_});
    EXPECT_EQ(wizard.wait_exit(20000ms), 0);
    EXPECT_EQ(listing(folder_), before);
  }
}

TEST_F(WizardProgram, AWindowThatCannotOpenIsReported) {
  std::ofstream(folder_ / "wizard") << "";
  // Standard error joins standard output.
  Child wizard = Child::start({"/bin/sh", "-c", "exec \"$0\" 2>&1", program().string()},
                              {"DISPLAY=", "SDL_VIDEODRIVER=x11"});
  const auto line = wizard.read_line(20000ms);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("не удалось открыть окно установки"), std::string::npos) << *line;
  EXPECT_EQ(wizard.wait_exit(20000ms), 1);
  EXPECT_EQ(listing(folder_), std::string("wizard ") + kProgramName);
}

}  // namespace
}  // namespace lumeko
