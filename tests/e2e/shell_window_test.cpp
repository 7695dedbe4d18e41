// The real program under a private Xvfb with openbox: the frameless window
// at its size and minimum, the title bar's buttons and double click through the
// window manager, typing into the sign-in card with xdotool, the rules page,
// and quitting by the close button. Screenshots: <build>/screenshots/e2e_*.png.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "lumeko_build/endpoint.h"
#include "net/network.h"
#include "os/data_dir.h"
#include "shell/saved_signin.h"
#include "tests/support/tray/test_processes.h"

// After the test framework, whose names Xlib's macros would replace.
#include "tests/support/clipboard_owner.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumeko::testing::Child;

// How long a state may take to come on a busy machine before the test gives
// up; a state that comes returns at once.
constexpr std::chrono::milliseconds kStateLimit = 60s;

// Command lines of this test run on its display.
constexpr auto shell = &lumeko::testing::display_shell;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Rgb8 {
  int r = 0, g = 0, b = 0;
};

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = lumeko::testing::start_xvfb(1600, 1000);
    ASSERT_TRUE(x) << "no Xvfb";
    x_ = std::move(*x);
    d_ = x_.display;
    wm_ = Child::start({"/usr/bin/openbox"}, {"DISPLAY=" + d_});
    std::string templ = (fs::temp_directory_path() / "lumeko-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    data_ = templ;
    // Give openbox a moment to manage windows.
    for (int i = 0; i < 50 && shell(d_, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") ==
                                  std::string::npos;
         ++i)
      std::this_thread::sleep_for(100ms);
  }
  void TearDown() override {
    if (app_.running()) app_.stop();
    wm_.stop();
    x_.process.stop();
    fs::remove_all(data_);
  }

  void start_program(const char* program = LUMEKO_PROGRAM) {
    window_.clear();
    app_ = Child::start({program}, {"DISPLAY=" + d_, "LOCALAPPDATA=" + data_.string()});
    for (int i = 0; i < 100 && window_.empty(); ++i) {
      window_ = shell(d_, "xdotool search --onlyvisible --name '^Lumeko$' | head -n1");
      if (window_.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window_.empty()) << "no window";
    // Past the start-up splash: the card column shows its background, or,
    // signed in by itself, the desktop's rail its "Личные" pill.
    ASSERT_TRUE(eventually([&] {
      return pixel_is(1136 - 20, 700, {0x11, 0x17, 0x24}) ||
             pixel_is(1136 - 20, 700, {0x0C, 0x11, 0x1B}) ||
             pixel_is(36, 37 + 12 + 4, {0x74, 0xAD, 0xFF});
    })) << "no sign-in page";
  }
  Geometry geometry() {
    Geometry g;
    const std::string s = shell(d_, "xdotool getwindowgeometry --shell " + window_);
    std::sscanf(s.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
    return g;
  }
  // Clicks a point of the window's content.
  void click(int x, int y, int repeat = 1) {
    shell(d_, "xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
                  std::to_string(y) + " click --repeat " + std::to_string(repeat) +
                  " --delay 80 1");
    std::this_thread::sleep_for(250ms);
  }
  void type(const std::string& text) {
    shell(d_, "xdotool type --delay 20 -- '" + text + "'");
    std::this_thread::sleep_for(200ms);
  }
  void key(const std::string& name) {
    shell(d_, "xdotool key " + name);
    std::this_thread::sleep_for(250ms);
  }
  fs::path screenshot(const std::string& name) {
    const fs::path dir = fs::path(LUMEKO_SCREENSHOT_DIR);
    fs::create_directories(dir);
    const fs::path file = dir / ("e2e_" + name + ".png");
    shell(d_, "import -window " + window_ + " " + file.string());
    return file;
  }
  // One pixel of the window, read through ImageMagick.
  Rgb8 pixel(int x, int y) {
    const std::string s =
        shell(d_, "import -window " + window_ + " -crop 1x1+" + std::to_string(x) + "+" +
                      std::to_string(y) + " -depth 8 txt:- | tail -n1");
    Rgb8 c;
    const auto open = s.find('(');
    if (open != std::string::npos) std::sscanf(s.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
  }

  // Some pixel of a card's status line is in the danger colour #FF7B88. The
  // line's band ends `bottom`; one row sits in the band's middle, two rows keep
  // its bottom edge and grow upward, so the probe covers the height of two.
  bool status_text_above(float x0, float bottom) {
    constexpr int card_width = 350, two_rows = 48;
    const std::string s =
        shell(d_, "import -window " + window_ + " -crop " + std::to_string(card_width) + "x" +
                      std::to_string(two_rows) + "+" + std::to_string(int(x0)) + "+" +
                      std::to_string(int(bottom) - two_rows) + " -depth 8 txt:-");
    for (std::size_t at = s.find('('); at != std::string::npos; at = s.find('(', at + 1)) {
      Rgb8 c;
      if (std::sscanf(s.c_str() + at, "(%d,%d,%d", &c.r, &c.g, &c.b) == 3 && c.r > 200 &&
          c.g < 150 && c.b < 160)
        return true;
    }
    return false;
  }

  // Where text in the text colour (#EDF2FC on the dark card) lies in a
  // rectangle of the window: the count of such pixels and the right-most
  // column holding one (-1 for none). The muted hint is darker and counts not.
  struct Ink {
    int pixels = 0, right = -1;
  };
  Ink text_ink(int x, int y, int w, int h) {
    const std::string s = shell(d_, "import -window " + window_ + " -crop " + std::to_string(w) +
                                        "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                        std::to_string(y) + " +repage -depth 8 txt:-");
    Ink ink;
    std::size_t line = s.find('\n');
    while (line != std::string::npos) {
      const std::size_t next = s.find('\n', line + 1);
      int px = 0, py = 0;
      Rgb8 c;
      const std::string row = s.substr(line + 1, next - line - 1);
      if (std::sscanf(row.c_str(), "%d,%d: (%d,%d,%d", &px, &py, &c.r, &c.g, &c.b) == 5 &&
          c.r > 205 && c.g > 205 && c.b > 215) {
        ++ink.pixels;
        ink.right = std::max(ink.right, x + px);
      }
      line = next;
    }
    return ink;
  }

  // Polls a condition of the window's pixels: the program may be slow to
  // start or to answer on a busy machine.
  template <class F>
  bool eventually(F condition, std::chrono::milliseconds limit = kStateLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return condition();
  }
  bool pixel_is(int x, int y, Rgb8 want) {
    const Rgb8 c = pixel(x, y);
    return c.r == want.r && c.g == want.g && c.b == want.b;
  }
  // After a click on "Регистрация": the sign-up card is up, its button
  // "Создать аккаунт" (left of its label) in the accent colour.
  bool sign_up_card_shown();

  lumeko::testing::XServer x_;
  std::string d_;
  Child wm_, app_;
  fs::path data_;
  std::string window_;
};

// The card's left edge and top at a window size, as the sign-in page lays it out.
struct CardFrame {
  float x0, y0;
};
CardFrame card_at(float W, float H, float h) {
  const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f);
  const float L = W - c;
  return {(L + W - 350) / 2, (H + 37) / 2 - h / 2};
}

bool ProgramWindow::sign_up_card_shown() {
  const CardFrame f = card_at(1136, 754, 474);
  return eventually([&] {
    return pixel_is(int(f.x0 + 20), int(f.y0 + 474 - 44), {0x74, 0xAD, 0xFF});
  });
}

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

TEST_F(ProgramWindow, FrameButtonsAndSize) {
  start_program();
  Geometry g = geometry();
  EXPECT_EQ(g.w, 1136);
  EXPECT_EQ(g.h, 754);
  screenshot("signin_1136x754");
  // The title bar in the sidebar colour, the card column in the background colour.
  const Rgb8 bar = pixel(300, 20);
  EXPECT_EQ(bar.r, 0x0C);
  EXPECT_EQ(bar.g, 0x11);
  EXPECT_EQ(bar.b, 0x1B);
  const Rgb8 column = pixel(1136 - 20, 700);
  EXPECT_EQ(column.r, 0x11);
  EXPECT_EQ(column.g, 0x17);
  EXPECT_EQ(column.b, 0x24);

  // Shrinking stops at the minimum.
  shell(d_, "xdotool windowsize " + window_ + " 700 500");
  auto width_is = [&](int w) { return eventually([&] { return (g = geometry()).w == w; }); };
  EXPECT_TRUE(width_is(900));
  EXPECT_EQ(g.h, 620);
  screenshot("signin_900x620");

  // Double click on the drag area maximises, again restores.
  click(400, 18, 2);
  EXPECT_TRUE(width_is(1600));
  click(400, 18, 2);
  EXPECT_TRUE(width_is(900));

  // The maximise button.
  click(g.w - 131 + 42 + 19, 19);
  EXPECT_TRUE(width_is(1600));
  click(1600 - 131 + 42 + 19, 19);
  EXPECT_TRUE(width_is(900));

  // Minimise: the window manager iconifies it.
  auto hidden = [&] {
    return shell(d_, "xprop -id " + window_ + " _NET_WM_STATE").find("HIDDEN") != std::string::npos;
  };
  click(g.w - 131 + 19, 19);
  EXPECT_TRUE(eventually(hidden));
  shell(d_, "xdotool windowmap " + window_ + " windowactivate " + window_);
  EXPECT_TRUE(eventually([&] { return !hidden(); }));

  // Without a tray icon the close button quits.
  click(g.w - 131 + 84 + 19, 19);
  EXPECT_EQ(app_.wait_exit(kStateLimit), 0);
}

TEST_F(ProgramWindow, TypingSignUpAndTheRules) {
  start_program();
  const float W = 1136, H = 754;
  // "Регистрация"
  CardFrame f = card_at(W, H, 414);
  click(int(f.x0 + 260), int(f.y0 + 102));
  ASSERT_TRUE(sign_up_card_shown()) << "no sign-up card";
  f = card_at(W, H, 474);
  click(int(f.x0 + 175), int(f.y0 + 171));
  type("newcomer");
  click(int(f.x0 + 150), int(f.y0 + 232));
  type("short");
  click(int(f.x0 + 150), int(f.y0 + 292));
  type("short");
  key("Return");
  screenshot("signup_short_password");
  // The error line is painted in the danger colour.
  EXPECT_TRUE(eventually([&] { return status_text_above(f.x0, f.y0 + 474 - 74); }))
      << "no error text";

  // A valid form opens the rules with acceptance required.
  click(int(f.x0 + 150), int(f.y0 + 232));
  type("-password");
  click(int(f.x0 + 150), int(f.y0 + 292));
  type("-password");
  click(int(f.x0 + 175), int(f.y0 + 474 - 44));
  std::this_thread::sleep_for(300ms);
  const float w = std::min(W - 80, 690.0f), x = W / 2 - w / 2;
  EXPECT_TRUE(eventually([&] {
    return pixel_is(int(x + w - 20), int(H - 30), {0x74, 0xAD, 0xFF});
  })) << "no rules page";
  screenshot("rules_accept");
  click(int(x + w - 155), int(H - 44));
  std::this_thread::sleep_for(500ms);
  screenshot("after_accept");
  // Back on the card (the accept button is gone), with the jobs' answer on
  // its status line.
  EXPECT_TRUE(eventually([&] {
    return !pixel_is(int(x + w - 20), int(H - 30), {0x74, 0xAD, 0xFF});
  }));
  EXPECT_TRUE(eventually([&] { return status_text_above(f.x0, f.y0 + 474 - 74); }))
      << "no status text";
  screenshot("signup_status");
}

// A start with a saved sign-in: the rules are asked for first when this edition
// was not accepted on this computer; once they were, the automatic sign-in
// runs at once with the saved name (the card keeps the name and the tick).
TEST_F(ProgramWindow, SavedSignInStartsTheAutomaticSignIn) {
  ::setenv("LOCALAPPDATA", data_.c_str(), 1);
  auto folders = os::current_user_folders();
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->local_app_data, data_);
  auto endpoint = parse_endpoint(kDefaultEndpoint);
  ASSERT_TRUE(endpoint);
  ASSERT_TRUE(os::make_private_dirs(os::data_dir(*folders)));
  DeviceKey secret{};
  secret.fill(0x42);
  ASSERT_TRUE(save_saved_signin(*folders, endpoint->server_key, "anna", secret));

  start_program();
  const float W = 1136, H = 754;
  const float w = std::min(W - 80, 690.0f), x = W / 2 - w / 2;
  EXPECT_TRUE(eventually([&] {
    return pixel_is(int(x + w - 20), int(H - 30), {0x74, 0xAD, 0xFF});
  })) << "the rules are not asked for";
  screenshot("saved_signin_rules");
  // Refusing the rules forgets the saved sign-in.
  click(int(x + 80), int(H - 44));
  EXPECT_TRUE(eventually([&] { return !load_saved_signin(*folders, endpoint->server_key); }));
  app_.stop();
  window_.clear();

  // Saved again, with this edition accepted.
  ASSERT_TRUE(save_saved_signin(*folders, endpoint->server_key, "anna", secret));
  write_rules_marker(*folders, std::string(trim_view(kDefaultEndpoint)), "anna");
  start_program();
  const CardFrame f = card_at(W, H, 414);
  // The automatic sign-in runs at once (no server answers here, so it keeps
  // trying): the card shows only the waiting view, without the form.
  const Rgb8 accent{0x74, 0xAD, 0xFF};
  EXPECT_TRUE(eventually([&] {
    return !pixel_is(int(f.x0 + 175), int(f.y0 + 414 - 44), accent);  // no "Войти"
  })) << "no automatic sign-in";
  screenshot("saved_signin_waiting");
  // "Отмена": the form with the saved name and "Запомнить вход" ticked.
  click(int(f.x0 + 175), int(f.y0 + 306));
  EXPECT_TRUE(eventually([&] {
    return pixel_is(int(f.x0 + 350 - 38), int(f.y0 + 414 - 128), accent);
  })) << "remember is not ticked";
  EXPECT_TRUE(pixel_is(int(f.x0 + 175), int(f.y0 + 414 - 30), accent)) << "no form";
  screenshot("saved_signin_card");
  // The saved sign-in stays for the next start.
  EXPECT_TRUE(load_saved_signin(*folders, endpoint->server_key));
}

// The sign-in and sign-up cards by keyboard: after the name, Tab takes the
// focus to the password field, so the password typed next goes there, masked,
// and not into the name field in clear; on the sign-up card Tab goes on past
// the eye button to the repeat field, and Enter there sends the card (with
// both passwords equal the rules page opens, where Tab and Enter accept).
TEST_F(ProgramWindow, KeyboardTabTakesTheNextFieldOnBothCards) {
  start_program();
  const float W = 1136, H = 754;
  // The text area of a card field: from 45 points in (after the icon) to the
  // eye button's room at the right.
  const auto field_ink = [&](const CardFrame& f, float top) {
    return text_ink(int(f.x0 + 45), int(f.y0 + top + 4), 350 - 45 - 42, 38);
  };
  CardFrame f = card_at(W, H, 414);
  click(int(f.x0 + 175), int(f.y0 + 171));
  type("ab");
  key("Tab");
  type("password1");
  // The name field holds "ab" only; the password field shows its dots.
  EXPECT_TRUE(eventually([&] { return field_ink(f, 209).pixels > 20; }))
      << "nothing in the password field";
  const Ink name = field_ink(f, 148);
  EXPECT_GT(name.pixels, 10);
  EXPECT_LT(name.right, int(f.x0 + 45 + 40)) << "the password went into the name field";
  screenshot("keyboard_signin");

  // "Регистрация", then name, Tab, password, Tab (the eye), Tab, repeat.
  click(int(f.x0 + 260), int(f.y0 + 102));
  f = card_at(W, H, 474);
  // The card grows to its sign-up height first; only then do the fields stand
  // still: wait for the submit button at its final place.
  ASSERT_TRUE(eventually([&] {
    return pixel_is(int(f.x0 + 20), int(f.y0 + 428), {0x74, 0xAD, 0xFF});
  })) << "the sign-up card did not open";
  click(int(f.x0 + 175), int(f.y0 + 171));
  key("ctrl+a");
  type("newcomer");
  key("Tab");
  type("password2");
  key("Tab");
  key("Tab");
  type("password2");
  EXPECT_TRUE(eventually([&] { return field_ink(f, 269).pixels > 20; }))
      << "nothing in the repeat field";
  EXPECT_GT(field_ink(f, 209).pixels, 20);
  // "newcomer" alone: Ctrl+A selected the "ab" typed before.
  EXPECT_LT(field_ink(f, 148).right, int(f.x0 + 45 + 85)) << "more than the name in its field";
  screenshot("keyboard_signup");
  key("Return");
  const float w = std::min(W - 80, 690.0f), x = W / 2 - w / 2;
  EXPECT_TRUE(eventually([&] {
    return pixel_is(int(x + w - 20), int(H - 30), {0x74, 0xAD, 0xFF});
  })) << "no rules page: the passwords did not reach their fields";
  // "Назад", "Принимаю правила Lumeko": the accept button wears the ring.
  key("Tab");
  key("Tab");
  EXPECT_TRUE(eventually([&] {
    return pixel_is(int(x + w + 2), int(H - 44), {0x74, 0xAD, 0xFF});
  })) << "no focus ring on the accept button";
  screenshot("keyboard_rules");
  // Shift+Tab goes back to "Назад", Tab forward again.
  key("shift+Tab");
  EXPECT_TRUE(eventually([&] {
    return pixel_is(int(x - 2), int(H - 44), {0x74, 0xAD, 0xFF});
  })) << "Shift+Tab did not go back";
  EXPECT_FALSE(pixel_is(int(x + w + 2), int(H - 44), {0x74, 0xAD, 0xFF}));
  key("Tab");
  key("Return");
  EXPECT_TRUE(eventually([&] {
    return !pixel_is(int(x + w - 20), int(H - 30), {0x74, 0xAD, 0xFF});
  })) << "Enter did not accept the rules";
}

// A text of the program's: valid UTF-8 without control characters but line
// breaks, holding Cyrillic letters (random bytes of pictures and fonts fail).
bool russian_text(std::string_view s) {
  bool cyrillic = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\n') return false;
      ++i;
      continue;
    }
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || n > 4 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    cyrillic |= b == 0xD0 || b == 0xD1;
    i += n;
  }
  return cyrillic;
}

