// Channel tabs, in-page search with the gallery filter, and the paging row of
// the conversation view.
#include "desktop/conversation/history.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/field.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "records/text.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr float kTabMaxText = 170, kTabPadding = 46, kTabHeight = 36;

}  // namespace

// Drops every leading '@' so that a typed name is searched without it: "@@anna" becomes "anna",
// while "a@b" is unchanged. A lone "@" gives an empty query.
std::string history_query_text(std::string_view text) {
  std::string_view trimmed = strip_white_space(text);
  while (!trimmed.empty() && trimmed.front() == '@')
    trimmed.remove_prefix(1);
  return std::string(trimmed);
}

// Leaves `search_open` alone, so each caller decides whether the search row stays. Clearing the
// edit time matters too: a pending one would make `search_row` send another request later.
void reset_view_state(DesktopState& desktop) {
  desktop.gallery_open = false;
  desktop.gallery_tab = 0;
  desktop.page_query.clear();
  desktop.query_edited_at.reset();
}

bool request_page(DesktopState& desktop, const ChatTarget& chat, bool files, std::string_view mode,
                  std::uint8_t gallery) {
  SessionState& s = desktop.session_state;
  const Room* before = find_room(s, chat);
  if (!before) return false;
  // Copied before the call, since the room may be updated by it. A changed counter is how the
  // caller learns that a request really went out, as opposed to the room merely existing.
  const std::uint64_t counter = before->history_counter;
  const Room* room = request_history(s, chat, history_query_text(desktop.page_query), files, mode,
                                     std::nullopt, gallery);
  return room && room->history_counter != counter;
}

// The state is reset first because `request_page` reads the query from it; the other way round,
// the old search would be sent again.
void close_search(DesktopState& desktop, const ChatTarget& chat) {
  desktop.search_open = false;
  reset_view_state(desktop);
  request_page(desktop, chat, false, "", 0);
}

void jump_to_latest(DesktopState& desktop, const ChatTarget& chat) {
  reset_view_state(desktop);
  request_page(desktop, chat, false, "", 0);
}

// Does not request the new channel's page itself; `channel_row` does that when this returns true.
// Picking the current channel keeps the draft's attachments and reply target, but still asks for
// focus.
bool pick_channel(DesktopState& desktop, Room& room, std::uint64_t n) {
  const bool changed = n != room.channel;
  if (changed) {
    // Files belonging to a running transfer must outlive the switch, so they are kept until it is
    // done.
    if (!desktop.transfer) desktop.picked_files.clear();
    desktop.attachment.reset();
    desktop.paste_job.reset();
    room.reply_to.reset();
    room.page.clear();
  }
  room.channel = n;
  desktop.focus_request = true;
  return changed;
}

namespace {

// The tabs left to right in the scroll area; true when the channel changed.
bool channel_tabs(DesktopState& desktop, GuiContext& ctx, Room& room, float top) {
  bool changed = false;
  const Painter p = window_painter(ctx);
  // Taken from the cursor inside the child window, so the tabs move with its horizontal scroll.
  float x = ImGui::GetCursorScreenPos().x;
  for (std::size_t n = 0; n < room.channels.size(); ++n) {
    const std::string& name = room.channels[n];
    const float text_w = layout_line(ctx, name, text_font(14, true)).size.x;
    // A name 60 points wide gives a tab of 106; one of 200 is capped at 170 and gives 216.
    const float w = std::min(text_w, kTabMaxText) + kTabPadding;
    const Rect tab = Rect::from_size({x, top}, {w, kTabHeight});
    x += w;
    // All tabs use the same "tab" id, and the pushed index tells them apart even when two channels
    // share a name.
    ImGui::PushID(int(n));
    const kit::Sensed sensed = kit::sense_click(ctx, tab, kit::widget_id("tab"));
    ImGui::PopID();
    const bool current = n == room.channel;
    if (room.unread_channels.contains(n))
      fill_circle(p, {tab.right - 5, tab.top + 7}, 3, accent_color());
    const float sel = animate_bool(ctx, sensed.id, current);
    if (sensed.hovered) fill_rect(p, tab, 9, panel_color());
    if (sel > 0) {
      // The underline grows from the tab's centre as the animation runs from 0 to 1: a tab 116
      // wide has a line of 50 halfway through.
      const float uw = (w - 16) * sel;
      const float cx = tab.center().x;
      fill_rect(p, {cx - uw / 2, tab.bottom - 3, cx + uw / 2, tab.bottom}, 2, accent_color());
    }
    if (sensed.ring) kit::paint_focus_ring(p, tab, 9);
    const Color color = current ? accent_color() : secondary_text_color();
    paint_icon(p, tab.left + 17, tab.center().y, "hash", 17, color);
    paint_label(p, {tab.left + 31, tab.top, tab.left + 31 + w - 36, tab.top + 36}, name, 14, color,
                true);
    if (sensed.clicked) changed |= pick_channel(desktop, room, n);
  }
  // Moves the cursor to the end of the last tab and places an empty item there, so the child's
  // content reaches that far and can be scrolled to it.
  ImGui::SetCursorScreenPos({x, top + kTabHeight});
  ImGui::Dummy({0, 0});
  return changed;
}

}  // namespace

