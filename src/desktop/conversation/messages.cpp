// The message area of the open chat: the chat's wallpaper, the watched screen
// or the scrolling list of its loaded posts (or the empty-state picture), and
// after the list the one action a row chose this frame.
#include "desktop/conversation/messages.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "audio/recording.h"
#include "desktop/calls/presentation.h"
#include "desktop/conversation/clips.h"
#include "gui/paint.h"
#include "kit/icons.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// The page a scroll area last showed is kept in the toolkit's int storage:
// the request counter modulo this (a change is all that matters).
constexpr std::uint64_t kPageKeyModulus = 1u << 30;

// Full Unicode lower-casing of UTF-8 text.
std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps folding independent of the system language: "I" becomes "i" even on a
  // Turkish desktop, so searches behave alike everywhere.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The query must already be folded with lower_case, as visible_posts does; only the post's side is
// folded here. An empty query accepts every post, and a hit in the text, the author's name or the
// attached file's name is enough.
bool matches(const Post& post, const std::string& query) {
  if (query.empty()) return true;
  if (lower_case(post.text).find(query) != std::string::npos) return true;
  if (lower_case(post.name).find(query) != std::string::npos) return true;
  return post.file && lower_case(post.file->name).find(query) != std::string::npos;
}

// Linear search of the loaded page only. The result points into room.page, so it must not be kept
// once the page may change; null means the post is not loaded.
const Post* loaded_post(const Room& room, std::string_view mid) {
  for (const Post& p : room.page)
    if (p.mid == mid) return &p;
  return nullptr;
}

// Works from the loaded post, so a mid that is no longer on the page changes nothing. A bookmark
// is identified by room and mid together.
void add_to_favourites(DesktopState& desktop, const ChatTarget& chat, std::string_view mid) {
  SessionState& s = desktop.session_state;
  const Room* room = find_room(s, chat);
  const Post* post = room ? loaded_post(*room, mid) : nullptr;
  if (!post) return;
  std::vector<Bookmark>& list = s.settings.bookmarks;
  const bool present = std::any_of(list.begin(), list.end(), [&](const Bookmark& b) {
    return b.room == chat.room && b.mid == mid;
  });
  // Checked before the size limit, so choosing an existing bookmark opens the favourites list even
  // when that list is full.
  if (present) {
    open_dialog(desktop, DialogKind::favourites);
    return;
  }
  if (list.size() >= kMaxBookmarks) {
    show_status_toast(desktop, "В избранном уже 500 сообщений");
    return;
  }
  // Inserting at the front keeps the most recently added bookmark first.
  list.insert(list.begin(),
              Bookmark{chat.room, post->ch, post->mid, post->name, post->text, post->file});
  (void)save_settings(s);
  show_status_toast(desktop, "Добавлено в избранное");
}

namespace {
// The mixer's speed as the row's chip index: 1x, 1.5x, 2x.
std::uint8_t speed_index(std::uint64_t speed) {
  // Steps above normal become the index, capped at the last chip: normal or below gives 0, normal
  // + 1 gives 1, normal + 5 still gives 2. Testing for normal first also keeps the unsigned
  // subtraction from wrapping.
  return speed <= kVoiceSpeedNormal
             ? 0
             : static_cast<std::uint8_t>(std::min<std::uint64_t>(speed - kVoiceSpeedNormal, 2));
}
}  // namespace

// Toggles one attachment. A click on the clip that is playing or being fetched ends it; a click on
// another one ends the current clip and starts fetching the new one.
void open_attachment(DesktopState& desktop, const ChatTarget& chat, const FileInfo& file,
                     std::optional<std::uint64_t> voice_ms) {
  ChatMedia& media = desktop.chat_media;
  // Must be decided before the reset below, which clears the state being compared. An unset id
  // equals no file id.
  const bool same = media.playing_clip == file.id || media.fetching_clip == file.id;
  reset_chat_media(desktop);  // stops any playback
  if (same) return;           // a second click stops
  desktop.chat_media.fetching_ms = voice_ms.value_or(0);
  // The clip counts as being fetched only if a job really started; without one the id stays unset,
  // so the next click is a new attempt and not a stop.
  if (std::optional<ReplyReceiver<ClipResult>> job =
          start_attachment_fetch(desktop, chat.room, file, voice_ms)) {
    desktop.chat_media.clip_job = std::move(*job);
    desktop.chat_media.fetching_clip = file.id;
    desktop.chat_media.fetching_file = file;
  }
}

