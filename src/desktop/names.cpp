#include "desktop/names.h"

#include <algorithm>

#include "kit/avatar.h"

namespace lumeko {

namespace {

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

const Card* chat_card(const SessionState& session, const ChatTarget& chat) {
  if (chat.group) return nullptr;
  const auto room = session.rooms.find(chat);
  if (room == session.rooms.end()) return nullptr;
  const auto card = room->second.cards.find(chat.name);
  return card == room->second.cards.end() ? nullptr : &card->second;
}

std::string person_title(const Card* card, std::string_view user_name) {
  if (card && !blank(card->display)) return card->display;
  return "@" + std::string(user_name);
}

std::string chat_title(const SessionState& session, const ChatTarget& chat) {
  return person_title(chat_card(session, chat), chat.name);
}

Color member_colour(const SessionState& session, const ChatTarget& chat, Color fallback) {
  const Card* card = chat_card(session, chat);
  return card ? user_color(*card) : fallback;
}

bool chat_person_online(const SessionState& session, const ChatTarget& chat) {
  const auto room = session.rooms.find(chat);
  if (room == session.rooms.end()) return false;
  const auto& members = room->second.members;
  return std::any_of(members.begin(), members.end(),
                     [&](const Member& m) { return m.name == chat.name && m.online; });
}

}  // namespace lumeko
