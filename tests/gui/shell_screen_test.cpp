// The sign-in screen and the window frame drawn offscreen: every view of the
// card and the rules page at the default and the smallest window size, driven
// by scripted input against fake jobs. Screenshots: <build>/screenshots/signin_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include "gui/paint.h"
#include "gui/renderer_gl.h"
#include "settings/view.h"
#include "shell/login_screen.h"
#include "shell/title_bar.h"
#include "tests/support/gui_harness.h"
#include "tests/support/updater_fake_services.h"
#include "tests/unit/shell_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using test::FakeSignInServices;
using test::kGoodEndpoint;

class FakeScreen : public ScreenHost {
 public:
  FakeSignInServices services;
  bool is_maximized = false, tray = false;
  int minimizes = 0, toggles = 0, closes = 0, moves = 0;
  bool maximized() override { return is_maximized; }
  void toggle_maximized() override { ++toggles; }
  void minimize() override { ++minimizes; }
  void request_close() override { ++closes; }
  void start_move() override { ++moves; }
  bool tray_available() override { return tray; }
  void set_tray_status_signed_out() override { ++tray_resets; }
  SignInServices& sign_in() override { return services; }
  UpdaterServices& updater_services() override { return updater; }
  void close_window() override { ++window_closes; }
  int tray_resets = 0, window_closes = 0;
  testing_support::FakeUpdaterServices updater;
};

class SignInScreen : public testing::TestWithParam<Vec2> {
 protected:
  SignInScreen() : h(GetParam()) {
    install_fonts(h.ctx());
    app.login.endpoint_text = kGoodEndpoint;
    app.login_effect = Theme{};
    app.started = Clock::now() - std::chrono::seconds(5);
    page = [this](GuiContext& ctx) {
      set_ui_colors(*app.login_effect);
      apply_theme_style(ctx, false);
      fill_rect(window_painter(ctx), {0, 0, h.size().x, h.size().y}, 0, sidebar_color());
      login_screen(ctx, app, screen, std::nullopt, false);
    };
  }
  std::string name(const std::string& view) const {
    return "signin_" + view + "_" + std::to_string(int(h.size().x)) + "x" +
           std::to_string(int(h.size().y));
  }
  // Centre of a card field or button given by its offsets from the card.
  Vec2 card_point(float x, float y, float card_h) const {
    const float W = h.size().x, H = h.size().y;
    const float L = W - card_column_width(W);
    return {(L + W - 350) / 2 + x, (H + kTitleBarHeight) / 2 - card_h / 2 + y};
  }
  void type_into(Vec2 at, const std::string& text) {
    h.click(at, page);
    h.type(text, page);
  }

  test::GuiHarness h;
  AppState app;
  FakeScreen screen;
  test::Page page;
};

TEST_P(SignInScreen, SignUpThroughTheRulesToTheWaitingView) {
  h.settle(page);
  h.screenshot(name("form"));
  // To the sign-up tab.
  h.click(card_point(260, 102, 414), page);
  h.settle(page);
  EXPECT_TRUE(app.login.sign_up);
  type_into(card_point(175, 171, 474), "Anna");
  type_into(card_point(150, 232, 474), "пароль12");
  type_into(card_point(150, 292, 474), "пароль12");
  h.settle(page);
  EXPECT_EQ(app.login.user_name, "Anna");
  EXPECT_EQ(app.login.password_repeat, "пароль12");
  h.screenshot(name("signup"));
  h.click(card_point(175, 474 - 44, 474), page);  // "Создать аккаунт"
  h.settle(page);
  // No marker yet: the rules open with acceptance required.
  EXPECT_EQ(app.login.rules_page, kRulesPageAccept);
  EXPECT_TRUE(screen.services.once_requests.empty());
  h.screenshot(name("rules_accept"));
  const float W = h.size().x, H = h.size().y;
  const float w = std::min(W - 80, 690.0f), x = W / 2 - w / 2;
  h.click({x + w - 155, H - 44}, page);  // "Принимаю правила Lumeko"
  h.settle(page);
  ASSERT_EQ(screen.services.once_requests.size(), 1u);
  EXPECT_EQ(screen.services.once_requests[0].user_name, "anna");
  EXPECT_TRUE(screen.services.once_requests[0].create);
  EXPECT_TRUE(app.login.sign_in_job);
  h.screenshot(name("waiting"));
  // The server asks for the second factor.
  screen.services.answer(std::string(kFactorRequestText));
  h.settle(page);
  EXPECT_TRUE(app.login.pending_credentials);
  h.screenshot(name("factor"));
  type_into(card_point(175, 181, 474), "12345");
  h.tap(ImGuiKey_Enter, page);
  h.settle(page);
  EXPECT_EQ(app.login.status_text, kFactorLengthText);
  h.screenshot(name("factor_error"));
}

