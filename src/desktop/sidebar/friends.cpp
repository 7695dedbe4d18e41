// The friends page and its rows.
//
// Index of this file:
// - [SECTION] friend list and adding a friend
// - [SECTION] rows
// - [SECTION] page
#include "desktop/sidebar/friends.h"

#include <imgui.h>

#include <algorithm>

#include "desktop/names.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/field.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "records/user_name.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] friend list and adding a friend

std::vector<FriendEntry> friend_entries(const SessionState& session) {
  std::vector<FriendEntry> entries;
  for (const auto& [key, room] : session.rooms) {
    // Restricted contacts are left out here, and so also from the existing-friend search in
    // add_friend.
    if (key.group || room.restricted) continue;
    entries.push_back({key, chat_person_online(session, key)});
  }
  // The online flag decides first and the name breaks ties: offline "ann" comes after online
  // "zoe". The order no longer depends on how the room map iterates.
  std::sort(entries.begin(), entries.end(), [](const FriendEntry& a, const FriendEntry& b) {
    if (a.online != b.online) return a.online;
    return a.chat.name < b.chat.name;
  });
  return entries;
}

AddFriend add_friend(DesktopState& desktop) {
  SessionState& s = desktop.session_state;
  // The steps below use the validator's result, not the raw field, so the field can be cleared
  // while the name is still needed.
  const Result<std::string> name = validate_user_name(desktop.friend_name);
  if (!name) {
    show_status_toast(desktop, name.error());
    return AddFriend::invalid;
  }
  if (*name == s.user_name) {
    show_status_toast(desktop, "Это ваше имя");
    return AddFriend::own_name;
  }
  // An existing friend is looked for before anything is sent, so typing their name works as a
  // shortcut to the chat.
  for (const FriendEntry& entry : friend_entries(s)) {
    if (entry.chat.name != *name) continue;
    desktop.friend_name.clear();
    open_chat(desktop, entry.chat);
    desktop.friends_page = false;
    return AddFriend::opened_chat;
  }
  // If that person has already asked, their request is accepted instead of a second one being sent
  // the other way.
  if (s.pending_request && s.pending_request->name == *name) {
    // A refused answer leaves the session's own notice and the request pending.
    if (!answer_request(s, true)) return AddFriend::not_sent;
    desktop.friend_name.clear();
    return AddFriend::accepted;
  }
  // The field is emptied after the command is queued, so after a refusal the typed name is still
  // there for another try.
  if (!send_command(s.connection.outgoing, {{"t", "find"}, {"name", *name}})) {
    show_status_toast(desktop, kRequestFailedText);
    return AddFriend::not_sent;
  }
  desktop.friend_name.clear();
  play_event_sound(s, SoundKind::click);
  return AddFriend::sent;
}

std::string friend_presence_text(std::string_view user_name, const Card* card, bool online) {
  // Being offline outranks the mood: "ann" with the mood "busy" reads "@ann  ·  busy" while online
  // and "@ann  ·  Не в сети" otherwise. An online person without a card gets the plain online
  // text.
  const std::string_view state = !online ? std::string_view("Не в сети")
                                 : card  ? std::string_view(card->mood)
                                         : std::string_view("В сети");
  return "@" + std::string(user_name) + "  ·  " + std::string(state);
}

// [SECTION] rows

