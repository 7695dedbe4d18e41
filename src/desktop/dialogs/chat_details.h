// The chat details dialog: the open chat's header card with the copy button,
// the owner's group photo controls, the member list with roles, presence and
// games, the way to group management and the way out of the chat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

inline constexpr std::string_view kPhotoFailedText = "Не удалось изменить фото";
inline constexpr std::string_view kNameCopiedText = "Имя скопировано";

// Which controls the dialog shows for a chat and its room.
struct DetailsControls {
  bool photo = false;            // the group's photo controls (own group)
  bool remove_photo = false;     // ... and its remove button (the group has a photo)
  bool manage = false;           // "Управление" (a group with the manager flag)
  std::string_view subtitle;     // under the title when there are no photo controls
  std::string_view photo_label;  // "Изменить фото" / "Добавить фото"
  std::string_view leave;        // the leave button's label
};
DetailsControls details_controls(const ChatTarget& chat, const Room& room);

// A member row's badge and the width kept free for it.
struct RoleBadge {
  std::string_view text;  // empty: none
  float reserve = 0;
};
RoleBadge member_badge(const Member& member, bool group, const Room& room,
                       std::string_view own_user);
// The card's display name when it holds more than white space, else "@" and the user name.
std::string member_label(const Room& room, const std::string& user);
// The presence line under the name (when no game is shown).
std::string member_presence(const std::string& label, const Member& member);

// {"t":"group_photo"} for the open chat; the toast when it cannot be queued.
void send_group_photo(DesktopState& desktop, const std::string& avatar);

// The body of kind 7 over the whole content area; true when it is to close.
bool chat_menu_dialog(DesktopState& desktop, GuiContext& ctx, Rect content);

}  // namespace lumeko
