// The games section of the settings window in the real program against
// lumeko-test-server under a private Xvfb with openbox, with a headless
// friend ("bob") who shares a direct chat with anna: anna adds a game of her
// own in the game editor, it stands at the top of the list, she shows it by
// hand with its play button and saves; the settings file holds the game and
// bob receives it as anna's activity.
// Screenshots: <build>/screenshots/e2e_settings_games_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "records/settings.h"
#include "session/session.h"
#include "session/state.h"
#include "session/voice.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
// The settings window on the program's window: 928 by 706, centred; the
// page's cards from x0 + 237, their content 16 points in.
constexpr float x0 = (W - 928) / 2, y0 = (H - 706) / 2, x1 = x0 + 928, y1 = y0 + 706;
constexpr float kContentLeft = x0 + 237 + 16, kContentRight = x1 - 27 - 16;
// The top of the first game row.
constexpr float kFirstRow = y0 + 490;
// The middle of the "Голосовой оверлей" switch's row.
constexpr float kOverlaySwitch = y0 + 200;

class SettingsGamesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(root_.path() / "rooms.json") << R"([
      {"room": "d:anna:bob", "members": ["anna", "bob"]},
      {"room": "g:crew", "members": ["anna", "bob", "carol"]}])";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password", R"("activities": true)"},
                               {"bob", "bob-password", R"("activities": true)"},
                               {"carol", "carol-password", R"("activities": true)"}},
                              {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    home_ = root_.path() / "anna";
    fs::create_directories(home_);
    ASSERT_EQ(app_.start(display_.name(), LUMEKO_E2E_PROGRAM,
                         {"LOCALAPPDATA=" + home_.string(), "HOME=" + home_.string(),
                          "SDL_AUDIODRIVER=dummy"}),
              "");
  }
  void TearDown() override {
    app_.stop();
    display_.stop();
    server_.stop();
  }
  void screenshot(const std::string& name) {
    app_.screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_settings_games_" + name);
  }
  // "Сохранить" in the accent, where the desktop has its plain background.
  bool settings_open() { return near(app_.pixel(int(x1 - 45), int(y1 - 30)), kAccent, 10); }
  // The first game row's fill left of its icon, where the editor has the
  // bottom of its card (the switches card above it holds one hint line).
  bool list_shown() { return app_.pixel(int(kContentLeft + 5), int(kFirstRow + 27)) == kSidebar; }
  // The editor's file name field, where the list view has a hint line.
  bool editor_shown() { return app_.pixel(int(kContentLeft + 5), int(y0 + 346)) == kSidebar; }

  TestRoot root_{"lumeko-settings-games-e2e"};
  TestServer server_;
  TestDisplay display_;
  ProgramWindow app_;
  fs::path home_;
};

TEST_F(SettingsGamesProgram, AGameAddedInTheEditorIsSavedAndShown) {
  HeadlessClient bob;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_EQ(app_.sign_in_on_card("anna", "anna-password"), "");

  app_.click(32, H - 32);  // the gear at the bottom of the sidebar
  ASSERT_TRUE(eventually([&] { return settings_open(); })) << "no settings window";
  app_.click(x0 + 100, y0 + 118 + 45 + 22);  // "Активность", the second item
  ASSERT_TRUE(eventually([&] { return list_shown(); })) << "no games list";
  screenshot("list");
  const auto row_digest = [&] { return app_.digest(int(kContentLeft), int(kFirstRow), 500, 54); };
  const std::string first_row = row_digest();

  // "Добавить игру" on the list card's title line above the rows.
  app_.click(kContentRight - 85, kFirstRow - 56);
  ASSERT_TRUE(eventually([&] { return editor_shown() && !list_shown(); }))
      << "the editor did not open";
  app_.click(kContentLeft + 300, y0 + 214);  // the name field
  app_.type("Игра Анны");
  screenshot("editor");
  // "Добавить" at the left of the card's last line.
  app_.click(kContentLeft + 68, y0 + 484);
  ASSERT_TRUE(eventually([&] { return list_shown() && !editor_shown(); }))
      << "the editor did not close";
  EXPECT_TRUE(eventually([&] { return row_digest() != first_row; }))
      << "the new game is not at the top of the list";
  // Its play button: shown by hand after saving; the button turns into "Стоп".
  const auto button_digest = [&] {
    return app_.digest(int(kContentRight - 107), int(kFirstRow + 9), 60, 36);
  };
  const std::string play = button_digest();
  app_.click(kContentRight - 107 + 30, kFirstRow + 27);
  EXPECT_TRUE(eventually([&] { return button_digest() != play; })) << "no «Стоп»";
  screenshot("manual");
  app_.click(x1 - 97, y1 - 39);  // "Сохранить"
  ASSERT_TRUE(eventually([&] { return app_.desktop_shown(); })) << "the settings did not close";

  const fs::path file =
      home_ / "Lumeko" / "online" / settings_file_name(server_.endpoint(), "anna");
  auto stored = read_settings(read_all(file));
  ASSERT_TRUE(stored) << "no settings file";
  ASSERT_FALSE(stored->games.rules.empty());
  EXPECT_EQ(stored->games.rules[0], (Rule{Activity{"Игра Анны", ""}, ""}));
  EXPECT_EQ(stored->games.rules.size(), builtin_rules().size() + 1);
  EXPECT_TRUE(bob.frames_until([&] {
    const auto it = bob.state.member_activities.find("anna");
    return it != bob.state.member_activities.end() && it->second.activity.title == "Игра Анны";
  })) << "bob did not receive the game";
}

