// The real program with its tray on a private Xvfb with openbox, the test tray
// host and a private D-Bus bus: the icon docks, its clicks open the window and
// the popup's quit row ends the program, a second start hands over to the first,
// closing hides to the tray or quits without an icon, and a hidden window gets
// its frames from the tray's wake timers. A hidden window puts nothing to the
// X server: its frames are counted from the lines of a copy of the program
// that tells each frame on stdout.
// Screenshots: <build>/screenshots/e2e_tray_*.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tray/test_processes.h"
// Xlib's macros (None, Bool, Status) must come after everything else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/record.h>

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

// How long a state may take to come on a busy machine before the test gives
// up; a state that comes returns at once.
constexpr std::chrono::milliseconds kStateLimit = 30s;

// Polls `done` every 20 ms until it holds or `limit` passed.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = kStateLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// What the X server saw the program's window connection do, with the server's
// millisecond clock: images put to a window (one per shown frame) and unmaps
// (the window hidden).
class RequestLog {
 public:
  struct Entry {
    unsigned long time;
    bool unmap;  // else a frame
  };

  // Records the requests of the client that owns `window`.
  RequestLog(const std::string& display, Window window) {
    control_ = XOpenDisplay(display.c_str());
    data_ = XOpenDisplay(display.c_str());
    if (control_ == nullptr || data_ == nullptr) return;
    int major = 0, event = 0, error = 0;
    if (!XQueryExtension(control_, "MIT-SHM", &major, &event, &error)) major = 0;
    shm_major_ = major;
    XRecordRange* core = XRecordAllocRange();
    core->core_requests.first = X_UnmapWindow;
    core->core_requests.last = X_UnmapWindow;
    XRecordRange* put = XRecordAllocRange();
    put->core_requests.first = X_PutImage;
    put->core_requests.last = X_PutImage;
    std::vector<XRecordRange*> ranges = {core, put};
    XRecordRange* shm = nullptr;
    if (major != 0) {
      shm = XRecordAllocRange();
      shm->ext_requests.ext_major.first = shm->ext_requests.ext_major.last =
          static_cast<unsigned char>(major);
      shm->ext_requests.ext_minor.first = shm->ext_requests.ext_minor.last = 3;  // PutImage
      ranges.push_back(shm);
    }
    XRecordClientSpec client = window;
    context_ = XRecordCreateContext(control_, 0, &client, 1, ranges.data(), int(ranges.size()));
    for (XRecordRange* r : ranges)
      XFree(r);
    XSync(control_, False);
    if (context_ == 0) return;
    reader_ = std::thread(
        [this] { XRecordEnableContext(data_, context_, &RequestLog::intercept, XPointer(this)); });
    // Every recording starts with a StartOfData record.
    eventually([&] { return started_.load(); }, 3s);
  }
  ~RequestLog() {
    if (reader_.joinable()) {
      XRecordDisableContext(control_, context_);
      XSync(control_, False);
      reader_.join();
    }
    if (context_ != 0) XRecordFreeContext(control_, context_);
    if (data_ != nullptr) XCloseDisplay(data_);
    if (control_ != nullptr) XCloseDisplay(control_);
  }
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  bool recording() const { return started_; }
  std::vector<Entry> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  static void intercept(XPointer self_ptr, XRecordInterceptData* d) {
    auto* self = reinterpret_cast<RequestLog*>(self_ptr);
    if (d->category == XRecordStartOfData) self->started_ = true;
    if (d->category == XRecordFromClient && d->data_len > 0) {
      const unsigned char major = d->data[0];
      const bool unmap = major == X_UnmapWindow;
      const bool frame =
          major == X_PutImage || (self->shm_major_ != 0 && major == self->shm_major_);
      if (unmap || frame) {
        std::lock_guard lock(self->mutex_);
        self->entries_.push_back({d->server_time, unmap});
      }
    }
    XRecordFreeData(d);
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  XRecordContext context_ = 0;
  int shm_major_ = 0;
  std::thread reader_;
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

class ProgramTray : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    // Windows come and go while the test looks at them: the window manager's
    // client list still names a window that closed a moment ago. A request about
    // such a window fails quietly (the helpers read the failure as "not there")
    // instead of Xlib's default, which ends the test process on the spot.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    d_ = XOpenDisplay(x_.display.c_str());
    ASSERT_NE(d_, nullptr);
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + x_.display});
    ASSERT_TRUE(eventually([&] {
      return root_property(XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False)).size() == 1;
    }));
    std::string templ = (fs::temp_directory_path() / "lumeko-traywire-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    home_ = templ;
  }
  void TearDown() override {
    for (Child* c : {&second_, &app_})
      if (c->running()) c->stop();
    if (host_.running()) host_.stop();
    wm_.stop();
    if (d_ != nullptr) XCloseDisplay(d_);
    bus_.process.stop();
    x_.process.stop();
    fs::remove_all(home_);
  }

  std::vector<std::string> program_env() const {
    return {"DISPLAY=" + x_.display, "LOCALAPPDATA=" + home_.string(), "HOME=" + home_.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address};
  }

  // Starts the tray host; waits until it owns the tray, then moves it to the
  // bottom right, clear of the program's window.
  void start_host() {
    host_ = Child::start({lumeko::testing::support_program("lumeko_test_tray_host")},
                         {"DISPLAY=" + x_.display});
    auto ready = host_.wait_for("ready", kStateLimit);
    ASSERT_TRUE(ready) << "the tray host did not start";
    const Window host_window = std::stoul(ready->substr(6), nullptr, 16);
    // Asked again until the window manager moved it; a map request that came
    // while the window manager was still starting up is repeated too.
    ASSERT_TRUE(eventually([&] {
      if (!viewable(host_window)) {
        XMapWindow(d_, host_window);
        XFlush(d_);
        return false;
      }
      xdotool({"windowmove", std::to_string(host_window), "1320", "900"});
      return screen_point(host_window, 0, 0).first >= 1300;
    }));
  }

  // Starts the program and waits for its main window on the screen; with a tray
  // host, also for the docked icon.
  void start_program(const char* program = LUMEKO_PROGRAM) {
    app_ = Child::start({program}, program_env());
    ASSERT_TRUE(eventually([&] { return (window_ = main_window()) != 0 && viewable(window_); }))
        << "no window";
    if (host_.running()) {
      auto line = host_.wait_for("docked", kStateLimit);
      ASSERT_TRUE(line) << "the icon did not dock";
      EXPECT_NE(line->find(" Lumeko"), std::string::npos) << *line;
      icon_ = std::stoul(line->substr(7), nullptr, 16);
    }
    // Past the start-up splash: the sign-in page's card column is drawn.
    ASSERT_TRUE(eventually([&] {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d_, window_, &a) == 0) return false;
      const unsigned long c = window_pixel(a.width - 20, 700);
      return c == 0x111724 || c == 0x0C111B;
    })) << "no sign-in page";
  }

  // A pixel of the window as 0xRRGGBB (the server's 24-bit TrueColor visual),
  // or 0 when it cannot be read.
  unsigned long window_pixel(int x, int y) {
    XImage* image = XGetImage(d_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  // The window has the keyboard focus (itself or a window inside it).
  bool has_focus(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    for (Window at = focus; at != 0 && at != PointerRoot;) {
      if (at == w) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(d_, at, &root, &parent, &children, &n) == 0) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      at = parent;
    }
    return false;
  }

  std::vector<unsigned long> root_property(Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), name, 0, 1024, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        auto* v = reinterpret_cast<unsigned long*>(data);
        out.assign(v, v + n);
      }
      XFree(data);
    }
    return out;
  }

  // Top-level client windows of the program (class "lumeko").
  std::vector<Window> program_windows() {
    std::vector<Window> out;
    for (unsigned long w : root_property(XInternAtom(d_, "_NET_CLIENT_LIST", False))) {
      XClassHint hint{};
      if (XGetClassHint(d_, Window(w), &hint) == 0) continue;
      if (hint.res_class != nullptr && std::string(hint.res_class) == "lumeko")
        out.push_back(Window(w));
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return out;
  }
  Window main_window() {
    auto windows = program_windows();
    return windows.empty() ? 0 : windows.front();
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return w != 0 && XGetWindowAttributes(d_, w, &a) != 0 && a.map_state == IsViewable;
  }
  // The window on top of the window manager's stacking order.
  Window top_window() {
    auto list = root_property(XInternAtom(d_, "_NET_CLIENT_LIST_STACKING", False));
    return list.empty() ? 0 : Window(list.back());
  }
  // The tray popup: the tray window ("Lumeko Tray") while it is shown.
  std::optional<XWindowAttributes> shown_popup() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::optional<XWindowAttributes> found;
    if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n) == 0) return found;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(d_, children[i], &name) != 0 && name != nullptr) {
        XWindowAttributes a{};
        if (std::string(name) == "Lumeko Tray" && XGetWindowAttributes(d_, children[i], &a) &&
            a.map_state == IsViewable)
          found = a;
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::pair<int, int> screen_point(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
    return {rx, ry};
  }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = Child::start(argv, {"DISPLAY=" + x_.display});
    EXPECT_EQ(c.wait_exit(kStateLimit), 0);
  }
  void click_at(std::pair<int, int> p, int button = 1) {
    xdotool({"mousemove", std::to_string(p.first), std::to_string(p.second), "click",
             std::to_string(button)});
  }
  void click_icon(int button) { click_at(screen_point(icon_, 12, 12), button); }
  // The title bar's close button.
  void click_close() {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, window_, &a);
    click_at(screen_point(window_, a.width - 28, 19));
  }
  fs::path screenshot(const std::string& name) {
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    const fs::path file = dir / ("e2e_tray_" + name + ".png");
    Child c = Child::start({"/usr/bin/import", "-window", "root", file.string()},
                           {"DISPLAY=" + x_.display});
    EXPECT_EQ(c.wait_exit(10s), 0);
    return file;
  }

  lumeko::testing::XServer x_;
  lumeko::testing::Bus bus_;
  Display* d_ = nullptr;
  Child wm_, host_, app_, second_;
  fs::path home_;
  Window window_ = 0, icon_ = 0;
};

