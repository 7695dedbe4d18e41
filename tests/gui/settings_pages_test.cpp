// The account, microphone and sound sections and the group management cards
// drawn offscreen over a session on plain queues, in the dark and a light
// theme (screenshots <build>/screenshots/settings_page_*.png and
// settings_group_*.png): what each group control sends when reached by Tab and
// activated by Enter, the two-step removal armed across members, the channel
// name's limit, and the colours the pages draw.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>

#include "gui/paint.h"
#include "kit/controls.h"
#include "session/activity.h"
#include "settings/audio_pages.h"
#include "settings/group_pages.h"
#include "settings/view.h"
#include "tests/support/fake_audio.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeAudioEngine;
using testing_support::TempFolder;
using testing_support::TestClient;

constexpr Vec2 kScreen{1136, 754};
// The window on that screen: 928 by 706 at (104, 24); its page area.
constexpr float x0 = 104, y0 = 24, x1 = 104 + 928, y1 = 24 + 706;
constexpr Rect kPageArea{x0 + 237, y0 + 87, x1 - 11, y1 - 83};

Theme snow_theme() {
  Theme t;
  t.accent = {0x2D, 0x63, 0xD0};
  t.bg = {0xF0, 0xF4, 0xFB};
  t.sidebar = {0xE2, 0xE9, 0xF6};
  return t;
}

bool near(Color a, Color b, int tolerance = 6) {
  return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
         std::abs(int(a.b) - int(b.b)) <= tolerance;
}

int pixels_near(test::GuiHarness& h, const Rect& area, Color c, int tolerance = 6) {
  return test::count_pixels(h.read_pixels(), area, [&](Color p) { return near(p, c, tolerance); });
}

// [SECTION] settings sections

class SettingsPages : public ::testing::Test {
 protected:
  SettingsPages() : h(kScreen), client("anna", folder) {
    install_fonts(h.ctx());
    view = new_settings_view(
        client.state, 0,
        SettingsDevices{
            [this] {
              auto e = std::make_unique<FakeAudioEngine>();
              engine = e.get();
              return e;
            },
            [](bool input) { return std::vector<std::string>{input ? "USB Mic" : "Phones"}; }});
    page = [this](GuiContext& ctx) {
      set_ui_colors(view.theme);
      apply_theme_style(ctx, view.theme.animation);
      fill_rect(window_painter(ctx), {0, 0, kScreen.x, kScreen.y}, 0, accent_color());
      (void)show_settings(view, ctx, client.state);
    };
  }
  void settle() {
    for (int i = 0; i < 12; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }
  void open(std::uint8_t section, bool light) {
    view.theme = light ? snow_theme() : Theme{};
    switch_settings_section(view, client.state, section);
    settle();
  }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  FakeAudioEngine* engine = nullptr;
  SettingsView view;
  test::Page page;
};

// The user's own game stands under the emoji-status line in the same
// activity card as on the games page: its tint, the green time dot and the
// running time that moves on.
TEST_F(SettingsPages, ProfileShowsTheOwnGameInTheActivityCard) {
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    client.state.member_activities.clear();
    open(kProfileSection, light);
    const int tint_before = pixels_near(h, kPageArea, accent_tint_color(), 1);
    const Color dot = light ? rgb(4, 119, 89) : rgb(86, 214, 167);
    const int dot_before = pixels_near(h, kPageArea, dot, 10);
    client.state.member_activities.insert_or_assign(
        "anna", new_timed_activity(Activity{"Fortnite", ""}, client.state.now(), 3599));
    settle();
    h.screenshot(std::string("settings_page_profile_game_") + (light ? "light" : "dark"));
    EXPECT_GT(pixels_near(h, kPageArea, accent_tint_color(), 1), tint_before + 72 * 300)
        << "no activity card";
    EXPECT_GT(pixels_near(h, kPageArea, dot, 10), dot_before + 20) << "no time dot";
    // The card's time line: a second later it reads another time.
    const Image first = h.read_pixels();
    client.clock->advance(1s);
    settle();
    EXPECT_NE(first.rgba, h.read_pixels().rgba) << "the running time stands still";
  }
}