TEST_P(SignInScreen, WrongPasswordShowsTheServersText) {
  screen.services.markers.insert({std::string(kGoodEndpoint), "anna"});
  h.settle(page);
  type_into(card_point(175, 171, 414), "anna");
  type_into(card_point(150, 232, 414), "wrong-password");
  h.tap(ImGuiKey_Enter, page);  // Enter in a field submits
  h.settle(page);
  ASSERT_EQ(screen.services.once_requests.size(), 1u);
  screen.services.answer(std::string("Неверное имя пользователя или пароль"));
  h.settle(page);
  EXPECT_EQ(app.login.status_text, "Неверное имя пользователя или пароль");
  EXPECT_FALSE(app.login.pending_credentials);
  h.screenshot(name("wrong_password"));
}

TEST_P(SignInScreen, MailResetAndTheRulesForReading) {
  h.settle(page);
  h.click(card_point(175, 414 + 1, 414), page);  // "Забыли пароль?"
  h.settle(page);
  EXPECT_TRUE(app.login.reset_mode);
  type_into(card_point(175, 171, 520), "anna");
  h.click(card_point(175, 227, 520), page);  // "Получить код на почту"
  h.settle(page);
  ASSERT_EQ(screen.services.reset_requests.size(), 1u);
  screen.services.reset_senders[0].send(std::nullopt);
  h.settle(page);
  EXPECT_EQ(app.login.status_text, kResetMailSentText);
  h.screenshot(name("reset"));
  // Back to the sign-in form, then the rules for reading.
  h.click(card_point(175, 520 + 1, 520), page);
  h.settle(page);
  EXPECT_FALSE(app.login.reset_mode);
  const float W = h.size().x, H = h.size().y;
  const float L = W - card_column_width(W);
  h.click({L / 2, H - 75}, page);
  h.settle(page);
  EXPECT_EQ(app.login.rules_page, kRulesPageRead);
  h.screenshot(name("rules_read"));
  h.move({W / 2, 200});
  h.frame(page);
  h.wheel({0, -8});
  h.settle(page);
  h.screenshot(name("rules_read_scrolled"));
  h.tap(ImGuiKey_Escape, page);
  h.settle(page);
  EXPECT_EQ(app.login.rules_page, kRulesPageCard);
}

TEST_P(SignInScreen, WindowButtons) {
  h.settle(page);
  const float W = h.size().x;
  h.click(title_button_rect(W, 0).center(), page);
  h.click(title_button_rect(W, 1).center(), page);
  h.click(title_button_rect(W, 2).center(), page);
  EXPECT_EQ(screen.minimizes, 1);
  EXPECT_EQ(screen.toggles, 1);
  EXPECT_EQ(screen.closes, 1);
  // The drag area: a double click toggles maximised, a drag starts a move.
  h.advance(1);
  h.click({300, 18}, page);
  EXPECT_EQ(screen.toggles, 1);
  h.click({300, 18}, page);
  EXPECT_EQ(screen.toggles, 2);
  EXPECT_EQ(screen.moves, 0);
  h.advance(1);
  h.drag({300, 18}, {340, 30}, page);
  EXPECT_EQ(screen.moves, 1);
}

