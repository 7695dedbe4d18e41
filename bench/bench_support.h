// What the benchmarks share: the process's CPU clock, and the sign-in screen
// with fake services.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

#include "gui/paint.h"
#include "shell/login_screen.h"
#include "tests/support/updater_fake_services.h"
#include "tests/unit/shell_fake_services.h"
#include "ui/ui.h"

namespace lumeko::bench {

// CPU seconds of the whole process (every thread, the GL driver's too).
inline double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The sign-in screen's window, doing nothing, with fake services.
class BenchScreen : public ScreenHost {
 public:
  explicit BenchScreen(bool tray = false) : tray_(tray) {}
  test::FakeSignInServices services;
  testing_support::FakeUpdaterServices updater;
  bool maximized() override { return false; }
  void toggle_maximized() override {}
  void minimize() override {}
  void request_close() override {}
  void start_move() override {}
  bool tray_available() override { return tray_; }
  void set_tray_status_signed_out() override {}
  SignInServices& sign_in() override { return services; }
  UpdaterServices& updater_services() override { return updater; }
  void close_window() override {}

 private:
  bool tray_;
};

// The sign-in screen past its splash (or its rules page), painted as the
// program paints it into a window of `size` points.
struct SignInScreen {
  AppState app;
  BenchScreen screen;
  explicit SignInScreen(std::uint8_t rules_page = kRulesPageCard) {
    app.login.endpoint_text = test::kGoodEndpoint;
    app.login_effect = Theme{};
    app.login.rules_page = rules_page;
    app.started = Clock::now() - std::chrono::seconds(5);
  }
  void paint(GuiContext& ctx, Vec2 size) {
    set_ui_colors(*app.login_effect);
    apply_theme_style(ctx, true);
    fill_rect(window_painter(ctx), {0, 0, size.x, size.y}, 0, sidebar_color());
    login_screen(ctx, app, screen, std::nullopt, false);
  }
};

}  // namespace lumeko::bench