TEST_F(SettingsPages, AccountSectionShowsItsCardsAndTheErrorInTheThemeColour) {
  client.apply({{"t", "privacy"},
                {"remaining", 20 * 86400},
                {"factor", true},
                {"mail_enabled", true},
                {"email", ""},
                {"blocked", nlohmann::json::array()}});
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    open(kProfileSection, light);
    open(kAccountSection, light);
    const Color error = light ? rgb(188, 47, 74) : rgb(255, 123, 136);
    EXPECT_EQ(pixels_near(h, kPageArea, error, 3), 0) << "an error before anything was sent";
    // A too-short password in the mail card: its error line appears.
    view.security.mail_pair.password = "short";
    view.security.address = "me@example.org";
    send_account_action(view.security, client.state, "email_start");
    settle();
    h.screenshot(std::string("settings_page_account_") + (light ? "light" : "dark"));
    EXPECT_GT(pixels_near(h, kPageArea, error, 30), 20) << "the error line is not drawn";
    EXPECT_TRUE(client.take_sent_of("account").empty());
  }
}

TEST_F(SettingsPages, AccountSectionInStreamerModeShowsOnlyTheHint) {
  open(kAccountSection, false);
  view.security.password_pair.password = "typed-secret";
  client.state.settings.games.streamer = true;
  settle();
  EXPECT_TRUE(view.security.password_pair.password.empty());
  h.screenshot("settings_page_account_hidden");
  // Nothing but the hint: no card frames in the page's lower half.
  EXPECT_EQ(pixels_near(h, {kPageArea.left, kPageArea.top + 120, kPageArea.right, kPageArea.bottom},
                        panel_color(), 1),
            0);
}

TEST_F(SettingsPages, MicrophoneMeterLightsWithTheLevel) {
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    open(kProfileSection, light);
    open(kMicrophoneSection, light);
    const Color green = light ? rgb(4, 137, 89) : rgb(86, 214, 167);
    const int quiet = pixels_near(h, kPageArea, green, 3);
    engine->capture->level = 0.1f;  // -20 dB: three quarters of the meter
    settle();
    EXPECT_GT(view.mic_meter, 0.7f);
    h.screenshot(std::string("settings_page_microphone_") + (light ? "light" : "dark"));
    EXPECT_GT(pixels_near(h, kPageArea, green, 3), quiet + 34 * 15 * 5)
        << "the lit segments are missing";
    engine->capture->level = 0;
  }
}

TEST_F(SettingsPages, InAVoiceRoomTheMeterFollowsTheCallsMicrophone) {
  client.state.voice_room = ChatTarget{"d:anna:bob", "bob", false, false};
  open(kMicrophoneSection, false);
  engine->capture->level = 0;           // the preview engine is silent
  client.audio->capture->level = 0.1f;  // the call's microphone is not
  settle();
  EXPECT_GT(view.mic_meter, 0.7f);
  h.screenshot("settings_page_microphone_in_call");
  // Out of the call the silent preview engine counts: the meter falls.
  client.state.voice_room.reset();
  settle();
  settle();
  EXPECT_LT(view.mic_meter, 0.1f);
  client.audio->capture->level = 0;
}

