// The settings window's working copy without a window: the window geometry,
// what switching sections resets, the commit against a recording session
// (what is sent, what is saved, the audio engine told of new settings), and
// the decisions of the profile and appearance pages.
#include "records/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/data_dir.h"
#include "profile/wallpaper.h"
#include "session/session.h"
#include "settings/pages.h"
#include "settings/view.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using testing_support::TempFolder;
using testing_support::TestClient;

// Follows settings through the window: new_settings_view copies them out of the session, a test
// edits the copy, and apply_settings carries it back to the live state, the settings file, the
// server requests and the session's audio engine. A failed save must leave the live state and the
// file at the old values with the edits still in the view, so the commit tests compare these
// sides. This helper supplies the file's side byte for byte, and an empty string for a missing
// file. The view's preview engine and the session's engine are two separate fakes, each with its
// own counts.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// [SECTION] window geometry

TEST(SettingsWindowGeometry, SizeFollowsTheScreenWithinItsLimits) {
  struct Case {
    Vec2 screen, window;
  };
  // Each side is the screen's less 48, held between 842 and 928 across and between 530 and 739
  // down: 900 x 600 gives 852 x 552, and 1920 x 1080 stops at both maxima. The minimum wins even
  // over the screen, so 640 x 400 still gets 842 x 530.
  for (const Case& c :
       {Case{{900, 600}, {852, 552}}, Case{{1920, 1080}, {928, 739}}, Case{{890, 578}, {842, 530}},
        Case{{640, 400}, {842, 530}}, Case{{1136, 754}, {928, 706}}}) {
    const Vec2 w = settings_window_size(c.screen);
    EXPECT_EQ(w.x, c.window.x) << c.screen.x << "x" << c.screen.y;
    EXPECT_EQ(w.y, c.window.y) << c.screen.x << "x" << c.screen.y;
  }
}

TEST(SettingsWindowGeometry, SidebarRowsAndGroups) {
  // The seven rows share the window height less 253, up to 45 each: 567 leaves 314 / 7, just under
  // 45, and from 568 on the cap holds, since 315 / 7 is 45.
  EXPECT_FLOAT_EQ(settings_row_height(530), 277.0f / 7);
  EXPECT_FLOAT_EQ(settings_row_height(567), 314.0f / 7);
  EXPECT_FLOAT_EQ(settings_row_height(568), 45);
  EXPECT_FLOAT_EQ(settings_row_height(739), 45);
  // Positions 0-2, 3-4 and 5-6 are three groups, 34 points apart.
  const float tops[7] = {118, 163, 208, 287, 332, 411, 456};
  // Inside a group the step is the row height of 45, and across a gap it is 45 + 34 = 79, as from
  // 208 to 287.
  for (std::size_t p = 0; p < 7; ++p)
    EXPECT_FLOAT_EQ(settings_item_top(p, 45), tops[p]) << p;
  EXPECT_EQ(settings_section(5).title, "Активность");
  EXPECT_EQ(settings_section(6).icon, "lock");
}

TEST(SettingsWindowGeometry, PageFadesInOnlyWithAnimation) {
  EXPECT_FLOAT_EQ(settings_page_progress(0, true), 0);
  // Half of the fade is done at 0.09 s, and by 0.5 s it is held at 1. Without animation the
  // progress is 1 from the start, so the page does not wait for a fade.
  EXPECT_FLOAT_EQ(settings_page_progress(0.09, true), 0.5f);
  EXPECT_FLOAT_EQ(settings_page_progress(0.5, true), 1);
  EXPECT_FLOAT_EQ(settings_page_progress(0, false), 1);
}

TEST(SettingsWindowGeometry, NameLineFallsBackToTheAccountName) {
  Card card;
  EXPECT_EQ(settings_display_name(card, "anna"), "@anna");
  // Blanks alone count as no name, but a name with other characters is returned as typed, blanks
  // included.
  card.display = "   ";
  EXPECT_EQ(settings_display_name(card, "anna"), "@anna");
  card.display = " Анна ";
  EXPECT_EQ(settings_display_name(card, "anna"), " Анна ");
}

// [SECTION] the working copy and section switches

struct SettingsFixture : ::testing::Test {
  TempFolder folder;
  TestClient anna{"anna", folder};
  testing_support::FakeAudioEngine* preview = nullptr;

