// The group management panel and the moderation requests.
#include "desktop/dialogs/group.h"

#include <imgui.h>

#include <algorithm>

#include "kit/controls.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "session/session.h"
#include "settings/group_pages.h"
#include "settings/view.h"

namespace lumeko {

// Lets a group's managers change its settings, act on its members and lift bans. The panel looks
// the room up afresh in each frame, draws cards that get a ModerationContext to send their own
// requests, and holds back a click on an unban button until the drawing is over. That click goes
// through send_unban and the ModerationTarget form of send_moderate, which wraps the target in a
// context and leaves the work to the other overload. A request that cannot be queued ends as a
// toast on both routes.
bool send_moderate(const ModerationTarget& target, std::string_view action, std::string_view name,
                   bool on, std::string_view label) {
  const ModerationContext cards{&target.outgoing, target.room_id, &target.room, nullptr};
  return send_moderate(cards, action, name, on, label);
}

std::vector<const Member*> managed_members(const Room& room, std::string_view own_user,
                                           bool owner) {
  // The pointers lead into room.members, so the result must not outlive a change to that list; the
  // panel asks for it anew in each frame.
  std::vector<const Member*> out;
  for (const Member& m : room.members) {
    const bool moderator = std::find(room.mods.begin(), room.mods.end(), m.name) != room.mods.end();
    // With a host, a moderator and a plain member, the owner gets the last two and another
    // moderator just the plain member.
    if (m.host || m.name == own_user || (moderator && !owner)) continue;
    out.push_back(&m);
  }
  return out;
}

void send_unban(DesktopState& desktop, const std::string& name) {
  SessionState& s = desktop.session_state;
  if (!desktop.current_chat) return;
  const Room* room = find_room(s, *desktop.current_chat);
  if (!room) return;
  const ModerationTarget target{s.connection.outgoing, s.notice, desktop.current_chat->room, *room};
  if (!send_moderate(target, "unban", name, true, ""))
    show_status_toast(desktop, kRequestFailedText);
}

bool group_management_panel(DesktopState& desktop, GuiContext& ctx, Rect body) {
  SessionState& s = desktop.session_state;
  if (!desktop.current_chat) return true;
  const Room* found = find_room(s, *desktop.current_chat);
  // Checked in each frame, so the panel closes by itself when the user stops being a manager while
  // it is open.
  if (!found || !found->manager) return true;
  const ChatTarget chat = *desktop.current_chat;
  const Room& room = *found;
  const bool owner = chat.own;
  // The cards write the text of a request that could not be queued here; it
  // shows as the toast.
  const ModerationContext cards{&s.connection.outgoing, chat.room, &room, &desktop.dialog_error};

  std::optional<std::string> unban;
  ImGui::SetCursorScreenPos(ImVec2(body.left, body.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  if (ImGui::BeginChild("manage", ImVec2(body.width(), body.height()), false,
                        ImGuiWindowFlags_NoBackground)) {
    if (owner) settings_card(ctx, "access", [&] { group_access_section(ctx, cards, chat.name); });
    settings_card(ctx, "channel", [&] { channel_section(ctx, cards, desktop.dialog_input); });
    section_title(ctx, "Участники");
    for (const Member* m : managed_members(room, s.user_name, owner)) {
      const bool moderator =
          std::find(room.mods.begin(), room.mods.end(), m->name) != room.mods.end();
      // The cards share the id "member", so the pushed name is what keeps the widgets of two
      // members apart.
      ImGui::PushID(("member-card" + m->name).c_str());
      settings_card(ctx, "member", [&] {
        show_member_actions(ctx, m->name, owner, moderator, cards, desktop.moderation_pending);
      });
      ImGui::PopID();
    }
    for (const std::string& name : room.banned) {
      ImGui::PushID(("banned" + name).c_str());
      if (row_button(ctx, "Разблокировать @" + name, "", kit::available_width())) unban = name;
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // Sent after the child window and the style stack are closed and the loop over room.banned has
  // ended, so nothing the request sets off can disturb them.
  if (unban) send_unban(desktop, *unban);
  if (!desktop.dialog_error.empty()) {
    show_status_toast(desktop, desktop.dialog_error);
    // Cleared after it is shown, or the same toast would be raised again in every frame.
    desktop.dialog_error.clear();
  }
  return false;
}

}  // namespace lumeko