// Logging out in the settings window leaves the desktop, forgets the saved
// sign-in and tells the tray.
TEST_P(SignInScreen, DesktopAndLogOut) {
  screen.services.saved[std::string(kGoodEndpoint)] = {"anna", {}};
  SessionState session;
  session.audio = new_audio_engine();
  session.user_name = "anna";
  // A connection that stays open: the server's end is held here.
  auto [server_end, inbox] = make_queue<WireItem>(8);
  session.inbox = std::move(inbox);
  app.desktop = new_desktop_state(std::move(session));
  app.login.remember = true;
  h.settle(page);
  h.screenshot(name("signed_in"));
  ASSERT_TRUE(app.desktop) << "the desktop ended by itself";
  EXPECT_EQ(screen.tray_resets, 0);
  open_dialog(*app.desktop, DialogKind::settings);
  h.settle(page);
  // The settings window's "Выйти" at the bottom of its sidebar; the window
  // is centred.
  const Vec2 win = settings_window_size(h.size());
  const Vec2 c{h.size().x / 2, h.size().y / 2};
  h.click({c.x - win.x / 2 + 100, c.y + win.y / 2 - 41}, page);
  h.settle(page);
  ASSERT_FALSE(app.desktop);
  EXPECT_FALSE(app.login.remember);
  EXPECT_TRUE(screen.services.saved.empty());
  EXPECT_EQ(screen.tray_resets, 1) << "the tray forgets the call and the unread count";
}

// The session ends while the window is shown: the card takes over with the
// automatic sign-in, and the tray is reset as on the hidden path.
TEST_P(SignInScreen, SessionEndedOnTheVisiblePageResetsTheTray) {
  screen.services.markers.insert({std::string(kGoodEndpoint), "anna"});
  app.login.user_name = "anna";
  SessionState session;
  session.audio = new_audio_engine();
  session.user_name = "anna";
  auto [server_end, inbox] = make_queue<WireItem>(8);
  session.inbox = std::move(inbox);
  app.desktop = new_desktop_state(std::move(session));
  h.settle(page);
  app.desktop->session_state.ended = true;
  h.settle(page);
  EXPECT_FALSE(app.desktop);
  EXPECT_EQ(screen.tray_resets, 1);
  EXPECT_EQ(screen.services.backoff_requests.size(), 1u) << "the automatic sign-in runs";
}

// Pixels of the danger colour (dark theme #FF7B88) with some coverage.
int danger_pixels(test::GuiHarness& h, const Rect& r) {
  return test::count_pixels(h.read_pixels(), r,
                            [](Color c) { return c.r > 140 && c.r > c.g + 50 && c.r > c.b + 40; });
}

// A status text long enough for two rows keeps to the bottom of its band and
// grows upward into the room below the remember row: nothing of it comes
// down toward the submit button, whichever mode the card is in.
TEST_P(SignInScreen, TwoRowStatusTextStaysClearOfTheSubmitButton) {
  const std::string long_text =
      "Сервер отклонил запрос: слишком много попыток входа с этого адреса за последние "
      "несколько минут. Подождите немного и повторите попытку, проверив имя и пароль.";
  for (const auto& [sign_up, reset, card_h] :
       {std::tuple{false, false, 414.0f}, std::tuple{true, false, 474.0f},
        std::tuple{false, true, 520.0f}}) {
    app.login.sign_up = sign_up;
    app.login.reset_mode = reset;
    app.login.status_text = long_text;
    h.move({5, h.size().y - 5});
    h.settle(page);
    const Vec2 o = card_point(0, 0, card_h);
    const Rect band{o.x, o.y + card_h - 111, o.x + 350, o.y + card_h - 68};
    EXPECT_GT(danger_pixels(h, band), 200) << "the text is shown";
    // Above it the remember row, below it the button's hover halo.
    EXPECT_EQ(danger_pixels(h, {o.x - 10, o.y + card_h - 145, o.x + 360, band.top}), 0) << card_h;
    EXPECT_EQ(danger_pixels(h, {o.x - 10, o.y + card_h - 74, o.x + 360, o.y + card_h}), 0)
        << card_h;
    h.screenshot(name("long_status_" + std::to_string(int(card_h))));
  }
}

