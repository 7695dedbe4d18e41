// The settings window drawn offscreen over a signed-in session on plain
// queues: the harness, the session, the window's view and the page that shows
// it, with the window's place on the 1136 by 754 screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "gui/paint.h"
#include "settings/view.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko::testing_support {

inline constexpr Vec2 kSettingsScreen{1136, 754};
// The window on that screen: 928 by 706 at (104, 24).
inline constexpr float kSettingsLeft = 104, kSettingsTop = 24, kSettingsRight = 104 + 928,
                       kSettingsBottom = 24 + 706;

// A light theme ("snow"): its accent, background and sidebar.
inline Theme snow_theme() {
  Theme t;
  t.accent = {0x2D, 0x63, 0xD0};
  t.bg = {0xF0, 0xF4, 0xFB};
  t.sidebar = {0xE2, 0xE9, 0xF6};
  return t;
}

class SettingsScreen : public ::testing::Test {
 protected:
  // `prepare` runs on the session before the view is made.
  explicit SettingsScreen(std::uint8_t section = 0, SettingsDevices devices = {},
                          const std::function<void(TestClient&)>& prepare = {})
      : h(kSettingsScreen), client("anna", folder) {
    install_fonts(h.ctx());
    if (prepare) prepare(client);
    view = new_settings_view(client.state, section, devices);
    page = [this](GuiContext& ctx) {
      set_ui_colors(view.theme);
      apply_theme_style(ctx, view.theme.animation);
      fill_rect(window_painter(ctx), {0, 0, kSettingsScreen.x, kSettingsScreen.y}, 0,
                accent_color());
      const SettingsAction a = show_settings(view, ctx, client.state);
      if (a != SettingsAction::keep_open) action = a;
    };
  }
  // Frames with the session's clock moving alongside, past every fade.
  void settle(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      client.clock->advance(std::chrono::milliseconds(50));
      h.advance(0.05);
      h.frame(page);
    }
  }
  void click(Vec2 at) {
    h.click(at, page);
    settle();
  }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  SettingsView view;
  test::Page page;
  std::optional<SettingsAction> action;
};

}  // namespace lumeko::testing_support
