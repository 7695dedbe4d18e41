/*
 * Runs whole-program tests on private X displays: a server process, and program windows driven
 * from outside with command-line X tools. Input goes in as xdotool commands, and state comes back
 * as pixels read with ImageMagick's import, since the helpers see nothing of the program but its
 * window and child processes. A display has to be up before a window starts on it, and the window
 * id found at that start is what later clicks and pixel reads aim at. The server's output is
 * drained by one thread into a queue under a mutex, from which the test takes lines in order.
 * Steps that span several screens poll for a known colour before they click, and return an empty
 * string for success or a text that says what did not appear.
 */
#include "tests/support/e2e.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tests/support/tray/test_processes.h"

// Xlib last: its macros (None, Bool) would clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace lumeko::testing_support {

namespace fs = std::filesystem;

namespace {

// Time the program gets to take a click or typed text before the next step.
constexpr auto kAfterClick = 250ms, kAfterTyping = 200ms, kAfterScroll = 300ms;

// Builds ImageMagick's geometry, size before offset: crop(10, 20, 300, 40) gives " -crop
// 300x40+10+20". The leading blank lets callers append it straight to the window id.
std::string crop(int x, int y, int w, int h) {
  return " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

// Fractions are cut off, not rounded: at(709.4, 5.9) gives " 709 5".
std::string at(float x, float y) {
  return " " + std::to_string(int(x)) + " " + std::to_string(int(y));
}

}  // namespace

// The tolerance is inclusive and holds for each channel by itself: with tolerance 2, 200 and 202
// match, while 200 and 203 do not, however close the other two channels are.
bool near(Rgb8 a, Rgb8 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TestRoot::TestRoot(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in templ, so the path is taken from there
  // afterwards. On failure path_ stays empty, and the destructor then removes nothing.
  if (::mkdtemp(templ.data())) path_ = templ;
}

TestRoot::~TestRoot() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

// Xvfb comes first because the window manager needs its display name. The root property is set by
// a running window manager, so waiting for it keeps programs from mapping windows before anyone
// manages them.
bool TestDisplay::start(int width, int height) {
  auto x = start_xvfb(width, height);
  if (!x) return false;
  x_ = std::move(*x);
  wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + x_.display});
  return eventually([&] {
    return shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  });
}

// The window manager is a client of the X server, so it ends first; the other way round it would
// lose its connection.
void TestDisplay::stop() {
  if (wm_.running()) wm_.stop();
  if (x_.process.running()) x_.process.stop();
}

std::string TestDisplay::shell(const std::string& command) const {
  return display_shell(x_.display, command);
}

