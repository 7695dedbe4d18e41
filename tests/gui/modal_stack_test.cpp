// Two modals at once, drawn offscreen in the program's order (the settings
// window inside the desktop, then the title bar with the updates window): the
// one opened later stacks on the other whichever code runs first, only it
// takes Escape, the backdrop and Tab, and closing it returns to the first.
// Screenshots: <build>/screenshots/modal_stack_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "gui/paint.h"
#include "settings/view.h"
#include "shell/updates_window.h"
#include "tests/support/gui_harness.h"
#include "tests/support/settings_screen.h"
#include "tests/support/updater_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using testing_support::FakeUpdaterServices;
using testing_support::kSettingsLeft;
using testing_support::kSettingsScreen;
using testing_support::kSettingsTop;

// The middle of the updates card, and a point of the settings sidebar that
// the card leaves free.
constexpr Vec2 kUpdatesCard{kSettingsScreen.x / 2, kSettingsScreen.y / 2};
constexpr Vec2 kSettingsSidebar{kSettingsLeft + 100, kSettingsTop + 560};

bool near(Color a, Color b, int tolerance = 3) {
  return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
         std::abs(int(a.b) - int(b.b)) <= tolerance;
}

class ModalStack : public testing_support::SettingsScreen {
 protected:
  ModalStack() {
    updater.endpoint = "127.0.0.1:47821#" + std::string(64, '1');
    page = [this](GuiContext& ctx) {
      set_ui_colors(view.theme);
      apply_theme_style(ctx, false);
      fill_rect(window_painter(ctx), {0, 0, kSettingsScreen.x, kSettingsScreen.y}, 0,
                accent_color());
      if (settings_shown) {
        const SettingsAction a = show_settings(view, ctx, client.state);
        if (a != SettingsAction::keep_open) {
          action = a;
          settings_shown = false;
        }
      }
      (void)update_badge(ctx, updater, {0, 0, kSettingsScreen.x, 37}, false, services);
    };
  }
  Color at(Vec2 p) { return test::pixel_of(h.read_pixels(), int(p.x), int(p.y)); }
  // The settings sidebar shows in its own colour, not under a backdrop.
  bool settings_on_top() { return near(at(kSettingsSidebar), sidebar_color()); }
  // The updates card in the theme's background, the settings window dimmed.
  bool updates_on_top() {
    return near(at(kUpdatesCard + Vec2{0, 60}), background_color()) &&
           !near(at(kSettingsSidebar), sidebar_color(), 12);
  }
  // Two frames in a row that look the same: nothing pushes the other out.
  bool steady() {
    settle(2);
    const Image a = h.read_pixels();
    settle(2);
    return a.rgba == h.read_pixels().rgba;
  }

  UpdaterState updater;
  FakeUpdaterServices services;
  bool settings_shown = true;
};

TEST_F(ModalStack, TheUpdatesWindowOverTheSettingsWindow) {
  settle();
  ASSERT_TRUE(settings_on_top());
  // The tray's "Проверить обновления" while the settings window is open.
  updater.window_open = true;
  settle();
  h.screenshot("modal_stack_updates_over_settings");
  EXPECT_TRUE(steady()) << "the two windows push each other out";
  EXPECT_TRUE(updates_on_top());

  // Tab runs through the updates window only: Tab, Tab, Enter acts there and
  // leaves the settings window's sections alone.
  h.tap(ImGuiKey_Tab, page);
  h.tap(ImGuiKey_Tab, page);
  h.tap(ImGuiKey_Enter, page);
  settle();
  EXPECT_EQ(view.section, kProfileSection) << "the keyboard reached the window below";
  EXPECT_FALSE(action);

  // Escape and the backdrop close the updates window only.
  updater.window_open = true;
  settle();
  h.tap(ImGuiKey_Escape, page);
  settle();
  EXPECT_FALSE(updater.window_open);
  EXPECT_FALSE(action) << "Escape also closed the settings window";
  EXPECT_TRUE(settings_on_top());
  updater.window_open = true;
  settle();
  h.click({40, 400}, page);
  settle();
  EXPECT_FALSE(updater.window_open);
  EXPECT_FALSE(action) << "the backdrop click also closed the settings window";
  EXPECT_TRUE(settings_on_top());
  // Then the settings window takes Escape itself.
  h.tap(ImGuiKey_Escape, page);
  EXPECT_EQ(action, SettingsAction::cancel);
}

TEST_F(ModalStack, TheSettingsWindowOverTheUpdatesWindow) {
  settings_shown = false;
  updater.window_open = true;
  settle();
  ASSERT_TRUE(near(at(kUpdatesCard + Vec2{0, 60}), background_color()));
  // A window of the desktop opens while the updates window is open: it
  // stacks on top although its code runs first in the frame.
  view = new_settings_view(client.state, 0);
  settings_shown = true;
  settle();
  h.screenshot("modal_stack_settings_over_updates");
  EXPECT_TRUE(steady()) << "the two windows push each other out";
  EXPECT_TRUE(settings_on_top());
  EXPECT_FALSE(near(at(kUpdatesCard + Vec2{0, 60}), background_color(), 1))
      << "the updates card shows above the settings window";

  h.tap(ImGuiKey_Escape, page);
  settle();
  EXPECT_EQ(action, SettingsAction::cancel);
  EXPECT_TRUE(updater.window_open) << "Escape also closed the updates window";
  // The settings window is gone: the updates window is on top again.
  EXPECT_TRUE(updates_on_top());
  h.tap(ImGuiKey_Escape, page);
  settle();
  EXPECT_FALSE(updater.window_open);
}

}  // namespace
}  // namespace lumeko
