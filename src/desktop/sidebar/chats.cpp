// The chat list of the sidebar: which chats it lists, the counters of unread
// and marked rooms, the preview and time of a row, the rows themselves and the
// folder popup.
//
// Index of this file:
// - [SECTION] filter and counters
// - [SECTION] previews
// - [SECTION] rows
// - [SECTION] folder popup
#include <imgui.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

#include "desktop/names.h"
#include "desktop/sidebar/sidebar.h"
#include "emoji/emoji.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "kit/avatar.h"
#include "kit/emoji_text.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Full Unicode lower-casing of UTF-8 text.
std::string lower_case(std::string_view text) {
  // The root locale keeps the result independent of the system language: "I" becomes "i" even
  // under a Turkish locale. Malformed UTF-8 turns into replacement characters instead of failing.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The shared test behind the unread filter, both counters and the row's dot: either the room has
// unread posts or the user marked it by hand. Changing it here keeps the four in step.
bool room_is_marked(const Room& room, const ChatTarget& key, const std::set<std::string>& marked) {
  return room.unread || marked.count(key.room) != 0;
}

// Sticker packs occupy these catalogue categories; standard emoji the others.
constexpr std::uint64_t kFirstStickerCategory = 11, kLastStickerCategory = 23;

bool is_sticker_text(std::string_view text) {
  // The whole text must be the four bytes of one catalogue entry, so a sticker with a word next to
  // it is previewed as ordinary text. The length test also spares longer texts the lookup.
  if (text.size() != 4) return false;
  const EmojiRecord* record = catalog_lookup(text);
  return record && record->category >= kFirstStickerCategory &&
         record->category <= kLastStickerCategory;
}

}  // namespace

// [SECTION] filter and counters

bool chat_list_filter(const DesktopState& desktop, std::size_t index) {
  const SessionState& s = desktop.session_state;
  // The index is checked first because callers may hold positions from before the list changed.
  if (index >= s.room_list.size()) return false;
  const ChatTarget& chat = s.room_list[index];
  // A listed chat whose room went missing has nothing to show or open.
  const auto room = s.rooms.find(chat);
  if (room == s.rooms.end()) return false;
  if (chat.group != desktop.groups_tab) return false;
  if (!desktop.folder_filter.empty()) {
    const auto folder = s.settings.folders.find(chat.room);
    // A chat without a folder fails any active folder filter.
    if (folder == s.settings.folders.end() || folder->second != desktop.folder_filter) return false;
  }
  if (desktop.unread_only && !room_is_marked(room->second, chat, s.settings.marked)) return false;
  if (!desktop.chat_filter.empty()) {
    const std::string q = lower_case(desktop.chat_filter);
    // Leading "@" signs are dropped for the name search: "@Ann" is lowered to "@ann" and searched
    // as "ann". For a lone "@" the search gives npos, which min cuts to the text's size, so the
    // bare part is empty and matches every name.
    const std::string_view bare =
        std::string_view(q).substr(std::min(q.find_first_not_of('@'), q.size()));
    if (chat.name.find(bare) != std::string::npos) return true;
    const auto card = room->second.cards.find(chat.name);
    if (card == room->second.cards.end()) return false;
    // The display name is compared with the query including its "@", since the sign may be part of
    // what a person calls themselves.
    return lower_case(card->second.display).find(q) != std::string::npos;
  }
  return true;
}

std::vector<std::size_t> shown_chats(const DesktopState& desktop) {
  // The result holds positions in room_list, not copies of chats, so it fits the list only until
  // that list changes.
  std::vector<std::size_t> shown;
  const std::size_t n = desktop.session_state.room_list.size();
  for (std::size_t i = 0; i < n; ++i)
    if (chat_list_filter(desktop, i)) shown.push_back(i);
  return shown;
}

std::string_view empty_list_text(const DesktopState& desktop) {
  // The narrowest reason wins: with a search text and the unread filter both set, the list reports
  // that nothing was found, not that everything is read.
  if (!desktop.chat_filter.empty()) return "Ничего не найдено";
  if (desktop.unread_only) return "Всё прочитано";
  return desktop.groups_tab ? "Здесь появятся группы" : "Здесь появятся ваши чаты";
}