bool friend_rows(DesktopState& desktop, GuiContext& ctx, std::vector<FriendEntry> friends) {
  SessionState& s = desktop.session_state;
  for (FriendEntry& entry : friends) {
    const auto room = s.rooms.find(entry.chat);
    // The row's card and colour come from the friend's room; without it
    // there is nothing to open.
    if (room == s.rooms.end()) continue;
    ImGui::PushID(entry.chat.room.c_str());
    // The space is taken before the visibility test, so a skipped row still moves the layout on.
    const Rect r = kit::take_rect({kit::available_width(), 70});
    const Painter p = window_painter(ctx);
    if (!is_visible(p, r)) {
      ImGui::PopID();
      continue;
    }
    const float ym = (r.top + r.bottom) / 2;
    const std::string& user = entry.chat.name;
    // The opening area stops 100 points before the right edge, and the first button starts at 97,
    // so a press on a button is not also a press on the row.
    const kit::Sensed open = kit::sense_click(ctx, {r.left, r.top, r.right - 100, r.bottom},
                                              kit::widget_id("open-friend"));
    const float t = hover_amount(ctx, open.id, open.hovered || open.held);
    fill_rect(p, r, 16, mix(background_color(), accent_color(), 0.055f + 0.07f * t));
    const auto card_it = room->second.cards.find(user);
    const Card* card = card_it == room->second.cards.end() ? nullptr : &card_it->second;
    if (card) {
      paint_avatar(*card, p, r.left + 36, ym, user, entry.online, 22);
    } else {
      paint_initial_avatar(p, r.left + 36, ym, user, entry.online, 22);
    }
    Rect name{r.left + 74, r.top + 10, r.right - 111, r.top + 33};
    paint_name_with_badge(card, p, name, person_title(card, user), 16,
                          member_colour(s, entry.chat, text_color()), true);
    Rect line{r.left + 74, r.top + 36, r.right - 111, r.top + 58};
    const auto game = s.member_activities.find(user);
    // A known activity is shown just while the friend is online; otherwise the line falls back to
    // the presence text.
    if (entry.online && game != s.member_activities.end()) {
      paint_playing_badge(p, line, game->second.activity);
    } else {
      paint_label(p, line, friend_presence_text(user, card, entry.online), 13,
                  entry.online ? success_color() : muted_text_color(), false);
    }
    const bool write = icon_button(ctx, Rect::from_size({r.right - 97, r.top + 15}, {40, 40}),
                                   "msg-" + user, "chat", "Написать", accent_color());
    bool call = false;
    // The call button is left out while the session is already in a voice room, so a second call
    // cannot be started from here.
    if (entry.online && !s.voice_room)
      call = icon_button(ctx, Rect::from_size({r.right - 51, r.top + 15}, {40, 40}), "call-" + user,
                         "phone", "Позвонить", accent_color());
    // Popped before the click is handled, because that path returns from the function.
    ImGui::PopID();
    if (open.clicked || write || call) {
      // `entry` belongs to the list passed by value, so it outlives changes that opening the chat
      // may make to the rooms. The chat is opened before the voice room is joined, and the return
      // then avoids drawing further rows from changed state.
      open_chat(desktop, entry.chat);
      desktop.friends_page = false;
      if (call) join_voice_room(s, entry.chat);
      return true;
    }
  }
  return false;
}

// [SECTION] page

namespace {

void handle_chip(DesktopState& desktop, GuiContext& ctx, float L, float T, float R) {
  const std::string handle = "@" + desktop.session_state.user_name;
  const float W = R - L;
  const float text_w = layout_line(ctx, handle, text_font(14, true)).size.x;
  // The lower bound of 124 keeps the clamp below valid in a narrow window. With W = 400 the limit
  // is min(320, 235) = 235, and a handle 100 wide gives a chip of 162; with W = 200 both bounds
  // meet at 124.
  const float upper = std::max(124.0f, std::min(320.0f, W - 165));
  const float w = std::clamp(text_w + 62, 124.0f, upper);
  Rect chip{R - w, T + 1, R, T + 37};
  const kit::Sensed sensed = kit::sense_click(ctx, chip, kit::widget_id("copy-user"));
  if (sensed.hovered) kit::tooltip("Скопировать имя пользователя");
  const float h = hover_amount(ctx, sensed.id, sensed.hovered || sensed.held);
  // Shrunk after the click test, so the pressed look does not move the clickable area.
  if (sensed.held) chip = chip.shrink(1);
  const Painter p = window_painter(ctx);
  paint_rect(p, chip, 12, mix(panel_color(), accent_tint_color(), h),
             {1, kit::fade(accent_color(), 0.2f + 0.35f * h)});
  paint_label(p, {chip.left + 13, chip.top, chip.right - 44, chip.bottom}, handle, 14, text_color(),
              true);
  paint_icon(p, chip.right - 18, chip.center().y, "copy", 18, accent_color());
  if (sensed.clicked) {
    ImGui::SetClipboardText(handle.c_str());
    show_status_toast(desktop, "Имя скопировано");
  }
}

}  // namespace