  // What the session sent when it started is not the window's.
  SettingsFixture() { (void)anna.take_sent(); }

  // Each call makes a new preview engine and points preview at it, so after a second view preview
  // no longer refers to the first one's. The view owns the engine, and preview must not be used
  // once that view is gone.
  SettingsView open_view() {
    SettingsDevices devices;
    devices.make_preview_engine = [this] {
      auto engine = std::make_unique<testing_support::FakeAudioEngine>();
      preview = engine.get();
      return engine;
    };
    devices.list_devices = [](bool input) {
      return input ? std::vector<std::string>{"Mic"} : std::vector<std::string>{"A", "B"};
    };
    return new_settings_view(anna.state, 0, devices);
  }
};

TEST_F(SettingsFixture, TheViewCopiesTheLiveSettings) {
  anna.state.settings.card.display = "Анна";
  anna.state.settings.theme.font = 19;
  anna.state.settings.audio.mic = 70;
  anna.state.privacy.hide_reads = true;
  anna.state.presence.manual = Activity{"Chess", ""};
  SettingsView view = open_view();
  EXPECT_EQ(view.card.display, "Анна");
  EXPECT_EQ(view.theme.font, 19);
  EXPECT_EQ(view.sound.mic, 70);
  EXPECT_TRUE(view.privacy.hide_reads);
  EXPECT_EQ(view.manual_game, (Activity{"Chess", ""}));
  EXPECT_EQ(view.input_devices, std::vector<std::string>{"Mic"});
  EXPECT_EQ(view.output_devices.size(), 2u);
  EXPECT_EQ(view.section_changed_at, anna.clock->now);
  EXPECT_FALSE(view.wall_chat);
  EXPECT_FALSE(view.color_edit.open);
  // The preview engine starts from the default sound, not the account's.
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->sound, Sound{});
  // Editing the copy leaves the live settings alone.
  view.theme.font = 13;
  EXPECT_EQ(anna.state.settings.theme.font, 19);
}

TEST_F(SettingsFixture, SwitchingSectionsResetsTheTransientState) {
  struct Case {
    const char* name;
    bool theme_sound, feedback;
    bool plays;
  };
  for (const Case& c :
       {Case{"sounds on", true, true, true}, Case{"app sounds off", false, true, false},
        Case{"feedback off", true, false, false}}) {
    SCOPED_TRACE(c.name);
    SettingsView view = open_view();
    view.theme.sound = c.theme_sound;
    view.sound.feedback = c.feedback;
    view.notice = "Имя скопировано";
    view.color_edit.open = true;
    // Only the mark is set and no capture is started; the switch must clear it and stop the
    // preview engine, which the count of stops shows.
    view.mic_test_started = anna.clock->now;
    anna.state.account_message = AccountMessage{true, "Пароль изменён"};
    anna.audio->played.clear();
    anna.clock->advance(std::chrono::milliseconds(500));

    switch_settings_section(view, anna.state, kAppearanceSection);
    EXPECT_EQ(view.section, kAppearanceSection);
    EXPECT_EQ(view.section_changed_at, anna.clock->now);
    EXPECT_TRUE(view.notice.empty());
    EXPECT_FALSE(view.color_edit.open);
    EXPECT_FALSE(view.mic_test_started);
    EXPECT_FALSE(anna.state.account_message);
    EXPECT_EQ(preview->stops, 1);
    // The session's own engine plays the click, only with both switches on.
    EXPECT_EQ(!anna.audio->played.empty(), c.plays);
  }
}

TEST_F(SettingsFixture, TheCurrentSectionsItemDoesNothing) {
  SettingsView view = open_view();
  view.notice = "Имя скопировано";
  view.color_edit.open = true;
  const Instant opened = view.section_changed_at;
  anna.clock->advance(std::chrono::seconds(1));
  anna.audio->played.clear();
  // The view opened on this section. Handling the click as a switch would wipe the notice, close
  // the colour editor and stamp a new time.
  switch_settings_section(view, anna.state, kProfileSection);
  EXPECT_EQ(view.notice, "Имя скопировано");
  EXPECT_TRUE(view.color_edit.open);
  EXPECT_EQ(view.section_changed_at, opened);
  EXPECT_TRUE(anna.audio->played.empty());
  EXPECT_EQ(preview->stops, 0);
}

// [SECTION] commit

