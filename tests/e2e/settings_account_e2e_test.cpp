// The account section in the real program against lumeko-test-server under a
// private Xvfb with openbox: anna changes her password (the old one is
// refused at the next sign-in, the new one works, and no copy of either is
// left in the program's memory), links a recovery mail with the code the
// server wrote to its outbox, and, once the operator turned her second factor
// on, signs in with a time-based code and then with a recovery code.
// Screenshots: <build>/screenshots/e2e_account_*.png.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "net/runtime.h"
#include "net/sign_in_jobs.h"
#include "records/encoding.h"
#include "tests/support/e2e.h"
#include "tests/support/totp.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
// The settings window: 928 by 706, centred on the program's window.
constexpr float x0 = (W - 928) / 2, y0 = (H - 706) / 2, x1 = x0 + 928, y1 = y0 + 706;
// The sign-in card (350 wide, 414 high) and its two-factor step.
constexpr float kCardLeft = ((W - std::min(std::max(0.443f * W, 425.0f), 530.0f)) + W - 350) / 2;
constexpr float kCardTop = (H + kTitleBarHeight) / 2 - 414.0f / 2;

constexpr const char* kOldPassword = "Old-pass-4417";
constexpr const char* kNewPassword = "New-pass-9082";
constexpr const char* kFactorSecretHex = "3132333435363738393031323334353637383930";
constexpr const char* kRecoveryCode = "recoverycodeabcdefghijklmn";  // 26 characters

// Six digits of the time-based code, computed here on its own.
std::string totp_now() {
  return test::totp_now(kFactorSecretHex);
}

// One sign-in of our own: empty on success, else the refusal text.
std::string headless_sign_in(const std::string& endpoint, const std::string& name,
                             const std::string& password, const std::string& factor = "") {
  Runtime runtime{2, 1};
  auto [sender, receiver] = make_reply<SignInReply>();
  SignInLimits limits;
  limits.attempt = 15s;
  sign_in_once(runtime, endpoint, name, password, "", factor, false, {}, std::move(sender), limits);
  std::optional<SignInReply> reply;
  eventually([&] {
    auto polled = receiver.poll();
    if (polled.state == ReplyState::value) reply = std::move(polled.value);
    return polled.state != ReplyState::pending;
  });
  if (!reply) return "no reply";
  if (std::holds_alternative<LoginResult>(*reply)) return "";
  return std::get<std::string>(*reply);
}

class AccountProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", kOldPassword}}))
        << "no test server";
    fs::create_directories(root_.path() / "anna");
    ASSERT_EQ(app_.start(display_.name(), LUMEKO_E2E_PROGRAM,
                         {"LOCALAPPDATA=" + (root_.path() / "anna").string(),
                          "HOME=" + (root_.path() / "anna").string()}),
              "");
  }
  void TearDown() override {
    app_.stop();
    server_.stop();
    display_.stop();
  }
  void shot(const std::string& name) {
    app_.screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_account_" + name);
  }
  // The settings window's "Сохранить" in the accent.
  bool settings_open() { return near(app_.pixel(int(x1 - 45), int(y1 - 30)), kAccent, 10); }
  void open_account_section() {
    app_.click(32, H - 32);  // the gear at the bottom of the sidebar
    ASSERT_TRUE(eventually([&] { return settings_open(); })) << "no settings window";
    const float top = 118 + 6 * 45 + 34 * 2;  // "Аккаунт", the seventh item
    app_.click(x0 + 100, y0 + top + 22);
    // The mail card's first field ("Адрес почты") is drawn.
    ASSERT_TRUE(eventually([&] {
      return app_.ink(int(x0 + 260), int(y0 + 165), 600, 30,
                      app_.pixel(int(x0 + 250), int(y0 + 180)), 12) > 50;
    })) << "no account page";
  }
  // Pixels of the success colour (86, 214, 167), thinned by the glyphs'
  // edges, in a band of the page where the cards' lines start (narrow: the
  // pixels are read as text).
  int green_ink(int top, int height) {
    return app_.count(int(x0 + 250), top, 160, height,
                      [](Rgb8 c) { return c.g > 140 && c.g > c.r + 70 && c.g > c.b + 20; });
  }
  void log_out() {
    app_.click(x0 + 100, y1 - 41);  // "Выйти" at the sidebar's foot
    ASSERT_TRUE(eventually([&] { return !app_.desktop_shown(); })) << "still signed in";
  }
  // Name and password on the sign-in card, then "Войти"; the two-factor step
  // follows when the account has a second factor.
  void submit_card(const std::string& password) {
    ASSERT_TRUE(eventually([&] {
      return app_.pixel(int(W - 20), 700) == kBackground && !app_.desktop_shown();
    })) << "no sign-in page";
    app_.click(kCardLeft + 175, kCardTop + 171);
    app_.key("ctrl+a BackSpace");
    app_.type("anna");
    app_.click(kCardLeft + 150, kCardTop + 232);
    app_.type(password);
    app_.click(kCardLeft + 175, kCardTop + 414 - 44);
  }
  void submit_factor(const std::string& code) {
    // The code field of the two-factor step, then "Подтвердить".
    const auto field_drawn = [&] {
      return app_.ink(int(kCardLeft + 40), int(kCardTop + 170), 250, 22,
                      app_.pixel(int(kCardLeft + 340), int(kCardTop + 181)), 20) > 20;
    };
    ASSERT_TRUE(eventually(field_drawn)) << "no two-factor step";
    shot("factor_step");
    app_.click(kCardLeft + 175, kCardTop + 181);
    app_.type(code);
    app_.click(kCardLeft + 175, kCardTop + 293);
  }

  TestRoot root_{"lumeko-account-e2e"};
  TestDisplay display_;
  TestServer server_;
  ProgramWindow app_;
};

