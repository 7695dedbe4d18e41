// The tray on a private Xvfb server with the test tray host and a private D-Bus
// bus with the test notification service; input comes from xdotool.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "os/gui/layered_window.h"
#include "overlay/layered.h"
#include "overlay/overlay.h"
#include "tests/support/gui_harness.h"
#include "tests/support/tray/fake_call.h"
#include "tests/support/tray/test_processes.h"
#include "tray/platform/popup.h"
#include "tray/tray.h"
#include "ui/ui.h"
// Xlib's macros (None, Bool, Status) must come after everything else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "os/gui/single_instance.h"
#include "os/gui/x11_tray.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing::Child;

// The tallies are atomic because wake_ui calls these callbacks from a second thread in the wake-up
// test, while the test's own thread reads them.
struct Counts {
  std::atomic<int> raised{0}, painted{0}, redrawn{0};
};

// The callbacks keep a reference to `c`, so `c` must outlive each holder of the link. In the
// fixture this holds because `counts_` is declared before `tray_` and is therefore destroyed after
// it.
std::shared_ptr<MainWindowLink> link_to(Counts& c) {
  auto link = std::make_shared<MainWindowLink>();
  link->show_and_raise = [&c] { ++c.raised; };
  link->post_paint = [&c] { ++c.painted; };
  link->request_redraw = [&c] { ++c.redrawn; };
  return link;
}

// A single opaque colour makes a sample of the docked icon's centre enough to tell this picture
// from a tinted one.
os::IconPicture test_icon() {
  os::IconPicture p;
  p.width = p.height = 8;
  p.rgba.assign(8 * 8 * 4, 0);
  for (std::size_t i = 0; i < 64; ++i) {
    p.rgba[i * 4] = 0x74, p.rgba[i * 4 + 1] = 0xAD, p.rgba[i * 4 + 2] = 0xFF,
               p.rgba[i * 4 + 3] = 255;
  }
  return p;
}