TEST_F(SettingsFixture, WhatASaveSends) {
  struct Case {
    const char* name;
    std::function<void(SettingsView&)> edit;
    std::vector<std::string> sent;  // request types, in order
  };
  // The card request carries only part of the card: an emoji status alone is reason enough to send
  // it, although the field itself is left out of the JSON. A theme change is saved but sends
  // nothing. When both requests go, the card is first.
  const std::vector<Case> cases = {
      {"nothing changed", [](SettingsView&) {}, {}},
      {"theme only", [](SettingsView& v) { v.theme.font = 20; }, {}},
      {"emoji status only", [](SettingsView& v) { v.card.emoji_status = "😀"; }, {"card"}},
      {"bio", [](SettingsView& v) { v.card.bio = "О себе"; }, {"card"}},
      {"one privacy flag", [](SettingsView& v) { v.privacy.no_calls = true; }, {"privacy"}},
      {"card and privacy",
       [](SettingsView& v) {
         v.card.display = "Анна";
         v.privacy.hide_profile = true;
       },
       {"card", "privacy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved cards and themes carry over, so each view starts from the state the row before left,
    // and what counts is the difference made by the edit. Privacy does not carry over, because the
    // live flags wait for the server's answer and none comes here.
    SettingsView view = open_view();
    c.edit(view);
    anna.audio->played.clear();
    // Both files are removed first, so finding them later proves that this save wrote them, even
    // in the row with nothing changed.
    std::filesystem::remove(anna.state.settings_path);
    std::filesystem::remove(folder.data / "login-effect.json");
    ASSERT_TRUE(apply_settings(view, anna.state));
    std::vector<std::string> types;
    std::vector<nlohmann::json> sent = anna.take_sent();
    for (const auto& m : sent)
      types.push_back(m.value("t", ""));
    EXPECT_EQ(types, c.sent);
    for (const auto& m : sent) {
      if (m["t"] == "card") {
        EXPECT_EQ(m["card"]["display"], view.card.display);
        EXPECT_EQ(m["card"]["bio"], view.card.bio);
        EXPECT_FALSE(m["card"].contains("emoji_status"));
      }
      if (m["t"] == "privacy") {
        EXPECT_EQ(m["settings"], privacy_to_value(view.privacy));
      }
    }
    // Everything is saved, always: the file, the sign-in look and the sound.
    EXPECT_EQ(anna.state.settings.theme, view.theme);
    EXPECT_EQ(anna.state.settings.card, view.card);
    auto stored = read_settings(read_all(anna.state.settings_path));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->theme, view.theme);
    EXPECT_EQ(stored->card.bio, view.card.bio);
    EXPECT_TRUE(std::filesystem::exists(folder.data / "login-effect.json"));
    EXPECT_EQ(anna.audio->played, std::vector<SoundKind>{SoundKind::saving});
    // The live privacy flags wait for the server's answer.
    EXPECT_EQ(anna.state.privacy, Privacy{});
  }
}

TEST_F(SettingsFixture, AQueueThatRefusesKeepsTheWindowOpenWithItsEdits) {
  // Card refused: nothing is moved into the session.
  SettingsView view = open_view();
  view.card.display = "Анна";
  view.theme.font = 21;
  // The loop's work is its condition: it queues pings until one is refused, which leaves no room
  // for the card.
  while (send_command(anna.state.connection.outgoing, {{"t", "ping"}})) {
  }
  EXPECT_FALSE(apply_settings(view, anna.state));
  EXPECT_EQ(view.notice, card_not_sent_text);
  EXPECT_EQ(view.card.display, "Анна");
  // 16 is the size the session had before. Moving the theme over before the card is queued would
  // leave half of the edits applied after a save that failed.
  EXPECT_EQ(anna.state.settings.theme.font, 16);
  EXPECT_EQ(anna.state.settings.card.display, "");
  // The file holds what the session holds.
  auto stored = read_settings(read_all(anna.state.settings_path));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->theme.font, 16);
  EXPECT_EQ(stored->card.display, "");
  (void)anna.take_sent();

  // The card goes, the privacy request does not fit: false, and the next save
  // sends the card again.
  view.privacy.no_requests = true;
  // Starting at 1 leaves exactly one free slot: the card takes it, and the privacy request finds
  // the queue full.
  for (std::size_t i = 1; i < queue_slots; ++i)
    ASSERT_TRUE(send_command(anna.state.connection.outgoing, {{"t", "ping"}}));
  view.notice.clear();
  EXPECT_FALSE(apply_settings(view, anna.state));
  EXPECT_EQ(view.notice, privacy_not_sent_text);
  // The card has left, yet the session keeps its old one, which is why the next save sees a
  // difference again and sends it a second time. Taking the requests here also makes room in the
  // queue.
  EXPECT_EQ(anna.take_sent_of("card").size(), 1u);
  EXPECT_EQ(anna.state.settings.theme.font, 16);
  EXPECT_EQ(read_settings(read_all(anna.state.settings_path))->theme.font, 16);
  EXPECT_TRUE(apply_settings(view, anna.state));
  EXPECT_EQ(anna.take_sent_of("card").size(), 1u);
  EXPECT_EQ(anna.state.settings.theme.font, 21);
}