TEST_F(ProgramTray, IconOpensTheWindowAndThePopupQuits) {
  start_host();
  start_program();
  // Hidden to the tray, a left click on the icon brings the window back.
  click_close();
  ASSERT_TRUE(eventually([&] { return !viewable(window_); })) << "close did not hide";
  click_icon(1);
  ASSERT_TRUE(eventually([&] { return viewable(window_); })) << "the icon did not open it";
  EXPECT_TRUE(eventually([&] { return top_window() == window_; }));
  // The window manager hands the focus over a moment later; a popup open by
  // then would close, as it does whenever it loses the focus.
  EXPECT_TRUE(eventually([&] { return has_focus(window_); }));

  // A right click opens the popup above the icon (the tray sits at the bottom).
  click_icon(3);
  std::optional<XWindowAttributes> popup;
  eventually([&] { return (popup = shown_popup()).has_value(); });
  ASSERT_TRUE(popup) << "no popup";
  EXPECT_EQ(popup->width, 262);
  EXPECT_EQ(popup->height, 216);  // signed out: open, updates and quit
  // Past the slide-in, for the picture: the popup comes down 6 points to rest.
  eventually([&] {
    const auto before = shown_popup();
    std::this_thread::sleep_for(100ms);
    const auto after = shown_popup();
    return before && after && before->y == after->y && after->y >= popup->y;
  });
  screenshot("popup_over_window");

  // The last row quits: the program ends and the icon leaves the tray.
  const int quit_row_middle = 74 + 40 * 2 + 10 + 19;
  click_at({popup->x + 131, popup->y + quit_row_middle});
  EXPECT_EQ(app_.wait_exit(kStateLimit), 0);
  EXPECT_TRUE(host_.wait_for("undocked", kStateLimit));
}

