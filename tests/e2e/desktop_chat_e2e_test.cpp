// Two people chatting through the real program: two copies of `lumeko`, each
// on its own private Xvfb with openbox, against one lumeko-test-server. Anna
// asks bob to be friends on the friends page, bob accepts in the request
// dialog that opens by itself, anna types "Привет 👋" in the composer and
// presses Enter, bob's window shows it, bob answers and anna's window shows
// the answer. Every post the server took is printed by it: only sealed texts
// pass it. Screenshots: <build>/screenshots/e2e_chat_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/tray/test_processes.h"

// Xlib last: its macros (None, Bool) would clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = 1136, H = 754;

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};
constexpr Rgb8 kBackground{0x11, 0x17, 0x24}, kSidebar{0x0C, 0x11, 0x1B}, kAccent{0x74, 0xAD, 0xFF};

constexpr auto run = &lumeko::testing::display_shell;

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 60000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// The conversation pane of the default layout: the sidebar takes 30 % of the
// window's width, the composer band the pane's bottom 91 points.
constexpr float kMainLeft = 0.3f * W, kTop = 37;
constexpr float kComposerTop = H - 91;

// One person at one window: a display of its own, the program and its folder.
class Side {
 public:
  Side(std::string name, fs::path folder) : name_(std::move(name)), folder_(std::move(folder)) {}

  void start_display() {
    auto x = lumeko::testing::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + x_.display});
    ASSERT_TRUE(eventually([&] {
      return run(x_.display, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
             std::string::npos;
    }));
  }
  void start_program(const std::string& bus) {
    fs::create_directories(folder_);
    app_ = Child::start({LUMEKO_E2E_PROGRAM},
                        {"DISPLAY=" + x_.display, "LOCALAPPDATA=" + folder_.string(),
                         "HOME=" + folder_.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus});
    ASSERT_TRUE(eventually([&] {
      window_ = run(x_.display,
                    "for w in $(xdotool search --onlyvisible --name '^Lumeko$'); do "
                    "xdotool getwindowgeometry --shell $w | grep -q 'WIDTH=1136' && echo $w; "
                    "done | head -n1");
      return !window_.empty();
    })) << name_
        << ": no window";
  }
  bool running() { return app_.running(); }
  void stop() {
    for (Child* c : {&app_, &wm_})
      if (c->running()) c->stop();
    if (x_.process.running()) x_.process.stop();
  }

  void sign_in(const std::string& password) {
    const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
    const float x0 = (L + W - 350) / 2, y0 = (H + 37) / 2 - 414.0f / 2;
    ASSERT_TRUE(eventually([&] { return pixel(int(W - 20), 700) == kBackground; }))
        << name_ << ": no sign-in page";
    click(x0 + 175, y0 + 171);
    type(name_);
    click(x0 + 150, y0 + 232);
    type(password);
    click(x0 + 175, y0 + 414 - 44);  // "Войти"
    const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
    ASSERT_TRUE(eventually([&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; }))
        << name_ << ": no rules page";
    click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
    // The selection pill of "Личные" on the rail.
    ASSERT_TRUE(eventually([&] { return pixel(36, int(kTop) + 12 + 4) == kAccent; }))
        << name_ << ": the desktop did not show";
  }

  void click(float x, float y) {
    run(x_.display, "xdotool mousemove --window " + window_ + " " + std::to_string(int(x)) + " " +
                        std::to_string(int(y)) + " click 1");
    std::this_thread::sleep_for(250ms);
  }
  void type(const std::string& text) {
    map_keysyms(text);
    run(x_.display, "xdotool type --delay 40 -- '" + text + "'");
    std::this_thread::sleep_for(200ms);
  }
  // Puts every character of the text that the keyboard map lacks on a spare
  // key first: xdotool otherwise maps one spare key per character while it
  // types, and a program that reads the key after the map changed back gets
  // another character or none.
  void map_keysyms(const std::string& text) {
    Display* dpy = XOpenDisplay(x_.display.c_str());
    ASSERT_NE(dpy, nullptr);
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

  void key(const std::string& name) {
    run(x_.display, "xdotool key " + name);
    std::this_thread::sleep_for(200ms);
  }
  Rgb8 pixel(int x, int y) {
    const std::string s =
        run(x_.display, "import -window " + window_ + " -crop 1x1+" + std::to_string(x) + "+" +
                            std::to_string(y) + " -depth 8 txt:- | tail -n1");
    Rgb8 c;
    const auto open = s.find('(');
    if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
  }
  // How many pixels of the rectangle differ from the colour.
  int ink(int x, int y, int w, int h, Rgb8 ground) {
    const std::string s =
        run(x_.display, "import -window " + window_ + " -crop " + std::to_string(w) + "x" +
                            std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                            " -depth 8 txt:-");
    std::istringstream lines(s);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      const auto open = line.find('(');
      if (line.starts_with("#") || open == std::string::npos) continue;
      Rgb8 c;
      if (std::sscanf(line.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b) == 3 && !(c == ground))
        ++count;
    }
    return count;
  }
  // Ink of the message area between the header and the composer band.
  int message_ink() {
    return ink(int(kMainLeft + 24), int(kTop + 80), int(W - kMainLeft - 48),
               int(kComposerTop - kTop - 90), kBackground);
  }
  // Ink in the left (others' bubbles) or right (own bubbles) half of the
  // message area.
  int half_ink(bool right) {
    const int w = int(W - kMainLeft - 48) / 2;
    return ink(int(kMainLeft + 24) + (right ? w : 0), int(kTop + 80), w,
               int(kComposerTop - kTop - 90), kBackground);
  }
  void screenshot(const std::string& shot) {
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    run(x_.display,
        "import -window " + window_ + " " + (dir / ("e2e_chat_" + shot + ".png")).string());
  }

  // The first chat of the direct chats' list.
  void open_first_chat() {
    click(36, kTop + 42);  // "Личные"
    ASSERT_TRUE(eventually([&] { return ink(81 + 10, int(kTop + 160), 240, 50, kSidebar) > 200; }))
        << name_ << ": no chat in the list";
    click(200, kTop + 185);
    ASSERT_TRUE(eventually([&] {
      return ink(int(kMainLeft + 24), int(kComposerTop + 10), 500, 50, kBackground) > 500;
    })) << name_
        << ": no composer";
  }
  // Types into the composer's draft and sends with Enter.
  void send(const std::string& text) {
    click(kMainLeft + 24 + 200, kComposerTop + 35);
    type(text);
    key("Return");
  }

 private:
  std::string name_;
  fs::path folder_;
  lumeko::testing::XServer x_;
  Child wm_, app_;
  std::string window_;
};

class TwoPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "lumeko-chat-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    anna_.emplace("anna", root_ / "anna");
    bob_.emplace("bob", root_ / "bob");
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    notify_ = Child::start({lumeko::testing::support_program("lumeko_test_notify_service")},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address});
    ASSERT_TRUE(notify_.wait_for("ready", 5s)) << "no notification service";
    const fs::path state = root_ / "server";
    fs::create_directories(state);
    fs::copy_file(fs::path(LUMEKO_E2E_STATE) / "server.key", state / "server.key");
    std::ofstream(root_ / "seed.json") << R"([
      {"name": "anna", "password": "anna-password"},
      {"name": "bob", "password": "bob-password"}])";
    server_ = Child::start({LUMEKO_TEST_SERVER, "--listen", kListen, "--state", state.string(),
                            "--seed", (root_ / "seed.json").string()});
    ASSERT_TRUE(server_.wait_for("endpoint ", 10000ms)) << "no test server";
    anna_->start_display();
    bob_->start_display();
  }
  void TearDown() override {
    if (anna_) anna_->stop();
    if (bob_) bob_->stop();
    for (Child* c : {&server_, &notify_})
      if (c->running()) c->stop();
    if (bus_.process.running()) bus_.process.stop();
    fs::remove_all(root_);
  }

  // The next post the server took: its room, author and text.
  struct Post {
    std::string room, author, text;
  };
  std::optional<Post> next_post() {
    auto line = server_.wait_for("post ", 20000ms);
    if (!line) return std::nullopt;
    std::istringstream in(line->substr(5));
    Post p;
    in >> p.room >> p.author;
    std::getline(in >> std::ws, p.text);
    return p;
  }

  fs::path root_;
  lumeko::testing::Bus bus_;
  Child notify_, server_;
  std::optional<Side> anna_, bob_;
};

