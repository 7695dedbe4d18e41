// The games section of the settings window drawn offscreen over a real
// session on plain queues: the list and the editor in the dark and a light
// theme (screenshots <build>/screenshots/settings_games_*.png), and the
// clicks and keys of the list and the editor on the working copy.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>

#include "gui/paint.h"
#include "kit/avatar.h"
#include "kit/widget.h"
#include "session/activity.h"
#include "settings/view.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "tests/support/settings_screen.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::snow_theme;
using testing_support::TestClient;

constexpr Vec2 kScreen = testing_support::kSettingsScreen;
// The window on that screen: 928 by 706 at (104, 24); the page's cards from
// x0 + 237 with their content 16 points in, to 16 points before the card's
// right edge at x1 - 27.
constexpr float x0 = 104, y0 = 24, x1 = 104 + 928, y1 = 24 + 706;
constexpr float kContentLeft = x0 + 237 + 16, kContentRight = x1 - 27 - 16;
constexpr float kPageTop = y0 + 87, kPageBottom = y1 - 83;

bool near(Color a, Color b, int tolerance = 2) {
  return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
         std::abs(int(a.b) - int(b.b)) <= tolerance;
}

class GamesSection : public testing_support::SettingsScreen {
 protected:
  GamesSection()
      : SettingsScreen(kGamesSection, {}, [](TestClient& c) { c.state.activities = true; }) {}
  // Clicks along a column of the page, from `from` toward `to`, until `done`
  // holds; where it held, or none.
  std::optional<float> click_along(float x, float from, float to,
                                   const std::function<bool()>& done) {
    const float step = from < to ? 6 : -6;
    for (float y = from; step > 0 ? y < to : y > to; y += step) {
      h.click({x, y}, page);
      if (done()) {
        settle();
        return y;
      }
    }
    return std::nullopt;
  }
  // The top of the first game row, found by its fill in the sidebar colour
  // left of its icon.
  float first_row_top() {
    const Image img = h.read_pixels();
    for (int y = int(kPageTop); y < int(kPageBottom); ++y)
      if (near(test::pixel_of(img, int(kContentLeft + 5), y), sidebar_color(), 1)) return y - 5.0f;
    ADD_FAILURE() << "no game row";
    return 0;
  }
  // The own game the server reports.
  void playing(const std::string& title, std::uint64_t elapsed) {
    client.state.member_activities.insert_or_assign(
        "anna", new_timed_activity(Activity{title, ""}, client.state.now(), elapsed));
  }
};

TEST_F(GamesSection, TheListAndTheEditorInBothThemes) {
  playing("Fortnite", 3599);
  view.manual_game = view.games.rules[1].game;
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    view.theme = light ? snow_theme() : Theme{};
    view.game_editor.reset();
    settle();
    h.screenshot(std::string("settings_games_") + (light ? "light" : "dark"));
    const Image list = h.read_pixels();
    const Rect page_area{kContentLeft, kPageTop, kContentRight, kPageBottom};
    // The activity card's tint, and the live row's title in the success green.
    const int tint = test::count_pixels(list, page_area,
                                        [&](Color c) { return near(c, accent_tint_color(), 2); });
    EXPECT_GT(tint, 72 * 200) << "no activity card";
    const Color live = light ? rgb(4, 119, 89) : rgb(86, 214, 167);
    EXPECT_GT(test::count_pixels(list, page_area, [&](Color c) { return near(c, live, 12); }), 60)
        << "no live row or card time dot";
    // The row of the manual game carries "Стоп", the others the accent play icon.
    EXPECT_GT(
        test::count_pixels(list, page_area, [&](Color c) { return near(c, accent_color(), 6); }),
        40);

    view.game_editor = GameEditor{view.games.rules.size(), Rule{Activity{"Моя игра", ""}, ""}};
    settle();
    h.screenshot(std::string("settings_games_editor_") + (light ? "light" : "dark"));
    const Image editor = h.read_pixels();
    // The editor replaces both cards: no activity card tint any more, and
    // the game's letter icon is painted at the card's top left.
    EXPECT_LT(test::count_pixels(editor, page_area,
                                 [&](Color c) { return near(c, accent_tint_color(), 2); }),
              tint / 4);
    EXPECT_NE(list.rgba, editor.rgba);
  }
}

TEST_F(GamesSection, TheActivityCardShowsTheRunningTime) {
  EXPECT_EQ(running_time_text(3599 + 59), "01:00:58");
  EXPECT_EQ(running_time_text(0), "00:00:00");
  EXPECT_EQ(running_time_text(100 * 3600), "100:00:00");
  // Without the session's activities flag the section stops at its notice.
  client.state.activities = false;
  playing("Fortnite", 10);
  settle();
  const Image off = h.read_pixels();
  EXPECT_EQ(test::count_pixels(off, {kContentLeft, kPageTop, kContentRight, kPageBottom},
                               [&](Color c) { return near(c, accent_tint_color(), 1); }),
            0);
}