bool TestServer::start(const std::string& program, const fs::path& key_folder, const fs::path& root,
                       const std::string& listen, const std::vector<Account>& accounts,
                       std::vector<std::string> extra_args) {
  // The lock keeps test processes that use the same listen address from running servers at once:
  // "host:7000" becomes "lumeko-e2e-host-7000.lock", and a second process waits here. It is taken
  // once per object, because a second open of the file would get a lock of its own and block on
  // the first. It stays held across restart().
  if (lock_ < 0) {
    std::string name = "lumeko-e2e-" + listen + ".lock";
    std::replace(name.begin(), name.end(), ':', '-');
    // O_CLOEXEC keeps the descriptor out of the started programs; one that inherited it would hold
    // the lock beyond this object.
    lock_ = ::open((fs::temp_directory_path() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A signal can interrupt the wait for the lock; the call is then repeated.
    while (lock_ >= 0 && ::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  state_ = root / "server";
  std::error_code ec;
  fs::create_directories(state_, ec);
  // This call overwrites ec, yet a folder that could not be created still shows in the check
  // below, because the copy into it fails too.
  fs::copy_file(key_folder / "server.key", state_ / "server.key",
                fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  {
    // The inner block closes the stream, so the whole file is written before restart() starts the
    // server that is told to read it.
    std::ofstream seed(root / "seed.json");
    seed << "[";
    // Name and password go between the quotes unescaped, so they must hold no quote or backslash.
    // `more` is pasted in as further JSON members: with `"x": 1` the entry reads {"name": "a",
    // "password": "b", "x": 1}.
    for (std::size_t i = 0; i < accounts.size(); ++i)
      seed << (i ? ",\n" : "\n") << R"(  {"name": ")" << accounts[i].name << R"(", "password": ")"
           << accounts[i].password << '"'
           << (accounts[i].more.empty() ? "" : ", " + accounts[i].more) << "}";
    seed << "]\n";
  }
  // Kept as a member so that restart() can run the same command again on the same state folder.
  command_ = {program,
              "--listen",
              listen,
              "--state",
              state_.string(),
              "--seed",
              (root / "seed.json").string()};
  command_.insert(command_.end(), extra_args.begin(), extra_args.end());
  return restart();
}

TestServer::~TestServer() {
  stop();
  if (lock_ >= 0) ::close(lock_);  // closing releases the lock
}

// Ends a running server first, then waits for the line that names the endpoint. That wait reads
// the child directly, so the reader thread may start only afterwards: two readers would take lines
// from each other.
bool TestServer::restart() {
  stop();
  process_ = Child::start(command_);
  auto line = process_.wait_for("endpoint ", 10000ms);
  if (!line) return false;
  // Nine is the length of "endpoint " with its blank; the rest of the line is the endpoint.
  endpoint_ = line->substr(9);
  {
    // Clears what the previous run left, so that wait_for() cannot answer with an old line or give
    // up because of the old end.
    std::lock_guard lock(mutex_);
    lines_.clear();
    reading_ = true;
    ended_ = false;
  }
  reader_ = std::thread([this] { read_output(); });
  return true;
}

void TestServer::read_output() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!reading_) return;
    }
    // Read without the lock, so that wait_for() can work through the queue meanwhile. The short
    // timeout bounds how long stop_reading() waits for the thread to see the flag.
    std::optional<std::string> line = process_.read_line(100ms);
    std::lock_guard lock(mutex_);
    if (line) {
      lines_.push_back(std::move(*line));
      changed_.notify_all();
    } else if (process_.output_ended()) {
      // No line and the output closed means the end. A mere timeout sets nothing, and the loop
      // goes round again.
      ended_ = true;
      changed_.notify_all();
      return;
    }
  }
}

// The lock is released before the join; the thread needs it to read the flag, so joining while
// holding it would hang.
void TestServer::stop_reading() {
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
  }
  if (reader_.joinable()) reader_.join();
}

// Takes lines from the queue until one matches, and drops those before it. Waits must therefore
// follow the order of the output: after a wait for a later line, an earlier one can no longer be
// found.
std::optional<std::string> TestServer::wait_for(const std::string& prefix,
                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!lines_.empty()) {
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      if (line.starts_with(prefix)) return line;
    }
    // Checked after the queue is empty, so lines printed just before the server ended are still
    // found. Without a reader thread no line can come, and waiting would be pointless.
    if (ended_ || !reader_.joinable()) return std::nullopt;
    // A line may arrive just as the time runs out; then the loop looks through the queue once more
    // before giving up.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty())
      return std::nullopt;
  }
}

// The reader thread uses process_, so it has to be joined before the process is stopped and
// collected here.
void TestServer::stop() {
  stop_reading();
  if (process_.running()) process_.stop();
}

std::string ProgramWindow::start(const std::string& display, const std::string& program,
                                 const std::vector<std::string>& env,
                                 std::chrono::milliseconds limit) {
  display_ = display;
  window_.clear();
  std::vector<std::string> all{"DISPLAY=" + display};
  all.insert(all.end(), env.begin(), env.end());
  app_ = Child::start({program}, all);
  // The main window, not the docked tray icon of the same name.
  const bool shown = eventually(
      [&] {
        // Several windows can match the name, so the width decides, and the first match is taken.
        // While none matches, the output is empty and the poll goes on.
        window_ = shell(
            "for w in $(xdotool search --onlyvisible --name '^Lumeko$'); do "
            "xdotool getwindowgeometry --shell $w | grep -q 'WIDTH=1136' && echo $w; "
            "done | head -n1");
        return !window_.empty();
      },
      limit);
  return shown ? "" : "no window";
}

void ProgramWindow::stop() {
  if (app_.running()) app_.stop();
}

std::string ProgramWindow::shell(const std::string& command) const {
  return display_shell(display_, command);
}

// xwininfo reports IsViewable when the window and all its ancestors are mapped; a window hidden by
// unmapping does not pass.
bool ProgramWindow::viewable() const {
  return shell("xwininfo -id " + window_).find("IsViewable") != std::string::npos;
}

