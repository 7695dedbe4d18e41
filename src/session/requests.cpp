// Requests of the session: read receipts, history pages, room profiles,
// answers to requests and declined calls.
#include <nlohmann/json.hpp>

#include "records/text.h"
#include "session/session.h"

namespace lumeko {
namespace {

bool is_white(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims blanks at both ends in a forward pass, `end` following the last non-blank character: "  ab
// " gives begin 2 and end 4. The cut to history_query_chars comes after trimming, so leading
// blanks do not use up the limit.
std::string trim_query(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = utf8_char_at(text, begin);
    if (!is_white(c.value)) break;
    begin += c.bytes;
  }
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const Utf8Char c = utf8_char_at(text, at);
    at += c.bytes;
    if (!is_white(c.value)) end = at;
  }
  return first_chars(text.substr(begin, end - begin), history_query_chars);
}

}  // namespace

bool send_seen(SessionState& state, const ChatTarget& target, std::string_view mid,
               std::int64_t seq) {
  Room* room = find_room(state, target);
  if (!room) return false;
  const Instant now = state.now();
  // Receipts of one room are spaced by seen_interval: 300 ms after the last one the call is
  // refused, 420 ms after it is let through.
  if (room->seen_sent_at && std::chrono::duration_cast<std::chrono::milliseconds>(
                                now - *room->seen_sent_at) < seen_interval)
    return false;
  // Read marks just move forward: with own_seen at 50, a seq of 50 or less sends nothing.
  if (seq <= room->own_seen) return false;
  if (!send_command(state.connection.outgoing,
                    {{"t", "seen"}, {"mid", std::string(mid)}, {"room", target.room}}))
    return false;
  room->own_seen = seq;
  room->seen_sent_at = now;
  // Just the open channel becomes read; the room stays unread while another channel has unread
  // posts.
  room->unread_channels.erase(room->channel);
  room->unread = !room->unread_channels.empty();
  return true;
}

// Returns null for an unknown room alone. When the request cannot be queued, the room is returned
// with its history state untouched and a notice set.
Room* request_history(SessionState& state, const ChatTarget& target, std::string_view query,
                      bool files, std::string_view direction,
                      const std::optional<std::string>& anchor, std::uint8_t gallery) {
  Room* room = find_room(state, target);
  if (!room) return nullptr;
  std::string prepared = trim_query(query);
  // The number is stored once the request is queued, so a failed attempt does not use one up.
  const std::uint64_t n = room->history_counter + 1;
  // The request carries an empty query; the trimmed search text stays on this side in
  // `history_query`.
  nlohmann::json request = {{"t", "history"},    {"room", target.room}, {"ch", room->channel},
                            {"request", n},      {"query", ""},         {"files", files},
                            {"gallery", gallery}};
  // The page is extended from its own edge: "after" names the seq of its last post, "before" that
  // of its first, and an empty page sends null. Any other direction sends neither.
  if (direction == "after")
    request["after"] =
        room->page.empty() ? nlohmann::json() : nlohmann::json(room->page.back().seq);
  else if (direction == "before")
    request["before"] =
        room->page.empty() ? nlohmann::json() : nlohmann::json(room->page.front().seq);
  if (anchor) request["anchor"] = *anchor;
  if (!send_command(state.connection.outgoing, std::move(request))) {
    state.notice = std::string(history_request_failed_text);
    return room;
  }
  room->history_counter = n;
  // The channel is recorded with the request, because the user may switch channels before the
  // answer comes.
  room->history_channel = room->channel;
  room->history_pending = true;
  room->history_sent_at = state.now();
  room->history_query = std::move(prepared);
  room->files_only = files;
  return room;
}

Room* request_profiles(SessionState& state, const ChatTarget& target) {
  Room* room = find_room(state, target);
  if (!room) return nullptr;
  if (room->community && room->cards.size() < room->members.size())
    if (!send_command(state.connection.outgoing, {{"t", "profiles"}, {"room", target.room}}))
      state.notice = std::string(profiles_request_failed_text);  // asked again on the next open
  // Brings the room back to its plain latest page: when none is loaded or on its way, or when a
  // search, the files view or an older page is showing. The empty query and false `files` passed
  // here reset those filters.
  if ((!room->page_loaded && !room->history_pending) || !room->history_query.empty() ||
      room->files_only || room->newer)
    return request_history(state, target, "", false, "", std::nullopt, 0);
  return room;
}

// An answer or a decline that could not be queued keeps what it answers, so
// that the dialog or the ringing call stays and the user may try again.
bool answer_request(SessionState& state, bool accept) {
  if (!state.pending_request) return false;
  if (!send_command(state.connection.outgoing,
                    {{"t", "answer"}, {"accept", accept}, {"name", state.pending_request->name}})) {
    state.notice = std::string(answer_failed_text);
    return false;
  }
  state.pending_request.reset();
  return true;
}

bool decline_call(SessionState& state) {
  if (!state.call_offer) return false;
  // Shares the sending with decline_expired_call and adds the notice, which the per-frame retry
  // leaves out so as not to repeat it.
  if (!decline_expired_call(state)) {
    state.notice = std::string(decline_failed_text);
    return false;
  }
  return true;
}

bool decline_expired_call(SessionState& state) {
  if (!state.call_offer) return false;
  if (!send_command(state.connection.outgoing,
                    {{"t", "decline"}, {"room", state.call_offer->room}}))
    return false;
  // The offer supplies the room id for the command above, so it is cleared after queuing; the
  // ringing tone stops with it.
  state.call_offer.reset();
  state.audio->set_loop_tone(SoundKind::none);
  return true;
}

}  // namespace lumeko
