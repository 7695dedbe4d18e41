// Theme export and import through the real zenity dialogs on the test display,
// answered with xdotool as a user would: a name typed and Enter, or Escape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "kit/theme_file.h"
#include "os/file_dialog.h"
#include "tests/support/child.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

bool have_tools() {
  return fs::exists("/usr/bin/zenity") && fs::exists("/usr/bin/xdotool") &&
         fs::exists("/usr/bin/Xvfb");
}

// Waits for the dialog with the title, gives it the keyboard and the pointer,
// then sends the keys. The arguments are fixed texts of this test (no outside
// input reaches the shell).
void answer_dialog(const std::string& title, const std::string& keys) {
  const std::string cmd = "timeout 20 xdotool search --sync --onlyvisible --name '^" + title +
                          "$' windowfocus --sync mousemove --window %1 300 300 >/dev/null 2>&1" +
                          " && sleep 0.5 && " + keys + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

template <class Poll>
auto wait_for(Poll poll) {
  for (int i = 0; i < 3000; ++i) {
    if (auto r = poll()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no answer in 30 s";
  return decltype(poll()){};
}

class RealDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "needs Xvfb, zenity and xdotool";
    // A display of this test's own, so that keys typed for the dialog reach it
    // and no window of a test running beside it.
    display_ = testing_support::start_xvfb(1280, 800);
    ASSERT_TRUE(display_) << "no Xvfb";
    // The dialog program and xdotool inherit it.
    setenv("DISPLAY", display_->display.c_str(), 1);
    dir_ = fs::temp_directory_path() / ("lumeko-zenity-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<testing_support::XServer> display_;
};

TEST_F(RealDialogs, ExportWritesTheChosenFileAndImportReadsItBack) {
  const fs::path path = dir_ / "exported.json";
  Theme mine;
  mine.accent = {1, 2, 3};
  mine.font = 20;
  ThemeFileJob job;
  start_theme_export(job);
  answer_dialog("Сохранить тему", "xdotool key ctrl+a && xdotool type --delay 10 '" +
                                      path.string() + "' && xdotool key Return");
  const auto done = wait_for([&] { return poll_theme_job(job, mine); });
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->error.has_value()) << *done->error;
  ASSERT_TRUE(fs::exists(path));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str().substr(0, 20), "{\n  \"lumeko_theme\": ");

  // The open dialog starts on the exported file (typing a path races the
  // dialog's own completion), so the user only confirms it.
  const fs::path wrapper = dir_ / "zenity-at-file";
  std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/zenity \"$@\" '--filename=" << path.string()
                         << "'\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  Theme other;
  start_theme_import(job, {wrapper.string(), {}});
  answer_dialog("Открыть тему", "xdotool key Return");
  const auto imported = wait_for([&] { return poll_theme_job(job, other); });
  ASSERT_TRUE(imported.has_value());
  EXPECT_FALSE(imported->error.has_value());
  EXPECT_EQ(other.accent, mine.accent);
  EXPECT_EQ(other.font, 20);
}

TEST_F(RealDialogs, EscapeCancels) {
  FileDialog d({FileDialogRequest::Mode::open, "Проверка отмены", "Тема Lumeko", {"*.json"}, ""});
  answer_dialog("Проверка отмены", "xdotool key Escape");
  const auto a = wait_for([&] { return d.poll(); });
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->outcome, FileDialogAnswer::Outcome::cancelled);
}

}  // namespace
}  // namespace lumeko