float channel_row(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                  float y) {
  if (!chat.group) return 0;
  Room* room = find_room(desktop.session_state, chat);
  if (!room) return 0;
  const float lc = pane.left + 24, rc = pane.right - 24;
  // Only the owner or a manager gets the button for creating channels; the tab area leaves its
  // space free either way.
  if (chat.own || room->manager) {
    if (icon_button(ctx, Rect::from_size({rc - 33, y + 10}, {34, 34}), "channel", "plus",
                    "Создать канал", muted_text_color()))
      open_dialog(desktop, DialogKind::new_channel);
  }
  bool changed = false;
  const Rect area{lc, y + 7, rc - 49, y + 51};
  ImGui::SetCursorScreenPos({area.left, area.top});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  if (ImGui::BeginChild("channels", {area.width(), area.height()}, false,
                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoBackground)) {
    // Turns the vertical wheel into sideways scrolling, 60 points a notch. Wheel up is positive
    // and therefore scrolls left.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0)
      ImGui::SetScrollX(ImGui::GetScrollX() - ImGui::GetIO().MouseWheel * 60);
    changed = channel_tabs(desktop, ctx, *room, ImGui::GetCursorScreenPos().y + 4);
  }
  // ImGui requires this call even when `BeginChild` returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // Handled after the tab loop and in this order: the query and gallery filter must be cleared
  // before the request, or they would carry over into the new channel.
  if (changed) {
    reset_chat_media(desktop);
    reset_view_state(desktop);
    request_page(desktop, chat, false, "", 0);
  }
  paint_divider(window_painter(ctx), pane.left, y + kChannelRowHeight, pane.width());
  return kChannelRowHeight;
}