TEST_F(ProgramTray, SecondStartEndsAtOnceAndRaisesTheFirst) {
  start_host();
  start_program();
  // Another window covering it, then hidden to the tray: the second start
  // brings it back to the front either way.
  const Window cover =
      XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1600, 1000, 0, 0, 0x336699);
  XMapWindow(d_, cover);
  XFlush(d_);
  ASSERT_TRUE(eventually([&] { return top_window() == cover; }));
  struct Case {
    const char* name;
    bool hide_first;
  } cases[] = {{"covered", false}, {"hidden in the tray", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hide_first) {
      XRaiseWindow(d_, cover);
      XFlush(d_);
      // Hidden through the close button (the cover is raised after the click).
      XLowerWindow(d_, cover);
      XFlush(d_);
      ASSERT_TRUE(eventually([&] { return top_window() == window_; }));
      click_close();
      ASSERT_TRUE(eventually([&] { return !viewable(window_); }));
    }
    // It ends without a window of its own.
    second_ = Child::start({LUMEKO_PROGRAM}, program_env());
    int status = -1;
    bool own_window = false;
    EXPECT_TRUE(eventually([&] {
      for (Window w : program_windows())
        own_window = own_window || w != window_;
      return (status = second_.wait_exit(0ms)) != -1;
    })) << "the second start did not end";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(own_window) << "the second start opened a window of its own";
    EXPECT_TRUE(eventually([&] { return viewable(window_); }));
    EXPECT_TRUE(eventually([&] { return top_window() == window_; }));
    EXPECT_TRUE(app_.running());
  }
  XDestroyWindow(d_, cover);
}

