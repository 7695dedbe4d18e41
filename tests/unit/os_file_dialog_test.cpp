/*
 * Runs FileDialog against a small shell script that plays the dialog program, and checks the
 * answers, the argument list and how the started process ends. Each fixture test has its own
 * temporary folder. program() writes the script there; when started, the script first saves its
 * arguments to a file and then runs the body the test gave it. wait() polls until an answer
 * arrives, so a test must call it before args() reads that file back. The last test starts no
 * program and passes names straight to safe_suggested_name().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/file_dialog.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// A stand-in for the dialog program: a script that records its arguments and
// answers as told.
class FakeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumeko-dialog-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call overwrites the same script file, so an earlier dialog must have answered before the
  // next call.
  std::string program(const std::string& body) {
    const fs::path p = dir_ / "dialog";
    // The unnamed stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is started; Linux refuses to execute a file that is open for
    // writing.
    std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                     << (dir_ / "args").string() << "'\n"
                     << body << "\n";
    chmod(p.c_str(), 0700);
    return p.string();
  }
  std::string args() {
    std::ifstream in(dir_ / "args");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Gives up after 500 rounds of 10 ms, about 5 seconds, so a dialog that hangs fails the test
  // instead of blocking the run.
  static FileDialogAnswer wait(FileDialog& d) {
    for (int i = 0; i < 500; ++i) {
      if (auto a = d.poll()) return *a;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "dialog never answered";
    return {};
  }
  fs::path dir_;
};

TEST_F(FakeDialog, AnswersByExitCode) {
  struct Case {
    const char* body;
    FileDialogAnswer::Outcome outcome;
    std::string path;
  };
  // The exit status counts before the output: "/x" with status 5 is still a failure. Status 0
  // needs exactly one path here, because the request does not ask for several files, and death by
  // a signal counts as a cancel.
  const Case cases[] = {
      {"echo '/home/u/Мои темы/a b.json'; exit 0", FileDialogAnswer::Outcome::chosen,
       "/home/u/Мои темы/a b.json"},
      {"exit 1", FileDialogAnswer::Outcome::cancelled, ""},
      {"echo /x; exit 5", FileDialogAnswer::Outcome::failed, ""},
      {"exit 0", FileDialogAnswer::Outcome::failed, ""},  // no path printed
      {"printf '/a\\n/b\\n'", FileDialogAnswer::Outcome::failed, ""},
      {"kill -9 $$", FileDialogAnswer::Outcome::cancelled, ""},
  };
  for (const auto& c : cases) {
    FileDialog d({}, {}, program(c.body));
    const FileDialogAnswer a = wait(d);
    EXPECT_EQ(a.outcome, c.outcome) << c.body;
    EXPECT_EQ(a.path, c.path) << c.body;
  }
}

TEST_F(FakeDialog, MissingProgramFails) {
  // The start failure must come out of poll() as an answer, not as an exception from the
  // constructor.
  FileDialog d({}, {}, (dir_ / "nothing-here").string());
  EXPECT_EQ(wait(d).outcome, FileDialogAnswer::Outcome::failed);
}

// Arguments reach the program exactly as given: no shell sees them.
TEST_F(FakeDialog, ArgumentsAreNotInterpreted) {
  FileDialogRequest r;
  r.mode = FileDialogRequest::Mode::save;
  r.title = "$(touch pwned) `id` \"q\" ; *";
  r.filter_name = "Тема Lumeko";
  r.patterns = {"*.json"};
  r.suggested_name = "Lumeko.theme.json";
  const std::string prog = program("exit 1");
  FileDialog d(r, {}, prog);
  wait(d);
  EXPECT_EQ(args(),
            "--file-selection\n--save\n--confirm-overwrite\n--filename=Lumeko.theme.json\n"
            "--title=$(touch pwned) `id` \"q\" ; *\n--file-filter=Тема Lumeko | *.json\n");
  // A shell would run touch in its own working folder, so both likely places are checked.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FakeDialog, PollDoesNotWaitAndWakeIsCalled) {
  std::atomic<int> wakes = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    FileDialog d(
        {}, [&] { ++wakes; }, program("sleep 0.2; echo /p"));
    EXPECT_FALSE(d.poll().has_value());
    // The script sleeps 200 ms, so a constructor or poll() that waited for it could not stay under
    // 150 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(wait(d).path, "/p");
  }
  // Counted after the dialog is destroyed, so a second wake during teardown would show as well.
  EXPECT_EQ(wakes, 1);
}

TEST_F(FakeDialog, DroppingAnOpenDialogEndsIt) {
  const auto start = std::chrono::steady_clock::now();
  { FileDialog d({}, {}, program("exec sleep 30")); }
  // exec turns the shell itself into sleep, leaving no grandchild. A destructor that waited for
  // the program to finish would need 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FakeDialog, SeveralFilesComeOneALineInTheDialogsOrder) {
  FileDialogRequest r;
  r.title = "Прикрепить";
  r.multiple = true;
  FileDialog d(r, {}, program("printf '/a/x|y.txt\\n/b/Фото 1.png\\n/c/z\\n'"));
  const FileDialogAnswer a = wait(d);
  ASSERT_EQ(a.outcome, FileDialogAnswer::Outcome::chosen);
  EXPECT_EQ(a.paths, (std::vector<std::string>{"/a/x|y.txt", "/b/Фото 1.png", "/c/z"}));
  EXPECT_EQ(a.path, "/a/x|y.txt");
  // The separator argument is itself a line break; with the one the script adds after each
  // argument, that makes the blank line.
  EXPECT_EQ(args(), "--file-selection\n--multiple\n--separator=\n\n--title=Прикрепить\n");
  // An empty line in the middle is no usable answer.
  FileDialog gap(r, {}, program("printf '/a\\n\\n/b\\n'"));
  EXPECT_EQ(wait(gap).outcome, FileDialogAnswer::Outcome::failed);
}

// In "../../.bashrc" removing the slashes leaves "....bashrc", and only then do the leading dots
// go, giving "bashrc". A name with nothing left becomes the fallback.
TEST(SafeSuggestedName, NoSeparatorDotOrControlCharacterPasses) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"отчёт.pdf", "отчёт.pdf"},
      {"a/b:c?.txt", "abc.txt"},
      {"../../.bashrc", "bashrc"},
      {"..", "файл"},
      {".", "файл"},
      {"/", "файл"},
      {".hidden", "hidden"},
      {std::string("a\0b\x01\x1f\x7f.txt", 10), "ab.txt"},
      {"C:\\Windows\\evil.exe", "CWindowsevil.exe"},
      {"x\ny\r\tz", "xyz"},
      {"  ", "файл"},
      {"", "файл"},
      {"name. ", "name."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(safe_suggested_name(c.in, "файл"), c.out) << c.in;
}

}  // namespace
}  // namespace lumeko
