// The context menu of a message bubble and the menu row it shares with the
// chat list's menu. A chosen entry writes its action into the frame's slot (or
// starts the hide fade-out) and closes the menu.
#include <imgui.h>

#include "desktop/conversation/messages.h"
#include "gui/paint.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// A reply quotes at most this many characters of the text.
constexpr std::size_t kQuoteChars = 140;

}  // namespace

// The entries come in display order. A post with an empty message id gets just the copy entry,
// plus saving if it has a file, because the other entries need the id.
std::vector<MenuEntry> message_menu_entries(const Post& post, bool own, const Room& room) {
  std::vector<MenuEntry> out;
  if (!post.mid.empty()) {
    const std::string& mid = post.mid;
    out.push_back({"plus", "В избранное", mid_action(RowActionKind::AddToFavourites, mid)});
    out.push_back({"back", "Ответить",
                   reply_action(Quote{mid, post.name,
                                      post.voice_ms ? std::string("Голосовое сообщение")
                                                    : first_chars(post.text, kQuoteChars)})});
    out.push_back({"send", "Переслать", mid_action(RowActionKind::Forward, mid)});
    // Offered while the list is filtered to files or by a search, where the post appears without
    // its neighbours.
    if (room.files_only || !room.history_query.empty())
      out.push_back({"chat", "Показать в чате", mid_action(RowActionKind::ShowInChat, mid)});
    // A forwarded post cannot be edited, even by the one who forwarded it.
    if (own && !post.forward)
      out.push_back({"pencil", "Изменить сообщение", mid_action(RowActionKind::Edit, mid)});
    out.push_back({"smile", "Добавить реакцию", react_action(std::nullopt, mid)});
    if (own) out.push_back({"x", "Удалить у всех…", delete_action(post.revision, mid)});
    // The missing action marks this entry as the local hide, which message_menu starts as a fade.
    out.push_back({"x", "Скрыть у меня", std::nullopt});
  }
  out.push_back({"copy", "Копировать текст", copy_action(post.text)});
  if (post.file)
    out.push_back({"download", "Сохранить файл",
                   file_action(RowActionKind::SaveFile,
                               FileInfo{post.file->id, post.file->name, post.file->size})});
  return out;
}

void message_menu(GuiContext& ctx, const Post& post, RowActionSlot& slot, const Room& room,
                  bool own, const ChatTarget& chat) {
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {  // closes without a choice
    ImGui::CloseCurrentPopup();
    return;
  }
  for (MenuEntry& entry : message_menu_entries(post, own, room)) {
    // Rows are painted as they are sensed, so the loop runs through them until one is clicked. It
    // stops there, with the popup closing and the entry's action moved out.
    if (!menu_row(ctx, entry.icon, entry.label)) continue;
    if (entry.action) {
      choose_row_action(slot, std::move(*entry.action));
    } else {
      // No action is chosen yet. message_row shrinks and fades the row from this start time and
      // chooses HideLocally when the fade ends.
      set_pending_hide(ctx, chat, PendingHide{post.mid, frame_time(ctx)});
      request_repaint(ctx);
    }
    ImGui::CloseCurrentPopup();
    break;
  }
}

bool menu_row(GuiContext& ctx, std::string_view icon, std::string_view label) {
  const Rect r = kit::take_rect({217, 36});
  // The widget id is made from the label, so labels within one menu have to differ.
  const kit::Sensed sensed = kit::sense_click(ctx, r, kit::widget_id(label));
  // Keyboard focus lights the row up just as the pointer does.
  const float h = kit::amount(ctx, sensed.id, "hover", sensed.hovered || sensed.focused);
  const Painter p = window_painter(ctx);
  fill_rect(p, r, 9, kit::fade(accent_tint_color(), h));
  paint_icon(p, r.left + 19, r.center().y, icon, 18,
             mix(muted_text_color(), ui_colors().accent, h));
  paint_label(p, {r.left + 39, r.top, r.right, r.bottom}, label, 14, text_color(), false);
  if (sensed.ring) kit::paint_focus_ring(p, r, 9);
  return sensed.clicked;
}

}  // namespace lumeko