TEST_F(ProgramTray, CloseHidesWithAnIconAndQuitsWithout) {
  struct Case {
    const char* name;
    bool tray_host;
  } cases[] = {{"icon docked", true}, {"no tray to dock in", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tray_host) start_host();
    start_program();
    click_close();
    if (c.tray_host) {
      ASSERT_TRUE(eventually([&] { return !viewable(window_); }));
      std::this_thread::sleep_for(500ms);
      EXPECT_TRUE(app_.running()) << "closing with an icon ended the program";
      app_.stop();
      host_.stop();
    } else {
      EXPECT_EQ(app_.wait_exit(kStateLimit), 0) << "closing without an icon did not quit";
    }
  }
}

TEST_F(ProgramTray, TerminationSignalEndsItShownOrHidden) {
  start_host();
  struct Case {
    const char* name;
    bool hidden;
  } cases[] = {{"shown", false}, {"hidden in the tray", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_program();
    if (c.hidden) {
      click_close();
      ASSERT_TRUE(eventually([&] { return !viewable(window_); }));
    }
    ::kill(app_.pid(), SIGTERM);
    EXPECT_EQ(app_.wait_exit(kStateLimit), 0) << "the program did not end";
    EXPECT_TRUE(host_.wait_for("undocked", kStateLimit)) << "the icon stayed";
  }
}

TEST_F(ProgramTray, HiddenWindowWakesFourTimesFastThenEveryTwoSeconds) {
  start_host();
  start_program(LUMEKO_FRAME_TRACE_PROGRAM);
  // No input may be pending when it hides, or the frames that finish it would
  // mix with the ticks: the pointer and the focus leave the window first, and
  // the close comes from the window manager's side, as a delete request.
  xdotool({"mousemove", "1590", "10"});
  XSetInputFocus(d_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(d_);
  ASSERT_TRUE(eventually([&] { return !has_focus(window_); }));
  RequestLog log(x_.display, window_);
  ASSERT_TRUE(log.recording()) << "the X server records nothing";
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window_;
  close.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(d_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(d_, window_, False, NoEventMask, &close);
  XFlush(d_);

  // Frames from the first hidden one (the frame that hid the window), in ms
  // of the program's clock; read until the second slow tick came.
  std::vector<long> after;
  std::optional<long> hidden_at;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while ((after.empty() || after.back() < 3500) && std::chrono::steady_clock::now() < until) {
    const std::optional<std::string> line = app_.read_line(1s);
    if (!line) {
      if (app_.output_ended()) break;
      continue;
    }
    long long ms = 0;
    char shown[8] = {};
    if (std::sscanf(line->c_str(), "frame %lld %7s", &ms, shown) != 2) continue;
    if (!hidden_at && std::string(shown) == "hidden") hidden_at = long(ms);
    if (hidden_at) after.push_back(long(ms) - *hidden_at);
  }
  ASSERT_TRUE(hidden_at) << "the window was not hidden";
  ASSERT_TRUE(!after.empty() && after.back() >= 3500) << "no ticks";
  std::string seen;
  for (long t : after)
    seen += std::to_string(t) + " ";
  SCOPED_TRACE("frames at " + seen);
  // The hiding frame and perhaps one for the window system's own notices,
  // then four ticks 40 ms apart, then nothing until the two-second timer,
  // then nothing until its next tick. A busy machine runs late, never early:
  // the bounds between the groups are far from both.
  auto count = [&](long from, long to) {
    return std::count_if(after.begin(), after.end(), [&](long t) { return t >= from && t < to; });
  };
  EXPECT_GE(count(0, 1500), 5) << "fewer than four fast ticks";
  EXPECT_LE(count(0, 1500), 7) << "frames beside the fast ticks";
  EXPECT_EQ(count(1500, 3500), 1) << "not one slow tick in two seconds";
  // The window went from the screen, and its frames with it: nothing was put
  // to it after the unmap.
  const auto entries = log.entries();
  const auto unmap = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.unmap; });
  ASSERT_NE(unmap, entries.end()) << "the window was never unmapped";
  EXPECT_EQ(std::count_if(unmap, entries.end(), [](auto& e) { return !e.unmap; }), 0)
      << "a hidden window put frames";
  EXPECT_TRUE(app_.running());
}

}  // namespace
}  // namespace lumeko