// The card by keyboard alone: Tab and Shift+Tab move through the tabs, the
// fields and the controls in the order they stand on the card, what is typed
// lands in the focused field, Enter and Space work the focused control, and a
// control reached by Tab wears the focus ring.
TEST_P(SignInScreen, KeyboardMovesThroughTheSignInCard) {
  screen.services.markers.insert({std::string(kGoodEndpoint), "boris"});
  h.move({5, h.size().y - 5});
  h.settle(page);
  const auto tab = [&](bool back = false) {
    if (back) h.key(ImGuiMod_Shift, true);
    h.tap(ImGuiKey_Tab, page);
    if (back) h.key(ImGuiMod_Shift, false);
    h.settle(page);
  };
  h.click(card_point(175, 171, 414), page);
  h.type("anna", page);
  tab();
  h.type("секрет-пароль", page);
  EXPECT_EQ(app.login.user_name, "anna") << "the password went into the name field";
  EXPECT_EQ(app.login.password, "секрет-пароль");
  // Back to the name: arriving by Tab selects it, so typing replaces it.
  tab(true);
  h.type("boris", page);
  EXPECT_EQ(app.login.user_name, "boris");
  EXPECT_EQ(app.login.password, "секрет-пароль");
  // The password field, then the eye button: Enter shows the password.
  tab();
  tab();
  EXPECT_FALSE(app.login.show_password);
  h.tap(ImGuiKey_Enter, page);
  h.settle(page);
  EXPECT_TRUE(app.login.show_password);
  EXPECT_TRUE(screen.services.once_requests.empty()) << "Enter on a button is that button's";
  // The remember switch: Space flips it.
  tab();
  EXPECT_FALSE(app.login.remember);
  h.tap(ImGuiKey_Space, page);
  h.settle(page);
  EXPECT_TRUE(app.login.remember);
  // "Войти" wears the ring; Enter submits.
  tab();
  const Vec2 submit = card_point(0, 414 - 44, 414);
  EXPECT_EQ(h.pixel(int(submit.x) - 2, int(submit.y)), accent_color()) << "no focus ring";
  h.screenshot(name("keyboard_submit_focused"));
  h.tap(ImGuiKey_Enter, page);
  h.settle(page);
  ASSERT_EQ(screen.services.once_requests.size(), 1u);
  EXPECT_EQ(screen.services.once_requests[0].user_name, "boris");
  EXPECT_EQ(screen.services.once_requests[0].password, "секрет-пароль");
  // A pointer press away from every control takes the focus and the ring away.
  screen.services.answer(std::string("Неверное имя пользователя или пароль"));
  h.settle(page);
  tab(true);
  tab();
  EXPECT_EQ(h.pixel(int(submit.x) - 2, int(submit.y)), accent_color());
  h.click({5, h.size().y - 5}, page);
  h.settle(page);
  EXPECT_EQ(h.pixel(int(submit.x) - 2, int(submit.y)), background_color());
  h.tap(ImGuiKey_Enter, page);
  h.settle(page);
  EXPECT_EQ(screen.services.once_requests.size(), 1u) << "Enter without focus does nothing";
}

TEST_P(SignInScreen, KeyboardSignsUpThroughTheRules) {
  h.move({5, h.size().y - 5});
  h.settle(page);
  const auto tab = [&] {
    h.tap(ImGuiKey_Tab, page);
    h.settle(page);
  };
  // Nothing focused: the first Tab reaches the rules button, then the tabs.
  tab();
  tab();
  tab();
  h.tap(ImGuiKey_Space, page);  // "Регистрация"
  h.settle(page);
  ASSERT_TRUE(app.login.sign_up);
  tab();
  h.type("Newcomer", page);
  tab();
  h.type("пароль12", page);
  tab();  // the eye button
  tab();
  h.type("пароль12", page);
  EXPECT_EQ(app.login.user_name, "Newcomer");
  EXPECT_EQ(app.login.password, "пароль12");
  EXPECT_EQ(app.login.password_repeat, "пароль12");
  h.screenshot(name("keyboard_signup"));
  h.tap(ImGuiKey_Enter, page);  // Enter in the repeat field submits
  h.settle(page);
  ASSERT_EQ(app.login.rules_page, kRulesPageAccept);
  // The rules page: "Назад", then "Принимаю правила Lumeko".
  tab();
  tab();
  h.screenshot(name("keyboard_rules_accept"));
  h.tap(ImGuiKey_Enter, page);
  h.settle(page);
  ASSERT_EQ(screen.services.once_requests.size(), 1u);
  EXPECT_EQ(screen.services.once_requests[0].user_name, "newcomer");
  EXPECT_TRUE(screen.services.once_requests[0].create);
}

