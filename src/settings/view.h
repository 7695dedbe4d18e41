// The settings window: its working copy (`SettingsView`), built when the
// window opens and dropped when it closes, the window itself with its seven
// sections, the framed card every page draws its blocks in, and the commit of
// the copy on "Сохранить".
//
// Nothing here changes the live settings before the commit, except the
// requests a page carries out at once (unblocking a person, copying the own
// name).
//
// Index of this header:
// - [SECTION] working copy
// - [SECTION] sections
// - [SECTION] window geometry
// - [SECTION] window
// - [SECTION] pages
// - [SECTION] commit
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "gui/geometry.h"
#include "kit/controls.h"
#include "kit/emoji_picker.h"
#include "kit/theme_file.h"
#include "os/file_dialog.h"
#include "profile/image_import.h"
#include "records/card.h"
#include "records/games.h"
#include "records/member.h"
#include "records/sound.h"
#include "records/theme.h"
#include "session/game_editor.h"
#include "session/state.h"
#include "settings/account.h"

namespace lumeko {

// [SECTION] working copy

// The chat that was open when the window opened.
struct WallChat {
  std::string room;  // room key
  std::string name;  // display name
};

struct SettingsView {
  ColorPickerState color_edit;  // slot: 0 accent, 1 background, 2 sidebar, 3 name colour
  SecurityPage security;
  std::unique_ptr<AudioEngine> preview_engine;  // microphone test and sound previews only
  Card card;
  Games games;
  std::optional<Activity> manual_game;
  std::optional<GameEditor> game_editor;
  Sound sound;
  std::vector<std::string> input_devices;
  std::vector<std::string> output_devices;
  std::function<std::vector<std::string>(bool input)> list_devices;  // empty: no devices
  std::string notice;  // the footer line; empty shows nothing
  PickerState status_picker;
  std::optional<WallChat> wall_chat;
  Instant section_changed_at;
  std::optional<Instant> mic_test_started;
  std::optional<Instant> sound_apply_due;
  std::uint64_t preview_row = 0;
  std::optional<Instant> preview_started;
  Theme theme;
  std::uint8_t section = 0;
  float mic_meter = 0;
  Privacy privacy;
  bool wall_for_chat = false;
  bool hear_self = false;
  bool status_picker_open = false;
  ThemeFileJob theme_job;  // the running theme export or import
  // The running picture choice and what it is for: "avatar", "cover" or "wall".
  std::unique_ptr<ImagePick> image_pick;
  std::string image_pick_kind;
  std::unique_ptr<FileDialog> program_pick;  // the game editor's "Выбрать файл .exe"
};

// The result of one frame of the window.
enum class SettingsAction : std::int8_t { keep_open = -1, save = 0, cancel = 1, log_out = 2 };

// What the view needs of the machine besides the session: the preview engine
// and the device names.
struct SettingsDevices {
  std::function<std::unique_ptr<AudioEngine>()> make_preview_engine;
  std::function<std::vector<std::string>(bool input)> list_devices;
};

// The devices of the session's own engine: a preview engine of its own on the
// same device layer and that layer's device names. A session engine without
// devices gives an engine without devices and empty lists.
SettingsDevices session_audio_devices(const SessionState& session);

// A copy of the session's card, games with the current manual game, sound,
// theme and privacy flags; every page's own state empty, `section_changed_at`
// now. The preview engine and the device lists come from `devices`, or from
// the session's engine (`session_audio_devices`) when none is given.
SettingsView new_settings_view(const SessionState& session, std::uint8_t section,
                               const std::optional<SettingsDevices>& devices = std::nullopt);

// [SECTION] sections

struct SettingsSection {
  std::uint8_t section;
  std::string_view group;  // sidebar caption
  std::string_view icon;
  std::string_view title;
  std::string_view subtitle;
};
// In sidebar order.
inline constexpr std::array<SettingsSection, 7> kSettingsSections{{
    {0, "ЛИЧНОЕ", "user", "Профиль", "Имя, статус и оформление карточки"},
    {5, "ЛИЧНОЕ", "game", "Активность", "Игры в профиле и автоматическое распознавание"},
    {2, "ЛИЧНОЕ", "palette", "Оформление", "Тема, цвета и внешний вид чатов"},
    {1, "АУДИО", "mic", "Микрофон", "Уровень сигнала и обработка голоса"},
    {4, "АУДИО", "headset", "Звук", "Воспроизведение и уведомления"},
    {3, "СВЯЗЬ", "group", "Приглашения", "Как найти друзей в Lumeko"},
    {6, "СВЯЗЬ", "lock", "Аккаунт", "Почта, пароль и вход на этом устройстве"},
}};
const SettingsSection& settings_section(std::uint8_t section);

inline constexpr std::uint8_t kProfileSection = 0, kAppearanceSection = 2, kInvitationsSection = 3,
                              kGamesSection = 5, kAccountSection = 6;
inline constexpr std::uint8_t kMicrophoneSection = 1, kSoundSection = 4;

// Moves to another section: the account section's inputs and the session's
// account reply are dropped, the notice emptied, the preview engine's call side
// stopped, the colour picker closed, and sound 6 played when the edited theme's
// sounds and the edited feedback sounds are on. The current section does
// nothing.
void switch_settings_section(SettingsView& view, SessionState& session, std::uint8_t section);

// [SECTION] window geometry

inline constexpr float kSettingsScreenMargin = 48;  // points left around the window
inline constexpr float kSettingsMinWidth = 842, kSettingsMaxWidth = 928;
inline constexpr float kSettingsMinHeight = 530, kSettingsMaxHeight = 739;
inline constexpr float kSettingsSidebarWidth = 210;
inline constexpr float kSettingsPageFadeSeconds = 0.18f;
inline constexpr std::uint8_t kSettingsBackdropAlpha = 0xBB;

Vec2 settings_window_size(Vec2 screen);
// The height of a sidebar item's row for a window height.
float settings_row_height(float window_height);
// The top of the sidebar item at sidebar position p (0..6), from the window's top.
float settings_item_top(std::size_t position, float row_height);
// 0..1: how far the page has faded in, `seconds` after the section changed.
float settings_page_progress(double seconds, bool animation);
// The name line: the display name, or "@" and the account name when it is blank.
std::string settings_display_name(const Card& card, std::string_view user);

// [SECTION] window

// One frame of the window over the desktop.
SettingsAction show_settings(SettingsView& view, GuiContext& ctx, SessionState& session);

// One framed block of a settings page; `body` lays out inside it.
void settings_card(GuiContext& ctx, std::string_view id, const std::function<void()>& body);

// [SECTION] pages

void show_settings_page(SettingsView& view, GuiContext& ctx, SessionState& session,
                        float page_width);
void profile_settings(SettingsView& view, GuiContext& ctx, SessionState& session);
void appearance_settings(SettingsView& view, GuiContext& ctx);
void invitations_page(SettingsView& view, GuiContext& ctx, SessionState& session);
// The games section, or the game editor while one is open.
void games_page(SettingsView& view, GuiContext& ctx, SessionState& session);
// The collapsible rules and privacy block of the account section.
void rules_card(GuiContext& ctx);
void rules_documents(GuiContext& ctx);

// [SECTION] commit

inline constexpr std::string_view card_invalid_text =
    "Проверьте длину описания и размер изображений";
inline constexpr std::string_view card_not_sent_text =
    "Не удалось отправить профиль. Попробуйте ещё раз.";
inline constexpr std::string_view privacy_not_sent_text = "Не удалось сохранить приватность";
inline constexpr std::string_view settings_saved_text = "Настройки сохранены";

// Writes the edited copy to the settings file, tells the server what changed,
// moves the copy into the session, reapplies the audio settings and plays
// sound 9. False, with the reason in the notice and the edited copy kept, when
// the settings file could not be written (nothing is sent) or a request could
// not be queued (the file holds the session's settings again); either way the
// session keeps its settings.
bool apply_settings(SettingsView& view, SessionState& session);

}  // namespace lumeko