// The texts the programs show name no other platform: every string of the
// messenger's and the wizard's files that holds Russian words is free of
// "Windows", its start menu and its "x64".
TEST(ProgramTexts, NameNoOtherPlatform) {
  std::vector<std::string> programs = {LUMEKO_PROGRAM};
#ifdef WIZARD_PROGRAM
  programs.push_back(WIZARD_PROGRAM);
#endif
  for (const std::string& program : programs) {
    std::ifstream in(program, std::ios::binary);
    ASSERT_TRUE(in) << program;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\0', start);
      if (end == std::string::npos) end = bytes.size();
      const std::string_view text(bytes.data() + start, end - start);
      if (russian_text(text)) {
        for (const std::string_view word : {"Windows", "«Пуск»", "x64"})
          EXPECT_EQ(text.find(word), std::string_view::npos) << program << ": " << text;
      }
      start = end + 1;
    }
  }
}

// Pasting into the name field of the sign-in card: what the program copied
// itself (Ctrl+A, Ctrl+C, Ctrl+V: the program is the clipboard's owner and
// must not wait for itself), a long text another program hands over in
// pieces (INCR), and clipboards with only a picture, which type nothing --
// neither the text a program that has gone offered before, nor anything when
// the owner refuses the list of its targets.
TEST_F(ProgramWindow, PasteOwnCopyLongTextsAndPictureOnlyClipboards) {
  using Owner = lumeko::testing_support::ClipboardOwner;
  start_program();
  const float W = 1136, H = 754;
  const CardFrame f = card_at(W, H, 414);
  const auto name_ink = [&] {
    return text_ink(int(f.x0 + 45), int(f.y0 + 152), 350 - 45 - 42, 38);
  };
  // Empties the field, does the keys, then types "W" and waits for its ink
  // to stand still: the keys before it were taken by then.
  const auto after = [&](const std::string& keys) {
    click(int(f.x0 + 175), int(f.y0 + 171));
    key("ctrl+a");
    key("BackSpace");
    if (!keys.empty()) key(keys);
    type("W");
    Ink last{-1, -1};
    eventually([&] {
      const Ink now = name_ink();
      const bool still = now.pixels > 5 && now.pixels == last.pixels && now.right == last.right;
      last = now;
      return still;
    });
    return last;
  };
  const Ink z = after("");
  ASSERT_GT(z.pixels, 5) << "typing does not show";

  // The own copy, pasted over its selection and then after itself.
  click(int(f.x0 + 175), int(f.y0 + 171));
  key("ctrl+a");
  key("BackSpace");
  type("anna");
  const Ink typed = name_ink();
  key("ctrl+a");
  key("ctrl+c");
  key("ctrl+v");
  key("End");
  key("ctrl+v");
  EXPECT_TRUE(eventually([&] { return name_ink().right > typed.right + 20; }))
      << "the own copy was not pasted";
  screenshot("paste_own_copy");
  ASSERT_TRUE(app_.running()) << "the program ended on pasting its own copy";

  {
    // 5,000 bytes in pieces: the field takes its first 220 characters.
    std::string text;
    while (text.size() < 5000)
      text += "long-paste-";
    Owner owner({"TARGETS", "UTF8_STRING"}, std::vector<std::uint8_t>(text.begin(), text.end()),
                Owner::Mode::pieces, d_.c_str());
    ASSERT_TRUE(owner.owns());
    EXPECT_GT(after("ctrl+v").right, int(f.x0 + 45 + 200)) << "the long text was not pasted";
    screenshot("paste_incr");
  }
  {
    // A short text from another program, pasted: then that program goes.
    const std::string old = "stale";
    Owner owner({"TARGETS", "UTF8_STRING"}, std::vector<std::uint8_t>(old.begin(), old.end()),
                Owner::Mode::whole, d_.c_str());
    EXPECT_GT(after("ctrl+v").right, z.right + 20) << "the short text was not pasted";
    screenshot("paste_short");
  }
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const bool lists_targets : {true, false}) {
    Owner owner(lists_targets ? std::vector<std::string>{"TARGETS", "image/png"}
                              : std::vector<std::string>{"image/png"},
                png, Owner::Mode::whole, d_.c_str());
    const Ink pasted = after("ctrl+v");
    EXPECT_LE(pasted.right, z.right + 2)
        << "a picture-only clipboard typed a text, targets " << lists_targets;
    screenshot(lists_targets ? "paste_picture_only" : "paste_picture_no_targets");
  }
  EXPECT_TRUE(app_.running());
}

