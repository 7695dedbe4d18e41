// The group management cards: the owner's access card with the invitation
// code, the open channel's card and one member's moderation card. Each control
// sends one "moderate" request; nothing changes here until the server's next
// member list brings the new flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "net/wire.h"
#include "session/state.h"

namespace lumeko {

inline constexpr std::string_view moderate_not_sent_text = "Не удалось отправить запрос";
inline constexpr std::size_t channel_name_max_chars = 24;

// Where the cards send to and what they read: the session's outgoing end, the
// group's room id and its room; `error` receives the text of a request that
// could not be queued (the dialog's error line).
struct ModerationContext {
  WireSender* outgoing = nullptr;
  std::string room_id;
  const Room* room = nullptr;
  std::string* error = nullptr;
};

// Queues {"t":"moderate","action","room","name","on","label","ch"}, "ch" being
// the room's open channel; false when it was not queued.
bool send_moderate(const ModerationContext& target, std::string_view action, std::string_view name,
                   bool on, std::string_view label);

// "@" + the group's name + "#" + the code, as "Скопировать приглашение" copies it.
std::string invitation_text(std::string_view group_name, std::string_view code);
// The confirmation a member's card shows for the pending text "kick:NAME" or
// "ban:NAME": "ban", "kick", or empty when it is not for this member.
std::string_view pending_confirmation(std::string_view pending, std::string_view member);

void group_access_section(GuiContext& ctx, const ModerationContext& target,
                          std::string_view group_name);
void channel_section(GuiContext& ctx, const ModerationContext& target, std::string& new_name);
void show_member_actions(GuiContext& ctx, std::string_view member, bool viewer_owns,
                         bool member_is_moderator, const ModerationContext& target,
                         std::string& pending);

}  // namespace lumeko
