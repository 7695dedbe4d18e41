// The sidebar: width and its handle, the backdrop, the rail, the list panel's
// header, search and filters, the chat list's scroll area, the call panel and
// the own profile card.
//
// Index of this file:
// - [SECTION] width
// - [SECTION] tabs
// - [SECTION] rail
// - [SECTION] list panel
// - [SECTION] call panel and profile card
// - [SECTION] sidebar
#include "desktop/sidebar/sidebar.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "desktop/names.h"
#include "gui/paint.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/field.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] width

SidebarWidth sidebar_width_rule(float desktop_width, std::optional<float> stored) {
  // A desktop 1200 points wide gives a default of 360 and a maximum of 470, since 1200 - 536 = 664
  // is over the cap. At 800 points the maximum falls to 288 while the default stays at 312, so the
  // default can exceed the maximum and only the last clamp makes the width valid.
  SidebarWidth rule;
  rule.default_width =
      std::clamp(kDefaultShare * desktop_width, kDefaultMinWidth, kDefaultMaxWidth);
  rule.maximum = std::clamp(desktop_width - kMainAreaReserve, kSidebarMinWidth, kSidebarMaxWidth);
  // An infinite share is already cut to a bound by std::clamp, but NaN passes through it because
  // every comparison with NaN is false. These two lines catch that case, so the final clamp always
  // has an ordered pair of finite bounds.
  if (!std::isfinite(rule.default_width)) rule.default_width = kDefaultMinWidth;
  if (!std::isfinite(rule.maximum)) rule.maximum = kSidebarMinWidth;
  const float chosen = stored && std::isfinite(*stored) ? *stored : rule.default_width;
  // Only the result is limited; the stored value stays as it was. A sidebar dragged to 450 shows
  // at 364 in a desktop of 900 points and returns to 450 once the desktop is wide enough again.
  rule.width = std::clamp(chosen, kSidebarMinWidth, rule.maximum);
  return rule;
}

// `pointer_x` counts from the sidebar's left edge, not from the window's. The result is a whole
// number of points within the rule's bounds: 350.6 becomes 351, and 500 becomes 470 when that is
// the maximum. A NaN pointer gives the default width.
float dragged_sidebar_width(float pointer_x, const SidebarWidth& rule) {
  const float w = std::clamp(std::round(pointer_x), kSidebarMinWidth, rule.maximum);
  return std::isfinite(w) ? w : rule.default_width;
}

// [SECTION] tabs

SidebarTab selected_tab(const DesktopState& desktop) {
  // The friends flag is asked first because it outranks the group flag. While the friends page is
  // shown `groups_tab` still decides what the list panel holds, and select_tab sets it to false
  // for that page.
  if (desktop.friends_page) return SidebarTab::friends;
  return desktop.groups_tab ? SidebarTab::groups : SidebarTab::direct;
}

void select_tab(DesktopState& desktop, SidebarTab tab) {
  // Both flags are written on every switch, so the friends page and the groups tab are never left
  // set together here.
  desktop.groups_tab = tab == SidebarTab::groups;
  desktop.friends_page = tab == SidebarTab::friends;
  desktop.unread_only = false;
  desktop.folder_filter.clear();
  desktop.chat_filter.clear();
  desktop.page_switched_at = desktop.session_state.now();
  // Opening no chat leaves the tab flags alone, so the values set above survive the call. The
  // friends tab skips it and keeps the current chat, which is why other code has to check
  // `friends_page` as well as `current_chat`.
  if (tab != SidebarTab::friends) open_chat(desktop, std::nullopt);
  play_event_sound(desktop.session_state, SoundKind::click);
}

bool tab_has_dot(const SessionState& session, SidebarTab tab) {
  // The friends dot depends on a pending request alone; the two chat tabs share one count and
  // differ only in the kind of room asked for.
  if (tab == SidebarTab::friends) return session.pending_request.has_value();
  return count_marked_rooms_of_kind(session.rooms, session.settings.marked,
                                    tab == SidebarTab::groups) != 0;
}

