// The group management panel: the owner's access settings, the current
// channel's settings, the members the user may act on with their moderation
// actions and the banned users with a button to lift each ban; and
// `send_moderate`, the one builder of moderation requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// Where a moderation request goes: the outgoing queue and the open group,
// and the session's notice text, which the desktop shows as the toast.
struct ModerationTarget {
  WireSender& outgoing;
  std::optional<std::string>& notice;
  const std::string& room_id;
  const Room& room;
};

// {"t":"moderate","action","room","name","on","label","ch"} with "ch" the
// room's current channel; true when it was queued. It shows nothing.
bool send_moderate(const ModerationTarget& target, std::string_view action, std::string_view name,
                   bool on, std::string_view label);

// The members listed in the panel, in the room's order: neither the group's
// host, nor the user, nor (unless the user owns the group) a moderator.
std::vector<const Member*> managed_members(const Room& room, std::string_view own_user, bool owner);

// "unban" for the user name; the toast when it cannot be queued.
void send_unban(DesktopState& desktop, const std::string& name);

// The body of kind 16 below the header; true when it is to close.
bool group_management_panel(DesktopState& desktop, GuiContext& ctx, Rect body);

}  // namespace lumeko
