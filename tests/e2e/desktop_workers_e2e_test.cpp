// The file-dialog worker with the real zenity on a display of this test's
// own, answered with xdotool as a user would: the attach dialog confirms a
// file and the worker's reply carries its path; the save dialog suggests the
// attachment's name made safe and replies with the typed path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "desktop/workers.h"
#include "tests/support/child.h"

// After the test framework, whose names Xlib's macros would replace.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using testing_support::display_shell;

bool have_tools() {
  return fs::exists("/usr/bin/zenity") && fs::exists("/usr/bin/xdotool") &&
         fs::exists("/usr/bin/Xvfb");
}

// The reply once the worker has sent it (or ended without), bounded.
ReplyPoll<FileDialogChoice> wait_reply(ReplyReceiver<FileDialogChoice>& receiver) {
  for (int i = 0; i < 3000; ++i) {
    ReplyPoll<FileDialogChoice> r = receiver.poll();
    if (r.state != ReplyState::pending) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no reply in 30 s";
  return {};
}

class RealFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "needs Xvfb, zenity and xdotool";
    display_ = testing_support::start_xvfb(1280, 800);
    ASSERT_TRUE(display_) << "no Xvfb";
    // The dialog program inherits the display.
    setenv("DISPLAY", display_->display.c_str(), 1);
    // Xvfb resets when its last client leaves; one connection stays open so
    // that each new dialog finds it.
    keeper_ = XOpenDisplay(nullptr);
    ASSERT_NE(keeper_, nullptr);
    dir_ = fs::temp_directory_path() / ("lumeko-workers-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (keeper_) XCloseDisplay(keeper_);
    if (worker_.joinable()) {
      // A dialog still shown ends with the display, and the worker with it.
      display_.reset();
      worker_.join();
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Runs the worker on a thread of its own, as the desktop does.
  ReplyReceiver<FileDialogChoice> start(std::optional<FileInfo> file, std::string program) {
    auto [sender, receiver] = make_reply<FileDialogChoice>();
    worker_ = std::thread([job = FileDialogJob{{"d:anna:bob", "bob", false, false},
                                               std::move(file),
                                               std::move(sender),
                                               std::move(program)}]() mutable {
      file_dialog_thread(std::move(job));
    });
    return std::move(receiver);
  }
  // Waits for the dialog's window, gives it the keyboard, then the keys. The
  // texts are fixed by this test.
  void answer(const std::string& title, const std::string& keys) {
    const std::string out = display_shell(
        display_->display, "timeout 20 xdotool search --sync --onlyvisible --name '^" + title +
                               "$' windowfocus --sync >/dev/null 2>&1 && " + keys +
                               " >/dev/null 2>&1 && echo answered");
    ASSERT_NE(out.find("answered"), std::string::npos) << title;
  }

  fs::path dir_;
  std::optional<testing_support::XServer> display_;
  std::thread worker_;
  Display* keeper_ = nullptr;
};

TEST_F(RealFileDialog, AttachedFileReachesTheReply) {
  const fs::path picked = dir_ / "отчёт за год.txt";
  std::ofstream(picked) << "x";
  // The dialog starts on the file (typing a path races the dialog's own
  // completion), so the user only confirms it.
  const fs::path wrapper = dir_ / "zenity-at-file";
  std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/zenity \"$@\" '--filename=" << picked.string()
                         << "'\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  auto receiver = start(std::nullopt, wrapper.string());
  answer("Прикрепить файл до 25 МБ", "xdotool key Return");
  auto reply = wait_reply(receiver);
  ASSERT_EQ(reply.state, ReplyState::value);
  ASSERT_TRUE(*reply.value) << "cancelled";
  EXPECT_EQ((*reply.value)->paths, (std::vector<fs::path>{picked}));
  EXPECT_EQ((*reply.value)->chat.room, "d:anna:bob");
  EXPECT_FALSE((*reply.value)->file);
}

TEST_F(RealFileDialog, SaveDialogRepliesWithTheTypedPathAndEscapeCancels) {
  const fs::path target = dir_ / "saved.pdf";
  auto receiver = start(FileInfo{"f1", "../../.секрет:итог?.pdf", 3}, "/usr/bin/zenity");
  answer("Сохранить вложение", "xdotool key ctrl+a && xdotool type --delay 10 '" + target.string() +
                                   "' && xdotool key Return");
  auto reply = wait_reply(receiver);
  ASSERT_EQ(reply.state, ReplyState::value);
  ASSERT_TRUE(*reply.value);
  EXPECT_EQ((*reply.value)->paths, (std::vector<fs::path>{target}));
  EXPECT_EQ((*reply.value)->file->id, "f1");
  worker_.join();

  auto cancelled = start(std::nullopt, "/usr/bin/zenity");
  answer("Прикрепить файл до 25 МБ", "xdotool key Escape");
  auto none = wait_reply(cancelled);
  ASSERT_EQ(none.state, ReplyState::value);
  EXPECT_FALSE(*none.value);
}

}  // namespace
}  // namespace lumeko