void paint_empty_state(DesktopState& desktop, GuiContext& ctx, const Rect& list,
                       const ChatTarget& chat, const Room& room) {
  const Painter p = window_painter(ctx);
  // Everything hangs off the centre of the list. With cy = 300 the circle spans 219 to 283, the
  // title band 300 to 332 and the subtitle band 333 to 361.
  const float cx = list.center().x, cy = list.center().y;
  fill_circle(p, {cx, cy - 49}, 32, accent_tint_color());
  std::string_view icon = "chat", title = "Начало разговора";
  std::string subtitle = "Напишите первое сообщение";
  // A search or file filter takes precedence over the group text, because an empty result then
  // says nothing about whether the chat has posts.
  if (!room.history_query.empty() || room.files_only) {
    icon = "search";
    title = "На этой странице совпадений нет";
    subtitle = "Попробуйте другой запрос";
  } else if (chat.group) {
    icon = "hash";
    title = "Первое сообщение за вами";
    subtitle = "Друзья могут вступить по имени @" + chat.name;
  }
  (void)desktop;
  paint_icon(p, cx, cy - 49, icon, 29, accent_color());
  paint_text_centered(p, {list.left, cy, list.right, cy + 32}, title, 21, text_color(), true);
  paint_text_centered(p, {list.left, cy + 33, list.right, cy + 61}, subtitle, 14,
                      muted_text_color(), false);
}

}  // namespace

// [SECTION] slot and pending hide

RowAction mid_action(RowActionKind kind, std::string mid) {
  RowAction a;
  a.kind = kind;
  a.mid = std::move(mid);
  return a;
}
RowAction reply_action(Quote quote) {
  // The mid is copied out before the quote is moved on the next line; the other order would read a
  // moved-from string.
  RowAction a = mid_action(RowActionKind::Reply, quote.mid);
  a.quote = std::move(quote);
  return a;
}
RowAction mark_seen_action(std::int64_t seq, std::string mid) {
  RowAction a = mid_action(RowActionKind::MarkSeen, std::move(mid));
  a.seq = seq;
  return a;
}
RowAction react_action(std::optional<std::string> emoji, std::string mid) {
  RowAction a = mid_action(RowActionKind::React, std::move(mid));
  a.emoji = std::move(emoji);
  return a;
}
RowAction delete_action(std::uint64_t revision, std::string mid) {
  RowAction a = mid_action(RowActionKind::DeleteForEveryone, std::move(mid));
  a.revision = revision;
  return a;
}
RowAction copy_action(std::string text) {
  RowAction a;
  a.kind = RowActionKind::CopyText;
  a.text = std::move(text);
  return a;
}
RowAction file_action(RowActionKind kind, FileInfo file, std::optional<std::uint64_t> voice_ms) {
  RowAction a;
  a.kind = kind;
  a.file = std::move(file);
  a.voice_ms = voice_ms;
  return a;
}
RowAction speed_action() {
  RowAction a;
  a.kind = RowActionKind::NextVoiceSpeed;
  return a;
}

// An explicit choice replaces whatever the slot holds, including a read receipt offered earlier in
// the frame. If several rows choose, the last one wins.
void choose_row_action(RowActionSlot& slot, RowAction action) {
  slot = std::move(action);
}

// A receipt only fills an empty slot, so it cannot displace a user's choice; of several offers the
// first one stays.
void offer_mark_seen(RowActionSlot& slot, std::int64_t seq, std::string mid) {
  if (slot) return;
  slot = mark_seen_action(seq, std::move(mid));
}