#ifdef LUMEKO_E2E_PROGRAM
// Against the local test server: a newcomer signs up (accepting the rules),
// is signed in, quits, starts again and is signed in by itself; logs out; a
// wrong password shows the server's text.
TEST_F(ProgramWindow, SignUpRestartAndSignInAgainstTheServer) {
  const fs::path state = data_ / "server";
  fs::create_directories(state);
  fs::copy_file(fs::path(LUMEKO_E2E_STATE) / "server.key", state / "server.key");
  Child server = Child::start(
      {LUMEKO_TEST_SERVER, "--listen", "127.0.0.1:" LUMEKO_E2E_PORT, "--state", state.string()}, {},
      lumeko::testing::ErrorOutput::with_stdout);
  ASSERT_TRUE(server.wait_for("endpoint ", kStateLimit))
      << "no test server on port " << LUMEKO_E2E_PORT << " (another one there?)";

  const float W = 1136, H = 754;
  const Rgb8 accent{0x74, 0xAD, 0xFF};
  // The desktop's rail: the selection pill of "Личные" (the home page shows
  // the theme's landscape like the sign-in page).
  auto signed_in = [&] { return pixel_is(36, 37 + 12 + 4, accent); };
  // The same pill under the backdrop of the tour that greets a new account.
  auto greeted = [&] {
    const Rgb8 p = pixel(36, 37 + 12 + 4);
    return std::abs(p.r - accent.r * 75 / 255) <= 3 && std::abs(p.g - accent.g * 75 / 255) <= 3 &&
           std::abs(p.b - accent.b * 75 / 255) <= 3;
  };

  start_program(LUMEKO_E2E_PROGRAM);
  CardFrame f = card_at(W, H, 414);
  click(int(f.x0 + 260), int(f.y0 + 102));  // "Регистрация"
  ASSERT_TRUE(sign_up_card_shown()) << "no sign-up card";
  f = card_at(W, H, 474);
  click(int(f.x0 + 175), int(f.y0 + 171));
  type("newcomer");
  click(int(f.x0 + 150), int(f.y0 + 232));
  type("correct-horse");
  click(int(f.x0 + 150), int(f.y0 + 292));
  type("correct-horse");
  click(int(f.x0 + 175), int(f.y0 + 474 - 128));  // "Запомнить вход"
  click(int(f.x0 + 175), int(f.y0 + 474 - 44));   // "Создать аккаунт"
  const float w = std::min(W - 80, 690.0f), x = W / 2 - w / 2;
  ASSERT_TRUE(eventually([&] { return pixel_is(int(x + w - 20), int(H - 30), accent); }))
      << "no rules page";
  click(int(x + w - 155), int(H - 44));  // "Принимаю правила Lumeko"
  // The tour comes with the desktop's first frame, whose backdrop is not dark
  // yet: it counts once the darkened pill shows.
  ASSERT_TRUE(eventually(greeted)) << "no tour after sign-up";
  key("Escape");
  ASSERT_TRUE(eventually(signed_in)) << "the tour did not close";
  screenshot("server_signed_up");
  auto folders = os::UserFolders{.home = "/nonexistent", .local_app_data = data_};
  EXPECT_TRUE(fs::exists(os::data_dir(folders) / "rules"));

  // Quit and start again: signed in by itself.
  app_.stop();
  start_program(LUMEKO_E2E_PROGRAM);
  EXPECT_TRUE(eventually(signed_in)) << "no automatic sign-in";
  screenshot("server_signed_in_again");

  // Log out (the settings window's "Выйти"): back to the card, and the next
  // start is not signed in.
  click(32, int(H - 32));
  std::this_thread::sleep_for(300ms);
  click(int((W - 928) / 2 + 100), int((H - 706) / 2 + 706 - 41));  // "Выйти" in the settings
  EXPECT_TRUE(eventually([&] { return !signed_in(); }));
  app_.stop();
  start_program(LUMEKO_E2E_PROGRAM);
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(signed_in()) << "signed in after logging out";

  // A wrong password: the server's text on the status line.
  f = card_at(W, H, 414);
  click(int(f.x0 + 175), int(f.y0 + 171));
  key("ctrl+a");
  type("newcomer");
  click(int(f.x0 + 150), int(f.y0 + 232));
  type("wrong-password");
  key("Return");
  EXPECT_TRUE(eventually([&] { return status_text_above(f.x0, f.y0 + 414 - 74); }))
      << "no error for a wrong password";
  screenshot("server_wrong_password");
  EXPECT_FALSE(signed_in());
  // The right password signs in.
  click(int(f.x0 + 150), int(f.y0 + 232));
  type("correct-horse");
  key("Return");
  EXPECT_TRUE(eventually(signed_in)) << "not signed in with the right password";

  // Log out through the settings window, then by keyboard: the name, Tab, the
  // password, Enter: the server lets the account in only when the password
  // reached its own field.
  click(32, int(H - 32));
  std::this_thread::sleep_for(300ms);
  click(int((W - 928) / 2 + 100), int((H - 706) / 2 + 706 - 41));  // "Выйти" in the settings
  ASSERT_TRUE(eventually([&] { return !signed_in(); })) << "the settings window did not log out";
  click(int(f.x0 + 175), int(f.y0 + 171));
  key("ctrl+a");
  type("newcomer");
  key("Tab");
  type("correct-horse");
  key("Return");
  EXPECT_TRUE(eventually(signed_in)) << "not signed in by the keyboard";
  screenshot("server_keyboard_signed_in");

  // Once more with a click on "Запомнить вход" before Enter: the switch takes
  // the focus, and Enter there sends the card too (Space toggles it).
  click(32, int(H - 32));
  std::this_thread::sleep_for(300ms);
  click(int((W - 928) / 2 + 100), int((H - 706) / 2 + 706 - 41));  // "Выйти" in the settings
  ASSERT_TRUE(eventually([&] { return !signed_in(); })) << "the settings window did not log out";
  const auto remembered = [&] {
    return pixel_is(int(f.x0 + 350 - 38), int(f.y0 + 414 - 128), accent);
  };
  click(int(f.x0 + 175), int(f.y0 + 171));
  key("ctrl+a");
  type("newcomer");
  key("Tab");
  type("correct-horse");
  const bool was = remembered();
  click(int(f.x0 + 175), int(f.y0 + 414 - 128));  // "Запомнить вход"
  ASSERT_TRUE(eventually([&] { return remembered() != was; })) << "the click did not toggle";
  key("space");
  ASSERT_TRUE(eventually([&] { return remembered() == was; })) << "Space did not toggle";
  key("space");
  ASSERT_TRUE(eventually([&] { return remembered() != was; }));
  screenshot("server_remember_focused");
  key("Return");
  EXPECT_TRUE(eventually(signed_in)) << "Enter on the switch did not sign in";
  screenshot("server_switch_enter_signed_in");
  server.stop();
}
#endif

}  // namespace
}  // namespace lumeko