std::set<std::string> tab_folders(const SessionState& session, bool groups) {
  std::set<std::string> names;
  for (const ChatTarget& chat : session.room_list) {
    if (chat.group != groups) continue;
    const auto folder = session.settings.folders.find(chat.room);
    if (folder != session.settings.folders.end()) names.insert(folder->second);
  }
  return names;
}

void prune_folder_filter(DesktopState& desktop) {
  if (desktop.folder_filter.empty()) return;
  // When the tab's last chat leaves the chosen folder, or the tab changes to one without it, the
  // filter would keep the list empty under a folder the tab no longer has.
  if (!tab_folders(desktop.session_state, desktop.groups_tab).count(desktop.folder_filter))
    desktop.folder_filter.clear();
}

std::uint64_t count_marked_rooms(const KeyedMap<ChatTarget, Room>& rooms,
                                 const std::set<std::string>& marked) {
  return std::uint64_t(std::count_if(rooms.begin(), rooms.end(), [&](const auto& entry) {
    return room_is_marked(entry.second, entry.first, marked);
  }));
}

std::uint64_t count_marked_rooms_of_kind(const KeyedMap<ChatTarget, Room>& rooms,
                                         const std::set<std::string>& marked, bool groups) {
  return std::uint64_t(std::count_if(rooms.begin(), rooms.end(), [&](const auto& entry) {
    // The kind is tested first, so the unread test runs just for rooms of the wanted tab.
    return entry.first.group == groups && room_is_marked(entry.second, entry.first, marked);
  }));
}

std::string unread_segment_label(std::uint64_t n) {
  if (n == 0) return "Непрочитанные";
  return "Непрочитанные · " + std::to_string(n);
}

// [SECTION] previews

std::string_view presence_line(const SessionState& session, const ChatTarget& chat) {
  // Ownership is tested before the kind, so an own group reads "Владелец" and not "Группа".
  if (chat.own) return "Владелец";
  if (chat.group) return "Группа";
  return chat_person_online(session, chat) ? "В сети" : "Не в сети";
}

std::string format_post_time(std::int64_t time_ms, std::time_t now) {
  // Rounds down also before 1970, where division cuts towards zero: -1500 ms gives -1 with
  // remainder -500, and the extra 1 makes it -2.
  const std::time_t at = std::time_t(time_ms / 1000 - (time_ms % 1000 < 0 ? 1 : 0));
  std::tm post{}, today{};
  // A time that cannot be converted gives an empty text.
  if (!localtime_r(&at, &post) || !localtime_r(&now, &today)) return {};
  // The day of the year repeats annually, so the year has to match too; a post from the same date
  // last year shows its date, not its hour.
  const bool same_day = post.tm_year == today.tm_year && post.tm_yday == today.tm_yday;
  char text[16];
  const std::size_t n = std::strftime(text, sizeof text, same_day ? "%H:%M" : "%d.%m", &post);
  return std::string(text, n);
}

ChatPreview chat_preview(const SessionState& session, const ChatTarget& chat, std::time_t now) {
  ChatPreview preview;
  const Post* post = nullptr;
  if (const auto room = session.rooms.find(chat); room != session.rooms.end()) {
    // The room's last post takes precedence over the loaded page, whose final element is used just
    // when no last post is recorded. The pointer refers into the session and is not kept beyond
    // this call.
    if (room->second.last_post) {
      post = &*room->second.last_post;
    } else if (!room->second.page.empty()) {
      post = &room->second.page.back();
    }
  }
  // Without a post the time stays unset, and the row gives that space to the name.
  if (!post) {
    preview.text = presence_line(session, chat);
    return preview;
  }
  preview.time = format_post_time(post->time, now);
  // Tested before the content, so a hidden voice message or text does not show through in the
  // list. The time is already set and stays visible.
  if (session.settings.hidden_posts.count(post->mid)) {
    preview.text = presence_line(session, chat);
  } else if (post->voice_ms) {
    preview.text = "Голосовое сообщение";
  } else if (is_sticker_text(post->text)) {
    preview.text = "Стикер";
  } else {
    preview.text = post->text;
  }
  return preview;
}

// [SECTION] rows