void ProgramWindow::move(float x, float y) const {
  shell("xdotool mousemove --window " + window_ + at(x, y));
}

void ProgramWindow::click(float x, float y, int button) const {
  shell("xdotool mousemove --window " + window_ + at(x, y) + " click " + std::to_string(button));
  std::this_thread::sleep_for(kAfterClick);
}

void ProgramWindow::type(const std::string& text, int delay_ms) const {
  // Has to come before xdotool types: characters outside ASCII may have no key on the display's
  // keyboard yet.
  map_keysyms(text);
  std::string quoted;
  // The text goes to the shell in single quotes, where a quote cannot be escaped. Each one closes
  // the string, adds an escaped quote and opens it again: it's becomes it'\''s.
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  shell("xdotool type --delay " + std::to_string(delay_ms) + " -- '" + quoted + "'");
  std::this_thread::sleep_for(kAfterTyping);
}

void ProgramWindow::key(const std::string& names) const {
  shell("xdotool key " + names);
  std::this_thread::sleep_for(kAfterTyping);
}

void ProgramWindow::map_keysyms(const std::string& text) const {
  testing_support::map_keysyms(display_, text);
}

// Gives each non-ASCII character of the text a key on the display's keyboard if it has none, using
// up spare keys. The mapping belongs to the X server, so it also serves the separate xdotool
// process that types afterwards.
void map_keysyms(const std::string& display, const std::string& text) {
  std::vector<KeySym> wanted;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Decodes UTF-8: the first byte gives the length and its low bits, and each following byte
    // adds six bits. For D0 96 the length is 2, D0 & 1F is 10, and (10 << 6) | 16 is 416 (all
    // hex), whose keysym is 1000416.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    // X keysyms for Unicode characters are the code point plus 0x1000000. ASCII is left to the
    // keys the layout already has.
    if (cp >= 0x80) wanted.push_back(KeySym(0x1000000 | cp));
  }
  if (wanted.empty()) return;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return;
  int low = 0, high = 0;
  XDisplayKeycodes(dpy, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(dpy, KeyCode(low), high - low + 1, &per);
  if (!map) {
    XCloseDisplay(dpy);
    return;
  }
  // Spare keys, from the top: first those without any symbol, then those
  // holding a character of an earlier text that this one does not need (an
  // earlier text's keys stay as they are while they are still wanted).
  const auto wanted_here = [&](KeySym sym) {
    return std::find(wanted.begin(), wanted.end(), sym) != wanted.end();
  };
  std::vector<int> spare, reusable;
  for (int code = high; code >= low; --code) {
    // The map holds `per` symbols for each keycode, and its first row belongs to `low`, not to
    // keycode 0.
    const KeySym* syms = map + std::size_t(code - low) * std::size_t(per);
    bool empty = true, earlier_char = true;
    for (int j = 0; j < per; ++j) {
      if (syms[j] == NoSymbol) continue;
      empty = false;
      // One ordinary symbol, or one this text needs, is enough to keep the key as it is.
      if (syms[j] < 0x1000000 || wanted_here(syms[j])) earlier_char = false;
    }
    if (empty)
      spare.push_back(code);
    else if (earlier_char)
      reusable.push_back(code);
  }
  XFree(map);
  // Keys without symbols go first, so earlier characters are given up only once those run out.
  spare.insert(spare.end(), reusable.begin(), reusable.end());
  std::size_t next = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    KeySym sym = wanted[i];
    // Passes over a character that came earlier in the text, one that already has a key, and
    // everything left when no spare key remains; such a rest stays unmapped without an error.
    if (std::find(wanted.begin(), wanted.begin() + std::ptrdiff_t(i), sym) !=
            wanted.begin() + std::ptrdiff_t(i) ||
        XKeysymToKeycode(dpy, sym) != 0 || next >= spare.size())
      continue;
    XChangeKeyboardMapping(dpy, spare[next++], 1, &sym, 1);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
}

// In X the wheel is a pair of buttons: a click of 5 is one notch down, a click of 4 one notch up.
void ProgramWindow::scroll(float x, float y, int notches, bool down) const {
  shell("xdotool mousemove --window " + window_ + at(x, y) + " click --repeat " +
        std::to_string(notches) + " --delay 30 " + (down ? "5" : "4"));
  std::this_thread::sleep_for(kAfterScroll);
}