TEST_F(SettingsFixture, ACardTheLimitsRefuseIsNotSent) {
  SettingsView view = open_view();
  // The line break is what the limits refuse, and the check comes before anything is queued.
  view.card.display = "Имя\nс переводом строки";
  EXPECT_FALSE(apply_settings(view, anna.state));
  EXPECT_EQ(view.notice, card_invalid_text);
  EXPECT_TRUE(anna.take_sent().empty());
}

// What could not be written is neither sent nor applied: after a failed
// write the session, the server and the file have the old settings, so that
// "Отмена" leaves nothing behind; saving again once the file can be written
// sends the card.
TEST_F(SettingsFixture, AFailedSettingsWriteSendsAndAppliesNothing) {
  ASSERT_TRUE(save_settings(anna.state));
  const std::string old = read_all(anna.state.settings_path);
  const Settings live = anna.state.settings;
  // Blocks the write: the save goes through a temporary file at this path, and a directory of that
  // name cannot be opened for writing.
  std::filesystem::create_directory(os::temporary_for(anna.state.settings_path));
  SettingsView view = open_view();
  view.card.bio = "Новое описание";
  view.privacy.no_calls = true;
  view.theme.accent = Rgb{1, 2, 3};
  view.sound.effects = 40;
  view.games.enabled = !view.games.enabled;
  anna.audio->played.clear();
  EXPECT_FALSE(apply_settings(view, anna.state));
  EXPECT_EQ(view.notice, settings_save_failed_text);
  EXPECT_FALSE(anna.state.notice) << "reported once, in the window";
  EXPECT_EQ(read_all(anna.state.settings_path), old);
  EXPECT_TRUE(anna.take_sent().empty()) << "a request went out for what was not saved";
  // Both sides are compared as written text, which covers all the stored fields in one check.
  EXPECT_EQ(write_settings(anna.state.settings), write_settings(live));
  EXPECT_NE(anna.audio->sound.effects, 40);
  // The edits are still in the window, and no save sound was played.
  EXPECT_EQ(view.card.bio, "Новое описание");
  EXPECT_EQ(view.theme.accent, (Rgb{1, 2, 3}));
  EXPECT_TRUE(anna.audio->played.empty());
  // Once the file can be written, saving again sends the card and privacy.
  std::filesystem::remove(os::temporary_for(anna.state.settings_path));
  view.notice.clear();
  EXPECT_TRUE(apply_settings(view, anna.state));
  EXPECT_EQ(anna.take_sent_of("card").size(), 1u);
  EXPECT_EQ(anna.state.settings.theme.accent, (Rgb{1, 2, 3}));
  EXPECT_EQ(read_settings(read_all(anna.state.settings_path))->card.bio, "Новое описание");
}

TEST_F(SettingsFixture, GamesAndPresence) {
  struct Case {
    const char* name;
    bool activities;
  };
  for (const Case& c : {Case{"activities allowed", true}, Case{"not allowed", false}}) {
    SCOPED_TRACE(c.name);
    anna.state.activities = c.activities;
    anna.state.presence.manual.reset();
    const std::size_t rules = anna.state.settings.games.rules.size();
    SettingsView view = open_view();
    view.games.enabled = true;
    view.games.rules.push_back(Rule{Activity{"Chess", ""}, "chess.exe"});
    view.manual_game = Activity{"Chess", ""};
    ASSERT_TRUE(apply_settings(view, anna.state));
    EXPECT_EQ(anna.state.settings.games.rules.size(), rules + 1);
    EXPECT_TRUE(anna.state.settings.games.enabled);
    // Rules and the switch are saved in both rows, but the game chosen by hand reaches the
    // presence only when activities are allowed.
    EXPECT_EQ(anna.state.presence.manual.has_value(), c.activities);
    anna.state.settings.games.rules.pop_back();
  }
}

