// Theme export and import through the real zenity dialogs on the test display,
// answered with xdotool as a user would: a name typed and Enter, or Escape.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "kit/theme_file.h"
#include "os/file_dialog.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

extern "C" char** environ;

bool have_tools() {
  return fs::exists("/usr/bin/zenity") && fs::exists("/usr/bin/xdotool") &&
         fs::exists("/usr/bin/Xvfb");
}

// A display of this test's own, so that keys typed for the dialog reach it
// and no window of a test running beside it.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                          "1280x800x24",   "-nolisten",  "tcp", nullptr};
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char buf[16] = {};
    std::size_t got = 0;
    while (got < sizeof buf - 1) {
      const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (buf[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 0 && pid_ > 0) name_ = ":" + std::string(buf, got - (buf[got - 1] == '\n'));
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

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
    display_ = std::make_unique<PrivateDisplay>();
    ASSERT_FALSE(display_->name().empty());
    // The dialog program and xdotool inherit it.
    setenv("DISPLAY", display_->name().c_str(), 1);
    dir_ = fs::temp_directory_path() / ("lumeko-zenity-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
  std::unique_ptr<PrivateDisplay> display_;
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