// The sign-in backdrop follows the sign-in look: its background value, its
// intensity, its wall colour and its landscape switch, in the dark and the
// light theme. Each case is a screenshot (signin_look_*.png).
struct LookCase {
  const char* name;
  Theme look;
};

Theme look_with(const std::function<void(Theme&)>& change) {
  Theme t;
  change(t);
  return t;
}

struct Mean {
  double r = 0, g = 0, b = 0;
  double distance_to(Color c) const {
    return std::abs(r - c.r) + std::abs(g - c.g) + std::abs(b - c.b);
  }
};

Mean mean_colour(const Image& img, const Rect& area) {
  Mean m;
  int n = 0;
  for (int y = int(area.top); y < int(area.bottom); ++y) {
    for (int x = int(area.left); x < int(area.right); ++x) {
      const Color c = test::pixel_of(img, x, y);
      m.r += c.r, m.g += c.g, m.b += c.b;
      ++n;
    }
  }
  if (n > 0) m.r /= n, m.g /= n, m.b /= n;
  return m;
}

TEST(SignInBackdrop, FollowsTheLook) {
  test::GuiHarness h({1136, 754});
  install_fonts(h.ctx());
  AppState app;
  FakeScreen screen;
  app.login.endpoint_text = kGoodEndpoint;
  app.started = Clock::now() - std::chrono::seconds(5);
  const auto page = [&](GuiContext& ctx) {
    set_ui_colors(*app.login_effect);
    apply_theme_style(ctx, false);
    fill_rect(window_painter(ctx), {0, 0, 1136, 754}, 0, sidebar_color());
    login_screen(ctx, app, screen, std::nullopt, false);
  };
  // Corners of the left part, clear of the emblem and its halo, the brand
  // line and the rules button: only the backdrop.
  const Rect sky{8, 42, 80, 120}, ground{8, 600, 150, 700};
  const auto shoot = [&](const Theme& look, const char* shot) {
    app.login_effect = look;
    h.move({1130, 750});
    h.settle(page);
    h.screenshot(std::string("signin_look_") + shot);
    return h.read_pixels();
  };
  const Color dark_bg = rgb(17, 23, 36);

  // Plain background: no picture at all, or the landscape switch off, or no
  // intensity.
  const LookCase plain[] = {
      {"none", look_with([](Theme& t) { t.wallpaper = wallpaper_from_string("scene:none"); })},
      {"landscape_off", look_with([](Theme& t) { t.landscape = false; })},
      {"intensity_0", look_with([](Theme& t) { t.intensity = 0; })},
  };
  for (const LookCase& c : plain) {
    const Image img = shoot(c.look, c.name);
    EXPECT_EQ(test::count_pixels(img, sky, [&](Color px) { return px != dark_bg; }), 0) << c.name;
    EXPECT_EQ(test::count_pixels(img, ground, [&](Color px) { return px != dark_bg; }), 0)
        << c.name;
  }

  // The default look: the landscape over the background at a quarter of its
  // strength; more intensity departs further from the background.
  const Image quarter = shoot(Theme{}, "default");
  const Image strong = shoot(look_with([](Theme& t) { t.intensity = 90; }), "intensity_90");
  const double d25 = mean_colour(quarter, ground).distance_to(dark_bg);
  const double d90 = mean_colour(strong, ground).distance_to(dark_bg);
  EXPECT_GT(d25, 2) << "the landscape shows";
  EXPECT_GT(d90, 2 * d25) << "the intensity is followed";

  // The wall colour tints the scene in place of the accent.
  const Image tide = shoot(look_with([](Theme& t) {
                             t.wallpaper = wallpaper_from_string("scene:tide");
                             t.intensity = 80;
                           }),
                           "tide_accent");
  const Image red = shoot(look_with([](Theme& t) {
                            t.wallpaper = wallpaper_from_string("scene:tide");
                            t.intensity = 80;
                            t.wall_color = Rgb{255, 70, 60};
                          }),
                          "tide_wall_red");
  const Mean blue_sea = mean_colour(tide, ground), red_sea = mean_colour(red, ground);
  EXPECT_GT((red_sea.r - red_sea.b) - (blue_sea.r - blue_sea.b), 10)
      << "the wall colour is not followed";

  // The light theme: a light background under a light landscape; the card
  // column in the light background.
  Theme light;
  light.bg = {0xF4, 0xF6, 0xFA};
  light.sidebar = {255, 255, 255};
  light.accent = {0x2F, 0x6F, 0xEB};
  light.intensity = 60;
  light.wallpaper = wallpaper_from_string("scene:dawn");
  const Image bright = shoot(light, "light_dawn");
  const Mean light_sky = mean_colour(bright, sky);
  EXPECT_GT(light_sky.r + light_sky.g + light_sky.b, 3 * 130) << "a dark backdrop on a light theme";
  EXPECT_EQ(test::pixel_of(bright, 1136 - 20, 700), rgb(0xF4, 0xF6, 0xFA));
  EXPECT_GT(mean_colour(bright, ground).distance_to(rgb(0xF4, 0xF6, 0xFA)), 2) << "no landscape";
  set_ui_colors(nullptr);
}