float search_row(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                 float y) {
  if (!desktop.search_open) return 0;
  SessionState& s = desktop.session_state;
  const float lc = pane.left + 24, rc = pane.right - 24;
  const FieldResponse field =
      text_field(ctx, {lc, y + 9, rc - 152, y + 50}, "query", desktop.page_query,
                 "Поиск на странице · текст, @имя или файл", "search", false);
  if (field.changed) {
    // Trimmed right after the edit and in characters, so the length limit does not depend on how
    // many bytes each takes.
    if (count_chars(desktop.page_query) > kPageQueryChars)
      desktop.page_query = first_chars(desktop.page_query, kPageQueryChars);
    // Every edit restarts the pause, so continuous typing sends no request until it stops.
    desktop.query_edited_at = s.now();
  }
  if (button(ctx, Rect::from_size({rc - 142, y + 10}, {99, 39}), "files", "Галерея", "",
             desktop.gallery_open)) {
    // The request below already carries the current query, so the pending pause is dropped to
    // avoid sending it twice.
    desktop.gallery_open = !desktop.gallery_open;
    desktop.gallery_tab = 0;
    desktop.query_edited_at.reset();
    request_page(desktop, chat, desktop.gallery_open, "", 0);
  }
  float height = kSearchRowHeight;
  if (desktop.gallery_open) {
    const Painter p = window_painter(ctx);
    const float w = (rc - lc) / 5;
    for (std::size_t i = 0; i < kGalleryTabs.size(); ++i) {
      const Rect tab{lc + i * w, y + 55, lc + i * w + w - 3, y + 83};
      const kit::Sensed sensed =
          kit::sense_click(ctx, tab, kit::widget_id("gallery" + std::to_string(i)));
      const bool selected = desktop.gallery_tab == i;
      if (selected || sensed.hovered) fill_rect(p, tab, 9, accent_tint_color());
      if (sensed.ring) kit::paint_focus_ring(p, tab, 9);
      // The smaller font starts when a tab is narrower than 88 points, that is, when the content
      // is under 440 wide.
      paint_text_centered(p, tab, kGalleryTabs[i], w < 88 ? 11 : 13,
                          selected ? accent_color() : secondary_text_color(), true);
      if (sensed.clicked) {
        desktop.gallery_tab = std::uint8_t(i);
        desktop.query_edited_at.reset();
        request_page(desktop, chat, true, "", desktop.gallery_tab);
      }
    }
    height += kGalleryTabsHeight;
  }
  const bool paused = desktop.query_edited_at && s.now() - *desktop.query_edited_at >=
                                                     std::chrono::milliseconds(kSearchPauseMs);
  // Submitting the field searches at once. Merely leaving it does not, but the pause still fires
  // if an edit is waiting.
  if ((field.lost_focus && field.submitted) || paused) {
    // Cleared before the request so that one edit is searched once; otherwise `paused` would stay
    // true and send a request every frame.
    desktop.query_edited_at.reset();
    request_page(desktop, chat, desktop.gallery_open, "", desktop.gallery_tab);
  }
  // With no further input there might be no new frame to notice that the pause has ended, so
  // repaints are scheduled while an edit is waiting.
  if (desktop.query_edited_at) request_repaint_after(ctx, kSearchPollSeconds);
  if (icon_button(ctx, Rect::from_size({rc - 35, y + 11}, {34, 35}), "clear", "x", "Закрыть",
                  secondary_text_color()))
    close_search(desktop, chat);
  return height;
}

float paging_row(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                 float y) {
  const Room* room = find_room(desktop.session_state, chat);
  if (!room) return 0;
  const float lc = pane.left + 24, rc = pane.right - 24;
  // The loading text takes the place of the buttons, so no further page can be asked for from this
  // row until the pending one arrives.
  if (room->history_pending) {
    paint_text_centered(window_painter(ctx), {lc, y, rc, y + kLoadingRowHeight},
                        "Загружаем сообщения…", 13, muted_text_color(), false);
    return kLoadingRowHeight;
  }
  // Copied before the buttons run, since a click may change the room; the buttons drawn and the
  // height returned then agree for this frame.
  const bool older = room->older, newer = room->newer;
  if (older &&
      button(ctx, Rect::from_size({lc, y + 4}, {116, 31}), "older", "Ранее", "back", false))
    request_page(desktop, chat, desktop.gallery_open, "before", desktop.gallery_tab);
  // The offset is fixed: 116 for the older button plus a gap of 7. The newer button therefore
  // keeps its place when the older one is absent.
  if (newer) {
    if (button(ctx, Rect::from_size({lc + 123, y + 4}, {116, 31}), "newer", "Позже", "right",
               false))
      request_page(desktop, chat, desktop.gallery_open, "after", desktop.gallery_tab);
    // Returning to the latest messages also closes the search row and drops the query and gallery
    // filter.
    if (button(ctx, Rect::from_size({rc - 144, y + 4}, {144, 31}), "latest", "К последним", "",
               false))
      close_search(desktop, chat);
  }
  return older || newer ? kPagingRowHeight : 0;
}

}  // namespace lumeko
