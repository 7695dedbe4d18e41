// The sign-in screen and the window frame drawn offscreen: every view of the
// card and the rules page at the default and the smallest window size, driven
// by scripted input against fake jobs. Screenshots: <build>/screenshots/signin_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "desktop/dialogs.h"
#include "gui/paint.h"
#include "shell/login_screen.h"
#include "shell/title_bar.h"
#include "tests/support/gui_harness.h"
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
  int minimizes = 0, toggles = 0, closes = 0, moves = 0, signed_out_statuses = 0;
  bool maximized() override { return is_maximized; }
  void toggle_maximized() override { ++toggles; }
  void minimize() override { ++minimizes; }
  void request_close() override { ++closes; }
  void start_move() override { ++moves; }
  bool tray_available() override { return tray; }
  void set_tray_status_signed_out() override { ++signed_out_statuses; }
  SignInServices& sign_in() override { return services; }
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
  open_dialog(*app.desktop, DialogKind::settings);
  h.settle(page);
  // The settings window's "Выйти", its content 401 by 150 centred.
  const Vec2 c{h.size().x / 2, h.size().y / 2};
  h.click({c.x - 200 + 302, c.y - 75 + 127}, page);
  h.settle(page);
  ASSERT_FALSE(app.desktop);
  EXPECT_FALSE(app.login.remember);
  EXPECT_TRUE(screen.services.saved.empty());
  EXPECT_EQ(screen.signed_out_statuses, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SignInScreen, testing::Values(Vec2{1136, 754}, Vec2{900, 620}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.x)) + "x" +
                                  std::to_string(int(info.param.y));
                         });

}  // namespace
}  // namespace lumeko