// ImageMagick's text form ends with the line of the one pixel, and its first bracket holds the
// channels, as in "(255,128,0)". Without a bracket in the output the colour keeps its default
// value.
Rgb8 ProgramWindow::pixel(int x, int y) const {
  const std::string s =
      shell("import -window " + window_ + crop(x, y, 1, 1) + " -depth 8 txt:- | tail -n1");
  Rgb8 c;
  const auto open = s.find('(');
  if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
  return c;
}

// Pixels come row by row: the one at column i of row j is element j * w + i. od's -v matters,
// since without it repeated lines would shrink to a "*" and pixels would be missing.
std::vector<Rgb8> ProgramWindow::strip(int x, int y, int w, int h) const {
  // The raw bytes as decimal numbers: a few times smaller and faster to make
  // than ImageMagick's text listing of every pixel, which takes seconds for a
  // large area on a busy machine.
  const std::string s =
      shell("import -window " + window_ + crop(x, y, w, h) + " -depth 8 rgb:- | od -An -v -tu1");
  std::vector<Rgb8> out;
  int channel[3] = {0, 0, 0}, n = 0, value = -1;
  for (const char c : s) {
    if (c >= '0' && c <= '9') {
      // Builds a number digit by digit, where -1 means that none has begun: "255" goes 2, 25, 255.
      // Runs of blanks between numbers are then skipped by the check below.
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      continue;
    }
    if (value < 0) continue;
    channel[n++] = value;
    value = -1;
    if (n == 3) {
      out.push_back({channel[0], channel[1], channel[2]});
      n = 0;
    }
  }
  // The shell helper strips trailing blanks, so the last number has nothing after it to complete
  // it in the loop.
  if (value >= 0) {
    channel[n++] = value;
    if (n == 3) out.push_back({channel[0], channel[1], channel[2]});
  }
  return out;
}

int ProgramWindow::count(int x, int y, int w, int h, const std::function<bool(Rgb8)>& test) const {
  const auto px = strip(x, y, w, h);
  return int(std::count_if(px.begin(), px.end(), test));
}

// Counts the pixels that differ from the ground colour, a measure of how much is drawn in an area
// without knowing what it is.
int ProgramWindow::ink(int x, int y, int w, int h, Rgb8 ground, int tolerance) const {
  return count(x, y, w, h, [&](Rgb8 c) { return !near(c, ground, tolerance); });
}

// A hash of the raw pixels: comparing two of them shows whether an area changed, down to a single
// channel step, without keeping the pixels.
std::string ProgramWindow::digest(int x, int y, int w, int h) const {
  return shell("import -window " + window_ + crop(x, y, w, h) + " -depth 8 rgb:- | md5sum");
}

void ProgramWindow::screenshot(const fs::path& folder, const std::string& name) const {
  std::error_code ec;
  fs::create_directories(folder, ec);
  shell("import -window " + window_ + " " + (folder / (name + ".png")).string());
}

std::string ProgramWindow::sign_in_on_card(const std::string& name, const std::string& password,
                                           Rgb8 background, Rgb8 accent, bool keep_greeting) const {
  constexpr float W = kWindowWidth, H = kWindowHeight;
  const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
  const float x0 = (L + W - 350) / 2, y0 = (H + kTitleBarHeight) / 2 - 414.0f / 2;
  if (!eventually([&] { return pixel(int(W - 20), 700) == background && !desktop_shown(accent); }))
    return name + ": no sign-in page";
  click(x0 + 175, y0 + 171);
  type(name);
  click(x0 + 150, y0 + 232);
  type(password);
  click(x0 + 175, y0 + 414 - 44);  // "Войти"
  // The rules page the first time on this computer, then the desktop.
  const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
  const auto rules_page = [&] { return pixel(int(rx + w - 20), int(H - 30)) == accent; };
  // Three outcomes count: the rules page, the bare desktop, or the desktop already dimmed by the
  // greeting.
  if (!eventually(
          [&] { return rules_page() || desktop_shown(accent) || dialog_over_desktop(accent); }))
    return name + ": neither the rules page nor the desktop";
  // With neither form of the desktop showing, the page reached is the rules page. Clicking without
  // this check would hit whatever the desktop has at that place.
  if (!desktop_shown(accent) && !dialog_over_desktop(accent))
    click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  if (keep_greeting) {
    if (!eventually([&] { return desktop_shown(accent) || dialog_over_desktop(accent); }))
      return name + ": the desktop did not show";
    return "";
  }
  const std::string closed = close_greeting(accent);
  return closed.empty() ? "" : name + ": " + closed;
}