// The X server, the bus and the notification service are started once for the suite, as they are
// slow to start and hold no state of one tray. The host, the colours, the tray and the test's own
// X connection are new for each test.
class TrayX11 : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this function, with the later pointers still null; SetUp looks at
  // `server_` again for that reason.
  static void SetUpTestSuite() {
    auto x = testing::start_xvfb();
    ASSERT_TRUE(x) << "Xvfb did not start";
    server_ = new testing::XServer(std::move(*x));
    auto b = testing::start_bus();
    ASSERT_TRUE(b) << "dbus-daemon did not start";
    bus_ = new testing::Bus(std::move(*b));
    // The service finds the private bus through its environment. Waiting for "ready" keeps a test
    // from sending a notification before anything is there to receive it.
    notifier_ = new Child(Child::start({testing::support_program("lumeko_test_notify_service")},
                                       {"DBUS_SESSION_BUS_ADDRESS=" + bus_->address}));
    ASSERT_TRUE(notifier_->wait_for("ready", 5s));
  }
  // Stopped in the reverse order of starting, so the notification service goes before the bus it
  // is connected to.
  static void TearDownTestSuite() {
    delete notifier_;
    delete bus_;
    delete server_;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    d_ = XOpenDisplay(server_->display.c_str());
    ASSERT_NE(d_, nullptr);
    // The host must be up before the tray is created, so that the icon finds a manager to dock
    // with and the "docked" line below can come.
    host_ = start_host();
    gui_ = std::make_unique<GuiContext>();
    install_fonts(*gui_);
    // The colours belong to the process and not to the GuiContext, so a theme left by a test that
    // ended early is dropped here.
    set_ui_colors(nullptr);
    tray_ = create_tray_icon(link_to(counts_), gui_.get(), test_icon(), server_->display,
                             bus_->address);
    ASSERT_TRUE(tray_.window);
    ASSERT_TRUE(tray_available(tray_));
    // The line is consumed here, so it is kept in `docked_` for the test that looks at its text.
    docked_ = host_.wait_for("docked", 5s);
    ASSERT_TRUE(docked_);
  }
  // This also runs after a failed SetUp, hence the null check on `d_`. Some tests have already
  // removed the tray or stopped the host themselves, so both calls must bear being repeated.
  void TearDown() override {
    remove_tray(tray_);
    host_.stop();
    if (d_ != nullptr) XCloseDisplay(d_);
  }

  // The server may not yet have seen an earlier host go: try again while busy.
  static Child start_host() {
    // Up to 40 attempts, each waiting at most 5 s for the first line. A host whose first line does
    // not begin with "ready" is stopped before the next attempt, so two of them never compete for
    // the tray.
    for (int attempt = 0; attempt < 40; ++attempt) {
      Child h = Child::start({testing::support_program("lumeko_test_tray_host")},
                             {"DISPLAY=" + server_->display});
      auto line = h.read_line(5s);
      if (line && line->rfind("ready", 0) == 0) return h;
      h.stop();
      std::this_thread::sleep_for(50ms);
    }
    // ADD_FAILURE and not ASSERT: the latter returns without a value, which a function returning a
    // Child cannot do.
    ADD_FAILURE() << "the tray host did not start";
    return {};
  }

  // When this returns, xdotool has sent its input, but the tray has not acted on it yet: that
  // takes a tray_poll, so callers pump afterwards.
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = Child::start(argv, {"DISPLAY=" + server_->display});
    EXPECT_EQ(c.wait_exit(5s), 0);
  }

  // Runs the tray until `done` holds or two seconds passed.
  template <class F>
  bool pump_until(F done) {
    // The tray runs on the test's thread and moves only inside tray_poll. The condition is looked
    // at after each poll, so one that holds from the start still costs one poll.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      tray_poll(tray_);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Runs the tray while waiting for a line of a child's output.
  std::optional<std::string> pump_until_line(Child& c, const std::string& prefix) {
    // Waiting in slices of 10 ms keeps the tray polled. A single long wait would stall it, and a
    // new host's "docked" line comes only once the tray has answered that host's announcement.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      tray_poll(tray_);
      if (auto line = c.wait_for(prefix, 10ms)) return line;
    }
    return std::nullopt;
  }
  // For checks that nothing happens: a wrongly accepted event gets this long to show its effect
  // before the test looks.
  void pump_for(std::chrono::milliseconds t) {
    const auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
      tray_poll(tray_);
      std::this_thread::sleep_for(5ms);
    }
  }

  // Centre of the docked icon in root coordinates.
  std::pair<int, int> icon_centre() {
    // The icon is 24 pixels wide and high, so its centre is at 12, 12. The server translates the
    // point through the host's windows, wherever the host put the icon.
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(d_, tray_.window->icon_window(), DefaultRootWindow(d_), 12, 12, &x, &y,
                          &child);
    return {x, y};
  }
  // X numbers the buttons 1 for left and 3 for right.
  void click_icon(int button) {
    auto [x, y] = icon_centre();
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
  }
  // The screen's pixels in a rectangle, as a picture (and written to a PNG).
  Image grab(int x, int y, int w, int h, const std::string& shot = {}) {
    // The rectangle must lie inside the screen, since X answers one that reaches beyond the root
    // window with an error. A null answer from XGetImage gives an empty picture.
    Image img;
    img.width = w;
    img.height = h;
    XImage* g =
        XGetImage(d_, DefaultRootWindow(d_), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (g == nullptr) return {};
    for (int yy = 0; yy < h; ++yy) {
      for (int xx = 0; xx < w; ++xx) {
        const unsigned long px = XGetPixel(g, xx, yy);
        // A pixel is 0xRRGGBB, and the casts keep the low eight bits: 0x74ADFF becomes 0x74, 0xAD,
        // 0xFF. Alpha is set to 255 because the screen has none.
        img.rgba.insert(img.rgba.end(),
                        {std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px), 255});
      }
    }
    XDestroyImage(g);
    if (!shot.empty()) {
      std::filesystem::create_directories(test::screenshot_dir());
      test::write_png(test::screenshot_dir() / (shot + ".png"), img);
    }
    return img;
  }
  // Clicks at a screen point; true when `target` saw the button press.
  bool click_reaches(Window target, int x, int y) {
    // `target` must have ButtonPressMask selected on `d_`, or the press is not reported here.
    // Other events waiting on the connection are thrown away, and the wait ends after 200 rounds
    // of 5 ms.
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    for (int i = 0; i < 200; ++i) {
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == ButtonPress && ev.xbutton.window == target) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // The colour of a screen pixel once it settled (another connection's requests
  // may still be on their way), or what it last was after a second.
  Color settled_pixel(int x, int y, Color expected) {
    // Returning the last colour seen, and not just success, lets the caller's EXPECT_EQ print what
    // was really on the screen. Some callers ignore the result and use the call only to wait
    // before a larger grab.
    Color c{};
    for (int i = 0; i < 100; ++i) {
      c = at(grab(x, y, 1, 1), 0, 0);
      if (c == expected) break;
      std::this_thread::sleep_for(10ms);
    }
    return c;
  }
  static Color at(const Image& img, int x, int y) {
    // Rows follow each other at four bytes a pixel: point (10, 130) of a picture 178 wide starts
    // at byte (130 * 178 + 10) * 4 = 92600. The alpha byte is ignored.
    const std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
    return rgb(p[0], p[1], p[2]);
  }
  XWindowAttributes tray_window_attributes() {
    // Asked over the test's own connection, so it shows what the server has carried out and not
    // what the tray believes about its window.
    XWindowAttributes a{};
    XGetWindowAttributes(d_, tray_.window->tray_window().window(), &a);
    return a;
  }

  static testing::XServer* server_;
  static testing::Bus* bus_;
  static Child* notifier_;
  Display* d_ = nullptr;
  Child host_;
  std::optional<std::string> docked_;
  Counts counts_;
  std::unique_ptr<GuiContext> gui_;
  TrayState tray_;
};

