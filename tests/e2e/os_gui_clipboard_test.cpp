// Reading the clipboard's picture from an owner of the test's own on a private
// Xvfb: a small PNG in one answer, a large one in pieces (INCR), text only
// and an owner that never answers; the clipboard's change count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "os/gui/paste_watch.h"
#include "tests/support/child.h"
#include "tests/support/clipboard_owner.h"

// After the test framework, whose names Xlib's macros would replace.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace lumeko::os {
namespace {

using Owner = testing_support::ClipboardOwner;

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = std::uint8_t(i * 7 + i / 251);
  return out;
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "needs Xvfb";
    display_ = testing_support::start_xvfb(640, 480);
    ASSERT_TRUE(display_) << "no Xvfb";
    setenv("DISPLAY", display_->display.c_str(), 1);
    // Xvfb resets when its last client leaves; one connection stays open so
    // that the owners and readers that come and go always find it.
    keeper_ = XOpenDisplay(nullptr);
    ASSERT_NE(keeper_, nullptr);
  }
  void TearDown() override {
    if (keeper_) XCloseDisplay(keeper_);
    unsetenv("DISPLAY");
  }
  std::optional<testing_support::XServer> display_;
  Display* keeper_ = nullptr;
};

TEST_F(Clipboard, PictureInOneAnswerOrInPiecesAndNothingElse) {
  {
    const auto png = pattern(3000);
    Owner owner({"TARGETS", "image/bmp", "image/png"}, png, Owner::Mode::whole);
    const auto targets = clipboard_targets();
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->size(), 3u);
    const auto image = clipboard_image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type, "image/png") << "PNG is preferred";
    EXPECT_EQ(image->bytes, png);
  }
  {
    const auto large = pattern(700000);
    Owner owner({"TARGETS", "image/png"}, large, Owner::Mode::pieces);
    const auto image = clipboard_image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes.size(), large.size());
    EXPECT_EQ(image->bytes, large);
  }
  {
    Owner owner({"TARGETS", "UTF8_STRING"}, pattern(10), Owner::Mode::whole);
    EXPECT_FALSE(clipboard_image()) << "text only";
  }
  {
    Owner owner({"TARGETS", "image/png"}, pattern(10), Owner::Mode::silent);
    EXPECT_FALSE(clipboard_image()) << "an owner that never answers";
  }
}

// Texts: whole, in pieces past the 4 KiB a single answer may carry, cut at
// the limit on a character's start, Latin-1 from an owner without UTF-8, and
// nothing from an owner of a picture alone, whatever was read before.
TEST_F(Clipboard, TextInOneAnswerOrInPiecesAndNothingFromPictures) {
  const auto bytes = [](std::string_view t) {
    return std::vector<std::uint8_t>(t.begin(), t.end());
  };
  std::string cyrillic;
  while (cyrillic.size() < 9000)
    cyrillic += "текст ";
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    std::vector<std::uint8_t> bytes;
    Owner::Mode mode;
    std::string want;
  } cases[] = {
      {"whole", {"TARGETS", "UTF8_STRING"}, bytes("Привет"), Owner::Mode::whole, "Привет"},
      {"in pieces", {"TARGETS", "UTF8_STRING"}, bytes(cyrillic), Owner::Mode::pieces, cyrillic},
      {"Latin-1", {"TARGETS", "STRING"}, {'c', 'a', 'f', 0xE9}, Owner::Mode::whole, "café"},
      {"picture only", {"TARGETS", "image/png"}, bytes("\x89PNG"), Owner::Mode::whole, ""},
      {"no list", {"image/png"}, bytes("\x89PNG"), Owner::Mode::whole, ""},
  };
  for (const Case& c : cases) {
    Owner owner(c.targets, c.bytes, c.mode);
    EXPECT_EQ(clipboard_text(), c.want) << c.what;
    EXPECT_EQ(clipboard_owner(std::nullopt), ClipboardOwner::other) << c.what;
  }
  {
    // Past the limit: its start, ending on a whole character.
    std::string large = "a";
    while (large.size() < kMaxClipboardTextBytes + 100)
      large += "ж";
    Owner owner({"TARGETS", "UTF8_STRING"}, bytes(large), Owner::Mode::pieces);
    const std::string text = clipboard_text();
    EXPECT_EQ(text.size(), kMaxClipboardTextBytes - 1);
    EXPECT_EQ(text, large.substr(0, kMaxClipboardTextBytes - 1));
  }
  EXPECT_EQ(clipboard_owner(std::nullopt), ClipboardOwner::none);
  EXPECT_EQ(clipboard_text(), "");
}

// The owner is told apart by its connection's range of window ids.
TEST_F(Clipboard, OwnerOfTheSameConnectionIsSelf) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
  XSync(d, False);
  const auto* p = reinterpret_cast<_XPrivDisplay>(d);
  const XClient self{p->private3, p->private4};
  EXPECT_EQ(clipboard_owner(self), ClipboardOwner::self);
  const auto* k = reinterpret_cast<_XPrivDisplay>(keeper_);
  EXPECT_EQ(clipboard_owner(XClient{k->private3, k->private4}), ClipboardOwner::other);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

// The change count moves with every new owner, also one of the same program,
// and when the owner's window goes; it stands still otherwise, and readers on
// other threads see the same count.
TEST_F(Clipboard, ChangeCountFollowsTheOwners) {
  ClipboardSequence count;
  ASSERT_TRUE(count.watching()) << "no XFixes";
  const std::uint32_t at_start = count.current();
  EXPECT_EQ(count.current(), at_start) << "nothing changed";
  std::uint32_t first = 0;
  {
    Owner a({"TARGETS", "image/png"}, pattern(10), Owner::Mode::whole);
    first = count.current();
    EXPECT_GT(first, at_start) << "a new owner";
    EXPECT_EQ(count.current(), first);
    std::uint32_t seen = 0;
    std::thread([&] { seen = count.current(); }).join();
    EXPECT_EQ(seen, first) << "another thread";
    {
      Owner b({"TARGETS", "image/png"}, pattern(10), Owner::Mode::whole);
      EXPECT_GT(count.current(), first) << "a second owner took it";
      first = count.current();
    }
    EXPECT_GT(count.current(), first) << "the owner's window went";
    first = count.current();
  }
  EXPECT_EQ(count.current(), first) << "the earlier owner had lost it already";
  {
    Owner c({"TARGETS", "image/png"}, pattern(10), Owner::Mode::hand_over);
    const std::uint32_t before = count.current();
    EXPECT_FALSE(clipboard_image()) << "the first request is refused";
    EXPECT_GT(count.current(), before) << "the hand-over is a change";
    EXPECT_TRUE(clipboard_image()) << "then it answers";
  }
}

}  // namespace
}  // namespace lumeko::os
