#include "tests/support/e2e.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

std::string crop(int x, int y, int w, int h) {
  return " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

std::string at(float x, float y) {
  return " " + std::to_string(int(x)) + " " + std::to_string(int(y));
}

}  // namespace

bool near(Rgb8 a, Rgb8 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TestRoot::TestRoot(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(templ.data())) path_ = templ;
}

TestRoot::~TestRoot() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

bool TestDisplay::start(int width, int height) {
  auto x = start_xvfb(width, height);
  if (!x) return false;
  x_ = std::move(*x);
  wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + x_.display});
  return eventually([&] {
    return shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  });
}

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
  state_ = root / "server";
  std::error_code ec;
  fs::create_directories(state_, ec);
  fs::copy_file(key_folder / "server.key", state_ / "server.key",
                fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  {
    std::ofstream seed(root / "seed.json");
    seed << "[";
    for (std::size_t i = 0; i < accounts.size(); ++i)
      seed << (i ? ",\n" : "\n") << R"(  {"name": ")" << accounts[i].name << R"(", "password": ")"
           << accounts[i].password << '"'
           << (accounts[i].more.empty() ? "" : ", " + accounts[i].more) << "}";
    seed << "]\n";
  }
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

bool TestServer::restart() {
  process_ = Child::start(command_);
  auto line = process_.wait_for("endpoint ", 10000ms);
  if (!line) return false;
  endpoint_ = line->substr(9);
  return true;
}

void TestServer::stop() {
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
  map_keysyms(text);
  std::string quoted;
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
  bool wide = false;
  for (char c : text)
    wide = wide || static_cast<unsigned char>(c) >= 0x80;
  if (!wide) return;
  Display* dpy = XOpenDisplay(display_.c_str());
  if (!dpy) return;
  int low = 0, high = 0;
  XDisplayKeycodes(dpy, &low, &high);
  int keycode = high;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    KeySym sym = KeySym(0x1000000 | cp);
    if (cp < 0x80 || XKeysymToKeycode(dpy, sym) != 0 || keycode <= low) continue;
    XChangeKeyboardMapping(dpy, keycode--, 1, &sym, 1);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
}

void ProgramWindow::scroll(float x, float y, int notches, bool down) const {
  shell("xdotool mousemove --window " + window_ + at(x, y) + " click --repeat " +
        std::to_string(notches) + " --delay 30 " + (down ? "5" : "4"));
  std::this_thread::sleep_for(kAfterScroll);
}

Rgb8 ProgramWindow::pixel(int x, int y) const {
  const std::string s =
      shell("import -window " + window_ + crop(x, y, 1, 1) + " -depth 8 txt:- | tail -n1");
  Rgb8 c;
  const auto open = s.find('(');
  if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
  return c;
}

std::vector<Rgb8> ProgramWindow::strip(int x, int y, int w, int h) const {
  const std::string s = shell("import -window " + window_ + crop(x, y, w, h) + " -depth 8 txt:-");
  std::vector<Rgb8> out;
  std::istringstream lines(s);
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find(": (");
    Rgb8 c;
    if (line.starts_with("#") || open == std::string::npos ||
        std::sscanf(line.c_str() + open + 3, "%d,%d,%d", &c.r, &c.g, &c.b) != 3)
      continue;
    out.push_back(c);
  }
  return out;
}

int ProgramWindow::count(int x, int y, int w, int h, const std::function<bool(Rgb8)>& test) const {
  const auto px = strip(x, y, w, h);
  return int(std::count_if(px.begin(), px.end(), test));
}

int ProgramWindow::ink(int x, int y, int w, int h, Rgb8 ground, int tolerance) const {
  return count(x, y, w, h, [&](Rgb8 c) { return !near(c, ground, tolerance); });
}

std::string ProgramWindow::digest(int x, int y, int w, int h) const {
  return shell("import -window " + window_ + crop(x, y, w, h) + " -depth 8 rgb:- | md5sum");
}

void ProgramWindow::screenshot(const fs::path& folder, const std::string& name) const {
  std::error_code ec;
  fs::create_directories(folder, ec);
  shell("import -window " + window_ + " " + (folder / (name + ".png")).string());
}

std::string ProgramWindow::sign_in_on_card(const std::string& name, const std::string& password,
                                           Rgb8 background, Rgb8 accent) const {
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
  if (!eventually([&] { return rules_page() || desktop_shown(accent); }))
    return name + ": neither the rules page nor the desktop";
  if (!desktop_shown(accent)) click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  if (!eventually([&] { return desktop_shown(accent); }))
    return name + ": the desktop did not show";
  return "";
}

std::string ProgramWindow::sign_up_on_card(const std::string& name,
                                           const std::string& password) const {
  constexpr float W = kWindowWidth, H = kWindowHeight;
  const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
  const float x0 = (L + W - 350) / 2;
  const auto top = [&](float h) { return (H + kTitleBarHeight) / 2 - h / 2; };
  if (!eventually([&] { return pixel(int(W - 20), 700) == kBackground && !desktop_shown(); }))
    return name + ": no sign-in page";
  click(x0 + 260, top(414) + 102);  // "Регистрация"
  // The taller card, its button "Создать аккаунт" in the accent.
  const float y0 = top(474);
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
  if (!eventually([&] { return desktop_shown(); })) return name + ": the desktop did not show";
  return "";
}

bool ProgramWindow::desktop_shown(Rgb8 accent) const {
  return near(pixel(36, int(kTitleBarHeight) + 12 + 4), accent, 2);
}

Child start_tray_host(const std::string& display) {
  Child host = Child::start({lumeko::testing::support_program("lumeko_test_tray_host")},
                            {"DISPLAY=" + display});
  auto ready = host.wait_for("ready", 5s);
  if (!ready) {
    host.stop();
    return host;
  }
  const std::string window = ready->substr(6);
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
  if (!notify.wait_for("ready", 5s)) notify.stop();
  return notify;
}

std::vector<std::pair<int, int>> runs(const std::vector<Rgb8>& px, Rgb8 ground) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < int(px.size()); ++i) {
    if (px[i] == ground) continue;
    if (!out.empty() && out.back().second == i) {
      out.back().second = i + 1;
    } else {
      out.push_back({i, i + 1});
    }
  }
  return out;
}

}  // namespace lumeko::testing_support
