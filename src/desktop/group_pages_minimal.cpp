// Minimal step of the group pages the management panel places, until the
// settings subsystem's own pages replace this file whole: the owner's access
// card shows its heading only, the channel card renames the current channel,
// and a member's card offers the two-step removal and ban.
#include <imgui.h>

#include "desktop/group_dialog.h"
#include "kit/controls.h"
#include "kit/widget.h"
#include "settings/view.h"

namespace lumeko {

void group_access_section(GuiContext& ctx, const Room&, const ModerationTarget&,
                          const std::string& group_name) {
  settings_card(ctx, "access", [&] { section_title(ctx, "Доступ к @" + group_name); });
}

void channel_section(GuiContext& ctx, const Room& room, const ModerationTarget& target,
                     std::string& new_name) {
  settings_card(ctx, "channel", [&] {
    if (room.channel < room.channels.size())
      section_title(ctx, "Канал #" + room.channels[room.channel]);
    input_row(ctx, "new-channel", new_name, "Новое название канала", 24, false);
    if (row_button(ctx, "Переименовать", "pencil", 182) &&
        request_moderation(target, "rename", "", true, new_name))
      new_name.clear();
  });
}

void show_member_actions(GuiContext& ctx, const std::string& member, bool, bool,
                         const ModerationTarget& target, const Room&, std::string& pending) {
  section_title(ctx, "@" + member);
  if (row_button(ctx, "Исключить", "", 151)) pending = "kick:" + member;
  ImGui::SameLine();
  if (row_button(ctx, "Заблокировать", "", 151)) pending = "ban:" + member;
  const auto colon = pending.find(':');
  if (colon == std::string::npos || pending.substr(colon + 1) != member) return;
  const std::string action = pending.substr(0, colon);
  if (row_button(ctx, action == "ban" ? "Подтвердить блокировку" : "Подтвердить исключение", "",
                 258)) {
    (void)request_moderation(target, action == "ban" ? "ban" : "kick", member, true, "");
    pending.clear();
  }
}

}  // namespace lumeko