std::string ProgramWindow::close_greeting(Rgb8 accent) const {
  // The greeting opens with the desktop's first frame, whose backdrop is not
  // dark yet: the desktop counts once it is seen on a few polls in a row.
  int steady = 0;
  // A dimmed desktop ends the wait at once, while a bright one needs three polls in a row; any
  // other picture in between sets the count back to 0.
  if (!eventually([&] {
        if (dialog_over_desktop(accent)) return true;
        steady = desktop_shown(accent) ? steady + 1 : 0;
        return steady >= 3;
      }))
    return "the desktop did not show";
  // No greeting came up, so there is nothing to close, and Escape is not sent to the desktop.
  if (!dialog_over_desktop(accent)) return "";
  key("Escape");
  if (!eventually([&] { return desktop_shown(accent); }))
    return "the greeting over the desktop did not close";
  return "";
}

std::string ProgramWindow::sign_up_on_card(const std::string& name,
                                           const std::string& password) const {
  constexpr float W = kWindowWidth, H = kWindowHeight;
  const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
  const float x0 = (L + W - 350) / 2;
  // The two cards differ in height but share their centre: going from 414 to 474 moves the top
  // edge up by 30, so y0 is worked out anew for the taller one.
  const auto top = [&](float h) { return (H + kTitleBarHeight) / 2 - h / 2; };
  if (!eventually([&] { return pixel(int(W - 20), 700) == kBackground && !desktop_shown(); }))
    return name + ": no sign-in page";
  click(x0 + 260, top(414) + 102);  // "Регистрация"
  // The taller card, its button "Создать аккаунт" in the accent.
  const float y0 = top(474);
  // Waiting for the taller card's button keeps the typing below from landing in the sign-in
  // fields, which sit 30 lower.
  if (!eventually([&] { return pixel(int(x0 + 20), int(y0 + 474 - 44)) == kAccent; }))
    return name + ": no sign-up card";
  click(x0 + 175, y0 + 171);
  type(name);
  click(x0 + 150, y0 + 232);
  type(password);
  click(x0 + 150, y0 + 292);
  type(password);
  click(x0 + 175, y0 + 474 - 44);  // "Создать аккаунт"
  const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
  if (!eventually([&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; }))
    return name + ": no rules page after sign-up";
  click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  const std::string closed = close_greeting();
  return closed.empty() ? "" : name + ": " + closed;
}

// The title serves as a pattern for xdotool, and both it and the path stand in single quotes, so
// neither may hold one. Ctrl+L brings up the chooser's field for a typed path.
std::string ProgramWindow::choose_in_file_dialog(const std::string& title,
                                                 const fs::path& file) const {
  const std::string name = " --onlyvisible --name '^" + title + "$'";
  const std::string find = "xdotool search" + name;
  // The commands are chained with &&, so "answered" is printed only when the window was found,
  // focused and typed into.
  const std::string answered = shell("timeout 30 xdotool search --sync" + name +
                                     " windowfocus --sync >/dev/null 2>&1 && xdotool key ctrl+l && "
                                     "xdotool type --delay 15 '" +
                                     file.string() + "' && echo answered");
  if (answered.find("answered") == std::string::npos) return "no file dialog \"" + title + "\"";
  const auto open = [&] { return !shell(find + " 2>/dev/null").empty(); };
  // The chooser's first Return after typing may go to its completion. Each
  // Return goes to the dialog's window only, and the next one only when it
  // is still open.
  for (int i = 0; i < 6 && open(); ++i) {
    shell(find + " windowfocus --sync key Return >/dev/null 2>&1");
    (void)eventually([&] { return !open(); }, 3000ms);
  }
  return open() ? "the file dialog \"" + title + "\" stayed open" : "";
}