testing::XServer* TrayX11::server_ = nullptr;
testing::Bus* TrayX11::bus_ = nullptr;
Child* TrayX11::notifier_ = nullptr;

TEST_F(TrayX11, IconDocksAndClicksGiveCommands) {
  EXPECT_NE(docked_->find("Lumeko"), std::string::npos) << *docked_;
  EXPECT_EQ(tray_wait_fds(tray_).size(), 2u);  // the X connection and the bus
  click_icon(1);
  ASSERT_TRUE(pump_until([&] { return tray_.pending == TrayCommand::open; }));
  EXPECT_EQ(counts_.raised, 1);
  // Taking a command also clears it, so the checks of `pending` further down start from none.
  EXPECT_EQ(take_tray_command(tray_), TrayCommand::open);

  click_icon(3);
  ASSERT_TRUE(pump_until([&] { return tray_.popup != nullptr; }));
  // The popup object exists before the server has necessarily mapped its window. The result is
  // ignored because the map_state check below reports a failure.
  pump_until([&] { return tray_window_attributes().map_state == IsViewable; });
  const XWindowAttributes a = tray_window_attributes();
  auto [px, py] = icon_centre();
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.width, 262);
  EXPECT_EQ(a.height, 216);
  // The icon sits at the top of the screen: the popup opens below the pointer.
  EXPECT_EQ(a.y, py);
  // 131 is half the width of 262, which centres the popup on the pointer. With the pointer at x =
  // 12 that would give -119, so the popup starts at 0.
  EXPECT_EQ(a.x, std::max(0, px - 131));  // pushed inside the screen
  click_icon(3);                          // a second right click closes it
  ASSERT_TRUE(pump_until([&] { return tray_.popup == nullptr; }));
  EXPECT_EQ(tray_window_attributes().map_state, IsUnmapped);
  // Opening and closing the popup must not count as choosing something.
  EXPECT_EQ(tray_.pending, TrayCommand::none);
}

TEST_F(TrayX11, PopupOpensAboveThePointerAndAnswersKeys) {
  // Open it the way the icon does, with the pointer near the bottom of the screen.
  xdotool({"mousemove", "500", "700"});
  // The keys start with no row chosen: Tab reaches the first row, Down twice the second, and Up
  // wraps round to the last. Return and space both choose, and Escape closes without a command.
  struct Case {
    std::vector<std::string> keys;
    TrayCommand chosen;
  } cases[] = {
      {{"Up", "Return"}, TrayCommand::quit},
      {{"Down", "Down", "Return"}, TrayCommand::check_updates},
      {{"Tab", "space"}, TrayCommand::open},
      {{"Escape"}, TrayCommand::none},
  };
  for (const Case& c : cases) {
    handle_tray_input(tray_, {os::TrayInput::icon_right_click});
    ASSERT_TRUE(tray_.popup);
    // Read without polling first, so handle_tray_input must have placed the window by the time it
    // returns. At the usual height of 216 its top is at 700 - 216 = 484.
    const XWindowAttributes a = tray_window_attributes();
    EXPECT_EQ(a.y + a.height, 700);  // right above the pointer
    EXPECT_EQ(a.x, 500 - 131);
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    xdotool(args);
    ASSERT_TRUE(pump_until([&] { return tray_.popup == nullptr; })) << c.keys[0];
    // Taking the command here also keeps one case's choice from being seen as the next one's.
    EXPECT_EQ(take_tray_command(tray_), c.chosen) << c.keys[0];
  }
  // A click outside the popup closes it without a command.
  handle_tray_input(tray_, {os::TrayInput::icon_right_click});
  // The popup spans x 369 to 631 and y 484 to 700, so this point is well outside it.
  xdotool({"mousemove", "900", "100", "click", "1"});
  ASSERT_TRUE(pump_until([&] { return tray_.popup == nullptr; }));
  EXPECT_EQ(take_tray_command(tray_), TrayCommand::none);
}

