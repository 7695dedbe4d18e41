// The bodies of the dialogs window's kinds and the rules behind them: the
// name dialogs (new chat, join or create a group, new channel), the three
// confirmations (delete for everyone, friend request, remove the chat), the
// profile and the member volume, the emoji and sticker choice, the screen
// picker and the image viewer. Each body draws one frame and returns true
// when it asks to close. The rules are free functions on the desktop state,
// so that what a choice sends can be checked without a window.
//
// Index of this header:
// - [SECTION] dispatcher
// - [SECTION] name dialogs
// - [SECTION] confirmations
// - [SECTION] profile and member volume
// - [SECTION] emoji and sticker choice
// - [SECTION] screen picker
// - [SECTION] image viewer
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "emoji/emoji.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] dispatcher

// The body of every kind drawn by the dialogs window except the friend
// request; kinds whose body lives elsewhere return false here.
bool dialog_body(DesktopState& desktop, GuiContext& ctx, DialogKind kind, Rect content);

// [SECTION] name dialogs

bool name_dialog_body(DesktopState& desktop, GuiContext& ctx, DialogKind kind, Rect content);
// What submitting the field does for kinds 0, 1, 2 and 6: a request sent, or
// the error line set; true when the dialog closes.
bool submit_name_dialog(DesktopState& desktop, DialogKind kind);
inline constexpr std::string_view kNameLengthError = "Введите имя длиной от 3 до 24 символов";

// [SECTION] confirmations

// Kind 9: the message to delete, when it is still the user's own at the same revision.
const Post* delete_subject(DesktopState& desktop);
// {"t":"delete_post"}; the toast when it cannot be queued. The dialog closes.
void confirm_delete(DesktopState& desktop);
bool delete_message_body(DesktopState& desktop, GuiContext& ctx, Rect content);

// Kind 12: the two lines over the buttons for the open chat.
struct RemoveTexts {
  std::string_view first, second;
};
RemoveTexts remove_texts(const ChatTarget& chat);
// {"t":"remove"} for the open chat, then the home page.
void confirm_remove(DesktopState& desktop);
bool confirm_remove_body(DesktopState& desktop, GuiContext& ctx, Rect content);

// [SECTION] profile and member volume

bool profile_body(DesktopState& desktop, GuiContext& ctx, Rect content);
bool member_volume_body(DesktopState& desktop, GuiContext& ctx, Rect content);

inline constexpr float kMaxMemberVolume = 200;  // percent
// The stored volume of a member as shown: 100 when none, whole and inside 0..200.
float member_volume(const Settings& settings, std::string_view user);
// The slider's value for a pointer at x over the track from left to right.
float volume_at_pointer(float x, float left, float right);
// Stores v for the member (100 removes the entry) and pushes the gains when
// it differs from what is stored; true when it changed.
bool set_member_volume(DesktopState& desktop, std::string_view user, float v);
// The member's status line and whether it is in the success colour.
struct MemberStatus {
  std::string_view text;
  bool speaking = false;
};
MemberStatus member_status(bool speaking, bool muted);

// [SECTION] emoji and sticker choice

bool emoji_choice_body(DesktopState& desktop, GuiContext& ctx, Rect content);
// What a chosen catalogue key does; true when the dialog closes. An emoji
// goes into the room's draft in place of the selection of the field
// `picker.insert_field` (at its caret; at the end without one).
bool apply_emoji_choice(DesktopState& desktop, GuiContext& ctx, std::string_view key);
inline constexpr std::size_t kMaxDraftChars = kComposerMaxChars;
inline constexpr std::string_view kStickerFailedText = "Не удалось отправить стикер";
inline constexpr std::string_view kDraftFullText = "В сообщении максимум 2000 символов";
// Stickers are the pack items of categories 11 to 23.
bool is_sticker_key(std::string_view key);

// [SECTION] screen picker

bool screen_picker_body(DesktopState& desktop, GuiContext& ctx, Rect content);
// "Экран n   ·   W × H", or "Выберите доступный экран" for none or a stale choice.
std::string monitor_label(const std::vector<MonitorRect>& monitors,
                          const std::optional<MonitorRect>& choice);
// The first monitor when nothing is chosen yet.
void preselect_monitor(DesktopState& desktop, const std::vector<MonitorRect>& monitors);
// "Начать показ": starts the share when the choice is still in the list; true then.
bool start_chosen_share(DesktopState& desktop, const std::vector<MonitorRect>& monitors,
                        GuiContext& ctx);
inline constexpr std::string_view kNoScreenText = "Выберите доступный экран";

// [SECTION] image viewer

bool image_viewer_body(DesktopState& desktop, GuiContext& ctx, Rect content);
// The picture's rectangle: scaled to fit the area, centred.
Rect viewer_picture_rect(const Rect& area, Vec2 picture);

}  // namespace lumeko
