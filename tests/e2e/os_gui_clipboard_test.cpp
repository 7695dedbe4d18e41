// Reading the clipboard's picture from an owner of the test's own on a private
// Xvfb: a small PNG in one answer, a large one in pieces (INCR), text only
// and an owner that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "os/gui/paste_watch.h"
#include "tests/support/child.h"

// After the test framework, whose names Xlib's macros would replace.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace lumeko::os {
namespace {

// Owns the clipboard on a connection of its own and answers requests for
// its targets until stopped.
class Owner {
 public:
  enum class Mode { whole, pieces, silent };
  Owner(std::vector<std::string> targets, std::vector<std::uint8_t> bytes, Mode mode)
      : targets_(std::move(targets)), bytes_(std::move(bytes)), mode_(mode) {
    d_ = XOpenDisplay(nullptr);
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, atom("CLIPBOARD"), w_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~Owner() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool owns() const { return w_ != 0; }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void serve() {
    while (!stop_) {
      if (XPending(d_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
      if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete && sending_ &&
          ev.xproperty.window == requestor_ && ev.xproperty.atom == property_)
        next_piece();
    }
  }
  void answer(const XSelectionRequestEvent& r) {
    if (mode_ == Mode::silent && r.target != atom("TARGETS")) return;
    XSelectionEvent out{};
    out.type = SelectionNotify;
    out.requestor = r.requestor;
    out.selection = r.selection;
    out.target = r.target;
    out.time = r.time;
    out.property = r.property;
    if (r.target == atom("TARGETS")) {
      std::vector<Atom> list;
      for (const std::string& t : targets_)
        list.push_back(atom(t.c_str()));
      XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
    } else if (mode_ == Mode::whole) {
      XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace, bytes_.data(),
                      int(bytes_.size()));
    } else {
      // INCR: announce the size, then one piece per deletion of the property.
      XSelectInput(d_, r.requestor, PropertyChangeMask);
      long size = long(bytes_.size());
      XChangeProperty(d_, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&size), 1);
      requestor_ = r.requestor;
      property_ = r.property;
      target_ = r.target;
      offset_ = 0;
      sending_ = true;
    }
    XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&out));
    XFlush(d_);
  }
  void next_piece() {
    const std::size_t n = std::min<std::size_t>(65536, bytes_.size() - offset_);
    XChangeProperty(d_, requestor_, property_, target_, 8, PropModeReplace, bytes_.data() + offset_,
                    int(n));
    offset_ += n;
    if (n == 0) sending_ = false;  // the empty piece ends it
    XFlush(d_);
  }

  std::vector<std::string> targets_;
  std::vector<std::uint8_t> bytes_;
  Mode mode_;
  Display* d_ = nullptr;
  ::Window w_ = 0, requestor_ = 0;
  Atom property_ = 0, target_ = 0;
  std::size_t offset_ = 0;
  bool sending_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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

}  // namespace
}  // namespace lumeko::os