// The two cases with the last flag set have a popup 80 pixels taller, 296 against 216.
TEST_F(TrayX11, PopupPictures) {
  struct Case {
    const char* shot;
    TrayStatus status;
    int height;
  } cases[] = {
      {"tray_popup", {0, 2, false, false, false}, 216},
      {"tray_popup_call", {3, 1, false, false, true}, 296},
      {"tray_popup_muted_unread", {120, 0, true, false, true}, 296},
  };
  for (const Case& c : cases) {
    // The status decides the popup's height, so it must be set before the popup opens.
    tray_.status = c.status;
    xdotool({"mousemove", "600", "700"});
    handle_tray_input(tray_, {os::TrayInput::icon_right_click});
    ASSERT_TRUE(tray_.popup);
    // The popup's bottom is at 700, so 700 minus its height is its top; the row's offset and 19
    // more lead into the first row. Horizontally the popup spans 469 to 731, which takes in 500.
    xdotool({"mousemove", "500", std::to_string(700 - c.height + int(popup_row_top(0, 5)) + 19)});
    pump_for(150ms);  // the hover highlight of the first row
    const XWindowAttributes a = tray_window_attributes();
    ASSERT_EQ(a.height, c.height);
    const Image shot = grab(a.x, a.y, a.width, a.height, c.shot);
    // The panel colour: the sidebar mixed toward the background.
    EXPECT_EQ(at(shot, 8, c.height / 2), mix(sidebar_color(), background_color(), 0.55f)) << c.shot;
    // No compositor blends the transparent corner, so it comes out black.
    EXPECT_EQ(at(shot, 1, 1), rgb(0, 0, 0)) << "outside the rounded panel";
    EXPECT_TRUE(tray_.popup->active);
    EXPECT_EQ(tray_.popup->index, 0u);
    // A right click on an open popup closes it, so without this the next case would find none.
    hide_tray_popup(tray_);
  }
}

TEST_F(TrayX11, PopupSlidesInWhileAnimatingAndOnlyThen) {
  xdotool({"mousemove", "600", "700"});
  // The plain case first: with animations off the popup stands at its final place at once, at 700
  // - 216 = 484, and no timer is set.
  handle_tray_input(tray_, {os::TrayInput::icon_right_click});  // animations off
  ASSERT_TRUE(tray_.popup);
  EXPECT_FALSE(tray_.popup_timer_due);
  EXPECT_EQ(tray_window_attributes().y, 700 - 216);
  hide_tray_popup(tray_);

  tray_.status.animate = true;
  handle_tray_input(tray_, {os::TrayInput::icon_right_click});
  ASSERT_TRUE(tray_.popup_timer_due);
  EXPECT_EQ(tray_window_attributes().y, 700 - 216 - 6);  // starts 6 points higher
  // The slide advances only through tray_poll. When its timer is gone the window must stand
  // exactly where it would have opened without animation.
  ASSERT_TRUE(pump_until([&] { return !tray_.popup_timer_due; }));
  EXPECT_EQ(tray_window_attributes().y, 700 - 216);
  hide_tray_popup(tray_);
}

TEST_F(TrayX11, IconIsTintedOnceForEachAccent) {
  auto [ix, iy] = icon_centre();
  pump_for(50ms);  // the first paint follows the docking
  const Color before = at(grab(ix - 12, iy - 12, 24, 24), 12, 12);
  EXPECT_EQ(before, rgb(0x74, 0xAD, 0xFF));  // the picture it was docked with

  update_tray_icon(tray_, false, 2, false);
  ASSERT_TRUE(tray_.custom_icon);
  pump_for(50ms);
  const Image tinted = grab(ix - 12, iy - 12, 24, 24, "tray_icon");
  // Only a difference is asked for, so the exact tint may change without breaking the test.
  EXPECT_NE(at(tinted, 12, 12), before);

  // The same colours again: nothing is rebuilt and an open popup stays open.
  handle_tray_input(tray_, {os::TrayInput::icon_right_click});
  ASSERT_TRUE(tray_.popup);
  // The open popup serves as the probe: an update that did any work would have closed it.
  update_tray_icon(tray_, false, 2, false);
  EXPECT_TRUE(tray_.popup);
  // A status change closes it.
  update_tray_icon(tray_, true, 2, false);
  EXPECT_FALSE(tray_.popup);

  Theme green;
  green.accent = {40, 200, 120};
  set_ui_colors(green);
  // The popup is opened after the theme changed, and the update repeats the last status, so the
  // new accent alone can be what closes it.
  handle_tray_input(tray_, {os::TrayInput::icon_right_click});
  update_tray_icon(tray_, true, 2, false);
  EXPECT_FALSE(tray_.popup);  // new colours close it and tint a new icon
  // The icon remembers the accent it was tinted with, which lets a later update tell whether it
  // still fits.
  EXPECT_EQ(tray_.custom_icon->accent, pack(accent_color()));
  pump_for(50ms);
  EXPECT_NE(at(grab(ix - 12, iy - 12, 24, 24, "tray_icon_green"), 12, 12), at(tinted, 12, 12));
  set_ui_colors(nullptr);
}