// The places are offsets from the centred settings window, 928 by 706: in a window 1136 wide, x0
// is 104 and x1 is 1032. It expects the chat to be open already, and the first scene to be its
// chosen background, since the change away from that scene is the sign of success.
std::string ProgramWindow::set_chat_photo_background(
    const fs::path& photo, const std::function<void(const std::string&)>& shot) const {
  // The settings window, centred, and its places.
  constexpr float W = kWindowWidth, H = kWindowHeight;
  constexpr float x0 = (W - 928) / 2, y0 = (H - 706) / 2, x1 = x0 + 928, y1 = y0 + 706;
  constexpr float kAppearance = y0 + 118 + 2 * 45 + 22;  // the third entry of the list
  constexpr float kOwnPhotoX = x0 + 621, kOwnPhotoY = 583;
  constexpr float kForChatX = x0 + 725, kForChatY = 352;
  constexpr float kChatSceneX = x0 + 280, kChatSceneY = 444;
  // Samples one point near the bottom right corner that is in the accent colour while the settings
  // are open; the same test later shows that they closed.
  const auto settings_open = [&] { return near(pixel(int(x1 - 45), int(y1 - 30)), kAccent, 10); };
  click(32, H - 32);  // the gear at the bottom of the sidebar
  if (!eventually(settings_open)) return "no settings window";
  click(x0 + 100, kAppearance);
  click(kForChatX, kForChatY);  // the open chat's own background
  if (shot) shot("wall_page");
  // Imported, the photo is the chat's background: the scene tile chosen
  // before ("Лунные горы", first of the grid) gives up its accent title. It
  // is read before the import, which may end as soon as the dialog answers.
  const auto scene_title_accent = [&] {
    return count(int(kChatSceneX), int(kChatSceneY), 110, 16,
                 [](Rgb8 c) { return near(c, kAccent, 30); });
  };
  if (!eventually([&] { return scene_title_accent() > 20; }))
    return "the first scene was not the chosen one";
  click(kOwnPhotoX, kOwnPhotoY);  // "Своё фото"
  if (std::string e = choose_in_file_dialog("Выберите изображение", photo); !e.empty()) return e;
  const bool imported = eventually([&] { return scene_title_accent() == 0; }, 30000ms);
  // Taken before the result is checked, so a failed import leaves a picture too.
  if (shot) shot("wall_imported");
  if (!imported) return "the photo did not become the chat's background";
  click(x1 - 97, y1 - 39);  // "Сохранить"
  if (!eventually([&] { return !settings_open(); })) return "the settings stayed open";
  return "";
}

// Looks at a single point in the sidebar, which has the full accent colour when nothing dims the
// desktop.
bool ProgramWindow::desktop_shown(Rgb8 accent) const {
  return near(pixel(36, int(kTitleBarHeight) + 12 + 4), accent, 2);
}

// Reads the same point as desktop_shown(), but expects 75/255 of the accent: a channel of 200
// becomes 58, and 55 to 61 pass. desktop_shown() wants 198 to 202 there, so with such a channel
// the two cannot both hold.
bool ProgramWindow::dialog_over_desktop(Rgb8 accent) const {
  const auto dim = [](int c) { return c * 75 / 255; };
  return near(pixel(36, int(kTitleBarHeight) + 12 + 4),
              Rgb8{dim(accent.r), dim(accent.g), dim(accent.b)}, 3);
}

TestPerson::TestPerson(std::string name, fs::path folder, fs::path screenshots, std::string prefix)
    : name_(std::move(name)),
      folder_(std::move(folder)),
      screenshots_(std::move(screenshots)),
      prefix_(std::move(prefix)) {}

std::string TestPerson::start_display() {
  return display_.start() ? "" : name_ + ": no Xvfb or window manager";
}

std::string TestPerson::start_program(const std::string& program,
                                      const std::vector<std::string>& env) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Both variables point into the person's own folder, so programs that find their data through
  // them do not share it between persons with different folders.
  std::vector<std::string> all{"LOCALAPPDATA=" + folder_.string(), "HOME=" + folder_.string()};
  all.insert(all.end(), env.begin(), env.end());
  const std::string failure = start(display_.name(), program, all);
  return failure.empty() ? "" : name_ + ": " + failure;
}

// The program goes before its display; an X client whose server ends first loses its connection.
void TestPerson::stop() {
  ProgramWindow::stop();
  display_.stop();
}

void TestPerson::screenshot(const std::string& shot) const {
  ProgramWindow::screenshot(screenshots_, prefix_ + shot);
}

