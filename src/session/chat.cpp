// Posts, edits, deletions, reactions, read marks and history pages.
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "records/text.h"
#include "session/session.h"

namespace lumeko {
namespace {

// Searches in order and returns a pointer into the deque, which must not be kept across an erase.
// Null means the post is not held.
Post* find_post(std::deque<Post>& posts, std::string_view mid) {
  for (Post& p : posts)
    if (p.mid == mid) return &p;
  return nullptr;
}

// True when the page reaches the newest post and is not narrowed by a search or the files filter.
// Only then may new posts be added at its end.
bool shows_live_page(const Room& room) {
  return !room.newer && room.history_query.empty() && !room.files_only;
}

void append_live(Room& room, const Post& post) {
  if (post.ch != room.channel || !shows_live_page(room)) return;
  // A full page loses its oldest post, and older is set because the history now continues before
  // the page.
  if (room.page.size() >= page_limit) {
    room.page.pop_front();
    room.older = true;
  }
  room.page.push_back(post);
}

// unread has to match whether unread_channels is empty, so both change together.
void mark_unread(Room& room, std::uint64_t channel) {
  room.unread_channels.insert(channel);
  room.unread = true;
}

void clear_staging(Room& room) {
  room.staging_request.reset();
  room.staging.clear();
}

void drop_quote_of(Post& post, std::string_view mid) {
  if (post.reply && post.reply->mid == mid) {
    post.reply.reset();
    // The cached row was built with the quote, so it must be rebuilt without it.
    post.row_cache.reset();
  }
}

// Removes the post and then clears quotes of it in the posts that remain, so its text does not
// live on inside replies.
void delete_from(std::deque<Post>& posts, std::string_view mid) {
  std::erase_if(posts, [&](const Post& p) { return p.mid == mid; });
  for (Post& p : posts)
    drop_quote_of(p, mid);
}

bool alerts_allowed(const SessionState& state, const ChatTarget& key,
                    const nlohmann::json& message) {
  return !read_true(message, "silent") && !state.settings.silent.contains(key.room) &&
         !state.sharing_screen && !state.settings.games.streamer &&
         state.settings.card.mood != do_not_disturb;
}

// name -> channel -> sequence; nothing when any part is of another kind.
std::optional<ReadMarks> read_marks(const nlohmann::json& message) {
  auto it = message.find("seen");
  if (it == message.end() || !it->is_object()) return std::nullopt;
  ReadMarks out;
  for (const auto& [name, channels] : it->items()) {
    if (!channels.is_object()) return std::nullopt;
    auto& inner = out[name];
    for (const auto& [index, seq] : channels.items()) {
      std::uint64_t channel = 0;
      const char* end = index.data() + index.size();
      auto [ptr, ec] = std::from_chars(index.data(), end, channel);
      // The whole key has to be a number: "12" passes, while "" and "12a" reject the entire set of
      // marks.
      if (index.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
      // The value is wrapped in an object because read_i64 looks a field up by name.
      nlohmann::json holder = {{"v", seq}};
      auto value = read_i64(holder, "v");
      if (!value) return std::nullopt;
      inner[channel] = *value;
    }
  }
  return out;
}

}  // namespace

void on_chat(SessionState& state, const ChatTarget& key, Room& room, const nlohmann::json& message,
             const std::optional<ChatTarget>& looked_at) {
  auto read = post_from_value(message);
  if (!read) return;
  Post post = std::move(*read);

  // A quote shows only what this computer opened itself: the relayed text of a
  // quote is never trusted, and a quote of a post not held here shows none.
  if (post.reply) {
    // Staging is searched first, since a reply on a page being loaded usually quotes a post from
    // that same page.
    const Post* quoted = find_post(room.staging, post.reply->mid);
    if (!quoted) quoted = find_post(room.page, post.reply->mid);
    post.reply->text = quoted ? first_chars(quoted->text, quote_chars) : std::string();
  }

  // Between "reset" and "loaded" the posts are the page's: kept for the
  // current request, dropped for a stale one. The page of the current request
  // is of the channel it asked for, so a post of another channel arriving
  // meanwhile is live; the channel of a stale page is not known, and all its
  // posts are dropped.
  if (room.staging_request) {
    // history_counter holds the number of the latest request, so a reset with another number
    // belongs to a page no longer wanted.
    const bool current = *room.staging_request == room.history_counter;
    if (!current || post.ch == room.history_channel) {
      // Posts beyond page_limit are dropped, yet still return here so that history is not
      // announced as new messages.
      if (current && room.staging.size() < page_limit) room.staging.push_back(std::move(post));
      return;
    }
  }

  const bool own = post.name == state.user_name;
  // The arrival time is set only for live posts, before the copies into last_post and the page, so
  // both carry it.
  post.arrived_at = state.now();
  room.last_post = post;
  append_live(room, post);
  // In the room being looked at, a post with seq above 0 is still marked unread; only one without
  // a positive seq is skipped there. Own posts are not marked.
  if (!own && (!looked_at || post.seq > 0 || !(*looked_at == key))) mark_unread(room, post.ch);
  // This may reorder the room list, so room is not used after it. key does not depend on the list.
  move_room_to_front(state, key);
  // The user's own post plays the sending sound without asking alerts_allowed, so silencing a room
  // does not affect it.
  if (own) {
    play_event_sound(state, SoundKind::sending);
  } else if (alerts_allowed(state, key, message)) {
    if (state.settings.audio.alerts) state.last_notification = key;
    play_event_sound(state, SoundKind::message);
  }
}

namespace {

// Whether an edit may replace the stored post.
bool edit_allowed(const Post& stored, const nlohmann::json& message) {
  const bool sealed = read_true(message, "sealed");
  if (stored.sealed && !sealed) return false;
  if (!sealed) return true;
  const auto name = read_text(message, "name");
  const auto ch = read_u64(message, "ch");
  return name && *name == stored.name && ch && *ch == stored.ch;
}

}  // namespace

void on_edited(Room& room, const nlohmann::json& message) {
  const auto mid = read_text(message, "mid");
  const auto revision = read_u64(message, "revision");
  const auto text = read_text(message, "text");
  // last_post is a separate copy and may not be on the loaded page, so it is updated on its own.
  // Only a higher revision counts: with 3 stored, a repeated 3 is ignored and 4 replaces it.
  if (room.last_post && mid && *mid == room.last_post->mid && revision &&
      *revision > room.last_post->revision) {
    if (!edit_allowed(*room.last_post, message)) return;
    room.last_post->text = text.value_or("");
    room.last_post->revision = *revision;
  }
  if (!mid || !text || !revision) return;
  Post* post = find_post(room.page, *mid);
  if (!post || *revision <= post->revision || !edit_allowed(*post, message)) return;
  post->sealed = read_true(message, "sealed");
  post->text = *text;
  post->revision = *revision;
  // The cached row still shows the old text.
  post->row_cache.reset();
}

void on_post_deleted(SessionState& state, const ChatTarget& key, Room& room,
                     const nlohmann::json& message) {
  const auto mid = read_text(message, "mid");
  if (!mid || mid->empty()) return;
  delete_from(room.page, *mid);
  // The staged page is cleaned too, or a post deleted during loading would return when the page is
  // shown.
  delete_from(room.staging, *mid);
  if (room.reply_to && room.reply_to->mid == *mid) room.reply_to.reset();

  if (room.last_post) {
    if (room.last_post->mid == *mid) {
      // The page does not hold the newest posts of this channel, so no replacement is known and
      // last_post stays empty.
      if (!shows_live_page(room) || room.last_post->ch != room.channel) {
        room.last_post.reset();
      } else {
        if (room.page.empty())
          room.last_post.reset();
        else
          room.last_post = room.page.back();
        // The deleted post may have been the only unread one. With own_seen 7, deleting 8 leaves 7
        // as the last, so the channel is read. The room stays unread if another channel still is.
        if (!room.last_post || room.own_seen >= room.last_post->seq) {
          room.unread_channels.erase(room.channel);
          room.unread = !room.unread_channels.empty();
        }
      }
    }
    if (room.last_post) drop_quote_of(*room.last_post, *mid);
  }

  Settings& settings = state.settings;
  const auto before = settings.bookmarks.size();
  std::erase_if(settings.bookmarks,
                [&](const Bookmark& b) { return b.room == key.room && b.mid == *mid; });
  const bool removed = settings.bookmarks.size() != before;
  const bool unhidden = settings.hidden_posts.erase(*mid) > 0;
  // Settings are written only when the deletion removed a bookmark or a hidden mark.
  if (removed || unhidden) (void)save_settings(state);
}

void on_reactions(SessionState& state, Room& room, const nlohmann::json& message) {
  const auto mid = read_text(message, "mid");
  if (!mid) return;
  Post* post = find_post(room.page, *mid);
  if (!post) return;
  auto value = message.find("reactions");
  if (value == message.end()) return;
  auto reactions = reactions_from_value(*value);
  // A malformed value leaves the previous reactions in place.
  if (!reactions) return;
  post->reactions = std::move(*reactions);
  post->reactions_changed_at = state.now();
}

void on_seen(Room& room, const nlohmann::json& message) {
  const auto ch = read_u64(message, "ch");
  const auto seq = read_i64(message, "seq");
  if (!ch || !seq) return;
  room.read_marks[read_text(message, "name").value_or("")][*ch] = *seq;
}

void on_reset(Room& room, const nlohmann::json& message) {
  // A missing number becomes 0, and on_loaded reads its own the same way, so the two still match.
  room.staging_request = read_u64(message, "request").value_or(0);
  room.staging.clear();
}

void on_loaded(SessionState& state, Room& room, const nlohmann::json& message) {
  const std::uint64_t r = read_u64(message, "request").value_or(0);
  // A stale answer drops its staged posts but leaves history_pending set, because the newer
  // request is still waiting.
  if (r != room.history_counter) {
    clear_staging(room);
    return;
  }
  // The page is replaced only if a reset with the same number came first. Otherwise the request is
  // just closed and the old page stays.
  if (room.staging_request && *room.staging_request == r) {
    room.page = std::move(room.staging);
    room.page_request = r;
    // Both flags must be set before shows_live_page is asked below, as it reads newer.
    room.older = read_true(message, "older");
    room.newer = read_true(message, "newer");
    room.read_marks = read_marks(message).value_or(ReadMarks{});
    room.own_seen = 0;
    if (auto mine = room.read_marks.find(state.user_name); mine != room.read_marks.end())
      if (auto seq = mine->second.find(room.channel); seq != mine->second.end())
        room.own_seen = seq->second;
    if (shows_live_page(room) && !room.page.empty() &&
        (!room.last_post || room.last_post->seq <= room.page.back().seq))
      room.last_post = room.page.back();
  }
  room.history_pending = false;
  room.page_loaded = true;
  room.history_sent_at.reset();
  clear_staging(room);
}

void on_history_failed(SessionState& state, const nlohmann::json& message) {
  const std::string room_id = read_text(message, "room").value_or("");
  for (auto& [key, room] : state.rooms) {
    if (key.room != room_id) continue;
    const auto request = read_u64(message, "request");
    if (request && *request == room.history_counter) {
      room.history_pending = false;
      room.history_sent_at.reset();
      // Marking newer posts as missing makes shows_live_page false, so live posts are not appended
      // after a gap.
      room.newer = true;
      const auto text = read_text(message, "text");
      if (text)
        state.notice = sanitize_server_error(*text);
      else
        state.notice.reset();
    }
    return;
  }
}

void expire_history_requests(SessionState& state) {
  const Instant now = state.now();
  for (auto& [key, room] : state.rooms) {
    if (!room.history_sent_at) continue;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *room.history_sent_at);
    // Whole seconds are compared, so a request expires once its age reaches history_timeout.
    if (age < history_timeout) continue;
    room.history_pending = false;
    room.history_sent_at.reset();
    // Posts staged so far are an incomplete page, so they are dropped rather than shown.
    clear_staging(room);
    room.page_loaded = false;
    room.newer = true;
    state.notice = std::string(history_expired_text);
  }
}

}  // namespace lumeko
