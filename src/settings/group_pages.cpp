// The group management cards; see settings/group_pages.h.
#include "settings/group_pages.h"

#include <imgui.h>

#include <algorithm>

#include "kit/controls.h"
#include "records/json.h"
#include "settings/view.h"

namespace lumeko {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Sends and reports a request that could not be queued.
bool send_or_report(const ModerationContext& target, std::string_view action, std::string_view name,
                    bool on, std::string_view label = {}) {
  // True means only that the request was queued, not that the server accepted it. A null
  // target.error is allowed, and then the return value is the sole sign of failure. Success leaves
  // an earlier error text in place.
  const bool queued = send_moderate(target, action, name, on, label);
  if (!queued && target.error) *target.error = std::string(moderate_not_sent_text);
  return queued;
}

}  // namespace

// All moderation actions share this one message shape: actions on the room pass an empty name, and
// label carries text only for a rename. The open channel's index goes along with every action.
// Without a connection queue or a room nothing is sent and the result is false.
bool send_moderate(const ModerationContext& target, std::string_view action, std::string_view name,
                   bool on, std::string_view label) {
  if (!target.outgoing || !target.room) return false;
  return send_command(*target.outgoing, {{"t", "moderate"},
                                         {"action", action},
                                         {"room", target.room_id},
                                         {"name", name},
                                         {"on", on},
                                         {"label", label},
                                         {"ch", target.room->channel}});
}

// Group "team" with code "x7" gives "@team#x7".
std::string invitation_text(std::string_view group_name, std::string_view code) {
  return "@" + std::string(group_name) + "#" + std::string(code);
}

// Pending has the form "action:member". With "ban:anna" the result is "ban" for anna and empty for
// everyone else; any action other than "ban" reads as "kick". The result points to a literal, not
// into pending, so it outlives a change of pending.
std::string_view pending_confirmation(std::string_view pending, std::string_view member) {
  const auto colon = pending.find(':');
  if (colon == std::string_view::npos || pending.substr(colon + 1) != member) return {};
  return pending.substr(0, colon) == "ban" ? "ban" : "kick";
}

void group_access_section(GuiContext& ctx, const ModerationContext& target,
                          std::string_view group_name) {
  if (!target.room) return;
  const Room& room = *target.room;
  // The switches flip local copies and send the wanted state; the room itself is not touched here.
  // Each frame copies the room's flag again, so a switch keeps its new position only once the
  // room's data has changed.
  bool community = room.community;
  if (toggle_row(ctx, community, "Сообщество · до 32 участников"))
    send_or_report(target, "community", "", community);
  bool is_private = room.is_private;
  if (toggle_row(ctx, is_private, "Вступление только по приглашению"))
    send_or_report(target, "private", "", is_private);
  hint_text(ctx, "При смене режима доступа старый код перестаёт действовать.");
  const bool has_code = !room.invite.empty();
  // Creating and renewing are the same request; only the button's text depends on whether a code
  // exists.
  if (row_button(ctx, has_code ? "Обновить код" : "Создать код", "plus", 158))
    send_or_report(target, "invite", "", true);
  if (has_code) {
    ImGui::SameLine();
    if (row_button(ctx, "Отозвать", "x", 125)) send_or_report(target, "revoke", "", true);
    if (row_button(ctx, "Скопировать приглашение", "copy", 288))
      ImGui::SetClipboardText(invitation_text(group_name, room.invite).c_str());
  }
}

void channel_section(GuiContext& ctx, const ModerationContext& target, std::string& new_name) {
  if (!target.room) return;
  const Room& room = *target.room;
  // Guards the channel lookup below: with no channels, or an index past the end, the whole section
  // is left out.
  if (room.channel >= room.channels.size()) return;
  section_title(ctx, "Канал #" + room.channels[room.channel]);
  const bool announced = std::find(room.announcements.begin(), room.announcements.end(),
                                   room.channel) != room.announcements.end();
  bool announce = announced;
  if (toggle_row(ctx, announce, "Публикуют только модераторы"))
    send_or_report(target, "announce", "", announce);
  input_row(ctx, "new-channel", new_name, "Новое название канала", channel_name_max_chars, false);
  // The typed name is cleared only after the rename was queued, so a failed send keeps the text
  // for another try.
  if (row_button(ctx, "Переименовать", "pencil", 182) &&
      send_or_report(target, "rename", "", true, new_name))
    new_name.clear();
}

void show_member_actions(GuiContext& ctx, std::string_view member, bool viewer_owns,
                         bool member_is_moderator, const ModerationContext& target,
                         std::string& pending) {
  if (!target.room) return;
  const Room& room = *target.room;
  // Every member's block uses the same button texts, so the name separates their ids. Both ends
  // are passed because a string_view need not end in a null character.
  ImGui::PushID(member.data(), member.data() + member.size());
  section_title(ctx, "@" + std::string(member));
  if (viewer_owns) {
    bool moderator = member_is_moderator;
    if (toggle_row(ctx, moderator, "Модератор")) send_or_report(target, "role", member, moderator);
  }
  if (!member_is_moderator) {
    bool quiet = contains(room.quiet, member);
    if (toggle_row(ctx, quiet, "Запретить отправку сообщений"))
      send_or_report(target, "quiet", member, quiet);
  }
  // These buttons only arm an action; nothing is sent yet. Pending holds one entry, so arming
  // another action or, when the caller shares the string between members, another member replaces
  // the previous one.
  if (row_button(ctx, "Исключить", "", 151)) pending = "kick:" + std::string(member);
  ImGui::SameLine();
  if (row_button(ctx, "Заблокировать", "", 151)) pending = "ban:" + std::string(member);
  // Read after the buttons, so the confirmation appears in the same frame as the click that armed
  // it.
  const std::string_view armed = pending_confirmation(pending, member);
  if (!armed.empty()) {
    const std::string action(armed);
    if (row_button(ctx, action == "ban" ? "Подтвердить блокировку" : "Подтвердить исключение", "",
                   258)) {
      // Disarmed before sending, whatever the outcome: after a failed send the user has to arm the
      // action again.
      pending.clear();
      send_or_report(target, action, member, true);
    }
  }
  ImGui::PopID();
}

}  // namespace lumeko
