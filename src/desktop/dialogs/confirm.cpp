// Kind 9 deletes one of the user's own messages for everyone, kind 12
// removes the open chat (closing a direct chat, leaving or deleting a group).
// Kind 10, the friend request, is drawn beside the dialogs window.
#include "desktop/dialogs/bodies.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/emoji_text.h"
#include "kit/focus.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] kind 9: delete for everyone

const Post* delete_subject(DesktopState& desktop) {
  // The target is set apart from the posts, so it is looked up again on each call. A null result
  // covers an unset target, a room that is gone and a post that is not in the loaded page.
  if (!desktop.delete_target) return nullptr;
  const DeleteTarget& target = *desktop.delete_target;
  SessionState& s = desktop.session_state;
  const Room* room = find_room(s, target.chat);
  if (!room) return nullptr;
  for (const Post& post : room->page) {
    // All three must match: the id, the user as author, and the revision the target was made for.
    // If the target holds revision 3 and the post is edited to 4 while the dialog is open, nothing
    // matches and delete_message_body closes instead of offering to delete a text the user has not
    // seen. The pointer returned points into the room's page, so use it before the page changes.
    if (post.mid == target.mid && post.name == s.user_name && post.revision == target.revision)
      return &post;
  }
  return nullptr;
}

void confirm_delete(DesktopState& desktop) {
  if (!desktop.delete_target) return;
  const DeleteTarget& target = *desktop.delete_target;
  // The request names the target's revision, which delete_message_body matched against the loaded
  // post earlier in the same frame. The result only says whether the command was queued; the
  // dialog closes either way, so a failure has to show as a toast.
  if (!send_command(desktop.session_state.connection.outgoing, {{"t", "delete_post"},
                                                                {"room", target.chat.room},
                                                                {"mid", target.mid},
                                                                {"revision", target.revision}}))
    show_status_toast(desktop, kRequestFailedText);
}

bool delete_message_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  // The lookup runs every frame before anything is drawn, so the dialog ends by itself once the
  // message goes away or changes.
  const Post* post = delete_subject(desktop);
  if (!post) return true;
  const float x0 = content.left, y0 = content.top, x1 = content.right, w = content.width();
  const Painter p = window_painter(ctx);
  fill_rect(p, {x0, y0 + 47, x1, y0 + 92}, 12, panel_color());
  fill_rect(p, {x0 + 9, y0 + 57, x0 + 12, y0 + 82}, 2, accent_color());
  paint_emoji_label(p, {x0 + 21, y0 + 47, x1 - 21, y0 + 92}, post->text);
  paint_label(p, {x0, y0 + 115 - 11, x1, y0 + 115 + 11},
              "Сообщение исчезнет из чата у всех участников.", 14, secondary_text_color(), false);
  paint_label(p, {x0, y0 + 136 - 11, x1, y0 + 136 + 11}, "Отменить это действие нельзя.", 14,
              muted_text_color(), false);
  // Two equal buttons share the width with a gap of 12: at a width of 401 each gets 194.5.
  const float b = (w - 12) / 2;
  if (button(ctx, {x0, y0 + 162, x0 + b, y0 + 204}, "cancel-delete", "Отмена", "", false))
    return true;
  const Rect danger{x0 + b + 12, y0 + 162, x1, y0 + 204};
  // This button is sensed and painted by hand to get the danger colours, so it also has to draw
  // its own hover fill and focus ring.
  const kit::Sensed sensed = kit::sense_click(ctx, danger, kit::widget_id("confirm-delete"));
  fill_rect(p, danger, 12, kit::fade(danger_color(), sensed.hovered ? 0.30f : 0.16f));
  paint_text_centered(p, danger, "Удалить у всех", 15, danger_color(), true);
  if (sensed.ring) kit::paint_focus_ring(p, danger, 12);
  if (sensed.clicked) {
    confirm_delete(desktop);
    return true;
  }
  return false;
}

// [SECTION] kind 12: remove the open chat

RemoveTexts remove_texts(const ChatTarget& chat) {
  // Ownership is tested before the group flag, so an own group gets the warning that it will be
  // deleted and not the milder text about leaving.
  if (chat.own)
    return {"Группа и её каналы будут удалены.", "Переписка исчезнет у всех участников."};
  if (chat.group) return {"Чат исчезнет из списка.", "Можно снова вступить по имени."};
  return {"Чат исчезнет из списка.", "Переписка исчезнет у всех участников."};
}

void confirm_remove(DesktopState& desktop) {
  if (!desktop.current_chat) return;
  // The home page shows either way; a request that was not queued says so.
  if (!send_command(desktop.session_state.connection.outgoing,
                    {{"t", "remove"}, {"room", desktop.current_chat->room}}))
    show_status_toast(desktop, kRequestFailedText);
  open_chat(desktop, std::nullopt);
}

bool confirm_remove_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  // Without an open chat there is nothing to confirm, and remove_texts below needs one to read.
  if (!desktop.current_chat) return true;
  const RemoveTexts texts = remove_texts(*desktop.current_chat);
  const float x0 = content.left, y0 = content.top, x1 = content.right;
  const Painter p = window_painter(ctx);
  paint_label(p, {x0, y0 + 66 - 12, x1, y0 + 66 + 12}, texts.first, 15, secondary_text_color(),
              false);
  paint_label(p, {x0, y0 + 93 - 11, x1, y0 + 93 + 11}, texts.second, 14, muted_text_color(), false);
  if (button(ctx, {x0, y0 + 126, x0 + 190, y0 + 170}, "cancel", "Отмена", "", false)) return true;
  // The offsets are fixed and fill a content width of 401: 190 for cancel, a gap of 14 and 197 for
  // this button. They need changing together with this kind's row in kKinds.
  if (button(ctx, {x0 + 204, y0 + 126, x0 + 401, y0 + 170}, "remove-now", "Подтвердить", "",
             true)) {
    confirm_remove(desktop);
    return true;
  }
  return false;
}

}  // namespace lumeko