TEST_F(SettingsFixture, AudioSettingsReachTheEngineAndReopenTheCall) {
  // In a direct call nobody else has joined yet.
  const ChatTarget bob{"d:anna:bob", "bob", false, false};
  anna.apply(testing_support::members_message("d:anna:bob", "bob",
                                              {testing_support::member_value("anna", {}, true, 1),
                                               testing_support::member_value("bob", {}, true, 2)}));
  anna.state.voice_room = bob;
  struct Case {
    const char* name;
    bool reset;
    std::optional<std::string> failure;
  };
  // reset_on_apply stands for an engine that loses its streams with the new settings, so the
  // call's capture has to be opened again; capture_failure makes that second opening fail.
  for (const Case& c :
       {Case{"live settings", false, std::nullopt}, Case{"reset, reopened", true, std::nullopt},
        Case{"reset, cannot reopen", true, "Микрофон не найден"}}) {
    SCOPED_TRACE(c.name);
    anna.state.voice_room = bob;
    anna.state.notice.reset();
    anna.audio->reset_on_apply = c.reset;
    anna.audio->capture_failure = c.failure;
    anna.audio->capture_target.reset();
    // Raised beforehand so that a change can be seen: live settings leave it alone, and a reopened
    // capture has it lowered while nobody else has joined the call.
    anna.audio->capture->live = true;
    SettingsView view = open_view();
    // Inverted against the live value, which the row before has changed, so each row has a real
    // edit to apply.
    view.sound.denoise = !anna.state.settings.audio.denoise;
    const int applied = anna.audio->settings_applied;
    ASSERT_TRUE(apply_settings(view, anna.state)) << "the save succeeds either way";
    EXPECT_EQ(anna.audio->settings_applied, applied + 1);
    EXPECT_EQ(anna.audio->sound, view.sound);
    EXPECT_EQ(anna.state.settings.audio, view.sound);
    if (!c.reset) {
      EXPECT_FALSE(anna.audio->capture_target) << "live settings need no new capture";
      EXPECT_TRUE(anna.audio->capture->live);
    } else if (!c.failure) {
      ASSERT_TRUE(anna.audio->capture_target);
      EXPECT_EQ(anna.audio->capture_target->room, "d:anna:bob");
      EXPECT_FALSE(anna.audio->capture->live) << "nobody else has joined";
      EXPECT_TRUE(anna.state.voice_room);
    } else {
      // Without a capture the call is given up, so the failure empties the room and reaches the
      // user as a session notice, while the save itself still counts as done.
      EXPECT_FALSE(anna.state.voice_room) << "the user left the room";
      EXPECT_EQ(anna.state.notice, c.failure);
    }
    EXPECT_GT(preview->stops, 0) << "the window's own engine was stopped";
  }
}

// [SECTION] profile page

TEST(SettingsProfile, PresenceSegment) {
  EXPECT_EQ(presence_index("В сети"), 0u);
  EXPECT_EQ(presence_index("Не беспокоить"), 2u);
  EXPECT_EQ(presence_index("Невидимка"), 3u);
  EXPECT_EQ(presence_index(""), 0u);
  EXPECT_EQ(presence_index("Занят"), 0u);
}

TEST(SettingsProfile, AnimationHints) {
  struct Case {
    std::string avatar, cover;
    std::optional<std::string> hint;
  };
  const std::string still_hint =
      "Загруженное изображение статично. Для анимации выберите исходный GIF, WebP или APNG.";
  // A picture counts as animated when its value is made of a prefix, a frame count above 1 and
  // data, split by colons; ani:1:sheet, ani:x:sheet and ani:7 each miss one of these and count as
  // still. With one animated picture both are described, an empty one as static. Still pictures
  // alone give the general hint, and no pictures give none.
  for (const Case& c : {
           Case{"", "", std::nullopt},
           Case{"/9j/still", "", still_hint},
           Case{"", "/9j/still", still_hint},
           Case{"ani:12:sheet", "", "Аватар · 12 кадр.     Баннер · статичное изображение"},
           Case{"ani:1:sheet", "", still_hint},
           Case{"/9j/x", "banner:30:sheet", "Аватар · статичное изображение     Баннер · 30 кадр."},
           Case{"ani:x:sheet", "", still_hint},
           Case{"ani:7", "", still_hint},
       }) {
    Card card;
    card.avatar = c.avatar;
    card.cover = c.cover;
    EXPECT_EQ(profile_animation_hint(card), c.hint) << c.avatar << " | " << c.cover;
  }
}

