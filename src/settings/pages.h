// The pieces of the profile and appearance pages that decide something, apart
// from their drawing, and the steps that stand in for the image and emoji
// pickers until those exist.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/card.h"
#include "records/rgb.h"
#include "records/theme.h"
#include "settings/view.h"

namespace lumeko {

// [SECTION] profile

inline constexpr std::array<std::string_view, 4> kPresenceWords = {"В сети", "Отошёл",
                                                                   "Не беспокоить", "Невидимка"};
// The highlighted presence segment: the position of `mood`, or 0.
std::size_t presence_index(std::string_view mood);
// The frame count of a picture value with the prefix ("ani:" or "banner:"):
// the number up to the next ":", else 1.
std::uint64_t profile_frame_count(std::string_view value, std::string_view prefix);
// The hint under the media row: frame counts for an animated picture, the
// static-picture hint for a still one, none without pictures.
std::optional<std::string> profile_animation_hint(const Card& card);
// "Сбросить профиль": the default card, the colour picker closed.
void reset_profile(SettingsView& view);
// The game activity the server holds for the user, if any (the profile and
// games pages show it in the activity card).
const TimedActivity* own_activity(const SessionState& session);

// [SECTION] appearance

struct ReadyTheme {
  std::string_view name;
  Rgb accent, bg, sidebar;
};
inline constexpr std::array<ReadyTheme, 8> kReadyThemes{{
    {"Lumeko", {0x74, 0xAD, 0xFF}, {0x11, 0x17, 0x24}, {0x0C, 0x11, 0x1B}},
    {"Снег", {0x2D, 0x63, 0xD0}, {0xF0, 0xF4, 0xFB}, {0xE2, 0xE9, 0xF6}},
    {"Лён", {0x9D, 0x49, 0x22}, {0xFB, 0xF6, 0xEC}, {0xF0, 0xE7, 0xD7}},
    {"Графит", {0xC9, 0xD4, 0xE6}, {0x1C, 0x1E, 0x23}, {0x11, 0x12, 0x16}},
    {"Сакура", {0xFF, 0x95, 0xBD}, {0x24, 0x17, 0x22}, {0x17, 0x0F, 0x17}},
    {"Океан", {0x4A, 0xCE, 0xF4}, {0x0D, 0x1E, 0x2C}, {0x07, 0x14, 0x1E}},
    {"Хвоя", {0x60, 0xDB, 0xA9}, {0x10, 0x22, 0x20}, {0x09, 0x17, 0x15}},
    {"Ирис", {0xBD, 0x96, 0xFF}, {0x1D, 0x18, 0x2C}, {0x12, 0x0E, 0x1E}},
}};

bool ready_theme_selected(const Theme& theme, std::size_t tile);
// A click on ready-made theme `tile`: its colours, scene `tile`, the landscape
// on, intensity 25 when it was 0, no wall colour, the colour picker closed.
void choose_ready_theme(SettingsView& view, std::size_t tile);

// The background the page edits: a chat's (per-chat mode with a chat open)
// or the application's.
bool editing_chat_wall(const SettingsView& view);
Wallpaper current_wall(const SettingsView& view);
// Scene tile `i` is marked for the current value.
bool scene_tile_selected(const SettingsView& view, std::size_t i);
// A new current value: intensity 25 when it was 0; the app's value, or the
// chat's entry (an empty value removes it).
void set_current_wall(SettingsView& view, Wallpaper value);
// The background of the preview: the chat's stored one, else the app's.
Wallpaper preview_wall(const SettingsView& view);
// "Отключить все анимации" is offered.
bool any_animation_on(const Theme& theme);
// "Вернуть оформление Lumeko": the defaults, keeping per-chat backgrounds, the
// 18+ switch, sharp previews and the application sounds switch.
void reset_appearance(SettingsView& view);
// The text colour on a fill: #F8FBFF on a dark one, #0D1729 on a bright one.
Color contrast_on(Rgb fill);

// [SECTION] pictures

// Starts choosing a picture for "avatar", "cover", "game" or "wall", unless a choice
// runs already.
void start_image_pick(SettingsView& view, std::string_view kind);
// Once per frame: a finished choice lands in its field (an error in the
// notice; a cancelled one changes nothing).
void poll_image_pick(SettingsView& view, GuiContext& ctx);
// A picked picture: the avatar, the banner, the edited game's icon or the
// current background.
void apply_picked_image(SettingsView& view, std::string_view kind, const ImagePick::Answer& answer);

}  // namespace lumeko