void friends_page(DesktopState& desktop, GuiContext& ctx, Rect main) {
  SessionState& s = desktop.session_state;
  const Rect inner = main.shrink(24);
  const float L = inner.left, T = inner.top, R = inner.right, B = inner.bottom;
  const Painter p = with_clip(window_painter(ctx), main);
  paint_text_at(p, {L, T + 19}, "Друзья", 26, text_color(), true);
  handle_chip(desktop, ctx, L, T, R);

  fill_rect(p, {L, T + 58, R, T + 173}, 18, mix(background_color(), accent_color(), 0.075f));
  paint_text_at(p, {L + 16, T + 83}, "Добавить друга", 17, text_color(), true);
  const FieldResponse field = text_field(ctx, {L + 15, T + 111, R - 166, T + 155}, "friend-name",
                                         desktop.friend_name, "Введите @имя", "user", false);
  const bool add =
      button(ctx, {R - 156, T + 111, R - 15, T + 155}, "friend-add", "Добавить", "plus", true);
  // Enter in the field and the button take the same path. The outcome needs no handling here
  // because add_friend reports to the user itself.
  if (add || field.submitted) (void)add_friend(desktop);

  float y = T + 193;
  if (s.pending_request) {
    // A copy of the name, independent of the request, which the buttons below may settle.
    const std::string requester = s.pending_request->name;
    fill_rect(p, {L, y, R, y + 64}, 15, accent_tint_color());
    paint_label(p, {L + 14, y + 6, R - 251, y + 31}, "@" + requester, 16, text_color(), true);
    paint_text_at(p, {L + 14, y + 43}, "Запрос в друзья", 13, secondary_text_color(), false);
    // The else keeps both answers from being given in one frame, and the decline button is not
    // evaluated once accept was pressed.
    if (button(ctx, {R - 242, y + 12, R - 132, y + 52}, "friend-yes", "Принять", "", true))
      (void)answer_request(s, true);
    else if (button(ctx, {R - 122, y + 12, R - 12, y + 52}, "friend-no", "Отклонить", "", false))
      (void)answer_request(s, false);
    // The card's 64 points plus a gap of 14.
    y += 78;
  }

  // Built after the add and request controls, so what they change in the rooms is already counted
  // in this frame.
  std::vector<FriendEntry> entries = friend_entries(s);
  const std::size_t n = entries.size();
  // Counted before the filter removes anyone, so with 12 friends and 3 online the buttons keep
  // showing 12 and 3 in either mode.
  const auto n_online =
      std::size_t(std::count_if(entries.begin(), entries.end(), [](auto& e) { return e.online; }));
  if (button(ctx, {L, y, L + 105, y + 36}, "friends-all", "Все  " + std::to_string(n), "",
             !desktop.friends_online_only))
    desktop.friends_online_only = false;
  if (button(ctx, {L + 114, y, L + 237, y + 36}, "friends-online",
             "В сети  " + std::to_string(n_online), "", desktop.friends_online_only))
    desktop.friends_online_only = true;
  y += 52;

  // Runs after both filter buttons, so a click on one changes the list in the same frame.
  if (desktop.friends_online_only)
    std::erase_if(entries, [](const FriendEntry& e) { return !e.online; });
  if (entries.empty()) {
    // `n` is the unfiltered count and tells having no friends from having none online.
    paint_text_centered(p, {L, y + 24, R, y + 55},
                        n == 0 ? "Здесь появятся ваши друзья" : "Пока никого нет в сети", 18,
                        text_color(), true);
    paint_text_centered(p, {L, y + 63.5f, R, y + 83.5f},
                        "Заявка дождётся друга, даже если он не в сети.", 14, muted_text_color(),
                        false);
    // Leaves before any child window or style is opened, so there is nothing to close.
    return;
  }
  // At least 10 points high, because ImGui reads a zero or negative child size as relative to the
  // remaining space. This matters when the cards above reach past the bottom of the page.
  const Rect list{L, y, R, std::max(B, y + 10)};
  ImGui::SetCursorScreenPos(ImVec2(list.left, list.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  if (ImGui::BeginChild("friends-list", ImVec2(list.width(), list.height()), false,
                        ImGuiWindowFlags_NoBackground)) {
    // The clipper works out the visible range from this step, so it must equal the row height in
    // friend_rows plus ImGui's spacing: with a spacing of 4 it is 74. Change the 70 in both places
    // together.
    const float step = 70 + ImGui::GetStyle().ItemSpacing.y;
    ImGuiListClipper clipper;
    clipper.Begin(int(entries.size()), step);
    bool clicked = false;
    // A click ends the loop, since it has opened a chat and closed this page.
    while (!clicked && clipper.Step()) {
      std::vector<FriendEntry> visible(entries.begin() + clipper.DisplayStart,
                                       entries.begin() + clipper.DisplayEnd);
      clicked = friend_rows(desktop, ctx, std::move(visible));
    }
    if (clicked) clipper.End();
  }
  // EndChild is required even when BeginChild returns false, so it stands outside the condition,
  // followed by the pops for the two pushes.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

}  // namespace lumeko
