// The per-frame application of server messages.
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "session/session.h"

namespace lumeko {
namespace {

// Opens a sealed "text" in place and sets "sealed" to whether that worked. A
// plain text stays as it is, and never counts as sealed.
void open_sealed_text(const SessionState& state, nlohmann::json& message) {
  // Whatever the message itself claimed is overwritten first, so "sealed" is true only when the
  // text was opened here. edit_allowed relies on this.
  message["sealed"] = false;
  auto text = message.find("text");
  if (text == message.end() || !text->is_string()) return;
  const auto& value = text->get_ref<const std::string&>();
  // Text without the prefix is left as it is. The prefix alone still counts as sealed text and
  // goes on to be opened.
  if (value.size() < 4 || value.compare(0, 4, "lm1.") != 0) return;
  std::optional<std::string> opened;
  // Without an identity nothing can be opened, and the text is replaced just as after a failed
  // attempt, so the raw sealed form is not shown.
  if (state.identity) opened = e2e::unseal_text(*state.identity, message);
  if (opened) {
    message["text"] = std::move(*opened);
    message["sealed"] = true;
  } else {
    message["text"] = std::string(unavailable_text);
  }
}

void apply_room_message(SessionState& state, std::string_view t, const ChatTarget& key, Room& room,
                        const nlohmann::json& message, const std::optional<ChatTarget>& looked_at) {
  // Each kind goes to one handler and an unknown kind is ignored. A handler can remove or move the
  // room, so room is not touched after the call.
  if (t == "open") {
    on_open(state, key);
  } else if (t == "removed") {
    on_removed(state, key);
  } else if (t == "card") {
    on_card(room, message);
  } else if (t == "group_photo") {
    on_group_photo(room, key, message);
  } else if (t == "decline") {
    on_room_decline(state, key);
  } else if (t == "reset") {
    on_reset(room, message);
  } else if (t == "loaded") {
    on_loaded(state, room, message);
  } else if (t == "chat") {
    on_chat(state, key, room, message, looked_at);
  } else if (t == "edited") {
    on_edited(room, message);
  } else if (t == "post_deleted") {
    on_post_deleted(state, key, room, message);
  } else if (t == "reactions") {
    on_reactions(state, room, message);
  } else if (t == "seen") {
    on_seen(room, message);
  } else if (t == "forwarded") {
    state.notice = std::string(forwarded_text);
  }
}

void session_end(SessionState& state) {
  // The order matters: leave_voice_room clears the room and the joining times that
  // note_session_end needs to decide on a rejoin.
  note_session_end(state);
  leave_voice_room(state);
  state.ended = true;
}

}  // namespace

void apply_server_message(SessionState& state, nlohmann::json message,
                          const std::optional<ChatTarget>& looked_at) {
  // A value that is not an object becomes an empty one. It then has no kind and no room, and falls
  // through without effect.
  if (!message.is_object()) message = nlohmann::json::object();
  const std::string t = read_text(message, "t").value_or("");
  // Opening happens before any handler runs, so on_chat and on_edited see readable text with a
  // "sealed" flag they can rely on.
  if (t == "chat" || t == "edited") open_sealed_text(state, message);
  const std::string room_id = read_text(message, "room").value_or("");

  // These kinds concern the whole session or find their rooms themselves, so they are handled
  // before the lookup, which drops messages for unlisted rooms.
  if (t == "pong") return on_pong(state, message);
  if (t == "note" || t == "error") return on_note(state, message);
  if (t == "account") return on_account(state, message);
  if (t == "privacy") return on_privacy(state, message);
  if (t == "request") return on_request(state, message);
  if (t == "withdrawn") return on_withdrawn(state, message);
  if (t == "activity") return on_activity(state, message);
  if (t == "members") return on_members(state, message);
  if (t == "history_failed") return on_history_failed(state, message);

  const ChatTarget* found = find_room_key(state, room_id);
  if (!found) return;
  const ChatTarget key = *found;  // handlers may reorder or shrink the list
  Room* room = find_room(state, key);
  if (!room) return;
  apply_room_message(state, t, key, *room, message, looked_at);
}

void run_timed_rules(SessionState& state) {
  expire_history_requests(state);
  promote_request(state);
  run_call_timers(state);
  // Gains come last, so a call joined or left by the timers above is already reflected in this
  // frame.
  update_peer_gains(state);
}

std::size_t poll_server_messages(SessionState& state, const std::optional<ChatTarget>& looked_at) {
  // The end ran once when the queue closed; what it left (the call to rejoin)
  // waits for the shell.
  if (state.ended) return 0;
  poll_game_presence(state.presence, state.connection.outgoing);
  update_speaking_marks(state);

  std::size_t taken = 0;
  bool closed = false;
  std::optional<WireItem> item;
  // The limit keeps a long backlog from holding up one frame; the remainder waits for the next
  // call.
  while (taken < frame_message_limit) {
    const TakeStatus status = state.inbox.try_take(item);
    if (status == TakeStatus::empty) break;
    if (status == TakeStatus::closed) {
      closed = true;
      break;
    }
    // Voice items and messages that fail to parse are counted too, since each one left the queue.
    ++taken;
    if (const auto* binary = std::get_if<BinaryItem>(&*item)) {
      on_voice_item(state, *binary);
      continue;
    }
    auto parsed = json::parse(std::get<std::string>(*item));
    if (!parsed) continue;
    apply_server_message(state, std::move(*parsed), looked_at);
    // A handler may end the session, and the messages behind it are then left unread.
    if (state.ended) break;
  }
  // The reader's pending count falls by what was taken, in one step after the loop. It comes
  // before the closed branch so that the last items are counted as well.
  if (state.reader && taken) state.reader->pending->fetch_sub(taken, std::memory_order_acq_rel);
  // Closing skips the timed rules. state.ended is now set, so later calls return at the top and
  // session_end does not run again from here.
  if (closed) {
    session_end(state);
    return taken;
  }
  run_timed_rules(state);
  return taken;
}

}  // namespace lumeko