TEST_F(AccountProgram, PasswordMailAndSecondFactorThroughTheAccountSection) {
  ASSERT_EQ(app_.sign_in_on_card("anna", kOldPassword), "");
  open_account_section();
  shot("page");

  // The password card: reached by Tab from the mail card's address field
  // (address, password, "Получить письмо", then the password card's fields).
  app_.click(x0 + 500, y0 + 179);
  for (int i = 0; i < 3; ++i)
    app_.key("Tab");
  app_.type(kOldPassword);
  app_.key("Tab");
  app_.type(kNewPassword);
  app_.key("Tab");
  app_.type(kNewPassword);
  app_.key("Tab");
  app_.key("Return");  // "Сменить пароль"
  ASSERT_TRUE(server_.wait_for("account anna password", 30000ms)) << "no password change";
  // The program took the reply: the success line in the theme's green.
  const bool success_shown = eventually([&] { return green_ink(int(y0 + 87), 540) > 30; });
  shot("password_changed");
  ASSERT_TRUE(success_shown) << "no success line";

  // Neither password is left anywhere in the program's memory, where the
  // session's own texts (its endpoint) are found.
  EXPECT_GT(copies_in_memory(app_.process().pid(), {server_.endpoint()}), 0);
  EXPECT_EQ(copies_in_memory(app_.process().pid(), {kOldPassword, kNewPassword}), 0);

  // The old password is refused, the new one works.
  EXPECT_EQ(headless_sign_in(server_.endpoint(), "anna", kOldPassword),
            "Неверное имя пользователя или пароль");

  // A recovery mail, confirmed with the code from the outbox.
  app_.click(x0 + 500, y0 + 179);  // "Адрес почты"
  app_.type("anna@example.org");
  app_.key("Tab");
  app_.type(kNewPassword);
  app_.key("Tab");
  app_.key("Return");  // "Получить письмо"
  ASSERT_TRUE(server_.wait_for("account anna email_start", 30000ms)) << "no mail requested";
  const fs::path outbox = server_.state() / "outbox" / "anna.txt";
  std::string code;
  ASSERT_TRUE(eventually([&] {
    const std::string letter = read_all(outbox);
    const auto at = letter.find(": ", letter.find("Код"));
    if (at == std::string::npos) return false;
    code = letter.substr(at + 2, 32);
    return code.size() == 32;
  })) << "no letter";
  // Step 2: the code field stands where the address field stood, empty: no
  // typed text is left in that row, only the hint.
  ASSERT_TRUE(eventually([&] {
    return app_.count(int(x0 + 290), int(y0 + 168), 500, 24,
                      [](Rgb8 c) { return c.r > 215 && c.g > 220 && c.b > 230; }) == 0;
  })) << "no code step";
  app_.click(x0 + 500, y0 + 179);
  app_.type(code);
  app_.key("Tab");
  app_.key("Return");  // "Подтвердить почту"
  ASSERT_TRUE(server_.wait_for("account anna email_confirm", 30000ms)) << "no confirmation";
  // The mail card now names the confirmed address, with the success line.
  EXPECT_TRUE(eventually([&] { return green_ink(int(y0 + 111), 220) > 30; })) << "not confirmed";
  shot("mail_confirmed");

  log_out();
  submit_card(kNewPassword);
  ASSERT_TRUE(eventually([&] { return app_.desktop_shown(); })) << "the new password failed";

  // The operator turns the second factor on.
  server_.process().write_line(std::string("factor anna ") + kFactorSecretHex + " " +
                               kRecoveryCode);
  ASSERT_TRUE(server_.wait_for("factor anna done"));
  open_account_section();
  ASSERT_TRUE(eventually([&] { return settings_open(); }));
  log_out();

  submit_card(kNewPassword);
  submit_factor(totp_now());
  ASSERT_TRUE(eventually([&] { return app_.desktop_shown(); })) << "the code was not taken";
  shot("signed_in_with_code");

  open_account_section();
  log_out();
  submit_card(kNewPassword);
  submit_factor(kRecoveryCode);
  ASSERT_TRUE(eventually([&] { return app_.desktop_shown(); }))
      << "the recovery code was not taken";
  // A recovery code works once.
  EXPECT_EQ(headless_sign_in(server_.endpoint(), "anna", kNewPassword, kRecoveryCode),
            "Неверный код 2FA");
}

}  // namespace
}  // namespace lumeko