TEST_F(TwoPrograms, FriendsThroughTheFriendsPageThenSealedMessagesBothWays) {
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address);
  bob.start_program(bus_.address);
  anna.sign_in("anna-password");
  bob.sign_in("bob-password");

  // Anna asks for bob on the friends page.
  anna.click(36, kTop + 12 + 140 + 30);  // "Друзья"
  const float L = kMainLeft + 24, T = kTop + 24, R = W - 24;
  // The rail's pill under "Друзья", then the page's "Добавить друга" panel.
  ASSERT_TRUE(eventually([&] {
    return anna.pixel(36, int(kTop) + 12 + 140 + 4) == kAccent &&
           !(anna.pixel(int(L + 300), int(T + 70)) == kBackground);
  })) << "no friends page";
  anna.click(L + 200, T + 133);
  anna.type("bob");
  anna.click(R - 85, T + 133);  // "Добавить"
  anna.screenshot("friend_asked");

  // Bob's request dialog opens by itself; he accepts.
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] {
    return bob.pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent;
  })) << "the request dialog did not open for bob";
  bob.screenshot("friend_request");
  bob.click(dx + 304, dy + 171);  // "Принять"

  anna.open_first_chat();
  bob.open_first_chat();
  const int bob_before = bob.message_ink();

  // Anna writes; the server sees only a sealed text; bob's window shows it.
  anna.send("Привет 👋");
  auto post = next_post();
  ASSERT_TRUE(post) << "the server took no post";
  EXPECT_EQ(post->room, "d:anna:bob");
  EXPECT_EQ(post->author, "anna");
  EXPECT_TRUE(post->text.starts_with("\"lm1.")) << post->text;
  EXPECT_EQ(post->text.find("Привет"), std::string::npos) << "plaintext passed the server";
  EXPECT_TRUE(eventually([&] { return bob.message_ink() > bob_before + 100; }))
      << "bob's window does not show the message";
  // Anna's own bubble stands on the right, bob's copy of it on the left.
  EXPECT_TRUE(eventually([&] { return anna.half_ink(true) > 100 && bob.half_ink(false) > 100; }))
      << "the bubbles are not on their sides";
  anna.screenshot("anna_sent");
  bob.screenshot("bob_received");

  // Bob answers; anna's window shows the answer above her own message.
  const int anna_before = anna.message_ink();
  bob.send("Привет, Аня");
  post = next_post();
  ASSERT_TRUE(post) << "the server took no answer";
  EXPECT_EQ(post->author, "bob");
  EXPECT_EQ(post->text.find("Аня"), std::string::npos) << "plaintext passed the server";
  EXPECT_TRUE(eventually([&] { return anna.message_ink() > anna_before + 100; }))
      << "anna's window does not show the answer";
  EXPECT_TRUE(eventually([&] { return bob.half_ink(true) > 100 && anna.half_ink(false) > 100; }))
      << "the answer's bubbles are not on their sides";
  anna.screenshot("anna_received");
  bob.screenshot("bob_sent");

  // The record button starts a voice note on the device engine: without a
  // microphone the toast says so, with one the recording row shows; Escape
  // ends either and the composer box is back.
  const float M = kComposerTop + 35.5f;
  anna.click(W - 24 - 133 + 18, M);
  const auto recording = [&] {
    const Rgb8 dot = anna.pixel(int(kMainLeft + 24 + 24), int(M));
    return dot.r > dot.g + 60;
  };
  // The status toast sits centred above the composer band.
  const auto toast = [&] {
    return !(anna.pixel(int(W / 2), int(kComposerTop - 15)) == kBackground);
  };
  EXPECT_TRUE(eventually([&] { return recording() || toast(); }))
      << "neither a recording nor a notice";
  anna.screenshot("anna_record");
  anna.key("Escape");
  EXPECT_TRUE(eventually([&] { return !recording(); })) << "the recording did not end";
  EXPECT_TRUE(anna.running()) << "the program ended";
}

}  // namespace
}  // namespace lumeko
