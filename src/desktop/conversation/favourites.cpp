// The favourites dialog.
#include "desktop/conversation/favourites.h"

#include <imgui.h>

#include "desktop/conversation/jobs.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// Compares the room id alone, so the chat is found whatever else its key holds. The result points
// at a key inside `session.rooms` and stays valid only while that entry does; null means the room
// is gone.
const ChatTarget* favourite_chat(const SessionState& session, const Bookmark& bookmark) {
  for (const auto& [key, room] : session.rooms)
    if (key.room == bookmark.room) return &key;
  return nullptr;
}

bool apply_favourite_action(DesktopState& desktop, FavouriteAction action) {
  SessionState& s = desktop.session_state;
  if (auto* remove = std::get_if<RemoveFavourite>(&action)) {
    auto& list = s.settings.bookmarks;
    // The index is checked against the list as it is now: with three bookmarks, 3 is ignored and
    // nothing is saved.
    if (remove->index < list.size()) {
      list.erase(list.begin() + std::ptrdiff_t(remove->index));
      (void)save_settings(s);
    }
    return false;
  }
  if (auto* save = std::get_if<SaveFavouriteFile>(&action)) {
    open_file_dialog(desktop, save->chat, save->file);
    return true;
  }
  auto& show = std::get<ShowInChat>(action);
  Room* room = find_room(s, show.chat);
  // Checked before anything changes, so a vanished room or channel leaves the open chat alone and
  // only shows the toast.
  if (!room || show.channel >= room->channels.size()) {
    show_status_toast(desktop, kChannelGoneText);
    return true;
  }
  // A hidden post is unhidden first, and settings are written only if an entry was really erased.
  if (s.settings.hidden_posts.erase(show.mid) != 0) (void)save_settings(s);
  open_chat(desktop, show.chat);
  // Looked up again because `open_chat` receives the whole desktop state; the earlier pointer is
  // not relied on after it.
  room = find_room(s, show.chat);
  if (!room) return true;
  // Mirrors `pick_channel`: the page, reply target, attachment and paste belong to the channel
  // being left. Picked files stay while a transfer is running.
  if (room->channel != show.channel) {
    room->channel = show.channel;
    room->page.clear();
    room->reply_to.reset();
    desktop.attachment.reset();
    if (!desktop.transfer) desktop.picked_files.clear();
    desktop.paste_job.reset();
  }
  (void)request_history(s, show.chat, "", false, "", show.mid, 0);
  return true;
}

namespace {

std::optional<FavouriteAction> favourite_row(DesktopState& desktop, GuiContext& ctx,
                                             std::size_t i) {
  const Bookmark& b = desktop.session_state.settings.bookmarks[i];
  const Rect r = kit::take_rect({kit::available_width() - 5, 77});
  const float x0 = r.left, x1 = r.right, y0 = r.top, y1 = r.bottom;
  const Painter p = window_painter(ctx);
  fill_rect(p, r, 12, panel_color());
  // Without a chat the row shows the no-access text and offers removal only, since showing and
  // saving both need a target.
  const ChatTarget* chat = favourite_chat(desktop.session_state, b);
  const std::string chat_name = chat ? chat->name : std::string(kNoAccessText);
  paint_label(p, {x0 + 11, y0 + 6, x1 - 84, y0 + 30}, "@" + b.author + "  ·  " + chat_name, 13,
              accent_color(), true);
  paint_label(p, {x0 + 11, y0 + 31, x1 - 84, y0 + 66},
              b.file ? b.file->name + "  " + b.text : b.text, 14, text_color(), false);
  std::optional<FavouriteAction> action;
  const std::string index = std::to_string(i);
  if (chat) {
    // Ends at `x1 - 88`, left of the download button at `x1 - 83`, so one click cannot hit both.
    const kit::Sensed area =
        kit::sense_click(ctx, {x0, y0, x1 - 88, y1}, kit::widget_id("show" + index));
    if (area.hovered) kit::tooltip("Показать в чате");
    if (area.clicked) action = ShowInChat{*chat, b.mid, b.channel};
    if (b.file && icon_button(ctx, {x1 - 83, y0 + 21, x1 - 49, y0 + 55}, "download" + index,
                              "download", "Сохранить файл", accent_color()))
      action = SaveFavouriteFile{*chat, *b.file};
  }
  if (icon_button(ctx, {x1 - 43, y0 + 21, x1 - 9, y0 + 55}, "remove" + index, "x",
                  "Убрать из избранного", muted_text_color()))
    action = RemoveFavourite{i};
  return action;
}

}  // namespace

bool favourites_dialog(DesktopState& desktop, GuiContext& ctx, Rect body) {
  const auto& list = desktop.session_state.settings.bookmarks;
  if (list.empty()) {
    paint_text_centered(window_painter(ctx), body, kFavouritesEmptyText, 14, muted_text_color(),
                        false);
    return false;
  }
  std::optional<FavouriteAction> action;
  ImGui::SetCursorScreenPos(ImVec2(body.left, body.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  if (ImGui::BeginChild("favourites-list", ImVec2(body.width(), body.height()), false,
                        ImGuiWindowFlags_NoBackground)) {
    ImGuiListClipper clipper;
    // The clipper computes offsets from this fixed height, so 77 must match the rectangle
    // `favourite_row` takes.
    clipper.Begin(int(list.size()), 77 + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
        if (auto a = favourite_row(desktop, ctx, std::size_t(i)); a && !action) action = a;
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // Applied only after the clipper and child are finished, because a removal shrinks the very list
  // they walk.
  if (!action) return false;
  return apply_favourite_action(desktop, std::move(*action));
}

}  // namespace lumeko