namespace {

// The sidebar's left, top and bottom in screen points, and `s`, its width in this frame. The
// drawing functions below place everything from these four, so they all agree on one width even
// when the handle is dragged during the frame.
struct Edges {
  float left, top, bottom, s;
};

// open_dialog builds a new settings view that starts at section 0, so the section has to be set
// after it; set earlier, it would be lost with the old view.
void open_settings_on(DesktopState& desktop, std::uint8_t section) {
  open_dialog(desktop, DialogKind::settings);
  if (desktop.settings_view) desktop.settings_view->section = section;
}

// [SECTION] rail

struct RailTab {
  const char* id;  // widget id and icon
  const char* label;
};
// The order must match the values of SidebarTab, because rail casts the index in this array
// straight to the enum.
constexpr std::array<RailTab, 3> kRailTabs = {{
    {"chat", "Личные"},
    {"group", "Группы"},
    {"friends", "Друзья"},
}};

void rail(DesktopState& desktop, GuiContext& ctx, const Edges& e) {
  const Painter p = window_painter(ctx);
  const SessionState& s = desktop.session_state;
  const int selected = int(selected_tab(desktop));
  // The animated value is a tab index with a fraction, and tabs stand 70 points apart. Halfway
  // from the first tab to the second it is 0.5, which puts the pill's top at 12 + 35 = 47 points
  // below the sidebar's top.
  const float a = kit::animate_value(ctx, kit::widget_id("rail-pill"), float(selected));
  const float pill_top = e.top + 12 + 70 * a;
  const Rect pill{e.left + 11, pill_top, e.left + 61, pill_top + 43};
  fill_rect(p, pill, 14, accent_color());
  const float pill_mid = pill.center().y;
  fill_rect(p, {e.left, pill_mid - 10, e.left + 3, pill_mid + 10}, 2, accent_color());
  // The click is kept until the loop is over, so select_tab does not change the state while the
  // tabs are still being drawn.
  std::optional<SidebarTab> clicked;
  for (int i = 0; i < int(kRailTabs.size()); ++i) {
    const float y = e.top + 12 + 70 * float(i);
    // The click area is 60 points high against the pill's 43, so that it takes in the label below
    // the icon. With a step of 70 points, 10 remain between neighbouring areas.
    const kit::Sensed sensed = kit::sense_click(ctx, {e.left + 8, y, e.left + 64, y + 60},
                                                kit::widget_id(kRailTabs[i].id));
    const float h = hover_amount(ctx, sensed.id, sensed.hovered || sensed.held);
    if (i != selected && h > 0)
      fill_rect(p, {e.left + 11, y, e.left + 61, y + 43}, 14, kit::fade(accent_color(), 0.1f * h));
    const Vec2 icon{e.left + 36, y + 21.5f - h};
    // The icon's colour follows the moving pill, not the selection: an icon changes to the
    // contrasting colour only while the pill is really behind its centre. The label lies below the
    // pill and follows the selection instead.
    const bool covered = icon.y >= pill.top && icon.y <= pill.bottom;
    const Color color =
        covered ? content_color_on(accent_color()) : mix(muted_text_color(), text_color(), h);
    paint_icon(p, icon.x, icon.y, kRailTabs[i].id, 23 + h, color);
    paint_text_centered(p, {e.left + 4, y + 43, e.left + 68, y + 61}, kRailTabs[i].label, 11.5f,
                        i == selected ? accent_color() : color, true);
    if (tab_has_dot(s, SidebarTab(i))) fill_circle(p, {e.left + 55, y + 9}, 4, accent_color());
    if (sensed.clicked) clicked = SidebarTab(i);
  }
  if (clicked) select_tab(desktop, *clicked);

  // `from_bottom` is the distance from the sidebar's bottom to the button's top. The values are 49
  // apart and a button is 44 high, which leaves gaps of 5 points; `section` is handed to
  // open_settings_on.
  struct RailButton {
    const char* id;
    const char* tooltip;
    float from_bottom;
    std::uint8_t section;
  };
  constexpr RailButton buttons[] = {
      {"palette", "Оформление", 166, 2}, {"headset", "Звук", 117, 4}, {"gear", "Настройки", 68, 0}};
  for (const RailButton& b : buttons) {
    const float y = e.bottom - b.from_bottom;
    if (icon_button(ctx, {e.left + 14, y, e.left + 58, y + 44}, b.id, b.id, b.tooltip,
                    muted_text_color()))
      open_settings_on(desktop, b.section);
  }
}

// [SECTION] list panel

void list_header(DesktopState& desktop, GuiContext& ctx, const Edges& e) {
  const Painter p = window_painter(ctx);
  const float L = e.left, s = e.s, yh = e.top + 28;
  paint_label(p, {L + 89, yh - 14, L + s - 100, yh + 14},
              desktop.groups_tab ? "Группы" : "Сообщения", 20, text_color(), true);
  // One place serves two buttons: joining a group on the groups tab, the favourites on the other.
  // Their widget ids differ.
  const Rect second{L + s - 94, yh - 18, L + s - 58, yh + 18};
  if (desktop.groups_tab) {
    if (icon_button(ctx, second, "join", "join", "Вступить в группу", muted_text_color()))
      open_dialog(desktop, DialogKind::join_group);
  } else if (icon_button(ctx, second, "bookmarks", "bookmark", "Избранное на этом компьютере",
                         accent_color())) {
    open_dialog(desktop, DialogKind::favourites);
  }
  const Rect add{L + s - 50, yh - 18, L + s - 14, yh + 18};
  fill_rect(p, add, 13, accent_tint_color());
  if (icon_button(ctx, add, "new", "plus", desktop.groups_tab ? "Создать группу" : "Новый чат",
                  accent_color()))
    open_dialog(desktop, desktop.groups_tab ? DialogKind::create_group : DialogKind::new_chat);

  // The clear button lies over the field: the field lets it take the pointer.
  ImGui::SetNextItemAllowOverlap();
  (void)text_field(ctx, {L + 86, e.top + 64, L + s - 13, e.top + 103}, "filter",
                   desktop.chat_filter, "Поиск", "search", false);
  // The button exists only while there is text to clear. The header is drawn before chat_list, so
  // a cleared filter already applies to the list of the same frame.
  if (!desktop.chat_filter.empty() &&
      icon_button(ctx, {L + s - 49, e.top + 67, L + s - 16, e.top + 100}, "clear-filter", "x",
                  "Очистить", muted_text_color()))
    desktop.chat_filter.clear();

  const SessionState& session = desktop.session_state;
  const std::uint64_t n =
      count_marked_rooms_of_kind(session.rooms, session.settings.marked, desktop.groups_tab);
  // The segments below hold only a string_view of this label, so the string must stay alive until
  // their loop has ended.
  const std::string unread_label = unread_segment_label(n);
  struct Segment {
    const char* id;
    std::string_view label;
    Rect rect;
    bool unread;
  };
  const Segment segments[] = {
      {"all", "Все", {L + 86, e.top + 113, L + 141, e.top + 141}, false},
      {"unread", unread_label, {L + 146, e.top + 113, L + s - 13, e.top + 141}, true}};
  ImGui::PushID("list-filter");
  for (const Segment& seg : segments) {
    const kit::Sensed sensed = kit::sense_click(ctx, seg.rect, kit::widget_id(seg.id));
    const float h = hover_amount(ctx, sensed.id, sensed.hovered || sensed.held);
    // Both segments compare with the same flag, so exactly one is lit in a steady state and a
    // click on the lit one changes nothing.
    const bool on = desktop.unread_only == seg.unread;
    if (on) fill_rect(p, seg.rect, 9, accent_tint_color());
    // The unread label grows with its count while the segment narrows with the sidebar, so the
    // text is clipped to the segment's own rectangle.
    paint_text_centered(with_clip(p, seg.rect), seg.rect, seg.label, 12.5f,
                        on ? accent_color() : mix(muted_text_color(), text_color(), h), false);
    if (sensed.clicked) desktop.unread_only = seg.unread;
  }
  ImGui::PopID();
}

// The folder selector; true when it is shown (the list then starts lower).
bool folder_selector(DesktopState& desktop, GuiContext& ctx, const Edges& e) {
  // Pruning comes before the early return below. Otherwise a folder that has gone out of use could
  // go on filtering the list while no selector is shown to change it.
  prune_folder_filter(desktop);
  std::set<std::string> names = tab_folders(desktop.session_state, desktop.groups_tab);
  if (names.empty()) return false;
  const Painter p = window_painter(ctx);
  const Rect r{e.left + 86, e.top + 148, e.left + e.s - 14, e.top + 179};
  const kit::Sensed sensed = kit::sense_click(ctx, r, kit::widget_id("folder"));
  const float h = hover_amount(ctx, sensed.id, sensed.hovered || sensed.held);
  fill_rect(p, r, 9, mix(panel_color(), accent_tint_color(), h));
  paint_label(p, {r.left + 12, r.top, r.right - 30, r.bottom},
              desktop.folder_filter.empty() ? "Все папки" : desktop.folder_filter, 13, text_color(),
              false);
  paint_icon(p, r.right - 16, r.center().y, "chevron", 15, muted_text_color());
  if (sensed.clicked) ImGui::OpenPopup("folder-popup");
  ImGui::SetNextWindowPos(ImVec2(r.left, r.bottom + 4));
  // Equal minimum and maximum widths pin the popup to the selector's width, while its height
  // follows the content up to 400 points. Both SetNextWindow calls apply to the next window begun,
  // so nothing may open one between them and BeginPopup.
  ImGui::SetNextWindowSizeConstraints(ImVec2(r.width(), 0), ImVec2(r.width(), 400));
  if (ImGui::BeginPopup("folder-popup")) {
    // The popup edits the filter in place through a reference, so a copy is needed to notice that
    // another folder was chosen.
    const std::string before = desktop.folder_filter;
    folder_filter_popup(desktop.folder_filter, std::move(names));
    if (desktop.folder_filter != before) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  return true;
}

// The scroll area of the chat list; only the rows in view are built.
std::size_t chat_list(DesktopState& desktop, GuiContext& ctx, const Rect& area) {
  const std::vector<std::size_t> shown = shown_chats(desktop);
  // The empty case returns before anything is pushed on ImGui's stacks, so there is nothing to pop
  // on this path.
  if (shown.empty()) {
    paint_label(window_painter(ctx), {area.left + 9, area.top + 17, area.right, area.top + 35},
                empty_list_text(desktop), 14, muted_text_color(), false);
    return 0;
  }
  std::size_t built = 0;
  ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 4));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  ImGui::PushID("list");
  // Each tab has its own child id, so ImGui remembers a scroll position for each. The height is
  // kept at 1 or more because ImGui reads a zero or negative child size as a request to fill the
  // remaining space.
  if (ImGui::BeginChild(desktop.groups_tab ? "groups" : "direct",
                        ImVec2(area.width(), std::max(area.height(), 1.0f)), false,
                        ImGuiWindowFlags_NoBackground)) {
    ImGuiListClipper clipper;
    // 68 points is the distance from one row's top to the next, item spacing included. Rows built
    // by chat_list_rows must keep to it, or the scroll range and the rows chosen would no longer
    // fit: an area of 500 points spans about 7.4 rows.
    clipper.Begin(int(shown.size()), 68);
    while (clipper.Step()) {
      const auto first = std::size_t(clipper.DisplayStart), end = std::size_t(clipper.DisplayEnd);
      chat_list_rows(desktop, ctx, shown, first, end);
      built += end - first;
    }
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return built;
}

// [SECTION] call panel and profile card

std::optional<std::uint64_t> own_slot(const SessionState& s) {
  // The own id in the call is found by comparing member names with the user's name. No call, a
  // room missing from the map or a member list without the user all give no slot.
  if (!s.voice_room) return std::nullopt;
  const auto room = s.rooms.find(*s.voice_room);
  if (room == s.rooms.end()) return std::nullopt;
  for (const Member& m : room->second.members)
    if (m.name == s.user_name) return m.id;
  return std::nullopt;
}

void call_panel(DesktopState& desktop, GuiContext& ctx, const Edges& e) {
  SessionState& s = desktop.session_state;
  if (!s.voice_room) return;
  const Painter p = window_painter(ctx);
  const float L = e.left, sw = e.s, c = e.bottom - 121;
  // 10 % of the success colour's opacity plus an alpha of 26.
  const Color card = kit::fade(success_color(), 0.10f + 26.0f / 255.0f);
  fill_rect(p, {L + 82, e.bottom - 154, L + sw - 10, e.bottom - 92}, 16, card);
  // The capture level is loaded once, so the five bars of a frame show the same value; without
  // audio they rest at their minimum.
  const float level = s.audio ? s.audio->capture->level.load() : 0.0f;
  constexpr float factors[] = {9, 15, 20, 13, 8};
  for (int k = 0; k < 5; ++k) {
    // Silence leaves a bar 4 points high. At a level of 0.1 the middle bar, with factor 20, is 4 +
    // 6 * 0.1 * 20 = 16 points, spread evenly above and below the line `c`.
    const float h = 4 + 6 * level * factors[k];
    const float x = L + 96 + 4 * float(k);
    fill_rect(p, {x, c - h / 2, x + 2, c + h / 2}, 2, success_color());
  }
  // A copy, so that the name and the target of the click stay valid whatever the actions at the
  // end do to `voice_room`.
  const ChatTarget room = *s.voice_room;
  paint_label(p, {L + 124, c - 14, L + sw - 102, c + 14}, "@" + room.name, 15,
              member_colour(s, room, success_color()), false);
  // The area ends 7 points before the mute button starts, so a press on either button does not
  // also open the chat.
  const kit::Sensed show =
      kit::sense_click(ctx, {L + 87, c - 24, L + sw - 96, c + 24}, kit::widget_id("show-call"));
  if (show.hovered) kit::tooltip("Открыть звонок");
  const bool muted = s.audio && s.audio->capture->muted.load();
  const bool mute_clicked = icon_button(
      ctx, {L + sw - 89, c - 18, L + sw - 53, c + 18}, "mute", muted ? "mute" : "mic",
      muted ? "Включить микрофон" : "Выключить микрофон", muted ? danger_color() : text_color());
  const bool hang = icon_button(ctx, {L + sw - 50, c - 18, L + sw - 14, c + 18}, "hang", "hangup",
                                "Завершить звонок", danger_color());
  // The three actions wait until the whole panel is drawn. Muting asks for the call again because
  // open_chat may have run just before it, and leaving the call comes last.
  if (show.clicked) open_chat(desktop, room);
  if (mute_clicked && s.voice_room) toggle_microphone(desktop);
  if (hang) leave_voice_room(s);
}

void profile_card(DesktopState& desktop, GuiContext& ctx, const Edges& e) {
  SessionState& s = desktop.session_state;
  const Painter p = window_painter(ctx);
  const float L = e.left, sw = e.s, m = e.bottom - 46;
  const Rect r{L + 82, e.bottom - 78, L + sw - 10, e.bottom - 14};
  const kit::Sensed sensed = kit::sense_click(ctx, r, kit::widget_id("self"));
  if (sensed.hovered) kit::tooltip("Редактировать профиль");
  const float h = hover_amount(ctx, sensed.id, sensed.hovered || sensed.held);
  fill_rect(p, r, 14, mix(panel_color(), accent_tint_color(), h));
  const Card& card = s.settings.card;
  paint_avatar(card, p, L + 111, m, s.user_name, !s.voice_room, 19);
  if (s.voice_room) {
    const std::optional<std::uint64_t> slot = own_slot(s);
    // Speakers are looked up by an 8-bit id. Without the range check a slot of 256 would be cut to
    // 0 and show another member's speech as the user's own.
    const bool speaking =
        slot && *slot <= 255 && s.audio && s.audio->speaking.count(std::uint8_t(*slot)) != 0;
    const bool muted = s.audio && s.audio->capture->muted.load();
    paint_voice_ring(ctx, {L + 111, m}, 19, muted, speaking, kit::derived_id(sensed.id, "speech"));
  }
  Rect name{L + 142, m - 23, L + sw - 28, m + 1};
  paint_name_with_badge(&card, p, name, person_title(&card, s.user_name), 15, user_color(card),
                        true);
  Rect status{L + 142, m + 1, L + sw - 28, m + 23};
  // A running game takes the place of the status line. Otherwise the card's status is shown, and
  // its mood when the status is empty.
  if (const auto game = s.member_activities.find(s.user_name); game != s.member_activities.end()) {
    paint_playing_badge(p, status, game->second.activity);
  } else {
    paint_label(p, status, card.status.empty() ? card.mood : card.status, 13, muted_text_color(),
                false);
  }
  paint_icon(p, L + sw - 29, m, "right", 16, muted_text_color());
  if (sensed.clicked) open_settings_on(desktop, 0);
}

// The handle on the sidebar's right edge: a drag sets the stored width and
// saves once when it stops; a double click forgets the stored width.
void resize_handle(DesktopState& desktop, GuiContext& ctx, const Edges& e,
                   const SidebarWidth& rule) {
  SessionState& s = desktop.session_state;
  // The grip is 8 points wide, 4 on each side of the visible edge, so it reaches a little into the
  // main area.
  const Rect r{e.left + e.s - 4, e.top, e.left + e.s + 4, e.bottom};
  const kit::Sensed sensed =
      kit::sense_click(ctx, r, kit::widget_id("sidebar-resize"), CursorShape::ResizeHorizontal);
  if (sensed.hovered || sensed.held) set_cursor(ctx, CursorShape::ResizeHorizontal);
  if (sensed.hovered && !sensed.held)
    kit::tooltip("Потяните, чтобы изменить ширину. Двойной щелчок — сброс");
  const ImGuiIO& io = ImGui::GetIO();
  if (sensed.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    s.settings.sidebar_width.reset();
    (void)save_settings(s);
    // Leaving here keeps the drag branch below from storing a width again while the second press
    // is still held, which would undo the reset.
    return;
  }
  // A threshold of 0 replaces ImGui's default drag distance, so the edge follows the pointer
  // without a dead zone.
  if (sensed.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f))
    s.settings.sidebar_width = dragged_sidebar_width(io.MousePos.x - e.left, rule);
  // The press that started the drag ended this frame after moving.
  if (ImGui::IsItemDeactivated() && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] > 0)
    (void)save_settings(s);
}

}  // namespace