// X matches a key grab against the exact modifier state, and Num Lock and Caps Lock count as
// modifiers. The hotkey therefore has to be grabbed for each of the four lock combinations.
TEST_F(TrayX11, HotkeyWorksWithEveryLockStateAndLeavesTheWindowAlone) {
  set_overlay_hotkey(tray_, true);
  set_overlay_hotkey(tray_, true);  // registered once
  ASSERT_TRUE(tray_.hotkey_registered);
  const std::vector<std::vector<std::string>> locks = {
      {}, {"Num_Lock"}, {"Caps_Lock"}, {"Num_Lock", "Caps_Lock"}};
  for (const auto& lock : locks) {
    for (const auto& k : lock)
      xdotool({"key", k});
    xdotool({"key", "ctrl+shift+o"});
    ASSERT_TRUE(pump_until([&] { return tray_.pending == TrayCommand::toggle_overlay; }))
        << lock.size();
    EXPECT_EQ(take_tray_command(tray_), TrayCommand::toggle_overlay);
    // Each press toggles its lock, so a second one restores it. The lock state lives in the X
    // server the whole suite shares and would otherwise leak into the next round and later tests.
    for (const auto& k : lock)
      xdotool({"key", k});  // back off
  }
  // The hotkey works on the overlay alone and must not bring the main window forward.
  EXPECT_EQ(counts_.raised, 0);
  xdotool({"key", "ctrl+o"});  // not the combination
  pump_for(100ms);
  EXPECT_EQ(tray_.pending, TrayCommand::none);
  set_overlay_hotkey(tray_, false);
  EXPECT_FALSE(tray_.hotkey_registered);
  xdotool({"key", "ctrl+shift+o"});
  pump_for(100ms);
  EXPECT_EQ(tray_.pending, TrayCommand::none);
}

TEST_F(TrayX11, RestartedTrayHostDocksTheIconAgain) {
  // Planted by hand with made-up key values, so that its disappearance after docking again can be
  // seen.
  tray_.custom_icon = CustomTrayIcon{1, 2, test_icon()};
  handle_tray_input(tray_, {os::TrayInput::icon_right_click});
  ASSERT_TRUE(tray_.popup);
  host_.stop();
  host_ = start_host();
  // Polls the tray while waiting, because it must hear the new host's announcement before it can
  // dock.
  ASSERT_TRUE(pump_until_line(host_, "docked"));
  ASSERT_TRUE(pump_until([&] { return tray_.popup == nullptr; }));
  EXPECT_TRUE(tray_available(tray_));
  EXPECT_FALSE(tray_.custom_icon);  // the next update tints a new one
  EXPECT_EQ(tray_.pending, TrayCommand::none);
  // The icon still answers clicks in its new tray.
  click_icon(1);
  ASSERT_TRUE(pump_until([&] { return tray_.pending == TrayCommand::open; }));

  // A manager that announces itself but cannot take the icon: the window comes forward.
  take_tray_command(tray_);
  host_.stop();
  XEvent ev{};
  // This is the announcement a tray manager broadcasts to the root window, with the tray
  // selection's atom in the second data field. The host is stopped, so the selection named has no
  // owner and docking must fail.
  ev.xclient.type = ClientMessage;
  ev.xclient.window = DefaultRootWindow(d_);
  ev.xclient.message_type = XInternAtom(d_, "MANAGER", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False));
  XSendEvent(d_, DefaultRootWindow(d_), False, StructureNotifyMask, &ev);
  XFlush(d_);
  ASSERT_TRUE(pump_until([&] { return tray_.pending == TrayCommand::open; }));
  EXPECT_FALSE(tray_available(tray_));
}

