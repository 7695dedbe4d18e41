// The settings window drawn offscreen over a real session on plain queues:
// every section in the dark and a light theme (screenshots
// <build>/screenshots/settings_*.png), the ways of leaving the window, the
// sidebar by pointer and keyboard, and the clicks of the profile, appearance
// and invitations pages on the working copy.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>

#include "gui/paint.h"
#include "kit/controls.h"
#include "kit/widget.h"
#include "profile/wallpaper.h"
#include "settings/pages.h"
#include "settings/view.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "tests/support/settings_screen.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::snow_theme;
using testing_support::TempFolder;
using testing_support::TestClient;

constexpr Vec2 kScreen = testing_support::kSettingsScreen;
// The window on that screen: 928 by 706 at (104, 24).
constexpr float x0 = 104, y0 = 24, x1 = 104 + 928, y1 = 24 + 706;

// The middle of the sidebar item at sidebar position p (45-point rows).
Vec2 nav(std::size_t p) {
  return {x0 + 100, y0 + settings_item_top(p, 45) + 22};
}

bool near(Color a, Color b, int tolerance = 2) {
  return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
         std::abs(int(a.b) - int(b.b)) <= tolerance;
}

using SettingsWindow = testing_support::SettingsScreen;

TEST_F(SettingsWindow, EverySectionInBothThemes) {
  for (const bool light : {false, true}) {
    view.theme = light ? snow_theme() : Theme{};
    for (std::size_t p = 0; p < kSettingsSections.size(); ++p) {
      const SettingsSection& s = kSettingsSections[p];
      SCOPED_TRACE(std::string(s.title) + (light ? " light" : " dark"));
      click(nav(p));
      ASSERT_EQ(view.section, s.section);
      const std::string name =
          "settings_" + std::to_string(s.section) + (light ? "_light" : "_dark");
      h.screenshot(name);
      const Image img = h.read_pixels();
      // The backdrop darkens what lies behind (the accent) to 0x44 / 0xFF of it.
      const Color behind = to_color(view.theme.accent);
      const Color corner = test::pixel_of(img, 20, 740);
      EXPECT_TRUE(
          near(corner, rgb(behind.r * 0x44 / 255, behind.g * 0x44 / 255, behind.b * 0x44 / 255), 3))
          << int(corner.r) << "," << int(corner.g) << "," << int(corner.b);
      // The sidebar panel in the sidebar colour, below the log-out row.
      EXPECT_TRUE(near(test::pixel_of(img, int(x0 + 180), int(y0 + 120 - 10)),
                       to_color(view.theme.sidebar)));
      // The selection bar of the current item in the accent.
      const float top = y0 + settings_item_top(p, 45);
      const Color bar = test::pixel_of(img, int(x0 + 13), int(top + 20));
      EXPECT_TRUE(near(bar, to_color(view.theme.accent), 8))
          << int(bar.r) << "," << int(bar.g) << "," << int(bar.b);
      // The page has text and controls on it.
      const int ink = test::count_pixels(img, {x0 + 237, y0 + 87, x1 - 11, y1 - 83},
                                         [&](Color c) { return near(c, text_color(), 40); });
      EXPECT_GT(ink, 50) << "an empty page";
    }
  }
}

// The long pages further down, a screenful at a time.
TEST_F(SettingsWindow, TheLongPagesScrolled) {
  for (const bool light : {false, true}) {
    view.theme = light ? snow_theme() : Theme{};
    view.theme.particles = true;  // the particles card shows its controls
    for (const std::size_t p : {std::size_t(0), std::size_t(2)}) {
      click(nav(p));
      h.move({x0 + 500, 400});
      for (int i = 0; i < 60; ++i)
        h.wheel({0, 1}), h.frame(page);  // back to the top
      settle();
      for (int screen = 1; screen <= 6; ++screen) {
        const Image before = h.read_pixels();
        for (int i = 0; i < 5; ++i)
          h.wheel({0, -1}), h.frame(page);
        settle();
        const Image after = h.read_pixels();
        if (screen == 1) {
          EXPECT_NE(after.rgba, before.rgba) << "the page did not scroll";
        }
        if (after.rgba == before.rgba) break;  // the page's end
        h.screenshot("settings_" + std::to_string(kSettingsSections[p].section) +
                     (light ? "_light_" : "_dark_") + std::to_string(screen));
      }
    }
  }
}

