// The chat details dialog: its rules, the member rows and the body.
#include "desktop/dialogs/chat_details.h"

#include <imgui.h>

#include <algorithm>

#include "desktop/dialogs/edit.h"
#include "desktop/names.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "profile/image_import.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] rules

DetailsControls details_controls(const ChatTarget& chat, const Room& room) {
  // Derived from the chat and the room in each frame, so the buttons follow the room's current
  // state. Photo rights come from owning the group, management from room.manager: a manager who is
  // not the owner gets the management button but no photo button.
  DetailsControls c;
  c.photo = chat.group && chat.own;
  c.remove_photo = c.photo && !room.photo.empty();
  c.manage = chat.group && room.manager;
  c.subtitle = chat.group ? "Группа" : "Личная переписка";
  c.photo_label = room.photo.empty() ? "Добавить фото" : "Изменить фото";
  c.leave = chat.own ? "Удалить группу" : chat.group ? "Покинуть группу" : "Закрыть чат";
  return c;
}

RoleBadge member_badge(const Member& member, bool group, const Room& room,
                       std::string_view own_user) {
  // The first match wins: creator, then moderator, then the user's own row. A user who is a
  // moderator therefore sees the moderator badge on their own row. The number is the width that
  // member_rows keeps free for the badge.
  if (member.host && group) return {"Создатель", 94};
  if (std::find(room.mods.begin(), room.mods.end(), member.name) != room.mods.end())
    return {"Модератор", 94};
  if (member.name == own_user) return {"Вы", 46};
  return {};
}

std::string member_label(const Room& room, const std::string& user) {
  // A member without a card is passed on as a null card, with the user name beside it.
  const auto card = room.cards.find(user);
  return person_title(card == room.cards.end() ? nullptr : &card->second, user);
}

std::string member_presence(const std::string& label, const Member& member) {
  // Being offline is tested first, so a member marked as in voice but not online still reads as
  // offline.
  const std::string word = !member.online ? "Не в сети" : member.voice ? "В звонке" : "В сети";
  // rfind from position 0 is a prefix test. A label that starts with "@" already shows a user
  // name, so the name is not repeated and the state word stands alone.
  if (label.rfind("@", 0) == 0) return word;
  return "@" + member.name + "  ·  " + word;
}

// An empty avatar is the request to remove the photo, as chat_menu_dialog sends it. Only a command
// that cannot be queued gives a toast here.
void send_group_photo(DesktopState& desktop, const std::string& avatar) {
  if (!desktop.current_chat) return;
  if (!send_command(
          desktop.session_state.connection.outgoing,
          {{"t", "group_photo"}, {"room", desktop.current_chat->room}, {"avatar", avatar}}))
    show_status_toast(desktop, kPhotoFailedText);
}

// [SECTION] body

namespace {

// The picked photo's answer, once the system's dialog has closed.
void poll_photo_pick(DesktopState& desktop) {
  if (!desktop.group_photo_pick) return;
  auto answer = desktop.group_photo_pick->pick->poll();
  if (!answer) return;
  // Copied before the reset destroys the pick. It is the chat for which the picker was opened, not
  // necessarily the one open now.
  const ChatTarget chat = desktop.group_photo_pick->chat;
  desktop.group_photo_pick.reset();
  auto* result = std::get_if<Result<std::string>>(&*answer);
  if (!result) return;  // cancelled
  if (!*result) {
    show_status_toast(desktop, result->error());
    return;
  }
  // If the user has moved to another chat meanwhile, the photo is dropped and does not land in the
  // wrong group.
  if (desktop.current_chat == chat) send_group_photo(desktop, **result);
}

void member_rows(GuiContext& ctx, const Room& room, const ChatTarget& chat,
                 std::string_view own_user, const SessionState& s,
                 std::optional<std::string>& picked) {
  const Painter p = window_painter(ctx);
  for (const Member& m : room.members) {
    const Rect r = kit::take_rect({kit::available_width(), 61});
    const float x0 = r.left, y0 = r.top, x1 = r.right, ym = (r.top + r.bottom) / 2;
    // The id is built from the member's name and not from the row's position, so hover and focus
    // stay with the person when the list changes order.
    const kit::Sensed row = kit::sense_click(ctx, r, kit::widget_id("member" + m.name));
    const float t = hover_amount(ctx, row.id, row.hovered || row.held);
    fill_rect(p, r, 16, mix(panel_color(), accent_tint_color(), t));
    if (row.ring) kit::paint_focus_ring(p, r, 16);
    const auto card = room.cards.find(m.name);
    const Card* card_ptr = card == room.cards.end() ? nullptr : &card->second;
    if (card_ptr) {
      paint_avatar(*card_ptr, p, x0 + 31, ym, m.name, m.online, 19);
    } else {
      paint_initial_avatar(p, x0 + 31, ym, m.name, m.online, 19);
    }
    const std::string label = member_label(room, m.name);
    const RoleBadge badge = member_badge(m, chat.group, room, own_user);
    // Name and presence end 9 units before the badge: with a reserve of 94 they stop at x1 - 133,
    // and the badge runs from x1 - 124 to x1 - 36.
    Rect name{x0 + 62, y0 + 7, x1 - 39 - badge.reserve, y0 + 31};
    paint_name_with_badge(card_ptr, p, name, label, 15,
                          user_color_by_name(room.cards, m.name, text_color()), true);
    Rect presence{x0 + 62, y0 + 29, x1 - 39 - badge.reserve, y0 + 53};
    const auto game = s.member_activities.find(m.name);
    // A game takes the place of the presence line only for an online member; an entry left for
    // someone offline is not shown.
    if (m.online && game != s.member_activities.end()) {
      paint_playing_badge(p, presence, game->second.activity);
    } else {
      paint_label(p, presence, member_presence(label, m), 13, muted_text_color(), false);
    }
    if (!badge.text.empty()) {
      const Rect b{x1 - badge.reserve - 30, ym - 12, x1 - 36, ym + 12};
      fill_rect(p, b, 10, accent_tint_color());
      paint_text_centered(p, b, badge.text, 12, accent_color(), true);
    }
    paint_icon(p, x1 - 17 + 2 * t, ym, "right", 15, mix(muted_text_color(), accent_color(), t));
    // The click is only reported. chat_menu_dialog opens the profile after the list's child window
    // has ended.
    if (row.clicked) picked = m.name;
  }
}

}  // namespace