// Derives the storage id from the chat's identity. The separators keep neighbouring fields apart,
// so room "a" with name "bc" differs from room "ab" with name "c"; the two flags are one character
// each and need none between them.
WidgetId pending_hide_id(const ChatTarget& chat) {
  const std::string key = "hiding\x1f" + chat.room + "\x1f" + chat.name + "\x1f" +
                          (chat.group ? "1" : "0") + (chat.own ? "1" : "0");
  return ImHashStr(key.c_str());
}

// Hands out a copy, so the caller's value stays usable after clear_pending_hide removes the stored
// one.
std::optional<PendingHide> pending_hide(GuiContext& ctx, const ChatTarget& chat) {
  if (const PendingHide* h = ctx.memory().find<PendingHide>(pending_hide_id(chat))) return *h;
  return std::nullopt;
}

void set_pending_hide(GuiContext& ctx, const ChatTarget& chat, PendingHide hide) {
  ctx.memory().set(pending_hide_id(chat), std::move(hide));
}

void clear_pending_hide(GuiContext& ctx, const ChatTarget& chat) {
  ctx.memory().remove<PendingHide>(pending_hide_id(chat));
}

// [SECTION] visible posts and receipts

std::vector<Post*> visible_posts(Room& room, const Settings& settings) {
  // Folded once here instead of once per post; an empty query stays empty and lets every post
  // through.
  const std::string query = lower_case(room.history_query);
  std::vector<Post*> out;
  out.reserve(room.page.size());
  for (Post& post : room.page) {
    if (post.ch != room.channel || settings.hidden_posts.count(post.mid)) continue;
    // These pointers lead into room.page. They serve the current frame only and must not outlive a
    // change to the page.
    if (matches(post, query)) out.push_back(&post);
  }
  return out;
}

// A hidden post has no row that could offer its receipt, so the newest one is handled here. With
// own_seen = 40, a hidden newest post with seq 41 yields a receipt and one with seq 40 yields
// none.
std::optional<RowAction> hidden_newest_receipt(const Room& room, const Settings& settings) {
  if (room.page.empty()) return std::nullopt;
  const Post& newest = room.page.back();
  if (!settings.hidden_posts.count(newest.mid) || newest.ch != room.channel) return std::nullopt;
  // The last loaded post stands for the end of the chat only when nothing newer or pending is
  // flagged and no filter is active; otherwise no receipt is made.
  if (newest.seq <= room.own_seen || room.newer || room.history_pending || room.files_only ||
      !room.history_query.empty())
    return std::nullopt;
  return mark_seen_action(newest.seq, newest.mid);
}

// Posts count as seen only while the window has focus and neither a dialog nor a call offer is up.
bool receipts_allowed(const DesktopState& desktop, bool focused) {
  return desktop.dialog == DialogKind::none && !desktop.session_state.call_offer && focused;
}

// [SECTION] actions