void paint_voice_ring(GuiContext& ctx, Vec2 c, float r, bool muted, bool speaking, WidgetId id) {
  // The animation is advanced before the mute test, so it also runs down while muted and the ring
  // does not reappear at full strength afterwards. Its length is the style's animation time, at
  // most 0.1.
  const float t =
      animate_bool_over(ctx, id, speaking && !muted, std::min(style(ctx).animation_time, 0.1f));
  const Painter p = window_painter(ctx);
  if (muted) {
    // The badge sits to the lower right: for a radius of 19 its centre is about 14.4 points right
    // and 12.9 down. The background disc of 10 behind the red one of 8.5 leaves a rim of 1.5 that
    // separates it from the avatar.
    const Vec2 badge{c.x + 0.76f * r, c.y + 0.68f * r};
    fill_circle(p, badge, 10, background_color());
    fill_circle(p, badge, 8.5f, danger_color());
    paint_icon(p, badge.x, badge.y, "mute", 12, kWhite);
  } else if (t > 0) {
    // The ring runs 3 points outside the avatar and takes its opacity from the animation, so it
    // fades out after speech ends instead of vanishing.
    stroke_circle(p, c, r + 3, {2.4f, kit::fade(success_color(), t)});
  }
}

// [SECTION] sidebar

SidebarLayout sidebar(DesktopState& desktop, GuiContext& ctx, Rect d) {
  SessionState& s = desktop.session_state;
  // The width is worked out anew each frame from the current desktop size, so a resized window
  // needs no handling of its own.
  const SidebarWidth rule = sidebar_width_rule(d.width(), s.settings.sidebar_width);
  const float sw = rule.width;
  const Edges e{d.left, d.top, d.bottom, sw};
  const Painter p = with_clip(window_painter(ctx), d);
  fill_rect(p, d, 0, background_color());
  // The theme's background moves only while nothing stands in front of it.
  const bool still_front = desktop.dialog == DialogKind::none && !desktop.settings_view &&
                           !s.call_offer && !desktop.screen_share;
  const Theme& theme = active_theme(desktop);
  // The wallpaper covers the whole desktop rectangle and the translucent sidebar colour goes over
  // it, so the order of these fills matters.
  paint_wallpaper(theme.wallpaper, p, d, 0, theme, still_front);
  fill_rect(p, {d.left, d.top, d.left + sw, d.bottom}, 0, kit::fade(sidebar_color(), 0.82f));
  if (desktop.friends_page)
    fill_rect(p, {d.left + sw + 1, d.top, d.right, d.bottom}, 0,
              kit::fade(background_color(), 0.36f));
  line_segment(p, {d.left + kRailWidth + 0.5f, d.top + 16},
               {d.left + kRailWidth + 0.5f, d.bottom - 23}, {1, divider_color()});

  // The rail comes first because a click there changes the tab, and the header, folder selector
  // and list below then draw the new one in the same frame.
  rail(desktop, ctx, e);
  list_header(desktop, ctx, e);
  const bool folders = folder_selector(desktop, ctx, e);
  // The list starts 12 points below the filter segments, which end at 141, or 14 below the folder
  // selector, which ends at 179. Its bottom clears the call panel's top at 154 or the profile
  // card's at 78.
  const float list_top = d.top + (folders ? 193 : 153);
  const float list_bottom = d.bottom - (s.voice_room ? 159 : 87);
  SidebarLayout layout;
  layout.rows_built =
      chat_list(desktop, ctx, {d.left + 81, list_top, d.left + sw - 5, list_bottom});
  call_panel(desktop, ctx, e);
  profile_card(desktop, ctx, e);
  resize_handle(desktop, ctx, e, rule);
  // A drag or double click this frame already moves the edge.
  const float now_width = sidebar_width_rule(d.width(), s.settings.sidebar_width).width;
  layout.width = now_width;
  // The main area follows the new width at once, while the sidebar of this frame was painted with
  // `sw`; the two agree again in the next frame.
  layout.main = {d.left + now_width, d.top, d.right, d.bottom};
  return layout;
}

}  // namespace lumeko