bool chat_menu_dialog(DesktopState& desktop, GuiContext& ctx, Rect content) {
  SessionState& s = desktop.session_state;
  // True asks to close: without an open chat, or with its room gone from the session, there is
  // nothing to describe.
  if (!desktop.current_chat) return true;
  const auto found = s.rooms.find(*desktop.current_chat);
  if (found == s.rooms.end()) return true;
  // The pick is polled from this body, so an answer is taken up while the details dialog is being
  // drawn.
  poll_photo_pick(desktop);
  const ChatTarget chat = *desktop.current_chat;
  const Room& room = found->second;
  const DetailsControls controls = details_controls(chat, room);
  const float x0 = content.left, y0 = content.top, x1 = content.right, y1 = content.bottom;
  const Painter p = window_painter(ctx);

  // Header card.
  fill_rect(p, {x0, y0 + 47, x1, y0 + 143}, 19, mix(panel_color(), accent_tint_color(), 0.55f));
  const float ax = x0 + 48, ay = y0 + 95;
  const auto card = room.cards.find(chat.name);
  if (chat.group) {
    paint_room_avatar(p, ax, ay, 32, room.photo);
  } else if (card != room.cards.end()) {
    // The card is looked up by the chat's name, but the online state has to come from the member
    // with that name. Without a card the avatar is drawn as offline.
    const bool online = std::any_of(room.members.begin(), room.members.end(), [&](const Member& m) {
      return m.name == chat.name && m.online;
    });
    paint_avatar(card->second, p, ax, ay, chat.name, online, 32);
  } else {
    paint_initial_avatar(p, ax, ay, chat.name, false, 32);
  }
  paint_label(p, {x0 + 97, y0 + 62, x1 - 58, y0 + 93}, "@" + chat.name, 19, text_color(), true);
  const bool copy = icon_button(ctx, {x1 - 48, y0 + 57, x1 - 12, y0 + 93}, "copy-group", "copy",
                                "Скопировать имя", accent_color());

  // Clicks are noted while drawing and acted on at the end, after the buttons that switch to
  // another dialog have had their turn.
  bool pick_photo = false, remove_photo = false;
  if (controls.photo) {
    const Rect area{x0 + 93, y0 + 94, x0 + 252, y0 + 127};
    const kit::Sensed sensed = kit::sense_click(ctx, area, kit::widget_id("pick-photo"));
    const float t = hover_amount(ctx, sensed.id, sensed.hovered || sensed.held);
    fill_rect(p, area, 11, mix(accent_tint_color(), accent_color(), 0.14f * t));
    if (sensed.ring) kit::paint_focus_ring(p, area, 11);
    paint_icon(p, x0 + 112, y0 + 110.5f, "pencil", 15, accent_color());
    const Galley label =
        layout_line(ctx, controls.photo_label, text_font(14, true), accent_color());
    paint_galley(p, {x0 + 127, y0 + 110.5f - label.size.y / 2}, label, accent_color());
    // The avatar is a second click target for the same action as the labelled button.
    const kit::Sensed avatar =
        kit::sense_click(ctx, {x0 + 16, y0 + 63, x0 + 80, y0 + 127}, kit::widget_id("photo-area"));
    if (avatar.hovered) kit::tooltip("Выбрать фото группы");
    pick_photo = sensed.clicked || avatar.clicked;
    if (controls.remove_photo)
      remove_photo = icon_button(ctx, {x0 + 260, y0 + 94, x0 + 293, y0 + 127}, "remove-photo", "x",
                                 "Убрать фото группы", muted_text_color());
  } else {
    const Galley sub =
        layout_line(ctx, controls.subtitle, text_font(14, false), secondary_text_color());
    paint_galley(p, {x0 + 98, y0 + 109 - sub.size.y / 2}, sub, secondary_text_color());
  }

  // Counts.
  const auto online = std::count_if(room.members.begin(), room.members.end(),
                                    [](const Member& m) { return m.online; });
  const Galley members = layout_line(ctx, "Участники   " + std::to_string(room.members.size()),
                                     text_font(16, true), text_color());
  paint_galley(p, {x0 + 3, y0 + 170 - members.size.y / 2}, members, text_color());
  fill_circle(p, {x1 - 83, y0 + 170}, 3.5f, success_color());
  const Galley on = layout_line(ctx, "В сети   " + std::to_string(online), text_font(13, false),
                                secondary_text_color());
  paint_galley(p, {x1 - 71, y0 + 170 - on.size.y / 2}, on, secondary_text_color());

  // Members.
  std::optional<std::string> picked;
  ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 195));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 7));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  // ImGui keeps a child window's scroll position by its id. Room, kind and name in the id give
  // each chat its own position, so one list does not open scrolled to where another was left.
  const std::string list_id = "people" + chat.room + (chat.group ? "/g" : "/d") + chat.name;
  // The list fills the space from y0 + 195 down to 60 above the bottom, which leaves room for the
  // buttons. The height is held to at least 1 because ImGui reads zero or less as a size relative
  // to the remaining space.
  if (ImGui::BeginChild(list_id.c_str(), ImVec2(x1 - x0, std::max(1.0f, y1 - 60 - (y0 + 195))),
                        false, ImGuiWindowFlags_NoBackground))
    member_rows(ctx, room, chat, s.user_name, s, picked);
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);

  // Management and leaving.
  if (controls.manage &&
      button(ctx, {x0, y1 - 44, x0 + 175, y1}, "manage", "Управление", "settings", false)) {
    open_dialog(desktop, DialogKind::group_admin);
    // False although this dialog is finished: open_dialog has already been given the next kind,
    // and true would ask to close.
    return false;
  }
  // Without the management button, leaving takes the full width; with it, a gap of 184 - 175 = 9
  // separates the two.
  const Rect leave = controls.manage ? Rect{x0 + 184, y1 - 44, x1, y1} : Rect{x0, y1 - 44, x1, y1};
  const kit::Sensed leave_sensed = kit::sense_click(ctx, leave, kit::widget_id("leave-room"));
  {
    const float t = hover_amount(ctx, leave_sensed.id, leave_sensed.hovered || leave_sensed.held);
    fill_rect(p, leave, 14, mix(background_color(), danger_color(), 0.08f + 0.07f * t));
    if (leave_sensed.ring) kit::paint_focus_ring(p, leave, 14);
    const Galley label = layout_line(ctx, controls.leave, text_font(14, true), danger_color());
    const Vec2 c = leave.center();
    paint_icon(p, c.x - (label.size.x + 9) / 2, c.y, "leave", 17, danger_color());
    paint_galley(p, {c.x + 13 - label.size.x / 2, c.y - label.size.y / 2}, label, danger_color());
  }
  if (leave_sensed.clicked) {
    // Nothing is sent from here; the confirmation dialog comes first.
    open_dialog(desktop, DialogKind::confirm_remove);
    return false;
  }
  if (picked) {
    // The target is set before the profile dialog opens, so that the dialog has its person from
    // the first frame.
    desktop.profile_target = *picked;
    open_dialog(desktop, DialogKind::profile);
    return false;
  }
  if (copy) {
    ImGui::SetClipboardText(("@" + chat.name).c_str());
    show_status_toast(desktop, kNameCopiedText);
    play_event_sound(s, SoundKind::copying);
  }
  if (controls.photo) {
    if (remove_photo) {
      send_group_photo(desktop, "");
    } else if (pick_photo && !desktop.group_photo_pick) {
      desktop.group_photo_pick =
          GroupPhotoPick{chat, std::shared_ptr<ImagePick>(pick_image("group"))};
    }
  }
  // The system's picker can close without any input reaching this window, so a frame every quarter
  // of a second keeps the answer from waiting.
  if (desktop.group_photo_pick) request_repaint_after(ctx, 0.25);
  return false;
}

}  // namespace lumeko
