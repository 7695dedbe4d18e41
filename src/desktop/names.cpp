/*
 * Finds the other person of a non-group chat through the session's rooms and derives a title,
 * colour or online flag, each with a fallback when the lookup finds nothing.
 */
#include "desktop/names.h"

#include <algorithm>

#include "kit/avatar.h"
#include "profile/preferences.h"

namespace lumeko {

// The result points into the session's own card table, so it must not outlive that entry; null
// means a group, an unknown room or no card.
const Card* chat_card(const SessionState& session, const ChatTarget& chat) {
  if (chat.group) return nullptr;
  const auto room = session.rooms.find(chat);
  if (room == session.rooms.end()) return nullptr;
  const auto card = room->second.cards.find(chat.name);
  return card == room->second.cards.end() ? nullptr : &card->second;
}

std::string person_title(const Card* card, std::string_view user_name) {
  if (card) return display_name_or_handle(*card, user_name);
  // Without a card, "ann" becomes "@ann".
  return "@" + std::string(user_name);
}

std::string chat_title(const SessionState& session, const ChatTarget& chat) {
  return person_title(chat_card(session, chat), chat.name);
}

Color member_colour(const SessionState& session, const ChatTarget& chat, Color fallback) {
  const Card* card = chat_card(session, chat);
  return card ? user_color(*card) : fallback;
}

// Reads the room's member list, not the card; an unknown room counts as offline.
bool chat_person_online(const SessionState& session, const ChatTarget& chat) {
  const auto room = session.rooms.find(chat);
  if (room == session.rooms.end()) return false;
  const auto& members = room->second.members;
  return std::any_of(members.begin(), members.end(),
                     [&](const Member& m) { return m.name == chat.name && m.online; });
}

}  // namespace lumeko