void carry_out_row_action(DesktopState& desktop, GuiContext& ctx, const ChatTarget& chat,
                          const RowAction& a) {
  SessionState& s = desktop.session_state;
  // Actions carry ids and values rather than pointers to posts, so cases that need the room or the
  // post look it up again and do nothing if it is gone.
  switch (a.kind) {
    case RowActionKind::NextVoiceSpeed:
      if (s.audio) cycle_voice_playback_speed(*s.audio);
      break;
    case RowActionKind::AddToFavourites:
      add_to_favourites(desktop, chat, a.mid);
      break;
    case RowActionKind::HideLocally:
      // The pending state ends together with the hide itself. From the next frame visible_posts
      // drops the post, and hidden_newest_receipt takes over its receipt if it was the newest.
      clear_pending_hide(ctx, chat);
      s.settings.hidden_posts.insert(a.mid);
      (void)save_settings(s);
      show_status_toast(desktop, "Сообщение скрыто на этом компьютере");
      break;
    case RowActionKind::Reply:
      if (Room* room = find_room(s, chat); room && a.quote) {
        room->reply_to = a.quote;
        desktop.focus_request = true;
      }
      break;
    case RowActionKind::Forward:
      desktop.forward_target = ForwardTarget{chat, a.mid};
      open_dialog(desktop, DialogKind::forward);
      break;
    case RowActionKind::ShowInChat:
      // Search and gallery are closed and their query state emptied first, so that the chat is in
      // view when the history around this post is requested.
      desktop.search_open = false;
      desktop.gallery_open = false;
      desktop.gallery_tab = 0;
      desktop.page_query.clear();
      desktop.query_edited_at.reset();
      (void)request_history(s, chat, "", false, "", a.mid, 0);
      break;
    case RowActionKind::MarkSeen:
      // The conditions are tested here, at the point of sending, so they cover both receipts
      // offered by rows and the one for a hidden newest post.
      if (receipts_allowed(desktop, window_focused(ctx))) (void)send_seen(s, chat, a.mid, a.seq);
      break;
    case RowActionKind::React:
      // An action without an emoji asks for the picker, which is told the room and post it should
      // react to.
      if (a.emoji) {
        send_reaction(desktop, chat, a.mid, *a.emoji);
      } else {
        desktop.picker.reaction_target = std::pair{chat.room, a.mid};
        open_dialog(desktop, DialogKind::emoji);
      }
      break;
    case RowActionKind::Edit: {
      const Room* room = find_room(s, chat);
      const Post* post = room ? loaded_post(*room, a.mid) : nullptr;
      // Only a loaded post under the user's own name can be edited; anything else leaves the
      // dialog closed.
      if (!post || post->name != s.user_name) break;
      // A file sent without a caption carries its name as text. For file "a.png" with text "a.png"
      // the editor starts empty, while "a.png, final" is kept as a real caption.
      const bool file_name_only = post->file && post->file->name == post->text;
      desktop.edit_target = EditTarget{chat, post->mid, post->revision,
                                       file_name_only ? std::string() : post->text, std::nullopt};
      open_dialog(desktop, DialogKind::edit_message);
      break;
    }
    case RowActionKind::DeleteForEveryone:
      desktop.delete_target = DeleteTarget{chat, a.mid, a.revision};
      open_dialog(desktop, DialogKind::delete_message);
      break;
    case RowActionKind::CopyText:
      ImGui::SetClipboardText(a.text.c_str());
      show_status_toast(desktop, "Скопировано");
      play_event_sound(s, SoundKind::copying);
      break;
    case RowActionKind::SaveFile:
      if (a.file) save_attachment(desktop, *a.file);
      break;
    case RowActionKind::OpenFile:
      if (a.file) open_attachment(desktop, chat, *a.file, a.voice_ms);
      break;
  }
}

// [SECTION] the message area