TEST_F(SettingsPages, SoundSectionHidesTheGroupSwitchesWithTheMasterSwitch) {
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    open(kProfileSection, light);
    open(kSoundSection, light);
    h.screenshot(std::string("settings_page_sound_") + (light ? "light" : "dark"));
    // The application-sounds card: four switches on, in the accent.
    const Rect switches{x1 - 120, y0 + 365, x1 - 20, y0 + 515};
    const Color accent = to_color(view.theme.accent);
    const int on = pixels_near(h, switches, accent, 12);
    EXPECT_GT(on, 4 * 150) << "the four switches are not on";
    const Sound before = view.sound;
    view.theme.sound = false;
    settle();
    h.screenshot(std::string("settings_page_sound_muted_") + (light ? "light" : "dark"));
    EXPECT_LT(pixels_near(h, switches, accent, 12), on / 8) << "switches still shown";
    EXPECT_EQ(view.sound, before) << "hiding the switches changed their values";
    view.theme.sound = true;
  }
}

// [SECTION] group cards

constexpr Vec2 kGroupScreen{560, 980};

struct GroupCards {
  GroupCards() : h(kGroupScreen), client("anna", folder) {
    install_fonts(h.ctx());
    room.channels = {"general", "news"};
    room.channel = 0;
    room.invite = "c0de";
    room.mods = {"vera"};
    outgoing = client.state.connection.outgoing;
  }
  ModerationContext target() { return {&outgoing, "g:club", &room, &error}; }
  void draw(GuiContext& ctx) {
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    ImGui::BeginChild("cards", ImVec2(520, 940), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    const ModerationContext t = target();
    if (owner) settings_card(ctx, "access", [&] { group_access_section(ctx, t, "club"); });
    settings_card(ctx, "channel", [&] { channel_section(ctx, t, new_name); });
    section_title(ctx, "Участники");
    for (const char* m : {"boris", "vera"})
      settings_card(ctx, m, [&] {
        show_member_actions(ctx, m, owner, std::string(m) == "vera", t, pending);
      });
    ImGui::EndChild();
  }
  test::Page page(const Theme& theme) {
    return [this, theme](GuiContext& ctx) {
      set_ui_colors(theme);
      apply_theme_style(ctx, false);
      fill_rect(window_painter(ctx), {0, 0, kGroupScreen.x, kGroupScreen.y}, 0, background_color());
      draw(ctx);
    };
  }
  // Moves the keyboard focus to the n-th focus stop of the current frame's
  // order (counted from 1) with Tab or Shift+Tab, from where it stands.
  void focus_stop(int stop, const test::Page& p) {
    for (; current < stop; ++current)
      h.tap(ImGuiKey_Tab, p);
    for (; current > stop; --current) {
      h.key(ImGuiKey_LeftShift, true);
      h.tap(ImGuiKey_Tab, p);
      h.key(ImGuiKey_LeftShift, false);
      h.frame(p);
    }
  }
  // ... and activates it with Enter.
  void activate(int stop, const test::Page& p) {
    focus_stop(stop, p);
    h.tap(ImGuiKey_Enter, p);
    h.frame(p);
  }

  int current = 0;  // the focused stop; 0: none yet
  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  Room room;
  WireSender outgoing;
  std::string error, new_name, pending;
  bool owner = true;
};

class GroupPages : public ::testing::Test, public GroupCards {};

TEST_F(GroupPages, EveryControlSendsItsRequest) {
  struct Case {
    int stop;  // the focus stop, counted from 1 in drawing order
    const char* action;
    const char* name;
    bool on;
  };
  // Access: community, private, renew, revoke, copy; channel: announce, name,
  // rename; boris: moderator, mute, kick, ban; vera (a moderator): moderator,
  // kick, ban.
  const Case cases[] = {
      {1, "community", "", true},  {2, "private", "", true},   {3, "invite", "", true},
      {4, "revoke", "", true},     {5, nullptr, "", true},     {6, "announce", "", true},
      {8, "rename", "", true},     {9, "role", "boris", true}, {10, "quiet", "boris", true},
      {13, "role", "vera", false},
  };
  const test::Page p = page(Theme{});
  h.settle(p);
  client.take_sent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    activate(c.stop, p);
    const auto sent = client.take_sent_of("moderate");
    if (!c.action) {
      // "Скопировать приглашение" copies "@" + name + "#" + code and sends nothing.
      EXPECT_EQ(h.clipboard(), "@club#c0de");
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (nlohmann::json{{"t", "moderate"},
                                       {"action", c.action},
                                       {"room", "g:club"},
                                       {"name", c.name},
                                       {"on", c.on},
                                       {"label", ""},
                                       {"ch", 0}}));
  }
  // Switches fall back to the reported state until the server says otherwise.
  EXPECT_FALSE(room.community);
  EXPECT_EQ(invitation_text("club", "c0de"), "@club#c0de");
  h.screenshot("settings_group_dark");
}