// The voice overlay switched on in the middle of a group call: saving the
// settings shows the overlay's own window over the desktop, and the program
// goes on (its main frame keeps its own toolkit context after the overlay
// drew on the overlay's).
TEST_F(SettingsGamesProgram, TheOverlaySwitchedOnInAGroupCallShowsItsWindow) {
  HeadlessClient bob, carol;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  carol.sign_in(server_.endpoint(), "carol", "carol-password");
  ASSERT_TRUE(bob.signed_in && carol.signed_in);
  ASSERT_EQ(app_.sign_in_on_card("anna", "anna-password"), "");
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "g:crew") != nullptr; }));
  ASSERT_TRUE(carol.frames_until([&] { return find_room_key(carol.state, "g:crew") != nullptr; }));
  join_voice_room(bob.state, *find_room_key(bob.state, "g:crew"));
  join_voice_room(carol.state, *find_room_key(carol.state, "g:crew"));

  // The group from the sidebar's "Группы" tab, then its call button.
  const float T = kTitleBarHeight, Rc = W - 24;
  app_.click(36, T + 12 + 70 + 30);
  app_.click(0.3f * W / 2 + 40, T + 153 + 30);
  ASSERT_TRUE(eventually([&] {
    return !(app_.pixel(int(0.3f * W + 24 + 21), int(T + 38)) == kBackground);
  })) << "the group did not open";
  app_.click(Rc - 114, T + 38);
  const auto in_voice = [](const SessionState& s) {
    const ChatTarget* key = find_room_key(s, "g:crew");
    if (!key) return 0;
    int n = 0;
    for (const Member& m : s.rooms.at(*key).members)
      n += m.voice ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(bob.frames_until([&] { return in_voice(bob.state) == 3; }))
      << "anna did not join the call";
  screenshot("group_call");

  const auto overlay_window = [&] {
    return app_.shell("xdotool search --onlyvisible --name '^Lumeko · Голос$' | head -n1");
  };
  EXPECT_EQ(overlay_window(), "") << "an overlay before it was switched on";
  app_.click(32, H - 32);  // the gear
  ASSERT_TRUE(eventually([&] { return settings_open(); })) << "no settings window";
  app_.click(x0 + 100, y0 + 118 + 45 + 22);  // "Активность"
  ASSERT_TRUE(eventually([&] { return list_shown(); })) << "no games list";
  screenshot("overlay_off");
  app_.click(kContentRight - 22, kOverlaySwitch);  // "Голосовой оверлей"
  ASSERT_TRUE(eventually([&] { return !list_shown(); })) << "the overlay's settings did not open";
  screenshot("overlay_on");
  app_.click(x1 - 97, y1 - 39);  // "Сохранить"
  ASSERT_TRUE(eventually([&] { return !settings_open() || !app_.running(); }));
  ASSERT_TRUE(eventually([&] { return !overlay_window().empty() || !app_.running(); }))
      << "no overlay window";
  EXPECT_TRUE(app_.running()) << "the program ended when the overlay came on";
  // The desktop goes on drawing: the "Группы" pill on the rail, bright again.
  EXPECT_TRUE(eventually([&] { return near(app_.pixel(20, int(T + 12 + 70 + 12)), kAccent, 2); }))
      << "the desktop does not show";
  screenshot("overlay_shown");
  // The whole display, with the overlay's window beside the program's.
  const fs::path shots(LUMEKO_SCREENSHOT_DIR);
  app_.shell("import -window root " + (shots / "e2e_settings_games_overlay_display.png").string());
  EXPECT_TRUE(app_.running());
}

}  // namespace
}  // namespace lumeko