TEST(SettingsProfile, ResetEmptiesEverythingIncludingTheEmojiStatus) {
  SettingsView view;
  view.card.display = "Анна";
  view.card.emoji_status = "😀";
  view.card.mood = "Отошёл";
  view.card.color = Rgb{1, 2, 3};
  view.color_edit.open = true;
  reset_profile(view);
  EXPECT_EQ(view.card, Card{});
  EXPECT_EQ(view.card.mood, "В сети");
  EXPECT_FALSE(view.color_edit.open);
}

TEST(SettingsProfile, APickedPictureLandsInItsField) {
  SettingsView view;
  view.notice = "старое";
  apply_picked_image(view, "avatar", ImagePick::Cancelled{});
  EXPECT_EQ(view.notice, "старое") << "a cancelled choice changes nothing";
  apply_picked_image(view, "avatar", Result<std::string>::failure("Файл больше 24 МБ"));
  EXPECT_EQ(view.notice, "Файл больше 24 МБ");
  EXPECT_TRUE(view.card.avatar.empty());
  apply_picked_image(view, "avatar", Result<std::string>(std::string("/9j/avatar")));
  EXPECT_EQ(view.card.avatar, "/9j/avatar");
  EXPECT_TRUE(view.notice.empty());
  apply_picked_image(view, "cover", Result<std::string>(std::string("/9j/cover")));
  EXPECT_EQ(view.card.cover, "/9j/cover");
  // A background photo: the chat's own in per-chat mode, intensity 25 from 0.
  view.wall_chat = WallChat{"g:club", "club"};
  view.wall_for_chat = true;
  view.theme.intensity = 0;
  apply_picked_image(view, "wall", Result<std::string>(std::string("/9j/wall")));
  EXPECT_EQ(view.theme.room_walls.at("g:club").text(), "/9j/wall");
  EXPECT_TRUE(view.theme.wallpaper.empty());
  EXPECT_EQ(view.theme.intensity, 25);
}

// [SECTION] appearance page

TEST(SettingsAppearance, ReadyThemes) {
  SettingsView view;
  EXPECT_TRUE(ready_theme_selected(view.theme, 0)) << "the defaults are the first tile";
  // These three are set against what a ready theme needs: choosing one raises the intensity from 0
  // to 25, turns the landscape on and drops the separate wall colour.
  view.theme.intensity = 0;
  view.theme.landscape = false;
  view.theme.wall_color = Rgb{9, 9, 9};
  view.color_edit.open = true;
  choose_ready_theme(view, 5);
  EXPECT_TRUE(ready_theme_selected(view.theme, 5));
  EXPECT_FALSE(ready_theme_selected(view.theme, 0));
  EXPECT_EQ(view.theme.wallpaper.text(), "scene:tide");
  EXPECT_TRUE(view.theme.landscape);
  EXPECT_EQ(view.theme.intensity, 25);
  EXPECT_FALSE(view.theme.wall_color);
  EXPECT_FALSE(view.color_edit.open);
  view.theme.intensity = 60;
  choose_ready_theme(view, 1);
  EXPECT_EQ(view.theme.intensity, 60);
  // Editing one colour removes the mark.
  view.theme.accent.r ^= 1;
  // The mark comes from comparing colours and not from a remembered choice, so flipping one bit of
  // the accent is enough to lose it.
  EXPECT_FALSE(ready_theme_selected(view.theme, 1));
}