TEST_F(TrayX11, SecondStartHandsOverAndNothingElseIsActedOn) {
  const std::string second = testing::support_program("lumeko_test_second_start");
  Child start = Child::start({second}, {"DISPLAY=" + server_->display});
  // Nothing polls the tray during this wait, so the second start must exit without needing an
  // answer. Exit code 0 means it handed over; at the end of the test 3 means it found no running
  // copy.
  EXPECT_EQ(start.wait_exit(5s), 0);
  ASSERT_TRUE(pump_until([&] { return tray_.pending == TrayCommand::open; }));
  EXPECT_EQ(counts_.raised, 1);
  take_tray_command(tray_);

  // Messages another client may send: a show request with arguments, another
  // type, a synthetic click on the icon and a synthetic hotkey press.
  const Window tray_window = tray_.window->tray_window().window();
  // Client messages always come through XSendEvent, so being synthetic cannot mark them as wrong.
  // The tray has to judge them by type and arguments.
  auto client_message = [&](Atom type, long arg) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = tray_window;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = arg;
    XSendEvent(d_, tray_window, False, NoEventMask, &ev);
  };
  // The right message type, refused only because its argument is not zero.
  client_message(XInternAtom(d_, os::kShowMessage, False), 1);
  client_message(XInternAtom(d_, "LUMEKO_QUIT", False), 0);
  // A WM_PROTOCOLS message whose atom is zero, and so not a request to close the window.
  client_message(XInternAtom(d_, "WM_PROTOCOLS", False), 0);
  XEvent click{};
  click.xbutton.type = ButtonRelease;
  click.xbutton.window = tray_.window->icon_window();
  click.xbutton.button = Button1;
  // The server marks events sent this way as synthetic, which sets this click and the key press
  // below apart from real input.
  XSendEvent(d_, tray_.window->icon_window(), False, ButtonReleaseMask, &click);
  // Registered first, so that the forged key press is refused for being synthetic and not because
  // the hotkey is off.
  set_overlay_hotkey(tray_, true);
  XEvent key{};
  key.xkey.type = KeyPress;
  key.xkey.window = key.xkey.root = DefaultRootWindow(d_);
  key.xkey.keycode = XKeysymToKeycode(d_, 'o');
  key.xkey.state = ControlMask | ShiftMask;
  XSendEvent(d_, tray_window, False, KeyPressMask, &key);
  XFlush(d_);
  pump_for(200ms);
  EXPECT_EQ(tray_.pending, TrayCommand::none);
  // Still the one raise from the real second start above.
  EXPECT_EQ(counts_.raised, 1);

  // Without a running copy the second start goes on.
  remove_tray(tray_);
  Child alone = Child::start({second}, {"DISPLAY=" + server_->display});
  EXPECT_EQ(alone.wait_exit(5s), 3);
}

TEST_F(TrayX11, BalloonClickOpensTheChatAndTooltipCountsUnread) {
  set_tray_status(tray_, 0, 3, true);
  auto name = host_.wait_for("name", 2s);
  ASSERT_TRUE(name);
  EXPECT_NE(name->find("Lumeko · непрочитанных чатов 3"), std::string::npos) << *name;
  auto shown = notifier_->wait_for("notify", 2s);
  ASSERT_TRUE(shown);
  // The id begins after the seven characters of "notify " and ends at the next space: in "notify
  // 12 ..." that space is at 9, so two characters are taken.
  const std::string id = shown->substr(7, shown->find(' ', 7) - 7);
  EXPECT_NE(
      shown->find(
          "Lumeko\tНовое сообщение. Нажмите, чтобы открыть чат.\tdefault,Открыть\tsuppress-sound"),
      std::string::npos)
      << *shown;
  pump_for(100ms);  // the reply with the id arrives

  // The same signal from another bus client is not ours to act on.
  DBusConnection* other = dbus_connection_open_private(bus_->address.c_str(), nullptr);
  // A private connection has its own sender name on the bus. The forged signal matches the real
  // one in path, interface, name and id, so the sender is all the tray can refuse it by.
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(dbus_bus_register(other, nullptr));
  DBusMessage* s = dbus_message_new_signal("/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "ActionInvoked");
  dbus_uint32_t v = static_cast<dbus_uint32_t>(std::stoul(id));
  const char* action = "default";
  dbus_message_append_args(s, DBUS_TYPE_UINT32, &v, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID);
  dbus_connection_send(other, s, nullptr);
  // Sending only queues the message; the flush writes it out. The queue holds its own reference,
  // so ours can be dropped afterwards.
  dbus_connection_flush(other);
  dbus_message_unref(s);
  pump_for(200ms);
  EXPECT_EQ(tray_.pending, TrayCommand::none);
  // libdbus requires a private connection to be closed before its last reference is dropped.
  dbus_connection_close(other);
  dbus_connection_unref(other);

  // Now the service itself sends the signal for the same id, which shows that the id was valid all
  // along.
  notifier_->write_line("click " + id);
  ASSERT_TRUE(pump_until([&] { return tray_.pending == TrayCommand::open_last_chat; }));
  EXPECT_EQ(counts_.raised, 1);

  set_tray_status(tray_, 0, 0, false);
  name = host_.wait_for("name", 2s);
  ASSERT_TRUE(name);
  // Only the part after the last space is compared: with a count still in the tooltip it would be
  // the number.
  EXPECT_EQ(name->substr(name->rfind(' ') + 1), "Lumeko");
}

TEST_F(TrayX11, HidingGivesFourFastTicksThenTheCallPeriod) {
  const auto start = TrayClock::now();
  set_background_wake(tray_, true, true, start);
  std::vector<long> at;
  // Each deadline is handed back to tray_poll as the current time, so the recorded times are exact
  // however late the thread wakes. The loop stops at 460 ms, before the next call tick at 600.
  while (auto next = tray_next_deadline(tray_)) {
    if (*next - start > 460ms) break;
    std::this_thread::sleep_until(*next);
    const int before = counts_.painted;
    tray_poll(tray_, *next);
    // One entry for each paint, so a tick that painted twice would show as a repeated time and one
    // that did not paint would be absent.
    for (int i = before; i < counts_.painted; ++i) {
      at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*next - start).count());
    }
  }
  // Two series merged: the fast ticks at 40, 80, 120 and 160 ms, and the call period of 150 ms at
  // 150, 300 and 450.
  EXPECT_EQ(at, (std::vector<long>{40, 80, 120, 150, 160, 300, 450}));

  // While hidden a job's wake-up paints the window; shown again, it asks for a redraw.
  std::thread([&] { wake_ui(*tray_.main_window); }).join();
  // Seven ticks and this one wake-up. Joining the thread first makes the count final.
  EXPECT_EQ(counts_.painted, 8);
  set_background_wake(tray_, false, false);
  EXPECT_FALSE(tray_next_deadline(tray_));
  const int redrawn = counts_.redrawn;
  std::thread([&] { wake_ui(*tray_.main_window); }).join();
  EXPECT_EQ(counts_.redrawn, redrawn + 1);
  EXPECT_EQ(counts_.painted, 8);

  // Hidden without a call: the same four fast ticks are used up by the loop, and the next deadline
  // then falls 2000 ms after hiding.
  set_background_wake(tray_, true, false, start);
  for (int i = 0; i < 4; ++i)
    tray_poll(tray_, *tray_next_deadline(tray_));
  EXPECT_EQ(*tray_next_deadline(tray_), start + 2000ms);
}