RowPassStats message_area_pass(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom) {
  SessionState& s = desktop.session_state;
  // Polled before the room lookup and the early returns below, so finished thumbnails are
  // collected even in frames that draw no list.
  poll_thumbnail_job(desktop.thumbnails, ctx, s.now());
  Room* room = find_room(s, chat);
  if (!room) return {};
  const Theme& theme = active_theme(desktop);
  const float Lc = pane.left + 24, Rc = pane.right - 24;
  const Rect background{pane.left, top, pane.right, bottom};
  // Leaves 12 above and 8 below: top 100 and bottom 700 give a list from 112 to 692. The height
  // never drops below 40, however short the area is.
  const Rect list{Lc, top + 12, Rc, top + 12 + std::max(bottom - top - 20, 40.0f)};
  const bool watching = desktop.screen_share && desktop.screen_share->presenter.has_value();

  // 1. The chat's own background.
  const auto wall = theme.room_walls.find(chat.room);
  if (wall != theme.room_walls.end() && !wall->second.empty() && !watching) {
    const Painter p = with_clip(window_painter(ctx), background);
    fill_rect(p, background, 0, background_color());
    const bool animate = desktop.dialog == DialogKind::none && !desktop.settings_view &&
                         !desktop.screen_share && !s.call_offer;
    paint_wallpaper(wall->second, p, background, 0, theme, animate);
  }
  // 2. The watched screen takes the area for the frame.
  if (paint_share_video(desktop, ctx, list, false)) return {};

  // 4. Sharp previews.
  const bool sharp = theme.sharp_previews && desktop.dialog == DialogKind::none &&
                     !desktop.settings_view && !desktop.chat_media.clip_job && !s.ended &&
                     !s.voice_room && !s.call_offer && window_focused(ctx);

  // 5, 6. Visible posts and the receipt of a hidden newest post.
  RowActionSlot slot = hidden_newest_receipt(*room, s.settings);
  RowContext rc;
  rc.posts = visible_posts(*room, s.settings);
  RowPassStats stats;
  if (rc.posts.empty()) {
    paint_empty_state(desktop, ctx, list, chat, *room);
  } else {
    rc.view = list;
    rc.font = theme.font;
    rc.compact = theme.compact;
    rc.animation = theme.animation;
    rc.bubble_opacity = theme.bubble_opacity;
    rc.hiding = pending_hide(ctx, chat);
    // Rows write into this local slot, which may already hold the hidden post's receipt; the
    // pointer is good only for this pass.
    rc.slot = &slot;
    rc.own_name = s.user_name;
    rc.room = room;
    rc.chat = chat;
    if (desktop.chat_media.playing_clip && s.audio) {
      // Without a progress value the field stays unset, and no row is presented as playing.
      if (std::optional<float> progress = voice_playback_progress(*s.audio))
        rc.playing = PlayingVoice{*desktop.chat_media.playing_clip, *progress,
                                  speed_index(voice_playback_speed(*s.audio))};
    }
    rc.sharp_previews = sharp;
    rc.thumbnails = &desktop.thumbnails;
    rc.fetch_thumbnail = &desktop.files.fetch_thumbnail;
    rc.session = &s;

    // 8. The scroll area, one per chat and channel, so that each keeps its
    // scroll position. The toolkit keeps every area it ever saw, so the page
    // is not part of the id: a new page (the room's request counter moved)
    // starts at its end instead.
    const std::string key = "messages\x1f" + chat.room + "\x1f" + chat.name + "\x1f" +
                            (chat.group ? "1" : "0") + "\x1f" + std::to_string(room->channel);
    ImGui::SetCursorScreenPos(ImVec2(list.left, list.top));
    // Zero padding and spacing leave the rows in full control of their positions. The two style
    // variables and one colour pushed here must be popped in equal number after the child ends.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    if (ImGui::BeginChild(key.c_str(), ImVec2(list.width(), list.height()), false,
                          ImGuiWindowFlags_NoBackground)) {
      // Fetched inside the child, so this storage belongs to this one scroll area and each chat
      // and channel remembers its own page.
      ImGuiStorage& memory = *ImGui::GetStateStorage();
      const ImGuiID page_key = ImGui::GetID("page");
      // The remainder fits a non-negative int, so it can never equal the -1 default below; an area
      // seen for the first time therefore counts as a new page.
      const int page = static_cast<int>(room->history_counter % kPageKeyModulus);
      const bool new_page = memory.GetInt(page_key, -1) != page;
      memory.SetInt(page_key, page);
      // Read before the rows are submitted, so the limit still reflects the previous frame: a
      // reader at the end then follows a post that arrives now. The slack of 1 absorbs fractions:
      // with a limit of 400, 399.5 is at the end and 398 is not.
      const bool at_end = new_page || ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1;
      stats = message_row(ctx, rc);
      // Called after the last row, where the cursor marks the end of the content; 1.0 aligns that
      // point with the bottom edge.
      if (at_end) ImGui::SetScrollHereY(1.0f);
    }
    // EndChild is required even when BeginChild returned false, so it stays outside the condition.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
  }
  // 9. The frame's one action.
  if (slot) carry_out_row_action(desktop, ctx, chat, *slot);
  return stats;
}

// The plain entry point for callers that have no use for the row statistics.
void conversation_message_area(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom) {
  (void)message_area_pass(desktop, ctx, pane, chat, top, bottom);
}

}  // namespace lumeko
