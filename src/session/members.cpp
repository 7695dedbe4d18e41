// Room membership, cards and the room lifecycle.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "profile/preferences.h"
#include "records/json.h"
#include "session/session.h"

namespace lumeko {
namespace {

// None for a missing key, a value that is not an array, or a single element that is not a string.
// That differs from an empty list, and on_members relies on it to reject a message without
// channels.
std::optional<std::vector<std::string>> read_text_list(const nlohmann::json& message,
                                                       const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// All or nothing: one element of another kind makes the result empty, so [3, "x"] gives no indexes
// rather than 3.
std::vector<std::uint64_t> read_index_list(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_array()) return {};
  std::vector<std::uint64_t> out;
  for (const auto& v : *it) {
    if (json::kind_of(v) != json::Kind::unsigned_int) return {};
    out.push_back(v.get<std::uint64_t>());
  }
  return out;
}

// Checks that id, name and members agree. A group named "chess" must have the id "g:chess"; a
// direct room needs exactly two members, `name` among them, and the id derived from the user's
// name and the other's.
bool well_formed_room(const SessionState& state, const std::string& room, const std::string& name,
                      bool group, const std::vector<Member>& members) {
  if (has_noncanonical_member_name(members)) return false;
  if (group) return room == "g:" + name;
  return members.size() == 2 && has_member_named(members, name) &&
         room == direct_room_id(state.user_name, name);
}

void replace_reference(std::optional<ChatTarget>& held, const ChatTarget& from,
                       const ChatTarget& to) {
  if (held && *held == from) held = to;
}

// A room already listed under another key for the same id (its ownership
// changed) takes the new key in its place, keeping its state, so that it is
// never listed twice.
void rekey_room(SessionState& state, const ChatTarget& old_key, const ChatTarget& new_key) {
  // Extracting the node changes the key without copying or moving the Room, so its state and
  // address survive.
  auto node = state.rooms.extract(old_key);
  if (node.empty()) return;
  node.key() = new_key;
  state.rooms.insert(std::move(node));
  for (ChatTarget& listed : state.room_list)
    if (listed == old_key) listed = new_key;
  // These fields hold copies of the key; left with the old one, they would no longer equal the
  // room's key.
  replace_reference(state.voice_room, old_key, new_key);
  replace_reference(state.call_offer, old_key, new_key);
  replace_reference(state.chat_to_open, old_key, new_key);
  replace_reference(state.last_notification, old_key, new_key);
}

bool in_list(const std::vector<Member>& members, const std::string& name) {
  return has_member_named(members, name);
}

}  // namespace

// Applies a full membership snapshot. The message's shape and limits are checked before anything
// changes, so a rejected one leaves the room as it was. After that the order matters: keys are
// pinned, the room is found, rekeyed or created, the voice changes are worked out from old and new
// lists, and the call state runs last on the updated room.
void on_members(SessionState& state, const nlohmann::json& message) {
  auto list_value = message.find("list");
  if (list_value == message.end()) return;
  auto members = member_list_from_value(*list_value);
  if (!members) return;
  auto channels = read_text_list(message, "channels");
  if (!channels) return;

  const std::string room_id = read_text(message, "room").value_or("");
  const std::string name = read_text(message, "name").value_or("");
  const bool group = is_group_id(room_id);
  if (channels->empty()) return;
  // A group may have up to 32 members, a direct room 2.
  if (members->size() > (group ? max_group_members : 2)) return;

  const bool has_bundle = std::any_of(members->begin(), members->end(),
                                      [](const Member& m) { return !m.bundle.empty(); });
  // Key bundles are pinned under this room id below, so a list carrying any must first fit the
  // room. A list without bundles skips the check.
  if (has_bundle && !well_formed_room(state, room_id, name, group, *members)) return;

  // A pinning failure is shown to the user but does not stop the update.
  if (state.identity)
    if (auto failure = e2e::pin_first_seen_keys(*state.identity, room_id, *members))
      state.notice = std::string(*failure);

  for (const Member& m : *members)
    if (!m.online) state.member_activities.erase(m.name);

  const auto owner = read_text(message, "owner");
  const ChatTarget key{room_id, name, group, owner && *owner == state.user_name};
  if (!state.rooms.contains(key)) {
    // The key is copied because rekey_room overwrites the stored keys while still comparing
    // against the old one; a reference into them would change midway.
    if (const ChatTarget* listed = find_room_key(state, room_id))
      rekey_room(state, ChatTarget(*listed), key);
    else
      state.room_list.push_back(key);
  }
  Room& room = state.rooms[key];

  // Both calls need the old list, so they must come before `room.members` is replaced.
  const VoiceFlags flags = voice_flags(state, room.members, *members);
  release_left_voice_slots(state, key, room.members, *members);

  room.community = read_true(message, "community");
  // The owner counts as a manager even when the message does not say so.
  room.manager = read_true(message, "manager") || key.own;
  room.is_private = read_true(message, "private");
  room.invite = read_text(message, "invite").value_or("");
  room.mods = read_text_list(message, "mods").value_or(std::vector<std::string>{});
  room.banned = read_text_list(message, "banned").value_or(std::vector<std::string>{});
  room.quiet = read_text_list(message, "quiet").value_or(std::vector<std::string>{});
  room.announcements = read_index_list(message, "announcements");
  room.restricted = read_true(message, "restricted");
  room.members = std::move(*members);
  const auto share = read_text(message, "share");
  // A presenter is kept just while this user is in voice and someone else is sharing; otherwise, a
  // missing "share" included, it is cleared.
  if (share && member_in_voice(room.members, state.user_name) && *share != state.user_name)
    room.presenter = *share;
  else
    room.presenter.reset();
  room.channels = std::move(*channels);
  // Cards of people who left are dropped. request_profiles compares the number of cards with the
  // number of members, so leftovers would hide a missing card.
  std::erase_if(room.cards, [&](const auto& entry) { return !in_list(room.members, entry.first); });

  run_call_state_machine(state, key, flags);
}

void on_open(SessionState& state, const ChatTarget& key) {
  state.chat_to_open = key;
}

void on_removed(SessionState& state, const ChatTarget& key) {
  // The call and the offer are settled first, while the room is still in the map.
  if (state.voice_room && *state.voice_room == key) end_call_locally(state);
  if (state.call_offer && *state.call_offer == key) state.call_offer.reset();
  state.rooms.erase(key);
  std::erase(state.room_list, key);
}

// A missing, unreadable or invalid card leaves the earlier card and role in place. With a valid
// card, a missing role is stored as empty text.
void on_card(Room& room, const nlohmann::json& message) {
  auto value = message.find("card");
  if (value == message.end()) return;
  auto card = card_from_value(*value);
  if (!card || !validate_card(*card)) return;
  profile_media_codec(*card);
  const std::string name = read_text(message, "name").value_or("");
  room.roles[name] = read_text(message, "role").value_or("");
  room.cards[name] = std::move(*card);
}

void on_group_photo(Room& room, const ChatTarget& key, const nlohmann::json& message) {
  if (!key.group) return;
  auto avatar = read_text(message, "avatar");
  // The limit counts the bytes of the received text: 6400 pass, 6401 keep the old photo. An empty
  // text is accepted and replaces the photo.
  if (!avatar || avatar->size() > max_photo_bytes) return;
  room.photo = std::move(*avatar);
}

}  // namespace lumeko