// Frames drawn with damage tracking (only the changed rectangles redrawn over
// the kept frame) against the same draw data drawn whole: the animated
// backdrop at rest, hovering, typing, the rules page and back, another look.
TEST_P(SignInScreen, RedrawingOnlyTheChangesGivesTheSamePixels) {
  const long long frame_area = (long long)h.size().x * (long long)h.size().y;
  long long area = 0;  // redrawn by the last frame
  const auto check = [&](const std::string& step) {
    area = 0;
    for (const PixelBox& b : h.renderer().last_damage())
      area += b.area();
    const Image tracked = h.read_pixels();
    EXPECT_EQ(test::differing_pixels(tracked, h.read_whole_redraw()), 0) << step;
  };
  const auto frames = [&](const std::string& step, int n) {
    for (int i = 0; i < n; ++i) {
      h.advance(0.04);
      h.frame(page);
      check(step + " " + std::to_string(i));
    }
  };
  // Animations on, the window focused: the backdrop moves.
  page = [this](GuiContext& ctx) {
    set_ui_colors(*app.login_effect);
    apply_theme_style(ctx, true);
    fill_rect(window_painter(ctx), {0, 0, h.size().x, h.size().y}, 0, sidebar_color());
    login_screen(ctx, app, screen, std::nullopt, false);
  };
  h.focus(true);
  h.settle(page);
  for (int i = 0; i < 12; ++i) {
    h.advance(0.04);
    h.frame(page);
    check("at rest " + std::to_string(i));
    // The moving parts of the backdrop, not the window.
    EXPECT_GT(area, 0) << i;
    EXPECT_LT(area, frame_area / 2) << i;
  }
  h.screenshot(name("tracked_at_rest"));
  h.move(card_point(175, 171, 414));
  frames("hover", 3);
  h.click(card_point(175, 171, 414), page);
  check("click");
  h.text("anna");
  frames("typing", 4);
  h.tap(ImGuiKey_Tab, page);
  check("tab");
  const float W = h.size().x, H = h.size().y;
  const float L = W - card_column_width(W);
  h.click({L / 2, H - 75}, page);  // the rules for reading
  frames("rules", 4);
  EXPECT_EQ(app.login.rules_page, kRulesPageRead);
  h.tap(ImGuiKey_Escape, page);
  frames("back", 3);
  Theme look;
  look.intensity = 90;
  app.login_effect = look;
  frames("look", 3);
  h.resize({W + 40, H + 20});
  frames("resized", 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SignInScreen, testing::Values(Vec2{1136, 754}, Vec2{900, 620}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.x)) + "x" +
                                  std::to_string(int(info.param.y));
                         });

}  // namespace
}  // namespace lumeko