// The link outlives the tray here, as it may when a job still holds it. Destroying the tray must
// therefore clear the wake target; afterwards wake_ui asks for a redraw, as for a visible window.
TEST_F(TrayX11, ADroppedTrayLeavesNoWakeTarget) {
  Counts other;
  auto link = link_to(other);
  {
    TrayState second = create_tray_icon(link, gui_.get(), test_icon(), server_->display);
    ASSERT_TRUE(second.window);
    set_background_wake(second, true, false);
    wake_ui(*link);
    EXPECT_EQ(other.painted, 1);
  }  // dropped while hidden, without remove_tray
  wake_ui(*link);
  EXPECT_EQ(other.painted, 1);
  EXPECT_EQ(other.redrawn, 1);
}

TEST_F(TrayX11, LayeredWindowShowsPixelsAndLetsClicksThrough) {
  // A plain window below, listening for clicks.
  const Window below =
      XCreateSimpleWindow(d_, DefaultRootWindow(d_), 280, 280, 200, 200, 0, 0, 0x202020);
  XSelectInput(d_, below, ButtonPressMask);
  XMapWindow(d_, below);
  // The window below must be on the server before the overlay, which is created over another
  // connection, is put on top of it.
  XSync(d_, False);

  os::X11LayeredWindow overlay(tray_.window->display(),
                               {"Lumeko · Голос", true, "_NET_WM_WINDOW_TYPE_NOTIFICATION"}, 0);
  ASSERT_TRUE(overlay.valid());
  std::vector<std::uint8_t> bgra(100 * 60 * 4);
  for (std::size_t i = 0; i < 100 * 60; ++i) {
    // The bytes run blue, green, red, alpha, so 0x40, 0x80, 0xC0 reads back from the screen as
    // 0xC08040.
    bgra[i * 4] = 0x40, bgra[i * 4 + 1] = 0x80, bgra[i * 4 + 2] = 0xC0, bgra[i * 4 + 3] = 0xFF;
  }
  ASSERT_TRUE(overlay.present(300, 300, 100, 60, bgra));
  XSync(d_, False);
  XImage* shot = XGetImage(d_, DefaultRootWindow(d_), 310, 310, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(XGetPixel(shot, 0, 0) & 0xFFFFFF, 0xC08040u);
  XDestroyImage(shot);

  // The point lies inside both windows, so the press arrives only if the overlay takes no input.
  EXPECT_TRUE(click_reaches(below, 320, 320))
      << "the click did not reach the window below the overlay";

  // X11 cannot keep the window out of screen capture: wanting it keeps it hidden.
  LayeredWindow host = new_layered_host_on(overlay);
  ASSERT_TRUE(prepare_bitmap(host, 100, 60));
  // The picture has just the size the bitmap was prepared for: 100 * 60 * 4 = 24000 bytes.
  host.pixels = bgra;
  ASSERT_TRUE(show_layered_frame(host, 300, 300, 5, false));
  apply_capture_exclusion(host, true);
  // Requests of two X connections have no order between them. Syncing the tray's connection makes
  // sure the server has carried out the unmapping before `d_` asks about it.
  XSync(tray_.window->display(), False);
  XWindowAttributes a{};
  XGetWindowAttributes(d_, overlay.window(), &a);
  EXPECT_EQ(a.map_state, IsUnmapped);
  // The last argument is the wish to stay out of capture: while it is set no frame is shown and
  // the call says so.
  EXPECT_FALSE(show_layered_frame(host, 300, 300, 6, true));
  XGetWindowAttributes(d_, overlay.window(), &a);
  EXPECT_EQ(a.map_state, IsUnmapped);
  EXPECT_TRUE(show_layered_frame(host, 300, 300, 7, false));
  XSync(tray_.window->display(), False);
  XGetWindowAttributes(d_, overlay.window(), &a);
  EXPECT_EQ(a.map_state, IsViewable);
  XDestroyWindow(d_, below);
}

TEST_F(TrayX11, OverlayAppearsAtItsCornerWithSpeakersAndLetsClicksThrough) {
  const Window below =
      XCreateSimpleWindow(d_, DefaultRootWindow(d_), 700, 500, 324, 268, 0, 0, 0x505050);
  XSelectInput(d_, below, ButtonPressMask);
  XMapWindow(d_, below);
  XSync(d_, False);

  OverlayState overlay;
  const std::string display = server_->display;
  // The overlay's platform calls are replaced so that it opens on the private display and takes
  // its work area from the tray's window.
  overlay.platform.make_window = [display] { return os::open_overlay_window(display); };
  overlay.platform.foreground_work_area = [this] {
    return std::optional<os::ScreenRect>(tray_.window->work_area());
  };
  testing::FakeCall call;
  call.options.x = call.options.y = 1000;  // bottom-right corner
  call.options.scale = 100;
  call.options.opacity = 100;
  call.members = {testing::voice_member("me", 1), testing::voice_member("anna", 3),
                  testing::voice_member("boris", 4, true)};
  call.cards["anna"].display = "Анна";
  // The number is anna's, the second member, so the highlight is expected behind the second row.
  call.speaking = {3};
  // One whole interface frame at a given time, with the overlay updated between its begin and end.
  auto frame = [&](double t) {
    FrameInput in;
    in.time = t;
    begin_frame(*gui_, in);
    overlay_update(overlay, *gui_, call.source());
    end_frame(*gui_);
    XSync(d_, False);
  };
  frame(1.0);
  ASSERT_TRUE(overlay.host);
  const Color K = mix(sidebar_color(), accent_color(), 0.048f);
  // Waits for the overlay's pixels to arrive; the result is checked on the grabbed picture below.
  settled_pixel(1024 - 178 + 10, 768 - 140 + 130, K);
  // 178 x 140 points at the bottom-right corner of the 1024 x 768 screen.
  const Image shot = grab(1024 - 178, 768 - 140, 178, 140, "tray_overlay");
  EXPECT_EQ(at(shot, 10, 130), K);
  // Without a compositor the transparent corner shows as black.
  EXPECT_EQ(at(shot, 0, 0), rgb(0, 0, 0));
  // The speaking member's highlight lies behind the second row.
  EXPECT_NE(at(shot, 60, 2 + 47 + 34 + 14), K);

  // The point lies in the overlay, which spans x 846 to 1024 and y 628 to 768, and also in the
  // window below.
  EXPECT_TRUE(click_reaches(below, 950, 700))
      << "the click did not reach the window below the overlay";

  call.options.icons = true;
  frame(1.1);
  settled_pixel(1024 - 116 + 10, 768 - 48 + 30, K);
  grab(1024 - 116, 768 - 48, 116, 48, "tray_overlay_icons");

  // Presenting the own screen wants the overlay kept out of capture, which X11
  // cannot do: the overlay hides until the wish is gone.
  const int probe_x = 1024 - 116 + 10, probe_y = 768 - 48 + 30;
  exclude_from_capture(overlay, true);
  // 0x505050 is the background of the window below, seen once the overlay is unmapped.
  EXPECT_EQ(settled_pixel(probe_x, probe_y, rgb(0x50, 0x50, 0x50)), rgb(0x50, 0x50, 0x50));
  // Changing the speakers gives the next frame something new to draw, which must not bring the
  // hidden overlay back.
  call.speaking.clear();
  frame(1.2);
  // A plain pause, because settled_pixel would return at once on the colour already there and miss
  // an overlay that appears late.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(at(grab(probe_x, probe_y, 1, 1), 0, 0), rgb(0x50, 0x50, 0x50));
  exclude_from_capture(overlay, false);
  // Dropping the wish is followed by another frame, which puts the overlay back on the screen.
  frame(1.3);
  EXPECT_EQ(settled_pixel(probe_x, probe_y, K), K);
  tear_down_overlay(overlay);
  XDestroyWindow(d_, below);
}

}  // namespace
}  // namespace lumeko