TEST(SettingsAppearance, SceneTilesAndTheAppBackground) {
  SettingsView view;
  EXPECT_TRUE(scene_tile_selected(view, 0)) << "empty value with the landscape on";
  // Tile 0 stands for an empty wallpaper value, but only while the landscape is on; with it off,
  // no tile is marked.
  view.theme.landscape = false;
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_FALSE(scene_tile_selected(view, i));
  view.theme.intensity = 0;
  set_current_wall(view, scene_value(3));
  EXPECT_EQ(view.theme.intensity, 25);
  EXPECT_TRUE(scene_tile_selected(view, 3));
  view.theme.intensity = 40;
  // scene:none is a value of its own, neither empty nor one of the eight scenes, so tile 0 is not
  // marked either.
  set_current_wall(view, wallpaper_from_string("scene:none"));
  EXPECT_EQ(view.theme.intensity, 40);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_FALSE(scene_tile_selected(view, i));
  // Without a chat, the per-chat switch changes nothing: the app's value.
  view.wall_for_chat = true;
  // Per-chat mode needs both the switch and a chat; with the chat missing, the value goes to the
  // app.
  set_current_wall(view, scene_value(6));
  EXPECT_EQ(view.theme.wallpaper.text(), "scene:pines");
  EXPECT_TRUE(view.theme.room_walls.empty());
}

TEST(SettingsAppearance, PerChatBackgrounds) {
  SettingsView view;
  view.theme.wallpaper = scene_value(2);
  view.wall_chat = WallChat{"d:anna:bob", "bob"};
  EXPECT_EQ(preview_wall(view).text(), "scene:dawn");
  view.wall_for_chat = true;
  EXPECT_EQ(current_wall(view).text(), "scene:dawn") << "the app's until the chat has one";
  set_current_wall(view, scene_value(7));
  EXPECT_EQ(view.theme.room_walls.at("d:anna:bob").text(), "scene:orbit");
  EXPECT_EQ(view.theme.wallpaper.text(), "scene:dawn");
  EXPECT_TRUE(scene_tile_selected(view, 7));
  EXPECT_EQ(preview_wall(view).text(), "scene:orbit");
  // "Общий фон": the chat follows the app background again.
  set_current_wall(view, Wallpaper{});
  // An empty value removes the chat's entry instead of being stored, since a stored empty one
  // could hide the app background.
  EXPECT_TRUE(view.theme.room_walls.empty());
  EXPECT_EQ(preview_wall(view).text(), "scene:dawn");
  // The app target again.
  view.wall_for_chat = false;
  set_current_wall(view, scene_value(1));
  EXPECT_EQ(view.theme.wallpaper.text(), "scene:snow");
}

TEST(SettingsAppearance, ResetKeepsWhatIsNotTheLook) {
  SettingsView view;
  Theme& t = view.theme;
  t.accent = Rgb{1, 2, 3};
  t.room_walls["g:club"] = scene_value(4);
  t.adult_stickers = true;
  t.sharp_previews = false;
  t.sound = false;
  t.palettes[1] = Palette{Rgb{1, 1, 1}, Rgb{2, 2, 2}, Rgb{3, 3, 3}};
  t.particles = true;
  t.fox_offset = {10, 20};
  t.wall_color = Rgb{5, 5, 5};
  view.color_edit.open = true;
  reset_appearance(view);
  // Starts from the default look and adds back only what the reset must keep: the chat
  // backgrounds, the sticker and preview switches and the sound switch. Palettes, particles, the
  // offset and the colours are left out here, so they have to return to their defaults.
  Theme expected;
  expected.room_walls["g:club"] = scene_value(4);
  expected.adult_stickers = true;
  expected.sharp_previews = false;
  expected.sound = false;
  EXPECT_EQ(view.theme, expected);
  EXPECT_FALSE(view.color_edit.open);
}

TEST(SettingsAppearance, AnimationsSwitchAndContrast) {
  Theme t;
  EXPECT_TRUE(any_animation_on(t));
  // One source of motion is enough for the answer to be yes: with animation and gif off, particles
  // alone bring it back.
  t.animation = t.gif = false;
  EXPECT_FALSE(any_animation_on(t));
  t.particles = true;
  EXPECT_TRUE(any_animation_on(t));
  EXPECT_EQ(contrast_on(Rgb{0x74, 0xAD, 0xFF}), rgb(0x0D, 0x17, 0x29));  // 3·116+6·173+255 = 1641
  // The sum here is 3 * 45 + 6 * 99 + 208 = 937, which gets the light text, while 1641 above gets
  // the dark one. The limit lies between the two.
  EXPECT_EQ(contrast_on(Rgb{0x2D, 0x63, 0xD0}), rgb(0xF8, 0xFB, 0xFF));
}

}  // namespace
}  // namespace lumeko