TEST_F(SettingsWindow, LeavingTheWindow) {
  struct Case {
    const char* name;
    std::function<void()> act;
    SettingsAction expected;
  };
  const std::vector<Case> cases = {
      {"close button",
       [&] {
         h.click({x1 - 44, y0 + 39}, page);
       },
       SettingsAction::cancel},
      {"Отмена",
       [&] {
         h.click({x1 - 234, y1 - 39}, page);
       },
       SettingsAction::cancel},
      {"Сохранить",
       [&] {
         h.click({x1 - 97, y1 - 39}, page);
       },
       SettingsAction::save},
      {"backdrop",
       [&] {
         h.click({40, 400}, page);
       },
       SettingsAction::cancel},
      {"Escape", [&] { h.tap(ImGuiKey_Escape, page); }, SettingsAction::cancel},
      {"Выйти",
       [&] {
         h.click({x0 + 100, y1 - 41}, page);
       },
       SettingsAction::log_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    action.reset();
    settle();
    c.act();
    EXPECT_EQ(action, c.expected);
    // The desktop drops or commits the view; a fresh one opens again.
    view = new_settings_view(client.state, 0);
    h.frame(page);
    settle();
  }
}

TEST_F(SettingsWindow, DismissingClosesTheStatusPickerFirst) {
  settle();
  // "Выбрать" on the emoji-status line of the profile form.
  view.status_picker_open = true;
  settle();
  h.screenshot("settings_status_picker");
  h.tap(ImGuiKey_Escape, page);
  EXPECT_FALSE(view.status_picker_open);
  EXPECT_FALSE(action);
  view.status_picker_open = true;
  settle();
  h.click({40, 400}, page);
  EXPECT_FALSE(view.status_picker_open);
  EXPECT_FALSE(action);
  settle();
  h.tap(ImGuiKey_Escape, page);
  EXPECT_EQ(action, SettingsAction::cancel);
}

// The microphone's drop-down list: Escape or a click on the backdrop closes
// the list, and only the list; the next one leaves the window.
TEST_F(SettingsWindow, DismissingClosesAnOpenDropDownListFirst) {
  click(nav(3));  // "Микрофон"
  ASSERT_EQ(view.section, kMicrophoneSection);
  // The device row, somewhere below the card's heading.
  const auto open_list = [&] {
    for (float y = y0 + 110; y < y0 + 240; y += 6) {
      h.click({x0 + 400, y}, page);
      if (dropdown_open(h.ctx())) return true;
    }
    return false;
  };
  ASSERT_TRUE(open_list()) << "no device list";
  settle();
  h.screenshot("settings_device_list");
  h.tap(ImGuiKey_Escape, page);
  settle();
  EXPECT_FALSE(dropdown_open(h.ctx()));
  EXPECT_FALSE(action) << "Escape closed the window with the list";
  ASSERT_TRUE(open_list());
  settle();
  h.click({40, 400}, page);
  settle();
  EXPECT_FALSE(dropdown_open(h.ctx()));
  EXPECT_FALSE(action) << "the backdrop click closed the window with the list";
  h.tap(ImGuiKey_Escape, page);
  EXPECT_EQ(action, SettingsAction::cancel);
}

TEST_F(SettingsWindow, TheStatusPickerSetsTheEmojiStatus) {
  settle();
  view.status_picker_open = true;
  settle();
  // The first emoji of the grid.
  click({x0 + 267, y0 + 311});
  EXPECT_FALSE(view.status_picker_open);
  EXPECT_FALSE(view.card.emoji_status.empty());
  EXPECT_FALSE(action) << "only the picker closed";
}

TEST_F(SettingsWindow, TheSidebarByKeyboard) {
  settle();
  // The first focus stop is the first sidebar item; the third Tab reaches
  // "Оформление", and Enter switches to it.
  for (int i = 0; i < 3; ++i)
    h.tap(ImGuiKey_Tab, page);
  h.tap(ImGuiKey_Enter, page);
  settle();
  EXPECT_EQ(view.section, kAppearanceSection);
}

TEST_F(SettingsWindow, SavingWithAnInvalidGameEditorShowsTheGamesSection) {
  view.game_editor = GameEditor{0, Rule{Activity{"", ""}, "C:\\bad\\path.exe"}};
  settle();
  h.click({x1 - 97, y1 - 39}, page);
  EXPECT_FALSE(action);
  EXPECT_EQ(view.section, kGamesSection);
  EXPECT_EQ(view.notice, invalid_rule_text);
  EXPECT_TRUE(view.game_editor);
}

// Where the end-to-end test clicks on a 1136 by 754 window; kept in step here.
TEST_F(SettingsWindow, TheEndToEndClicksHitTheirTargets) {
  settle();
  // The display name field of the profile page.
  click({x0 + 400, 630});
  h.type("Anna S", page);
  h.tap(ImGuiKey_Tab, page);
  // The page scrolled to its end; the about field there.
  h.move({x0 + 500, 400});
  for (int i = 0; i < 40; ++i)
    h.wheel({0, -1}), h.frame(page);
  settle();
  h.screenshot("settings_profile_end");
  click({x0 + 400, 265});
  h.type("Hello", page);
  EXPECT_EQ(view.card.display, "Anna S");
  EXPECT_EQ(view.card.bio, "Hello");
  // The appearance page: the ready-made theme "Снег" and the scene "Прибой".
  click(nav(2));
  click({x0 + 485, 150});
  EXPECT_TRUE(ready_theme_selected(view.theme, 1));
  click({x0 + 489, 460});
  EXPECT_EQ(view.theme.wallpaper.text(), "scene:tide");
  h.screenshot("settings_e2e_targets");
}

TEST_F(SettingsWindow, ABackgroundForTheOpenChat) {
  view.wall_chat = WallChat{"d:anna:bob", "bob"};
  view.theme.wallpaper = scene_value(2);
  settle();
  click(nav(2));
  // The target switch under the card's title: its second segment, "@bob".
  click({x0 + 237 + 16 + 632 * 0.75f, y0 + 87 + 164 + 13 + 14 + 20 + 10 + 21});
  EXPECT_TRUE(view.wall_for_chat);
  // The scene grid moved down by the switch: "Прибой" for this chat only.
  click({x0 + 489, 460 + 52});
  EXPECT_EQ(view.theme.room_walls.at("d:anna:bob").text(), "scene:tide");
  EXPECT_EQ(view.theme.wallpaper.text(), "scene:dawn");
  h.screenshot("settings_chat_background");
  // "Общий фон" beside "Без рисунка" takes the chat's own background away.
  click({x0 + 237 + 16 + 153 + 68, 460 + 52 + 72});
  EXPECT_TRUE(view.theme.room_walls.empty());
}

TEST_F(SettingsWindow, UnblockingActsAtOnce) {
  client.state.blocked = {"bob", "carl"};
  (void)client.take_sent();
  settle();
  h.move({x0 + 500, 400});
  for (int i = 0; i < 40; ++i)
    h.wheel({0, -1}), h.frame(page);
  settle();
  h.screenshot("settings_blocked");
  // The last row of the page's end is "Разблокировать @carl".
  std::vector<nlohmann::json> sent;
  for (float y = y1 - 90; y > y0 + 300 && sent.empty(); y -= 10) {
    h.click({x0 + 500, y}, page);
    sent = client.take_sent_of("block");
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (nlohmann::json{{"t", "block"}, {"name", "carl"}, {"on", false}}));
  EXPECT_FALSE(action) << "the window stays open";
  EXPECT_EQ(client.state.blocked.size(), 2u) << "the row stays until the server answers";
}

TEST_F(SettingsWindow, InvitationsCopyTheOwnName) {
  view.card.display = "Анна";
  settle();
  click(nav(5));
  ASSERT_EQ(view.section, kInvitationsSection);
  h.screenshot("settings_invitations");
  // "Скопировать моё имя" below the card's title and hint.
  bool copied = false;
  for (float y = y0 + 130; y < y0 + 260 && !copied; y += 12) {
    h.click({x0 + 237 + 16 + 120, y}, page);
    copied = !view.notice.empty();
  }
  ASSERT_TRUE(copied);
  EXPECT_EQ(view.notice, "Имя скопировано");
  EXPECT_EQ(h.clipboard(), "@anna");
  click(nav(0));
  EXPECT_TRUE(view.notice.empty()) << "switching sections empties the notice";
}

TEST_F(SettingsWindow, TheRulesCardOpensOnTheAccountSection) {
  settle();
  click(nav(6));
  // The card follows the account cards (mail, password, sign-in): the page
  // scrolled to its end, where the opened text has room below the card.
  h.move({x0 + 600, y0 + 300});
  h.frame(page);
  h.wheel({0, -30});
  settle();
  const Image closed = h.read_pixels();
  const Rect pageArea{x0 + 237, y0 + 87, x1 - 11, y1 - 83};
  auto ink = [&](const Image& img) {
    return test::count_pixels(img, pageArea, [&](Color c) { return near(c, text_color(), 40); });
  };
  bool opened = false;
  for (float y = y0 + 120; y < y1 - 90 && !opened; y += 10) {
    h.click({x0 + 400, y}, page);
    settle();
    opened = ink(h.read_pixels()) > ink(closed) + 200;
  }
  EXPECT_TRUE(opened) << "no rules text";
  // Scrolled on, the rules text fills the page.
  h.wheel({0, -10});
  settle();
  EXPECT_GT(ink(h.read_pixels()), ink(closed) + 2000) << "no rules text";
  h.screenshot("settings_rules_open");
}

}  // namespace
}  // namespace lumeko