TEST_F(GroupPages, RemovalIsArmedOnOneMemberAtATime) {
  const test::Page p = page(snow_theme());
  h.settle(p);
  activate(12, p);  // boris: "Заблокировать"
  EXPECT_EQ(pending, "ban:boris");
  EXPECT_TRUE(client.take_sent_of("moderate").empty()) << "arming sent something";
  EXPECT_EQ(pending_confirmation(pending, "boris"), "ban");
  EXPECT_EQ(pending_confirmation(pending, "vera"), "");
  // With boris's confirmation showing (stop 13), vera's stops move by one.
  activate(15, p);  // vera: "Исключить"
  EXPECT_EQ(pending, "kick:vera");
  h.frame(p);
  h.screenshot("settings_group_armed_light");
  // Boris's confirmation is gone: vera's "Исключить" is stop 14 now, her
  // confirmation 16.
  current = 14;
  activate(16, p);  // vera: "Подтвердить исключение"
  const auto sent = client.take_sent_of("moderate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "kick");
  EXPECT_EQ(sent[0]["name"], "vera");
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(pending_confirmation("bankrupt", "boris"), "") << "no colon";
  EXPECT_EQ(pending_confirmation("ban:boris2", "boris"), "");
}

TEST_F(GroupPages, ChannelNameIsLimitedAndKeptWhenTheRequestCannotGo) {
  const test::Page p = page(Theme{});
  h.settle(p);
  client.take_sent();
  focus_stop(7, p);  // the name entry
  h.type(std::string(30, 'n'), p);
  EXPECT_EQ(new_name, std::string(24, 'n'));
  room.channel = 1;
  activate(8, p);
  auto sent = client.take_sent_of("moderate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["label"], std::string(24, 'n'));
  EXPECT_EQ(sent[0]["ch"], 1);
  EXPECT_TRUE(new_name.empty()) << "a queued rename empties the field";

  // The connection gone: the name stays and the dialog's error says why.
  new_name = "  keep me ";
  client.sent = WireReceiver{};
  activate(8, p);
  EXPECT_EQ(new_name, "  keep me ");
  EXPECT_EQ(error, moderate_not_sent_text);
  // A confirmation that cannot go is still disarmed, with the error shown.
  error.clear();
  pending = "ban:boris";
  h.frame(p);
  activate(13, p);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(error, moderate_not_sent_text);
}

TEST_F(GroupPages, ANonOwnerSeesNoAccessCardAndNoModeratorSwitch) {
  owner = false;
  room.quiet = {"boris"};
  const test::Page p = page(snow_theme());
  h.settle(p);
  client.take_sent();
  // Channel: announce, name, rename; boris: mute (on), kick, ban; vera: kick, ban.
  activate(1, p);
  auto sent = client.take_sent_of("moderate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "announce");
  activate(4, p);
  sent = client.take_sent_of("moderate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "quiet");
  EXPECT_EQ(sent[0]["on"], false) << "boris is muted: the switch unmutes";
  activate(7, p);
  EXPECT_EQ(pending, "kick:vera");
  h.screenshot("settings_group_member_light");
  // The accent of a switch that is on shows (boris's mute switch).
  EXPECT_GT(pixels_near(h, {20, 20, 540, 960}, to_color(snow_theme().accent), 10), 30);
}

}  // namespace
}  // namespace lumeko
