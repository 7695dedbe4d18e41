// The conversation view's frame and its header.
#include "desktop/conversation/frame.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "desktop/calls/presentation.h"
#include "desktop/calls/strip.h"
#include "desktop/conversation/composer.h"
#include "desktop/conversation/history.h"
#include "desktop/conversation/messages.h"
#include "desktop/names.h"
#include "gui/fonts.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/focus.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/activity.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Returns a pointer into `room.members`, valid until that vector changes, or null when nobody has
// the name.
const Member* find_member(const Room& room, std::string_view name) {
  for (const Member& m : room.members)
    if (m.name == name) return &m;
  return nullptr;
}

// Runs even when the room is no longer in the map, because `conversation_view` checks for that
// only afterwards. `room` and `card` may therefore be null and are tested before use.
void header(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat) {
  SessionState& s = desktop.session_state;
  const Room* room = find_room(s, chat);
  const float top = pane.top, lc = pane.left + kContentInset, rc = pane.right - kContentInset;
  const float x = header_text_right(s, chat, pane);
  const Painter p = window_painter(ctx);
  const Card* card = chat_card(s, chat);
  const bool online = chat_person_online(s, chat);

  // 1. Avatar and its click area.
  if (chat.group) {
    paint_room_avatar(p, lc + 21, top + 38, 21, room ? std::string_view(room->photo) : "");
    // For a group only the 42-point avatar square is clickable; in a personal chat the area below
    // runs on to `x` and so covers the name and status as well.
    const kit::Sensed sensed = kit::sense_click(ctx, Rect::from_size({lc, top + 17}, {42, 42}),
                                                kit::widget_id("group-avatar"));
    if (sensed.hovered) kit::tooltip("О группе");
    if (sensed.ring) kit::paint_focus_ring_circle(p, {lc + 21, top + 38}, 21);
    if (sensed.clicked) open_dialog(desktop, DialogKind::chat_details);
  } else {
    if (card)
      paint_avatar(*card, p, lc + 21, top + 38, chat.name, online, 21);
    else
      paint_initial_avatar(p, lc + 21, top + 38, chat.name, online, 21);
    const kit::Sensed sensed =
        kit::sense_click(ctx, {lc, top + 14, x, top + 61}, kit::widget_id("contact"));
    if (sensed.hovered) kit::tooltip("Профиль");
    if (sensed.ring) kit::paint_focus_ring(p, {lc, top + 14, x, top + 61}, 10);
    if (sensed.clicked) {
      // Set before the dialog opens, so the profile dialog has its target from the start.
      desktop.profile_target = chat.name;
      open_dialog(desktop, DialogKind::profile);
    }
  }

  // 2. Title.
  Rect title{lc + 57, top + 13, x, top + 41};
  paint_name_with_badge(card, p, title, chat_title(s, chat), 19,
                        member_colour(s, chat, text_color()), true);

  // 3. Status line, or the game being played.
  const HeaderStatus status = header_status(s, chat);
  const Color tone =
      status.tone == HeaderStatus::Tone::success ? success_color() : muted_text_color();
  if (status.game) {
    // `header_status` reports a game only after finding this same entry; the lookup is repeated
    // here because the status carries the text but not the activity the icon needs.
    const auto found = s.member_activities.find(chat.name);
    if (found != s.member_activities.end())
      paint_game_icon(p, Rect::from_size({lc + 57, top + 42}, {18, 18}), found->second.activity);
    // The text starts at `lc + 81`, past the icon. The maximum keeps the rectangle at least one
    // point wide when a narrow pane pushes `x` further left.
    paint_label(p, {lc + 81, top + 40, std::max(x, lc + 82), top + 62}, status.text, 13, tone,
                false);
  } else {
    paint_label(p, {lc + 57, top + 40, x, top + 62}, status.text, 13, tone, false);
  }

  // 4-7. Search highlight, separator, details, divider.
  if (desktop.search_open)
    fill_rect(p, Rect::from_size({rc - 80, top + 21}, {34, 34}), 10, accent_tint_color());
  fill_rect(p, {rc - 40, top + 28, rc - 39, top + 48}, 0, divider_color());
  if (icon_button(ctx, Rect::from_size({rc - 32, top + 21}, {34, 34}), "info", "more",
                  "Подробности", secondary_text_color()))
    open_dialog(desktop, DialogKind::chat_details);
  paint_divider(p, pane.left, top + kHeaderHeight, pane.width());

  // 8. The screen button while the user takes part in the call.
  if (in_voice_room(s, chat)) {
    // The header's right side is laid out by fixed offsets from `rc`: screen button from 184 to
    // 144, call button from 134 to 94, search from 80 to 46, and details from 32. Moving one means
    // checking its neighbours and `header_text_right`.
    const Rect square = Rect::from_size({rc - 184, top + 18}, {40, 40});
    fill_rect(p, square, 13, panel_color());
    const bool presenter = room && room->presenter;
    // With no share running, the button joins the presenter's screen if there is one and otherwise
    // opens the picker. With a share running, it ends it, whether the user is presenting or
    // watching.
    if (!desktop.screen_share) {
      if (icon_button(ctx, square, "screen", "screen",
                      presenter ? "Смотреть демонстрацию" : "Показать экран · до 720p60",
                      secondary_text_color())) {
        if (presenter)
          start_room_share(desktop, chat, false, ctx);
        else
          open_dialog(desktop, DialogKind::screen_picker);
      }
    } else if (icon_button(
                   ctx, square, "screen", "screen",
                   desktop.screen_share->presenting ? "Завершить показ" : "Закрыть просмотр",
                   danger_color())) {
      end_screen_share(desktop);
    }
  }

  // 9. Call button.
  if (!room || !room->restricted) {
    // Compares the whole target, so a call in another chat leaves this button inactive, and a
    // click then joins here instead of leaving there.
    const bool active = s.voice_room && *s.voice_room == chat;
    if (call_button(ctx, Rect::from_size({rc - 134, top + 18}, {40, 40}), active, chat.group)) {
      if (active)
        leave_voice_room(s);
      else
        join_voice_room(s, chat);
    }
  }

  // 10. Search toggle.
  if (icon_button(ctx, Rect::from_size({rc - 80, top + 21}, {34, 34}), "search", "search",
                  "Поиск сообщений", secondary_text_color())) {
    // Closing goes through `close_search`, which also clears the query and asks for the plain page
    // again. Opening needs only the flag, and `search_row` picks it up later in the same frame.
    if (desktop.search_open)
      close_search(desktop, chat);
    else
      desktop.search_open = true;
  }
}

}  // namespace