std::string TestPerson::open_first_chat() const {
  constexpr float kTop = kTitleBarHeight, kComposerTop = kWindowHeight - 91;
  constexpr float kLeft = 0.3f * kWindowWidth + 24;
  click(36, kTop + 42);  // "Личные"
  // The list entry is recognised by its drawing alone: more than 200 of the 12000 pixels must
  // differ from the sidebar's colour. The composer below is found the same way.
  if (!eventually([&] { return ink(81 + 10, int(kTop + 160), 240, 50, kSidebar) > 200; }))
    return name_ + ": no chat in the list";
  click(200, kTop + 185);
  if (!eventually(
          [&] { return ink(int(kLeft), int(kComposerTop + 10), 500, 50, kBackground) > 500; }))
    return name_ + ": no composer";
  return "";
}

// On failure the host is returned stopped, so callers check running() before they use it.
Child start_tray_host(const std::string& display) {
  Child host = Child::start({lumeko::testing::support_program("lumeko_test_tray_host")},
                            {"DISPLAY=" + display});
  auto ready = host.wait_for("ready", 5s);
  if (!ready) {
    host.stop();
    return host;
  }
  // Six is the length of "ready " with its blank; the rest of the line is the window's id.
  const std::string window = ready->substr(6);
  // Map and move are repeated on each poll until the position holds. "X=13" accepts any x that
  // begins with 13, such as 1320 or 1324, so a small shift does not fail the start.
  const bool moved = eventually([&] {
    display_shell(display, "xdotool windowmap " + window + " windowmove " + window + " 1320 900");
    return display_shell(display, "xdotool getwindowgeometry --shell " + window).find("X=13") !=
           std::string::npos;
  });
  if (!moved) host.stop();
  return host;
}

Child start_notify_service(const std::string& bus_address) {
  Child notify = Child::start({lumeko::testing::support_program("lumeko_test_notify_service")},
                              {"DBUS_SESSION_BUS_ADDRESS=" + bus_address});
  // As with the tray host, a service that does not report in time comes back stopped.
  if (!notify.wait_for("ready", 5s)) notify.stop();
  return notify;
}

// Returns the stretches that differ from the ground as half-open ranges: for ground, ink, ink,
// ground, ink the result is {1, 3} and {4, 5}. The match is exact, so a slightly different ground
// colour counts as ink.
std::vector<std::pair<int, int>> runs(const std::vector<Rgb8>& px, Rgb8 ground) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < int(px.size()); ++i) {
    if (px[i] == ground) continue;
    // The last range ends at i exactly when the pixel before was ink too, so it grows by one.
    if (!out.empty() && out.back().second == i) {
      out.back().second = i + 1;
    } else {
      out.push_back({i, i + 1});
    }
  }
  return out;
}

// Counts how often the texts stand in the writable memory of another process, or gives -1 when
// that could not be read, which is not the same as 0. The texts must not be empty, as an empty one
// matches at every offset.
int copies_in_memory(int pid, const std::vector<std::string>& texts) {
  std::vector<std::string> needles;
  for (const std::string& t : texts) {
    needles.push_back(t);
    // The second form puts a zero after each byte, which for ASCII is UTF-16 in little-endian
    // order: "ab" becomes 61 00 62 00.
    std::string wide;
    for (char c : t) {
      wide += c;
      wide += '\0';
    }
    needles.push_back(wide);
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (!maps || mem < 0) {
    if (mem >= 0) ::close(mem);
    return -1;
  }
  int found = 0;
  bool read_any = false;
  std::string region;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    // Only regions both readable and writable are searched, so constants in the program's
    // read-only pages do not count as copies.
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    const auto dash = range.find('-');
    // A line of maps begins with the region's bounds in hex, the end not included: 1000-3000 is
    // 0x2000 bytes from 0x1000.
    const std::uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    region.resize(to - from);
    // In /proc/<pid>/mem the file offset is the address in that process. A region that cannot be
    // read is passed over.
    const ssize_t got = ::pread(mem, region.data(), region.size(), static_cast<off_t>(from));
    if (got <= 0) continue;
    read_any = true;
    // Limited to the bytes just read: after a short read, the rest of the buffer may still hold an
    // earlier region, whose copies would be counted twice.
    const std::string_view view(region.data(), static_cast<std::size_t>(got));
    for (const std::string& n : needles)
      for (auto at = view.find(n); at != std::string_view::npos; at = view.find(n, at + 1))
        ++found;
  }
  ::close(mem);
  return read_any ? found : -1;
}

}  // namespace lumeko::testing_support