TEST_F(GamesSection, AddingAGameThroughTheEditor) {
  settle();
  // "Добавить игру" at the right end of the list card's title line, above the
  // first row.
  const float row = first_row_top();
  ASSERT_TRUE(click_along(kContentRight - 80, row - 10, row - 120,
                          [&] { return view.game_editor.has_value(); }));
  EXPECT_EQ(view.game_editor->index, view.games.rules.size()) << "a new game";
  h.screenshot("settings_games_editor_new");
  // The name field under the icon line, then the file name field below it.
  const auto name_y =
      click_along(kContentLeft + 300, kPageTop, kPageBottom, [&] { return kit::active_id() != 0; });
  ASSERT_TRUE(name_y);
  const WidgetId name_id = kit::active_id();
  h.type("Игра Анны", page);
  ASSERT_TRUE(click_along(kContentLeft + 300, *name_y + 30, kPageBottom,
                          [&] { return kit::active_id() != 0 && kit::active_id() != name_id; }));
  h.type("anna-game.exe", page);
  settle();
  EXPECT_EQ(view.game_editor->rule.game.title, "Игра Анны");
  EXPECT_EQ(view.game_editor->rule.exe, "anna-game.exe");
  // "Добавить" at the left of the card's last line: one click, also while a
  // field has the keyboard.
  h.move({kContentLeft + 68, y0 + 484});
  h.press();
  h.release();
  settle();
  ASSERT_FALSE(view.game_editor.has_value()) << "one click did not add the game";
  ASSERT_EQ(view.games.rules.size(), 10u);
  EXPECT_EQ(view.games.rules[0], (Rule{Activity{"Игра Анны", ""}, "anna-game.exe"}));
  EXPECT_TRUE(view.notice.empty());
  h.screenshot("settings_games_added");
}

TEST_F(GamesSection, TheEditorsErrorsStayInTheEditor) {
  struct Case {
    const char* name;
    Rule rule;
    std::string_view notice;
  };
  const std::vector<Case> cases = {
      {"no title", {{"", ""}, "x.exe"}, invalid_rule_text},
      {"a path", {{"Моя игра", ""}, "C:\\Games\\x.exe"}, invalid_rule_text},
      {"not a program", {{"Моя игра", ""}, "game.ex"}, invalid_rule_text},
      {"same title", {{"dota 2", ""}, ""}, duplicate_rule_text},
      {"same file", {{"Моя игра", ""}, "CS2.EXE"}, duplicate_rule_text},
  };
  settle();
  // The buttons line is found once, on the first case.
  std::optional<float> buttons_y;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.game_editor = GameEditor{view.games.rules.size(), c.rule};
    view.notice.clear();
    settle();
    if (buttons_y) {
      click({kContentLeft + 60, *buttons_y});
    } else {
      buttons_y = click_along(kContentLeft + 60, kPageBottom, kPageTop,
                              [&] { return !view.notice.empty(); });
      ASSERT_TRUE(buttons_y) << "no commit button";
    }
    EXPECT_EQ(view.notice, c.notice);
    ASSERT_TRUE(view.game_editor) << "the editor stays open";
    EXPECT_EQ(view.game_editor->rule, c.rule) << "with the input";
    EXPECT_EQ(view.games.rules.size(), 9u);
  }
  // "Назад" beside it closes without changes and clears the notice.
  click({kContentLeft + 147 + 60, *buttons_y});
  EXPECT_FALSE(view.game_editor);
  EXPECT_TRUE(view.notice.empty());
  EXPECT_EQ(view.games.rules.size(), 9u);
}

TEST_F(GamesSection, PlayStopAndRemoveOnARow) {
  // The first row's play-or-stop button and its remove button; the rows move
  // when the hints above them change, so each click finds the row anew.
  const auto show = [&] { click({kContentRight - 107 + 30, first_row_top() + 27}); };
  const auto remove = [&] { click({kContentRight - 42 + 18, first_row_top() + 27}); };
  const Rule first = view.games.rules[0];
  view.games.enabled = false;
  settle();
  // With game activity off the list is still there; play turns it back on.
  show();
  ASSERT_EQ(view.manual_game, first.game);
  EXPECT_TRUE(view.games.enabled);
  h.screenshot("settings_games_manual");
  show();  // now "Стоп"
  EXPECT_FALSE(view.manual_game);
  // Removing the manual game's rule takes the manual game with it.
  show();
  ASSERT_EQ(view.manual_game, first.game);
  remove();
  EXPECT_FALSE(view.manual_game);
  ASSERT_EQ(view.games.rules.size(), 8u);
  EXPECT_EQ(view.games.rules[0], builtin_rules()[1]);
  EXPECT_FALSE(view.game_editor) << "the buttons do not open the editor";
  // Switching "Показывать игры в профиле" off clears a manual game.
  show();
  ASSERT_TRUE(view.manual_game);
  const float row = first_row_top();
  ASSERT_TRUE(
      click_along(kContentRight - 20, row - 92, kPageTop, [&] { return !view.games.enabled; }));
  EXPECT_FALSE(view.manual_game);
  EXPECT_FALSE(view.games.streamer);
  EXPECT_FALSE(view.games.overlay);
}

TEST_F(GamesSection, TheEditorByKeyboard) {
  settle();
  // Tab walks the sidebar (seven items, "Выйти"), the close button, the three
  // switches and reaches "Добавить игру"; Enter opens the editor.
  for (int i = 0; i < 13; ++i)
    h.tap(ImGuiKey_Tab, page);
  h.tap(ImGuiKey_Enter, page);
  settle();
  ASSERT_TRUE(view.game_editor);
  EXPECT_FALSE(view.games.streamer) << "no switch was flipped on the way";
  EXPECT_FALSE(view.games.overlay);
  EXPECT_TRUE(view.games.enabled);
  // In the editor: the icon button, the name field, the file name field.
  for (int i = 0; i < 11; ++i)
    h.tap(ImGuiKey_Tab, page);
  h.type("Keyboard Game", page);
  settle();
  EXPECT_EQ(view.game_editor->rule.game.title, "Keyboard Game");
}

}  // namespace
}  // namespace lumeko