// Keeps the texts clear of the buttons. During a call the edge is 194 points left of the content
// edge, 10 before the screen button; otherwise it is 148, which is 14 before the call button.
float header_text_right(const SessionState& s, const ChatTarget& chat, Rect pane) {
  return pane.right - kContentInset - 134 - (in_voice_room(s, chat) ? 60 : 14);
}

// Hours are not wrapped into days: 3661 gives "01:01:01" and 360000 gives "100:00:00". The buffer
// has room for the hours of even the largest 64-bit total.
std::string played_time_text(std::uint64_t total) {
  char text[64];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(total / 3600),
                static_cast<unsigned long long>(total / 60 % 60),
                static_cast<unsigned long long>(total % 60));
  return text;
}

// Groups get a head count. For a person the order of checks decides: offline first, then a game,
// then the mood and status of the card, so a game hides the card's text.
HeaderStatus header_status(const SessionState& s, const ChatTarget& chat) {
  HeaderStatus status;
  const auto found = s.rooms.find(chat);
  const Room* room = found == s.rooms.end() ? nullptr : &found->second;
  if (chat.group) {
    // A missing room counts as zero members. An ordinary group of three with two online reads "3
    // из 8 участников  ·  2 в сети"; a community shows 32 as the limit.
    std::size_t online = 0, members = room ? room->members.size() : 0;
    if (room)
      for (const Member& m : room->members)
        online += m.online ? 1 : 0;
    const std::size_t limit = room && room->community ? kCommunityMemberLimit : kGroupMemberLimit;
    status.text = std::to_string(members) + " из " + std::to_string(limit) + " участников  ·  " +
                  std::to_string(online) + " в сети";
    status.tone = HeaderStatus::Tone::success;
    return status;
  }
  const Member* member = room ? find_member(*room, chat.name) : nullptr;
  // A missing room or member counts as offline and keeps the default muted tone.
  if (!member || !member->online) {
    status.text = "Не в сети";
    return status;
  }
  status.tone = HeaderStatus::Tone::success;
  const auto activity = s.member_activities.find(chat.name);
  if (activity != s.member_activities.end()) {
    status.game = true;
    status.text = "Играет в " + activity->second.activity.title + "  ·  " +
                  played_time_text(running_seconds(activity->second, s.now()));
    return status;
  }
  const Card* card = chat_card(s, chat);
  // The separator is written only when there is a status to follow it, so a card with an empty one
  // shows the mood alone.
  if (!card)
    status.text = "В сети";
  else if (card->status.empty())
    status.text = card->mood;
  else
    status.text = card->mood + "  ·  " + card->status;
  return status;
}

void author_hover_card(GuiContext& ctx, const Card& card, const Post& post) {
  // An invisible item that gives the popup a width of at least 240 points, however short the
  // labels are.
  ImGui::Dummy(ImVec2(240, 0));
  const ResolvedFont strong = resolve_font(ctx, text_font(14, true));
  const auto text = [](const std::string& s) {
    note_toolkit_text(s);
    ImGui::TextUnformatted(s.c_str());
  };
  // The font may be null, in which case the title uses the current one. Push and pop share the
  // same condition, so the font stack stays balanced.
  if (strong.font) ImGui::PushFont(strong.font);
  text(person_title(&card, post.name));
  if (strong.font) ImGui::PopFont();
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(accent_color()));
  text("@" + post.name);
  ImGui::PopStyleColor();
  text(card.status.empty() ? card.mood : card.status);
}

void conversation_view(DesktopState& desktop, GuiContext& ctx, Rect main, ChatTarget chat) {
  SessionState& s = desktop.session_state;
  const Painter p = with_clip(window_painter(ctx), main);
  fill_rect(p, main, 0, background_color());
  header(desktop, ctx, main, chat);
  // A room the server removed while its chat was open shows the header only.
  if (!find_room(s, chat)) return;
  // Each section draws at `y` and returns the height it used, zero when it has nothing to show, so
  // the next one closes up. With the pane's top at 0 the first section starts at 77, just under
  // the header's divider.
  float y = main.top + kHeaderHeight + 1;
  y += channel_row(desktop, ctx, main, chat, y);
  y += search_row(desktop, ctx, main, chat, y);
  y += paging_row(desktop, ctx, main, chat, y);
  y += call_strip(desktop, ctx, main, chat, y);
  y += screen_share_strip(desktop, ctx, main, chat, y);
  // The lower sections are drawn before the messages because their top edge is the bottom of the
  // message area.
  const float bottom = conversation_lower_sections(desktop, ctx, main, chat);
  // In a pane too low for everything, the upper and lower sections may overlap; the maximum then
  // gives the messages zero height instead of a negative one.
  conversation_message_area(desktop, ctx, main, chat, y, std::max(y, bottom));
}

}  // namespace lumeko