void chat_list_rows(DesktopState& desktop, GuiContext& ctx, const std::vector<std::size_t>& shown,
                    std::size_t first, std::size_t end) {
  SessionState& s = desktop.session_state;
  const std::time_t now = std::time(nullptr);
  for (std::size_t i = first; i < end && i < shown.size(); ++i) {
    if (shown[i] >= s.room_list.size()) continue;
    // A copy, so the menu and open_chat at the end of the row do not depend on a reference into
    // room_list.
    const ChatTarget chat = s.room_list[shown[i]];
    const auto room_it = s.rooms.find(chat);
    // A row needs its room; the filter already leaves such chats out.
    if (room_it == s.rooms.end()) continue;
    const Room& room = room_it->second;
    ImGui::PushID(chat.room.c_str());
    const Rect r = kit::take_rect({kit::available_width() - 5, 64});
    const Painter p = window_painter(ctx);
    // An off-screen row has already taken its space, which keeps the scroll height right, and
    // skips the painting. The ID must be popped before leaving the iteration.
    if (!is_visible(p, r)) {
      kit::sense_nothing(r);
      ImGui::PopID();
      continue;
    }
    const kit::Sensed sensed = kit::sense_click(ctx, r, kit::widget_id("row"));
    const float ym = (r.top + r.bottom) / 2;
    // While the friends page is open no row is highlighted, even though current_chat keeps its
    // value.
    const bool selected = !desktop.friends_page && desktop.current_chat == chat;
    const float t = kit::amount(ctx, sensed.id, "hover", selected || sensed.hovered || sensed.held);
    fill_rect(p, r, 13, selected ? accent_tint_color() : kit::fade(panel_color(), t));
    if (selected) fill_rect(p, {r.left, ym - 11, r.left + 3, ym + 11}, 2, accent_color());

    const bool online = !chat.group && chat_person_online(s, chat);
    const Card* card = chat_card(s, chat);
    if (chat.group) {
      paint_room_avatar(p, r.left + 31, ym, 19, room.photo);
    } else if (card) {
      paint_avatar(*card, p, r.left + 31, ym, chat.name, online, 19);
    } else {
      paint_initial_avatar(p, r.left + 31, ym, chat.name, online, 19);
    }

    const ChatPreview preview = chat_preview(s, chat, now);
    if (preview.time) {
      const Color time_color = room.unread ? accent_color() : muted_text_color();
      const float w = layout_line(ctx, *preview.time, text_font(11.5f, false)).size.x;
      paint_text_at(p, {r.right - 11 - w, r.top + 20}, *preview.time, 11.5f, time_color, false);
    }
    // With a time shown the name ends 53 points from the right edge; the time itself ends at 11,
    // which leaves 42 for its text and the gap. Without one the name runs on to 17.
    Rect name{r.left + 61, r.top + 8, r.right - (preview.time ? 53 : 17), r.top + 32};
    paint_name_with_badge(card, p, name, person_title(card, chat.name), 15,
                          member_colour(s, chat, text_color()), true);
    Rect line{r.left + 61, r.top + 32, r.right - (room.unread ? 28 : 12), r.top + 54};
    const auto activity =
        chat.group ? s.member_activities.end() : s.member_activities.find(chat.name);
    // The activity badge replaces the preview just for an online person with nothing unread, so a
    // new message is not hidden behind a game.
    if (!chat.group && online && !room.unread && activity != s.member_activities.end()) {
      paint_playing_badge(p, line, activity->second.activity);
    } else {
      paint_emoji_label(p, line, preview.text);
    }
    if (room_is_marked(room, chat, s.settings.marked))
      fill_circle(p, {r.right - 15, r.top + 43}, 4.5f, accent_color());

    // The popup's ID is combined with the pushed room ID, so rows do not share one menu. It
    // therefore has to stay before PopID.
    if (ImGui::BeginPopupContextItem("chat-menu")) {
      chat_context_menu(ctx, s, chat);
      ImGui::EndPopup();
    }
    ImGui::PopID();
    // Opening comes last, after the row has finished with its references to the room and card and
    // the ID stack is balanced.
    if (sensed.clicked) open_chat(desktop, chat);
  }
}

// [SECTION] folder popup

void folder_filter_popup(std::string& selected, std::set<std::string> names) {
  if (ImGui::Selectable("Все папки", selected.empty())) selected.clear();
  for (const std::string& name : names) {
    // The pushed name separates a folder called "Все папки" from the entry above that clears the
    // filter.
    ImGui::PushID(name.c_str());
    note_toolkit_text(name);
    if (ImGui::Selectable(name.c_str(), selected == name)) selected = name;
    ImGui::PopID();
  }
}

}  // namespace lumeko
